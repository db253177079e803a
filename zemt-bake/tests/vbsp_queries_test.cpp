// The three questions asked of a loaded map: face corners through the
// surfedges, the brushes under a model's head node, and the ambient light at
// a point from the leaf ambient samples, over small maps built in memory.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zemt-bake/source/bsp_query.hpp"

namespace vbsp_query_cases {

namespace src = zemt::bake::source;
using src::BspVec3;

// Vertex i is (i, 10 i, 100 i); edge i joins vertexes 2i and 2i + 1.
src::Vbsp edge_map(int edges) {
    src::Vbsp m;
    for (int i = 0; i < 2 * edges; ++i) m.vertexes.push_back({float(i), float(10 * i), float(100 * i)});
    for (int i = 0; i < edges; ++i) m.edges.push_back({std::uint16_t(2 * i), std::uint16_t(2 * i + 1)});
    return m;
}

src::BspFace face(std::int32_t first, std::int16_t count) {
    src::BspFace f;
    f.first_edge = first;
    f.edge_count = count;
    return f;
}

BspVec3 vertex(int i) { return {float(i), float(10 * i), float(100 * i)}; }

TEST(VbspQueries, FacePoints) {
    src::Vbsp m = edge_map(4);
    // surfedges: 0 -> first vertex of edge 0; -3 -> second vertex of edge 3;
    // 1; 9 (no such edge); INT32_MIN (2^31, no such edge); 2.
    m.surfedges = {0, -3, 1, 9, std::numeric_limits<std::int32_t>::min(), 2};
    m.edges.push_back({std::uint16_t(50), std::uint16_t(0)});  // edge 4: its first vertex does not exist
    m.surfedges.push_back(4);                                   // surfedge 6
    m.surfedges.push_back(-4);                                  // surfedge 7: vertex 0
    struct Row {
        const char* what;
        src::BspFace f;
        std::vector<BspVec3> want;
    };
    const Row rows[] = {
        {"the sign picks the edge's end", face(0, 2), {vertex(0), vertex(7)}},
        {"a third surfedge out of range gives two points", face(1, 4), {vertex(7), vertex(2)}},
        {"the first edge past the surfedges", face(8, 3), {}},
        {"-2^31 is 2^31, past the edges", face(4, 2), {}},
        {"a vertex past the list ends the points", face(5, 3), {vertex(4)}},
        {"a negative surfedge reads the edge's second end", face(7, 1), {vertex(0)}},
        {"a negative first edge", face(-1, 3), {}},
        {"no edges", face(0, 0), {}},
        {"a negative edge count", face(0, -2), {}},
        {"the index sum does not wrap", face(std::numeric_limits<std::int32_t>::max(), 32767), {}},
    };
    for (const Row& r : rows) EXPECT_EQ(src::vbsp_face_points(m, r.f), r.want) << r.what;
}

src::BspLeaf leaf_with_brushes(std::uint16_t first, std::uint16_t count) {
    src::BspLeaf l;
    l.first_leaf_brush = first;
    l.leaf_brush_count = count;
    return l;
}

src::BspModel model(std::int32_t head) {
    src::BspModel m;
    m.head_node = head;
    return m;
}

TEST(VbspQueries, ModelBrushes) {
    src::Vbsp m;
    m.brushes.resize(6);
    // leaf 0: 5, 2; leaf 1: 2, 9 (no such brush), 0; leaf 2: the slice runs
    // past the list (4, then the end); leaf 3: starts past the end.
    m.leaf_brushes = {5, 2, 2, 9, 0, 3, 4};
    m.leafs = {leaf_with_brushes(0, 2), leaf_with_brushes(2, 3), leaf_with_brushes(6, 5), leaf_with_brushes(40, 2)};
    src::BspNode root, inner, self;
    root.children = {1, -3};   // node 1, then leaf 2
    inner.children = {-1, -2};  // leafs 0 and 1
    self.children = {3, -1};    // node 3 is its own first child, then leaf 0
    src::BspNode past;
    past.children = {-4, 99};   // leaf 3, then a node past the list
    m.nodes = {root, inner, past, self};
    struct Row {
        const char* what;
        std::int32_t head;
        std::vector<std::uint32_t> want;
    };
    const Row rows[] = {
        {"a tree of three leafs: sorted, each once, missing brushes skipped", 0, {0, 2, 4, 5}},
        {"a leaf as the head node", -2, {0, 2}},
        {"a slice cut at the end of the list", -3, {4}},
        {"a slice starting past the end, then a node past the list", 2, {}},
        {"a head node past the list", 7, {}},
        {"a leaf past the list", -30, {}},
        {"a node that is its own child ends with what it found", 3, {2, 5}},
    };
    for (const Row& r : rows) EXPECT_EQ(src::model_brush_indices(m, model(r.head)), r.want) << r.what;
}

TEST(VbspQueries, RgbeDecoding) {
    EXPECT_EQ(src::decode_rgbe({255, 128, 0, -8}), (BspVec3{0.99609375f, 0.5f, 0.0f}));
    EXPECT_EQ(src::decode_rgbe({3, 1, 200, 2}), (BspVec3{12.0f, 4.0f, 800.0f}));
    EXPECT_EQ(src::decode_rgbe({1, 0, 0, -128}), (BspVec3{std::ldexp(1.0f, -128), 0.0f, 0.0f}));
}

// A cube whose every direction is (r, g, b) x 2^0 but direction d adds d to red.
src::AmbientCube cube(std::uint8_t r, std::uint8_t g = 0, std::uint8_t b = 0) {
    src::AmbientCube c{};
    for (std::uint8_t d = 0; d < 6; ++d) c[d] = {std::uint8_t(r + d), g, b, 0};
    return c;
}

src::AmbientColours colours(std::uint8_t r, std::uint8_t g = 0, std::uint8_t b = 0) {
    src::AmbientColours c{};
    for (int d = 0; d < 6; ++d) c[d] = {float(r + d), float(g), float(b)};
    return c;
}

src::LeafAmbientSample sample(src::AmbientCube c, std::array<std::uint8_t, 3> pos = {128, 128, 128}) {
    return {c, pos};
}

src::BspLeaf box_leaf(std::int16_t lo, std::int16_t hi) {
    src::BspLeaf l;
    l.mins = {lo, lo, lo};
    l.maxs = {hi, hi, hi};
    return l;
}

// Two rooms split by the plane x = 0: leaf 0 in front (x >= 0) from 0 to
// 255, leaf 1 behind from -255 to 0; six more leafs 2..7 for redirects.
src::Vbsp two_rooms() {
    src::Vbsp m;
    src::BspPlane p;
    p.normal = {1, 0, 0};
    p.dist = 0;
    m.planes = {p};
    src::BspNode n;
    n.plane = 0;
    n.children = {-1, -2};
    m.nodes = {n};
    m.leafs = {box_leaf(0, 255), box_leaf(-255, 0)};
    for (int i = 2; i < 8; ++i) m.leafs.push_back(box_leaf(std::int16_t(1000 * i), std::int16_t(1000 * i + 255)));
    return m;
}

void expect_colours(const std::optional<src::AmbientColours>& got, const src::AmbientColours& want, const char* what) {
    ASSERT_TRUE(got.has_value()) << what;
    for (int d = 0; d < 6; ++d)
        for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ((*got)[d][ch], want[d][ch]) << what << " dir " << d << " ch " << ch;
}

TEST(VbspQueries, AmbientSampleWeights) {
    src::Vbsp m = two_rooms();
    // Leaf 0's samples: A at 128 (red 10), B at x = 255 (green 1).
    m.leaf_ambient_index.assign(8, {});
    m.leaf_ambient_index[0] = {2, 0};
    m.leaf_ambient_lighting = {sample(cube(10)), sample(cube(0, 1), {255, 128, 128})};
    // A lies at (128, 128, 128) with weight 1, B at (255, 128, 128) with 1 / (127^2 + 1).
    const float wa = 1.0f, wb = 1.0f / (127.0f * 127.0f + 1.0f);
    src::AmbientColours want{};
    for (int d = 0; d < 6; ++d) want[d] = {(10.0f + d) * wa / (wa + wb) + float(d) * wb / (wa + wb), wb / (wa + wb), 0};
    expect_colours(src::sample_leaf_ambient(m, {128, 128, 128}), want, "two weighted samples");
    // One sample alone gives its colours whatever the distance.
    m.leaf_ambient_index[0] = {1, 1};
    expect_colours(src::sample_leaf_ambient(m, {3, 200, 40}), colours(0, 1), "one sample");
}

TEST(VbspQueries, AmbientLeafChoice) {
    struct Row {
        const char* what;
        void (*edit)(src::Vbsp&);
        BspVec3 point;
        std::optional<src::AmbientColours> want;
    };
    const Row rows[] = {
        {"no index, one sample per leaf: the point's leaf's sample",
         [](src::Vbsp& m) {
             for (std::uint8_t i = 0; i < 8; ++i) m.leaf_ambient_lighting.push_back(sample(cube(std::uint8_t(20 + i))));
         },
         {-5, 0, 0}, colours(21)},
        {"a NaN distance goes behind (to leaf 1's own cube)",
         [](src::Vbsp& m) {
             m.leafs[0].ambient = cube(80);
             m.leafs[1].ambient = cube(81);
         },
         {std::nanf(""), 0, 0}, colours(81)},
        {"sample count 0 and first sample 7 take index entry 7",
         [](src::Vbsp& m) {
             m.leaf_ambient_index.assign(8, {});
             m.leaf_ambient_index[0] = {0, 7};
             m.leaf_ambient_index[7] = {1, 2};
             m.leaf_ambient_lighting = {sample(cube(1)), sample(cube(2)), sample(cube(30))};
         },
         {10, 10, 10}, colours(30)},
        {"a redirect past the index falls back to the leaf's own cube",
         [](src::Vbsp& m) {
             m.leaf_ambient_index.assign(8, {});
             m.leaf_ambient_index[0] = {0, 9};
             m.leaf_ambient_lighting = {sample(cube(1))};
             m.leafs[0].ambient = cube(40);
         },
         {10, 10, 10}, colours(40)},
        {"no samples and 32-byte leafs: none",
         [](src::Vbsp& m) {
             m.leaf_ambient_index.assign(8, {});
             m.leaf_ambient_lighting = {sample(cube(1))};
         },
         {10, 10, 10}, std::nullopt},
        {"a sample range past the list falls back",
         [](src::Vbsp& m) {
             m.leaf_ambient_index.assign(8, {});
             m.leaf_ambient_index[0] = {2, 1};
             m.leaf_ambient_lighting = {sample(cube(1)), sample(cube(2))};
             m.leafs[0].ambient = cube(50);
         },
         {10, 10, 10}, colours(50)},
        {"a leaf past the index falls back",
         [](src::Vbsp& m) {
             m.leaf_ambient_index = {{1, 0}};
             m.leaf_ambient_lighting = {sample(cube(1))};
             m.leafs[1].ambient = cube(60);
         },
         {-10, 10, 10}, colours(60)},
        {"a redirect to an index entry with no leaf: none",
         [](src::Vbsp& m) {
             m.leaf_ambient_index.assign(12, {});
             m.leaf_ambient_index[0] = {0, 10};
             m.leaf_ambient_index[10] = {1, 0};
             m.leaf_ambient_lighting = {sample(cube(1))};
             m.leafs[0].ambient = cube(70);
         },
         {10, 10, 10}, std::nullopt},
        {"with HDR lighting the HDR samples under the plain index",
         [](src::Vbsp& m) {
             m.lighting_hdr.resize(4);
             m.leaf_ambient_index.assign(8, {});
             m.leaf_ambient_index[0] = {1, 1};
             m.leaf_ambient_lighting = {sample(cube(1)), sample(cube(2))};
             m.leaf_ambient_lighting_hdr = {sample(cube(3)), sample(cube(4))};
         },
         {10, 10, 10}, colours(4)},
        {"with HDR lighting the HDR index over the plain samples",
         [](src::Vbsp& m) {
             m.lighting_hdr.resize(4);
             m.leaf_ambient_index.assign(8, {});
             m.leaf_ambient_index[0] = {1, 1};
             m.leaf_ambient_index_hdr.assign(8, {});
             m.leaf_ambient_index_hdr[0] = {1, 0};
             m.leaf_ambient_lighting = {sample(cube(1)), sample(cube(2))};
         },
         {10, 10, 10}, colours(1)},
        {"without HDR lighting the HDR lists are not read",
         [](src::Vbsp& m) {
             m.leaf_ambient_index.assign(8, {});
             m.leaf_ambient_index[0] = {1, 1};
             m.leaf_ambient_index_hdr.assign(8, {});
             m.leaf_ambient_index_hdr[0] = {1, 0};
             m.leaf_ambient_lighting = {sample(cube(1)), sample(cube(2))};
             m.leaf_ambient_lighting_hdr = {sample(cube(3)), sample(cube(4))};
         },
         {10, 10, 10}, colours(2)},
        {"a negative plane index reads plane 0",
         [](src::Vbsp& m) {
             m.nodes[0].plane = -4;
             for (std::uint8_t i = 0; i < 8; ++i) m.leaf_ambient_lighting.push_back(sample(cube(std::uint8_t(20 + i))));
         },
         {10, 0, 0}, colours(20)},
        {"a plane past the list: none",
         [](src::Vbsp& m) {
             m.nodes[0].plane = 1;
             for (std::uint8_t i = 0; i < 8; ++i) m.leaf_ambient_lighting.push_back(sample(cube(std::uint8_t(20 + i))));
         },
         {10, 0, 0}, std::nullopt},
        {"a child past the nodes: none",
         [](src::Vbsp& m) {
             m.nodes[0].children = {5, -2};
             for (std::uint8_t i = 0; i < 8; ++i) m.leaf_ambient_lighting.push_back(sample(cube(std::uint8_t(20 + i))));
         },
         {10, 0, 0}, std::nullopt},
        {"a leaf past the leafs: none",
         [](src::Vbsp& m) {
             m.nodes[0].children = {-9, -2};
             for (std::uint8_t i = 0; i < 8; ++i) m.leaf_ambient_lighting.push_back(sample(cube(std::uint8_t(20 + i))));
         },
         {10, 0, 0}, std::nullopt},
        {"a node that is its own child: none",
         [](src::Vbsp& m) {
             m.nodes[0].children = {0, -2};
             for (std::uint8_t i = 0; i < 8; ++i) m.leaf_ambient_lighting.push_back(sample(cube(std::uint8_t(20 + i))));
         },
         {10, 0, 0}, std::nullopt},
        {"no nodes: none", [](src::Vbsp& m) { m.nodes.clear(); }, {10, 0, 0}, std::nullopt},
    };
    for (const Row& r : rows) {
        src::Vbsp m = two_rooms();
        r.edit(m);
        const auto got = src::sample_leaf_ambient(m, r.point);
        if (!r.want) {
            EXPECT_FALSE(got.has_value()) << r.what;
        } else {
            expect_colours(got, *r.want, r.what);
        }
    }
}

TEST(VbspQueries, AmbientRedirectPlacesSamplesInTheOtherLeaf) {
    // Leaf 0 takes entry 7's samples, placed within leaf 7's bounds
    // (7000..7255): two samples at its low and high corners weigh by their
    // distance from the point there, not in leaf 0.
    src::Vbsp m = two_rooms();
    m.leaf_ambient_index.assign(8, {});
    m.leaf_ambient_index[0] = {0, 7};
    m.leaf_ambient_index[7] = {2, 0};
    m.leaf_ambient_lighting = {sample(cube(0), {0, 0, 0}), sample(cube(100), {255, 255, 255})};
    // The point (7000, 7000, 7000) is in leaf 0 (x >= 0) and on the first sample.
    const float w1 = 1.0f, w2 = 1.0f / (3.0f * 255.0f * 255.0f + 1.0f);
    src::AmbientColours want{};
    for (int d = 0; d < 6; ++d) want[d] = {(float(d) * w1 + (100.0f + d) * w2) / (w1 + w2), 0, 0};
    expect_colours(src::sample_leaf_ambient(m, {7000, 7000, 7000}), want, "placed in leaf 7");
}

}  // namespace vbsp_query_cases
