// Apex out-of-bounds volumes: Base64 decoding, the keys a trigger's shape
// is spread over, welding on the 0.01 lattice, connected pieces and their
// order, the move into the level's axes and the two counters.

#include <gtest/gtest.h>

#include <bit>

#include "zemt-bake/apex/oob.hpp"
#include "zemt-bake/tests/apex_support/collision_fixtures.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;
using Box = std::pair<std::array<float, 3>, std::array<float, 3>>;

IrEntity trigger(std::vector<std::pair<std::string, std::string>> keys) {
    IrEntity e;
    e.set("classname", "trigger_out_of_bounds");
    for (auto& [k, v] : keys) e.set(k, v);
    return e;
}

std::string shape(const std::vector<Box>& boxes) { return fixture::base64(fixture::boxes_model(boxes)); }

TEST(ApexOutOfBounds, Base64) {
    EXPECT_EQ(decode_base64("AAAA="), Bytes(3, std::byte{0}));
    EXPECT_EQ(decode_base64("AAAA=!!"), Bytes(3, std::byte{0}));  // nothing after the first "=" is read
    EXPECT_EQ(decode_base64("QUJD"), fixture::text("ABC"));
    EXPECT_EQ(decode_base64("QUI"), fixture::text("AB"));  // two bits left over
    EXPECT_EQ(decode_base64("Q"), Bytes{});
    EXPECT_EQ(decode_base64("+/+/"), (Bytes{std::byte{0xFB}, std::byte{0xFF}, std::byte{0xBF}}));
    EXPECT_EQ(decode_base64(""), Bytes{});
    EXPECT_FALSE(decode_base64("AA AA"));
    EXPECT_FALSE(decode_base64("AAAA\n"));
    EXPECT_FALSE(decode_base64("AA-A"));
    const Bytes model = fixture::boxes_model({Box{{0, 0, 0}, {1, 2, 3}}});
    EXPECT_EQ(decode_base64(fixture::base64(model)), model);
}

TEST(ApexOutOfBounds, WeldingOnTheLattice) {
    auto tri = [](float x) {
        return CollisionTriangle{{Vec3f{x, 0, 0}, Vec3f{5, 0, 0}, Vec3f{5, 5, 0}}};
    };
    // 0.004 and 0.0049 both give key 0: one piece of three points, the first
    // corner kept. 0.004 and 0.006 give keys 0 and 1: four points.
    auto same = out_of_bounds_pieces(std::vector{tri(0.004f), tri(0.0049f)});
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].size(), 3u);
    EXPECT_EQ(same[0][0][0], 0.004f);
    auto apart = out_of_bounds_pieces(std::vector{tri(0.004f), tri(0.006f)});
    ASSERT_EQ(apart.size(), 1u);
    EXPECT_EQ(apart[0].size(), 4u);
    // Halves round away from zero: -0.125 (times 100, -12.5) and -0.13 both
    // give -13.
    auto halves = out_of_bounds_pieces(std::vector{tri(-0.125f), tri(-0.13f)});
    EXPECT_EQ(halves[0].size(), 3u);
    // Two triangles that share no point are two pieces, ordered by their
    // first point's bits: (1, 0, 0) before (-1, 0, 0) (sign bit set).
    auto two = out_of_bounds_pieces(std::vector{
        CollisionTriangle{{Vec3f{-1, 0, 0}, Vec3f{-2, 0, 0}, Vec3f{-2, 1, 0}}},
        CollisionTriangle{{Vec3f{1, 0, 0}, Vec3f{2, 0, 0}, Vec3f{2, 1, 0}}},
    });
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0][0], (Vec3f{1, 0, 0}));
    EXPECT_EQ(two[1][0], (Vec3f{-1, 0, 0}));
    // Joined through a third triangle, in point order.
    auto joined = out_of_bounds_pieces(std::vector{
        CollisionTriangle{{Vec3f{-1, 0, 0}, Vec3f{-2, 0, 0}, Vec3f{-2, 1, 0}}},
        CollisionTriangle{{Vec3f{1, 0, 0}, Vec3f{2, 0, 0}, Vec3f{2, 1, 0}}},
        CollisionTriangle{{Vec3f{2, 1, 0}, Vec3f{7, 7, 7}, Vec3f{-2, 1, 0}}},
    });
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].size(), 7u);
    EXPECT_EQ(joined[0][0], (Vec3f{-1, 0, 0}));
    EXPECT_EQ(joined[0][6], (Vec3f{7, 7, 7}));
}

TEST(ApexOutOfBounds, TriggersToKillVolumes) {
    const std::string one = shape({Box{{1, 2, 3}, {2, 3, 4}}});
    const std::vector<IrEntity> entities{
        trigger({{"targetname", "edge"}, {"origin", "10 20 30"}, {"*coll0", one}}),
        trigger({{"gamemode_survival", "0"}, {"*coll0", one}}),
        trigger({{"gamemode_survival", "1"}, {"*coll0", one}}),
        trigger({{"gamemode_survival", "00"}, {"*coll0", one}}),
        trigger({{"gamemode_survival", " 0"}, {"*coll0", one}}),
        trigger({{"*coll1", one}}),                                          // no key for 0
        trigger({{"*coll0", one.substr(0, 40)}, {"*coll1", one.substr(40)}, {"*coll3", "!"}}),
        trigger({{"*coll0", "AA AA"}}),                                      // unreadable text
        trigger({{"*coll0", fixture::base64(Bytes(15, std::byte{0}))}}),     // too short a model
        trigger({{"*coll0", fixture::base64(Bytes(16, std::byte{0}))}}),     // no headers
        trigger({{"*coll0", shape({Box{{0, 0, 0}, {4, 4, 0}}})}}),           // flat: no volume
        trigger({{"*coll0", shape({Box{{0, 0, 0}, {1, 1, 1}}, Box{{5, 5, 5}, {6, 6, 6}}})}}),
    };
    IrEntity other;
    other.set("classname", "trigger_out_of_bounds_x");
    other.set("*coll0", one);
    std::vector<IrEntity> all = entities;
    all.push_back(other);
    const OutOfBoundsVolumes v = read_out_of_bounds_volumes(all);
    EXPECT_EQ(v.survival_left_out, 1u);
    EXPECT_EQ(v.unreadable, 5u);  // no key 0, bad text, short, no headers, flat
    ASSERT_EQ(v.volumes.size(), 1u + 3 + 1 + 2);
    const HurtVolume& edge = v.volumes[0];
    EXPECT_EQ(edge.name, "edge");
    EXPECT_TRUE(std::holds_alternative<Kill>(edge.kind));
    // (1, 2, 3) with origin (10, 20, 30) is (11, 33, -22) in the level.
    EXPECT_EQ(edge.lo, (Vec3{11, 33, -23}));
    EXPECT_EQ(edge.hi, (Vec3{12, 34, -22}));
    EXPECT_TRUE(edge.planes.empty());  // an axis box
    for (std::size_t i = 1; i < v.volumes.size(); ++i) EXPECT_EQ(v.volumes[i].name, "trigger_out_of_bounds");
    EXPECT_EQ(v.volumes[4].lo, (Vec3{1, 3, -3}));  // joined pieces of text
    // Two boxes without a shared corner: two volumes, (0, 0, 0) first.
    EXPECT_EQ(v.volumes[5].lo, (Vec3{0, 0, -1}));
    EXPECT_EQ(v.volumes[6].lo, (Vec3{5, 5, -6}));
}

TEST(ApexOutOfBounds, APieceThatIsNotABoxKeepsItsPlanes) {
    // A tetrahedron as one triangle leaf of four faces.
    using namespace fixture;
    CollisionHeaderSpec h;
    append_f32s(h.vertices, {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4});
    h.leaves = words_bytes({leaf_header(4, 0), triangle_face(0, 0, 1), triangle_face(0, 0, 2),
                            triangle_face(0, 1, 2), triangle_face(1, 0, 1)});
    h.nodes = collision_node(0, {NodeChild{4, 0}, NodeChild{1, 0}, NodeChild{1, 0}, NodeChild{1, 0}});
    const std::vector<IrEntity> e{trigger({{"*coll0", base64(collision_model({0}, {h}))}})};
    const OutOfBoundsVolumes v = read_out_of_bounds_volumes(e);
    ASSERT_EQ(v.volumes.size(), 1u);
    EXPECT_EQ(v.volumes[0].planes.size(), 4u);
    EXPECT_EQ(v.volumes[0].lo, (Vec3{0, 0, -4}));
    EXPECT_EQ(v.volumes[0].hi, (Vec3{4, 4, 0}));
    EXPECT_EQ(v.unreadable, 0u);
}

}  // namespace
}  // namespace zemt::bake::apex
