#pragma once
// World collision of Source 2 physics blocks: hulls become hull colliders,
// triangle meshes mesh pieces (the world) or extruded convex polygons (an
// entity), ladder shapes climbable volumes, and every shape one source record
// in the level's symbols. The per-group welding, step flattening and
// partition or hull building runs on the pool; results are used in group
// order, so nothing depends on the thread count. Also the probe diagnostics
// (which shapes lie at a point) and the tally of shapes per collision
// attribute.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/bake/soups.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/source2/phys.hpp"
#include "zemt-bake/source2/surfaces.hpp"
#include "zemt-bake/source2/world.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake::source2 {

inline constexpr std::string_view kSource2SceneLogTarget = "zemt_bake::source2::scene";

// The context of the source records one call appends.
struct CollisionPartContext {
    const Source2Physics& physics;
    std::uint32_t owner = symbols::kNone;  // the entity, none for the world
    std::uint32_t source_name = symbols::kNone;  // string index of the block's name
    std::map<std::uint32_t, std::optional<std::uint32_t>> names;  // attribute -> interned material name
};

// Appends the source record of one shape (kind 7 hull or 8 mesh) and gives
// its number: the owner as first number and entity, the shape's position as
// second, the attribute index as the detail word, the collision material
// name (interned once per attribute and call) as label.
std::uint32_t add_source2_collision_part(CollisionPartContext& context, IrSymbols& symbols, symbols::SourceKind kind,
                                         std::uint32_t position, std::uint32_t attribute);

// A shape's corners quantised to 1/16 unit and sorted.
using ShapeKey = std::vector<std::array<std::int32_t, 3>>;
using ShapeSet = std::set<ShapeKey>;
// True when no shape of the same quantised corners was inserted before.
bool insert_unique_shape(ShapeSet& set, std::span<const Vec3f> points);

// One group of a mesh's triangles sharing a flag word.
struct TriangleGroup {
    std::uint32_t mesh = 0;
    std::uint32_t flags = 0;
    std::vector<SoupTriangle> triangles;
};

// A hull made from a polygon of a group, with the polygon's outline.
struct PolygonHull {
    IrMeshHull hull;
    std::vector<std::uint32_t> outline;  // into the result's vertices
};

struct HullBuildResult {
    std::vector<Vec3f> vertices;
    std::vector<SoupTriangle> triangles;
    std::vector<CollisionPiece> pieces;  // world call
    std::vector<PolygonHull> hulls;      // entity call
    std::uint64_t steps = 0;
    std::uint64_t welded = 0;
};

// The hulls of the pieces of one shape: kind 5 when a material name holds
// "clip" or is "sky", else base kind + 3; pieces that do not extrude are
// passed over.
std::vector<PolygonHull> source2_hull_pieces(std::span<const Vec3f> points, std::span<const HullPolygon> pieces,
                                             std::uint32_t contents, const std::vector<std::string>* materials,
                                             std::uint8_t base_kind);

// Each group on the pool: the mesh's vertices through the transform, welded
// and flattened, then partitioned (world) or merged into hulls (entity).
std::vector<HullBuildResult> build_source2_hulls_par(std::span<const TriangleGroup> groups,
                                                     const std::optional<Matrix3x4>& transform, bool world,
                                                     const HullSettings& settings, const Source2Physics& physics);

struct Source2CollisionInput {
    const Source2Physics& physics;
    std::optional<Matrix3x4> transform;  // none for the world
    std::optional<Vec3f> probe;          // in the block's frame after the transform
    std::string_view source_name;
    std::uint32_t owner = symbols::kNone;
    HullSettings hull_parameters;
    bool world = true;
    const SurfaceProperties& surfaces;
    std::uint32_t base_flags = 0;
};

struct Source2CollisionCounts {
    std::uint64_t hulls = 0;          // hull colliders from physics hulls
    std::uint64_t mesh_triangles = 0;  // triangles of mesh pieces plus polygon hulls
    std::uint64_t steps = 0;          // small steps flattened
    std::uint64_t duplicates = 0;     // duplicate polygons dropped
    std::uint64_t probe_hits = 0;     // shapes whose box holds the probe point
    std::uint64_t physics_mesh_triangles = 0;  // stored triangles of the meshes counted
    bool operator==(const Source2CollisionCounts&) const = default;
};

// One physics block into the model's hulls (with their part numbers) and
// mesh colliders, the symbols' sources, ladders and the report's notes and
// collides table.
Source2CollisionCounts build_source2_collision(const Source2CollisionInput& input, IrModel& collision,
                                               IrSymbols& symbols, std::vector<Climb>& climbs, BakeStats& report);

}  // namespace zemt::bake::source2
