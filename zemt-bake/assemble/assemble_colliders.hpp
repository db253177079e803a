#pragma once
// The collision shapes of level assembly: brushes (plane sets) with their
// clean-up and bounds, hurt volumes from brushes (the scene builders call
// hurt_volume_from_brush for their hurt triggers), mesh hulls, patch quads and
// triangle-mesh colliders, all moved from the game's Z-up frame to the
// level's Y-up frame and placed; then the flag rules every collider obeys and
// the collider rows of the report.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-trace/world.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake {

// The brush plane clean-up: game-frame planes normalised, turned to the level
// frame, moved to offset (d' = n . offset + d) and rid of zero normals and of
// duplicates (normals within 0.9999, placed distances within 0.001), in input
// order.
std::vector<Plane> clean_brush_planes(std::span<const IrPlane> planes, Vec3 offset);
// The box of the axis planes alone, when all six bounds exist and none is
// crossed by more than 0.001.
std::optional<Aabb> axis_plane_bounds(std::span<const Plane> planes);
// The axis-plane box, else the corner enumeration.
std::optional<Aabb> plane_set_bounds(std::span<const Plane> planes);
// The box of the corners of every triple of planes that lie inside all
// planes (within 0.05); only for 1 to 48 planes.
std::optional<Aabb> polytope_vertex_bounds(std::span<const Plane> planes);

// A brush as a Planes collider; none with 3 or fewer usable planes or no
// bounds.
std::optional<Collider> planes_collider(const IrBrush& brush, const InstanceLinks& links, Vec3 offset);

// Every trigger_hurt entity gives a volume per brush of its model, so many
// entities naming one model of many brushes multiply: the scene builders make
// at most kHurtVolumeLimit volumes from their trigger entities (far more than
// any level holds) and note the entities left out, wholly or in part.
inline constexpr std::size_t kHurtVolumeLimit = 65536;
std::string hurt_volume_limit_note(std::uint64_t entities_left_out);

// A hurt volume from a trigger brush (game-frame planes, placed at origin):
// its cleaned planes and bounds, or the box alone when those planes are an
// axis box; without usable planes, the local box (min, max, relative to the
// origin) when no side of it is thinner than 0.001. None otherwise.
std::optional<HurtVolume> hurt_volume_from_brush(std::string name, HurtKind kind, std::span<const IrPlane> planes,
                                                 Vec3f origin, std::optional<std::pair<Vec3f, Vec3f>> local_box);

// A mesh hull as a Hull collider, or as the Planes of its bounding polytope
// when it passes the 16-bit limits; none with fewer than 4 usable faces.
std::optional<Collider> build_mesh_hulls(const IrMeshHull& hull, const InstanceLinks& links, Vec3 offset);
// A patch quad as a prism 4 units thick behind its normals (kind 2); none
// when it is smaller than half a unit.
std::optional<Collider> quad_collider(const IrPatchQuad& quad, const InstanceLinks& links, Vec3 offset);
// A Planes collider from a polytope of bounding_polytope.
Collider polytope_collider(const trace::SimCollider& polytope, std::uint32_t flags, ColliderKind kind,
                           const InstanceLinks& links);
// A triangle mesh as a Mesh collider (kind 4); none without a whole triangle
// inside the points. The triangle count is the number of triples kept.
std::optional<Collider> mesh_collider(const IrMeshCollider& mesh, const InstanceLinks& links, Vec3 offset);

// Water colliders become shootthrough, playerthrough and projectilethrough;
// other ladders shootthrough and projectilethrough.
void apply_collider_flag_rules(std::vector<Collider>& colliders);
// The ladder, water, breakable, metal and wood counts and the surface-class
// and kind maps of the report.
void collider_statistics(std::span<const Collider> colliders, BakeStats& stats);

// "brush", "detail", "patch", "prop", "mesh", "volume".
std::string collider_kind_name(ColliderKind kind);
// The name of a surface class (bits 9 to 12 of the flags), 1 "dirt" to 14
// "chainlink"; 15 is the empty name.
std::string_view surface_class_name(std::uint32_t surface_class);

}  // namespace zemt::bake
