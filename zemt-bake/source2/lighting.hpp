#pragma once
// The map-wide lighting a Source 2 map states in entities: the sky material
// and its tint (env_sky, else worldspawn), the distance and height fog
// (env_gradient_fog, else env_cubemap_fog) and the sun (light_environment).
// Pure functions of the entity list; missing keys take their defaults.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zemt-bake/ir/ir.hpp"
#include "zemt/level/lighting.hpp"

namespace zemt::bake::source2 {

enum class FogKind : std::uint8_t { Cubemap, Gradient };

struct Source2Fog {
    FogKind kind = FogKind::Gradient;
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};  // linear; set for Gradient only
    std::string class_name;
    bool height_fog = false;
    float height_start = 0.0f;
    float height_end = 0.0f;
    float start = 0.0f;
    float end = 4000.0f;
    float max_opacity = 1.0f;
    float falloff = 1.0f;
    float vertical_falloff = 1.0f;
    bool operator==(const Source2Fog&) const = default;
};

struct Source2Sun {
    // Direction toward the sun in the level's axes, linear colour with its
    // largest channel 1, and that channel times the brightness keys.
    Sun sun;
    float angular_diameter = 0.5f;  // degrees
    std::optional<std::uint8_t> shadow_channel;
    bool baked = false;  // direct light already in the lightmaps
    bool specular = true;
    bool cast_shadows = true;
    bool operator==(const Source2Sun&) const = default;
};

// The sky material's path: "materials/<name>.vmat" or
// "materials/skybox/<name>.vmat"; none when no env_sky or first worldspawn
// names one.
std::optional<std::string> source2_sky_material(std::span<const IrEntity> entities);

// The linear tint of the sky cube; (1, 1, 1) without an env_sky.
std::array<float, 3> env_sky_tint(std::span<const IrEntity> entities);

// The first enabled gradient fog, else the first enabled cubemap fog.
std::optional<Source2Fog> read_source2_fog(std::span<const IrEntity> entities);

// The sun of one light_environment entity; none for other entities and
// for angles that give no direction.
std::optional<Source2Sun> read_light_environment(const IrEntity& entity);

}  // namespace zemt::bake::source2
