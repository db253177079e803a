// The overlay builders and the box outline against their worked vertices.

#include <gtest/gtest.h>

#include "zemt-render/lines.hpp"

namespace zemt::render {
namespace {

constexpr Rgba kRed{1, 0, 0, 0.5f};

void expect_near(const Vec3f& got, const Vec3f& want, float eps = 1e-3f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], eps) << "component " << i;
}

TEST(RenderLines, EveryBuilderFillsTheListItsKindAndFlagPick) {
    struct Case {
        const char* name;
        void (*build)(Overlay&, bool);
        size_t vertices;
        bool triangles;
    };
    const Case cases[] = {
        {"segment", [](Overlay& o, bool t) { push_segment(o, t, {0, 0, 0}, {1, 1, 1}, kRed); }, 2, false},
        {"triangle", [](Overlay& o, bool t) { push_triangle(o, t, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kRed); }, 3, true},
        {"box", [](Overlay& o, bool t) { push_box_edges(o, t, {0, 0, 0}, {1, 1, 1}, kRed); }, 24, false},
        {"arrow", [](Overlay& o, bool t) { push_arrow(o, t, {0, 0, 0}, {0, 0, 50}, kRed); }, 10, false},
        {"cross", [](Overlay& o, bool t) { push_cross(o, t, {0, 0, 0}, 2, kRed); }, 6, false},
        {"circle", [](Overlay& o, bool t) { push_circle(o, t, {0, 0, 0}, {0, 0, 1}, 3, kRed); }, 64, false},
    };
    for (const auto& c : cases)
        for (bool top : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (top ? " on top" : " depth-tested"));
            Overlay o;
            c.build(o, top);
            const auto& want = c.triangles ? (top ? o.tris_top : o.tris) : (top ? o.lines_top : o.lines);
            EXPECT_EQ(want.size(), c.vertices);
            EXPECT_EQ(o.vertex_count(), c.vertices);
            for (const auto& v : want) EXPECT_EQ(v.color, kRed);
        }
    Overlay o;
    push_box_edges(o, false, {0, 0, 0}, {1, 1, 1}, kRed);
    const auto* storage = o.lines.data();
    o.clear();
    EXPECT_EQ(o.vertex_count(), 0u);
    push_segment(o, false, {0, 0, 0}, {1, 0, 0}, kRed);
    EXPECT_EQ(o.lines.data(), storage);  // storage kept across frames
}

TEST(RenderLines, BoxEdges) {
    const auto e = box_edge_points({1, 2, 3}, {10, 20, 30});
    const std::array<std::array<Vec3f, 2>, 12> want = {{
        {{{1, 2, 3}, {10, 2, 3}}},
        {{{1, 20, 3}, {10, 20, 3}}},
        {{{1, 2, 30}, {10, 2, 30}}},
        {{{1, 20, 30}, {10, 20, 30}}},
        {{{1, 2, 3}, {1, 20, 3}}},
        {{{10, 2, 3}, {10, 20, 3}}},
        {{{1, 2, 30}, {1, 20, 30}}},
        {{{10, 2, 30}, {10, 20, 30}}},
        {{{1, 2, 3}, {1, 2, 30}}},
        {{{10, 2, 3}, {10, 2, 30}}},
        {{{1, 20, 3}, {1, 20, 30}}},
        {{{10, 20, 3}, {10, 20, 30}}},
    }};
    EXPECT_EQ(e, want);
    // Corners in either order: every edge runs from its a end to its b end.
    const auto r = box_edge_points({10, 20, 30}, {1, 2, 3});
    EXPECT_EQ(r[0][0], (Vec3f{10, 20, 30}));
    EXPECT_EQ(r[0][1], (Vec3f{1, 20, 30}));

    Overlay o;
    push_box_edges(o, false, {1, 2, 3}, {10, 20, 30}, kRed);
    ASSERT_EQ(o.lines.size(), 24u);
    EXPECT_EQ(o.lines.front().pos, (Vec3f{1, 2, 3}));
    EXPECT_EQ(o.lines[1].pos, (Vec3f{10, 2, 3}));
    EXPECT_EQ(o.lines[22].pos, (Vec3f{10, 20, 3}));
    EXPECT_EQ(o.lines[23].pos, (Vec3f{10, 20, 30}));
}

TEST(RenderLines, Cross) {
    Overlay o;
    push_cross(o, false, {1, 2, 3}, 5, kRed);
    const Vec3f want[] = {{-4, 2, 3}, {6, 2, 3}, {1, -3, 3}, {1, 7, 3}, {1, 2, -2}, {1, 2, 8}};
    ASSERT_EQ(o.lines.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(o.lines[i].pos, want[i]) << i;
}

TEST(RenderLines, Arrows) {
    struct Case {
        const char* name;
        Vec3f from, to;
        std::vector<Vec3f> heads;  // the far end of each head line, in order
    };
    const Case cases[] = {
        {"along x", {0, 0, 0}, {100, 0, 0}, {{84, 0, 8}, {84, 0, -8}, {84, 8, 0}, {84, -8, 0}}},
        {"vertical", {0, 0, 0}, {0, 100, 0}, {{0, 84, -8}, {0, 84, 8}, {8, 84, 0}, {-8, 84, 0}}},
        {"length 40", {0, 0, 0}, {40, 0, 0}, {{32, 0, 4}, {32, 0, -4}, {32, 4, 0}, {32, -4, 0}}},
        {"too short", {5, 5, 5}, {5, 5, 5.0005f}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Overlay o;
        push_arrow(o, true, c.from, c.to, kRed);
        ASSERT_EQ(o.lines_top.size(), 2 + 2 * c.heads.size());
        EXPECT_EQ(o.lines_top[0].pos, c.from);
        EXPECT_EQ(o.lines_top[1].pos, c.to);
        for (size_t i = 0; i < c.heads.size(); ++i) {
            EXPECT_EQ(o.lines_top[2 + 2 * i].pos, c.to);
            expect_near(o.lines_top[3 + 2 * i].pos, c.heads[i], 1e-4f);
        }
    }
}

TEST(RenderLines, Circles) {
    struct Case {
        const char* name;
        Vec3f axis;
        Vec3f first;
    };
    const Case cases[] = {
        {"about +Y", {0, 1, 0}, {10, 20, 25}},
        {"about +Z", {0, 0, 1}, {5, 20, 30}},
        {"about +X", {1, 0, 0}, {10, 20, 35}},
        {"about a long +Y", {0, 7, 0}, {10, 20, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Overlay o;
        push_circle(o, false, {10, 20, 30}, c.axis, 5, kRed);
        ASSERT_EQ(o.lines.size(), 64u);
        expect_near(o.lines[0].pos, c.first, 1e-5f);
        // Segments chain, and the last one ends where the first begins.
        for (size_t j = 1; j < 32; ++j) EXPECT_EQ(o.lines[2 * j].pos, o.lines[2 * j - 1].pos);
        expect_near(o.lines[63].pos, c.first, 1e-4f);
    }
    Overlay o;
    push_circle(o, false, {10, 20, 30}, {0, 1, 0}, 5, kRed);
    expect_near(o.lines[1].pos, {9.025f, 20, 25.096f});
}

}  // namespace
}  // namespace zemt::render
