#pragma once
// The narrow phase: sweeping an axis-aligned box (half extents, zero for a
// ray) along a segment against one collider's shape, merging the result into
// a TraceHit. Convex shapes are clipped against their planes; triangles
// become small bevelled brushes (a ray uses a direct ray-triangle test);
// meshes walk their own grid; instances sweep in the model's frame.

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

}  // namespace zemt::trace
