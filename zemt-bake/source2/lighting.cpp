#include "zemt-bake/source2/lighting.hpp"

#include <cmath>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source2/entities.hpp"
#include "zemt-bake/source2/lights.hpp"

namespace zemt::bake::source2 {

namespace {

// A number key that counts only when finite and above zero; 1 otherwise.
float lighting_strength(const IrEntity& e, std::string_view key) {
    auto v = entity_f32(e, key);
    return v && std::isfinite(*v) && *v > 0.0f ? *v : 1.0f;
}

// A switch is off only when its trimmed value is exactly "0".
bool lighting_switch_on(const IrEntity& e, std::string_view key) {
    auto v = entity_get(e, key);
    return !v || trim_unicode_space(*v) != "0";
}

bool lighting_starts_disabled(const IrEntity& e) {
    auto v = entity_get(e, "startdisabled");
    return v && trim_unicode_space(*v) == "1";
}

bool lighting_class_is(const IrEntity& e, std::string_view cls) {
    auto v = entity_get(e, "classname");
    return v && *v == cls;
}

std::array<float, 3> lighting_linear_colour(const IrEntity& e, std::string_view key) {
    const std::array<float, 3> c = entity_colour(e, key).value_or(std::array<float, 3>{1.0f, 1.0f, 1.0f});
    return {source2_srgb_to_linear(c[0]), source2_srgb_to_linear(c[1]), source2_srgb_to_linear(c[2])};
}

float lighting_clamp01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

std::string lighting_strip_suffix(std::string s, std::string_view suffix) {
    while (s.size() >= suffix.size() && s.ends_with(suffix)) s.resize(s.size() - suffix.size());
    return s;
}

}  // namespace

std::optional<std::string> source2_sky_material(std::span<const IrEntity> entities) {
    std::string name;
    if (const IrEntity* sky = find_env_sky(entities)) {
        name = std::string(*entity_get(*sky, "skyname"));
    } else {
        const IrEntity* world = nullptr;
        for (const IrEntity& e : entities)
            if (lighting_class_is(e, "worldspawn")) {
                world = &e;
                break;
            }
        if (world == nullptr) return std::nullopt;
        auto sky_name = entity_get(*world, "skyname");
        if (!sky_name || sky_name->empty()) return std::nullopt;
        name = std::string(*sky_name);
    }
    for (char& c : name) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    name = lighting_strip_suffix(lighting_strip_suffix(std::move(name), "_c"), ".vmat");
    if (name.size() >= 10 && name.starts_with("materials/")) return name + ".vmat";
    return "materials/skybox/" + name + ".vmat";
}

std::array<float, 3> env_sky_tint(std::span<const IrEntity> entities) {
    const IrEntity* sky = find_env_sky(entities);
    if (sky == nullptr) return {1.0f, 1.0f, 1.0f};
    const float s = lighting_strength(*sky, "brightnessscale");
    const std::array<float, 3> c = lighting_linear_colour(*sky, "tint_color");
    return {c[0] * s, c[1] * s, c[2] * s};
}

std::optional<Source2Fog> read_source2_fog(std::span<const IrEntity> entities) {
    for (const IrEntity& e : entities) {
        if (!lighting_class_is(e, "env_gradient_fog") || lighting_starts_disabled(e)) continue;
        Source2Fog fog;
        fog.kind = FogKind::Gradient;
        fog.class_name = "env_gradient_fog";
        const float s = lighting_strength(e, "fogstrength");
        const std::array<float, 3> c = lighting_linear_colour(e, "fogcolor");
        fog.color = {c[0] * s, c[1] * s, c[2] * s};
        fog.start = entity_f32(e, "fogstart").value_or(0.0f);
        fog.end = entity_f32(e, "fogend").value_or(4000.0f);
        fog.max_opacity = lighting_clamp01(entity_f32(e, "fogmaxopacity").value_or(1.0f));
        fog.falloff = entity_f32(e, "fogfalloffexponent").value_or(1.0f);
        fog.vertical_falloff = entity_f32(e, "fogverticalexponent").value_or(1.0f);
        auto hs = entity_f32(e, "fogstartheight"), he = entity_f32(e, "fogendheight");
        if (hs && he) {
            fog.height_fog = true;
            fog.height_start = *hs;
            fog.height_end = *he;
        }
        return fog;
    }
    for (const IrEntity& e : entities) {
        if (!lighting_class_is(e, "env_cubemap_fog") || lighting_starts_disabled(e)) continue;
        Source2Fog fog;
        fog.kind = FogKind::Cubemap;
        fog.class_name = "env_cubemap_fog";
        fog.start = entity_f32(e, "cubemapfogstartdistance").value_or(0.0f);
        fog.end = entity_f32(e, "cubemapfogenddistance").value_or(4000.0f);
        fog.max_opacity = lighting_clamp01(entity_f32(e, "cubemapfogmaxopacity").value_or(1.0f));
        fog.falloff = entity_f32(e, "cubemapfogfalloffexponent").value_or(1.0f);
        fog.vertical_falloff = entity_f32(e, "cubemapfogheightexponent").value_or(1.0f);
        auto hs = entity_f32(e, "cubemapfogheightstart"), he = entity_f32(e, "cubemapfogheightend");
        if (hs && he && lighting_switch_on(e, "cubemapheightfog")) {
            fog.height_fog = true;
            fog.height_start = *hs;
            fog.height_end = *he;
        }
        return fog;
    }
    return std::nullopt;
}

std::optional<Source2Sun> read_light_environment(const IrEntity& entity) {
    if (!lighting_class_is(entity, "light_environment")) return std::nullopt;
    float a = 0.0f, yaw = 0.0f;
    if (auto angles = entity_vec3(entity, "angles")) {
        a = (*angles)[0];
        yaw = (*angles)[1];
    }
    const float p = entity_f32(entity, "pitch").value_or(-a) * 0.017453292f;
    yaw *= 0.017453292f;
    float x = -std::cos(p) * std::cos(yaw), y = -std::sin(p), z = std::cos(p) * std::sin(yaw);
    const float inv = 1.0f / std::sqrt(x * x + y * y + z * z);
    if (std::isfinite(inv) && inv > 0.0f) {
        x *= inv;
        y *= inv;
        z *= inv;
    } else {
        x = y = z = 0.0f;
    }
    if (x == 0.0f && y == 0.0f && z == 0.0f) return std::nullopt;

    Source2Sun sun;
    sun.sun.dir = {x, y, z};
    const std::array<float, 3> c = lighting_linear_colour(entity, "color");
    const float m = std::fmax(std::fmax(std::fmax(c[0], c[1]), c[2]), 0.0f);
    sun.sun.color = m > 0.0f ? Vec3{c[0] / m, c[1] / m, c[2] / m} : Vec3{1.0f, 1.0f, 1.0f};
    sun.sun.intensity = m * lighting_strength(entity, "brightness") * lighting_strength(entity, "brightnessscale");
    sun.angular_diameter = entity_f32(entity, "angulardiameter").value_or(0.5f);

    const std::optional<std::int64_t> direct = entity_i64(entity, "directlight");
    const std::optional<std::int64_t> index = entity_i64(entity, "bakedshadowindex");
    if (index && *index >= 0 && *index <= 3 && lighting_switch_on(entity, "baked_light_indexing") &&
        !(direct && *direct == 0)) {
        sun.shadow_channel = static_cast<std::uint8_t>(*index);
        sun.baked = false;
    } else {
        sun.baked = !direct || *direct == 0 || *direct == 1;
    }
    sun.specular = lighting_switch_on(entity, "renderspecular");
    sun.cast_shadows = lighting_switch_on(entity, "castshadows");
    return sun;
}

}  // namespace zemt::bake::source2
