// The spatial index: its edge cases on small hand-made levels, and every
// query over a grid of boxes on a random level against a brute-force scan.

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-trace/tests/fixtures.hpp"

namespace zemt::diag {
namespace {

using trace::testing::box_brush;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A model of colliders and an optional vertex soup, with one batch over it.
struct Fixture {
    DiagLevel d;
    DiagIndex ix;
    void build() { ix = build_diag_index(view(d), mesh(d)); }
};

Collider box_only(Vec3 lo, Vec3 hi) {
    Collider c;
    c.shape = Mesh{};
    c.lo = lo;
    c.hi = hi;
    return c;
}

TEST(DiagIndexColumns, ColumnLimitAndInvertedBoxes) {
    Fixture f;
    f.d.colliders.push_back(box_only({0, 0, 0}, {64 * 128 - 1, 10, 64 * 128 - 1}));    // 64 x 64
    f.d.colliders.push_back(box_only({0, 0, 0}, {65 * 128 - 1, 10, 64 * 128 - 1}));    // 65 x 64
    f.d.colliders.push_back(box_only({300, 0, 0}, {0, 10, 10}));                        // inverted across columns on x
    f.d.colliders.push_back(box_only({0, 0, 0}, {kInf, 10, 10}));                       // infinite x
    f.d.colliders.push_back(box_only({-300, 0, -300}, {-200, 10, -200}));
    f.build();
    EXPECT_EQ(f.ix.wide_colliders, (std::vector<std::uint32_t>{1, 3}));
    std::size_t with0 = 0, with2 = 0;
    for (const auto& [k, r] : f.ix.collider_columns.ranges) {
        const auto list = f.ix.collider_columns.find(k);
        with0 += std::count(list.begin(), list.end(), 0u);
        with2 += std::count(list.begin(), list.end(), 2u);
    }
    EXPECT_EQ(with0, 4096u);
    EXPECT_EQ(with2, 0u);
    std::vector<std::uint32_t> out;
    colliders_in_column(f.ix, 5, 5, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1, 3}));
    colliders_in_column(f.ix, -1e6f, 5, out);  // a column that holds nothing
    EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 3}));
    colliders_in_column(f.ix, -250, -250, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{4, 1, 3}));
    // The inverted collider is never returned; the infinite one is when boxes meet.
    colliders_in_box(f.ix, f.d.colliders, {0, 0, 0}, {20, 20, 20}, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1, 3}));
    // Touching on one face counts.
    colliders_in_box(f.ix, f.d.colliders, {-200, 10, -250}, {-100, 20, -100}, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{4}));
    // A query of infinite extent scans every collider; the inverted box overlaps it.
    colliders_in_box(f.ix, f.d.colliders, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));  // the scan judges boxes alone
    // NaN never overlaps.
    colliders_in_box(f.ix, f.d.colliders, {kNaN, 0, 0}, {20, 20, 20}, out);
    EXPECT_TRUE(out.empty());
}

TEST(DiagIndexColumns, KeysSaturateWithoutOverflowingLoops) {
    Fixture f;
    f.d.colliders.push_back(box_only({3e11f, 0, 3e11f}, {3.1e11f, 1, 3.1e11f}));  // both keys at INT32_MAX
    f.d.colliders.push_back(box_only({-3.1e11f, 0, -3.1e11f}, {-3e11f, 1, -3e11f}));
    f.build();
    EXPECT_TRUE(f.ix.wide_colliders.empty());
    std::vector<std::uint32_t> out;
    colliders_in_box(f.ix, f.d.colliders, {3e11f, 0, 3e11f}, {1e12f, 1, 1e12f}, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0}));
    colliders_in_column(f.ix, -5e11f, -5e11f, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{1}));
    f.d.positions = {{3e11f, 3e11f, 3e11f}};
    f.build();
    std::vector<std::uint32_t> v;
    EXPECT_TRUE(vertices_in_box(f.ix, f.d.positions, {3e11f, 3e11f, 3e11f}, {kInf, kInf, kInf}, v));
    EXPECT_EQ(v, (std::vector<std::uint32_t>{0}));
}

TEST(DiagIndexVertices, CellLimitFaceAndOrder) {
    Fixture f;
    f.d.positions = {{16, 0, 0}, {0, 0, 0}, {5, 5, 5}, {100, 0, 0}, {-0.5f, 0, 0}};
    f.d.lightmap_uv.resize(5);
    f.d.indices = {0, 1, 2};
    f.d.batches.push_back(Batch{0, 0, 3});
    f.build();
    std::vector<std::uint32_t> out;
    // 46 x 46 x 47 cells = 99452: answered; 47 x 47 x 46 = 101614: refused.
    EXPECT_TRUE(vertices_in_box(f.ix, f.d.positions, {0, 0, 0}, {46 * 16 - 1, 46 * 16 - 1, 47 * 16 - 1}, out));
    EXPECT_FALSE(vertices_in_box(f.ix, f.d.positions, {0, 0, 0}, {47 * 16 - 1, 47 * 16 - 1, 46 * 16 - 1}, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(vertex_cells_in_box(f.ix, {0, 0, 0}, {47 * 16 - 1, 47 * 16 - 1, 46 * 16 - 1}), 2);
    EXPECT_EQ(vertex_cells_in_box(f.ix, {-kInf, 0, 0}, {0, 0, 0}), 2);
    EXPECT_FALSE(vertex_bounds_in_box(f.ix, f.d.positions, {0, 0, 0}, {kInf, 1, 1}));
    // A vertex on the box's face is inside; the result runs in cell order.
    EXPECT_TRUE(vertices_in_box(f.ix, f.d.positions, {0, 0, 0}, {16, 5, 5}, out));
    EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 2, 0}));
    // A box with hi below lo spans no cell: answered, empty.
    EXPECT_TRUE(vertices_in_box(f.ix, f.d.positions, {10, 0, 0}, {0, 10, 10}, out));
    EXPECT_TRUE(out.empty());
    const auto b = vertex_bounds_in_box(f.ix, f.d.positions, {0, 0, 0}, {16, 5, 5});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->count, 3u);
    EXPECT_EQ(b->lo, (Vec3{0, 0, 0}));
    EXPECT_EQ(b->hi, (Vec3{16, 5, 5}));
    const auto none = vertex_bounds_in_box(f.ix, f.d.positions, {200, 200, 200}, {300, 300, 300});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->count, 0u);
    EXPECT_EQ(none->lo.x, 3.4028235e38f);
    EXPECT_EQ(none->hi.x, -3.4028235e38f);
    // The cell of (100, 0, 0) exists though the vertex lies outside the box.
    EXPECT_EQ(vertex_cells_in_box(f.ix, {97, 1, 1}, {98, 2, 2}), 1);
    EXPECT_EQ(vertex_cells_in_box(f.ix, {200, 0, 0}, {300, 0, 0}), 0);
    // Vertex 3 and 4 belong to no batch.
    EXPECT_EQ(f.ix.vertex_batch, (std::vector<std::int32_t>{0, 0, 0, -1, -1}));
    EXPECT_TRUE(batches_with_vertices_in(f.ix, mesh(f.d), {90, -1, -1}, {110, 1, 1}).empty());
    EXPECT_EQ(batches_with_vertices_in(f.ix, mesh(f.d), {-1, -1, -1}, {110, 6, 6}), (std::vector<std::uint32_t>{0}));
}

TEST(DiagIndexBuild, VertexBatchTriRunsAndPlayRegion) {
    Fixture f;
    f.d.positions.resize(6);
    f.d.indices = {3, 4, 5, 0, 1, 2, 2, 3, 0};
    f.d.batches = {Batch{0, 6, 3}, Batch{0, 0, 6}, Batch{0, 3, 6}, Batch{0, 100, 3}, Batch{0, 7, 100}};
    f.d.bounds = {{-1, -2, -3}, {1, 2, 3}};
    f.build();
    EXPECT_EQ(f.ix.vertex_batch, (std::vector<std::int32_t>{0, 1, 0, 0, 1, 1}));
    using Run = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(f.ix.tri_runs, (std::vector<Run>{{0, 1}, {1, 2}, {2, 0}, {2, 4}, {33, 3}}));
    EXPECT_EQ(f.ix.play_region, f.d.bounds);
    Spawn a, b;
    a.pos = {10, 20, 30};
    b.pos = {-10, 50, 0};
    f.d.spawns = {a, b};
    f.build();
    EXPECT_EQ(f.ix.play_region, (Aabb{{-6010, -980, -6000}, {6010, 3050, 6030}}));
}

TEST(DiagIndexBuild, FloorTriangles) {
    struct Case {
        const char* what;
        Vec3 p0, p1, p2;
        bool floor;
    };
    // Right triangles with legs along x and z: ground area a b / 2.

    const float t45 = std::tan(45.0f * 3.14159265f / 180.0f), t46 = std::tan(46.0f * 3.14159265f / 180.0f);
    const Case cases[] = {
        {"area 16", {0, 0, 0}, {0, 0, 4}, {8, 0, 0}, true},
        {"area 15.9", {0, 0, 0}, {0, 0, 5.3f}, {6, 0, 0}, false},
        {"facing down", {0, 0, 0}, {8, 0, 0}, {0, 0, 4}, false},
        {"tilted 45", {0, 0, 0}, {0, 0, 20}, {20, 20 * t45, 0}, true},
        {"tilted 46", {0, 0, 0}, {0, 0, 20}, {20, 20 * t46, 0}, false},
        {"no area", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.d.positions = {c.p0, c.p1, c.p2, {1000, 0, 1000}};
        f.d.indices = {0, 1, 2, 0, 1, 9};
        f.d.batches = {Batch{0, 0, 6}};
        f.build();
        ASSERT_EQ(f.ix.floor_tris.size(), c.floor ? 1u : 0u) << c.what;
        if (!c.floor) continue;
        const FloorTri& t = f.ix.floor_tris[0];
        EXPECT_EQ(t.triangle, 0u);
        EXPECT_EQ(t.batch, 0u);
        const Vec3 cen{(c.p0.x + c.p1.x + c.p2.x) / 3, (c.p0.y + c.p1.y + c.p2.y) / 3, (c.p0.z + c.p1.z + c.p2.z) / 3};
        EXPECT_FLOAT_EQ(t.centroid.x, cen.x);
        const auto list = f.ix.floor_columns.find(column_key(cen.x, cen.z));
        EXPECT_EQ(std::vector<std::uint32_t>(list.begin(), list.end()), (std::vector<std::uint32_t>{0}));
    }
}

TEST(DiagIndexPoint, ColliderContainsPoint) {
    const Collider brush = box_brush({0, 0, 0}, {10, 10, 10});
    EXPECT_TRUE(collider_contains_point(brush, {10, 5, 5}));
    EXPECT_FALSE(collider_contains_point(brush, {10.01f, 5, 5}));
    // A plane cutting the box: the box alone is not enough.
    Collider wedge = brush;
    std::get<Planes>(wedge.shape).planes.push_back(Plane{{0.70710677f, 0.70710677f, 0}, 7.0710678f});
    EXPECT_TRUE(collider_contains_point(wedge, {2, 2, 5}));
    EXPECT_FALSE(collider_contains_point(wedge, {9, 9, 5}));
    // Within 0.001 of the plane still counts.
    Collider slab = box_only({0, 0, 0}, {10, 10, 10});
    slab.shape = Planes{{Plane{{1, 0, 0}, 5}}};
    EXPECT_TRUE(collider_contains_point(slab, {5.0005f, 1, 1}));
    EXPECT_FALSE(collider_contains_point(slab, {5.01f, 1, 1}));
    Collider hull = brush;
    hull.shape = trace::testing::box_hull({4, 4, 4}, {6, 6, 6});
    EXPECT_TRUE(collider_contains_point(hull, {1, 1, 1}));  // a hull holds the points of its box
    Collider m = brush;
    m.shape = Mesh{};
    EXPECT_FALSE(collider_contains_point(m, {5, 5, 5}));
    Collider in = brush;
    in.shape = Instance{};
    EXPECT_FALSE(collider_contains_point(in, {5, 5, 5}));
}

TEST(DiagIndexProbe, DropBlockedAndCrouch) {
    Fixture f;
    f.d.colliders.push_back(box_brush({-512, -64, -512}, {512, 0, 512}));  // floor, top at 0
    f.d.colliders.push_back(box_brush({200, 0, -512}, {456, 512, 512}));    // thick wall
    f.d.colliders.push_back(box_brush({-400, 54, -400}, {-200, 80, -200}));  // low ceiling over the floor
    f.build();
    const CheckOptions o;
    // The standing box's bottom starts 4 above the point, 104 above the floor.
    const FloorProbe free = probe_floor(f.ix, o, {0, 100, 0});
    EXPECT_FALSE(free.blocked);
    EXPECT_FALSE(free.crouch_only);
    EXPECT_NEAR(free.drop, 104.0f, 0.5f);
    const FloorProbe wall = probe_floor(f.ix, o, {300, 100, 0});
    EXPECT_TRUE(wall.blocked);
    EXPECT_EQ(wall.drop, 0.0f);
    const FloorProbe low = probe_floor(f.ix, o, {-300, 0, -300});
    EXPECT_FALSE(low.blocked);
    EXPECT_TRUE(low.crouch_only);
    EXPECT_NEAR(low.drop, 4.0f, 0.5f);
    const FloorProbe none = probe_floor(f.ix, o, {5000, 100, 0});
    EXPECT_EQ(none.drop, 2000.0f);
}

// ---------------------------------------------------------------------------
// Random level against brute force


struct RandomLevel {
    DiagLevel d;
    DiagIndex ix;
};

RandomLevel& random_level() {
    static RandomLevel* r = [] {
        auto* out = new RandomLevel;
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> pos(-4000.0f, 4000.0f);
        std::uniform_real_distribution<float> size(0.0f, 600.0f);
        std::uniform_int_distribution<int> kind(0, 99);
        for (int i = 0; i < 10000; ++i) {
            Vec3 lo{pos(rng), pos(rng) / 4, pos(rng)};
            Vec3 hi{lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)};
            const int k = kind(rng);
            if (k < 3) std::swap(lo.x, hi.x);                       // inverted on x
            else if (k < 5) std::swap(lo.z, hi.z);                  // inverted on z
            else if (k < 6) lo.y = std::numeric_limits<float>::quiet_NaN();
            else if (k < 7) hi.x = kInf;
            else if (k < 8) lo.z = -kInf;
            else if (k < 9) hi = {lo.x + 65 * 128, hi.y, lo.z + 63 * 128 + 1};  // 65 or 66 x 64 columns
            out->d.colliders.push_back(box_only(lo, hi));
        }
        std::uniform_real_distribution<float> vy(-300.0f, 300.0f);
        for (int i = 0; i < 200000; ++i) out->d.positions.push_back({pos(rng), vy(rng), pos(rng)});
        out->d.lightmap_uv.resize(out->d.positions.size());
        for (std::uint32_t i = 0; i < 150000; ++i) out->d.indices.push_back(i);
        for (std::uint32_t b = 0; b < 50; ++b) out->d.batches.push_back(Batch{0, b * 3000, 3000});
        out->ix = build_diag_index(view(out->d), mesh(out->d));
        return out;
    }();
    return *r;
}

bool overlap_brute(const Collider& c, Vec3 lo, Vec3 hi) {
    return lo.x <= c.hi.x && hi.x >= c.lo.x && lo.y <= c.hi.y && hi.y >= c.lo.y && lo.z <= c.hi.z && hi.z >= c.lo.z;
}

std::vector<std::pair<Vec3, Vec3>> query_boxes() {
    std::vector<std::pair<Vec3, Vec3>> q;
#if ZEMT_SANITIZED_BUILD
    const int steps = 4;
#else
    const int steps = 9;
#endif
    const float sizes[] = {1.0f, 40.0f, 300.0f, 1500.0f, 9000.0f};
    for (float s : sizes)
        for (int i = 0; i < steps; ++i)
            for (int j = 0; j < steps; ++j) {
                const float x = -4500.0f + 9000.0f * static_cast<float>(i) / static_cast<float>(steps - 1);
                const float z = -4500.0f + 9000.0f * static_cast<float>(j) / static_cast<float>(steps - 1);
                q.push_back({{x, -200, z}, {x + s, -200 + s / 3, z + s}});
            }
    q.push_back({{-kInf, -kInf, -kInf}, {kInf, kInf, kInf}});
    q.push_back({{0, 0, 0}, {kInf, 10, 10}});
    return q;
}

TEST(DiagIndexRandom, CollidersInBoxEqualBruteForce) {
    const RandomLevel& r = random_level();
    std::vector<std::uint32_t> got;
    int scans = 0;
    for (const auto& [lo, hi] : query_boxes()) {
        colliders_in_box(r.ix, r.d.colliders, lo, hi, got);
        // A query over more than 4096 columns judges every box; a smaller one
        // sees the colliders listed in its columns and the wide ones.
        const ColumnKey qa = column_key(lo.x, lo.z), qb = column_key(hi.x, hi.z);
        const bool scan = (double(qb.x) - qa.x + 1) * (double(qb.z) - qa.z + 1) > 4096.0;
        scans += scan;
        std::vector<std::uint32_t> want;
        for (std::uint32_t i = 0; i < r.d.colliders.size(); ++i) {
            const Collider& c = r.d.colliders[i];
            if (!overlap_brute(c, lo, hi)) continue;
            const ColumnKey a = column_key(c.lo.x, c.lo.z), b = column_key(c.hi.x, c.hi.z);
            const double n = (b.x < a.x ? 0.0 : double(b.x) - a.x + 1) * (b.z < a.z ? 0.0 : double(b.z) - a.z + 1);
            const bool listed = n > 4096.0 ||
                                (n > 0 && a.x <= qb.x && qa.x <= b.x && a.z <= qb.z && qa.z <= b.z);
            if (scan || listed) want.push_back(i);
        }
        ASSERT_EQ(got, want) << lo.x << " " << lo.z << " " << hi.x;
    }
    EXPECT_GE(scans, 2);
}

TEST(DiagIndexRandom, CollidersInColumnEqualBruteForce) {
    const RandomLevel& r = random_level();
    std::vector<std::uint32_t> wide;
    for (std::uint32_t i = 0; i < r.d.colliders.size(); ++i) {
        const Collider& c = r.d.colliders[i];
        const ColumnKey a = column_key(c.lo.x, c.lo.z), b = column_key(c.hi.x, c.hi.z);
        const double nx = b.x < a.x ? 0.0 : double(b.x) - a.x + 1, nz = b.z < a.z ? 0.0 : double(b.z) - a.z + 1;
        if (nx * nz > 4096) wide.push_back(i);
    }
    EXPECT_EQ(r.ix.wide_colliders, wide);
    EXPECT_GT(wide.size(), 100u);
    std::vector<std::uint32_t> got;
    for (const auto& [lo, hi] : query_boxes()) {
        const ColumnKey k = column_key(lo.x, lo.z);
        colliders_in_column(r.ix, lo.x, lo.z, got);
        std::vector<std::uint32_t> want;
        for (std::uint32_t i = 0; i < r.d.colliders.size(); ++i) {
            if (std::binary_search(wide.begin(), wide.end(), i)) continue;
            const Collider& c = r.d.colliders[i];
            const ColumnKey a = column_key(c.lo.x, c.lo.z), b = column_key(c.hi.x, c.hi.z);
            if (a.x <= k.x && k.x <= b.x && a.z <= k.z && k.z <= b.z) want.push_back(i);
        }
        want.insert(want.end(), wide.begin(), wide.end());
        ASSERT_EQ(got, want);
    }
}

TEST(DiagIndexRandom, VertexQueriesEqualBruteForce) {
    const RandomLevel& r = random_level();
    std::vector<std::uint32_t> got;
    int answered = 0, refused = 0;
    for (const auto& [lo, hi] : query_boxes()) {
        const CellKey a = cell_key(lo), b = cell_key(hi);
        const double cells = (double(b.x) - a.x + 1) * (double(b.y) - a.y + 1) * (double(b.z) - a.z + 1);
        const bool ok = vertices_in_box(r.ix, r.d.positions, lo, hi, got);
        ASSERT_EQ(ok, !(cells > 100000.0));
        const auto bounds = vertex_bounds_in_box(r.ix, r.d.positions, lo, hi);
        const int any = vertex_cells_in_box(r.ix, lo, hi);
        const auto batches = batches_with_vertices_in(r.ix, mesh(r.d), lo, hi);
        if (!ok) {
            ++refused;
            EXPECT_TRUE(got.empty());
            EXPECT_FALSE(bounds);
            EXPECT_EQ(any, 2);
            EXPECT_TRUE(batches.empty());
            continue;
        }
        ++answered;
        // Brute force, in cell order (x, y, z keys), then vertex order within a cell.
        std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::uint32_t>> want;
        bool cell_there = false;
        std::vector<std::uint32_t> want_batches;
        for (std::uint32_t v = 0; v < r.d.positions.size(); ++v) {
            const Vec3 p = r.d.positions[v];
            const CellKey k = cell_key(p);
            if (a.x <= k.x && k.x <= b.x && a.y <= k.y && k.y <= b.y && a.z <= k.z && k.z <= b.z) cell_there = true;
            if (lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && lo.z <= p.z && p.z <= hi.z) {
                want.emplace_back(k.x, k.y, k.z, v);
                if (v < 150000) want_batches.push_back(v / 3000);
            }
        }
        std::sort(want.begin(), want.end());
        std::vector<std::uint32_t> want_ids;
        for (const auto& t : want) want_ids.push_back(std::get<3>(t));
        ASSERT_EQ(got, want_ids);
        ASSERT_TRUE(bounds);
        EXPECT_EQ(bounds->count, want.size());
        EXPECT_EQ(any, cell_there ? 1 : 0);
        std::sort(want_batches.begin(), want_batches.end());
        want_batches.erase(std::unique(want_batches.begin(), want_batches.end()), want_batches.end());
        EXPECT_EQ(batches, want_batches);
    }
    EXPECT_GT(answered, 10);
    EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace zemt::diag
