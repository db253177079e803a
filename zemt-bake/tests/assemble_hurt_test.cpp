// Hurt volumes from trigger brushes: the axis-box form, kept planes, the
// local box and its thinness test.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zemt-bake/assemble/assemble_colliders.hpp"

namespace zemt::bake {
namespace {

std::vector<IrPlane> cube(Vec3f lo, Vec3f hi) {
    return {{{1, 0, 0}, hi[0]},  {{-1, 0, 0}, -lo[0]}, {{0, 1, 0}, hi[1]},
            {{0, -1, 0}, -lo[1]}, {{0, 0, 1}, hi[2]},  {{0, 0, -1}, -lo[2]}};
}

TEST(HurtVolume, FromBrushes) {
    const float s = 1.0f / std::sqrt(2.0f);
    const std::vector<IrPlane> wedge = {
        {{-1, 0, 0}, 0}, {{0, 1, 0}, 10}, {{0, -1, 0}, 0}, {{0, 0, -1}, 0}, {{s, 0, s}, 10.0f * s}};
    const std::pair<Vec3f, Vec3f> box16{{-16, -16, -16}, {16, 16, 16}};
    std::vector<IrPlane> three = cube({0, 0, 0}, {1, 1, 1});
    three.resize(3);
    struct Case {
        const char* what;
        std::vector<IrPlane> planes;
        Vec3f origin;
        std::optional<std::pair<Vec3f, Vec3f>> local;
        bool made;
        std::size_t planes_kept;
        Aabb box;
    };
    const Case cases[] = {
        {"cube keeps only its box", cube({-1, -3, -5}, {2, 4, 6}), {0, 0, 0}, std::nullopt, true, 0,
         {{-1, -5, -4}, {2, 6, 3}}},
        {"cube placed at its origin", cube({-1, -3, -5}, {2, 4, 6}), {10, 20, 30}, box16, true, 0,
         {{9, 25, -24}, {12, 36, -17}}},
        {"wedge keeps its planes", wedge, {0, 0, 0}, std::nullopt, true, 5, {{0, 0, -10}, {10, 10, 0}}},
        {"no planes, a local box", {}, {0, 0, 100}, box16, true, 0, {{-16, 84, -16}, {16, 116, 16}}},
        {"three planes fall back to the local box", three, {0, 0, 100}, box16, true, 0,
         {{-16, 84, -16}, {16, 116, 16}}},
        {"flat local box", {}, {0, 0, 0}, std::pair<Vec3f, Vec3f>{{-16, -16, 4}, {16, 16, 4}}, false, 0, {}},
        {"nothing at all", {}, {0, 0, 0}, std::nullopt, false, 0, {}},
    };
    for (const Case& c : cases) {
        auto v = hurt_volume_from_brush("trigger_hurt", Damage{5, 0.5f}, c.planes, c.origin, c.local);
        ASSERT_EQ(v.has_value(), c.made) << c.what;
        if (!v) continue;
        EXPECT_EQ(v->name, "trigger_hurt") << c.what;
        EXPECT_EQ(v->kind, (HurtKind{Damage{5, 0.5f}})) << c.what;
        EXPECT_EQ(v->planes.size(), c.planes_kept) << c.what;
        EXPECT_NEAR(v->lo.x, c.box.lo.x, 1e-4) << c.what;
        EXPECT_NEAR(v->lo.y, c.box.lo.y, 1e-4) << c.what;
        EXPECT_NEAR(v->lo.z, c.box.lo.z, 1e-4) << c.what;
        EXPECT_NEAR(v->hi.x, c.box.hi.x, 1e-4) << c.what;
        EXPECT_NEAR(v->hi.y, c.box.hi.y, 1e-4) << c.what;
        EXPECT_NEAR(v->hi.z, c.box.hi.z, 1e-4) << c.what;
        EXPECT_FALSE(v->variants) << c.what;
        EXPECT_FALSE(v->variants_not) << c.what;
    }
}

}  // namespace
}  // namespace zemt::bake
