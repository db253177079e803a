#pragma once
// An eight-wide bounding-volume tree: a node holds the boxes of up to eight
// children, axis by axis, so that a ray or a box is tested against its
// children four at a time (SSE through the compiler's vector types). Leaves
// are ranges of items in the tree's own order. A ray widens the boxes by a
// pad of its own, far beyond the rounding of the tests that run on the
// items, so that no item a ray can hit lies in a node the ray passes by.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "zemt-trace/vec.hpp"
#include "zemt/level/types.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zemt::trace {

using f4 = float __attribute__((vector_size(16), may_alias));
using i4 = std::int32_t __attribute__((vector_size(16), may_alias));

inline f4 f4_splat(float v) { return f4{v, v, v, v}; }
inline f4 f4_min(f4 a, f4 b) { return a < b ? a : b; }
inline f4 f4_max(f4 a, f4 b) { return a > b ? a : b; }
inline int f4_mask(i4 m) {
#if defined(__SSE2__)
    return _mm_movemask_ps((__m128)m);
#else
    return (m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8);
#endif
}

struct alignas(64) Bvh8Node {
    // [0] the low and [1] the high bound, per axis, per child; an unused
    // child has the empty box (+inf, -inf), which no test meets.
    float bound[2][3][8];
    std::uint32_t child[8];  // an inner child: its node; a leaf: its first item (or packet)
    std::uint8_t count[8];   // 0 for an inner child or an unused one, else the items of the leaf
    std::uint8_t used = 0;   // a bit per child in use
};
static_assert(sizeof(Bvh8Node) == 256);

struct Bvh8 {
    std::vector<Bvh8Node> nodes;       // the root is node 0; empty when there are no items
    std::vector<std::uint32_t> order;  // item numbers in leaf order
};

// A tree over items given by their boxes (each finite, lo <= hi), leaves of at
// most max_leaf (at most 127) items. The tree depends on the boxes and their order alone.
Bvh8 build_bvh8(std::span<const Aabb> boxes, std::uint32_t max_leaf);
// Tree b placed beside tree a under one new root.
std::vector<Bvh8Node> join_bvh8(std::vector<Bvh8Node> a, std::vector<Bvh8Node> b);

// Eight children's bounds on one axis as two groups of four.
[[gnu::always_inline]] inline void bvh_bounds(const Bvh8Node& n, int a, f4 lo[2], f4 hi[2]) {
    for (int g = 0; g < 2; ++g) {
        lo[g] = *reinterpret_cast<const f4*>(&n.bound[0][a][4 * g]);
        hi[g] = *reinterpret_cast<const f4*>(&n.bound[1][a][4 * g]);
    }
}

// A segment c0 + t d, t from 0 up to a limit, set up for node tests against
// boxes widened by pad.
struct RayNodes {
    f4 org[2][3];  // [0] origin + pad (against low bounds), [1] origin - pad (against high ones), per axis
    f4 inv[3];
    int near[3];  // the bound the axis is entered through: 1 (high) when the segment runs towards -axis

    RayNodes(Vec3 c0, Vec3 d, float pad) {
        for (int a = 0; a < 3; ++a) {
            float da = axis(d, a);
            // A zero component becomes a tiny one of either sign: the segment
            // moves by less than any pad, and no test meets 0 x inf.
            if (!(std::fabs(da) >= 1e-20f)) da = std::signbit(da) ? -1e-20f : 1e-20f;
            inv[a] = f4_splat(1.0f / da);
            near[a] = da < 0.0f ? 1 : 0;
            org[0][a] = f4_splat(axis(c0, a) + pad);
            org[1][a] = f4_splat(axis(c0, a) - pad);
        }
    }

    // The children the segment meets at some t in 0..limit (a bit each), with
    // the entry t of each.
    [[gnu::always_inline]] int test(const Bvh8Node& n, float limit, float entry[8]) const {
        f4 t0[2] = {f4_splat(0.0f), f4_splat(0.0f)}, t1[2] = {f4_splat(limit), f4_splat(limit)};
        for (int a = 0; a < 3; ++a) {
            const int nr = near[a], fr = 1 - nr;
            const float* nb = n.bound[nr][a];
            const float* fb = n.bound[fr][a];
            for (int g = 0; g < 2; ++g) {
                const f4 tn = (*reinterpret_cast<const f4*>(nb + 4 * g) - org[nr][a]) * inv[a];
                const f4 tf = (*reinterpret_cast<const f4*>(fb + 4 * g) - org[fr][a]) * inv[a];
                t0[g] = f4_max(t0[g], tn);
                t1[g] = f4_min(t1[g], tf);
            }
        }
        for (int g = 0; g < 2; ++g) *reinterpret_cast<f4*>(entry + 4 * g) = t0[g];
        return (f4_mask(t0[0] <= t1[0]) | (f4_mask(t0[1] <= t1[1]) << 4)) & n.used;
    }

    // The same test with the eight children in one vector, the same steps
    // lane by lane. Code built for AVX2 takes it (see walk_ray_bvh8);
    // elsewhere the compiler splits it into halves.
    [[gnu::always_inline]] int test_wide(const Bvh8Node& n, float limit, float entry[8]) const {
        using f8 = float __attribute__((vector_size(32), may_alias));
        using i8 = std::int32_t __attribute__((vector_size(32), may_alias));
        f8 t0 = f8{0, 0, 0, 0, 0, 0, 0, 0};
        f8 t1 = f8{limit, limit, limit, limit, limit, limit, limit, limit};
        for (int a = 0; a < 3; ++a) {
            const int nr = near[a], fr = 1 - nr;
            const float o0 = org[nr][a][0], o1 = org[fr][a][0], iv = inv[a][0];
            const f8 on{o0, o0, o0, o0, o0, o0, o0, o0}, of{o1, o1, o1, o1, o1, o1, o1, o1};
            const f8 ia{iv, iv, iv, iv, iv, iv, iv, iv};
            const f8 tn = (*reinterpret_cast<const f8*>(n.bound[nr][a]) - on) * ia;
            const f8 tf = (*reinterpret_cast<const f8*>(n.bound[fr][a]) - of) * ia;
            t0 = t0 > tn ? t0 : tn;
            t1 = t1 < tf ? t1 : tf;
        }
        *reinterpret_cast<f8*>(entry) = t0;
        alignas(32) std::int32_t met[8];
        *reinterpret_cast<i8*>(met) = t0 <= t1;
        return (f4_mask(*reinterpret_cast<const i4*>(met)) | (f4_mask(*reinterpret_cast<const i4*>(met + 4)) << 4)) &
               n.used;
    }
};

// All four lines of a node: its bounds span three, its children the fourth.
[[gnu::always_inline]] inline void prefetch_node(const Bvh8Node* n) {
    const char* b = reinterpret_cast<const char*>(n);
    __builtin_prefetch(b);
    __builtin_prefetch(b + 64);
    __builtin_prefetch(b + 128);
    __builtin_prefetch(b + 192);
}

// Walks a ray through a tree, nearer children first. leaf(first, count) is
// called for every reached leaf; it may lower `best`, and a child the ray
// enters only after `best` is passed over (one entered exactly there is still
// walked). fetch(first, count) is told of every leaf the ray meets as soon as
// its node is tested, so that its items can be on their way.
//
// Wide takes RayNodes::test_wide for the node tests (for callers built for
// AVX2).
template <bool Wide = false, typename Leaf, typename Fetch>
[[gnu::always_inline]] inline void walk_ray_bvh8(const Bvh8Node* nodes, const RayNodes& ray, const float& best,
                                                 Leaf&& leaf, Fetch&& fetch) {
    struct Entry {
        std::uint32_t node;  // a node, or a leaf's first item when count > 0
        std::uint32_t count;
        float t;
        std::uint32_t unused;
    };
    Entry stack[256];
    int sp = 0;
    std::uint32_t node = 0;
    for (;;) {
        const Bvh8Node& n = nodes[node];
        alignas(16) float entry[8];
        int mask;
        if constexpr (Wide)
            mask = ray.test_wide(n, best, entry);
        else
            mask = ray.test(n, best, entry);
        bool descend = false;
        if (mask != 0 && (mask & (mask - 1)) == 0) {
            // One child met: no order to find.
            const int l = __builtin_ctz(static_cast<unsigned>(mask));
            if (n.count[l] == 0) {
                node = n.child[l];
                continue;
            }
            leaf(n.child[l], n.count[l]);
        } else if (mask != 0) {
            // The children met, nearest first; all but the nearest wait on
            // the stack, farthest deepest.
            int c[8];
            int k = 0;
            while (mask) {
                const int l = __builtin_ctz(static_cast<unsigned>(mask));
                mask &= mask - 1;
                if (n.count[l] == 0)
                    prefetch_node(&nodes[n.child[l]]);
                else
                    fetch(n.child[l], n.count[l]);
                c[k++] = l;
            }
            for (int i = 1; i < k; ++i)
                for (int j = i; j > 0 && entry[c[j]] < entry[c[j - 1]]; --j) std::swap(c[j], c[j - 1]);
            for (int j = k - 1; j >= 1; --j) {
                Entry& e = stack[sp++];
                e.node = n.child[c[j]];
                e.count = n.count[c[j]];
                e.t = entry[c[j]];
            }
            if (n.count[c[0]] == 0) {
                node = n.child[c[0]];
                descend = true;
            } else {
                leaf(n.child[c[0]], n.count[c[0]]);
            }
        }
        if (descend) continue;
        // The next entry on the stack that the ray still reaches.
        for (;;) {
            if (sp == 0) return;
            const Entry& e = stack[--sp];
            if (e.t > best) continue;
            if (e.count > 0) {
                leaf(e.node, e.count);
                continue;
            }
            node = e.node;
            break;
        }
    }
}

// Walks every leaf whose box passes `keep` (given a node, it answers the
// children to go on with, a bit each). The inner children kept are
// prefetched as they are pushed.
template <typename Keep, typename Leaf>
inline void walk_bvh8(const Bvh8Node* nodes, Keep&& keep, Leaf&& leaf) {
    std::uint32_t stack[256];
    int sp = 0;
    stack[sp++] = 0;
    while (sp > 0) {
        const Bvh8Node& n = nodes[stack[--sp]];
        int mask = keep(n) & n.used;
        while (mask) {
            const int c = __builtin_ctz(static_cast<unsigned>(mask));
            mask &= mask - 1;
            if (n.count[c] > 0) {
                leaf(n.child[c], n.count[c]);
            } else {
                prefetch_node(&nodes[n.child[c]]);
                stack[sp++] = n.child[c];
            }
        }
    }
}

// The children whose box overlaps lo..hi (bounds included).
[[gnu::always_inline]] inline int overlap_children(const Bvh8Node& n, Vec3 lo, Vec3 hi) {
    i4 m[2] = {i4{-1, -1, -1, -1}, i4{-1, -1, -1, -1}};
    for (int a = 0; a < 3; ++a) {
        f4 nlo[2], nhi[2];
        bvh_bounds(n, a, nlo, nhi);
        for (int g = 0; g < 2; ++g) m[g] &= (nlo[g] <= f4_splat(axis(hi, a))) & (nhi[g] >= f4_splat(axis(lo, a)));
    }
    return (f4_mask(m[0]) | (f4_mask(m[1]) << 4)) & n.used;
}

}  // namespace zemt::trace
