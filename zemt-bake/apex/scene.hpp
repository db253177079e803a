#pragma once
// The Apex scene builder: thirteen stages in a fixed order (paks, lumps,
// materials, entities, models, textures, props, lightmaps, world, brushes,
// collision, entities, probes), each bracketed by progress 0 and 1 under its
// label and followed by its notes, then the scene put together. Model 0 is
// the world, models 1 to D the doors, then one model per glass pane.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace zemt::bake::apex {

// The scene's instances: the leading one (the world's) when given, door i
// placing model i + 1, then breakable g (from first_breakable) placing model
// door_models + g + 1 at its position.
std::vector<IrInstance> apex_instances(std::optional<IrInstance> leading, std::size_t doors_begin,
                                       std::size_t doors_end, std::span<const Vec3f> breakable_positions,
                                       std::uint32_t first_breakable, std::uint32_t door_models);

// `fit` stands in for the texture encoder's fitting (empty: the real one).
platform::Result<IrScene> build_apex_scene(ApexVfs& vfs, const Options& options, BakeStats& stats,
                                           StageProgress& progress, const TextureFit& fit = {});

}  // namespace zemt::bake::apex
