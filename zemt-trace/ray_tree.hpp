#pragma once
// Rays against triangles: the ray-triangle test of the sweeps, one triangle
// at a time and four at a time on a tree's packets, and the walk of a ray
// through a mesh's tree and its loose triangles.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zemt-trace/bvh.hpp"
#include "zemt-trace/vec.hpp"
#include "zemt-trace/world.hpp"

namespace zemt::trace {

// The Moller-Trumbore test of the segment c0 + t dir against a triangle: true
// with t when it meets the triangle at t in 0..1 and not beyond `limit`
// (t == limit passes). Most triangles are turned away by comparisons scaled
// by the determinant, with margins far wider than rounding; the survivors take
// the exact test with its divisions.
[[gnu::always_inline]] inline bool ray_triangle_t(const SimTriangle& t, Vec3 c0, Vec3 dir, float limit, float& out) {
    const Vec3 p = cross(dir, t.e2);
    const float det = dot(t.e1, p);
    const float ad = std::fabs(det);
    if (ad < 1e-12f) return false;
    const Vec3 s = c0 - t.a;
    const float su = dot(s, p);
    const float us = det > 0.0f ? su : -su;
    if (us < -2e-6f * ad || us > 1.000002f * ad) return false;
    const Vec3 q = cross(s, t.e1);
    const float sv = dot(dir, q);
    const float vs = det > 0.0f ? sv : -sv;
    if (vs < -2e-6f * ad || us + vs > 1.000004f * ad) return false;
    const float st = dot(t.e2, q);
    const float ts = det > 0.0f ? st : -st;
    if (ts < -1e-6f * ad || ts > 1.000002f * ad * std::min(limit, 1.0f)) return false;
    const float u = su / det;
    if (!(u >= -1e-6f && u <= 1.000001f)) return false;
    const float v = sv / det;
    if (v < -1e-6f || u + v > 1.000001f) return false;
    const float tt = st / det;
    if (!(tt >= 0.0f && tt <= 1.0f)) return false;
    if (tt > limit) return false;
    out = tt;
    return true;
}

// The lines of a packet the ray test reads (corners, edges, numbers): a
// TrianglePacket or a WorldPacket.
template <typename Packet>
[[gnu::always_inline]] inline void prefetch_packet(const Packet* p) {
    const char* b = reinterpret_cast<const char*>(p);
    __builtin_prefetch(b);
    __builtin_prefetch(b + 64);
    __builtin_prefetch(b + 128);
}

// A segment set up for the packet test.
struct PacketRay {
    f4 o[3], d[3];
    PacketRay(Vec3 c0, Vec3 dir) {
        for (int a = 0; a < 3; ++a) {
            o[a] = f4_splat(axis(c0, a));
            d[a] = f4_splat(axis(dir, a));
        }
    }
};

// The test above on the four lanes of a packet (a TrianglePacket or a
// WorldPacket), with the same operations in the same order: the lanes that
// pass, with their t.
template <typename Packet>
[[gnu::always_inline]] inline int packet_hits(const Packet& p, const PacketRay& r, float limit, f4& t) {
    const f4 e1x = *reinterpret_cast<const f4*>(p.e1[0]), e1y = *reinterpret_cast<const f4*>(p.e1[1]),
             e1z = *reinterpret_cast<const f4*>(p.e1[2]);
    const f4 e2x = *reinterpret_cast<const f4*>(p.e2[0]), e2y = *reinterpret_cast<const f4*>(p.e2[1]),
             e2z = *reinterpret_cast<const f4*>(p.e2[2]);
    const f4 px = r.d[1] * e2z - r.d[2] * e2y;
    const f4 py = r.d[2] * e2x - r.d[0] * e2z;
    const f4 pz = r.d[0] * e2y - r.d[1] * e2x;
    const f4 det = e1x * px + e1y * py + e1z * pz;
    const i4 sign_bits = i4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    const f4 ad = (f4)((i4)det & ~sign_bits);
    const f4 sx = r.o[0] - *reinterpret_cast<const f4*>(p.a[0]);
    const f4 sy = r.o[1] - *reinterpret_cast<const f4*>(p.a[1]);
    const f4 sz = r.o[2] - *reinterpret_cast<const f4*>(p.a[2]);
    const f4 su = sx * px + sy * py + sz * pz;
    // det > 0 ? x : -x, with -x for det == 0 as in the one-triangle test (its
    // lane fails the determinant check anyway).
    auto by_sign = [&](f4 x) {
        const i4 flip = ~(det > f4_splat(0.0f)) & sign_bits;
        return (f4)((i4)x ^ flip);
    };
    const f4 us = by_sign(su);
    i4 m = ~(ad < f4_splat(1e-12f));
    m &= ~((us < f4_splat(-2e-6f) * ad) | (us > f4_splat(1.000002f) * ad));
    if (f4_mask(m) == 0) return 0;
    const f4 qx = sy * e1z - sz * e1y;
    const f4 qy = sz * e1x - sx * e1z;
    const f4 qz = sx * e1y - sy * e1x;
    const f4 sv = r.d[0] * qx + r.d[1] * qy + r.d[2] * qz;
    const f4 vs = by_sign(sv);
    m &= ~((vs < f4_splat(-2e-6f) * ad) | (us + vs > f4_splat(1.000004f) * ad));
    const f4 st = e2x * qx + e2y * qy + e2z * qz;
    const f4 ts = by_sign(st);
    m &= ~((ts < f4_splat(-1e-6f) * ad) | (ts > f4_splat(1.000002f) * ad * f4_splat(std::min(limit, 1.0f))));
    if (f4_mask(m) == 0) return 0;
    const f4 u = su / det;
    m &= (u >= f4_splat(-1e-6f)) & (u <= f4_splat(1.000001f));
    const f4 v = sv / det;
    m &= ~((v < f4_splat(-1e-6f)) | (u + v > f4_splat(1.000001f)));
    t = st / det;
    m &= (t >= f4_splat(0.0f)) & (t <= f4_splat(1.0f)) & (t <= f4_splat(limit));
    return f4_mask(m);
}

// The pad by which tree boxes are widened for a segment reaching `reach`
// from the origin in a tree of boxes reaching `tree_reach`: far beyond the
// rounding of the triangle test and of the node tests at those magnitudes.
inline float tree_pad(float tree_reach, float reach) { return 0.5f + (tree_reach + reach) * 1e-5f; }

// The largest coordinate magnitude of the segment's ends (the first of equal
// ones, as std::max keeps it).
inline float segment_reach(Vec3 c0, Vec3 d) {
    const Vec3 e = c0 + d;
    float r = std::fabs(c0.x);
    r = std::max(r, std::fabs(c0.y));
    r = std::max(r, std::fabs(c0.z));
    r = std::max(r, std::fabs(e.x));
    r = std::max(r, std::fabs(e.y));
    return std::max(r, std::fabs(e.z));
}

// Every triangle of the mesh's tree and of its loose list that the segment
// c0 + t d meets at t <= limit, as hit(triangle number, t); `limit` is read
// as it stands, so hit may lower it.
template <typename Hit>
[[gnu::always_inline]] inline void mesh_ray_walk(const SimMesh& m, Vec3 c0, Vec3 d, const float& limit, Hit&& hit) {
    if (!m.bvh.empty()) {
        const RayNodes nodes(c0, d, tree_pad(m.reach, segment_reach(c0, d)));
        const PacketRay pr(c0, d);
        const TrianglePacket* packets = m.packets.data();
        walk_ray_bvh8(
            m.bvh.data(), nodes, limit,
            [&](std::uint32_t packet, std::uint32_t) __attribute__((always_inline)) {
                const TrianglePacket& p = packets[packet];
                f4 t;
                int lanes = packet_hits(p, pr, limit, t);
                while (lanes) {
                    const int l = __builtin_ctz(static_cast<unsigned>(lanes));
                    lanes &= lanes - 1;
                    if (t[l] <= limit) hit(p.number[l], t[l]);
                }
            },
            [&](std::uint32_t packet, std::uint32_t) __attribute__((always_inline)) { prefetch_packet(&packets[packet]); });
    }
    for (std::uint32_t tn : m.loose) {
        float tt;
        if (ray_triangle_t(m.triangles[tn], c0, d, limit, tt)) hit(tn, tt);
    }
}

// The triangle's unit normal turned to face against dir.
inline Vec3 facing_normal(const SimTriangle& t, Vec3 dir) {
    Vec3 n = t.unit;
    if (dot(dir, n) > 0.0f) n = -n;
    return n;
}

}  // namespace zemt::trace
