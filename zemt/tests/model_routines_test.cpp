#include <cmath>

#include <gtest/gtest.h>

#include "zemt/model.hpp"

namespace {

using namespace zemt;

void expect_near(const Vec3& a, const Vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(ModelDoor, SwingAboutItsHinge) {
    DoorKind swing = Swing{Vec3{10, 0, 0}, 90.0f, Vec3{0, 0, 2}};
    expect_near(transform_point(door_transform_at(swing, 1.0f, false), Vec3{20, 0, 0}), Vec3{10, 10, 0});
    expect_near(transform_point(door_transform_at(swing, 1.0f, true), Vec3{20, 0, 0}), Vec3{10, -10, 0});
    // Points on the hinge line stay where they are; half open is 45 degrees.
    expect_near(transform_point(door_transform_at(swing, 0.5f, false), Vec3{10, 0, 7}), Vec3{10, 0, 7});
    const float h = 10.0f / std::sqrt(2.0f);
    expect_near(transform_point(door_transform_at(swing, 0.5f, false), Vec3{20, 0, 0}), Vec3{10 + h, h, 0});
    const Mat4 m = door_transform_at(swing, 1.0f, false);
    EXPECT_EQ(m[0][3], 0.0f);
    EXPECT_EQ(m[3][3], 1.0f);
}

TEST(ModelDoor, ZeroAxisTurnsAboutUp) {
    DoorKind swing = Swing{Vec3{0, 0, 0}, 90.0f, Vec3{0, 0, 0}};
    // About +Y by 90 degrees: +X goes to -Z.
    expect_near(transform_point(door_transform_at(swing, 1.0f, false), Vec3{1, 5, 0}), Vec3{0, 5, -1});
    DoorKind tiny = Swing{Vec3{0, 0, 0}, 90.0f, Vec3{0.0005f, 0, 0}};  // |axis|^2 below 0.000001
    expect_near(transform_point(door_transform_at(tiny, 1.0f, false), Vec3{1, 5, 0}), Vec3{0, 5, -1});
}

TEST(ModelDoor, ClosedIsIdentity) {
    const Mat4 id = mat4_identity();
    for (const DoorKind& k : {DoorKind{Swing{Vec3{3, 4, 5}, 75.0f, Vec3{1, 2, 3}}}, DoorKind{Slide{Vec3{1, 0, 0}, 64.0f}}}) {
        for (bool rev : {false, true}) {
            const Mat4 m = door_transform_at(k, 0.0f, rev);
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) EXPECT_NEAR(m[c][r], id[c][r], 1e-6f) << c << r;
        }
    }
}

TEST(ModelDoor, SlideIgnoresReverseAndDoesNotNormalise) {
    DoorKind slide = Slide{Vec3{0, 0, 1}, 64.0f};
    for (bool rev : {false, true})
        EXPECT_EQ(transform_point(door_transform_at(slide, 0.5f, rev), Vec3{1, 2, 3}), (Vec3{1, 2, 35}));
    DoorKind longer = Slide{Vec3{0, 2, 0}, 10.0f};
    EXPECT_EQ(transform_point(door_transform_at(longer, 1.0f, false), Vec3{0, 0, 0}), (Vec3{0, 20, 0}));
}

TEST(ModelGameTypes, Names) {
    EXPECT_EQ(game_type_names(0), "none");
    EXPECT_EQ(game_type_names(1u << 11), "none");
    EXPECT_EQ(game_type_names(game_type::free_for_all | game_type::capture_the_flag),
              "free for all, capture the flag");
    EXPECT_EQ(game_type_names(0x7FF | 0xFFFF0000u),
              "free for all, last man standing, team deathmatch, team survivor, follow the leader, "
              "capture and hold, capture the flag, bomb, jump, freeze tag, gun game");
    EXPECT_EQ(game_type_names(game_type::gun_game), "gun game");
}

TEST(ModelMaterialOrder, Keys) {
    using K = MaterialKind;
    auto kind = [](auto f) {
        K k;
        f(k);
        return k;
    };
    const K opaque{};
    const K blended_depth = kind([](K& k) { k.blend = BlendMode::Alpha; k.sort = 9; });
    const K additive = kind([](K& k) { k.blend = BlendMode::Additive; k.depth_write = false; k.sort = 0; });
    // Translucency decides before sort.
    EXPECT_EQ(material_kind_order(blended_depth, additive), std::strong_ordering::less);
    EXPECT_EQ(material_kind_order(additive, blended_depth), std::strong_ordering::greater);
    EXPECT_EQ(material_kind_order(opaque, opaque), std::strong_ordering::equal);
    // Each later key in turn, the earlier ones equal: (lower, higher).
    const std::pair<K, K> steps[] = {
        {kind([](K& k) { k.sort = 1; }), kind([](K& k) { k.sort = 200; })},
        {kind([](K&) {}), kind([](K& k) { k.depth_write = false; })},  // opaque without depth is not translucent
        {kind([](K& k) { k.blend = BlendMode::Alpha; }), kind([](K& k) { k.blend = BlendMode::Multiply; })},
        {kind([](K&) {}), kind([](K& k) { k.alpha_test = AlphaTest::Gt0; })},
        {kind([](K& k) { k.alpha_test = AlphaTest::Gt0; }), kind([](K& k) { k.alpha_test = AlphaTest::Lt128; })},
        {kind([](K& k) { k.alpha_test = AlphaTest::Lt128; }), kind([](K& k) { k.alpha_test = AlphaTest::Ge128; })},
        {kind([](K& k) { k.sky = true; }), kind([](K& k) { k.two_sided = true; })},
        {kind([](K& k) { k.env_map = true; }), kind([](K& k) { k.polygon_offset = true; })},
        {kind([](K& k) { k.no_mips = true; }), kind([](K& k) { k.env_map = true; })},
        {kind([](K& k) { k.sky = true; }), kind([](K& k) { k.no_mips = true; })},
        {kind([](K&) {}), kind([](K& k) { k.sky = true; })},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(material_kind_order(steps[i].first, steps[i].second), std::strong_ordering::less) << i;
        EXPECT_EQ(material_kind_order(steps[i].second, steps[i].first), std::strong_ordering::greater) << i;
    }
}

TEST(ModelLighting, DefaultProfile) {
    const LightingProfile p = default_lighting_profile();
    EXPECT_EQ(p.name, "map");
    EXPECT_FALSE(p.lightmap.has_value());
    EXPECT_FALSE(p.sky.has_value());
    EXPECT_EQ(p.lightmap_scale, (Vec3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(p.ambient, (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(p.sun.has_value());
    EXPECT_EQ(p.light_scale, 1.0f);
    EXPECT_EQ(p.fog_color, (Vec3{0.55f, 0.65f, 0.8f}));
    EXPECT_EQ(p.fog_density, 0.0035f);
    EXPECT_FALSE(p.sky_ambient.has_value());
    EXPECT_FALSE(p.post.has_value());
    for (const auto* f : {&p.fog_start, &p.fog_end, &p.fog_max, &p.fog_height_falloff, &p.fog_height_bottom,
                          &p.fog_height_top})
        EXPECT_FALSE(f->has_value());
    EXPECT_FALSE(p.variants.has_value());
    EXPECT_EQ(static_cast<int>(p.fog_mode), 0);
    EXPECT_EQ(static_cast<int>(p.sun_units), 0);
    EXPECT_FALSE(p.sun_shadow_channel.has_value());
    EXPECT_FALSE(p.sun_baked);
}

}  // namespace
