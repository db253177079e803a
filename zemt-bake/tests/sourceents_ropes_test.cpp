// Rope geometry: the sag curve between two anchors and the tube swept along
// a polyline (ring sizes, seam vertices, the first normal's perpendicular
// rule, the running texture coordinate and the index order).

#include <gtest/gtest.h>

#include <cmath>

#include "zemt-bake/source/ropes.hpp"

namespace sourceents_ropes_cases {

namespace src = zemt::bake::source;
using V = zemt::bake::Vec3f;

void expect_near(const V& got, const V& want, const char* what, float tol = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " axis " << i;
}

TEST(SourceRopes, SagPoints) {
    // Span 100, slack 2: h = 4 sqrt(75) = 34.641016; the middle hangs h / 4 below the chord.
    auto p = src::rope_sag_points({0, 0, 0}, {100, 0, 0}, 2, 2, {0, 0, -1});
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], (V{0, 0, 0}));
    expect_near(p[1], {50, 0, -8.660254f}, "middle");
    EXPECT_EQ(p[2], (V{100, 0, 0}));

    // The sag direction is not normalised; a quarter of the way hangs h t (1 - t).
    p = src::rope_sag_points({0, 0, 0}, {100, 0, 0}, 2, 4, {0, 0, -2});
    ASSERT_EQ(p.size(), 5u);
    expect_near(p[1], {25, 0, -2 * 34.641016f * 0.25f * 0.75f}, "quarter", 1e-4f);

    struct Row {
        const char* what;
        V a, b;
        float slack;
        std::uint32_t n;
        std::vector<V> want;
    };
    const Row rows[] = {
        {"n = 0 gives A and B", {1, 2, 3}, {5, 6, 7}, 10, 0, {{1, 2, 3}, {5, 6, 7}}},
        {"no slack: straight and even", {0, 0, 0}, {30, 0, 0}, 0, 3, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}},
        {"negative slack: straight", {0, 0, 0}, {0, 20, 0}, -5, 2, {{0, 0, 0}, {0, 10, 0}, {0, 20, 0}}},
        {"NaN slack: straight", {0, 0, 0}, {0, 0, 20}, std::nanf(""), 2, {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}}},
        {"A = B: no sag", {4, 4, 4}, {4, 4, 4}, 3, 2, {{4, 4, 4}, {4, 4, 4}, {4, 4, 4}}},
    };
    for (const Row& r : rows) {
        const auto got = src::rope_sag_points(r.a, r.b, r.slack, r.n, {0, 0, -1});
        ASSERT_EQ(got.size(), r.want.size()) << r.what;
        for (std::size_t i = 0; i < got.size(); ++i) expect_near(got[i], r.want[i], r.what);
    }
}

TEST(SourceRopes, TubeCountsAndIndices) {
    const std::vector<V> three = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
    const auto m = src::rope_tube_mesh(three, 1, 6, 32);
    EXPECT_EQ(m.positions.size(), 21u);
    EXPECT_EQ(m.normals.size(), 21u);
    EXPECT_EQ(m.uvs.size(), 21u);
    ASSERT_EQ(m.indices.size(), 24u * 3);
    // Segment 0, side 0: (0, 7, 1), (1, 7, 8); segment 1, side 5: a0 = 12, a1 = 19.
    EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin(), m.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 7, 1, 1, 7, 8}));
    EXPECT_EQ(std::vector<std::uint32_t>(m.indices.end() - 6, m.indices.end()),
              (std::vector<std::uint32_t>{12, 19, 13, 13, 19, 20}));
    // The seam: the first and last vertex of a ring share a position, u 0 and 1.
    expect_near(m.positions[0], m.positions[6], "seam");
    EXPECT_EQ(m.uvs[0][0], 0.0f);
    EXPECT_EQ(m.uvs[6][0], 1.0f);

    EXPECT_EQ(src::rope_tube_mesh(three, 1, 2, 32).positions.size(), 12u);  // 3 sides, 4 per ring
    for (const auto& empty : {src::rope_tube_mesh(three, 0, 6, 32), src::rope_tube_mesh(three, -1, 6, 32),
                              src::rope_tube_mesh(three, std::nanf(""), 6, 32),
                              src::rope_tube_mesh(std::span(three).first(1), 1, 6, 32)}) {
        EXPECT_TRUE(empty.positions.empty());
        EXPECT_TRUE(empty.normals.empty());
        EXPECT_TRUE(empty.uvs.empty());
        EXPECT_TRUE(empty.indices.empty());
    }
}

TEST(SourceRopes, TubeFramesAndTextureRun) {
    // Two points 64 apart, texture length 32: v 0 at the first ring, 2 at the second.
    const std::vector<V> two = {{0, 0, 0}, {0, 0, 64}};
    auto m = src::rope_tube_mesh(two, 2, 4, 32);
    ASSERT_EQ(m.uvs.size(), 10u);
    EXPECT_EQ(m.uvs[0][1], 0.0f);
    EXPECT_EQ(m.uvs[5][1], 2.0f);
    EXPECT_EQ(m.uvs[2][0], 0.5f);
    // Vertical tangent: the first normal is (0, 1, 0); the binormal T x N = (-1, 0, 0).
    expect_near(m.normals[0], {0, 1, 0}, "k = 0");
    expect_near(m.positions[0], {0, 2, 0}, "k = 0 position");
    expect_near(m.normals[1], {-1, 0, 0}, "k = 1, a quarter turn");
    expect_near(m.positions[6], {-2, 0, 64}, "second ring carries the normal on");

    // A tangent with z < 0 takes the other sign: T = (0, 0, -1) gives N = (0, -1, 0).
    m = src::rope_tube_mesh(std::vector<V>{{0, 0, 64}, {0, 0, 0}}, 1, 3, 1);
    expect_near(m.normals[0], {0, -1, 0}, "downward");

    // A texture length below 0.001 counts as 0.001.
    m = src::rope_tube_mesh(std::vector<V>{{0, 0, 0}, {1, 0, 0}}, 1, 3, 0);
    EXPECT_NEAR(m.uvs[4][1], 1000.0f, 1e-2);

    // A middle point whose neighbours coincide: zero tangent, the previous
    // normal kept, a zero binormal, so the ring lies on a line through it.
    m = src::rope_tube_mesh(std::vector<V>{{0, 0, 0}, {0, 0, 10}, {0, 0, 0}}, 1, 4, 32);
    expect_near(m.normals[5], m.normals[0], "kept normal");
    for (int k = 0; k <= 4; ++k) {
        EXPECT_NEAR(m.positions[5 + k][0], 0, 1e-6) << k;
        EXPECT_NEAR(m.positions[5 + k][2], 10, 1e-6) << k;
    }
    EXPECT_EQ(m.uvs[10][1], 20.0f / 32.0f);

    // Every normal of a straight horizontal rope is unit length and across the rope.
    m = src::rope_tube_mesh(std::vector<V>{{0, 0, 0}, {3, 4, 0}, {6, 8, 0}}, 1, 5, 32);
    for (const V& n : m.normals) {
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5);
        EXPECT_NEAR(n[0] * 0.6f + n[1] * 0.8f, 0, 1e-5);
    }
}

}  // namespace sourceents_ropes_cases
