#pragma once
// Source 2 light probe volumes: boxes of regular probe lattices whose
// ambient cubes sit in the slices of one shared texture (faces grouped
// +x, +y, +z, -x, -y, -z of the game's axes), with the sun's baked shadow per
// probe in a second texture. Sampling picks the best volume holding a point
// and interpolates its probes trilinearly; the light grid samples the whole
// map on a lattice over every volume. The textures' decoding lives with the
// vtex reader; here they arrive as decoded slices.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/ir/devshot.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::source2 {

struct ProbeSun {
    std::uint32_t shadow_channel = 0;  // 0 to 3
    Vec3f direction{};
    Vec3f color{};  // linear colour times intensity
    bool operator==(const ProbeSun&) const = default;
};

// The sun of the first light_environment that gives one.
std::optional<ProbeSun> find_probe_sun(std::span<const IrEntity> entities);

// A decoded probe texture slice: width x height linear RGB texels, texel
// (x, y) at 3 (x + width y).
struct ProbeRgbSlice {
    std::uint32_t width = 0, height = 0;
    std::vector<float> texels;
};
// A decoded shadow slice: RGBA bytes, texel (x, y) at 4 (x + width y).
struct ProbeRgbaSlice {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> texels;
};

using AmbientCube = std::array<Vec3f, 6>;  // +x, +y, +z, -x, -y, -z

struct ProbeVolumes {
    std::optional<ProbeSun> sun;
    std::vector<LightProbeVolume> volumes;
    std::vector<ProbeRgbSlice> slices;          // 6 J, grouped by face
    std::vector<ProbeRgbaSlice> shadow_slices;  // J or none
    std::uint64_t width = 0, height = 0;
    std::uint64_t depth_per_face = 0;  // J
    AmbientCube default_cube{};
};

// The mean ambient cube over every probe of every volume that lies inside the
// texture; black when none does.
AmbientCube probe_default_cube(const ProbeVolumes& volumes);

struct ProbeSample {
    AmbientCube cube{};
    float shadow = 1.0f;
    bool inside = false;
};

ProbeSample sample_probe_volumes(const ProbeVolumes& volumes, const Vec3f& point);

// The colour an ambient cube shows toward a direction.
Vec3f eval_ambient_cube(const AmbientCube& cube, const Vec3f& direction);

// The map's light grid in the level's axes; none without volumes holding any
// lattice point, or for bounds or spacing that are not numbers.
std::optional<IrLightGrid> build_probe_light_grid(const ProbeVolumes& volumes);

}  // namespace zemt::bake::source2
