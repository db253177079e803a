#pragma once
// The entity step of the Source 2 scene builder: every entity with a model
// in list order becomes drawn parts and collision (merged into the world or
// an entity instance of its own that a door, mover or breakable drives), a
// zone site, a water body, hurt volumes or nothing; particle ropes become
// cables; glass brushes over a breakable pane break with it. Writes the
// entity notes and the dropped-entity tally.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/source2/collision.hpp"
#include "zemt-bake/source2/draw_part.hpp"
#include "zemt-bake/source2/scene_steps.hpp"
#include "zemt-bake/source2/scene_textures.hpp"
#include "zemt-bake/source2/surfaces.hpp"
#include "zemt-bake/source2/vfs.hpp"
#include "zemt-bake/source2/vmat_convert.hpp"

namespace zemt::bake::source2 {

// What the step reads of the builder's state.
struct Source2EntityInput {
    const Source2Vfs& vfs;
    std::span<const IrEntity> entities;
    const std::optional<Source2Region>& region;
    const DrawPartContext& draw;
    const HullSettings& hulls;
    std::optional<Vec3f> probe;  // game frame
    const SurfaceProperties& surfaces;
    std::uint64_t memo_bytes = 64ull << 20;  // parsed models and physics kept for repeated paths
};

// What it gives the scene beside the world's container and the symbols.
struct Source2EntityOutput {
    std::vector<IrModel> instances;     // the containers after the world's, in order
    std::vector<InstanceLinks> links;   // one per instance
    std::vector<Door> doors;
    std::vector<Mover> movers;
    std::vector<Breakable> breakables;
    std::vector<HurtVolume> hurt_volumes;
    std::vector<Aabb> water_bodies;     // game frame
    Source2CollisionCounts collision;   // added by the entities' collision
    std::uint64_t ropes = 0;
    std::uint64_t overlays = 0;
};

// The filter entities by trimmed, lower-cased targetname.
FilterIndex source2_filter_index(std::span<const IrEntity> entities);

void build_source2_entities(const Source2EntityInput& input, Source2Materials& materials, Source2Textures& textures,
                            IrModel& world, IrSymbols& symbols, std::vector<Climb>& climbs,
                            std::vector<IrSite>& sites, Source2EntityOutput& out, BakeStats& report);

}  // namespace zemt::bake::source2
