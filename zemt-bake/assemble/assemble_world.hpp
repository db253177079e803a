#pragma once
// World geometry and colliders from the scene's instances, and the level's
// batches, triangle runs, entities and bounds: the "assemble" and
// "colliders" stages of level assembly and the step after them.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/assemble/assemble_surface.hpp"
#include "zemt-bake/bake/atlas.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt/level/level.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake {

// What the symbols file records for a collider: the source it came from
// (-1 for none) and its position among the colliders of that source.
struct ColliderProvenance {
    std::int32_t source = -1;
    std::uint32_t ordinal = 0;
    bool operator==(const ColliderProvenance&) const = default;
};

// The state the world stages hand on.
struct WorldBuild {
    std::vector<Vertex> vertices;  // the level vertex buffer
    BatchGroups groups;
    std::vector<Collider> colliders;
    std::vector<ColliderProvenance> provenance;  // one per collider
    std::map<std::int32_t, std::uint32_t> source_counts;  // colliders already carrying each source
    std::map<std::uint32_t, std::int32_t> hull_sources;   // collider-source index -> source made for it
    std::uint64_t tangents = 0;
};

// Appends a collider with the provenance of `source` (-1: none).
void add_collider(WorldBuild& world, Collider collider, std::int32_t source);
// Appends the provenance of `source` for a collider already in the list.
void add_provenance(WorldBuild& world, std::int32_t source);

// The "assemble" stage: every instance's faces into vertices and batch
// groups, its patch quads and mesh hulls into colliders. Notes the dropped
// hulls and the faces that named a missing fog volume; releases each model's
// faces, quads and hulls after its last instance.
void build_world_geometry(IrScene& scene, const LightmapAtlas* atlas, WorldBuild& world, BakeStats& stats,
                          StageProgress& progress);
// The "colliders" stage: every instance's brushes and mesh colliders, then
// the prop colliders; the flag rules and the collider rows of the report.
void build_world_colliders(IrScene& scene, std::vector<Collider> prop_colliders, WorldBuild& world,
                           BakeStats& stats, StageProgress& progress);

// The batch order: the material's draw state first, then the key.
bool batch_before(const BatchKey& a, const MaterialKind& ka, const BatchKey& b, const MaterialKind& kb);

// Batches, index buffer, triangle runs, movers' batches, symbols, bounds,
// entities and counters. Fails with "the map has no world model" when the
// scene has no models.
platform::Status finish_world(IrScene& scene, WorldBuild& world, Level& level, symbols::Symbols& symbols,
                              BakeStats& stats);

}  // namespace zemt::bake
