// One Source map laid out by (offset, bytes) rows: the header with its lump
// directory, then a plane, four vertices, five edges, four surface edges, a
// texture-data record with its name, a texture info, one lit face, its
// lightmap block and the world model; baked through the scene's stages.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/testing.hpp"
#include "zemt-bake/source/scene.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace sourceworld_bytes_cases {

namespace src = zemt::bake::source;
using Bytes = std::vector<std::byte>;

Bytes le32(std::uint32_t v) {
    return {std::byte(v & 0xFF), std::byte(v >> 8 & 0xFF), std::byte(v >> 16 & 0xFF), std::byte(v >> 24)};
}
Bytes f32(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return le32(u);
}
Bytes le16(std::uint16_t v) { return {std::byte(v & 0xFF), std::byte(v >> 8)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes raw(std::initializer_list<unsigned> b) {
    Bytes out;
    for (unsigned v : b) out.push_back(std::byte(v));
    return out;
}
// A directory entry of lump i: offset, length, version 0, four-cc 0.
std::pair<std::size_t, Bytes> entry(int i, std::uint32_t offset, std::uint32_t length) {
    return {8 + 16 * static_cast<std::size_t>(i), cat({le32(offset), le32(length), le32(0), le32(0)})};
}

TEST(SourceSceneBytes, OneLitFaceLaidOutByRows) {
    const std::vector<std::pair<std::size_t, Bytes>> rows = {
        {0, raw({0x56, 0x42, 0x53, 0x50})},  // "VBSP"
        {4, le32(20)},                        // version
        entry(1, 1036, 20), entry(3, 1056, 48), entry(12, 1104, 20), entry(13, 1124, 16), entry(2, 1140, 32),
        entry(43, 1172, 6), entry(44, 1180, 4), entry(6, 1184, 72), entry(7, 1256, 56), entry(8, 1312, 16),
        entry(14, 1328, 48),
        {1032, le32(7)},  // map revision
        // lump 1: plane (0, 0, 1), distance 0, type 2
        {1036, cat({f32(0), f32(0), f32(1), f32(0), le32(2)})},
        // lump 3: the four corners
        {1056, cat({f32(0), f32(0), f32(0), f32(64), f32(0), f32(0), f32(64), f32(64), f32(0), f32(0), f32(64), f32(0)})},
        // lump 12: edge 0 unused, then 0-1, 1-2, 2-3, 3-0
        {1104, cat({le16(0), le16(0), le16(0), le16(1), le16(1), le16(2), le16(2), le16(3), le16(3), le16(0)})},
        // lump 13: surface edges 1 to 4
        {1124, cat({le32(1), le32(2), le32(3), le32(4)})},
        // lump 2: reflectivity, name entry 0, 64 x 64 (view 64 x 64)
        {1140, cat({f32(0.5f), f32(0.5f), f32(0.5f), le32(0), le32(64), le32(64), le32(64), le32(64)})},
        // lump 43: "DEV/A" and its zero; lump 44: its offset 0
        {1172, raw({'D', 'E', 'V', '/', 'A', 0})},
        {1180, le32(0)},
        // lump 6: texture axes s (1, 0, 0, 0) t (0, 1, 0, 0); lightmap axes over 64 units; flags 0; texdata 0
        {1184, cat({f32(1), f32(0), f32(0), f32(0), f32(0), f32(1), f32(0), f32(0), f32(1 / 64.0f), f32(0), f32(0),
                    f32(0), f32(0), f32(1 / 64.0f), f32(0), f32(0), le32(0), le32(0)})},
        // lump 7: plane 0, side 0, on node 0, first edge 0, 4 edges, texinfo 0, no displacement, fog -1,
        // styles 0 255 255 255, light offset 0, area 0, lightmap mins (0, 0) and size (1, 1), original -1,
        // no primitives, smoothing 0
        {1256, cat({le16(0), raw({0, 0}), le32(0), le16(4), le16(0), le16(0xFFFF), le16(0xFFFF), raw({0, 255, 255, 255}),
                    le32(0), f32(0), le32(0), le32(0), le32(1), le32(1), le32(0xFFFFFFFF), le16(0), le16(0), le32(0)})},
        // lump 8: 2 x 2 samples: (255, 255, 255, 0), (255, 0, 0, 1), then two (0, 0, 0, 0)
        {1312, raw({255, 255, 255, 0, 255, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})},
        // lump 14: bounds (0, 0, 0) to (64, 64, 0), origin 0, head node 0, faces 0 and 1
        {1328, cat({f32(0), f32(0), f32(0), f32(64), f32(64), f32(0), f32(0), f32(0), f32(0), le32(0), le32(0), le32(1)})},
    };
    Bytes map(1376, std::byte{0});
    for (const auto& [offset, bytes] : rows) std::memcpy(map.data() + offset, bytes.data(), bytes.size());

    platform::testutil::TempDir tmp;
    sourcetest::write_file(tmp / "game/maps/rows.bsp", map);
    const src::SourceVfs vfs{{src::dir_mount(tmp / "game")}};
    zemt::bake::Options options = zemt::bake::options_default();
    options.map = "rows";
    zemt::bake::BakeStats report{"rows"};
    zemt::bake::NoProgress progress;
    auto w = src::build_source_scene_world(vfs, options, report, progress);
    ASSERT_TRUE(w.has_value()) << w.error().to_string();
    EXPECT_EQ(w->map.map_revision, 7);
    EXPECT_EQ(src::source_texdata_name(w->map, 0), "dev/a");
    EXPECT_EQ(report.source_faces, 1u);
    EXPECT_EQ(report.source_lightmaps, 1u);
    ASSERT_EQ(w->scene.models.size(), 1u);
    ASSERT_EQ(w->scene.models[0].faces.size(), 1u);
    const auto& face = w->scene.models[0].faces[0];
    ASSERT_EQ(face.vertices.size(), 4u);
    EXPECT_EQ(face.vertices[2].position, (zemt::bake::Vec3f{64, 64, 0}));
    EXPECT_EQ(face.vertices[2].uv, (zemt::bake::Vec2f{1, 1}));
    EXPECT_EQ(face.vertices[2].lightmap_uv, (zemt::bake::Vec2f{1, 1}));
    EXPECT_EQ(face.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(face.lightmap_mode, zemt::bake::kLightmapPage);
    ASSERT_EQ(w->geometry.pages.size(), 1u);
    const auto& page = w->geometry.pages[0];
    EXPECT_EQ(page.width, 2u);
    EXPECT_EQ(page.height, 2u);
    for (float c : page.texels[0]) EXPECT_NEAR(c, 0.991834f, 1e-5f);  // LDR: through the 8-bit page
    EXPECT_EQ(w->geometry.face_lightmaps, (std::map<std::uint32_t, std::uint32_t>{{0, 0}}));
}

}  // namespace sourceworld_bytes_cases
