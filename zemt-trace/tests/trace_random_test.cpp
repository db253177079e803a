// A randomised world of about 10,000 mixed colliders: the grid walk and a
// brute-force pass over every collider must report the same fraction and the
// same collider for every trace, and results must not depend on the number of
// threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#include "platform/cpu_time.hpp"
#include "fixtures.hpp"
#include "zemt-trace/polytope.hpp"
#include "zemt-trace/sweep.hpp"
#include "platform/pool.hpp"

namespace zemt::trace {
namespace {

using testing::box_brush;
using testing::floor_mesh;
using testing::mesh_collider;

struct Level {
    std::vector<Collider> colliders;
    std::vector<CollisionModel> models;
};

Vec3 bounds_lo(const std::vector<Vec3>& pts) {
    Vec3 lo = pts[0];
    for (const Vec3& p : pts) lo = vmin(lo, p);
    return lo;
}
Vec3 bounds_hi(const std::vector<Vec3>& pts) {
    Vec3 hi = pts[0];
    for (const Vec3& p : pts) hi = vmax(hi, p);
    return hi;
}

Level random_level(std::uint32_t seed, int count) {
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto point = [&](float r) { return Vec3{uni(-r, r), uni(-r / 4, r / 4), uni(-r, r)}; };
    Level level;
    for (int m = 0; m < 4; ++m) {
        CollisionModel model;
        model.mesh = floor_mesh({-64, 0, -64}, 128, 8 + m, 0);
        for (Vec3& v : model.mesh.vertices) v.y = uni(-16, 16);
        level.models.push_back(model);
    }
    const float world = 8000.0f;
    for (int i = 0; i < count; ++i) {
        Collider c;
        const int kind = pick(100);
        if (kind < 50) {
            const Vec3 p = point(world);
            const float big = pick(50) == 0 ? 1200.0f : 200.0f;
            const Vec3 size{uni(2, big), uni(2, big), uni(2, big)};
            c = box_brush(p, p + size);
        } else if (kind < 65) {
            // A convex hull: a tetrahedron or a box.
            const Vec3 p = point(world);
            Hull h;
            if (pick(2) == 0) {
                const float s = uni(10, 300);
                h.points = {p + Vec3{uni(0, s), uni(0, s), uni(0, s)}, p + Vec3{s, 0, 0}, p + Vec3{0, s, 0},
                            p + Vec3{0, 0, s}};
                h.loops = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
                h.sizes = {3, 3, 3, 3};
            } else {
                h = testing::box_hull(p, p + Vec3{uni(4, 200), uni(4, 200), uni(4, 200)});
            }
            c.lo = bounds_lo(h.points);
            c.hi = bounds_hi(h.points);
            c.shape = std::move(h);
        } else if (kind < 80) {
            // A bumpy terrain patch of 128 to 288 triangles.
            const Vec3 p = point(world);
            Mesh m = floor_mesh(p, uni(100, 900), 8 + pick(5), p.y);
            for (Vec3& v : m.vertices) v.y += uni(-40, 40);
            c = mesh_collider(std::move(m));
        } else if (kind < 99) {
            Instance in;
            in.model = static_cast<std::uint32_t>(pick(4));
            in.pos = point(world);
            Quat q{uni(-1, 1), uni(-1, 1), uni(-1, 1), uni(-1, 1)};
            in.rot = q;  // normalised by the world
            in.scale3 = pick(2) ? Vec3{uni(0.5f, 3), uni(0.5f, 3), uni(0.5f, 3)} : splat(uni(0.5f, 3));
            c.shape = in;
            // A box around the placed model: every corner of its bounds, turned.
            const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            const Quat u{q.x / len, q.y / len, q.z / len, q.w / len};
            std::vector<Vec3> corners;
            for (int k = 0; k < 8; ++k) {
                const Vec3 local{k & 1 ? 64.0f : -64.0f, k & 2 ? 16.0f : -16.0f, k & 4 ? 64.0f : -64.0f};
                corners.push_back(in.pos + rotate(u, mul(in.scale3, local)));
            }
            c.lo = bounds_lo(corners) - splat(1);
            c.hi = bounds_hi(corners) + splat(1);
        } else {
            // Larger pieces: coarse-grid beams and a few that span everything.
            const Vec3 p = point(world);
            const float span = pick(5) == 0 ? 80000.0f : uni(5000, 20000);
            const Vec3 half = pick(2) ? Vec3{span / 2, 20, 50} : Vec3{50, 20, span / 2};
            c = box_brush(p - half, p + half);
        }
        switch (pick(20)) {
            case 0: c.door = 0; break;
            case 1: c.breakable = 0; break;
            case 2: c.flags |= collider_flag::shootthrough; break;
            case 3: c.flags |= collider_flag::playerthrough; break;
            case 4: c.flags |= collider_flag::water; break;
            case 5: c.variants = 1; break;
            case 6: c.variants_not = 2; break;
            default: break;
        }
        level.colliders.push_back(std::move(c));
    }
    return level;
}

struct Query {
    bool ray;
    Vec3 a, b, half;
    float length;
};

std::vector<Query> random_queries(std::uint32_t seed, int count) {
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    std::vector<Query> qs;
    for (int i = 0; i < count; ++i) {
        Query q;
        q.ray = i % 2 == 0;
        q.a = {uni(-8000, 8000), uni(-2000, 2000), uni(-8000, 8000)};
        if (q.ray) {
            q.b = {uni(-1, 1), uni(-1, 1), uni(-1, 1)};
            q.length = i % 6 == 0 ? uni(5000, 30000) : uni(50, 3000);
        } else {
            const float reach = i % 5 == 1 ? 8000.0f : 600.0f;
            q.b = q.a + Vec3{uni(-reach, reach), uni(-reach / 4, reach / 4), uni(-reach, reach)};
            q.half = {uni(2, 32), uni(2, 40), uni(2, 32)};
        }
        qs.push_back(q);
    }
    return qs;
}

struct Outcome {
    float fraction = 1.0f;
    std::optional<std::uint32_t> collider;
    bool start_solid = false;
    bool hit = false;
    bool operator==(const Outcome&) const = default;
};

Outcome run(const SimWorld& w, const Query& q, Walk walk) {
    Outcome o;
    if (q.ray) {
        const auto r = trace_ray(w, q.a, q.b, q.length, walk);
        if (r) {
            o.hit = true;
            o.fraction = r->distance;
            o.collider = r->collider;
        }
    } else {
        const TraceHit h = trace_box(w, q.half, q.a, q.b, 0.03125f, walk);
        o.fraction = h.fraction;
        o.collider = h.collider;
        o.start_solid = h.start_solid;
        o.hit = h.fraction < 1.0f || h.start_solid;
    }
    return o;
}

TEST(TraceRandom, GridWalkMatchesBruteForceAndThreadCountsAgree) {
    const Level level = random_level(20261216, 10000);
    const std::vector<Query> queries = random_queries(77, 6000);

    std::vector<Outcome> by_threads[2];
    const unsigned threads[2] = {1, 8};
    for (int t = 0; t < 2; ++t) {
        platform::pool::with_threads(threads[t], [&] {
            SimWorld w = build_sim_world(level.colliders, level.models, {}, {});
            w.variant_mask = 1;
            by_threads[t] = platform::pool::map<Outcome>(
                queries.size(), [&](std::size_t i) { return run(w, queries[i], Walk::Grids); }, 32);
            if (t != 0) return;
            const SimIndex& ix = w.shared->index;
            EXPECT_FALSE(ix.fine.empty());
            EXPECT_FALSE(ix.coarse.empty());
            EXPECT_FALSE(ix.everywhere.empty());
            int hits = 0, solid = 0, mismatches = 0;
            for (std::size_t i = 0; i < queries.size(); ++i) {
                const Outcome brute = run(w, queries[i], Walk::Everything);
                hits += brute.hit;
                solid += brute.start_solid;
                const Outcome automatic = run(w, queries[i], Walk::Auto);
                if (!(brute == automatic) && ++mismatches <= 5) {
                    ADD_FAILURE() << "query " << i << ": brute force " << brute.fraction << " collider "
                                  << brute.collider.value_or(~0u) << ", auto " << automatic.fraction
                                  << " collider " << automatic.collider.value_or(~0u);
                }
                if (!(brute == by_threads[t][i]) && ++mismatches <= 5) {
                    ADD_FAILURE() << "query " << i << (queries[i].ray ? " (ray)" : " (box)") << ": brute force "
                                  << brute.fraction << " collider " << brute.collider.value_or(~0u) << ", grids "
                                  << by_threads[t][i].fraction << " collider "
                                  << by_threads[t][i].collider.value_or(~0u);
                }
            }
            EXPECT_EQ(mismatches, 0);
            // The world is dense enough that the comparison means something.
            EXPECT_GT(hits, 1000);
            EXPECT_GT(solid, 10);
        });
    }
    EXPECT_TRUE(by_threads[0] == by_threads[1]);
}

}  // namespace
}  // namespace zemt::trace

namespace zemt::trace {
namespace {

// Rays walk a mesh's tree instead of its grid cells; the nearest hit must be
// the one the cell walk (or the plain triangle loop of a small mesh) finds.
TEST(TraceRandom, MeshTreeFindsTheSameHitAsTheCandidateWalk) {
    std::mt19937 rng(5);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    int hits = 0;
    for (int cells : {3, 8, 17}) {
        Mesh m = floor_mesh({-100, 0, -100}, 200, cells, 0);
        for (Vec3& v : m.vertices) v.y = uni(-30, 30);
        // Some loose triangles standing across the floor, and one bad index.
        for (int k = 0; k < 20; ++k) {
            const auto b = static_cast<std::uint32_t>(m.vertices.size());
            const Vec3 p{uni(-100, 100), uni(-30, 30), uni(-100, 100)};
            m.vertices.insert(m.vertices.end(), {p, p + Vec3{uni(-40, 40), uni(-40, 40), uni(-40, 40)},
                                                 p + Vec3{uni(-40, 40), uni(-40, 40), uni(-40, 40)}});
            m.indices.insert(m.indices.end(), {b, b + 1, b + 2});
        }
        m.indices[4] = 100000;
        const SimMesh tree = sim_mesh_from_mesh(m);
        ASSERT_FALSE(tree.bvh.empty());
        SimMesh cells_only = tree;
        cells_only.bvh.clear();
        for (int i = 0; i < 3000; ++i) {
            const Vec3 c0{uni(-150, 150), uni(-80, 80), uni(-150, 150)};
            const Vec3 c1 = i % 3 == 0 ? Vec3{uni(-150, 150), uni(-80, 80), uni(-150, 150)}
                                       : c0 + Vec3{uni(-20, 20), uni(-60, 60), uni(-20, 20)};
            TraceHit a, b;
            if (i % 4 == 0) {  // a hit from another collider already stands
                a.fraction = b.fraction = uni(0, 1);
                a.collider = b.collider = i % 8 == 0 ? 1u : 9u;
                a.normal = b.normal = Vec3{0, 1, 0};
            }
            sweep_sim_mesh(tree, 4, {}, c0, c1, 0.0f, a);
            sweep_sim_mesh(cells_only, 4, {}, c0, c1, 0.0f, b);
            ASSERT_EQ(a.fraction, b.fraction) << "ray " << i << " with " << cells << " cells";
            ASSERT_EQ(a.collider, b.collider) << "ray " << i;
            ASSERT_EQ(a.normal, b.normal) << "ray " << i;
            hits += a.collider == 4u;
        }
    }
    EXPECT_GT(hits, 1000);
}

}  // namespace
}  // namespace zemt::trace

namespace zemt::trace {
namespace {

// Every fast path (the world's ray tree, the mesh trees of rays and boxes,
// the packets of four triangles, the any-hit query) against the plain walks
// of the same world: fraction, collider, normal, end and start-solid bit for
// bit, on the random world above with its doors, filters, instances and
// spanning beams, and on the same world with plane sets that no axis plane
// closes, each found by the room its planes give it.
// Adds plane sets that are turned boxes: no plane lies on an axis. Their
// corners go to `corners`, for rays aimed at them.
void add_turned_slabs(Level& level, std::uint32_t seed, int count, std::vector<Vec3>& corners) {
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    for (int i = 0; i < count; ++i) {
        const Vec3 p{uni(-8000, 8000), uni(-2000, 2000), uni(-8000, 8000)};
        const Vec3 half{uni(4, 300), uni(2, 40), uni(4, 300)};
        Quat q{uni(-1, 1), uni(-1, 1), uni(-1, 1), uni(-1, 1)};
        const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = {q.x / len, q.y / len, q.z / len, q.w / len};
        Planes planes;
        std::vector<Vec3> own;
        for (int a = 0; a < 3; ++a)
            for (float side : {1.0f, -1.0f}) {
                const Vec3 n = rotate(q, Vec3{a == 0 ? side : 0.0f, a == 1 ? side : 0.0f, a == 2 ? side : 0.0f});
                planes.planes.push_back({n, dot(n, p) + (a == 0 ? half.x : a == 1 ? half.y : half.z)});
            }
        // Every tenth leads with its first plane eleven times over, so that
        // its first dozen planes bound nothing.
        if (i % 10 == 0) planes.planes.insert(planes.planes.begin(), 10, planes.planes.front());
        for (int k = 0; k < 8; ++k)
            own.push_back(p + rotate(q, Vec3{k & 1 ? half.x : -half.x, k & 2 ? half.y : -half.y,
                                             k & 4 ? half.z : -half.z}));
        Collider c;
        c.shape = std::move(planes);
        c.kind = ColliderKind::Patch;
        c.lo = bounds_lo(own) - splat(0.5f);
        c.hi = bounds_hi(own) + splat(0.5f);
        level.colliders.push_back(std::move(c));
        corners.insert(corners.end(), own.begin(), own.end());
    }
}

// Adds the polytopes of curved-patch quads as level assembly makes them: a
// quad bent out of its plane, the same quad four units behind it, their six
// faces, and bounding_polytope's axis planes and edge bevels, with the box of
// the eight corners. The quads lie near an axis plane, so face planes take the
// place of the axis planes and bevels within the duplicate rule's reach, or
// stand beside them at small angles; some are long and thin. Their corners go
// to `corners`. Returns how many have lost an axis plane on some side.
int add_patch_slabs(Level& level, std::uint32_t seed, int count, std::vector<Vec3>& corners) {
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    int open = 0;
    for (int i = 0; i < count; ++i) {
        // Nearer the origin than the rest of the world: a plane's distance
        // there moves less with the crumbs of its normal, so more quads' face
        // planes fall within the duplicate rule of the axis planes.
        const Vec3 p{uni(-1500, 1500), uni(-500, 500), uni(-1500, 1500)};
        // The quad's plane near an axis plane (floors more often than walls).
        const int up = i % 5 < 2 ? static_cast<int>(rng() % 3) : 1;
        auto axis_vec = [](int a, float v) { return Vec3{a == 0 ? v : 0.0f, a == 1 ? v : 0.0f, a == 2 ? v : 0.0f}; };
        // Two in three lie on an axis plane but for a few units in the last
        // place of their corners (the face planes then stand in for the axis
        // planes); the rest are turned by up to a degree and bent (the axis
        // planes stay beside them, at small angles).
        const bool level_quad = i % 3 != 0;
        const float t1 = level_quad ? 0.0f : uni(-0.0175f, 0.0175f);
        const float t2 = level_quad ? 0.0f : uni(-0.0175f, 0.0175f);
        const int ua = (up + 1) % 3, va = (up + 2) % 3;
        const bool thin = i % 4 == 0;
        const float ul = thin ? uni(1, 6) : uni(8, 400), vl = thin ? uni(100, 600) : uni(8, 400);
        const Vec3 n0 = axis_vec(up, 1.0f);
        const Vec3 u = (axis_vec(ua, 1.0f) * std::cos(t1) + n0 * std::sin(t1)) * ul;
        const Vec3 v = (axis_vec(va, 1.0f) * std::cos(t2) + n0 * std::sin(t2)) * vl;
        const Vec3 bend = level_quad ? Vec3{} : n0 * uni(-3, 3);
        std::array<Vec3, 4> q = {p, p + u, p + u + v + bend, p + v};
        if (level_quad)
            for (Vec3& x : q) {
                float& c = axis_ref(x, up);
                for (int k = static_cast<int>(rng() % 4); k > 0; --k) c = std::nextafter(c, rng() % 2 ? 1e9f : -1e9f);
            }
        Vec3 a = cross(q[1] - q[0], q[2] - q[0]);
        normalize(a);
        if (i % 2) a = -a;
        std::array<Vec3, 8> pts;
        for (int k = 0; k < 4; ++k) {
            pts[k] = q[k];
            pts[4 + k] = q[k] - a * 4.0f;
        }
        Vec3 sum;
        for (const Vec3& x : pts) sum = sum + x;
        const Vec3 centre = sum / 8.0f;
        std::vector<Face> faces;
        faces.push_back(polygon_normal_extent({pts[0], pts[1], pts[2], pts[3]}, centre));
        faces.push_back(polygon_normal_extent({pts[4], pts[5], pts[6], pts[7]}, centre));
        for (int k = 0; k < 4; ++k) {
            const int j = (k + 1) % 4;
            faces.push_back(polygon_normal_extent({pts[k], pts[j], pts[4 + j], pts[4 + k]}, centre));
        }
        const SimCollider poly = bounding_polytope(pts, faces);
        Collider c;
        Planes planes;
        planes.planes = std::get<SimPlanes>(poly.shape).planes;
        // Sides without an axis plane.
        bool sides[3][2] = {};
        for (const Plane& pl : planes.planes) {
            const float n[3] = {pl.normal.x, pl.normal.y, pl.normal.z};
            for (int b = 0; b < 3; ++b)
                if (n[(b + 1) % 3] == 0.0f && n[(b + 2) % 3] == 0.0f && n[b] != 0.0f) sides[b][n[b] > 0.0f] = true;
        }
        bool closed = true;
        for (const auto& s2 : sides) closed = closed && s2[0] && s2[1];
        open += !closed;
        c.shape = std::move(planes);
        c.kind = ColliderKind::Patch;
        c.lo = poly.lo;
        c.hi = poly.hi;
        level.colliders.push_back(std::move(c));
        corners.insert(corners.end(), pts.begin(), pts.end());
    }
    return open;
}

// Adds turned boxes without their two planes across one of their own axes:
// prisms open at both ends, which no box holds, with the box of the slab
// they were cut from as their collider box. Rays start in that box, outside
// the prism, and run to the prism beyond the box's ends.
void add_open_prisms(Level& level, std::uint32_t seed, int count, std::vector<Query>& rays) {
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    for (int i = 0; i < count; ++i) {
        const Vec3 p{uni(-8000, 8000), uni(-2000, 2000), uni(-8000, 8000)};
        const Vec3 half{uni(20, 300), uni(4, 40), uni(4, 60)};
        Quat q{uni(-1, 1), uni(-1, 1), uni(-1, 1), uni(-1, 1)};
        const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = {q.x / len, q.y / len, q.z / len, q.w / len};
        const Vec3 u = rotate(q, Vec3{1, 0, 0}), v = rotate(q, Vec3{0, 1, 0}), w = rotate(q, Vec3{0, 0, 1});
        Planes planes;
        for (const auto& [n, h] : {std::pair{v, half.y}, std::pair{-v, half.y}, std::pair{w, half.z}, std::pair{-w, half.z}})
            planes.planes.push_back({n, dot(n, p) + h});
        std::vector<Vec3> own;
        for (int k = 0; k < 8; ++k)
            own.push_back(p + u * (k & 1 ? half.x : -half.x) + v * (k & 2 ? half.y : -half.y) +
                          w * (k & 4 ? half.z : -half.z));
        Collider c;
        c.shape = std::move(planes);
        c.kind = ColliderKind::Patch;
        c.lo = bounds_lo(own) - splat(0.5f);
        c.hi = bounds_hi(own) + splat(0.5f);
        for (int r = 0; r < 6; ++r) {
            // A start in the collider box but outside the prism.
            Vec3 a;
            for (int tries = 0; tries < 100; ++tries) {
                a = {uni(c.lo.x, c.hi.x), uni(c.lo.y, c.hi.y), uni(c.lo.z, c.hi.z)};
                if (std::fabs(dot(a - p, v)) > half.y + 1 || std::fabs(dot(a - p, w)) > half.z + 1) break;
            }
            const Vec3 target = p + u * ((r % 2 ? 1.0f : -1.0f) * (half.x + uni(2, 300))) + v * uni(-half.y, half.y) +
                                w * uni(-half.z, half.z);
            Query qr;
            qr.ray = true;
            qr.a = a;
            qr.b = target - a;
            qr.length = length(target - a) * 1.2f;
            rays.push_back(qr);
        }
        level.colliders.push_back(std::move(c));
    }
}

TEST(TraceRandom, FastPathsGiveThePlainWalksAnswer) {
    const Level level = random_level(9031, 6000);
    std::vector<Query> queries = random_queries(4242, 8000);
    // The same with plane sets that no axis plane closes: found through
    // the rooms their planes give them, as any other collider in the tree.
    std::vector<Vec3> corners;
    int open = 0;
    const Level slabs = [&] {
        Level l = level;
        add_turned_slabs(l, 77, 1500, corners);
        open = add_patch_slabs(l, 78, 1500, corners);
        return l;
    }();
    // Then plane sets that no box holds.
    std::vector<Query> into_prisms;
    const Level prisms = [&] {
        Level l = slabs;
        add_open_prisms(l, 79, 300, into_prisms);
        return l;
    }();
    EXPECT_GT(open, 600);
    // Rays that graze the slabs' corners from near and far, from either
    // side, and rays that start inside a slab.
    std::vector<Query> aimed;
    {
        std::mt19937 rng(4343);
        auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        for (int i = 0; i < 12000; ++i) {
            const std::size_t k = rng() % corners.size();
            Query q;
            q.ray = true;
            const Vec3 target = corners[k] + Vec3{uni(-1.5f, 1.5f), uni(-1.5f, 1.5f), uni(-1.5f, 1.5f)};
            if (i % 10 == 0) {
                // From inside: between two corners of the same slab.
                const Vec3& other = corners[k / 8 * 8 + rng() % 8];
                q.a = corners[k] + (other - corners[k]) * uni(0.05f, 0.95f);
                q.b = {uni(-1, 1), uni(-1, 1), uni(-1, 1)};
                q.length = uni(1, 800);
            } else {
                Vec3 from{uni(-1, 1), uni(-1, 1), uni(-1, 1)};
                normalize(from);
                const float dist = i % 3 == 0 ? uni(2000, 12000) : uni(3, 300);
                q.a = target + from * dist;
                q.b = target - q.a;
                q.length = dist * uni(0.98f, 1.5f);
            }
            aimed.push_back(q);
        }
    }
    for (const Level* lv : {&level, &prisms}) {
        SimWorld w = build_sim_world(lv->colliders, lv->models, {}, {});
        w.variant_mask = 1;
        // A few doors switched off, as the passes do.
        for (std::uint32_t i = 0; i < w.collider_count(); i += 97) set_collider_enabled(w, i, false);
        const SimWorld plain = testing::plain_world(w);
        ASSERT_TRUE(w.shared->rays);
        ASSERT_FALSE(plain.shared->rays);
        if (lv == &prisms) {
            // Every added slab has a room: none is left to every ray; every
            // prism is.
            const auto& always = w.shared->rays->always;
            const std::size_t from = level.colliders.size(), to = slabs.colliders.size();
            EXPECT_TRUE(std::none_of(always.begin(), always.end(),
                                     [&](std::uint32_t i) { return i >= from && i < to; }));
            EXPECT_EQ(std::count_if(always.begin(), always.end(), [&](std::uint32_t i) { return i >= to; }),
                      static_cast<std::ptrdiff_t>(prisms.colliders.size() - to));
        }
        int mismatches = 0, hits = 0, slab_hits = 0;
        auto compare = [&](const Query& q, std::size_t i) {
            for (Walk walk : {Walk::Auto, Walk::Grids, Walk::Everything}) {
                testing::TraceAnswer fast, ref;
                bool blocked = false;
                if (q.ray) {
                    fast = testing::ray_answer(w, q.a, q.b, q.length, walk);
                    ref = testing::ray_answer(plain, q.a, q.b, q.length, walk);
                    blocked = ray_blocked(w, q.a, q.b, q.length);
                } else {
                    fast = testing::box_answer(w, q.half, q.a, q.b, 0.03125f, walk);
                    ref = testing::box_answer(plain, q.half, q.a, q.b, 0.03125f, walk);
                }
                if (walk == Walk::Auto) {
                    hits += ref.hit;
                    slab_hits += ref.hit && ref.collider && *ref.collider >= level.colliders.size();
                }
                if (!(fast == ref) && ++mismatches <= 8)
                    ADD_FAILURE() << (lv == &prisms ? "with slabs, " : "") << "query " << i
                                  << (q.ray ? " (ray)" : " (box)") << " walk " << static_cast<int>(walk)
                                  << ": plain " << ref << ", fast " << fast;
                if (q.ray && walk == Walk::Auto && blocked != ref.hit && ++mismatches <= 8)
                    ADD_FAILURE() << (lv == &prisms ? "with slabs, " : "") << "query " << i
                                  << ": blocked " << blocked << ", plain " << ref;
            }
        };
        for (std::size_t i = 0; i < queries.size(); ++i) compare(queries[i], i);
        int prism_hits = 0;
        if (lv == &prisms) {
            for (std::size_t i = 0; i < aimed.size(); ++i) compare(aimed[i], queries.size() + i);
            const int before = slab_hits;
            for (std::size_t i = 0; i < into_prisms.size(); ++i)
                compare(into_prisms[i], queries.size() + aimed.size() + i);
            prism_hits = slab_hits - before;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(hits, 1500);
        if (lv == &prisms) {
            EXPECT_GT(slab_hits, 6000);
            EXPECT_GT(prism_hits, 900);
        }
    }
}


// The four-wide clipper against the plane-by-plane one on every field of the
// clip, bit for bit: random plane sets of 0 to 26 planes (axis normals with
// zeros of either sign, repeated planes, planes through the ends of the
// move, planes that are not a number), moves of any length including none,
// boxes and points, skins of 0 and 1/32, and ends that are infinite or not a
// number.
TEST(TraceRandom, FourWideClipIsThePlaneByPlaneClip) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> u(-1, 1);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    int mismatches = 0, kinds[3] = {0, 0, 0};
    std::array<Plane, 28> planes;
    for (int k = 0; k < 60000; ++k) {
        const std::size_t count = static_cast<std::size_t>(rng() % 27);
        Vec3 c0{u(rng) * 40, u(rng) * 40, u(rng) * 40};
        Vec3 c1 = k % 7 == 0 ? c0 : c0 + Vec3{u(rng) * 80, u(rng) * 80, u(rng) * 80};
        if (k % 1000 == 1) c1.x = inf;
        if (k % 1000 == 2) c0.y = nan;
        const Vec3 half = k % 3 == 0 ? Vec3{} : Vec3{8 + 8 * u(rng), 8 + 8 * u(rng), 8 + 8 * u(rng)};
        const float skin = k % 2 == 0 ? 0.0f : 0.03125f;
        for (std::size_t i = 0; i < planes.size(); ++i) {
            Vec3 n;
            switch (rng() % 4) {
                case 0: {  // an axis, with zeros of either sign
                    const int a = static_cast<int>(rng() % 3);
                    const float z = rng() % 2 ? 0.0f : -0.0f;
                    n = {a == 0 ? (rng() % 2 ? 1.0f : -1.0f) : z, a == 1 ? (rng() % 2 ? 1.0f : -1.0f) : z,
                         a == 2 ? (rng() % 2 ? 1.0f : -1.0f) : z};
                    break;
                }
                case 1:  // the plane before it again
                    n = i > 0 ? planes[i - 1].normal : Vec3{0, 1, 0};
                    break;
                default:
                    n = {u(rng), u(rng), u(rng)};
                    normalize(n);
            }
            float d = u(rng) * 30;
            if (rng() % 5 == 0) d = dot(n, rng() % 2 ? c0 : c1) - (std::fabs(n.x) * half.x + std::fabs(n.y) * half.y + std::fabs(n.z) * half.z);
            if (rng() % 9 == 0 && i > 0) d = planes[i - 1].distance;
            planes[i] = {n, d};
        }
        // A plane that is not a number: the first, or another.
        if (k % 40 == 3) planes[0].distance = nan;
        if (k % 40 == 4) planes[rng() % planes.size()].distance = nan;
        const Clip a = clip_planes(std::span<const Plane>(planes.data(), count), half, c0, c1, skin);
        const Clip b = clip_planes_wide(planes.data(), count, half, c0, c1, skin);
        ++kinds[a.kind];
        const bool same = a.kind == b.kind && (a.kind == Clip::Miss ||
                          (bits(a.enter) == bits(b.enter) && bits(a.leave) == bits(b.leave) &&
                           a.enter_plane == b.enter_plane && a.nearest == b.nearest));
        if (!same && ++mismatches <= 8)
            ADD_FAILURE() << "set " << k << " of " << count << " planes: kind " << int(a.kind) << "/" << int(b.kind)
                          << " enter " << a.enter << "/" << b.enter << " plane " << a.enter_plane << "/"
                          << b.enter_plane << " leave " << a.leave << "/" << b.leave << " nearest " << a.nearest
                          << "/" << b.nearest;
    }
    EXPECT_EQ(mismatches, 0);
    // Every kind of clip, many times over.
    EXPECT_GT(kinds[Clip::Miss], 5000);
    EXPECT_GT(kinds[Clip::Outside], 3000);
    EXPECT_GT(kinds[Clip::Inside], 2000);
}

}  // namespace
}  // namespace zemt::trace

namespace zemt::trace {
namespace {

// The any-hit query answers exactly when the nearest-hit query finds a hit:
// over the randomised world, with rays that start inside colliders, rays
// along the axes and long ones, doors switched off, both ray passes, and a
// second world holding plane sets without planes (solid wherever their box
// is met, so a hit behind one may not count).
TEST(TraceRandom, BlockedRaysAreTheRaysThatHit) {
    Level level = random_level(20261228, 10000);
    Level hollow = level;
    for (int k = 0; k < 40; ++k) {
        Collider c;  // no shape: a plane set without planes
        const float x = -8000.0f + 400.0f * static_cast<float>(k);
        c.lo = {x, -2000, -8000};
        c.hi = {x + 50, 2000, 8000};
        hollow.colliders.push_back(c);
    }
    std::mt19937 rng(31);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    struct Ray {
        Vec3 origin, dir;
        float length;
    };
    std::vector<Ray> rays;
    for (int i = 0; i < 6000; ++i) {
        Ray r;
        r.origin = {uni(-8000, 8000), uni(-2000, 2000), uni(-8000, 8000)};
        r.dir = {uni(-1, 1), uni(-1, 1), uni(-1, 1)};
        switch (i % 4) {
            case 0: {
                // From inside (or on the edge of) a collider's box.
                const Collider& c = level.colliders[static_cast<std::size_t>(i) % level.colliders.size()];
                const float f = uni(0, 1);
                r.origin = c.lo + (c.hi - c.lo) * (i % 8 == 0 ? 0.5f : f);
                break;
            }
            case 1: {
                const int a = i / 4 % 3;
                r.dir = {a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? -1.0f : 0.0f};
                break;
            }
            default: break;
        }
        r.length = i % 5 == 0 ? uni(5000, 30000) : uni(20, 3000);
        rays.push_back(r);
    }
    for (const Level* lv : {&level, &hollow}) {
        SimWorld w = build_sim_world(lv->colliders, lv->models, {}, {});
        w.variant_mask = 1;
        for (bool doors_on : {true, false}) {
            if (!doors_on)
                for (std::uint32_t i = 0; i < w.collider_count(); ++i)
                    if (w.collider(i).door) set_collider_enabled(w, i, false);
            for (RayPass pass : {RayPass::Shootthrough, RayPass::Nothing}) {
                int blocked = 0, clear = 0, mismatches = 0;
                for (std::size_t i = 0; i < rays.size(); ++i) {
                    const Ray& r = rays[i];
                    const bool any = ray_blocked(w, r.origin, r.dir, r.length, pass);
                    const bool nearest = trace_ray(w, r.origin, r.dir, r.length, Walk::Auto, pass).has_value();
                    // With plane sets without planes the answer hangs on the
                    // order colliders are visited in, so the pass over every
                    // collider may differ there.
                    const bool brute = lv == &hollow ? nearest
                                                     : trace_ray(w, r.origin, r.dir, r.length, Walk::Everything,
                                                                 pass).has_value();
                    (any ? blocked : clear) += 1;
                    if ((any != nearest || any != brute) && ++mismatches <= 5)
                        ADD_FAILURE() << (lv == &hollow ? "hollow world" : "world") << ", ray " << i
                                      << ": blocked " << any << ", nearest hit " << nearest << ", every collider "
                                      << brute;
                }
                EXPECT_EQ(mismatches, 0);
                EXPECT_GT(blocked, 1500);
                EXPECT_GT(clear, 1500);
            }
        }
    }
}

}  // namespace
}  // namespace zemt::trace

namespace zemt::trace {
namespace {

// The plain pass over every collider from index 0 up, through the box test and
// the filters of a box trace: what a trace found when every collider of the
// everywhere list (or of the whole world, when the grids do not pay off) was
// visited one by one.
TraceHit plain_box(const SimWorld& w, Vec3 half, Vec3 start, Vec3 end, float skin) {
    const Vec3 c0 = start + Vec3{0.0f, half.y, 0.0f}, c1 = end + Vec3{0.0f, half.y, 0.0f};
    const Vec3 h = half + splat(skin + 1.0f);
    const Vec3 qlo = vmin(c0, c1) - h, qhi = vmax(c0, c1) + h;
    TraceHit hit;
    for (std::uint32_t i = 0; i < w.collider_count(); ++i) {
        const Aabb& b = w.shared->boxes[i];
        if (b.hi.x < qlo.x || b.lo.x > qhi.x || b.hi.y < qlo.y || b.lo.y > qhi.y || b.hi.z < qlo.z ||
            b.lo.z > qhi.z)
            continue;
        const SimCollider& c = w.collider(i);
        if (!collider_passes(w, c) || c.water || c.playerthrough) continue;
        sweep_collider(c, i, half, c0, c1, skin, hit);
    }
    return hit;
}

// A world whose everywhere list is long (one collider in five a door, some
// boxes not a number or upside down, doors switched off) finds its candidates
// by their boxes: every walk gives the plain pass's fraction, collider and
// start in solid, queries with coordinates that are not numbers included.
TEST(TraceRandom, LongEverywhereListsVisitWhatThePlainPassVisits) {
    Level level = random_level(20261230, 4000);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < level.colliders.size(); ++i) {
        Collider& c = level.colliders[i];
        if (i % 5 == 1) c.door = static_cast<std::uint32_t>(i);
        if (i % 97 == 3) c.lo.y = nan;
        if (i % 89 == 4) std::swap(c.lo.x, c.hi.x);
        if (i % 83 == 5) c.hi.z = inf;
    }
    SimWorld w = build_sim_world(level.colliders, level.models, {}, {});
    w.variant_mask = 1;
    for (std::uint32_t i = 0; i < w.collider_count(); ++i)
        if (i % 15 == 6 && w.collider(i).door) set_collider_enabled(w, i, false);
    ASSERT_GT(w.shared->index.everywhere.size(), boxed_everywhere_min);
    ASSERT_TRUE(w.shared->rays->everywhere_boxes.built);
    ASSERT_FALSE(w.shared->rays->everywhere_boxes.unboxed.empty());

    std::vector<Query> queries = random_queries(91, 6000);
    for (std::size_t i = 0; i < queries.size(); i += 250) queries[i].a.x = nan;
    int hits = 0, mismatches = 0;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        if (q.ray) continue;
        const TraceHit plain = plain_box(w, q.half, q.a, q.b, 0.03125f);
        hits += plain.fraction < 1.0f;
        for (Walk walk : {Walk::Auto, Walk::Grids, Walk::Everything}) {
            const TraceHit got = trace_box(w, q.half, q.a, q.b, 0.03125f, walk);
            const bool same = (got.fraction == plain.fraction || (std::isnan(got.fraction) && std::isnan(plain.fraction))) &&
                              got.collider == plain.collider && got.start_solid == plain.start_solid;
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << "query " << i << " walk " << static_cast<int>(walk) << ": plain " << plain.fraction
                              << " collider " << plain.collider.value_or(~0u) << ", got " << got.fraction
                              << " collider " << got.collider.value_or(~0u);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(hits, 300);
}

// A level of 200,000 doors: each box trace visits the doors near it, not every
// door (when every trace tested all of them, these 300,000 traces took about
// a minute). The traces that meet doors find them.
TEST(TraceRandom, ManyDoorsCostTheTracesThatMeetThem) {
    std::vector<Collider> colliders{box_brush({-4000, -16, -4000}, {4000, 0, 4000})};
    constexpr std::uint32_t doors = 200000;
    for (std::uint32_t i = 0; i < doors; ++i) {
        // A column of thin doors far off, 3 units apart, and every 2000th on
        // the traces' line, 10 units apart.
        const float z = 3.0f * static_cast<float>(i), x = static_cast<float>(i / 2000) * 10.0f;
        Collider c = i % 2000 == 0 ? box_brush({x, 0, -8}, {x + 4, 20, 8}) : box_brush({3000, 0, z}, {3001, 1, z + 1});
        c.door = i;
        colliders.push_back(std::move(c));
    }
    const double cpu0 = platform::process_cpu_seconds().value();  // every thread's, whatever the machine's load
    const SimWorld w = build_sim_world(colliders, {}, {}, {});
    const Vec3 half{15, 28, 15};
    int on_doors = 0, on_floor = 0;
    std::uint64_t offered = 0, most = 0;  // colliders given to the box test, in all and by one trace
    for (int k = 0; k < 300000; ++k) {
        const float x = -2000.0f + static_cast<float>(k % 4000);
        const std::uint64_t before = offered;
        const TraceHit h = trace_box(w, half, {x, 60, 0}, {x, -10, 0}, 0.125f, Walk::Auto, &offered);
        most = std::max(most, offered - before);
        ASSERT_TRUE(h.collider) << k;
        if (*h.collider == 0) {
            ++on_floor;
            ASSERT_NEAR(h.end.y, 0.125f, 0.01f) << k;
        } else {
            ++on_doors;
            ASSERT_EQ((*h.collider - 1) % 2000, 0u) << k;
        }
    }
    EXPECT_GT(on_doors, 1000);
    EXPECT_GT(on_floor, 150000);
    EXPECT_LT(platform::process_cpu_seconds().value() - cpu0, 20.0);
    // A trace gives the box test the floor under it and the doors near
    // it (a few, with those sharing their leaves of the doors' tree); one
    // that tested every door would give it 200,000.
    EXPECT_GE(offered, 300000u);
    EXPECT_LE(offered, 300000u * 8);
    EXPECT_LE(most, 32u);
}

}  // namespace
}  // namespace zemt::trace
