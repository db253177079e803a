// Apex door lights: the floor a door takes (under it, within 256 units, the
// highest of stacked floors, none above its middle, slopes within 60
// degrees), the lightmap coordinates of its vertices from clamped weights,
// and the 2-D helpers.

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt-bake/apex/doorlight.hpp"

namespace zemt::bake::apex {
namespace {

IrFace floor_face(std::array<Vec3f, 3> corners, std::uint32_t page, bool lit = true) {
    IrFace f;
    const Vec2f uv[3] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}};
    for (int i = 0; i < 3; ++i) {
        IrVertex v;
        v.position = corners[std::size_t(i)];
        v.lightmap_uv = uv[i];
        f.vertices.push_back(v);
    }
    f.indices = {0, 1, 2};
    f.lightmap_mode = lit ? kLightmapPage : kLightmapFullbright;
    f.lightmap_page = page;
    return f;
}

// A door: a column of two vertices from (x, y, z0) to (x, y, z1).
IrModel door_at(float x, float y, float z0, float z1) {
    IrModel m;
    IrFace f;
    IrVertex a, b;
    a.position = {x, y, z0};
    b.position = {x, y, z1};
    f.vertices = {a, b};
    f.lightmap_mode = kLightmapFullbright;
    m.faces.push_back(f);
    return m;
}

TEST(ApexDoorLight, TheFloorADoorTakes) {
    IrModel world;
    world.faces.push_back(floor_face({Vec3f{0, 0, 0}, Vec3f{100, 0, 0}, Vec3f{0, 100, 0}}, 3));     // 0: floor
    world.faces.push_back(floor_face({Vec3f{0, 0, 50}, Vec3f{100, 0, 50}, Vec3f{0, 100, 50}}, 4));  // 1: higher
    world.faces.push_back(floor_face({Vec3f{0, 0, 500}, Vec3f{100, 0, 500}, Vec3f{0, 100, 500}}, 5));  // above
    world.faces.push_back(floor_face({Vec3f{0, 0, 0}, Vec3f{100, 0, 0}, Vec3f{0, 100, 0}}, 6, false)); // unlit
    std::vector<IrModel> doors{door_at(10, 10, 0, 200),      // over both: the higher (page 4)
                               door_at(-100, 10, 0, 200),    // 100 outside: taken
                               door_at(-300, 10, 0, 200),    // 300 outside: none
                               IrModel{}};                   // no vertices
    EXPECT_EQ(light_doors_from_floor(world, doors), 2u);
    EXPECT_EQ(doors[0].faces[0].lightmap_mode, kLightmapPage);
    EXPECT_EQ(doors[0].faces[0].lightmap_page, 4u);
    EXPECT_EQ(doors[1].faces[0].lightmap_page, 4u);
    EXPECT_EQ(doors[2].faces[0].lightmap_mode, kLightmapFullbright);
    // Slopes: a 50-degree one is a floor, a 70-degree one and a wall are not.
    auto slope = [](float degrees) {
        const float t = std::tan(degrees * 3.14159265f / 180.0f);
        return floor_face({Vec3f{0, 0, 0}, Vec3f{100, 0, 100 * t}, Vec3f{0, 100, 0}}, 9);
    };
    for (auto [deg, want] : {std::pair{50.0f, 1u}, std::pair{70.0f, 0u}}) {
        IrModel w;
        w.faces.push_back(slope(deg));
        std::vector<IrModel> d{door_at(10, 10, 0, 1000)};
        EXPECT_EQ(light_doors_from_floor(w, d), want) << deg;
    }
    IrModel wall;
    wall.faces.push_back(floor_face({Vec3f{0, 0, 0}, Vec3f{100, 0, 0}, Vec3f{0, 0, 100}}, 9));
    std::vector<IrModel> d{door_at(10, 0, 0, 1000)};
    EXPECT_EQ(light_doors_from_floor(wall, d), 0u);
    std::vector<IrModel> none;
    EXPECT_EQ(light_doors_from_floor(world, none), 0u);
}

TEST(ApexDoorLight, VertexCoordinatesFromClampedWeights) {
    IrModel world;
    world.faces.push_back(floor_face({Vec3f{0, 0, 0}, Vec3f{100, 0, 0}, Vec3f{0, 100, 0}}, 7));
    IrModel door = door_at(10, 10, 0, 100);
    // Above corner 1, and at a + 2(c - a) = (0, 200): weights (-1, 0, 2)
    // clamped to (0, 0, 2): corner 2's coordinates.
    IrVertex c1, far;
    c1.position = {100, 0, 50};
    far.position = {0, 200, 50};
    door.faces[0].vertices.push_back(c1);
    door.faces[0].vertices.push_back(far);
    std::vector<IrModel> doors{door};
    ASSERT_EQ(light_doors_from_floor(world, doors), 1u);
    const auto& v = doors[0].faces[0].vertices;
    EXPECT_NEAR(v[2].lightmap_uv[0], 0.9f, 1e-6);
    EXPECT_NEAR(v[2].lightmap_uv[1], 0.1f, 1e-6);
    EXPECT_NEAR(v[3].lightmap_uv[0], 0.1f, 1e-6);
    EXPECT_NEAR(v[3].lightmap_uv[1], 0.9f, 1e-6);
}

TEST(ApexDoorLight, Helpers) {
    const std::array<Point2, 3> t{Point2{0, 0}, Point2{1, 0}, Point2{0, 1}};
    EXPECT_EQ(barycentric_2d({1, 0}, t), (std::array<float, 3>{0, 1, 0}));
    EXPECT_FALSE(barycentric_2d({0, 0}, {Point2{0, 0}, Point2{1, 1}, Point2{2, 2}}));
    EXPECT_EQ(closest_point_on_triangle_2d({2, 0}, t), (Point2{1, 0}));
    EXPECT_EQ(closest_point_on_triangle_2d({-1, -1}, t), (Point2{0, 0}));  // a tie of edges 0-1 and 2-0: 0-1
    EXPECT_EQ(closest_point_on_triangle_2d({0.5f, -3}, t), (Point2{0.5f, 0}));
}

TEST(ApexDoorLight, FarTrianglesTestEveryDoorAndThreadsAgree) {
    IrModel world;
    // A triangle with a far corner: its box covers far more than 64 cells.
    world.faces.push_back(floor_face({Vec3f{0, 0, 0}, Vec3f{3e38f, 0, 0}, Vec3f{0, 3e38f, 0}}, 1));
    for (int i = 0; i < 40; ++i)
        world.faces.push_back(floor_face({Vec3f{float(i * 300), 0, float(i)}, Vec3f{float(i * 300 + 200), 0, float(i)},
                                          Vec3f{float(i * 300), 200, float(i)}},
                                         std::uint32_t(10 + i)));
    std::vector<IrModel> doors;
    for (int i = 0; i < 30; ++i) doors.push_back(door_at(float(i * 400 + 20), 20, 0, 300));
    std::vector<IrModel> one = doors, eight = doors;
    std::uint64_t a = 0, b = 0;
    platform::pool::with_threads(1, [&] { a = light_doors_from_floor(world, one); });
    platform::pool::with_threads(8, [&] { b = light_doors_from_floor(world, eight); });
    EXPECT_EQ(a, 30u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(one, eight);
}

// Doors close together are found through a table of cells over their box;
// one door far away makes that box too large and a map is used instead.
// Both give the same doors the same light.
TEST(ApexDoorLight, NearAndFarDoorsTakeTheSameLight) {
    IrModel world;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const float x0 = float(x) * 150.0f, y0 = float(y) * 150.0f, z = float((x + y) % 3) * 10.0f;
            world.faces.push_back(floor_face({Vec3f{x0, y0, z}, Vec3f{x0 + 150, y0, z}, Vec3f{x0, y0 + 150, z}},
                                             std::uint32_t(8 * y + x)));
        }
    std::vector<IrModel> near;
    for (int i = 0; i < 40; ++i) near.push_back(door_at(float(i % 8) * 140.0f + 30.0f, float(i / 8) * 230.0f + 40.0f, 0, 200));
    std::vector<IrModel> with_far = near;
    with_far.push_back(door_at(1e12f, -1e12f, 0, 200));
    const std::uint64_t lit_near = light_doors_from_floor(world, near);
    EXPECT_EQ(lit_near, 40u);
    EXPECT_EQ(light_doors_from_floor(world, with_far), lit_near);
    EXPECT_EQ(with_far.back().faces[0].lightmap_mode, kLightmapFullbright);
    with_far.pop_back();
    EXPECT_EQ(near, with_far);

    // A door and a floor so far out that their cells saturate at the largest
    // one: the door takes that floor.
    IrModel far_world;
    far_world.faces.push_back(floor_face({Vec3f{3e21f, 0, 0}, Vec3f{6e21f, 0, 0}, Vec3f{3e21f, 1e-5f, 0}}, 7));
    std::vector<IrModel> far_door{door_at(4e21f, 5e-6f, 0, 200)};
    EXPECT_EQ(light_doors_from_floor(far_world, far_door), 1u);
    EXPECT_EQ(far_door[0].faces[0].lightmap_page, 7u);
}

}  // namespace
}  // namespace zemt::bake::apex
