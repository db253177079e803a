#pragma once
// The slab test of a segment against a widened box, and the walk of a ray
// through a box tree built on it, nearer nodes first.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zemt-trace/vec.hpp"
#include "zemt-trace/world.hpp"

namespace zemt::trace {

// Where the segment c0 + s * d (inv = 1 / d per axis) enters the box lo..hi
// widened by pad on every side, for s in 0..t_max: false when it does not,
// else true with the entry in t.
[[gnu::always_inline]] inline bool slab_enter(Vec3 lo, Vec3 hi, Vec3 pad, Vec3 c0, Vec3 inv, float t_max,
                                              float& t) {
    float t0 = 0.0f, t1 = t_max;
    for (int a = 0; a < 3; ++a) {
        const float l = axis(lo, a) - axis(pad, a), h = axis(hi, a) + axis(pad, a);
        const float s = axis(c0, a), iv = axis(inv, a);
        if (std::isinf(iv)) {
            if (s < l || s > h) return false;
            continue;
        }
        const float ta = (l - s) * iv, tb = (h - s) * iv;
        t0 = std::max(t0, std::min(ta, tb));
        t1 = std::min(t1, std::max(ta, tb));
    }
    t = t0;
    return !(t0 > t1);
}

// A ray through a box tree, nearer nodes first: node boxes are widened by
// pad, the entry test runs up to the best fraction so far (and never past
// t_limit), and a node the ray enters only after it is passed over (one it
// enters exactly there is still walked). leaf(k) is called for every k of a
// reached leaf's range; it may lower best.
template <typename Leaf>
[[gnu::always_inline]] inline void walk_ray_tree(const BvhNode* nodes, Vec3 c0, Vec3 inv, Vec3 pad, float t_limit,
                                                 const float& best, const Leaf& leaf) {
    auto enter = [&](const BvhNode& n, float& t) __attribute__((always_inline)) {
        return slab_enter(n.lo, n.hi, pad, c0, inv, std::min(best, t_limit), t);
    };
    struct Entry {
        std::uint32_t node;
        float t;
    };
    Entry stack[96];
    int sp = 0;
    float t = 0.0f;
    if (!enter(nodes[0], t)) return;
    stack[sp++] = {0, t};
    while (sp > 0) {
        const Entry e = stack[--sp];
        if (e.t > best) continue;
        const BvhNode& n = nodes[e.node];
        if (n.count > 0) {
            for (std::uint32_t k = n.first; k < n.first + n.count; ++k) leaf(k);
            continue;
        }
        float tl = 0.0f, tr = 0.0f;
        const bool hl = enter(nodes[n.first], tl);
        const bool hr = enter(nodes[n.first + 1], tr);
        if (hl && hr) {
            if (tl <= tr) {
                stack[sp++] = {n.first + 1, tr};
                stack[sp++] = {n.first, tl};
            } else {
                stack[sp++] = {n.first, tl};
                stack[sp++] = {n.first + 1, tr};
            }
        } else if (hl) {
            stack[sp++] = {n.first, tl};
        } else if (hr) {
            stack[sp++] = {n.first + 1, tr};
        }
    }
}

}  // namespace zemt::trace
