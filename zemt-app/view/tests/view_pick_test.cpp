// Picking: markers and problems, colliders seen through the view's filter,
// surfaces and props, and the choice by pick mode, on worlds built from
// colliders the way the index builds them.

#include <gtest/gtest.h>

#include <random>

#include "zemt-app/view/pick.hpp"
#include "zemt-app/view/tests/view_fixture.hpp"
#include "zemt-diag/props.hpp"
#include "zemt-trace/trace.hpp"

namespace zemt::app::view {
namespace {

using namespace target_tag;
using testing::box_brush;

// A view index over colliders and markers only.
LevelIndex world_of(std::vector<Collider> colliders, std::vector<MarkerBox> markers = {}) {
    LevelIndex ix;
    ix.diag.colliders = colliders;
    ix.diag_index.world = trace::build_sim_world(colliders, {}, {}, {});
    ix.markers = std::move(markers);
    return ix;
}

DebugView options(CollisionMode colliders = CollisionMode::Off, PickMode pick = PickMode::Auto) {
    DebugView o;
    o.colliders = colliders;
    o.pick = pick;
    o.show.bits = ~0u;
    return o;
}

// A wall across the ray along +X at x, a quarter unit thick.
Collider wall(float x, std::uint32_t flags = 0) {
    return box_brush({x, -100, -100}, {x + 0.25f, 100, 100}, flags);
}
MarkerBox marker_at(float x) {
    return {Target(kSpawn, 0), MarkerKinds::Spawns, {x, -10, -10}, {x + 2, 10, 10}};
}

const Vec3 kEye{0, 0, 0};
const Vec3 kAlongX{1, 0, 0};

TEST(ViewPick, AMarkerWinsWithinEightUnitsBehindACollider) {
    const std::vector<unsigned char> all(8, 1);
    for (const auto& [marker, want] : {std::pair{10.0f, kSpawn}, std::pair{20.0f, kCollider}}) {
        const LevelIndex ix = world_of({wall(5)}, {marker_at(marker)});
        const auto hit = trace_pick(ix, options(CollisionMode::Edges), all, nullptr, kEye, kAlongX, true);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->target.tag(), want) << "marker at " << marker;
        if (want == kCollider) {
            EXPECT_EQ(hit->target.index(), 0u);
            EXPECT_NEAR(hit->distance, 5, 1e-4);
            EXPECT_NEAR(hit->point.x, 5, 1e-4);
        } else {
            EXPECT_NEAR(hit->distance, 10, 1e-4);
        }
    }
}

TEST(ViewPick, MarkersAroundTheEyeAreSkippedButProblemsAroundItAreNot) {
    LevelIndex ix = world_of({}, {{Target(kSpawn, 3), MarkerKinds::Spawns, {-5, -5, -5}, {5, 5, 5}}});
    EXPECT_FALSE(trace_pick(ix, options(), {}, nullptr, kEye, kAlongX, false));
    diag::Findings f;
    diag::Finding near("x", diag::Severity::Warn, "near");
    near.position = {3, 0, 0};
    f.findings = {near};
    auto hit = trace_pick(ix, options(), {}, &f, kEye, kAlongX, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target, Target(kProblem, 0));
    EXPECT_EQ(hit->distance, 0.0f);
    // Problems only while their marker kind is shown.
    DebugView o = options();
    o.show.bits = MarkerKinds::Spawns;
    EXPECT_FALSE(trace_pick(ix, o, {}, &f, kEye, kAlongX, false));
    // A marker kind that is not shown is not picked.
    ix.markers[0].lo = {10, -5, -5};
    ix.markers[0].hi = {12, 5, 5};
    o.show.bits = MarkerKinds::Doors;
    EXPECT_FALSE(trace_pick(ix, o, {}, nullptr, kEye, kAlongX, false));
    o.show.bits = MarkerKinds::Spawns;
    EXPECT_TRUE(trace_pick(ix, o, {}, nullptr, kEye, kAlongX, false));
}

TEST(ViewPick, HiddenCollidersAreSeenThroughAtMostEightTracesDeep) {
    for (int hidden : {7, 8}) {
        std::vector<Collider> cs;
        for (int i = 0; i < hidden; ++i) cs.push_back(wall(10.0f * (i + 1)));
        cs.push_back(wall(10.0f * (hidden + 1)));
        std::vector<unsigned char> vis(cs.size(), 0);
        vis.back() = 1;
        const LevelIndex ix = world_of(cs);
        const auto hit = trace_pick(ix, options(CollisionMode::Solids), vis, nullptr, kEye, kAlongX, true);
        if (hidden == 7) {
            ASSERT_TRUE(hit);
            EXPECT_EQ(hit->target, Target(kCollider, 7));
            EXPECT_NEAR(hit->distance, 80, 1e-3);
            EXPECT_NEAR(hit->point.x, 80, 1e-3);
        } else {
            EXPECT_FALSE(hit) << "eight hidden colliders in a row use up the traces";
        }
    }
    // With colliders not drawn the filter does not apply (pick mode colliders).
    const LevelIndex ix = world_of({wall(10), wall(20)});
    const std::vector<unsigned char> none(2, 0);
    auto hit = trace_pick(ix, options(CollisionMode::Off, PickMode::Colliders), none, nullptr, kEye, kAlongX, true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target, Target(kCollider, 0));
    // A visibility list shorter than the colliders hides the ones past it.
    hit = trace_pick(ix, options(CollisionMode::Edges), std::vector<unsigned char>{0, 1}, nullptr, kEye, kAlongX, true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target, Target(kCollider, 1));
    hit = trace_pick(ix, options(CollisionMode::Edges), std::vector<unsigned char>{0}, nullptr, kEye, kAlongX, true);
    EXPECT_FALSE(hit);
    // Colliders neither drawn nor picked for: not tested.
    EXPECT_FALSE(trace_pick(ix, options(), none, nullptr, kEye, kAlongX, true));
    // A zero direction picks no collider.
    EXPECT_FALSE(trace_pick(ix, options(CollisionMode::Edges), std::vector<unsigned char>{1, 1}, nullptr, kEye,
                            Vec3{0, 0, 0}, true));
}

TEST(ViewPick, WaterIsNeverPickedShootthroughAndPlayerthroughAre) {
    const std::vector<unsigned char> all(3, 1);
    const LevelIndex ix = world_of({wall(5, collider_flag::water), wall(10, collider_flag::shootthrough),
                                    wall(15, collider_flag::playerthrough)});
    auto hit = trace_pick(ix, options(CollisionMode::Edges), all, nullptr, kEye, kAlongX, true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target, Target(kCollider, 1));
    hit = trace_pick(ix, options(CollisionMode::Edges), all, nullptr, {12, 0, 0}, kAlongX, true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target, Target(kCollider, 2));
    // A shot passes the shootthrough wall: the landed ray rule stays the default.
    const auto shot = trace::trace_ray(ix.diag_index.world, kEye, kAlongX, 65536);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->collider, 2u);
}

LevelIndex surface_level() {
    Level l = testing::small_level();  // a floor at y 0 and a box collider below it
    LevelIndex ix;
    ix.diag = diag::build_diag_level(l);
    ix.diag_index.world = trace::build_sim_world(l.sim.colliders, {}, {}, {});
    return ix;
}

TEST(ViewPick, SurfacesAndPropsOnlyForClicksAndByPickMode) {
    const LevelIndex ix = surface_level();
    const Vec3 eye{10, 100, 10};
    const Vec3 down{0, -1, 0};
    const std::vector<unsigned char> all(2, 1);
    auto hit = trace_pick(ix, options(), all, nullptr, eye, down, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target, Target(kSurface, 0));
    ASSERT_TRUE(hit->triangle);
    EXPECT_NEAR(hit->distance, 100, 1e-3);
    EXPECT_FALSE(trace_pick(ix, options(), all, nullptr, eye, down, true)) << "the hover query tests no surface";
    // Props mode with no prop under the pointer: the auto choice over the
    // rest, the nearer one, the collider (found first) on a tie.
    const auto col = trace_pick(ix, options(CollisionMode::Edges, PickMode::Colliders), all, nullptr, eye, down, false);
    ASSERT_TRUE(col);
    EXPECT_EQ(col->target, Target(kCollider, 0));
    hit = trace_pick(ix, options(CollisionMode::Edges, PickMode::Props), all, nullptr, eye, down, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target.tag(), col->distance <= 100.0f ? kCollider : kSurface);
    // Surfaces mode takes the surface though the collider came first.
    hit = trace_pick(ix, options(CollisionMode::Edges, PickMode::Surfaces), all, nullptr, eye, down, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target.tag(), kSurface);
    // Markers-and-colliders only never gives a surface, even in surfaces mode.
    hit = trace_pick(ix, options(CollisionMode::Edges, PickMode::Surfaces), all, nullptr, eye, down, true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target.tag(), kCollider);
    DebugView no_surfaces = options();
    no_surfaces.surfaces = false;
    EXPECT_FALSE(trace_pick(ix, no_surfaces, all, nullptr, eye, down, false));
}

TEST(ViewPick, WithNothingHiddenTheColliderIsTheRaysOnAWorldWithoutPassFlags) {
    std::mt19937 rng(47);
    std::uniform_real_distribution<float> pos(-800, 800), size(4, 200), unit(-1, 1);
    std::vector<Collider> cs, plain;
    const std::uint32_t flag_choices[] = {0, 0, collider_flag::shootthrough, collider_flag::playerthrough,
                                          collider_flag::water};
    for (int i = 0; i < 300; ++i) {
        const Vec3 lo{pos(rng), pos(rng), pos(rng)};
        const Vec3 hi{lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)};
        const std::uint32_t flags = flag_choices[rng() % 5];
        cs.push_back(box_brush(lo, hi, flags));
        plain.push_back(box_brush(lo, hi, flags & collider_flag::water));
    }
    const LevelIndex ix = world_of(cs);
    const trace::SimWorld copy = trace::build_sim_world(plain, {}, {}, {});
    const std::vector<unsigned char> all(cs.size(), 1);
    int hits = 0;
    for (int r = 0; r < 10000; ++r) {
        const Vec3 o{pos(rng) * 1.5f, pos(rng) * 1.5f, pos(rng) * 1.5f};
        Vec3 d{unit(rng), unit(rng), unit(rng)};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (len < 1e-3f) continue;
        d = {d.x / len, d.y / len, d.z / len};
        const auto pick = trace_pick(ix, options(CollisionMode::Edges, PickMode::Colliders), all, nullptr, o, d, true);
        const auto ray = trace::trace_ray(copy, o, d, kPickReach);
        const std::optional<std::uint32_t> want = ray ? ray->collider : std::nullopt;
        const std::optional<std::uint32_t> got =
            pick ? std::optional<std::uint32_t>(pick->target.index()) : std::nullopt;
        ASSERT_EQ(got, want) << "ray " << r;
        if (pick) {
            ASSERT_EQ(pick->distance, ray->distance) << "ray " << r;
            ++hits;
        }
    }
    EXPECT_GT(hits, 1000);
}

TEST(ViewPick, MarkersAndProblemsPickTheNearestEntryOfTheExactBoxTest) {
    std::mt19937 rng(4747);
    std::uniform_real_distribution<float> pos(-500, 500), size(0.5f, 64), unit(-1, 1);
    std::vector<MarkerBox> markers;
    for (std::uint32_t i = 0; i < 400; ++i) {
        const Vec3 lo{pos(rng), pos(rng), pos(rng)};
        markers.push_back({Target(kSpawn, i), MarkerKinds::Spawns, lo, {lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)}});
    }
    // Flat and axis-aligned boxes and rays are among them.
    markers.push_back({Target(kSpawn, 400), MarkerKinds::Spawns, {10, -50, -50}, {10, 50, 50}});
    diag::Findings f;
    for (int i = 0; i < 50; ++i) {
        diag::Finding x("p", diag::Severity::Info, "x");
        x.position = {pos(rng), pos(rng), pos(rng)};
        f.findings.push_back(x);
    }
    const LevelIndex ix = world_of({}, markers);
    DebugView o = options(CollisionMode::Off, PickMode::Markers);
    int hits = 0, problems = 0;
    for (int r = 0; r < 10000; ++r) {
        const Vec3 origin{pos(rng), pos(rng), pos(rng)};
        Vec3 d = r % 10 == 0 ? Vec3{1, 0, 0} : Vec3{unit(rng), unit(rng), unit(rng)};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (len < 1e-3f) continue;
        d = {d.x / len, d.y / len, d.z / len};
        // The brute force of the same rules over the exact test.
        std::optional<std::pair<float, Target>> want;
        for (const MarkerBox& m : markers)
            if (auto t = diag::ray_box(origin, d, m.lo, m.hi); t && *t > 0 && (!want || *t < want->first))
                want = std::pair{*t, m.target};
        for (std::uint32_t i = 0; i < f.findings.size(); ++i) {
            const Vec3 p = f.findings[i].position;
            if (auto t = diag::ray_box(origin, d, {p.x - 12, p.y - 12, p.z - 12}, {p.x + 12, p.y + 12, p.z + 12});
                t && (!want || *t < want->first))
                want = std::pair{*t, Target(kProblem, i)};
        }
        const auto hit = trace_pick(ix, o, {}, &f, origin, d, true);
        ASSERT_EQ(hit.has_value(), want.has_value()) << "ray " << r;
        if (hit) {
            ASSERT_EQ(hit->target, want->second) << "ray " << r;
            ASSERT_EQ(hit->distance, want->first) << "ray " << r;
            ++hits;
            problems += hit->target.tag() == kProblem;
        }
    }
    EXPECT_GT(hits, 2000);
    EXPECT_GT(problems, 100);
}

}  // namespace
}  // namespace zemt::app::view
