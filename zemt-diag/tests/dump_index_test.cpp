// The index's tables the dump reads in place of plain scans, over a small
// generated level (terrain batches, pillars, clip shells, spawns) with a few
// hostile additions: each against the scan it stands for. The per-batch
// floor facts against a walk over the floor triangles; the copied collider
// bounds against the colliders; the positions and first batches beside the
// vertex cells against the mesh; the box queries that read those copies
// against the same queries made to read the mesh, and against brute force;
// the one-pass neighbour colliders of a selection against the query per box.

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "bench/diag_level.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/dump_detail.hpp"
#include "zemt-diag/tests/dump_fixture.hpp"

namespace zemt::diag {
namespace {

using namespace dumptest;

bool same_bits(Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

benchgen::GeneratedLevel generated_level() {
        benchgen::DiagLevelSize size;
        size.tiles = 3;
        size.quads = 24;
        size.colliders = 4000;
        size.entities = 50;
        size.spawns = 12;
        benchgen::GeneratedLevel g = benchgen::generate_diag_level(size);
        Geometry& geo = g.level.geometry;
        // A NaN vertex and a far one in a triangle of their own; a flat
        // batch whose floors tie on height; a batch past the indices; a
        // batch over the first tile's indices again (its vertices keep their
        // first batch).
        const auto base = static_cast<std::uint32_t>(geo.vertices.size());
        for (Vec3 p : {Vec3{std::numeric_limits<float>::quiet_NaN(), 0, 0}, Vec3{1e30f, 0, 1e30f}, Vec3{0, 5, 0},
                       Vec3{0, 5, 64}, Vec3{64, 5, 0}, Vec3{64, 5, 64}}) {
            Vertex v{};
            v.pos = p;
            geo.vertices.push_back(v);
        }
        Batch flat;
        flat.first_index = static_cast<std::uint32_t>(geo.indices.size());
        for (std::uint32_t k : {0u, 1u, 2u, 2u, 3u, 4u, 4u, 3u, 5u}) geo.indices.push_back(base + k);
        flat.index_count = 9;
        flat.bounds = Aabb{{0, 0, 0}, {64, 5, 64}};
        geo.batches.push_back(flat);
        Batch past = flat;
        past.first_index = static_cast<std::uint32_t>(geo.indices.size()) - 3;
        past.index_count = 30;
        geo.batches.push_back(past);
        Batch again = geo.batches[0];
        geo.batches.push_back(again);
        // Owners and a mesh among the colliders, which the map summary reads
        // from the colliders themselves.
        g.level.sim.colliders[5].shape = Mesh{{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}};
        return g;
}

const Prepared& generated() {
    static const Prepared* p = [] {
        benchgen::GeneratedLevel g = generated_level();
        return new Prepared(prepare(g.level, std::move(g.symbols), true));
    }();
    return *p;
}

// The text without its timing line, which differs between two runs.
std::string untimed(const std::string& text) {
    std::string out;
    for (const std::string& line : lines_of(text))
        if (line.rfind("index built in ", 0) != 0) out += line + "\n";
    return out;
}

TEST(DumpIndex, BatchFloorsEqualTheWalkOverFloorTriangles) {
    const Prepared& p = generated();
    const DiagIndex& ix = p.index;
    ASSERT_EQ(ix.batch_floors.size(), p.level.batches.size());
    Scratch s(p);
    std::size_t with_floor = 0;
    for (std::uint32_t b = 0; b < p.level.batches.size(); ++b) {
        std::vector<const FloorTri*> tris;
        for (const FloorTri& t : ix.floor_tris)
            if (t.batch == b) tris.push_back(&t);
        const FloorTri* lowest = nullptr;
        double area = 0.0;
        for (const FloorTri* t : tris) {
            if (!lowest || t->centroid.y < lowest->centroid.y) lowest = t;
            area += static_cast<double>(t->area);
        }
        const std::span<const FloorTri> span = dump_detail::floor_tris_of(ix, b);
        ASSERT_EQ(span.size(), tris.size()) << b;
        if (!tris.empty()) {
            EXPECT_EQ(&span[0], tris[0]) << b;
            ++with_floor;
        }
        EXPECT_EQ(dump_detail::lowest_floor_tri(ix, b), lowest) << b;
        const auto& f = s.w().floor_of(b);
        EXPECT_EQ(f.lowest, lowest) << b;
        EXPECT_EQ(f.area, area) << b;
    }
    EXPECT_GE(with_floor, 10u);
    // The flat batch's two floors share a height: the first one is the lowest.
    const std::uint32_t flat = static_cast<std::uint32_t>(p.level.batches.size()) - 3;
    ASSERT_EQ(dump_detail::floor_tris_of(ix, flat).size(), 2u);
    EXPECT_EQ(dump_detail::lowest_floor_tri(ix, flat), &dump_detail::floor_tris_of(ix, flat)[0]);
    // Past the batches: nothing, as the walk finds.
    EXPECT_TRUE(dump_detail::floor_tris_of(ix, 100000).empty());
    EXPECT_EQ(dump_detail::lowest_floor_tri(ix, 100000), nullptr);
}

TEST(DumpIndex, TallyKeysGiveTheMapOfTheColliders) {
    const Prepared& p = generated();
    ASSERT_EQ(p.index.collider_tallies.size(), p.level.colliders.size());
    std::size_t rare = 0;
    for (std::size_t i = 0; i < p.level.colliders.size(); ++i) {
        const Collider& c = p.level.colliders[i];
        const std::uint16_t key = p.index.collider_tallies[i];
        EXPECT_EQ(key & 0x1ffu, c.flags & 0x1ffu) << i;
        EXPECT_EQ((key >> 9) & 63u, collider_shape_slot(c)) << i;
        const bool want_rare = c.shape.index() == 2 || c.breakable || c.door;
        EXPECT_EQ((key & kColliderTallyRare) != 0, want_rare) << i;
        rare += want_rare;
    }
    EXPECT_GT(rare, 100u);
    // The map read through the keys and through the colliders alone.
    benchgen::GeneratedLevel g = generated_level();
    Prepared plain = prepare(g.level, std::move(g.symbols), true);
    plain.index.collider_tallies.clear();
    const std::string via_keys = untimed(p.dump(DumpMap{}));
    EXPECT_NE(via_keys.find("colliders: 4000  planes "), std::string::npos) << via_keys.substr(0, 2000);
    EXPECT_EQ(via_keys, untimed(plain.dump(DumpMap{})));
}

TEST(DumpIndex, CopiesBesideTheCellsEqualTheModel) {
    const Prepared& p = generated();
    const DiagIndex& ix = p.index;
    ASSERT_EQ(ix.collider_boxes.size(), p.level.colliders.size());
    for (std::size_t i = 0; i < p.level.colliders.size(); ++i) {
        EXPECT_TRUE(same_bits(ix.collider_boxes[i].lo, p.level.colliders[i].lo)) << i;
        EXPECT_TRUE(same_bits(ix.collider_boxes[i].hi, p.level.colliders[i].hi)) << i;
    }
    const auto& items = ix.vertex_cells.items;
    ASSERT_EQ(items.size(), p.level.positions.size());
    ASSERT_EQ(ix.cell_positions.size(), items.size());
    ASSERT_EQ(ix.cell_batches.size(), items.size());
    for (std::size_t j = 0; j < items.size(); ++j) {
        ASSERT_LT(items[j], p.level.positions.size());
        EXPECT_TRUE(same_bits(ix.cell_positions[j], p.level.positions[items[j]])) << j;
        EXPECT_EQ(ix.cell_batches[j], ix.vertex_batch[items[j]]) << j;
    }
    // Every cell's list holds the vertices of that cell, ascending.
    std::size_t listed = 0;
    for (const auto& [k, r] : ix.vertex_cells.ranges) {
        const auto list = ix.vertex_cells.find(k);
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        for (std::uint32_t v : list) EXPECT_EQ(cell_key(p.level.positions[v]), k);
        listed += list.size();
    }
    EXPECT_EQ(listed, items.size());
}

// The boxes of the queries: the neighbour boxes of a selection like the
// benchmark's, the grown boxes the collider lines look for art in, and a
// grid of boxes of several sizes, some refused.
std::vector<Aabb> query_boxes(const Prepared& p) {
    std::vector<Aabb> q;
    const DiagView v = p.v();
    for (std::uint32_t i = 0; i < 40; ++i) {
        for (ElementRef e : {collider_ref(i * 97 % static_cast<std::uint32_t>(v.colliders.size())),
                             surface_ref(i % static_cast<std::uint32_t>(v.batches.size())),
                             spawn_ref(i % static_cast<std::uint32_t>(v.spawns.size()))})
            if (const auto box = neighbour_box(v, e)) q.push_back(*box);
        const Collider& c = v.colliders[i * 101 % v.colliders.size()];
        q.push_back(Aabb{dump_detail::grown(c.lo, -16.0f), dump_detail::grown(c.hi, 16.0f)});
    }
    for (float s : {8.0f, 100.0f, 700.0f, 2500.0f})
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                const float x = -100.0f + 500.0f * static_cast<float>(i), z = -100.0f + 500.0f * static_cast<float>(j);
                q.push_back(Aabb{{x, -50, z}, {x + s, -50 + s / 4, z + s}});
            }
    q.push_back(Aabb{{-1, -1, -1}, {70, 10, 70}});  // the flat batch
    return q;
}

TEST(DumpIndex, VertexQueriesReadingTheCopiesEqualTheMeshAndBruteForce) {
    const Prepared& p = generated();
    const DiagIndex& ix = p.index;
    const DiagMesh m = p.m();
    // One vertex more than the index knows: the queries read the given
    // positions and the vertices' first batches, not the copies.
    std::vector<Vec3> more(m.positions.begin(), m.positions.end());
    more.push_back(Vec3{5, 0, 5});
    DiagMesh plain = m;
    plain.positions = more;
    int answered = 0, refused = 0;
    std::vector<std::uint32_t> got, via_mesh;
    for (const Aabb& box : query_boxes(p)) {
        const bool ok = vertices_in_box(ix, m.positions, box.lo, box.hi, got);
        ASSERT_EQ(vertices_in_box(ix, more, box.lo, box.hi, via_mesh), ok);
        EXPECT_EQ(got, via_mesh);
        const auto batches = batches_with_vertices_in(ix, m, box.lo, box.hi);
        EXPECT_EQ(batches, batches_with_vertices_in(ix, plain, box.lo, box.hi));
        if (!ok) {
            ++refused;
            continue;
        }
        ++answered;
        std::vector<std::uint32_t> want;
        std::vector<std::uint32_t> want_batches;
        for (std::uint32_t v = 0; v < m.positions.size(); ++v) {
            const Vec3 q = m.positions[v];
            if (!(box.lo.x <= q.x && q.x <= box.hi.x && box.lo.y <= q.y && q.y <= box.hi.y && box.lo.z <= q.z &&
                  q.z <= box.hi.z))
                continue;
            want.push_back(v);
            if (ix.vertex_batch[v] != -1) want_batches.push_back(static_cast<std::uint32_t>(ix.vertex_batch[v]));
        }
        std::vector<std::uint32_t> sorted = got;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, want);
        std::sort(want_batches.begin(), want_batches.end());
        want_batches.erase(std::unique(want_batches.begin(), want_batches.end()), want_batches.end());
        EXPECT_EQ(batches, want_batches);
    }
    EXPECT_GT(answered, 100);
    EXPECT_GT(refused, 3);
}

TEST(DumpIndex, SelectionNeighbourCollidersEqualTheQueryPerBox) {
    const Prepared& p = generated();
    const std::vector<Aabb> boxes = query_boxes(p);
    const auto got = colliders_in_boxes(p.index, p.level.colliders, boxes);
    ASSERT_EQ(got.size(), boxes.size());
    std::size_t found = 0;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        std::vector<std::uint32_t> want;
        colliders_in_box(p.index, p.level.colliders, boxes[b].lo, boxes[b].hi, want);
        EXPECT_EQ(got[b], want) << "box " << b;
        found += want.size();
    }
    EXPECT_GT(found, 2000u);
}

}  // namespace
}  // namespace zemt::diag
