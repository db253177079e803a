#include "zemt-bake/source/lights.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/entities.hpp"

namespace zemt::bake::source {

const std::array<std::string_view, 64>& light_style_table() {
    static const std::array<std::string_view, 64> table = [] {
        std::array<std::string_view, 64> t;
        t.fill("m");
        t[1] = "mmnmmommommnonmmonqnmmo";
        t[2] = "abcdefghijklmnopqrstuvwxyzyxwvutsrqponmlkjihgfedcba";
        t[3] = "mmmmmaaaaammmmmaaaaaabcdefgabcdefg";
        t[4] = "mamamamamama";
        t[5] = "jklmnopqrstuvwxyzyxwvutsrqponmlkj";
        t[6] = "nmonqnmomnmomomno";
        t[7] = "mmmaaaabcdefgmmmmaaaammmaamm";
        t[8] = "mmmaaammmaaammmabcdefaaaammmmabcdefmmmaaaa";
        t[9] = "aaaaaaaazzzzzzzz";
        t[10] = "mmamammmmammamamaaamammma";
        t[11] = "abcdefghijklmnopqrrqponmlkjihgfedcba";
        t[12] = "mmnnmmnnnmmnn";
        t[63] = "a";
        return t;
    }();
    return table;
}

std::span<const WorldLight> source_world_light_list(const Vbsp& map) {
    if (!map.lighting_hdr.empty() && !map.world_lights_hdr.empty()) return map.world_lights_hdr;
    return map.world_lights;
}

std::vector<std::string> source_light_styles(const Vbsp& map, std::span<const IrEntity> entities) {
    const auto& table = light_style_table();
    std::vector<std::string> styles(table.begin(), table.end());
    struct Candidate {
        Vec3f origin;
        const IrEntity* entity;
    };
    std::vector<Candidate> candidates;
    for (const IrEntity& e : entities) {
        if (!entity_class(e).starts_with("light")) continue;
        if (const auto origin = entity_vec3(e, "origin")) candidates.push_back({*origin, &e});
    }
    if (candidates.empty()) return styles;
    // The candidates that can match (an origin that is not finite never is
    // within 0.5), by x then by their order; a light looks at those whose x
    // lies within 1 of its own, a range that holds every match, and takes
    // the first in entity order among them.
    auto finite3 = [](const auto& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); };
    std::vector<std::uint32_t> by_x;
    by_x.reserve(candidates.size());
    for (std::uint32_t i = 0; i < candidates.size(); ++i)
        if (finite3(candidates[i].origin)) by_x.push_back(i);
    std::sort(by_x.begin(), by_x.end(), [&](std::uint32_t a, std::uint32_t b) {
        const float xa = candidates[a].origin[0], xb = candidates[b].origin[0];
        return xa != xb ? xa < xb : a < b;
    });
    for (const WorldLight& light : source_world_light_list(map)) {
        if (light.style < 32 || light.style > 62) continue;
        if (!finite3(light.origin)) continue;
        const double lo = static_cast<double>(light.origin[0]) - 1.0, hi = static_cast<double>(light.origin[0]) + 1.0;
        auto it = std::lower_bound(by_x.begin(), by_x.end(), lo, [&](std::uint32_t c, double x) {
            return static_cast<double>(candidates[c].origin[0]) < x;
        });
        std::uint32_t best = UINT32_MAX;
        for (; it != by_x.end() && static_cast<double>(candidates[*it].origin[0]) <= hi; ++it) {
            const Vec3f& c = candidates[*it].origin;
            if (*it < best && std::fabs(c[0] - light.origin[0]) <= 0.5f && std::fabs(c[1] - light.origin[1]) <= 0.5f &&
                std::fabs(c[2] - light.origin[2]) <= 0.5f)
                best = *it;
        }
        if (best == UINT32_MAX) continue;
        const IrEntity& at = *candidates[best].entity;
        std::string& entry = styles[static_cast<std::size_t>(light.style)];
        if (entity_spawnflags(at) & 1u) {
            entry = "a";
        } else if (const auto pattern = entity_text(at, "pattern"); pattern && !pattern->empty()) {
            entry = std::string(*pattern);
        } else {
            entry = "m";
        }
    }
    return styles;
}

std::optional<LightValue> parse_light_value(const IrEntity& entity, std::string_view key) {
    const auto value = entity_get(entity, key);
    if (!value) return std::nullopt;
    std::array<float, 4> v{};
    std::size_t n = 0;
    for (const std::string_view piece : split_unicode_space(*value)) {
        const auto f = parse_decimal_f32(piece);
        if (!f) continue;
        if (n == 4) return std::nullopt;  // five or more
        v[n++] = *f;
    }
    switch (n) {
        case 1: return LightValue{255, 255, 255, v[0]};
        case 3: return LightValue{v[0], v[1], v[2], 1};
        case 4: return LightValue{v[0], v[1], v[2], v[3]};
        default: return std::nullopt;
    }
}

std::optional<Vec3f> source_light_color(const IrEntity& entity, std::string_view key, bool hdr) {
    std::optional<LightValue> value = parse_light_value(entity, key);
    if (hdr) {
        if (auto h = parse_light_value(entity, fmt::format("{}HDR", key)); h && h->r >= 0.0f) {
            const auto scale = entity_f32(entity, fmt::format("{}scaleHDR", key));
            h->brightness *= scale && *scale > 0.0f ? *scale : 1.0f;
            value = h;
        }
    }
    if (!value) return std::nullopt;
    const auto channel = [&](float c) { return std::pow(std::max(c / 255.0f, 0.0f), 2.2f) * value->brightness; };
    return Vec3f{channel(value->r), channel(value->g), channel(value->b)};
}

std::optional<Sun> sun_from_light_environment(const IrEntity& entity, bool hdr) {
    const auto colour = source_light_color(entity, "_light", hdr);
    if (!colour) return std::nullopt;
    const auto angles = entity_vec3(entity, "angles");
    const float yaw_deg = angles ? (*angles)[1] : 0.0f;
    float pitch_deg = angles ? -(*angles)[0] : 0.0f;
    if (const auto pitch = entity_f32(entity, "pitch")) pitch_deg = *pitch;
    constexpr float kRad = std::numbers::pi_v<float> / 180.0f;
    const float yaw = yaw_deg * kRad, pitch = pitch_deg * kRad;
    Vec3 dir{-std::cos(yaw) * std::cos(pitch), -std::sin(pitch), std::sin(yaw) * std::cos(pitch)};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (!(len > 0.0f)) return std::nullopt;
    dir = {dir.x / len, dir.y / len, dir.z / len};
    float m = 0;
    for (float c : *colour)
        if (c > m) m = c;
    if (!(m > 0.0f)) return std::nullopt;
    return Sun{dir, Vec3{(*colour)[0] / m, (*colour)[1] / m, (*colour)[2] / m}, m};
}

namespace {

bool dark_style(std::int32_t style, std::span<const std::string> styles) {
    const auto s = static_cast<std::uint32_t>(style);
    if (s > 255 || s >= styles.size()) return false;
    const std::string& p = styles[s];
    return !p.empty() && std::all_of(p.begin(), p.end(), [](char c) { return c == 'a'; });
}

float reach(const WorldLight& light, float m) {
    if (light.radius > 0.0f) return std::min(light.radius, 16384.0f);
    const float i = 255.0f * m, c = light.constant_attn, l = light.linear_attn, q = light.quadratic_attn;
    float r;
    if (c >= i)
        r = 0.0f;
    else if (q > 0.0f)
        r = (std::sqrt(std::max(l * l + 4.0f * q * (i - c), 0.0f)) - l) / (2.0f * q);
    else if (l > 0.0f)
        r = (i - c) / l;
    else
        r = 16384.0f;
    return std::clamp(r, 0.0f, 16384.0f);
}

}  // namespace

std::vector<PunctualLight> source_world_lights(std::span<const WorldLight> lights,
                                               std::span<const std::string> styles) {
    std::vector<PunctualLight> out;
    for (const WorldLight& w : lights) {
        if (dark_style(w.style, styles)) continue;
        PunctualLight light;
        if (w.type == 1) {
            light.shape = PointLight{};
        } else if (w.type == 2) {
            const auto& n = w.normal;
            const float inv = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const Vec3 dir = std::isfinite(inv) && inv > 0.0f ? Vec3{n[0] * inv, n[2] * inv, -n[1] * inv} : Vec3{};
            if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) continue;
            light.shape = SpotLight{dir, w.stopdot, w.stopdot2};
        } else {
            continue;
        }
        const Vec3 c{w.intensity[0] / 255.0f, w.intensity[1] / 255.0f, w.intensity[2] / 255.0f};
        float m = 0;
        for (float v : {c.x, c.y, c.z})
            if (v > m) m = v;
        if (!(m > 0.0f)) continue;
        light.pos = source_to_level(w.origin);
        light.color = {c.x / m, c.y / m, c.z / m};
        light.intensity = m;
        light.radius = reach(w, m);
        light.falloff = SourceQuadratic{w.constant_attn, w.linear_attn, w.quadratic_attn, 0.0f, 0.0f};
        light.baked = true;
        out.push_back(std::move(light));
    }
    return out;
}

std::vector<PunctualLight> source_punctual_lights(const Vbsp& map, std::span<const std::string> styles) {
    return source_world_lights(source_world_light_list(map), styles);
}

}  // namespace zemt::bake::source
