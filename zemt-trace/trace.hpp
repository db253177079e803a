#pragma once
// The two queries of a trace world. trace_box sweeps an axis-aligned box
// standing on a point (its centre half its height above it) and passes through
// playerthrough colliders; trace_ray follows a ray and passes through
// shootthrough colliders (unless asked to hit them). Both pass through water and honour the world's
// gametype and variant_mask filters. Neither changes the world: any number of
// traces may run on one world at once.

#include <cstdint>
#include <optional>

#include "zemt-trace/index.hpp"
#include "zemt-trace/polytope.hpp"
#include "zemt-trace/sweep.hpp"
#include "zemt-trace/world.hpp"

namespace zemt::trace {

struct RayHit {
    std::optional<std::uint32_t> collider;
    Vec3 point;
    Vec3 normal;
    float distance = 0.0f;
};

// How the candidates of a trace are chosen. Auto: a box by the cost estimate
// (grids or every collider), a ray through the tree over the collider boxes;
// Grids: always through the grids; Everything: every collider. The result is
// the same.
enum class Walk : std::uint8_t { Auto, Grids, Everything };

// Which flagged colliders a ray passes through: shootthrough ones (a shot),
// or none (the view's picking, which hits shootthrough and playerthrough
// colliders like any other). Water and the filters drop colliders either way.
enum class RayPass : std::uint8_t { Shootthrough, Nothing };

// `offered`, when set, counts the colliders the walk gave to the box test
// (for measurements).
TraceHit trace_box(const SimWorld& world, Vec3 half, Vec3 start, Vec3 end, float skin, Walk walk = Walk::Auto,
                   std::uint64_t* offered = nullptr);
std::optional<RayHit> trace_ray(const SimWorld& world, Vec3 origin, Vec3 direction, float length,
                                Walk walk = Walk::Auto, RayPass pass = RayPass::Shootthrough);
// Whether trace_ray with these arguments gives a hit: the same answer,
// found without ranking the hits (the walk ends at the first collider sure
// to take one).
bool ray_blocked(const SimWorld& world, Vec3 origin, Vec3 direction, float length,
                 RayPass pass = RayPass::Shootthrough);

}  // namespace zemt::trace
