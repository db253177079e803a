// Props of assembly: prop models with meshes, bounds, levels of detail and
// hulls; collision models; placed props with rotation, scale and colliders;
// the counters of the gameplay lists.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zemt-bake/assemble/assemble_props.hpp"

namespace zemt::bake {
namespace {

IrSurface triangle_surface(float x, std::uint32_t material, bool valid = true) {
    IrSurface s;
    for (Vec3f p : {Vec3f{x, 0, 0}, Vec3f{x + 1, 0, 0}, Vec3f{x, 2, 3}}) {
        IrVertex v;
        v.position = p;
        v.normal = {0, 0, 1};
        s.vertices.push_back(v);
    }
    s.indices = valid ? std::vector<std::uint32_t>{0, 1, 2} : std::vector<std::uint32_t>{0, 1, 5};
    s.material = material;
    return s;
}

const std::vector<std::uint8_t> kFlags{0, 0, 0};

TEST(PropModels, MeshesBoundsAndPools) {
    Props props;
    std::uint64_t tangents = 0;
    IrPropModel a;
    a.name = "a";
    a.mass = 12.5f;
    a.surface = 3;
    a.surfaces = {triangle_surface(0, 1), triangle_surface(5, 2, false), triangle_surface(10, 0)};
    PropModel ma = convert_prop_model(a, kFlags, 0, props, tangents);
    EXPECT_EQ(ma.name, "a");
    EXPECT_EQ(ma.mass, 12.5f);
    EXPECT_EQ(ma.surface, 3);
    EXPECT_EQ(ma.meshes, (std::vector<PropMesh>{{1, 0, 3}, {0, 3, 3}}));
    EXPECT_EQ(props.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(props.vertices.size(), 6u);
    EXPECT_EQ(ma.lo, (Vec3{0, 0, -2}));
    EXPECT_EQ(ma.hi, (Vec3{11, 3, 0}));
    EXPECT_EQ(tangents, 6u);

    // A second model's indices count from the vertices already in the pool.
    IrPropModel b;
    b.surfaces = {triangle_surface(0, 0)};
    PropModel mb = convert_prop_model(b, kFlags, 0, props, tangents);
    EXPECT_EQ(mb.meshes, (std::vector<PropMesh>{{0, 6, 3}}));
    EXPECT_EQ(std::vector<std::uint32_t>(props.indices.begin() + 6, props.indices.end()),
              (std::vector<std::uint32_t>{6, 7, 8}));

    // Every surface rejected: no meshes, zero bounds, no levels of detail.
    IrPropModel c;
    c.surfaces = {triangle_surface(50, 0, false)};
    c.lods = {{0, 1, 10.0f}};
    PropModel mc = convert_prop_model(c, kFlags, 0, props, tangents);
    EXPECT_TRUE(mc.meshes.empty());
    EXPECT_EQ(mc.lo, (Vec3{0, 0, 0}));
    EXPECT_EQ(mc.hi, (Vec3{0, 0, 0}));
    EXPECT_TRUE(mc.lods.empty());
}

TEST(PropModels, LevelsOfDetail) {
    struct Case {
        const char* what;
        std::vector<IrPropLod> lods;
        std::vector<std::uint32_t> meshes;  // surface position of each accepted mesh
        std::vector<PropLod> want;
    };
    const Case cases[] = {
        {"second range empty takes the previous", {{0, 2, 100}, {2, 2, 400}}, {0, 1}, {{0, 2, 100}, {0, 2, 400}}},
        {"first range empty keeps no meshes", {{5, 1, 10}, {0, 1, 20}}, {0, 1}, {{2, 0, 10}, {0, 1, 20}}},
        {"count 0 takes nothing from before", {{0, 2, 1}, {1, 0, 2}}, {0, 1}, {{0, 2, 1}, {1, 0, 2}}},
        {"end saturates", {{1, 0xFFFFFFFFu, 5}}, {0, 1, 4}, {{1, 2, 5}}},
        {"ranges over rejected surfaces", {{0, 3, 1}, {3, 2, 2}}, {0, 2, 3}, {{0, 2, 1}, {2, 1, 2}}},
        {"every level empty", {{4, 1, 1}, {6, 2, 2}}, {0, 1}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(map_prop_lods(c.lods, c.meshes), c.want) << c.what;
}

TEST(PropModels, Hulls) {
    IrHull tetra;
    tetra.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    tetra.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    auto h = convert_prop_hull(tetra);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->sizes, (std::vector<std::uint16_t>{3, 3, 3, 3}));
    EXPECT_EQ(h->loops, (std::vector<std::uint16_t>{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}));
    EXPECT_EQ(h->points[2], (Vec3{0, 0, -1}));
    EXPECT_EQ(h->points[3], (Vec3{0, 1, 0}));

    IrHull skipping = tetra;
    skipping.faces.push_back({0, 1});        // too few indices
    skipping.faces.push_back({0, 1, 4});     // names a point past the end
    skipping.faces.push_back({3, 2, 1, 0});  // usable
    h = convert_prop_hull(skipping);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->sizes, (std::vector<std::uint16_t>{3, 3, 3, 3, 4}));

    IrHull three_usable = tetra;
    three_usable.faces[3] = {1, 2, 9};
    EXPECT_FALSE(convert_prop_hull(three_usable));
    IrHull three_points = tetra;
    three_points.points.resize(3);
    three_points.faces = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}};
    EXPECT_FALSE(convert_prop_hull(three_points));
    IrHull many = tetra;
    many.points.resize(65535, Vec3f{0, 0, 0});
    EXPECT_TRUE(convert_prop_hull(many));
    many.points.push_back({0, 0, 0});
    EXPECT_FALSE(convert_prop_hull(many));
}

TEST(CollisionModels, PointsTrianglesAndBounds) {
    IrCollisionModel m;
    m.name = "crate";
    m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 3, 4}};
    m.triangles = {{0, 1, 7}, {0, 1, 2}};
    CollisionModel c = convert_collision_model(m);
    EXPECT_EQ(c.name, "crate");
    EXPECT_EQ(c.mesh.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(c.mesh.vertices[4], (Vec3{2, 4, -3}));
    EXPECT_EQ(c.lo, (Vec3{0, 0, -3}));
    EXPECT_EQ(c.hi, (Vec3{2, 4, 0}));
    CollisionModel empty = convert_collision_model(IrCollisionModel{});
    EXPECT_EQ(empty.lo, (Vec3{0, 0, 0}));
    EXPECT_EQ(empty.hi, (Vec3{0, 0, 0}));
}

TEST(PlacedProps, RotationAndScale) {
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* what;
        std::array<Vec3f, 3> axes;
        Quat want;
    };
    const Case cases[] = {
        {"identity", {Vec3f{1, 0, 0}, Vec3f{0, 1, 0}, Vec3f{0, 0, 1}}, {0, 0, 0, 1}},
        // 90 degrees about the game's up axis is 90 degrees about level +y.
        {"yaw 90", {Vec3f{0, 1, 0}, Vec3f{-1, 0, 0}, Vec3f{0, 0, 1}}, {0, h, 0, h}},
        // 180 degrees about game x is 180 degrees about level x.
        {"roll 180", {Vec3f{1, 0, 0}, Vec3f{0, -1, 0}, Vec3f{0, 0, -1}}, {1, 0, 0, 0}},
        // 90 degrees about game y is 90 degrees about level -z; the method
        // derives it from 4z^2 and gives the sign with z positive.
        {"pitch 90", {Vec3f{0, 0, -1}, Vec3f{0, 1, 0}, Vec3f{1, 0, 0}}, {0, 0, h, -h}},
        {"NaN entry", {Vec3f{NAN, 0, 0}, Vec3f{0, 1, 0}, Vec3f{0, 0, 1}}, {0, 0, 0, 1}},
        // All zero derives (0.5, 0, 0, 0) from 4x^2 = 1: finite and long enough.
        {"all zero", {Vec3f{0, 0, 0}, Vec3f{0, 0, 0}, Vec3f{0, 0, 0}}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Quat q = prop_rotation(c.axes);
        EXPECT_NEAR(q.x, c.want.x, 1e-6) << c.what;
        EXPECT_NEAR(q.y, c.want.y, 1e-6) << c.what;
        EXPECT_NEAR(q.z, c.want.z, 1e-6) << c.what;
        EXPECT_NEAR(q.w, c.want.w, 1e-6) << c.what;
    }
    struct Scale {
        float in, out;
    };
    for (Scale s : {Scale{2.0f, 2.0f}, Scale{0.0f, 1.0f}, Scale{-2.0f, 1.0f}, Scale{INFINITY, 1.0f},
                    Scale{NAN, 1.0f}, Scale{1e-40f, 1e-40f}})
        EXPECT_EQ(prop_scale(s.in), s.out) << s.in;
}

TEST(PlacedProps, SortedPlacedAndColliders) {
    std::vector<CollisionModel> models(2);
    models[0].mesh.vertices = {{-1, -2, -3}, {1, 2, 3}, {1, -2, 3}};
    models[0].mesh.indices = {0, 1, 2};
    models[0].lo = {-1, -2, -3};
    models[0].hi = {1, 2, 3};
    // models[1] has no triangles.

    std::vector<IrProp> placed(5);
    placed[0].model = 2;
    placed[0].entity = 4;
    placed[1].model = 0;
    placed[1].kind = kPropWithCollider;
    placed[1].collision_model = 0;
    placed[1].position = {10, 20, 30};
    placed[1].scale = -1.0f;  // placed with scale 1
    placed[1].collider_flags = 0x44;
    placed[1].motion = 1;
    placed[1].solidity = 2;
    placed[2].model = 2;
    placed[2].entity = -1;
    placed[2].kind = kPropWithCollider;
    placed[2].collision_model = 1;  // no triangles: no collider
    placed[3].model = 1;
    placed[3].kind = kPropWithCollider;
    placed[3].collision_model = 5;  // past the models: no collider
    placed[4].model = 0;
    placed[4].kind = kPropWithCollider;
    placed[4].collision_model = 0;
    placed[4].scale = 2.0f;
    placed[4].rotation = {Vec3f{0, 1, 0}, Vec3f{-1, 0, 0}, Vec3f{0, 0, 1}};  // yaw 90

    Props props;
    auto colliders = place_props(placed, models, props);
    ASSERT_EQ(props.props.size(), 5u);
    // Stable by model: placed 1, 4 (model 0), 3 (model 1), 0, 2 (model 2).
    const std::uint32_t models_in_order[] = {0, 0, 1, 2, 2};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(props.props[i].model, models_in_order[i]) << i;
    EXPECT_EQ(props.props[0].pos, (Vec3{10, 30, -20}));
    EXPECT_EQ(props.props[0].scale3, (Vec3{1, 1, 1}));
    EXPECT_EQ(props.props[0].motion, PropMotion::Dynamic);
    EXPECT_EQ(props.props[0].solidity, PropSolidity::Debris);
    EXPECT_EQ(props.props[1].scale3, (Vec3{2, 2, 2}));
    EXPECT_EQ(props.props[3].entity, 4u);
    EXPECT_FALSE(props.props[4].entity);
    EXPECT_FALSE(props.props[0].variants);

    ASSERT_EQ(colliders.size(), 2u);
    const Collider& c0 = colliders[0];
    EXPECT_EQ(c0.kind, ColliderKind::Prop);
    EXPECT_EQ(c0.flags, 0x44u);
    const Instance& inst = std::get<Instance>(c0.shape);
    EXPECT_EQ(inst.model, 0u);
    EXPECT_EQ(inst.pos, (Vec3{10, 30, -20}));
    EXPECT_EQ(inst.scale3, (Vec3{1, 1, 1}));
    EXPECT_EQ(c0.lo, (Vec3{9, 28, -23}));
    EXPECT_EQ(c0.hi, (Vec3{11, 32, -17}));
    EXPECT_FALSE(c0.source);
    EXPECT_FALSE(c0.material);
    EXPECT_FALSE(c0.breakable);
    // Scale 2 and 90 degrees about +y: x in [-2, 2] goes to z, z in [-6, 6] to x.
    const Collider& c1 = colliders[1];
    EXPECT_NEAR(c1.lo.x, -6, 1e-5);
    EXPECT_NEAR(c1.hi.x, 6, 1e-5);
    EXPECT_NEAR(c1.lo.y, -4, 1e-5);
    EXPECT_NEAR(c1.hi.y, 4, 1e-5);
    EXPECT_NEAR(c1.lo.z, -2, 1e-5);
    EXPECT_NEAR(c1.hi.z, 2, 1e-5);
}

TEST(GameplayCounters, CountTheSceneLists) {
    IrScene s;
    s.breakables.resize(3);
    s.breakables[1].kind = BreakableKind::Wood;
    s.doors.resize(4);
    s.doors[0].kind = Swing{};
    s.doors[2].trigger = DoorTrigger::Use;
    s.doors[3].trigger = DoorTrigger::Use;
    s.triggers.resize(3);
    s.triggers[2].kind = Teleport{0};
    s.hurt_volumes.resize(2);
    s.hurt_volumes[0].kind = Damage{5, 1};
    BakeStats st;
    count_gameplay_lists(s, st);
    EXPECT_EQ(st.breakables, 3u);
    EXPECT_EQ(st.breakables_glass, 2u);
    EXPECT_EQ(st.doors_sliding, 3u);
    EXPECT_EQ(st.doors_swinging, 1u);
    EXPECT_EQ(st.doors_use_key, 2u);
    EXPECT_EQ(st.jump_pads, 2u);
    EXPECT_EQ(st.teleporters, 1u);
    EXPECT_EQ(st.kill_volumes, 1u);
    EXPECT_EQ(st.damage_volumes, 1u);
}

}  // namespace
}  // namespace zemt::bake
