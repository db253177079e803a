// Picking through hidden colliders as thick as a level's walls: each trace
// passes one hidden collider whole (on from one unit beyond where the ray
// leaves it), so a wall of any thickness is looked through, a shown collider
// behind it is picked at its own distance, and the count of hidden colliders
// still ends the look at eight.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zemt-app/view/pick.hpp"
#include "zemt-app/view/tests/view_fixture.hpp"
#include "zemt-trace/world.hpp"

namespace zemt::app::view {
namespace {

using testing::box_brush;

LevelIndex world_of(const std::vector<Collider>& colliders) {
    LevelIndex ix;
    ix.diag.colliders = colliders;
    ix.diag_index.world = trace::build_sim_world(colliders, {}, {}, {});
    return ix;
}

DebugView drawn(PickMode pick) {
    DebugView o;
    o.colliders = CollisionMode::Edges;
    o.pick = pick;
    o.show.bits = 0;
    return o;
}

// A wall across +X from x to x + thick.
Collider slab(float x, float thick) { return box_brush({x, -200, -200}, {x + thick, 200, 200}); }

struct ThroughCase {
    const char* name;
    int hidden;        // hidden walls in a row, each `thick` deep, 40 apart
    float thick;
    Vec3 eye;          // the ray's origin
    Vec3 dir;          // not normalised
    bool picked;       // the shown wall behind them is picked
};

void PrintTo(const ThroughCase& c, std::ostream* os) { *os << c.name; }

class ViewPickThrough : public ::testing::TestWithParam<ThroughCase> {};

TEST_P(ViewPickThrough, TheShownColliderBehindHiddenOnesIsPickedAtItsDistance) {
    const ThroughCase& c = GetParam();
    std::vector<Collider> cs;
    for (int i = 0; i < c.hidden; ++i) cs.push_back(slab(10.0f + 40.0f * i, c.thick));
    const float shown_x = 10.0f + 40.0f * c.hidden + 20.0f;
    cs.push_back(slab(shown_x, 0.5f));
    std::vector<unsigned char> visible(cs.size(), 0);
    visible.back() = 1;
    const LevelIndex ix = world_of(cs);
    for (PickMode pick : {PickMode::Colliders, PickMode::Auto}) {
        const auto hit = trace_pick(ix, drawn(pick), visible, nullptr, c.eye, c.dir, true);
        if (!c.picked) {
            EXPECT_FALSE(hit) << "eight hidden colliders in a row end the look";
            continue;
        }
        ASSERT_TRUE(hit) << "nothing picked through " << c.hidden << " hidden walls " << c.thick << " deep";
        EXPECT_EQ(hit->target, Target(target_tag::kCollider, static_cast<std::uint32_t>(c.hidden)));
        // Where the ray meets the shown wall's front, and how far that is.
        const float len = std::sqrt(c.dir.x * c.dir.x + c.dir.y * c.dir.y + c.dir.z * c.dir.z);
        const float t = (shown_x - c.eye.x) / (c.dir.x / len);
        EXPECT_NEAR(hit->point.x, shown_x, 1e-2);
        EXPECT_NEAR(hit->point.y, c.eye.y + c.dir.y / len * t, 1e-2);
        EXPECT_NEAR(hit->distance, t, 1e-2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Walls, ViewPickThrough,
    ::testing::Values(ThroughCase{"quarter_unit", 1, 0.25f, {0, 0, 0}, {1, 0, 0}, true},
                      ThroughCase{"six_units", 1, 6.0f, {0, 0, 0}, {1, 0, 0}, true},
                      ThroughCase{"eight_units", 1, 8.0f, {0, 0, 0}, {1, 0, 0}, true},
                      ThroughCase{"sixteen_units", 1, 16.0f, {0, 0, 0}, {1, 0, 0}, true},
                      ThroughCase{"thirty_two_slanted", 1, 32.0f, {0, 0, 0}, {1, 0.4f, -0.3f}, true},
                      ThroughCase{"eye_inside_the_wall", 1, 30.0f, {20, 0, 0}, {1, 0, 0}, true},
                      ThroughCase{"seven_thick_walls", 7, 16.0f, {0, 0, 0}, {1, 0, 0}, true},
                      ThroughCase{"eight_thick_walls", 8, 16.0f, {0, 0, 0}, {1, 0, 0}, false},
                      ThroughCase{"eight_thin_walls", 8, 0.25f, {0, 0, 0}, {1, 0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing hidden the first wall is picked, however thick.
TEST(ViewPickThrough, NothingHiddenPicksTheWallItself) {
    const LevelIndex ix = world_of({slab(10, 16), slab(50, 0.5f)});
    const std::vector<unsigned char> all(2, 1);
    const auto hit = trace_pick(ix, drawn(PickMode::Colliders), all, nullptr, {0, 0, 0}, {1, 0, 0}, true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target, Target(target_tag::kCollider, 0));
    EXPECT_NEAR(hit->distance, 10, 1e-3);
}

}  // namespace
}  // namespace zemt::app::view
