#pragma once
// The narrow phase: sweeping an axis-aligned box (half extents, zero for a
// ray) along a segment against one collider's shape, merging the result into
// a TraceHit. Convex shapes are clipped against their planes; triangles
// become small bevelled brushes (a ray uses a direct ray-triangle test);
// meshes walk their own tree or grid; instances sweep in the model's frame.

#include <cstdint>
#include <span>

#include "zemt-trace/world.hpp"

namespace zemt::trace {

void sweep_collider(const SimCollider& c, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                    TraceHit& hit);
void sweep_planes(std::span<const Plane> planes, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                  TraceHit& hit);
void sweep_triangle(Vec3 a, Vec3 b, Vec3 c, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                    TraceHit& hit);
void sweep_sim_mesh(const SimMesh& mesh, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                    TraceHit& hit);
// A model-frame normal carried into the world: divided by the scale, rotated, normalised.
Vec3 normal_to_world(Quat rot, Vec3 scale, Vec3 local);

// What the clipper makes of one sweep against a plane set, before it is
// merged into a hit: the sweep misses the shape, starts inside every plane
// (or there are none), or starts outside and enters at `enter` through plane
// `enter_plane` (a hit only when enter < leave and enter > -1).
struct Clip {
    enum Kind : std::uint8_t { Miss, Outside, Inside };
    Kind kind = Miss;
    float enter = -1.0f;
    float leave = 1.0f;
    std::uint32_t enter_plane = 0;
    std::uint32_t nearest = 0;  // the plane the start is nearest to leaving through
};
Clip clip_planes(std::span<const Plane> planes, Vec3 half, Vec3 c0, Vec3 c1, float skin);
// The same clip, four planes at a time: `planes` holds count planes and room
// for count rounded up to a multiple of four (those past count are read and
// left out).
Clip clip_planes_wide(const Plane* planes, std::size_t count, Vec3 half, Vec3 c0, Vec3 c1, float skin);

// The query box of a mesh sweep from a hit at `fraction`: the box centres
// over the part of the move that meets the mesh bounds (widened by the half
// extents plus the skin and one unit), widened the same way. False when the
// move misses the widened bounds or the box misses the mesh bounds.
bool mesh_query_box(const SimMesh& mesh, Vec3 half, Vec3 c0, Vec3 c1, float skin, float fraction, Vec3& qlo,
                    Vec3& qhi);

// An instance's pose taken into the model's frame, and back.
struct LocalSweep {
    Vec3 c0, c1, half;
    float skin = 0.0f;
};
// False when the instance cannot be hit (no model, a scale component not
// finite, or the smallest 0 or less).
bool instance_local(const SimInstance& in, Vec3 half, Vec3 c0, Vec3 c1, float skin, LocalSweep& out);

}  // namespace zemt::trace
