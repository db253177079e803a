// Apex collision trees: the contents-to-flags table, a hand-laid tree of a
// node, a bundle, triangle, quad and own-space leaves with full and packed
// vertices, the header rules, the step limit (also for trees whose waiting
// items grow faster than their steps), welding by exact bits, and the
// world's cells, sort and notes.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "platform/pool.hpp"
#include "zemt-bake/apex/collision.hpp"
#include "zemt-bake/apex/oob.hpp"
#include "zemt-bake/tests/apex_support/collision_fixtures.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;
using fixture::NodeChild;

TEST(ApexCollision, ContentsToColliderFlags) {
    struct Case {
        std::uint32_t contents;
        std::optional<std::uint32_t> flags;
    };
    const Case cases[] = {
        {0x20000001, 0x21}, {0x00400000, 0x80}, {0x00010000, 0x120}, {0x00010008, 0x20},
        {0x00000008, 0x20}, {0x00000000, std::nullopt}, {0x00000001, 0x00}, {0x20400000, 0x21},
        {0x00200000, std::nullopt}, {0x00004000, 0x00}, {0x20010000, 0x121},
    };
    for (const Case& c : cases) EXPECT_EQ(collider_flags_of_contents(c.contents), c.flags) << std::hex << c.contents;
}

// Header 0: a node (contents index 1) whose children are a triangle leaf at
// word 0, an empty child, a bundle at word 2 and a placed prop. The bundle's
// entries: a quad leaf (contents index 2) and an own-space leaf (index 3,
// contents 0). Header 1: a node over the same leaf words read with packed
// vertices. Contents: 1, 0x20000001, 0x00400000, 0.
struct TreeFixture {
    Bytes bytes;
    std::vector<std::uint32_t> contents{0x1, 0x20000001, 0x00400000, 0x0};
    TreeFixture() {
        using namespace fixture;
        std::vector<std::uint32_t> w;
        w.push_back(leaf_header(1, 0));                 // 0: triangle leaf
        w.push_back(triangle_face(0, 0, 1));            // 1: v0 0, v1 1, v2 2
        w.push_back(2);                                 // 2: bundle of 2
        w.push_back(bundle_entry(2, 6, 2));             // 3: quad leaf of 2 words at 5
        w.push_back(bundle_entry(3, 8, 13));            // 4: own-space leaf at 7
        w.push_back(leaf_header(1, 0));                 // 5: quad leaf
        w.push_back(quad_face(0, 0, 1));                // 6: v0 0, v1 1, v2 2
        w.push_back(3 | 1 << 8 | 1 << 16);              // 7: 3 vertices, 1 skipped record, 1 triangle run
        for (float f : {10.0f, 20.0f, 30.0f, 1.0f / 65536}) w.push_back(f32_word(f));  // 8-11
        Bytes own;  // 3 vertices (18 bytes) and one 3-byte record: 6 words
        append_i16s(own, {0, 0, 0, 100, 0, 0, 0, 200, 0});
        own.resize(24, std::byte{0xEE});
        for (std::size_t i = 0; i < own.size(); i += 4)
            w.push_back(std::uint32_t(own[i]) | std::uint32_t(own[i + 1]) << 8 | std::uint32_t(own[i + 2]) << 16 |
                        std::uint32_t(own[i + 3]) << 24);  // 12-17
        w.push_back(leaf_header(1, 0));                 // 18: the run
        w.push_back(triangle_face(0, 0, 1));            // 19
        CollisionHeaderSpec h0;
        h0.nodes = collision_node(1, {NodeChild{4, 0}, NodeChild{1, 0}, NodeChild{3, 2}, NodeChild{9, 0}});
        append_f32s(h0.vertices, {0, 0, 0, 1, 0, 0, 0, 1, 0});
        h0.leaves = words_bytes(w);
        h0.origin = {5, 5, 5};
        h0.scale = 1.0f;
        CollisionHeaderSpec h1;
        h1.nodes = collision_node(1, {NodeChild{5, 0}, NodeChild{7, 5}, NodeChild{1, 0}, NodeChild{1, 0}});
        append_i16s(h1.vertices, {1, 2, 3, 4, 5, 6});  // two packed vertices: the third is past the array
        h1.leaves = h0.leaves;
        h1.origin = {100, 0, 0};
        h1.scale = 2.0f / 65535;
        bytes = collision_model(contents, {h0, h1});
    }
};

TEST(ApexCollision, AHandLaidTreeInWalkOrder) {
    TreeFixture f;
    auto tris = collision_model_triangles(f.bytes);
    ASSERT_TRUE(tris) << tris.error().to_string();
    // Header 0 pops the prop, then the bundle (its own-space leaf first),
    // then the triangle leaf; header 1 its quad leaf, then its triangle leaf.
    const float s = (1.0f / 65536) * 65535.0f;
    const float ps = (2.0f / 65535) * 65535.0f;
    const Vec3f q0{100 + 1 * ps, 2 * ps, 3 * ps}, q1{100 + 4 * ps, 5 * ps, 6 * ps}, q2{100, 0, 0};
    const std::vector<std::array<Vec3f, 3>> want{
        {Vec3f{10, 20, 30}, Vec3f{10 + 100 * s, 20, 30}, Vec3f{10, 20 + 200 * s, 30}},
        {Vec3f{0, 0, 0}, Vec3f{1, 0, 0}, Vec3f{0, 1, 0}},
        {Vec3f{1, 0, 0}, Vec3f{1, 1, 0}, Vec3f{0, 1, 0}},
        {Vec3f{0, 0, 0}, Vec3f{1, 0, 0}, Vec3f{0, 1, 0}},
        {q0, q1, q2},
        {q1, Vec3f{q1[0] + q2[0] - q0[0], q1[1] + q2[1] - q0[1], q1[2] + q2[2] - q0[2]}, q2},
        {q0, q1, q2},
    };
    ASSERT_EQ(tris->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ((*tris)[i].p, want[i]) << i;

    // As a model's collision: the own-space triangle (contents 0) dropped,
    // the quad under 0x00400000 (flags 0x80), the rest under 0x20000001.
    auto model = read_collision_model(f.bytes);
    ASSERT_TRUE(model) << model.error().to_string();
    EXPECT_EQ(model->dropped, 1u);
    ASSERT_EQ(model->parts.size(), 2u);
    EXPECT_EQ(model->parts[0].flags, 0x21u);  // four triangles
    EXPECT_EQ(model->parts[0].indices.size(), 12u);
    EXPECT_EQ(model->parts[1].flags, 0x80u);
    // Header 1's triangle welds onto the corners of its quad.
    EXPECT_EQ(model->parts[0].vertices.size(), 7u);
    EXPECT_EQ(std::vector<std::uint32_t>(model->parts[0].indices.begin(), model->parts[0].indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(ApexCollision, HeaderCountsOffsetsAndShortViews) {
    using namespace fixture;
    const CollisionHeaderSpec box = box_header({0, 0, 0}, {1, 1, 1});
    for (std::int32_t n : {0, -1, kNoCollisionHeaders}) {
        auto m = read_collision_model(collision_model({0x1}, {box}, n));
        ASSERT_TRUE(m) << n;
        EXPECT_TRUE(m->parts.empty());
        EXPECT_EQ(m->dropped, 0u);
    }
    std::vector<CollisionHeaderSpec> many(64, box);
    auto m64 = read_collision_model(collision_model({0x1}, many));
    ASSERT_TRUE(m64) << m64.error().to_string();
    ASSERT_EQ(m64->parts.size(), 1u);
    EXPECT_EQ(m64->parts[0].indices.size(), 64u * 36);
    EXPECT_EQ(m64->parts[0].vertices.size(), 8u);
    many.push_back(box);
    EXPECT_EQ(read_collision_model(collision_model({0x1}, many)).error().to_string(), "65 collision headers");

    Bytes neg = collision_model({0x1}, {box, box});
    put_u32(neg, 16 + 40 + 12, 0xFFFFFFFF);
    EXPECT_EQ(read_collision_model(neg).error().to_string(), "collision header 1 has a negative offset");
    Bytes shorter(15, std::byte{0});
    EXPECT_EQ(read_collision_model(shorter).error().to_string(),
              "the collision model ends at 15 and a read wants 4 B at 12");
    // A second header cut off by the end of the bytes.
    Bytes cut = collision_model({0x1}, {box});
    put_u32(cut, 12, 2);
    cut.resize(60);
    EXPECT_EQ(read_collision_model(cut).error().to_string(),
              "the collision model ends at 60 and a read wants 4 B at 60");
}

TEST(ApexCollision, BadReferencesAndOutOfRangeVertices) {
    using namespace fixture;
    // A node past the array, a leaf past the words, a bundle whose entries
    // run off the end, a face word past the end, and vertex indices past
    // the full array (the origin for packed vertices is tested above).
    CollisionHeaderSpec h;
    h.nodes = collision_node(9, {NodeChild{0, 7}, NodeChild{4, 100}, NodeChild{3, 2}, NodeChild{4, 0}});
    append_f32s(h.vertices, {1, 1, 1});
    h.leaves = words_bytes({leaf_header(1, 0), triangle_face(0, 5, 6), 5, bundle_entry(0, 4, 2)});
    Bytes bytes = collision_model({}, {h});
    put_u32(bytes, 0, std::uint32_t(bytes.size()));  // an empty contents table
    auto tris = collision_model_triangles(bytes);
    ASSERT_TRUE(tris) << tris.error().to_string();
    // Child 3 (word 0): the face names vertices 0, 6 and 7: (1, 1, 1) and the
    // origin of full vertices, (0, 0, 0). The bundle's one readable entry is a
    // leaf at word 8, past the end.
    ASSERT_EQ(tris->size(), 1u);
    EXPECT_EQ((*tris)[0].p, (std::array<Vec3f, 3>{Vec3f{1, 1, 1}, Vec3f{0, 0, 0}, Vec3f{0, 0, 0}}));
    // Contents index 9 lies past an empty table: contents 0 drops it.
    auto m = read_collision_model(bytes);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->parts.empty());
    EXPECT_EQ(m->dropped, 1u);
}

TEST(ApexCollision, TreesThatDoNotEnd) {
    using namespace fixture;
    const std::string message = "the collision tree did not end after 8388608 steps";
    // A node that names itself.
    CollisionHeaderSpec loop;
    loop.nodes = collision_node(0, {NodeChild{0, 0}, NodeChild{1, 0}, NodeChild{1, 0}, NodeChild{1, 0}});
    EXPECT_EQ(read_collision_model(collision_model({0x1}, {loop})).error().to_string(), message);
    // Four children naming the node itself: the waiting items grow three
    // per step, and the walk stops once steps and waiting items pass the
    // limit, not when the steps alone do.
    CollisionHeaderSpec fan;
    fan.nodes = collision_node(0, {NodeChild{0, 0}, NodeChild{0, 0}, NodeChild{0, 0}, NodeChild{0, 0}});
    EXPECT_EQ(read_collision_model(collision_model({0x1}, {fan})).error().to_string(), message);
    // A 4 KiB chain of bundles, each of whose 100 entries names the next
    // bundle: 100^9 leaves would wait to be visited.
    std::vector<std::uint32_t> w;
    for (int level = 0; level < 9; ++level) {
        w.push_back(100);
        for (int e = 0; e < 100; ++e) w.push_back(bundle_entry(0, 3, 0));
    }
    w.push_back(0);
    CollisionHeaderSpec chain;
    chain.nodes = collision_node(0, {NodeChild{3, 0}, NodeChild{1, 0}, NodeChild{1, 0}, NodeChild{1, 0}});
    chain.leaves = words_bytes(w);
    ASSERT_LE(chain.leaves.size(), 4096u);
    EXPECT_EQ(read_collision_model(collision_model({0x1}, {chain})).error().to_string(), message);
}

TEST(ApexCollision, ATreeNamingOneLeafOverAndOverFails) {
    using namespace fixture;
    // 1,000 bundle entries of size 0 all name the quad leaf after them: 16
    // faces, 32 triangles each time, 32,000 from 1,018 leaf words.
    std::vector<std::uint32_t> w{1000};
    for (int e = 0; e < 1000; ++e) w.push_back(bundle_entry(0, 6, 0));
    w.push_back(leaf_header(16, 0));
    for (int f = 0; f < 16; ++f) w.push_back(quad_face(f == 0 ? 0 : 1, 0, 1));
    CollisionHeaderSpec h;
    append_f32s(h.vertices, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    h.leaves = words_bytes(w);
    h.nodes = collision_node(0, {NodeChild{3, 0}, NodeChild{1, 0}, NodeChild{1, 0}, NodeChild{1, 0}});
    const std::string message = "the collision tree gives more than 9168 triangles from 1018 leaf words";
    EXPECT_EQ(read_collision_model(collision_model({0x1}, {h})).error().to_string(), message);
    EXPECT_EQ(collision_model_triangles(collision_model({0x1}, {h})).error().to_string(), message);
    // Named 20 times it passes: 640 triangles from 38 words.
    w[0] = 20;
    w.erase(w.begin() + 21, w.begin() + 1001);
    h.leaves = words_bytes(w);
    EXPECT_TRUE(read_collision_model(collision_model({0x1}, {h})));
}

TEST(ApexCollision, ATreeNamingOneOwnSpaceLeafOverAndOverFails) {
    using namespace fixture;
    // 1,000 bundle entries of size 0 all name the own-space leaf after them:
    // 255 hull points and no faces (header 255: no records, no runs), so
    // every visit reads 255 points and gives no triangle. The leaf takes 5 +
    // (6 * 255 + 3) / 4 = 388 words: 255,000 points from 1,389 leaf words.
    std::vector<std::uint32_t> w{1000};
    for (int e = 0; e < 1000; ++e) w.push_back(bundle_entry(0, 8, 0));
    w.push_back(255);
    for (float f : {0.0f, 0.0f, 0.0f, 1.0f}) w.push_back(f32_word(f));
    w.resize(w.size() + 383, 0x00010002u);
    ASSERT_EQ(w.size(), 1389u);
    CollisionHeaderSpec h;
    h.leaves = words_bytes(w);
    h.nodes = collision_node(0, {NodeChild{3, 0}, NodeChild{1, 0}, NodeChild{1, 0}, NodeChild{1, 0}});
    const std::string message = "the collision tree reads more than 12136 hull points from 1389 leaf words";
    EXPECT_EQ(read_collision_model(collision_model({0x1}, {h})).error().to_string(), message);
    EXPECT_EQ(collision_model_triangles(collision_model({0x1}, {h})).error().to_string(), message);
    // Named 10 times it passes: 2,550 points from 399 words.
    w[0] = 10;
    w.erase(w.begin() + 11, w.begin() + 1001);
    h.leaves = words_bytes(w);
    EXPECT_TRUE(read_collision_model(collision_model({0x1}, {h})));
}

// The packed hull points of an own-space leaf: little-endian 16-bit triples
// from byte 4 * word on, whole ones and the one the bytes cut short (its
// missing bytes read as 0), and none past the end.
TEST(ApexCollision, HullPointsReadUpToTheEnd) {
    const Bytes leaves = [] {
        Bytes b(4 + 6 + 3);
        const std::uint8_t v[] = {0, 0, 0, 0, 0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x78, 0x56, 0x9A};
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::byte{v[i]};
        return b;
    }();
    const auto p = read_hull_vertices(leaves, 1, 3);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], (std::array<std::int16_t, 3>{1, -1, 0x1234}));
    EXPECT_EQ(p[1], (std::array<std::int16_t, 3>{0x5678, 0x009A, 0}));
    EXPECT_EQ(p[2], (std::array<std::int16_t, 3>{0, 0, 0}));
    EXPECT_EQ(read_hull_vertices(leaves, 9, 2), (std::vector<std::array<std::int16_t, 3>>(2)));
}

TEST(ApexCollision, DegenerateTrianglesAndWeldingBits) {
    using namespace fixture;
    const CollisionNodeChildren bundle_root{NodeChild{3, 0}, NodeChild{1, 0}, NodeChild{1, 0}, NodeChild{1, 0}};
    // Vertices 0 (0,0,0), 1 (1,0,0), 2 (0,1,0), 3 (2,0,0), 4 (inf,0,0).
    // Triangles (0,1,2) kept, (0,1,3) without area, (1,2,4) not finite.
    CollisionHeaderSpec h;
    append_f32s(h.vertices, {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, std::numeric_limits<float>::infinity(), 0, 0});
    h.leaves = words_bytes({3, bundle_entry(0, 4, 2), bundle_entry(0, 4, 2), bundle_entry(0, 4, 2),
                            leaf_header(1, 0), triangle_face(0, 0, 1), leaf_header(1, 0), triangle_face(0, 0, 2),
                            leaf_header(1, 0), triangle_face(1, 0, 2)});
    h.nodes = collision_node(0, bundle_root);
    auto m = read_collision_model(collision_model({0x1}, {h}));
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->dropped, 2u);
    ASSERT_EQ(m->parts.size(), 1u);
    EXPECT_EQ(m->parts[0].vertices.size(), 3u);

    // Vertex 3 is (-0,0,0): (1,2,3) is walked first (the bundle's last
    // entry), then (0,1,2), whose (0,0,0) does not weld onto -0.0.
    CollisionHeaderSpec g;
    append_f32s(g.vertices, {0, 0, 0, 1, 0, 0, 0, 1, 0, -0.0f, 0, 0});
    g.leaves = words_bytes({2, bundle_entry(0, 4, 2), bundle_entry(0, 4, 2), leaf_header(1, 0),
                            triangle_face(0, 0, 1), leaf_header(1, 0), triangle_face(1, 0, 1)});
    g.nodes = collision_node(0, bundle_root);
    auto w = read_collision_model(collision_model({0x1}, {g}));
    ASSERT_TRUE(w) << w.error().to_string();
    ASSERT_EQ(w->parts.size(), 1u);
    EXPECT_EQ(w->parts[0].vertices.size(), 4u);
    EXPECT_EQ(w->parts[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(w->parts[0].vertices[2][0]), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(w->parts[0].vertices[3][0]), 0u);
}

TEST(ApexCollision, AGridInLeavesOfSixteenFaces) {
    // 40 x 3 quads: 240 triangles in 15 leaves, the faces stepping along
    // the rows; every triangle kept and welded onto 41 x 4 corners.
    auto m = read_collision_model(fixture::collision_model({0x1}, {fixture::grid_collision(40, 3, 8.0f)}));
    ASSERT_TRUE(m) << m.error().to_string();
    ASSERT_EQ(m->parts.size(), 1u);
    EXPECT_EQ(m->parts[0].indices.size(), 240u * 3);
    EXPECT_EQ(m->parts[0].vertices.size(), 41u * 4);
    EXPECT_EQ(m->dropped, 0u);
}

// ---- The world ----------------------------------------------------------------

struct WorldTree {
    RbspHeader header;
    // Triangles as full vertices, one triangle leaf each under bundles of
    // at most 255 entries, contents index per triangle.
    WorldTree(const std::vector<std::array<Vec3f, 3>>& tris, const std::vector<std::uint8_t>& contents_index,
              const std::vector<std::uint32_t>& contents) {
        using namespace fixture;
        Bytes verts;
        std::vector<std::uint32_t> w;
        w.push_back(std::uint32_t(tris.size()));
        for (std::size_t i = 0; i < tris.size(); ++i) w.push_back(bundle_entry(contents_index[i], 4, 2));
        for (std::size_t i = 0; i < tris.size(); ++i) {
            for (const Vec3f& p : tris[i]) append_f32s(verts, {p[0], p[1], p[2]});
            // Leaf start is a multiple of 1024: reach vertex 3i by steps.
            const std::uint32_t v0 = std::uint32_t(3 * i);
            w.push_back(leaf_header(1, v0 / 1024 * 1024));
            w.push_back(triangle_face(v0 % 1024, 0, 1));
        }
        // Model 0: root node 1 (node 0 is unused), first leaf word 2 (two
        // unused words first), first full vertex 1; origin and scale unused.
        Bytes models(64, std::byte{0});
        put_u32(models, 32, 1);
        put_u32(models, 36, 2);
        put_u32(models, 40, 1);
        Bytes nodes = collision_node(0, {NodeChild{1, 0}, NodeChild{1, 0}, NodeChild{1, 0}, NodeChild{1, 0}});
        Bytes root = collision_node(0, {NodeChild{3, 0}, NodeChild{9, 0}, NodeChild{9, 0}, NodeChild{1, 0}});
        nodes.insert(nodes.end(), root.begin(), root.end());
        Bytes full(12, std::byte{0x44});
        full.insert(full.end(), verts.begin(), verts.end());
        Bytes leaves = words_bytes({0xDEAD, 0xBEEF});
        Bytes tail = words_bytes(w);
        leaves.insert(leaves.end(), tail.begin(), tail.end());
        header.lumps[14] = models;
        header.lumps[18] = nodes;
        header.lumps[3] = full;
        header.lumps[19] = leaves;
        header.lumps[16] = words_bytes(contents);
    }
};

TEST(ApexWorldCollision, CellsSizeClassesSortAndNotes) {
    const std::vector<std::array<Vec3f, 3>> tris{
        {Vec3f{0, 0, 0}, Vec3f{1024, 0, 0}, Vec3f{0, 10, 0}},            // extent 1024: class 1024, cell 0
        {Vec3f{0, 0, 0}, Vec3f{1024.5f, 0, 0}, Vec3f{0, 10, 0}},         // 1024.5: class 8192
        {Vec3f{-1, 0, 0}, Vec3f{-0.5f, 0, 0}, Vec3f{0, 1, 0}},           // centroid x -0.5: cell -1
        {Vec3f{0, 0, 0}, Vec3f{1, 0, 0}, Vec3f{0, 1, 0}},                // contents 0: dropped
        {Vec3f{0, 0, 0}, Vec3f{1, 0, 0}, Vec3f{2, 0, 0}},                // no area: dropped
        {Vec3f{5, 5, 5}, Vec3f{6, 5, 5}, Vec3f{5, 6, 5}},                // flags 0x80
    };
    WorldTree t(tris, {0, 0, 0, 1, 0, 2}, {0x1, 0x0, 0x00400000});
    std::vector<std::string> notes;
    auto parts = read_world_collision(t.header, 0, notes);
    ASSERT_TRUE(parts) << parts.error().to_string();
    // Flags 0 first: by the first vertex's bits, (-1, 0, 0) (sign bit set)
    // last; then the 0x80 part.
    ASSERT_EQ(parts->size(), 4u);
    EXPECT_EQ((*parts)[0].flags, 0u);
    EXPECT_EQ((*parts)[0].points.front(), (Vec3f{0, 0, 0}));
    EXPECT_EQ((*parts)[0].triangles.size(), 1u);
    EXPECT_EQ((*parts)[2].points.front(), (Vec3f{-1, 0, 0}));
    EXPECT_EQ((*parts)[3].flags, 0x80u);
    EXPECT_FALSE((*parts)[0].material);
    // The two parts starting at (0, 0, 0) are the 1024 and 8192 cells: the
    // same key so far and the same index count; settled by their cells.
    EXPECT_EQ((*parts)[1].points[1], (Vec3f{1024.5f, 0, 0}));
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "collision tree: 1 nodes, 6 triangle and 0 quad leaves, 0 own-space leaves, 2 placed props",
                         "2 collision triangles block light or sight and nothing else",
                         "collision cells: 3 of 1024u holding 3 triangles, 1 of 8192u holding 1 triangles"}));
    // Another model writes no notes; a model past the list is refused.
    std::vector<std::string> none;
    EXPECT_EQ(read_world_collision(t.header, 1, none).error().to_string(), "the level has no model 1");
    EXPECT_TRUE(none.empty());
}

TEST(ApexWorldCollision, CellOfANegativeCentroid) {
    // Two triangles of class 1024 whose centroids lie at x -0.5 and 0.5 are
    // in cells -1 and 0: two parts.
    const std::vector<std::array<Vec3f, 3>> tris{
        {Vec3f{-1, 0, 0}, Vec3f{-0.5f, 0, 0}, Vec3f{0, 1, 0}},
        {Vec3f{1, 0, 0}, Vec3f{0.5f, 0, 0}, Vec3f{0, 1, 0}},
    };
    WorldTree t(tris, {0, 0}, {0x1});
    std::vector<std::string> notes;
    auto parts = read_world_collision(t.header, 0, notes);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->size(), 2u);
    // One cell holds both with a centroid at 0.5 and 1.5.
    const std::vector<std::array<Vec3f, 3>> same{
        {Vec3f{0, 0, 0}, Vec3f{1, 0, 0}, Vec3f{0.5f, 1, 0}},
        {Vec3f{1, 0, 0}, Vec3f{2, 0, 0}, Vec3f{1.5f, 1, 0}},
    };
    WorldTree u(same, {0, 0}, {0x1});
    auto one = read_world_collision(u.header, 0, notes);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().points.size(), 5u);  // (1, 0, 0) welded
}

TEST(ApexWorldCollision, TheSameWithOneAndEightThreads) {
    std::vector<std::array<Vec3f, 3>> tris;
    std::vector<std::uint8_t> idx;
    for (int i = 0; i < 250; ++i) {
        const float x = float(i * 97 % 5000) - 2500, y = float(i * 31 % 3000);
        tris.push_back({Vec3f{x, y, 0}, Vec3f{x + float(i % 7 + 1) * 300, y, 0}, Vec3f{x, y + 5, 1}});
        idx.push_back(std::uint8_t(i % 3));
    }
    WorldTree t(tris, idx, {0x1, 0x00010000, 0x20000001});
    std::vector<std::string> a, b;
    std::vector<IrMeshCollider> one, eight;
    platform::pool::with_threads(1, [&] { one = read_world_collision(t.header, 0, a).value(); });
    platform::pool::with_threads(8, [&] { eight = read_world_collision(t.header, 0, b).value(); });
    EXPECT_EQ(one, eight);
    EXPECT_EQ(a, b);
    EXPECT_GT(one.size(), 10u);
}

}  // namespace
}  // namespace zemt::bake::apex
