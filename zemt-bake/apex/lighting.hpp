#pragma once
// The baked lighting of an Apex map: the lightmap pages (RGB9E5 colours and
// the sun's shadow mask, with the median brightness of open ground that sees
// the sun), the sun of the first "light_environment" with its strength
// calibrated against that ground, the fog of the chosen
// "env_fog_controller", and the light probes as a six-face light grid in the
// level's axes. None of these fails: what is missing gives notes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt/level/lighting.hpp"

namespace zemt::bake::apex {

// The value at index round(q * (n - 1)) of the values in the total order of
// f32 (-0.0 before 0.0, NaNs at the ends by sign); none for no values. The
// values are reordered by a selection.
std::optional<float> quantile(std::vector<float>& values, double q);

struct LightmapResult {
    std::vector<IrLightmapPage> pages;
    bool open_ground_found = false;
    float open_ground_luminance = 0.0f;
};

LightmapResult read_lightmaps(const RbspHeader& header, std::vector<std::string>& notes);

// Direction (level axes, toward the sun), colour (largest channel 1) and
// intensity in Source 2's units.
std::optional<Sun> read_sun(std::span<const IrEntity> entities, bool open_ground_found, float open_ground_luminance,
                            std::vector<std::string>& notes);

struct FogSettings {
    Vec3f colour{};
    float start = 0.0f;
    float end = 0.0f;
    float max_density = 0.0f;
    bool operator==(const FogSettings&) const = default;
};

// Enabled controllers, the highest priority first (a stable sort).
std::vector<const IrEntity*> fog_controller_candidates(std::span<const IrEntity> entities);
std::optional<FogSettings> read_fog(std::span<const IrEntity> entities);

struct ApexLightProbe {
    std::array<std::array<float, 4>, 3> sh{};  // red, green, blue: x, y, z, constant
    Vec3f position{};
    float sun_visibility = 0.0f;
    bool operator==(const ApexLightProbe&) const = default;
};

// Lump 104's references decoded against lump 101's records; references
// with a position that is not finite or a record past the lump are skipped.
std::vector<ApexLightProbe> apex_light_probes(std::span<const std::byte> references,
                                              std::span<const std::byte> records);

std::optional<IrLightGrid> read_light_probes(const RbspHeader& header, std::span<const IrEntity> entities,
                                             std::vector<std::string>& notes);

}  // namespace zemt::bake::apex
