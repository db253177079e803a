// Halo 2 collision: a collision BSP of one quad laid out byte by byte and
// turned into its fan and its hull, the edge-loop walk's refusals, surface
// keys and orientation, and the corners of trigger boxes.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/collision.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
using halo2test::Record;
using zemt::bake::Vec3f;
using Tri = std::array<std::uint32_t, 3>;

struct Edge {
    std::int16_t start, end, forward, reverse, left, right;
};
struct Surface {
    std::uint16_t plane = 0;
    std::int16_t first_edge = 0;
    std::uint8_t flags = 0;
    std::int16_t material = 0;
};
struct Bsp {
    std::vector<Vec3f> planes;
    std::vector<Surface> surfaces;
    std::vector<Edge> edges;
    std::vector<Vec3f> vertices;
};

// The four blocks, each of the element layout of its table, in a 64-byte
// collision BSP element (planes at 8, surfaces at 40, edges at 48, vertices at 56).
struct Laid {
    h2::Halo2Cache cache;
    h2::CollisionBsp bsp;
};
std::unique_ptr<Laid> lay(const Bsp& in) {
    halo2test::CacheBuilder b;
    std::vector<Record> planes, surfaces, edges, vertices;
    for (const Vec3f& p : in.planes) planes.push_back(Record(16).vec3(0, p[0], p[1], p[2]).f32(12, 99));
    for (const Surface& s : in.surfaces)
        surfaces.push_back(Record(8).u16(0, s.plane).i16(2, s.first_edge).u8(4, s.flags).u8(5, 0).i16(6, s.material));
    for (const Edge& e : in.edges)
        edges.push_back(Record(12).i16(0, e.start).i16(2, e.end).i16(4, e.forward).i16(6, e.reverse).i16(8, e.left).i16(10, e.right));
    for (const Vec3f& v : in.vertices) vertices.push_back(Record(16).vec3(0, v[0], v[1], v[2]));
    Record element(64);
    const auto count = [](const std::vector<Record>& r) { return static_cast<std::uint32_t>(r.size()); };
    element.block(8, count(planes), b.place_block(planes))
        .block(40, count(surfaces), b.place_block(surfaces))
        .block(48, count(edges), b.place_block(edges))
        .block(56, count(vertices), b.place_block(vertices));
    const std::uint32_t at = b.place(element.bytes);
    auto out = std::make_unique<Laid>();
    auto c = h2::read_tag_index("collision.map", halo2test::whole_cache(b.body()).file);
    if (!c) throw std::runtime_error(c.error().to_string());
    out->cache = std::move(*c);
    auto bsp = h2::read_collision_bsp({&out->cache, *h2::translate_address(out->cache, at)}, h2::kStructureCollision);
    if (!bsp) throw std::runtime_error(bsp.error().to_string());
    out->bsp = *bsp;
    return out;
}

// A 10 x 10 quad in z = 0 wound counter-clockwise seen from above, its four
// edges leading round with the surface on their left.
Bsp quad() {
    return {{{0, 0, 1}},
            {{0, 0, 0, 3}},
            {{0, 1, 1, -1, 0, -1}, {1, 2, 2, -1, 0, -1}, {2, 3, 3, -1, 0, -1}, {3, 0, 0, -1, 0, -1}},
            {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}};
}

TEST(Halo2Collision, QuadLaidOutByteByByte) {
    halo2test::CacheBuilder b;
    halo2test::Bytes planes(16, 0), surfaces(8, 0), edges(48, 0), vertices(64, 0);
    halo2test::put_f32(planes, 8, 1.0f);  // normal (0, 0, 1)
    halo2test::put_u16(surfaces, 0, 0);   // plane 0, this side
    halo2test::put_u16(surfaces, 2, 0);   // first edge
    surfaces[4] = 0x04;                   // flag bit 2: key bit 0
    halo2test::put_u16(surfaces, 6, 3);   // material 3
    for (std::uint16_t e = 0; e < 4; ++e) {
        halo2test::put_u16(edges, 12 * e + 0, e);                               // start vertex
        halo2test::put_u16(edges, 12 * e + 2, static_cast<std::uint16_t>((e + 1) % 4));  // end vertex
        halo2test::put_u16(edges, 12 * e + 4, static_cast<std::uint16_t>((e + 1) % 4));  // forward edge
        halo2test::put_u16(edges, 12 * e + 6, 0xFFFF);                          // reverse edge
        halo2test::put_u16(edges, 12 * e + 8, 0);                               // left surface
        halo2test::put_u16(edges, 12 * e + 10, 0xFFFF);                         // right surface
    }
    const float corners[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (std::size_t v = 0; v < 4; ++v) {
        halo2test::put_f32(vertices, 16 * v + 0, corners[v][0]);
        halo2test::put_f32(vertices, 16 * v + 4, corners[v][1]);
    }
    halo2test::Bytes element(64, 0);
    const auto block = [&](std::size_t at, std::uint32_t count, const halo2test::Bytes& data) {
        halo2test::put_u32(element, at, count);
        halo2test::put_u32(element, at + 4, b.place(data));
    };
    block(8, 1, planes);
    block(40, 1, surfaces);
    block(48, 4, edges);
    block(56, 4, vertices);
    const std::uint32_t at = b.place(element);
    auto cache = h2::read_tag_index("quad.map", halo2test::whole_cache(b.body()).file);
    ASSERT_TRUE(cache);
    const auto bsp = h2::read_collision_bsp({&*cache, *h2::translate_address(*cache, at)}, h2::kStructureCollision);
    ASSERT_TRUE(bsp) << halo2test::error_of(bsp);
    EXPECT_EQ(bsp->edges.count, 4u);

    EXPECT_EQ(h2::read_collision_surface(*bsp, 0), (h2::CollisionSurface{0, 0, 3, 4, 0}));
    EXPECT_EQ(h2::surface_loop(*bsp, 0), (std::vector<std::int64_t>{0, 1, 2, 3}));
    const auto key = [](std::uint32_t m) { return m == 3 ? 4u : 0u; };
    std::uint64_t bad = 0;
    const h2::CollisionSoup soup = h2::collision_soup(*bsp, 2.0f, key, bad);
    ASSERT_EQ(soup.groups.size(), 1u);
    EXPECT_EQ(soup.groups[0].first, 5u);
    EXPECT_EQ(soup.groups[0].second, (std::vector<Tri>{{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(soup.vertices[2], (Vec3f{20, 20, 0}));

    const auto hulls = h2::collision_bsp_colliders(*bsp, 2.0f, key, bad);
    EXPECT_EQ(bad, 0u);
    ASSERT_EQ(hulls.size(), 1u);
    EXPECT_EQ(hulls[0].flags, 5u);
    EXPECT_EQ(hulls[0].kind, zemt::ColliderKind::Mesh);
    ASSERT_EQ(hulls[0].points.size(), 8u);  // the quad and the same pushed down
    float lo = 1e9f, hi = -1e9f;
    for (const Vec3f& p : hulls[0].points) lo = std::min(lo, p[2]), hi = std::max(hi, p[2]);
    EXPECT_EQ(hi, 0.0f);
    EXPECT_LT(lo, 0.0f);
}

TEST(Halo2Collision, LoopsKeysAndOrientation) {
    struct Case {
        const char* what;
        Bsp bsp;
        std::vector<std::pair<std::uint32_t, std::vector<Tri>>> groups;
        std::uint64_t bad;
    };
    Bsp excluded = quad();
    excluded.surfaces[0].flags = 0x10;
    Bsp negative = quad();
    negative.edges[2].forward = -1;
    Bsp two = quad();
    two.edges[1].forward = 0;
    Bsp outside = quad();
    outside.edges[3].start = 4;
    Bsp far_side = quad();
    far_side.surfaces[0].plane = 0x8000;
    Bsp keyed = quad();  // a second quad over the same vertices by edges of its own
    keyed.surfaces.push_back({0, 4, 0x04, 0});
    for (std::int16_t e = 0; e < 4; ++e)
        keyed.edges.push_back({e, static_cast<std::int16_t>((e + 1) % 4), static_cast<std::int16_t>(4 + (e + 1) % 4), -1, 1, -1});
    Bsp right = quad();  // surface 1 walks the same edges as their right surface, by the reverse links
    for (auto& e : right.edges) e.reverse = static_cast<std::int16_t>((e.forward + 2) % 4);
    right.surfaces.push_back({0, 0, 0, 1});
    Bsp thrice = right;  // more corners than two loops per edge hold: the third is bad
    thrice.surfaces.push_back({0, 0, 0, 1});
    Bsp first_negative = quad();
    first_negative.surfaces[0].first_edge = -1;
    const Case cases[] = {
        {"plain", quad(), {{0, {{0, 1, 2}, {0, 2, 3}}}}, 0},
        {"flag bit 4 leaves it out", excluded, {}, 0},
        {"a negative next edge", negative, {}, 1},
        {"a loop of two", two, {}, 1},
        {"a vertex past the list", outside, {}, 1},
        {"a negative first edge", first_negative, {}, 1},
        {"far side: reversed", far_side, {{0, {{3, 2, 1}, {3, 1, 0}}}}, 0},
        {"flag bit 2 sets key bit 0", keyed, {{0, {{0, 1, 2}, {0, 2, 3}}}, {1, {{0, 1, 2}, {0, 2, 3}}}}, 0},
        // End vertices along the reverse edges: 1, 0, 3, 2; it winds down against the normal.
        {"the right side's walk", right, {{0, {{0, 1, 2}, {0, 2, 3}}}, {8, {{2, 3, 0}, {2, 0, 1}}}}, 0},
        {"a third walk of the same edges", thrice, {{0, {{0, 1, 2}, {0, 2, 3}}}, {8, {{2, 3, 0}, {2, 0, 1}}}}, 1},
    };
    const auto key = [](std::uint32_t m) { return m == 1 ? 8u : 0u; };
    for (const Case& c : cases) {
        const auto laid = lay(c.bsp);
        std::uint64_t bad = 0;
        const h2::CollisionSoup soup = h2::collision_soup(laid->bsp, 1.0f, key, bad);
        EXPECT_EQ(soup.groups, c.groups) << c.what;
        EXPECT_EQ(bad, c.bad) << c.what;
    }
}

TEST(Halo2Collision, PlaneNormalsAndVertices) {
    Bsp b = quad();
    b.planes = {{0, 0, 2}, {0, 0, 0}};
    b.vertices.push_back({1, 2, 3});
    const auto laid = lay(b);
    EXPECT_EQ(h2::surface_plane_normal(laid->bsp, {0, 0, 0, 0, 0}), (Vec3f{0, 0, 1}));
    EXPECT_EQ(h2::surface_plane_normal(laid->bsp, {0x8000, 0, 0, 0, 0}), (Vec3f{-0.0f, -0.0f, -1}));
    EXPECT_FALSE(h2::surface_plane_normal(laid->bsp, {1, 0, 0, 0, 0}));  // no length
    EXPECT_FALSE(h2::surface_plane_normal(laid->bsp, {2, 0, 0, 0, 0}));  // past the list
    EXPECT_FALSE(h2::read_collision_surface(laid->bsp, 1));
    EXPECT_EQ(h2::collision_vertices(laid->bsp).back(), (Vec3f{1, 2, 3}));
}

TEST(Halo2Collision, TriggerBoxCorners) {
    h2::TriggerVolume box;
    box.forward = {1, 0, 0};
    box.up = {0, 0, 1};
    box.extents = {2, 3, 4};
    const auto c = h2::trigger_box_corners(box, 1.0f);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (std::array<Vec3f, 8>{{{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, 0}, {0, 0, 4}, {2, 0, 4}, {0, 3, 4}, {2, 3, 4}}}));
    box.position = {1, 1, 1};
    box.forward = {0, 5, 0};  // unit length first; left = up x forward = (-1, 0, 0)
    EXPECT_EQ((*h2::trigger_box_corners(box, 2.0f))[7], (Vec3f{-4, 6, 10}));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Bad {
        const char* what;
        Vec3f forward, up, position, extents;
    };
    const Bad bad[] = {
        {"forward along up", {0, 0, 3}, {0, 0, 1}, {}, {1, 1, 1}},
        {"no forward", {0, 0, 0}, {0, 0, 1}, {}, {1, 1, 1}},
        {"a NaN corner", {1, 0, 0}, {0, 0, 1}, {nan, 0, 0}, {1, 1, 1}},
        {"a NaN extent", {1, 0, 0}, {0, 0, 1}, {}, {1, nan, 1}},
        {"a NaN direction", {nan, 0, 0}, {0, 0, 1}, {}, {1, 1, 1}},
    };
    for (const Bad& b : bad) {
        h2::TriggerVolume v;
        v.forward = b.forward, v.up = b.up, v.position = b.position, v.extents = b.extents;
        EXPECT_FALSE(h2::trigger_box_corners(v, 1.0f)) << b.what;
    }
}

}  // namespace
