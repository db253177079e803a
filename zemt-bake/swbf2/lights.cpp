#include "zemt-bake/swbf2/lights.hpp"

#include <algorithm>
#include <cmath>

#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::swbf2 {

namespace {

constexpr std::uint32_t kLightEntry = 0xE29D1E2Fu, kLightType = 0x5127F14Du, kLightPosition = 0x934F4E0Au,
                        kLightRotation = 0x21AC415Fu, kLightColour = 0x3D7E6258u, kLightRange = 0xFADC0CD2u,
                        kLightCone = 0xDD404B6Au, kLightStatic = 0xD290C23Bu;
constexpr std::uint32_t kGlobalEntry = 0xF7548F33u, kSunName = 0xDB56693Au, kAmbientFirst = 0xA710DC3Cu,
                        kAmbientSecond = 0x4EA76B2Au;

const ConfigEntry* first_light_entry(const ConfigEntry& parent, std::uint32_t hash) {
    for (const ConfigEntry& c : parent.children)
        if (c.hash == hash) return &c;
    return nullptr;
}

// The first N numbers of the entry, or none when it holds fewer.
template <std::size_t N>
std::optional<std::array<float, N>> light_numbers(const ConfigEntry* e) {
    if (!e || e->values.size() < N) return std::nullopt;
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = config_float(e->values[i]);
    return out;
}

Swbf2Light read_light(const ConfigEntry& entry) {
    Swbf2Light l;
    l.name = *entry.text;
    if (auto v = light_numbers<1>(first_light_entry(entry, kLightType))) l.type = (*v)[0];
    if (auto v = light_numbers<3>(first_light_entry(entry, kLightPosition))) l.position = *v;
    if (auto v = light_numbers<4>(first_light_entry(entry, kLightRotation))) {
        // Stored (w, x, y, z).
        std::array<float, 4> q{(*v)[1], (*v)[2], (*v)[3], (*v)[0]};
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& c : q) c /= length;
        l.rotation = q;
    }
    if (const ConfigEntry* e = first_light_entry(entry, kLightColour))
        if (auto c = config_colour(*e)) l.colour = *c;
    if (auto v = light_numbers<1>(first_light_entry(entry, kLightRange))) l.range = (*v)[0];
    l.cone = light_numbers<2>(first_light_entry(entry, kLightCone));
    l.is_static = first_light_entry(entry, kLightStatic) != nullptr;
    return l;
}

}  // namespace

Swbf2Lighting read_swbf2_lights(const UcfbChunk& chunk) {
    Swbf2Lighting out;
    const ConfigEntry root = read_config_root(chunk);
    for (const ConfigEntry& e : root.children)
        if (e.hash == kLightEntry && e.text) out.lights.push_back(read_light(e));
    if (const ConfigEntry* global = first_light_entry(root, kGlobalEntry)) {
        if (const ConfigEntry* e = first_light_entry(*global, kSunName); e && e->text && !e->text->empty())
            out.sun_name = *e->text;
        const ConfigEntry* first = first_light_entry(*global, kAmbientFirst);
        const ConfigEntry* second = first_light_entry(*global, kAmbientSecond);
        if (first && second) {
            const std::optional<Rgb> a = config_colour(*first), b = config_colour(*second);
            if (a && b) out.ambient = std::pair<Rgb, Rgb>{*a, *b};
        }
    }
    return out;
}

std::array<float, 3> swbf2_light_direction(const Swbf2Light& light) {
    const auto [x, y, z, w] = light.rotation;
    const std::array<float, 3> a{2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)};
    const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return {-a[0] / length, -a[1] / length, a[2] / length};
}

std::optional<Swbf2Sun> swbf2_sun(const Swbf2Lighting& lighting) {
    if (!lighting.sun_name) return std::nullopt;
    const auto it = std::find_if(lighting.lights.begin(), lighting.lights.end(),
                                 [&](const Swbf2Light& l) { return ascii_iequal(l.name, *lighting.sun_name); });
    if (it == lighting.lights.end() || it->type != 1.0f) return std::nullopt;
    const std::array<float, 3> d = swbf2_light_direction(*it);
    if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] >= 0.5f)) return std::nullopt;
    return Swbf2Sun{d, it->colour, 1.0f};
}

std::vector<PunctualLight> swbf2_punctual_lights(const Swbf2Lighting& lighting, float scale) {
    const std::string_view sun = lighting.sun_name ? std::string_view(*lighting.sun_name) : std::string_view();
    std::vector<PunctualLight> out;
    for (const Swbf2Light& l : lighting.lights) {
        const float radius = l.range * scale;
        if (ascii_iequal(l.name, sun) || l.type == 1.0f || !(radius > 0.0f)) continue;
        PunctualLight p;
        p.pos = {l.position[0] * scale, l.position[1] * scale, -l.position[2] * scale};
        p.color = {l.colour[0], l.colour[1], l.colour[2]};
        p.intensity = 1.0f;
        p.radius = radius;
        p.baked = l.is_static;
        if (l.type == 3.0f) {
            const std::array<float, 3> d = swbf2_light_direction(l);
            SpotLight spot;
            spot.dir = {d[0], d[1], d[2]};
            if (l.cone) {
                spot.outer_cos = std::cos(std::max((*l.cone)[0], (*l.cone)[1]));
                spot.inner_cos = std::max(std::cos((*l.cone)[0]), spot.outer_cos);
            } else {
                spot.inner_cos = 0.8775826f;
                spot.outer_cos = 0.6967067f;
            }
            p.shape = spot;
        }
        out.push_back(p);
    }
    return out;
}

}  // namespace zemt::bake::swbf2
