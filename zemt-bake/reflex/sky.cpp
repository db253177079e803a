#include "zemt-bake/reflex/sky.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>
#include <vector>

#include "zemt-bake/reflex/keys.hpp"

namespace zemt::bake::reflex {

namespace {


Rgb3 colour_or(const ReflexEntity& entity, std::string_view key, const Rgb3& fallback) {
    const ReflexProperty* p = find_reflex_property(entity, key);
    if (!p) return fallback;
    if (const auto* c = std::get_if<ReflexColour>(&p->value)) return reflex_colour_linear(c->bits);
    return fallback;
}

Rgb3 normalised(const Rgb3& v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(len > 0.0f)) return v;
    return {v[0] / len, v[1] / len, v[2] / len};
}

}  // namespace

Rgb3 property_colour_with_intensity(const ReflexEntity& entity, std::string_view colour_key,
                                    std::string_view intensity_key, const Rgb3& fallback) {
    const Rgb3 c = colour_or(entity, colour_key, fallback);
    float k = 1.0f;
    if (const std::optional<float> n = property_number(entity, intensity_key)) k = *n >= 0.0f ? *n : 0.0f;
    return {c[0] * k, c[1] * k, c[2] * k};
}

SkyParams reflex_sky_params(const std::optional<ReflexEntity>& world) {
    SkyParams p;
    if (!world) return p;
    const ReflexEntity& w = *world;
    p.top = property_colour_with_intensity(w, "sky.skyTopColor", "sky.skyTopColorIntensity", p.top);
    p.horizon = property_colour_with_intensity(w, "sky.skyHorizonColor", "sky.skyHorizonColorIntensity", p.horizon);
    p.bottom = property_colour_with_intensity(w, "sky.skyBottomColor", "sky.skyBottomColorIntensity", p.bottom);
    p.sun_colour = colour_or(w, "sky.suncolor", p.sun_colour);
    p.sun_size = property_number(w, "sky.sunIntensitySize").value_or(p.sun_size);
    p.sun_sharpness = property_number(w, "sky.sunSharpness").value_or(p.sun_sharpness);
    p.time_of_day = property_number(w, "sky.timeofday").value_or(p.time_of_day);
    p.sky_angle = property_number(w, "sky.skyangle").value_or(p.sky_angle);
    return p;
}

Rgb3 reflex_cube_direction(std::size_t face, float s, float t) {
    switch (face) {
        case 0: return {1.0f, -s, -t};
        case 1: return {-1.0f, -s, t};
        case 2: return {t, 1.0f, s};
        case 3: return {t, -1.0f, -s};
        case 4: return {t, -s, 1.0f};
        default: return {-t, -s, -1.0f};
    }
}

float reflex_sun_elevation(const SkyParams& p) {
    return std::sin((p.time_of_day - 6.0f) * std::numbers::pi_v<float> / 12.0f) * 90.0f;
}

platform::Result<CubeFaces> render_reflex_sky(const SkyParams& p, std::uint32_t face) {
    const float elevation = reflex_sun_elevation(p);
    const bool sun = elevation > 1.0f;
    Rgb3 h{};
    if (sun) {
        const float e = elevation * kReflexDegrees, a = p.sky_angle * kReflexDegrees;
        h = normalised({std::sin(a) * std::cos(e), std::sin(e), std::cos(a) * std::cos(e)});
    }
    const float brightness = std::min(std::max(p.sun_size * 0.125f, 0.25f), 2.0f);
    const float exponent = std::max(p.sun_sharpness * 0.125f, 0.25f) * 48.0f;
    const float lobe = 0.35f * brightness;
    const std::size_t n = face;
    std::array<std::vector<float>, 6> faces;
    for (std::size_t f = 0; f < 6; ++f) {
        std::vector<float>& out = faces[f];
        out.resize(n * n * 3);
        for (std::size_t r = 0; r < n; ++r) {
            const float s = ((static_cast<float>(r) + 0.5f) / static_cast<float>(n)) * 2.0f - 1.0f;
            for (std::size_t c = 0; c < n; ++c) {
                const float t = ((static_cast<float>(c) + 0.5f) / static_cast<float>(n)) * 2.0f - 1.0f;
                const Rgb3 d = normalised(reflex_cube_direction(f, s, t));
                const Rgb3& far = d[1] >= 0.0f ? p.top : p.bottom;
                const float w = std::sqrt(std::fabs(d[1]));
                float* texel = out.data() + (r * n + c) * 3;
                for (std::size_t k = 0; k < 3; ++k) texel[k] = p.horizon[k] + w * (far[k] - p.horizon[k]);
                if (sun) {
                    const float dot = std::max(d[0] * h[0] + d[1] * h[1] - d[2] * h[2], 0.0f);
                    const float glow = std::pow(dot, exponent) * lobe;
                    for (std::size_t k = 0; k < 3; ++k) texel[k] += glow * p.sun_colour[k];
                }
            }
        }
    }
    return cube_from_float_faces(std::move(faces), face);
}

}  // namespace zemt::bake::reflex
