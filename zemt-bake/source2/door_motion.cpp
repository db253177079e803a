#include "zemt-bake/source2/door_motion.hpp"

#include <cmath>

#include "zemt-bake/ir/entities.hpp"

namespace zemt::bake::source2 {

std::uint32_t entity_spawnflags(const IrEntity& entity, std::uint32_t fallback) {
    const std::optional<float> v = entity_f32(entity, "spawnflags");
    return v ? f32_to_u32_saturating(*v) : fallback;
}

Vec3 move_direction(const IrEntity& entity) {
    float pitch = 0.0f, yaw = 0.0f;
    if (const auto d = entity_vec3(entity, "movedir")) {
        pitch = (*d)[0];
        yaw = (*d)[1];
    }
    constexpr float kRadians = 0.017453292f;
    const float p = pitch * kRadians, y = yaw * kRadians;
    const Vec3 d{std::cos(p) * std::cos(y), -std::sin(p), -std::cos(p) * std::sin(y)};
    const float inverse = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!std::isnormal(inverse) || inverse <= 0.0f) return {0, 0, 0};
    return {d.x * inverse, d.y * inverse, d.z * inverse};
}

std::optional<DoorSlide> read_door_slide(const IrEntity& entity, Vec3 lo, Vec3 hi) {
    DoorSlide s;
    s.direction = move_direction(entity);
    if (s.direction.x == 0.0f && s.direction.y == 0.0f && s.direction.z == 0.0f) return std::nullopt;
    const float extent = std::abs((hi.x - lo.x) * s.direction.x) + std::abs((hi.y - lo.y) * s.direction.y) +
                         std::abs((hi.z - lo.z) * s.direction.z);
    const float lip = entity_f32(entity, "lip").value_or(8.0f);
    s.distance = std::max(extent - lip, 0.0f);
    if (!(s.distance > 0.0f)) return std::nullopt;
    s.wait = entity_f32(entity, "wait").value_or(4.0f);
    const std::uint32_t flags = entity_spawnflags(entity, 0);
    s.flags = (flags & 0x400u) || (flags & 0x100u) || s.wait < 0.0f ? 1 : 0;
    return s;
}

}  // namespace zemt::bake::source2
