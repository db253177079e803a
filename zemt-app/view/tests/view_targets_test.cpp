// Target names, boxes, framing, go-to poses and the click modes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zemt-app/view/targets.hpp"
#include "zemt-app/view/tests/view_fixture.hpp"
#include "zemt-diag/entity_text.hpp"

namespace zemt::app::view {
namespace {

using namespace target_tag;

TEST(ViewTargets, ShortNamesUseTheKindLetterOrWord) {
    const struct {
        Target t;
        const char* name;
    } cases[] = {
        {{kCollider, 0}, "C0"},       {{kSection, 3}, "X3"},      {{kProp, 12}, "R12"},
        {{kSite, 4}, "site4"},        {{kProblem, 17}, "problem17"}, {{kCamera, 0}, "camera0"},
        {{kCollider, 4294967295u}, "C4294967295"}, {{kSurface, 7}, "S7"}, {{kMaterial, 1}, "M1"},
        {{kTexture, 2}, "T2"}, {{kBreakable, 3}, "B3"}, {{kDoor, 4}, "D4"}, {{kTrigger, 5}, "G5"},
        {{kTeleport, 6}, "P6"}, {{kSpawn, 8}, "W8"}, {{kEntity, 9}, "E9"}, {{kLight, 10}, "L10"},
        {{kHurt, 1}, "hurt1"}, {{kLadder, 2}, "ladder2"}, {{kUse, 3}, "use3"}, {{kRide, 4}, "ride4"},
        {{kReflectionProbe, 5}, "probe5"},
    };
    for (const auto& c : cases) EXPECT_EQ(target_short_name(c.t), c.name);
}

TEST(ViewTargets, TargetsKeepTheElementReferenceLayout) {
    const Target s(kSection, 0x12345);
    EXPECT_EQ(s.index(), 0x2345u) << "a section's number is 16 bits";
    EXPECT_EQ(s.bits(), (std::uint64_t{0x2345} << 16) | kSection);
    const Target c(kCollider, 7);
    EXPECT_EQ(c.bits(), std::uint64_t{7} << 32);
    EXPECT_EQ(c.element(), diag::collider_ref(7));
    EXPECT_EQ(Target::of(diag::section_ref(3)), Target(kSection, 3));
    EXPECT_EQ(Target::of(diag::collider_ref(7)).bits(), diag::collider_ref(7).bits());
    EXPECT_TRUE(target_eq(Target(kSpawn, 2), Target(kSpawn, 2)));
    EXPECT_FALSE(target_eq(Target(kSpawn, 2), Target(kTeleport, 2)));
    EXPECT_FALSE(target_eq(Target(kSpawn, 2), Target(kSpawn, 3)));
}

TEST(ViewTargets, ClicksReplaceAddAndToggle) {
    const Target a(kCollider, 1), b(kSpawn, 2), c(kProp, 3);
    Selection s;
    pick_into_selection(s, a, ClickMode::Replace);
    pick_into_selection(s, b, ClickMode::Add);
    pick_into_selection(s, c, ClickMode::Toggle);
    EXPECT_EQ(s, (Selection{a, b, c}));
    pick_into_selection(s, a, ClickMode::Add);
    EXPECT_EQ(s, (Selection{a, b, c})) << "Shift on a selected target keeps the order";
    pick_into_selection(s, b, ClickMode::Toggle);
    EXPECT_EQ(s, (Selection{a, c}));
    pick_into_selection(s, b, ClickMode::Toggle);
    EXPECT_EQ(s, (Selection{a, c, b}));
    pick_into_selection(s, c, ClickMode::Replace);
    EXPECT_EQ(s, (Selection{c}));
}

TEST(ViewTargets, GotoTargetsListCamerasThenSpawnsAtEyeHeight) {
    const std::vector<render::CameraPose> cams = {{{1, 2, 3}, 10, 20, 30, 75}, {{4, 5, 6}, 0, 0, 0, 90}};
    const std::vector<render::SpawnPoint> spawns = {{{0, 0, 0}, 45}, {{7, 8, 9}, 90}, {{1, 1, 1}, 180}};
    const auto g = goto_targets(cams, spawns);
    ASSERT_EQ(g.size(), 5u);
    const char* names[] = {"camera 0", "camera 1", "spawn 0", "spawn 1", "spawn 2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g[i].name, names[i]);
    EXPECT_EQ(g[0], (GotoTarget{"camera 0", 1, 2, 3, 10, 20, 30, 75}));
    EXPECT_EQ(g[3], (GotoTarget{"spawn 1", 7, 58, 9, 90, 0, 0, 100}));
    EXPECT_TRUE(goto_targets({}, {}).empty());
}

LevelIndex index_of(const Level& l) {
    LevelIndex ix;
    ix.diag = diag::build_diag_level(l);
    ix.rides = l.sim.rides;
    for (const Entity& e : l.entities) {
        EntityOrigin o;
        if (auto p = diag::entity_origin(e.keys)) o = {1, *p};
        ix.entity_origins.push_back(o);
    }
    ix.markers = marker_boxes(l, ix.entity_origins);
    return ix;
}

TEST(ViewTargets, BoundsOfEveryKind) {
    Level l = testing::small_level();
    Batch b2 = l.geometry.batches[0];
    b2.bounds = {{1000, 0, 0}, {1010, 5, 5}};
    l.geometry.batches.push_back(b2);
    l.geometry.indices.insert(l.geometry.indices.end(), {0, 1, 2});
    Material unused;
    unused.name = "unused";
    l.geometry.materials.push_back(unused);
    Ride empty, ride;
    ride.path = {{0, 0, 0}, {10, 0, 0}};
    l.sim.rides = {empty, ride};
    const LevelIndex ix = index_of(l);

    EXPECT_EQ(target_bounds(ix, {kCollider, 1}, nullptr), (Aabb{{-600, 0, 100}, {-400, 128, 300}}));
    EXPECT_FALSE(target_bounds(ix, {kCollider, 2}, nullptr));
    EXPECT_EQ(target_bounds(ix, {kSurface, 1}, nullptr), (Aabb{{1000, 0, 0}, {1010, 5, 5}}));
    EXPECT_FALSE(target_bounds(ix, {kSurface, 2}, nullptr));
    EXPECT_EQ(target_bounds(ix, {kMaterial, 0}, nullptr), (Aabb{{-256, 0, -256}, {1010, 5, 256}}));
    EXPECT_FALSE(target_bounds(ix, {kMaterial, 1}, nullptr)) << "a material no batch uses";
    EXPECT_FALSE(target_bounds(ix, {kRide, 0}, nullptr)) << "a ride with an empty path";
    EXPECT_EQ(target_bounds(ix, {kRide, 1}, nullptr), (Aabb{{-16, -16, -16}, {26, 16, 16}}));
    EXPECT_EQ(target_bounds(ix, {kSpawn, 0}, nullptr), (Aabb{{-16, 0, -16}, {16, 72, 16}}));
    EXPECT_EQ(target_bounds(ix, {kEntity, 0}, nullptr), (Aabb{{2, 22, -28}, {18, 38, -12}}));
    EXPECT_FALSE(target_bounds(ix, {kEntity, 1}, nullptr)) << "no origin, no marker";
    EXPECT_FALSE(target_bounds(ix, {kTexture, 0}, nullptr));
    EXPECT_FALSE(target_bounds(ix, {kSection, 0}, nullptr));
    EXPECT_FALSE(target_bounds(ix, {kProp, 0}, nullptr));

    diag::Findings f;
    diag::Finding boxed("a", diag::Severity::Info, "x");
    boxed.aabb = Aabb{{1, 2, 3}, {4, 5, 6}};
    diag::Finding point("b", diag::Severity::Info, "y");
    point.position = {100, 0, 0};
    f.findings = {boxed, point};
    EXPECT_FALSE(target_bounds(ix, {kProblem, 0}, nullptr)) << "a problem without findings";
    EXPECT_EQ(target_bounds(ix, {kProblem, 0}, &f), (Aabb{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(target_bounds(ix, {kProblem, 1}, &f), (Aabb{{76, -24, -24}, {124, 24, 24}}));
    EXPECT_FALSE(target_bounds(ix, {kProblem, 2}, &f));
}

TEST(ViewTargets, FramingKeepsTheAnglesAndBacksOffFromTheUnion) {
    Level l = testing::small_level();
    l.sim.colliders.push_back(testing::box_brush({0, 0, 0}, {1000, 0, 0}));  // diagonal 1000
    const float inf = std::numeric_limits<float>::infinity();
    l.sim.colliders.push_back(testing::box_brush({-inf, 0, 0}, {0, 1, 1}));
    const LevelIndex ix = index_of(l);

    render::Camera cam;
    cam.yaw = 0;
    cam.pitch = 0;
    cam.velocity = {5, 5, 5};
    ASSERT_TRUE(frame_selection(cam, ix, nullptr, {Target(kSpawn, 0)}));
    EXPECT_NEAR(cam.pos[0], 0, 1e-9);
    EXPECT_NEAR(cam.pos[1], 36, 1e-9);
    EXPECT_NEAR(cam.pos[2], 140.8, 1e-9) << "64 x 2.2 back along +Z from the centre";
    EXPECT_EQ(cam.velocity, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(cam.yaw, 0);

    cam.yaw = 90;
    cam.pitch = 30;
    ASSERT_TRUE(frame_selection(cam, ix, nullptr, {Target(kCollider, 2)}));
    const auto f = cam.forward();
    const double d = 1100;  // 500 x 2.2
    EXPECT_NEAR(cam.pos[0], 500 - f[0] * d, 1e-6);
    EXPECT_NEAR(cam.pos[1], 0 - f[1] * d, 1e-6);
    EXPECT_NEAR(cam.pos[2], 0 - f[2] * d, 1e-6);
    EXPECT_EQ(cam.yaw, 90);
    EXPECT_EQ(cam.pitch, 30);

    // An infinite corner is left out of the union; alone it frames nothing.
    const auto before = cam.pos;
    EXPECT_FALSE(frame_selection(cam, ix, nullptr, {Target(kCollider, 3)}));
    EXPECT_EQ(cam.pos, before);
    ASSERT_TRUE(frame_selection(cam, ix, nullptr, {Target(kCollider, 3), Target(kCollider, 2)}));
    EXPECT_NEAR(cam.pos[0], 500 - f[0] * d, 1e-6);
    EXPECT_TRUE(std::isfinite(cam.pos[0]) && std::isfinite(cam.pos[1]) && std::isfinite(cam.pos[2]));

    // Textures and sections have no box: nothing to frame.
    EXPECT_FALSE(frame_selection(cam, ix, nullptr, {Target(kTexture, 0), Target(kSection, 1)}));
    EXPECT_FALSE(frame_selection(cam, ix, nullptr, {}));
}

}  // namespace
}  // namespace zemt::app::view
