#pragma once
// Source 2 light probe volumes: boxes of regular probe lattices whose
// ambient cubes sit in the slices of one shared texture (faces grouped
// +x, +y, +z, -x, -y, -z of the game's axes), with the sun's baked shadow per
// probe in a second texture. Sampling picks the best volume holding a point
// and interpolates its probes trilinearly; the light grid samples the whole
// map on a lattice over every volume.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/ir/devshot.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/source2/texture.hpp"
#include "zemt-bake/source2/vfs.hpp"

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

inline constexpr std::string_view kSource2ProbesLogTarget = "zemt_bake::source2::probes";

// Every slice of level 0 of a vtex texture, decoded to linear RGB floats or
// to RGBA8, with the texture's header; "slice {} of {} missing" when the
// level's bytes end before a slice does.
platform::Result<std::pair<VtexInfo, std::vector<RgbF32Image>>> decode_vtex_slices_float(const Resource& resource);
platform::Result<std::pair<VtexInfo, std::vector<RgbaImage>>> decode_vtex_slices_rgba(const Resource& resource);

// The map's volumes with the probe texture its "lightprobetexture" key names
// (6 J slices) and, when it reads and has the same size, the shadow texture
// of "lightprobetexture_dlshd"; the default cube and the probe sun.
platform::Result<ProbeVolumes> load_probe_volumes(const Source2Vfs& vfs, std::span<const IrEntity> entities);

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
