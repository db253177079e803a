// Picking and prop geometry: the slab test, batch and prop picking (edge
// cases and a brute-force test of every triangle), prop corners, bounds,
// orientation, instance colliders and lightmap spread.

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "zemt-diag/props.hpp"

namespace zemt::diag {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(DiagPick, RayBox) {
    const Vec3 lo{0, 0, 0}, hi{10, 10, 10};
    EXPECT_EQ(ray_box({5, 5, 5}, {1, 0, 0}, lo, hi), 0.0f);  // from inside
    EXPECT_EQ(ray_box({-5, 5, 5}, {1, 0, 0}, lo, hi), 5.0f);
    EXPECT_EQ(ray_box({-5, 5, 5}, {2, 0, 0}, lo, hi), 2.5f);  // in multiples of the direction
    EXPECT_FALSE(ray_box({15, 5, 5}, {1, 0, 0}, lo, hi));     // behind
    EXPECT_FALSE(ray_box({-5, 11, 5}, {1, 0, 0}, lo, hi));    // parallel, outside the y slab
    EXPECT_EQ(ray_box({-5, 0, 5}, {1, 0, 0}, lo, hi), 5.0f);  // along a face plane
    EXPECT_FALSE(ray_box({-5, 5, 5}, {0, 0, 1}, {20, 0, 0}, {30, 10, 10}));  // parallel on x, outside
}

Vec3 v3(float x, float y, float z) { return {x, y, z}; }

TEST(DiagPick, BatchEdgeCases) {
    DiagLevel d;
    // Two batches with one triangle each at x = 10 (facing -x), a third at x = 10 too;
    // a degenerate triangle at x = 5; one at 0.00005 and one at 0.001 in front of x = 20.
    d.positions = {v3(10, -1, -1), v3(10, 1, -1), v3(10, 0, 2),    // 0..2
                   v3(10, -1, -1), v3(10, 0, 2), v3(10, 1, -1),    // 3..5
                   v3(5, 0, 0), v3(5, 0, 0), v3(5, 0, 0),          // 6..8
                   v3(20.00005f, -1, -1), v3(20.00005f, 1, -1), v3(20.00005f, 0, 2),
                   v3(20.001f, -1, -1), v3(20.001f, 1, -1), v3(20.001f, 0, 2)};
    d.lightmap_uv.resize(d.positions.size());
    d.indices = {6, 7, 8, 0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14};
    const Aabb big{{-100, -100, -100}, {100, 100, 100}};
    d.batches = {Batch{0, 0, 3, big}, Batch{0, 6, 3, big}, Batch{0, 3, 3, big}, Batch{0, 9, 3, big},
                 Batch{0, 12, 3, big}};
    const auto hit = pick_batch(mesh(d), d.batches, {0, 0, 0}, {1, 0, 0}, 65536);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->batch, 1u);  // batches 1 and 2 tie at 10: the lower index wins
    EXPECT_EQ(hit->triangle, 2u);
    EXPECT_FLOAT_EQ(hit->t, 10.0f);
    EXPECT_FLOAT_EQ(hit->point.x, 10.0f);
    EXPECT_NEAR(std::fabs(hit->normal.x), 1.0f, 1e-6);
    // From x = 20: 0.00005 in front is ignored, 0.001 in front is hit.
    const auto near = pick_batch(mesh(d), d.batches, {20, 0, 0}, {1, 0, 0}, 65536);
    ASSERT_TRUE(near);
    EXPECT_EQ(near->batch, 4u);
    EXPECT_NEAR(near->t, 0.001f, 1e-5);
    // Beyond the maximum distance nothing is hit.
    EXPECT_FALSE(pick_batch(mesh(d), d.batches, {0, 0, 0}, {1, 0, 0}, 9.0f));
    // A batch whose box the ray misses is not opened.
    std::vector<Batch> boxed = d.batches;
    boxed[1].bounds = {{50, 50, 50}, {60, 60, 60}};
    EXPECT_EQ(pick_batch(mesh(d), boxed, {0, 0, 0}, {1, 0, 0}, 65536)->batch, 2u);
}

TEST(DiagPick, LightmapSpread) {
    DiagLevel d;
    d.positions.resize(4);
    d.lightmap_uv = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5000005f}, {0.6f, 0.5f}};
    d.indices = {0, 1, 2, 0, 1, 3, 0, 9, 3};
    EXPECT_FALSE(batch_lightmap_spread(mesh(d), Batch{0, 0, 3}));
    EXPECT_TRUE(batch_lightmap_spread(mesh(d), Batch{0, 3, 3}));
    EXPECT_FALSE(batch_lightmap_spread(mesh(d), Batch{0, 6, 2}));
    EXPECT_FALSE(batch_lightmap_spread(mesh(d), Batch{0, 100, 3}));
    d.lightmap_uv.clear();
    EXPECT_FALSE(batch_lightmap_spread(mesh(d), Batch{0, 3, 3}));
}

// A unit cube model (12 triangles) at a prop.
Props cube_props() {
    Props p;
    PropModel m;
    m.name = "cube";
    m.lo = {-1, -1, -1};
    m.hi = {1, 1, 1};
    for (int i = 0; i < 8; ++i) {
        Vertex v{};
        v.pos = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
        p.vertices.push_back(v);
    }
    const std::uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : faces) {
        for (std::uint32_t k : {f[0], f[1], f[2], f[0], f[2], f[3]}) p.indices.push_back(k);
    }
    m.meshes.push_back(PropMesh{0, 0, 36});
    p.models.push_back(m);
    return p;
}

Quat axis_angle(Vec3 a, float deg) {
    const float h = deg * 3.14159265f / 360.0f;
    return {a.x * std::sin(h), a.y * std::sin(h), a.z * std::sin(h), std::cos(h)};
}

TEST(DiagProps, CornersBoundsOrientation) {
    Props p = cube_props();
    Prop a;
    a.pos = {10, 0, 0};
    a.scale3 = {2, 1, 1};
    a.rot = axis_angle({0, 0, 1}, 90);  // +X turns to +Y
    p.props.push_back(a);
    Prop bad;
    bad.model = 5;
    p.props.push_back(bad);
    const auto c = prop_box_corners(p, 0);
    ASSERT_TRUE(c);
    EXPECT_NEAR((*c)[1].x, 10 + 1, 1e-5);  // (hi, lo, lo) = (2, -1, -1) scaled then turned: (1, 2, -1)
    EXPECT_NEAR((*c)[1].y, 2, 1e-5);
    EXPECT_NEAR((*c)[1].z, -1, 1e-5);
    const auto b = prop_world_bounds(p, 0);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->lo.x, 9, 1e-5);
    EXPECT_NEAR(b->hi.y, 2, 1e-5);
    EXPECT_FALSE(prop_box_corners(p, 1));
    EXPECT_FALSE(prop_world_bounds(p, 7));
    const PropOrientation o = prop_orientation(a);
    EXPECT_NEAR(o.forward.y, 1, 1e-6);
    EXPECT_NEAR(o.up.x, -1, 1e-6);
    EXPECT_NEAR(o.tilt, 90, 1e-3);
    // A rotation of length 0 or not finite is the identity: the prop keeps a box.
    Prop zero;
    zero.rot = {0, 0, 0, 0};
    EXPECT_NEAR(prop_orientation(zero).tilt, 0, 1e-6);
    Prop nan;
    nan.rot = {kNaN, 0, 0, 1};
    p.props.push_back(zero);
    p.props.push_back(nan);
    EXPECT_NEAR(prop_world_bounds(p, 2)->hi.x, 1, 1e-6);
    EXPECT_NEAR(prop_world_bounds(p, 3)->lo.y, -1, 1e-6);
    // Scaled rotation gives the same orientation.
    Prop twice = a;
    twice.rot = {a.rot.x * 2, a.rot.y * 2, a.rot.z * 2, a.rot.w * 2};
    EXPECT_NEAR(prop_orientation(twice).forward.y, 1, 1e-6);
}

TEST(DiagProps, InstanceColliderNeedsExactEquality) {
    Prop p;
    p.pos = {1, 2, 3};
    p.rot = {0, 0, 0, 1};
    p.scale3 = {1, 1, 2};
    std::vector<Collider> cs(4);
    cs[0].shape = Planes{};
    cs[1].shape = Instance{0, {1, 2, 3}, {0, 0, 0, 1}, {1, 1, 2.0001f}};
    cs[2].shape = Instance{3, {1, 2, 3}, {0, 0, 0, 1}, {1, 1, 2}};
    cs[3].shape = Instance{0, {1, 2, 3}, {0, 0, 0, 1}, {1, 1, 2}};
    EXPECT_EQ(prop_instance_collider(cs, p), 2u);
    Prop n = p;
    n.pos.x = kNaN;
    std::get<Instance>(cs[2].shape).pos.x = kNaN;
    EXPECT_FALSE(prop_instance_collider(cs, n));
}

TEST(DiagProps, PickNearestFirstLevelOfDetailOnly) {
    Props p = cube_props();
    // Model 1: the cube's triangles as level of detail 0 is only the first face pair.
    PropModel lod = p.models[0];
    lod.meshes = {PropMesh{0, 0, 6}, PropMesh{0, 0, 36}};
    lod.lods = {PropLod{0, 1, 0}, PropLod{1, 1, 100}};
    p.models.push_back(lod);
    Prop a, b, c;
    a.pos = {10, 0, 0};
    b.pos = {20, 0, 0};
    c.pos = {30, 0, 0};
    c.model = 1;
    p.props = {b, a, c};
    const auto hit = pick_prop(p, {0, 0, 0}, {1, 0, 0}, 65536);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->prop, 1u);
    EXPECT_NEAR(hit->t, 9, 1e-5);
    EXPECT_NEAR(hit->point.x, 9, 1e-5);
    // From beyond prop 1 and 0 in -x: only the lod model is in the way, and
    // its first level holds the -x face only (the +x face is not there).
    const auto back = pick_prop(p, {40, 0, 0}, {-1, 0, 0}, 65536);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->prop, 2u);
    EXPECT_NEAR(back->t, 11, 1e-5);  // the far face of the lod model at x = 29
    EXPECT_FALSE(pick_prop(p, {0, 0, 0}, {1, 0, 0}, 8.0f));
    EXPECT_FALSE(pick_prop(p, {0, 5, 0}, {1, 0, 0}, 65536));
}

// Every triangle of every prop in world space, brute force.
std::optional<std::pair<std::uint32_t, float>> brute_prop(const Props& p, Vec3 o, Vec3 d, float max_t) {
    std::optional<std::pair<std::uint32_t, float>> best;
    for (std::uint32_t i = 0; i < p.props.size(); ++i) {
        const auto corners = prop_box_corners(p, i);
        if (!corners) continue;
        const Prop& pr = p.props[i];
        const PropModel& m = p.models[pr.model];
        const float len = std::sqrt(pr.rot.x * pr.rot.x + pr.rot.y * pr.rot.y + pr.rot.z * pr.rot.z + pr.rot.w * pr.rot.w);
        const Quat q{pr.rot.x / len, pr.rot.y / len, pr.rot.z / len, pr.rot.w / len};
        auto world = [&](Vec3 v) {
            const Vec3 s{v.x * pr.scale3.x, v.y * pr.scale3.y, v.z * pr.scale3.z};
            // Rotation matrix of q.
            const float x = q.x, y = q.y, z = q.z, w = q.w;
            return Vec3{pr.pos.x + (1 - 2 * (y * y + z * z)) * s.x + 2 * (x * y - z * w) * s.y + 2 * (x * z + y * w) * s.z,
                        pr.pos.y + 2 * (x * y + z * w) * s.x + (1 - 2 * (x * x + z * z)) * s.y + 2 * (y * z - x * w) * s.z,
                        pr.pos.z + 2 * (x * z - y * w) * s.x + 2 * (y * z + x * w) * s.y + (1 - 2 * (x * x + y * y)) * s.z};
        };
        for (const PropMesh& pm : m.meshes)
            for (std::uint32_t t = 0; t < pm.index_count / 3; ++t) {
                const Vec3 a = world(p.vertices[p.indices[pm.first_index + 3 * t]].pos);
                const Vec3 b = world(p.vertices[p.indices[pm.first_index + 3 * t + 1]].pos);
                const Vec3 c = world(p.vertices[p.indices[pm.first_index + 3 * t + 2]].pos);
                // Moeller-Trumbore in world space, double precision.
                const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
                const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
                const double dd[3] = {d.x, d.y, d.z};
                const double pv[3] = {dd[1] * e2[2] - dd[2] * e2[1], dd[2] * e2[0] - dd[0] * e2[2], dd[0] * e2[1] - dd[1] * e2[0]};
                const double det = e1[0] * pv[0] + e1[1] * pv[1] + e1[2] * pv[2];
                if (std::fabs(det) < 1e-12) continue;
                const double s[3] = {double(o.x) - a.x, double(o.y) - a.y, double(o.z) - a.z};
                const double u = (s[0] * pv[0] + s[1] * pv[1] + s[2] * pv[2]) / det;
                if (u < 0 || u > 1) continue;
                const double qv[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
                const double v = (dd[0] * qv[0] + dd[1] * qv[1] + dd[2] * qv[2]) / det;
                if (v < 0 || u + v > 1) continue;
                const double th = (e2[0] * qv[0] + e2[1] * qv[1] + e2[2] * qv[2]) / det;
                if (th > 1e-4 && th <= max_t && (!best || th < best->second)) best = {{i, static_cast<float>(th)}};
            }
    }
    return best;
}

std::optional<std::pair<std::uint32_t, float>> brute_batch(const DiagLevel& d, Vec3 o, Vec3 dir, float max_t) {
    std::optional<std::pair<std::uint32_t, float>> best;
    for (std::uint32_t b = 0; b < d.batches.size(); ++b) {
        const Batch& batch = d.batches[b];
        for (std::uint32_t t = batch.first_index / 3; t < batch.first_index / 3 + batch.index_count / 3; ++t) {
            const Vec3 p0 = d.positions[d.indices[3 * t]], p1 = d.positions[d.indices[3 * t + 1]],
                       p2 = d.positions[d.indices[3 * t + 2]];
            // The same float arithmetic as picking, without the boxes.
            const Vec3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
            const Vec3 pv{dir.y * e2.z - dir.z * e2.y, dir.z * e2.x - dir.x * e2.z, dir.x * e2.y - dir.y * e2.x};
            const float det = e1.x * pv.x + e1.y * pv.y + e1.z * pv.z;
            if (std::fabs(det) < 1e-8f) continue;
            const Vec3 s{o.x - p0.x, o.y - p0.y, o.z - p0.z};
            const float u = (s.x * pv.x + s.y * pv.y + s.z * pv.z) / det;
            if (!(u >= 0 && u <= 1)) continue;
            const Vec3 q{s.y * e1.z - s.z * e1.y, s.z * e1.x - s.x * e1.z, s.x * e1.y - s.y * e1.x};
            const float v = (dir.x * q.x + dir.y * q.y + dir.z * q.z) / det;
            if (!(v >= 0 && u + v <= 1)) continue;
            const float th = (e2.x * q.x + e2.y * q.y + e2.z * q.z) / det;
            if (th > 1e-4f && th <= max_t && (!best || th < best->second)) best = {{t, th}};
        }
    }
    return best;
}

TEST(DiagPickRandom, BatchesAndPropsEqualBruteForce) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> u(-500.0f, 500.0f), small(-20.0f, 20.0f), unit(-1.0f, 1.0f);
    DiagLevel d;
    for (std::uint32_t b = 0; b < 40; ++b) {
        Aabb box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
        const std::uint32_t first = static_cast<std::uint32_t>(d.indices.size());
        const Vec3 c{u(rng), u(rng), u(rng)};
        for (int t = 0; t < 50; ++t)
            for (int k = 0; k < 3; ++k) {
                const Vec3 p{c.x + small(rng) * 3, c.y + small(rng) * 3, c.z + small(rng) * 3};
                box.lo = {std::min(box.lo.x, p.x), std::min(box.lo.y, p.y), std::min(box.lo.z, p.z)};
                box.hi = {std::max(box.hi.x, p.x), std::max(box.hi.y, p.y), std::max(box.hi.z, p.z)};
                d.indices.push_back(static_cast<std::uint32_t>(d.positions.size()));
                d.positions.push_back(p);
            }
        box.lo = {box.lo.x - 1, box.lo.y - 1, box.lo.z - 1};
        box.hi = {box.hi.x + 1, box.hi.y + 1, box.hi.z + 1};
        d.batches.push_back(Batch{0, first, 150, box});
    }
    d.lightmap_uv.resize(d.positions.size());
    Props props = cube_props();
    for (int i = 0; i < 200; ++i) {
        Prop p;
        p.pos = {u(rng), u(rng), u(rng)};
        p.rot = {unit(rng), unit(rng), unit(rng), unit(rng)};
        p.scale3 = {1 + std::fabs(small(rng)), 1 + std::fabs(small(rng)), 1 + std::fabs(small(rng))};
        props.props.push_back(p);
    }
    int batch_hits = 0, prop_hits = 0;
    for (int r = 0; r < 400; ++r) {
        const Vec3 o{u(rng) * 1.5f, u(rng) * 1.5f, u(rng) * 1.5f};
        Vec3 target{u(rng), u(rng), u(rng)};
        if (r % 2 == 0) target = d.positions[static_cast<std::size_t>(r) % d.positions.size()];
        if (r % 4 == 1) target = props.props[static_cast<std::size_t>(r) % props.props.size()].pos;
        const Vec3 dir{target.x - o.x, target.y - o.y, target.z - o.z};
        const float max_t = (r % 5 == 0) ? 0.5f : 65536.0f;
        const auto got = pick_batch(mesh(d), d.batches, o, dir, max_t);
        const auto want = brute_batch(d, o, dir, max_t);
        ASSERT_EQ(got.has_value(), want.has_value()) << r;
        if (got) {
            ++batch_hits;
            EXPECT_EQ(got->triangle, want->first) << r;
            EXPECT_EQ(got->t, want->second) << r;
        }
        const auto pg = pick_prop(props, o, dir, max_t);
        const auto pw = brute_prop(props, o, dir, max_t);
        ASSERT_EQ(pg.has_value(), pw.has_value()) << r;
        if (pg) {
            ++prop_hits;
            EXPECT_EQ(pg->prop, pw->first) << r;
            EXPECT_NEAR(pg->t, pw->second, 1e-3f * std::max(1.0f, pw->second)) << r;
        }
    }
    EXPECT_GT(batch_hits, 100);
    EXPECT_GT(prop_hits, 50);
}

}  // namespace
}  // namespace zemt::diag
