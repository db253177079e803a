#include "zemt-bake/bo1/sun.hpp"

#include <cmath>
#include <cstring>

#include "zemt-bake/ir/entities.hpp"

namespace zemt::bake::bo1 {

namespace {

constexpr float kDegrees = 0.017453292f;

float length(const Vec3f& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
Vec3f divided(const Vec3f& v, float d) { return {v[0] / d, v[1] / d, v[2] / d}; }

// (cos p cos y, cos p sin y, -sin p) of a pitch and yaw in degrees.
Vec3f angles_vector(float pitch, float yaw) {
    const float p = pitch * kDegrees, y = yaw * kDegrees;
    return {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
}

float param(const zone::raw::GfxWorld& world, std::size_t offset) {
    float v = 0;
    std::memcpy(&v, world.sun_params.data() + offset, 4);
    return v;
}

}  // namespace

Bo1Sun derive_bo1_sun(const zone::raw::GfxWorld& world, std::string_view entity_text) {
    const float brightness = param(world, 116);
    if (brightness > 0.0f) {
        const Vec3f raw = angles_vector(param(world, 76), param(world, 80));
        const Vec3f v = divided(raw, length(raw));
        const float l = length(v);
        if (l > 0.5f) {
            const Vec3f colour = {param(world, 104) * brightness, param(world, 108) * brightness,
                                  param(world, 112) * brightness};
            return {true, divided(v, l), colour};
        }
    }
    if (world.sun_light) {
        const float l = length(world.sun_light->direction);
        if (l > 0.5f) return {true, divided(world.sun_light->direction, l), world.sun_light->color};
    }

    const std::vector<IrEntity> entities = parse_entity_lump(entity_text);
    const IrEntity* worldspawn = nullptr;
    for (const IrEntity& e : entities)
        if (entity_get(e, "classname") == std::optional<std::string_view>("worldspawn")) {
            worldspawn = &e;
            break;
        }
    if (!worldspawn) return {};
    const std::optional<Vec3f> angles = entity_vec3(*worldspawn, "sundirection");
    if (!angles) return {};
    const float sunlight = entity_f32(*worldspawn, "sunlight").value_or(1.0f);
    const float ambient = entity_f32(*worldspawn, "ambient").value_or(0.0f);
    const float diffuse = entity_f32(*worldspawn, "diffusefraction").value_or(0.5f);
    const Vec3f tint = entity_vec3(*worldspawn, "suncolor").value_or(Vec3f{1, 1, 1});

    const Vec3f raw = angles_vector((*angles)[0], (*angles)[1]);
    const float len = length(raw);
    const float inv = 1.0f / len;
    const Vec3f direction = std::isfinite(inv) && inv > 0.0f ? divided(raw, len) : Vec3f{0, 0, 1};
    const float m = std::fmax(std::fmax(std::fmax(tint[0], tint[1]), tint[2]), 0.001f);
    const float s = std::fmax(sunlight - ambient, 0.05f);
    const float f = std::fmin(std::fmax(diffuse, 0.0f), 1.0f);
    const float k = 1.0f - f;
    return {true, direction, {tint[0] / m * s * k, tint[1] / m * s * k, tint[2] / m * s * k}};
}

}  // namespace zemt::bake::bo1
