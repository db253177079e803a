// The view's picking over its index.

#include "zemt-app/view/pick.hpp"

#include <cmath>
#include <algorithm>
#include <compare>
#include <limits>
#include <variant>

#include "zemt-app/view/collider_meshes.hpp"
#include "zemt-diag/props.hpp"
#include "zemt-trace/trace.hpp"

namespace zemt::app::view {

namespace {

enum Kind : std::uint8_t { kMarkerPick = 0, kColliderPick = 1, kSurfacePick = 2, kPropPick = 3 };

struct Candidate {
    Kind kind = kMarkerPick;
    PickHit hit;
};

Vec3 along(Vec3 o, Vec3 d, float t) { return {o.x + d.x * t, o.y + d.y * t, o.z + d.z * t}; }

// A quick look at a box before the exact ray-box test: the slab test with
// multiplications by the reciprocal direction in place of divisions, true
// only when the ray misses the box by a clear margin (a thousandth of the
// distances, far beyond the rounding that tells the two tests apart) and
// never for NaN. The exact test decides every other box, so the outcome is
// always the exact test's.
struct QuickRay {
    float o[3], d[3], inv[3];
    QuickRay(Vec3 origin, Vec3 dir)
        : o{origin.x, origin.y, origin.z}, d{dir.x, dir.y, dir.z}, inv{1 / dir.x, 1 / dir.y, 1 / dir.z} {}
    bool surely_misses(Vec3 lo, Vec3 hi) const {
        const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
        float entry = 0.0f, exit = 3.4028235e38f;
        for (int a = 0; a < 3; ++a) {
            if (std::fabs(d[a]) < 1e-9f) {
                if (o[a] < l[a] || o[a] > h[a]) return true;  // as the exact test
                continue;
            }
            const float t1 = (l[a] - o[a]) * inv[a], t2 = (h[a] - o[a]) * inv[a];
            if (t1 != t1 || t2 != t2) return false;
            const float tn = t1 < t2 ? t1 : t2, tf = t1 < t2 ? t2 : t1;
            if (tn > entry) entry = tn;
            if (tf < exit) exit = tf;
        }
        const float margin = 1e-3f * ((entry < 0 ? -entry : entry) + (exit < 0 ? -exit : exit)) + 1e-3f;
        return entry > exit + margin;
    }
};

// How far the ray runs on inside a convex (plane set) collider from `p`, a
// point on or in it, before it leaves through the nearest plane it heads
// out of; 0 for meshes and instances (a surface has no inside) and when no
// finite distance comes out. Never more than the collider's box diagonal.
float run_inside(const trace::SimCollider& c, Vec3 p, Vec3 d) {
    const auto* planes = std::get_if<trace::SimPlanes>(&c.shape);
    if (!planes) return 0.0f;
    float t = std::numeric_limits<float>::infinity();
    for (const Plane& pl : planes->planes) {
        const float nd = pl.normal.x * d.x + pl.normal.y * d.y + pl.normal.z * d.z;
        if (nd > 0.0f) {
            const float np = pl.normal.x * p.x + pl.normal.y * p.y + pl.normal.z * p.z;
            t = std::min(t, (pl.distance - np) / nd);
        }
    }
    const float ex = c.hi.x - c.lo.x, ey = c.hi.y - c.lo.y, ez = c.hi.z - c.lo.z;
    const float diagonal = std::sqrt(ex * ex + ey * ey + ez * ez);
    if (std::isfinite(diagonal)) t = std::min(t, diagonal);
    return std::isfinite(t) && t > 0.0f ? t : 0.0f;
}

std::optional<Candidate> collider_candidate(const LevelIndex& index, const DebugView& options,
                                            std::span<const std::uint8_t> visibility, Vec3 origin, Vec3 dir) {
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    const float inv = 1.0f / len;
    if (!(std::isfinite(inv) && inv > 0.0f)) return std::nullopt;
    const Vec3 d{dir.x * inv, dir.y * inv, dir.z * inv};
    const bool drawn = options.colliders != CollisionMode::Off;
    Vec3 o = origin;
    float travelled = 0.0f;
    for (int k = 0; k < kPickTraces; ++k) {
        // trace_ray normalises the direction itself, the same way each time.
        const auto hit = trace::trace_ray(index.diag_index.world, o, dir, kPickReach, trace::Walk::Auto,
                                          trace::RayPass::Nothing);
        if (!hit || !hit->collider) return std::nullopt;
        const std::uint32_t c = *hit->collider;
        const bool hidden = c >= visibility.size() || visibility[c] == 0;
        if (drawn && hidden) {
            // Look through it: on from one unit beyond where the ray leaves
            // it, so each trace passes one hidden collider however thick (a
            // trace started inside it would meet it again at once).
            const trace::SimCollider* hc = world_collider(index.diag_index.world, c);
            const float inside = hc ? run_inside(*hc, hit->point, d) : 0.0f;
            const float step = hit->distance + inside + 1.0f;
            o = along(o, d, step);
            travelled += step;
            continue;
        }
        Candidate out{kColliderPick, {std::nullopt, Target(target_tag::kCollider, c), travelled + hit->distance, hit->point}};
        return out;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PickHit> trace_pick(const LevelIndex& index, const DebugView& options,
                                  std::span<const std::uint8_t> visibility, const diag::Findings* findings,
                                  Vec3 origin, Vec3 dir, bool markers_and_colliders_only) {
    Candidate found[4];
    int n = 0;

    // Markers and problems share one candidate.
    std::optional<Candidate> marker;
    const QuickRay quick(origin, dir);
    for (const MarkerBox& m : index.markers) {
        if ((m.kind & options.show.bits) == 0 || quick.surely_misses(m.lo, m.hi)) continue;
        const auto t = diag::ray_box(origin, dir, m.lo, m.hi);
        if (!t || !(*t > 0.0f)) continue;  // a marker around the eye is not picked
        if (!marker || *t < marker->hit.distance)
            marker = Candidate{kMarkerPick, {std::nullopt, m.target, *t, along(origin, dir, *t)}};
    }
    if (findings && options.show.has(MarkerKinds::Problems)) {
        for (std::size_t i = 0; i < findings->findings.size(); ++i) {
            const diag::Finding& f = findings->findings[i];
            Vec3 lo, hi;
            if (f.aabb) {
                lo = f.aabb->lo;
                hi = f.aabb->hi;
            } else {
                lo = {f.position.x - 12, f.position.y - 12, f.position.z - 12};
                hi = {f.position.x + 12, f.position.y + 12, f.position.z + 12};
            }
            if (quick.surely_misses(lo, hi)) continue;
            const auto t = diag::ray_box(origin, dir, lo, hi);
            if (!t) continue;
            if (!marker || *t < marker->hit.distance)
                marker = Candidate{kMarkerPick,
                                   {std::nullopt, Target(target_tag::kProblem, static_cast<std::uint32_t>(i)), *t,
                                    along(origin, dir, *t)}};
        }
    }
    if (marker) found[n++] = *marker;

    if (options.colliders != CollisionMode::Off || options.pick == PickMode::Colliders)
        if (auto c = collider_candidate(index, options, visibility, origin, dir)) found[n++] = *c;

    if (!markers_and_colliders_only) {
        if (options.surfaces)
            if (auto b = diag::pick_batch(index.mesh(), index.diag.batches, origin, dir, kPickReach))
                found[n++] = {kSurfacePick, {b->triangle, Target(target_tag::kSurface, b->batch), b->t, b->point}};
        if (options.props)
            if (auto p = diag::pick_prop(index.diag.props, origin, dir, kPickReach))
                found[n++] = {kPropPick, {std::nullopt, Target(target_tag::kProp, p->prop), p->t, p->point}};
    }
    if (n == 0) return std::nullopt;

    int wanted = -1;
    switch (options.pick) {
        case PickMode::Colliders: wanted = kColliderPick; break;
        case PickMode::Surfaces: wanted = kSurfacePick; break;
        case PickMode::Props: wanted = kPropPick; break;
        case PickMode::Markers: wanted = kMarkerPick; break;
        case PickMode::Auto: break;
    }
    if (wanted >= 0)
        for (int i = 0; i < n; ++i)
            if (found[i].kind == wanted) return found[i].hit;
    // The nearest by distance, a marker or problem 8 units nearer than it is;
    // the earlier candidate on a tie (floats in their total order).
    int best = 0;
    const auto key = [&](int i) { return found[i].hit.distance - (found[i].kind == kMarkerPick ? 8.0f : 0.0f); };
    for (int i = 1; i < n; ++i)
        if (std::strong_order(key(i), key(best)) == std::strong_ordering::less) best = i;
    return found[best].hit;
}

}  // namespace zemt::app::view
