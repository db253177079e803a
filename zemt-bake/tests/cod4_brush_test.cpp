// Collision brushes, their sides and planes: sides found in the collision
// map's side array by index, sides read in place through offset pointers
// (and the bound on how many), inline sides with inline planes, and planes
// that run past the zone.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "zemt-bake/cod4/zone/brush.hpp"
#include "zemt-bake/tests/cod4_zone_fixtures.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace z4 = zemt::bake::cod4::zone;
using cod4test::INL;
using cod4test::Rec;

// Block 4 offset `o` as an offset pointer.
std::uint32_t at4(std::uint32_t o) { return ((4u << 28) | o) + 1; }

// Three sides at 0 (materials 10, 11, 12), each pointing at its plane in
// the plane array at 36 (normals along x, y, z; dists 1, 2, 3); the whole
// zone read as one block 4 allocation, so every offset names its own byte.
struct SideArrayZone {
    std::vector<std::uint8_t> bytes;
    SideArrayZone(std::size_t extra = 0) {
        Rec r(96 + extra);
        for (std::uint32_t k = 0; k < 3; ++k) {
            r.u32(12 * k, at4(36 + 20 * k)).u32(12 * k + 4, 10 + k);
            r.f32(36 + 20 * k + 4 * k, 1.0f).f32(36 + 20 * k + 12, float(k + 1)).u32(36 + 20 * k + 16, 0xABCD0000u + k);
        }
        bytes = r.b;
    }
    iw::ZoneStream stream() const {
        iw::ZoneStream s(iw::Bytes(bytes), 0, iw::IW3_ZONE_LAYOUT);
        s.push_block(4);
        EXPECT_TRUE(s.read_stream_bytes(bytes.size()));
        return s;
    }
};

Rec brush(std::uint32_t sides, std::uint32_t count, std::uint32_t edges = 0) {
    return Rec(80).u32(28, count).u32(32, sides).u32(48, edges);
}

TEST(Cod4Brush, SidesFoundElsewhere) {
    const SideArrayZone z;
    struct Case {
        const char* what;
        std::uint32_t sides, count;
        std::optional<std::uint64_t> side_array;
        std::uint64_t first;
        std::vector<z4::ClipBrushSide> appended;
    };
    const Case cases[] = {
        {"the third entry of the side array", at4(24), 5, 0, 2, {}},
        {"no side array: the sides are read in place", at4(12), 2, std::nullopt, 0,
         {{{0, 1, 0}, 2, 11}, {{0, 0, 1}, 3, 12}}},
        // 6 bytes into the first side: plane pointer = bytes 6..9 (0), material = bytes 10..13
        {"6 bytes into a side", at4(6), 1, 0, 0, {{{0, 0, 0}, 0, 0x00390000u}}},
        {"no sides", 0, 3, 0, 0, {}},
    };
    for (const Case& c : cases) {
        iw::ZoneStream s = z.stream();
        z4::BrushSideList list;
        auto first = z4::read_brush(s, iw::Bytes(brush(c.sides, c.count).b), c.side_array, list);
        ASSERT_TRUE(first) << c.what << ": " << first.error().to_string();
        EXPECT_EQ(*first, c.first) << c.what;
        EXPECT_EQ(list.sides, c.appended) << c.what;
        EXPECT_EQ(s.cursor, z.bytes.size()) << c.what;  // nothing read from the stream
    }
}

TEST(Cod4Brush, PlanePointers) {
    const SideArrayZone z;
    iw::ZoneStream s = z.stream();
    auto p = z4::resolve_plane_pointer(s, at4(56), true);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (z4::ResolvedPlane{{0, 1, 0}, 2, {0x01, 0x00, 0xCD, 0xAB}}));
    // Inline in an owner found elsewhere: read with the owner before, a zero plane now.
    auto inl = z4::resolve_plane_pointer(s, INL, false);
    ASSERT_TRUE(inl);
    EXPECT_EQ(*inl, z4::ResolvedPlane{});
    EXPECT_EQ(*z4::resolve_plane_pointer(s, 0, true), z4::ResolvedPlane{});
    // 12 bytes before the end: the 20 plane bytes run past the zone.
    auto past = z4::resolve_plane_pointer(s, at4(84), true);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().to_string().rfind("20 bytes at 0x54 run past the zone at 0x", 0), 0u) << past.error().to_string();
    // A side read in place whose plane does so fails the same way.
    Rec bad(108);
    bad.raw(0, z.bytes.data(), 96).u32(96, at4(95)).u32(100, 7);
    iw::ZoneStream t(iw::Bytes(bad.b), 0, iw::IW3_ZONE_LAYOUT);
    t.push_block(4);
    ASSERT_TRUE(t.read_stream_bytes(bad.b.size()));
    z4::BrushSideList list;
    auto b = z4::read_brush(t, iw::Bytes(brush(at4(96), 1).b), std::nullopt, list);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().to_string().rfind("20 bytes at 0x5f run past the zone", 0), 0u) << b.error().to_string();
}

TEST(Cod4Brush, InlineSidesAndPlanes) {
    // Laid out: two sides (12 bytes each: plane pointer, material), the first
    // side's plane inline, the second's an offset to the first's plane; then
    // the edges byte.
    Rec r(24 + 20 + 1);
    r.u32(0, INL).u32(4, 3).u32(12, at4(24)).u32(16, 4);
    r.f32(24 + 8, 1.0f).f32(24 + 12, 64.0f).u32(24 + 16, 0x01020304);
    r.u8(44, 0x7F);
    iw::ZoneStream s(iw::Bytes(r.b), 0, iw::IW3_ZONE_LAYOUT);
    s.push_block(4);
    z4::BrushSideList list;
    list.sides.push_back({{1, 0, 0}, 8, 1});  // the collision map's own sides come first
    auto first = z4::read_brush(s, iw::Bytes(brush(INL, 2, INL).b), std::nullopt, list);
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(*first, 1u);
    ASSERT_EQ(list.sides.size(), 3u);
    EXPECT_EQ(list.sides[1], (z4::ClipBrushSide{{0, 0, 1}, 64, 3}));
    EXPECT_EQ(list.sides[2], (z4::ClipBrushSide{{0, 0, 1}, 64, 4}));
    EXPECT_EQ(s.cursor, r.b.size());
    EXPECT_EQ(s.blocks[4].position, 45u);

    // The same sides found through an offset: their inline plane was read before.
    auto again = z4::read_brush_sides(s, at4(0), 2);
    ASSERT_TRUE(again && *again);
    EXPECT_FALSE((*again)->read_now);
    EXPECT_EQ((*again)->planes[0], z4::ResolvedPlane{});
    EXPECT_EQ((*again)->planes[1].dist, 64.0f);
    EXPECT_EQ(s.cursor, r.b.size());
}

// A hostile zone of 65,535 brushes each claiming a quarter of the sides the
// zone could hold: the sides read in place are bounded all together.
TEST(Cod4Brush, SidesReadInPlaceAreBounded) {
    const SideArrayZone z(96 * 12);
    iw::ZoneStream s = z.stream();
    z4::BrushSideList list;
    const std::uint32_t quarter = static_cast<std::uint32_t>(z.bytes.size() / 12 / 4);
    std::uint32_t brushes = 0;
    platform::Status failed;
    for (; brushes < 65535; ++brushes) {
        auto r = z4::read_brush(s, iw::Bytes(brush(at4(96), quarter).b), std::nullopt, list);  // zeros there
        if (!r) {
            failed = std::unexpected(r.error());
            break;
        }
    }
    ASSERT_FALSE(failed);
    EXPECT_EQ(brushes, 4u);
    EXPECT_EQ(failed.error().to_string().rfind(
                  "brush sides read through offset pointers pass 104 in a 1248-byte zone at 0x", 0),
              0u)
        << failed.error().to_string();
    EXPECT_LE(list.sides.size(), z.bytes.size() / 12);
    // A single brush claiming 2^32 - 1 sides fails before reading one.
    z4::BrushSideList other;
    auto huge = z4::read_brush(s, iw::Bytes(brush(at4(0), 0xFFFFFFFFu).b), std::nullopt, other);
    ASSERT_FALSE(huge);
    EXPECT_TRUE(other.sides.empty());
}

}  // namespace
