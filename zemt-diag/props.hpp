#pragma once
// Geometric services over the diagnostic model for showing and picking
// elements: the ray-box test, the nearest batch triangle and prop triangle a
// ray hits, a prop's world corners, box and orientation, the instance
// collider its placement made, and whether a batch is lit by its lightmap.
// Read-only; any thread may call them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "zemt-diag/lib.hpp"

namespace zemt::diag {

struct BatchHit {
    float t = 0.0f;
    std::uint32_t batch = 0;
    std::uint32_t triangle = 0;
    Vec3 point;
    Vec3 normal;
};

struct PropHit {
    std::uint32_t prop = 0;
    float t = 0.0f;
    Vec3 point;
};

struct PropOrientation {
    Vec3 up;
    Vec3 forward;
    float tilt = 0.0f;
};

// Entry distance of the ray into the box (0 from inside), or none.
std::optional<float> ray_box(Vec3 origin, Vec3 dir, Vec3 lo, Vec3 hi);
std::optional<BatchHit> pick_batch(const DiagMesh& mesh, std::span<const Batch> batches, Vec3 origin, Vec3 dir,
                                   float max_t);
std::optional<PropHit> pick_prop(const Props& props, Vec3 origin, Vec3 dir, float max_t);
std::optional<std::array<Vec3, 8>> prop_box_corners(const Props& props, std::uint32_t prop);
std::optional<Aabb> prop_world_bounds(const Props& props, std::uint32_t prop);
PropOrientation prop_orientation(const Prop& prop);
std::optional<std::uint32_t> prop_instance_collider(std::span<const Collider> colliders, const Prop& prop);
bool batch_lightmap_spread(const DiagMesh& mesh, const Batch& batch);

}  // namespace zemt::diag
