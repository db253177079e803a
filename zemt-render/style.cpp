#include "zemt-render/style.hpp"

#include <algorithm>
#include <cmath>

namespace zemt::render {

namespace {

bool kind_in(std::uint8_t kind, std::initializer_list<std::uint8_t> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

LightingStyle lighting_style(std::uint8_t kind, const LightingProfile* profile, const Lightmap* lightmap) {
    LightingStyle s;
    s.map_kind = kind;
    const PostProcess* post = profile && profile->post ? &*profile->post : nullptr;

    s.gamma_space = (lightmap && lightmap->encoding == LightmapEncoding::Gamma8) || kind_in(kind, {1, 2, 13});
    s.linear = !s.gamma_space;

    Vec3f scale{1, 1, 1};
    if (profile) {
        const Vec3& ls = profile->lightmap_scale;
        if (!(ls.x <= 0.0f && ls.y <= 0.0f && ls.z <= 0.0f)) scale = {ls.x, ls.y, ls.z};
    }
    float g = lightmap ? lightmap->gain : 1.0f;
    if (!(g > 0.0f)) g = 1.0f;
    if (kind == 13 && s.gamma_space) g = std::max(g, 2.0f);
    s.lm_gain = {scale[0] * g, scale[1] * g, scale[2] * g};

    s.overbright = post && s.gamma_space ? std::max(post->exposure, 1.0f) : 1.0f;
    s.inv_overbright = 1.0f / s.overbright;

    if (s.gamma_space && kind != 13) {
        const float r = post && post->gamma > 0.0f ? post->gamma : 1.0f;
        s.gamma_exponent = 1.0f / r;
    } else {
        s.gamma_exponent = 1.0f;
    }

    Vec3f dir{0.4f, 1.0f, 0.3f};
    if (profile && profile->sun) {
        const Sun& sun = *profile->sun;
        dir = {sun.dir.x, sun.dir.y, sun.dir.z};
        s.sun_color = {sun.color.x, sun.color.y, sun.color.z};
        if (!profile->sun_baked && kind_in(kind, {4, 6, 12, 15})) {
            s.sun = true;
            const float i = sun.intensity;
            s.sun_intensity = kind == 6 ? std::min(i, 3.0f) : kind == 15 ? std::min(i / 120.0f, 3.0f) : std::min(i, 4.0f);
        }
    } else {
        s.sun_color = {1, 1, 1};
    }
    const float len2 = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
    const float len = len2 > 0.0f ? std::sqrt(len2) : 1.0f;
    s.sun_dir = {dir[0] / len, dir[1] / len, dir[2] / len};

    Vec3f fog{0.5f, 0.55f, 0.6f};
    float density = 0.0f;
    std::uint8_t mode = 0;
    float fog_max = 0.6f;
    if (profile) {
        fog = {profile->fog_color.x, profile->fog_color.y, profile->fog_color.z};
        density = profile->fog_density;
        mode = static_cast<std::uint8_t>(profile->fog_mode);
        s.fog_start = profile->fog_start.value_or(0.0f);
        s.fog_end = profile->fog_end.value_or(0.0f);
        fog_max = profile->fog_max ? *profile->fog_max : (mode == 1 || mode == 4) ? 1.0f : 0.6f;
    }
    if (kind == 15) fog_max = std::min(fog_max, 0.85f);
    if (kind == 6) fog_max = 0.0f;
    if (mode == 3) fog_max = std::min(fog_max, 0.3f);
    s.fog_max = std::clamp(fog_max, 0.0f, 1.0f);
    s.fog_density = mode == 4 ? std::max(density, 0.001f) : 0.03125f * density * (mode == 3 ? 0.6f : 1.0f);
    s.fog_mode = static_cast<float>(mode);
    for (std::size_t i = 0; i < 3; ++i) s.fog_color[i] = std::pow(std::max(fog[i], 0.0f), 2.2f);
    const float luma = 0.2126f * fog[0] + 0.7152f * fog[1] + 0.0722f * fog[2];
    s.sky_zenith = luma > 0.25f ? 1.9f : 1.25f;

    if (profile) s.ambient = {profile->ambient.x, profile->ambient.y, profile->ambient.z};

    s.exposure = 1.0f;
    if (!s.gamma_space && post) {
        const std::uint8_t tm = post->tonemap;
        if (tm == 2 || tm == 5) {
            const float lo = post->exposure_min ? std::max(*post->exposure_min, 0.001f) : 0.5f;
            const float hi = post->exposure_max ? *post->exposure_max : 2.0f;
            s.exposure = std::sqrt(std::max(hi, lo) * lo);
        } else if (tm == 3 && post->exposure_min && post->exposure_max &&
                   std::fabs(*post->exposure_min - *post->exposure_max) > 0.000001f) {
            const float k = 0.18f * std::exp2(post->exposure_compensation);
            const float a = std::max(std::min(*post->exposure_min, *post->exposure_max), 0.0001f);
            const float b = std::max(std::max(*post->exposure_min, *post->exposure_max), 0.0001f);
            s.exposure = std::sqrt((k / b) * (k / a));
        } else {
            s.exposure = post->exposure > 0.0f ? post->exposure : 1.0f;
        }
    }

    s.clamp = s.gamma_space || kind_in(kind, {3, 8, 9, 10, 11});
    s.has_l1 = lightmap && lightmap->l1.has_value();
    return s;
}

}  // namespace zemt::render
