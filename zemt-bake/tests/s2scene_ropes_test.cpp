// Source 2 ropes (their effect's material, the sampled and drooping path,
// the tube draw call), the box of a physics record, and the door and mover
// key readers.

#include <cmath>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/source2/door_motion.hpp"
#include "zemt-bake/source2/physics_bounds.hpp"
#include "zemt-bake/source2/ropes.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_material_writer.hpp"
#include "zemt-bake/tests/source2_resource_writer.hpp"

namespace zemt::bake::source2 {
namespace {

namespace fs = std::filesystem;

IrEntity rope_entity(std::initializer_list<std::pair<std::string, std::string>> keys) {
    IrEntity e;
    for (const auto& [k, v] : keys) e.set(k, v);
    return e;
}

Kv3Tree kv_object(std::vector<Kv3TreeMember> members) { return Kv3Tree(Kv3TreeObject(std::move(members))); }

TEST(Source2Ropes, TheMaterialComesFromTheEffectOrTheDefault) {
    platform::testutil::TempDir tmp;
    // The first m_hMaterial is empty; the second, written with backslashes,
    // sits in an array deeper down.
    const Kv3Tree effect = kv_object({
        {"m_Renderers", Kv3Tree(Kv3TreeArray{kv_object({{"m_hMaterial", Kv3Tree(std::string())}}),
                                          kv_object({{"m_nOrder", Kv3Tree(std::int64_t{1})},
                                                     {"m_hMaterial", Kv3Tree(std::string("materials\\cable\\steel.vmat"))}})})},
    });
    test::put_source2_file(tmp.path() / "particles/wire.vpcf_c",
                           test::write_resource({{"DATA", test::write_kv3(effect)}}));
    test::put_source2_file(tmp.path() / "particles/broken.vpcf_c", std::vector<std::byte>(7, std::byte{1}));
    test::put_source2_file(tmp.path() / "particles/bare.vpcf_c",
                           test::write_resource({{"DATA", test::write_kv3(kv_object({{"m_nOrder", Kv3Tree(std::int64_t{2})}}))}}));
    Source2Vfs vfs;
    vfs.mounts.push_back(source2_dir_mount(tmp.path()));
    struct Case {
        std::optional<std::string> effect;
        std::string material;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "materials/cable/csgo_placeholder_cable.vmat"},
        {"particles/wire.vpcf", "materials/cable/steel.vmat"},
        {"particles/gone.vpcf", "materials/cable/csgo_placeholder_cable.vmat"},
        {"particles/broken.vpcf", "materials/cable/csgo_placeholder_cable.vmat"},
        {"particles/bare.vpcf", "materials/cable/csgo_placeholder_cable.vmat"},
    };
    for (const Case& c : cases) {
        IrEntity e;
        if (c.effect) e.set("effect_name", *c.effect);
        EXPECT_EQ(rope_material(vfs, e), c.material) << c.effect.value_or("(none)");
    }
}

TEST(Source2Ropes, PathNodesSampleDroopAndSkipTheRepeatedPoint) {
    const std::string two_nodes = "0 0 0 0 0 0 0 0 0, 100 0 0,0,0, 0 0 0 0";  // mixed separators
    struct Case {
        std::string nodes;
        std::string slack;
        std::size_t points;
    };
    const std::vector<Case> cases = {
        {"", "", 0},
        {"1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8", "", 0},     // 17 numbers: one node
        {"1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9", "", 13},  // 18: two nodes
        {two_nodes + " 200 0 0 0 0 0 0 0 0", "", 25},     // three nodes: 13 + 12
        {"x1y2", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rope_path_points(rope_entity({{"pathNodes", c.nodes}})).size(), c.points) << c.nodes;

    // Two nodes 100 apart along x, no handles, slack 1: L = 100, s = 5,
    // h = 4 sqrt(187.5), and the middle sample hangs h / 4 below.
    const std::vector<Vec3f> path = rope_path_points(rope_entity({{"pathNodes", two_nodes}, {"slack", "1"}}));
    ASSERT_EQ(path.size(), 13u);
    EXPECT_FLOAT_EQ(path[6][0], 50.0f);
    EXPECT_FLOAT_EQ(path[6][2], -4.0f * std::sqrt(187.5f) / 4.0f);
    EXPECT_EQ(path[0], (Vec3f{0, 0, 0}));
    EXPECT_FLOAT_EQ(path[12][0], 100.0f);
    EXPECT_FLOAT_EQ(path[12][2], 0.0f);
    for (const std::string slack : {"0", "-3"}) {
        const auto straight = rope_path_points(rope_entity({{"pathNodes", two_nodes}, {"slack", slack}}));
        ASSERT_EQ(straight.size(), 13u);
        for (const Vec3f& p : straight) EXPECT_EQ(p[2], 0.0f) << slack;
    }
    // NaN and unreadable slack fall back to 1.
    for (const std::string slack : {"nan", "loose"})
        EXPECT_EQ(rope_path_points(rope_entity({{"pathNodes", two_nodes}, {"slack", slack}})), path) << slack;
}

TEST(Source2Ropes, TheDrawCallIsATubeWithTheRopesTint) {
    const std::string nodes = "0 0 0 0 0 0 0 0 0 100 0 0 0 0 0 0 0 0";
    struct Case {
        std::string radius, tint;
        float expect_radius;
        std::array<float, 3> expect_tint;
    };
    const std::vector<Case> cases = {
        {"0", "255 128 0", 0.5f, {1.0f, 128.0f / 255.0f, 0.0f}},
        {"-1", "1 0.5 0", 0.5f, {1.0f, 0.5f, 0.0f}},
        {"2", "255 128", 2.0f, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        auto call = build_rope_draw_call(rope_entity({{"pathNodes", nodes}, {"radius", c.radius}, {"color_tint", c.tint}}),
                                         "materials/cable/x.vmat");
        ASSERT_TRUE(call) << c.radius;
        EXPECT_EQ(call->material, "materials/cable/x.vmat");
        EXPECT_EQ(call->positions.size(), 13u * 7u);
        EXPECT_EQ(call->indices.size(), 36u * 12u);
        using Colours = std::vector<std::array<std::uint8_t, 4>>;
        EXPECT_EQ(call->colors, Colours(13 * 7, {255, 255, 255, 255}));
        EXPECT_TRUE(call->tangents.empty() && call->blend_params.empty() && !call->lightmap_uvs);
        EXPECT_EQ(call->tint, c.expect_tint) << c.tint;
        EXPECT_EQ(call->alpha, 1.0f);
        // The first ring sits at the first point, a radius away from it.
        const auto& p = call->positions[0];
        EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), c.expect_radius, 1e-4f) << c.radius;
        // v runs one per 8 radii along the drooping path.
        const auto path = rope_path_points(rope_entity({{"pathNodes", nodes}}));
        float run = 0.0f;
        for (std::size_t i = 1; i < path.size(); ++i)
            run += std::hypot(path[i][0] - path[i - 1][0], path[i][1] - path[i - 1][1], path[i][2] - path[i - 1][2]);
        EXPECT_NEAR(call->uvs.back()[1], run / (8.0f * c.expect_radius), 1e-3f) << c.radius;
    }
    EXPECT_FALSE(build_rope_draw_call(rope_entity({{"pathNodes", "0 0 0 0 0 0 0 0 0"}}), "m"));
}

TEST(Source2PhysicsBounds, TheBoxOfEveryVertexPlaced) {
    Source2Physics none;
    EXPECT_FALSE(physics_bounds(none, std::nullopt));
    none.hulls.emplace_back();
    none.meshes.emplace_back();
    EXPECT_FALSE(physics_bounds(none, std::nullopt));

    Source2Physics one;
    one.hulls.push_back(PhysicsHull{{{1, 2, 3}}, {}, 0, 0});
    const PhysicsTransform move{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0};
    const auto box = physics_bounds(one, move);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->lo, (Vec3{11, 2, 3}));
    EXPECT_EQ(box->hi, (Vec3{11, 2, 3}));

    one.meshes.push_back(PhysicsMesh{{{-5, 0, 9}, {0, 7, 0}}, {{0, 1, 1}}, {}, 0, 0});
    const auto both = physics_bounds(one, std::nullopt);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->lo, (Vec3{-5, 0, 0}));
    EXPECT_EQ(both->hi, (Vec3{1, 7, 9}));

    Resource empty;
    auto r = read_resource_physics(empty);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "no PHYS block");
}

TEST(Source2DoorMotion, SpawnFlagsAndSlides) {
    struct Flags {
        std::optional<std::string> text;
        std::uint32_t want;
    };
    for (const Flags& f : std::vector<Flags>{{"12.7", 12}, {"-3", 0}, {"1e12", 4294967295u}, {"lots", 7}, {{}, 7}}) {
        IrEntity e;
        if (f.text) e.set("spawnflags", *f.text);
        EXPECT_EQ(entity_spawnflags(e, 7), f.want) << f.text.value_or("(none)");
    }

    // No movedir: along +x; 64 wide, lip 8: travels 56.
    const Vec3 lo{0, 0, 0}, hi{64, 100, 10};
    auto slide = read_door_slide(IrEntity{}, lo, hi);
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->direction, (Vec3{1, 0, 0}));
    EXPECT_EQ(slide->distance, 56.0f);
    EXPECT_EQ(slide->wait, 4.0f);
    EXPECT_EQ(slide->flags, 0);
    // Thinner than the lip along its direction: no slide.
    EXPECT_FALSE(read_door_slide(IrEntity{}, lo, Vec3{6, 100, 10}));
    // movedir 0 90 0 points along game +y, the level's -z.
    auto up = read_door_slide(rope_entity({{"movedir", "0 90 0"}}), lo, hi);
    ASSERT_TRUE(up);
    EXPECT_NEAR(up->direction.x, 0.0f, 1e-6f);
    EXPECT_NEAR(up->direction.z, -1.0f, 1e-6f);
    EXPECT_NEAR(up->distance, 2.0f, 1e-5f);
    struct Byte {
        std::string flags, wait;
        std::uint8_t want;
    };
    for (const Byte& b : std::vector<Byte>{{"256", "4", 1}, {"0", "-1", 1}, {"0", "4", 0}, {"1024", "4", 1}}) {
        auto s = read_door_slide(rope_entity({{"spawnflags", b.flags}, {"wait", b.wait}}), lo, hi);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->flags, b.want) << b.flags << " " << b.wait;
    }
}

}  // namespace
}  // namespace zemt::bake::source2
