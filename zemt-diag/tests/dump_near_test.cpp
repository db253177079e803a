// The near scope: the automatic and the given radius, the colliders by
// distance and their cap, the aim line, the solids holding the centre, the
// column below it, the floor art under it, the art around it, and the
// findings it selects.

#include <gtest/gtest.h>

#include "zemt-diag/tests/dump_fixture.hpp"

namespace zemt::diag {
namespace {

using namespace dumptest;

// The lines of the near scope, from its heading to the end.
std::vector<std::string> near_lines(const Prepared& p, Vec3 centre, std::optional<float> radius = {},
                                    bool from_eye = false) {
    const auto lines = lines_of(p.dump(DumpNear{from_eye, centre, radius}));
    auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("## Near:", 0) == 0; });
    return std::vector<std::string>(it, lines.end());
}

std::string near_line(const Prepared& p, Vec3 centre, const std::string& prefix, std::optional<float> radius = {}) {
    for (const std::string& l : near_lines(p, centre, radius))
        if (l.rfind(prefix, 0) == 0) return l;
    return "<none>";
}

Level cubes(std::size_t n, float step) {
    Level l;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = step * static_cast<float>(i + 1);
        l.sim.colliders.push_back(box_collider({x, -2, -2}, {x + 4, 2, 2}));
    }
    return l;
}

TEST(DumpNearScope, AutomaticAndGivenRadius) {
    // Nothing around: the radius grows to 512.
    const Prepared empty = prepare(Level{});
    const std::vector<std::string> want = {
        "## Near: centre 0,0,0 from cursor hit  radius 512u (0 colliders found)",
        "colliders within 512u: 0",
        "solids containing the centre: 0  ",
        "column below the centre: 0 colliders   tops at -",
        "horizontal art under the centre: none",
        "art within 512u: not counted (the box spans more than 100000 vertex cells)",
        "",
        "## Problems near: 0 findings (0 ERROR, 0 WARN, 0 INFO)",
        "",
    };
    EXPECT_EQ(near_lines(empty, {0, 0, 0}), want);
    // Eight within 96: the radius stays; seven: it grows past them to 512.
    EXPECT_EQ(near_line(prepare(cubes(8, 10)), {0, 0, 0}, "## Near"),
              "## Near: centre 0,0,0 from cursor hit  radius 96u (8 colliders found)");
    EXPECT_EQ(near_line(prepare(cubes(7, 10)), {0, 0, 0}, "## Near"),
              "## Near: centre 0,0,0 from cursor hit  radius 512u (7 colliders found)");
    // Nine within 96 keep it; eight reached at 192 or at 384 stop there.
    EXPECT_EQ(near_line(prepare(cubes(16, 10)), {0, 0, 0}, "colliders within"), "colliders within 96u: 9");
    EXPECT_EQ(near_line(prepare(cubes(8, 20)), {0, 0, 0}, "colliders within"), "colliders within 192u: 8");
    Level far = cubes(8, 45);  // near faces at 45 .. 360
    EXPECT_EQ(near_line(prepare(far), {0, 0, 0}, "colliders within"), "colliders within 384u: 8");
    EXPECT_EQ(near_line(prepare(far), {0, 0, 0}, "art within"),
              "art within 384u: not counted (the box spans more than 100000 vertex cells)");
    // A given radius is used as it is, without a count in the heading.
    const Prepared few = prepare(cubes(3, 10));
    EXPECT_EQ(near_line(few, {0, 0, 0}, "## Near", 15.0f), "## Near: centre 0,0,0 from cursor hit  radius 15u");
    EXPECT_EQ(near_line(few, {0, 0, 0}, "colliders within", 15.0f), "colliders within 15u: 1");
    EXPECT_EQ(near_line(few, {0, 0, 0}, "art within", 15.0f), "art within 15u: 0 materials");
}

TEST(DumpNearScope, CollidersByDistanceAndTheirCap) {
    for (std::size_t n : {48u, 49u}) {
        Level l = cubes(n, 1);  // overlapping cubes at 1, 2, ...
        l.sim.colliders.push_back(box_collider({-1, -1, -1}, {1, 1, 1}));  // holds the centre
        l.sim.colliders.push_back(box_collider({-10, -1, -1}, {-5, 1, 1}));  // 5 away, as the fifth cube ...
        l.sim.colliders.push_back(box_collider({-1, -1, -10}, {1, 1, -5}));  // ... and this one
        const auto lines = near_lines(prepare(l), {0, 0, 0}, 200.0f);
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[1], fmt::format("colliders within 200u: {}", n + 3));
        auto starts = [](const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; };
        EXPECT_TRUE(starts(lines[2], fmt::format("     0.0u  C{}  ", n))) << lines[2];
        EXPECT_TRUE(starts(lines[3], "     1.0u  C0  ")) << lines[3];  // the first cube, 1 away
        const auto five = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& s) { return s.rfind("     5.0u", 0) == 0; });
        ASSERT_NE(five, lines.end());
        EXPECT_TRUE(starts(*five, "     5.0u  C4  ")) << *five;  // equal distances by index
        EXPECT_TRUE(starts(five[1], fmt::format("     5.0u  C{}  ", n + 1))) << five[1];
        EXPECT_TRUE(starts(five[2], fmt::format("     5.0u  C{}  ", n + 2))) << five[2];
        const bool tail = std::find(lines.begin(), lines.end(), fmt::format("  ... and {} more colliders", n + 3 - 48)) !=
                          lines.end();
        EXPECT_TRUE(tail);
    }
    const auto exact = near_lines(prepare(cubes(48, 1)), {0, 0, 0}, 200.0f);
    EXPECT_EQ(std::count_if(exact.begin(), exact.end(), [](const std::string& s) { return s.find("more colliders") != std::string::npos; }),
              0);
    EXPECT_EQ(std::count_if(exact.begin(), exact.end(), [](const std::string& s) { return s.rfind("  ", 0) == 0 && s.find("u  C") == 8; }),
              48);
}

TEST(DumpNearScope, AimLine) {
    Level l;
    l.sim.colliders = {box_collider({200, -100, -100}, {216, 100, 100}), box_collider({-500, -100, -100}, {-400, 100, 100})};
    Prepared p = prepare(l);
    p.eye = Vec3{0, 10, 0};
    p.dir = Vec3{2, 0, 0};  // normalised for the traces, printed as given
    const auto lines = near_lines(p, {0, 10, 0}, {}, true);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "## Near: centre 0,10,0 from eye  eye 0,10,0 dir 2.00,0.00,0.00  radius 512u (2 colliders found)");
    EXPECT_EQ(lines[1], "aim: ray hits C0 at 200u (200,10,0); player box stops at 185u (185,10,0) hitting C0");
    p.dir = Vec3{0, 1, 0};
    EXPECT_EQ(near_lines(p, {0, 10, 0}, {}, true)[1],
              "aim: ray hits nothing at 2048u (0,2058,0); player box stops at 2048u (0,2058,0) hitting nothing");
    p.dir = Vec3{0, 0, 0};  // no direction: both stop at the eye
    EXPECT_EQ(near_lines(p, {0, 10, 0}, {}, true)[1],
              "aim: ray hits nothing at 0u (0,10,0); player box stops at 0u (0,10,0) hitting nothing");
    p.eye = Vec3{210, 0, 0};  // inside C0
    p.dir = Vec3{-1, 0, 0};
    EXPECT_NE(near_lines(p, {0, 10, 0}, {}, true)[1].find(" START SOLID"), std::string::npos);
    // An eye without a direction: no eye text and no aim line.
    p.dir.reset();
    const auto no_dir = near_lines(p, {0, 10, 0}, {}, true);
    EXPECT_EQ(no_dir[0], "## Near: centre 0,10,0 from eye  radius 512u (2 colliders found)");
    EXPECT_EQ(no_dir[1].rfind("colliders within", 0), 0u);
}

Hull corner_tetrahedron() {
    // A tetrahedron in the corner of the box -8..8: x + y + z <= -8 inside.
    Hull h;
    h.points = {{-8, -8, -8}, {8, -8, -8}, {-8, 8, -8}, {-8, -8, 8}};
    h.loops = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    h.sizes = {3, 3, 3, 3};
    return h;
}

TEST(DumpNearScope, SolidsHoldingTheCentre) {
    Level l;
    Collider mesh = box_collider({-8, -8, -8}, {8, 8, 8});
    mesh.shape = Mesh{{{-8, -8, -8}, {8, -8, -8}, {8, 8, 8}}, {0, 1, 2}};
    Collider tetra = box_collider({-8, -8, -8}, {8, 8, 8});
    tetra.shape = corner_tetrahedron();
    Collider cube = box_collider({-2, -2, -2}, {2, 2, 2});
    cube.shape = box_hull(cube.lo, cube.hi);
    l.sim.colliders = {box_collider({-8, -8, -8}, {8, 8, 8}), mesh, box_collider({0, -8, -8}, {16, 8, 8}), tetra,
                       cube, box_collider({1, 1, 1}, {3, 3, 3})};
    EXPECT_EQ(near_line(prepare(l), {0, 0, 0}, "solids"), "solids containing the centre: 3  C0 C2 C4");
}

TEST(DumpNearScope, ColumnAndFloorArtUnderTheCentre) {
    Level l;
    for (int m = 0; m < 4; ++m) l.geometry.materials.push_back(material(fmt::format("m{}", m)));
    auto floor = [&](float y, std::uint32_t m) { return add_quads(l, {floor_quad(0, 0, 128, 128, y)}, m); };
    floor(10, 0);       // S0: merged into S1
    floor(11.5f, 0);    // S1
    floor(-1900, 0);    // S2: 2000 below, not reported
    floor(-1899, 0);    // S3
    floor(104, 1);      // S4: the nearest top 4 away
    floor(-13.9f, 2);   // S5: the nearest top 3.9 away
    floor(13.5f, 0);    // S6: 2 above S1, kept
    // S7 covers the centre, but its centroid lies in the next cell.
    add_quads(l, {{Vec3{0, 50, 0}, Vec3{0, 50, 400}, Vec3{400, 50, 0}, Vec3{400, 50, 0}}}, 3);
    floor(108.5f, 3);   // S8: above the centre + 8
    l.sim.colliders = {box_collider({0, 40, 0}, {128, 108, 128}), box_collider({0, 0, 0}, {128, 108.5f, 128}),
                       box_collider({60, -50, 60}, {70, -10, 70}, collider_flag::sky),
                       box_collider({200, 0, 200}, {210, 10, 210})};
    Prepared p = prepare(l);
    // Far away, but naming art under the centre (S1) or merged away (S0), or
    // a near collider (C0), or near the centre itself.
    auto far = [](ElementRef e, Vec3 at) { return Finding("x.y", Severity::Warn, element_tag(e)).at(at).with_element(e); };
    p.findings.findings = {far(surface_ref(1), {5000, 0, 0}), far(surface_ref(0), {5000, 0, 0}),
                           far(collider_ref(0), {5000, 0, 0}), far(entity_ref(1), {64, 50, 64}),
                           far(entity_ref(2), {5000, 0, 0})};
    const auto lines = near_lines(p, {64, 100, 64});
    auto from = std::find(lines.begin(), lines.end(), "column below the centre: 2 colliders   tops at 108.0 (C0)  -10.0 (C2 sky)");
    ASSERT_NE(from, lines.end());
    const std::vector<std::string> art = {
        "horizontal art under the centre: 5",
        "  y 104.0  S4 M1 m1   <- NO COLLIDER",
        "  y 13.5  S6 M0 m0   <- NO COLLIDER",
        "  y 11.5  S1 M0 m0   <- NO COLLIDER",
        "  y -13.9  S5 M2 m2",
        "  y -1899.0  S3 M0 m0   <- NO COLLIDER",
    };
    ASSERT_GE(static_cast<std::size_t>(lines.end() - from), art.size() + 1);
    for (std::size_t i = 0; i < art.size(); ++i) EXPECT_EQ(from[static_cast<std::ptrdiff_t>(i + 1)], art[i]);
    const std::vector<std::string> problems(std::find(lines.begin(), lines.end(), "") + 1, lines.end());
    const std::vector<std::string> want = {
        "## Problems near: 3 findings (0 ERROR, 3 WARN, 0 INFO)",
        "### x.y  WARN  3",
        "  at 5000,0,0  S1  S1",
        "  at 5000,0,0  C0  C0",
        "  at 64,50,64  E1  E1",
        "",
    };
    EXPECT_EQ(problems, want);
}

TEST(DumpNearScope, ColumnTopAndFloorDepthLimits) {
    // The floor 1999 below and not 2000 below, checked one level at a time.
    const struct {
        float floor_y;
        bool found;
    } floors[] = {{-1899.0f, true}, {-1900.0f, false}};
    for (const auto& f : floors) {
        Level l;
        l.geometry.materials = {material("m")};
        add_quads(l, {floor_quad(0, 0, 128, 128, f.floor_y)}, 0);
        EXPECT_EQ(near_line(prepare(l), {64, 100, 64}, "horizontal art") == "horizontal art under the centre: none",
                  !f.found);
    }
    // Two floors of one material 2 apart stay two; 1.5 apart they are one.
    const struct {
        float a, b;
        int entries;
    } pairs[] = {{10.0f, 12.0f, 2}, {10.0f, 11.5f, 1}};
    for (const auto& pr : pairs) {
        Level l;
        l.geometry.materials = {material("m")};
        add_quads(l, {floor_quad(0, 0, 128, 128, pr.a)}, 0);
        add_quads(l, {floor_quad(0, 0, 128, 128, pr.b)}, 0);
        EXPECT_EQ(near_line(prepare(l), {64, 100, 64}, "horizontal art"),
                  fmt::format("horizontal art under the centre: {}", pr.entries));
    }
}

TEST(DumpNearScope, ArtWithinTheRadius) {
    Level l;
    for (int m = 0; m < 12; ++m) l.geometry.materials.push_back(material(fmt::format("m{}", m)));
    for (int m = 0; m < 12; ++m) {
        const float x = 5.0f * static_cast<float>(m + 1);
        add_quads(l, {floor_quad(x, 0, x + 1, 1, 0)}, static_cast<std::uint32_t>(m));
    }
    l.geometry.batches.push_back(Batch{40, 0, 6, {}, {}, {}, {}, {}, {}, {}});  // a material past the table
    // The extra batch draws vertices of batch 0, which count for batch 0 (the
    // first to use them): it adds nothing.
    Prepared p = prepare(l);
    const auto lines = near_lines(p, {0, 0, 0}, 90.0f);
    auto at = std::find(lines.begin(), lines.end(), "art within 90u: 12 materials");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*(at + 1), "     5.0u  M0 m0");
    EXPECT_EQ(*(at + 2), "    10.0u  M1 m1");
    EXPECT_EQ(*(at + 10), "    50.0u  M9 m9");
    EXPECT_EQ(*(at + 11), "  ... and 2 more materials");
    EXPECT_EQ(*(at + 12), "");
    // A vertex of a batch whose material is past the table prints "?".
    Level q;
    add_quads(q, {floor_quad(3, 0, 4, 1, 0)}, 5);
    EXPECT_EQ(near_lines(prepare(q), {0, 0, 0}, 90.0f).end()[-4], "     3.0u  M5 ?");
}

}  // namespace
}  // namespace zemt::diag
