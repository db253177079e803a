#include "zemt-bake/reflex/keys.hpp"

#include <cmath>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "zemt-bake/games/command_line.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::reflex {

namespace {

constexpr float kRadiansToNegativeDegrees = -57.29578f;

Vec3f property_vector(const ReflexEntity& entity, std::string_view key) {
    const ReflexProperty* p = find_reflex_property(entity, key);
    if (!p) return {};
    if (const auto* v = std::get_if<Vec3f>(&p->value)) return *v;
    return {};
}

float srgb_channel(std::uint32_t byte) {
    const float c = static_cast<float>(byte) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The heading of a direction: -atan2(x, z) in degrees, in (-180, 180].
float heading_degrees(const Vec3f& d) {
    float a = std::atan2(d[0], d[2]) * kRadiansToNegativeDegrees;
    a = std::fmod(a, 360.0f);
    if (a > 180.0f) {
        a -= 360.0f;
    } else if (a <= -180.0f) {
        a += 360.0f;
    }
    return a;
}

}  // namespace

float reflex_heading(const ReflexMatrix& rotation) { return heading_degrees(rotation[2]); }

const ReflexProperty* find_reflex_property(const ReflexEntity& entity, std::string_view key) {
    for (const ReflexProperty& p : entity.properties)
        if (ascii_iequal(p.name, key)) return &p;
    return nullptr;
}

std::optional<float> property_number(const ReflexEntity& entity, std::string_view key) {
    const ReflexProperty* p = find_reflex_property(entity, key);
    if (!p) return std::nullopt;
    if (const auto* f = std::get_if<float>(&p->value)) return *f;
    if (const auto* i = std::get_if<std::int64_t>(&p->value)) return static_cast<float>(*i);
    return std::nullopt;
}

Vec3f property_angles(const ReflexEntity& entity) { return property_vector(entity, "angles"); }
Vec3f property_position(const ReflexEntity& entity) { return property_vector(entity, "position"); }

std::array<float, 3> reflex_colour_linear(std::uint32_t bits) {
    return {srgb_channel((bits >> 16) & 0xFF), srgb_channel((bits >> 8) & 0xFF), srgb_channel(bits & 0xFF)};
}

std::string reflex_value_text(const ReflexValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Vec3f>) {
                return games::plain_single(v[0]) + ' ' + games::plain_single(v[1]) + ' ' + games::plain_single(v[2]);
            } else if constexpr (std::is_same_v<V, float>) {
                return games::plain_single(v);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<V, bool>) {
                return v ? "1" : "0";
            } else if constexpr (std::is_same_v<V, ReflexColour>) {
                return fmt::format("{:08x}", v.bits);
            } else {
                return v;
            }
        },
        value);
}

IrEntity reflex_entity_keys(const PlacedReflexEntity& entity,
                            std::span<const std::pair<std::string_view, std::string>> extra) {
    IrEntity out;
    // Plain writes: a later key replaces an earlier one and nothing is pushed aside.
    const auto put = [&](std::string key, std::string value) { out.keys.insert_or_assign(std::move(key), std::move(value)); };
    put("classname", ascii_lower(entity.kind));
    for (const ReflexProperty& p : entity.entity.properties) put(ascii_lower(p.name), reflex_value_text(p.value));
    const Vec3f& o = entity.position;
    put("origin", reflex_value_text(Vec3f{o[0], o[1], -o[2]}));
    put("angle", games::plain_single(reflex_heading(entity.rotation)));
    if (entity.prefab) put("prefab", *entity.prefab);
    for (const auto& [key, value] : extra) put(std::string(key), value);
    return out;
}

}  // namespace zemt::bake::reflex
