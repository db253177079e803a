#pragma once
// The Source 2 scene builder: one mounted Counter-Strike 2 or Deadlock map
// into the scene level assembly consumes. The steps run in a fixed order
// under the stage labels "world", "lightmaps", "probes", "cubemaps",
// "geometry", "collision", "light grid" and the texture encoder's; each step
// writes its line into the report and only four failures end the build: the
// map not in the search path, the world, an entity lump, texture encoding.
// Everything else that cannot be used is left out with a note.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/source2/draw_part.hpp"
#include "zemt-bake/source2/scene_steps.hpp"
#include "zemt-bake/source2/model_cache.hpp"
#include "zemt-bake/source2/scene_textures.hpp"
#include "zemt-bake/source2/vfs.hpp"
#include "zemt-bake/source2/vmat_convert.hpp"
#include "zemt-bake/source2/world.hpp"

namespace zemt::bake::source2 {

// What the world geometry step counts for its notes.
struct WorldGeometryCounts {
    std::uint64_t outside = 0;       // placements and draw calls outside the region
    std::uint64_t lower_lod = 0;     // aggregate meshes of a lower level of detail
    std::uint64_t lookups = 0;       // material conversions of world draw calls
    std::uint64_t triangles = 0;
    std::uint64_t probe_inside = 0;
    std::uint64_t probe_outside = 0;
    std::uint64_t mixed_winding = 0;
};

// The state the world geometry step reads and writes.
struct WorldGeometryInput {
    const Source2World& world;
    const Source2Vfs& vfs;
    const std::optional<Source2Region>& region;
    const DrawPartContext& draw;
    std::size_t window = 1;
};

// The scene objects and aggregates of every world node as the world
// model's faces (at the number of their source records), the materials and
// textures they need, their source records and the "geometry" stages.
WorldGeometryCounts build_source2_world_geometry(const WorldGeometryInput& input, ModelCache& cache,
                                                 Source2Materials& materials, Source2Textures& textures,
                                                 IrModel& world, IrSymbols& symbols, BakeStats& report,
                                                 StageProgress& progress);

// The notes of the geometry counts, in their order.
void source2_geometry_notes(const WorldGeometryCounts& counts, const std::optional<Source2Region>& region,
                            std::vector<std::string>& notes);

// `fit` stands in for the texture encoder's fitting (empty: the real one).
platform::Result<IrScene> build_source2_scene(const Source2Vfs& vfs, const Options& options, BakeStats& report,
                                              StageProgress& progress, const TextureFit& fit = {});

}  // namespace zemt::bake::source2
