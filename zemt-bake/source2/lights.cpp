#include "zemt-bake/source2/lights.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::source2 {

namespace {

// The numbers of a key's value split at white space, the pieces that are
// not numbers dropped; nothing when the key is absent.
std::vector<float> lights_number_list(const IrEntity& e, std::string_view key, std::string_view fallback) {
    std::vector<float> out;
    const std::string_view text = entity_get(e, key).value_or(fallback);
    for (std::string_view piece : split_unicode_space(text))
        if (auto f = parse_decimal_f32(piece)) out.push_back(*f);
    return out;
}

bool lights_class_is(std::string_view cls, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (cls == n) return true;
    return false;
}

constexpr float kLightsDegToRad = 0.017453292f;

}  // namespace

float source2_srgb_to_linear(float c) {
    c = std::fmin(std::fmax(c, 0.0f), 1.0f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::optional<std::int64_t> entity_i64(const IrEntity& entity, std::string_view key) {
    auto value = entity_get(entity, key);
    if (!value) return std::nullopt;
    std::string_view t = trim_unicode_space(*value);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    // Accumulated as a negative number, which reaches the minimum too.
    std::int64_t v = 0;
    for (char c : t) {
        if (!is_ascii_digit(c)) return std::nullopt;
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, c - '0', &v)) return std::nullopt;
    }
    if (!negative) {
        if (v == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        v = -v;
    }
    return v;
}

int light_direct_mode(const IrEntity& entity) {
    if (auto s = entity_i64(entity, "bakedshadowindex"); s && *s >= 0) return 3;
    if (auto d = entity_i64(entity, "directlight"); d && *d >= 0 && *d <= 3) return static_cast<int>(*d);
    const std::string_view cls = entity_get(entity, "classname").value_or("");
    return lights_class_is(cls, {"light_barn", "light_rect", "light_omni2"}) ? 2 : 1;
}

float light_intensity(const IrEntity& entity, float theta) {
    const float s = entity_f32(entity, "brightnessscale").value_or(1.0f);
    const float omega =
        theta >= 3.1415927f ? 12.566371f : std::fmax((1.0f - std::cos(theta)) * 6.2831855f, 0.001f);
    const auto lumens = [&] { return s * entity_f32(entity, "brightness_lumens").value_or(224.0f) / omega; };
    const auto plain = [&] {
        auto b = entity_f32(entity, "brightness");
        return b ? s * *b : s;
    };
    switch (entity_i64(entity, "brightness_units").value_or(-1)) {
        case 0: {
            if (auto l = entity_f32(entity, "brightness_legacy")) return s * *l;
            return plain();
        }
        case 1: return lumens();
        case 2: {
            auto c = entity_f32(entity, "brightness_candelas");
            return c ? s * *c : s;
        }
        case 3: {
            const float size = std::fmax(entity_f32(entity, "luminaire_size").value_or(1.0f), 0.001f);
            return s * entity_f32(entity, "brightness_nits").value_or(1.0f) * size * size;
        }
        default: {
            const std::string_view cls = entity_get(entity, "classname").value_or("");
            return lights_class_is(cls, {"light_barn", "light_rect", "light_omni2"}) ? lumens() : plain();
        }
    }
}

std::vector<PunctualLight> read_source2_lights(std::span<const IrEntity> entities) {
    std::vector<PunctualLight> out;
    for (const IrEntity& e : entities) {
        const std::string_view cls = entity_get(e, "classname").value_or("");
        if (!lights_class_is(cls, {"light_omni", "light_spot", "light_barn", "light_rect", "light_omni2", "light_ortho"}))
            continue;
        if (auto en = entity_get(e, "enabled"); en && trim_unicode_space(*en) == "0") continue;
        const int mode = light_direct_mode(e);
        if (mode == 0) continue;
        const std::vector<float> o = lights_number_list(e, "origin", "0 0 0");
        if (o.size() < 3) continue;

        std::optional<float> inner = entity_f32(e, "inner_angle");
        if (!inner) inner = entity_f32(e, "innerconeangle");
        std::optional<float> outer = entity_f32(e, "outer_angle");
        if (!outer) outer = entity_f32(e, "outerconeangle");
        bool spot = false;
        float in_deg = 0.0f, out_deg = 0.0f;
        if (outer) {
            if (!(*outer >= 179.0f)) {
                spot = true;
                out_deg = *outer;
                in_deg = inner ? *inner : *outer * 0.5f;
            }
        } else if (inner) {
            spot = true;
            in_deg = *inner;
            out_deg = std::fmin(2.0f * *inner, 179.0f);
        } else if (cls == "light_spot" || cls == "light_barn") {
            spot = true;
            in_deg = 30.0f;
            out_deg = 45.0f;
        }
        const float theta = spot ? out_deg * kLightsDegToRad * 0.5f : 3.1415927f;
        const float intensity = light_intensity(e, theta);
        if (!std::isfinite(intensity) || !(intensity > 0.0f)) continue;

        PunctualLight light;
        light.pos = {o[0], o[2], -o[1]};
        light.intensity = intensity;
        if (spot) {
            const std::vector<float> a = lights_number_list(e, "angles", "0 0 0");
            const float pitch = a.size() >= 2 ? a[0] * kLightsDegToRad : 0.0f;
            const float yaw = a.size() >= 2 ? a[1] * kLightsDegToRad : 0.0f;
            Vec3 d{std::cos(yaw) * std::cos(pitch), -std::sin(pitch), -std::sin(yaw) * std::cos(pitch)};
            const float inv = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = std::isfinite(inv) && inv > 0.0f ? Vec3{d.x * inv, d.y * inv, d.z * inv} : Vec3{};
            light.shape = SpotLight{d, std::cos(in_deg * kLightsDegToRad * 0.5f), std::cos(out_deg * kLightsDegToRad * 0.5f)};
        } else {
            light.shape = PointLight{};
        }
        const std::vector<float> c = lights_number_list(e, "color", "255 255 255");
        if (c.size() >= 3) {
            const float scale = c[0] > 1.5f || c[1] > 1.5f || c[2] > 1.5f ? 0.003921569f : 1.0f;
            light.color = {source2_srgb_to_linear(c[0] * scale), source2_srgb_to_linear(c[1] * scale),
                           source2_srgb_to_linear(c[2] * scale)};
        } else {
            light.color = {1.0f, 1.0f, 1.0f};
        }
        auto range = entity_f32(e, "range");
        light.radius = range ? std::fmax(*range, 1.0f) : 512.0f;
        if (auto ch = entity_i64(e, "bakedshadowindex"); ch && *ch >= 0 && *ch <= 3)
            light.shadow_channel = static_cast<std::uint8_t>(*ch);
        light.baked = mode == 1 || mode == 3;
        light.falloff = Smooth{};
        out.push_back(std::move(light));
    }
    return out;
}

}  // namespace zemt::bake::source2
