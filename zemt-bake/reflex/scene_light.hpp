#pragma once
// The light step of the Reflex scene builder: the .light file beside the
// map turned into the scene's ambient-cube light grid and reflection
// probes, in the level's frame (the file's z axis is mirrored: a point
// (x, y, z) becomes (x, y, -z), file cell (x, y, z) grid cell
// (x, y, nz - 1 - z)). A missing or broken file is a note, never an error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/reflex/light.hpp"

namespace zemt::bake::reflex {

// The half side of a probe's influence box.
inline constexpr float kProbeReach = 768.0f;
// The face size the probes are decoded and resampled at.
inline constexpr std::uint32_t kProbeFace = 64;

// The grid: every valid cell (a27 > 0.5) evaluated for the six face
// directions (clamped at 0), then at most four fill passes from the valid
// neighbours, then the valid cells' mean for every cell still empty.
IrLightGrid light_grid_from_file(const LightFile& file);

// The probes of the records in order; a record whose faces do not decode
// as 64 x 64 BC1 is left out.
std::vector<IrProbe> probes_from_light_file(const LightFile& file);

// The file beside the map: its extension replaced by "light", tried
// exactly, then as the first entry of its folder (in byte order) whose name
// equals it with ASCII letters folded; none when it is no regular file.
std::optional<std::filesystem::path> find_reflex_light_file(const std::filesystem::path& map_path);

struct ReflexBakedLight {
    std::optional<IrLightGrid> grid;
    std::vector<IrProbe> probes;
};

// The light step for the map (none: no map file), its notes appended.
ReflexBakedLight reflex_baked_light(const std::optional<std::filesystem::path>& map_path, std::string_view map,
                                    BakeStats& stats);

}  // namespace zemt::bake::reflex
