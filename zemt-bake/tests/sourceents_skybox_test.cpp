// The 3D skybox room over maps laid out byte by byte: two rooms split by the
// plane x = 0 (the world, area 1, in front; the small room, area 2, behind),
// faces listed by leaves and detail faces listed by none, and the checks
// that keep a room in the map.

#include <gtest/gtest.h>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/skybox3d.hpp"
#include "zemt-bake/tests/source_vbsp_writer.hpp"

namespace sourceents_skybox_cases {

namespace src = zemt::bake::source;
using vbsptest::Bytes;
using vbsptest::put16;
using vbsptest::put32;
using vbsptest::putf;

void puti16(Bytes& b, int v) { put16(b, static_cast<std::uint32_t>(static_cast<std::uint16_t>(v))); }

struct Layout {
    std::int32_t node_plane = 0;
    std::uint16_t room_area = 2;
    std::int32_t detail_face_first_edge = 6;  // 6: one corner outside the room; 3: all inside
    std::int32_t world_faces = 6;             // model 0's face count
};

Bytes leaf(std::uint16_t area, std::array<int, 6> box, std::uint16_t first_face, std::uint16_t faces,
           std::uint16_t first_brush, std::uint16_t brushes) {
    Bytes b;                               // 32 bytes (version 20)
    put32(b, 1);                           // 0 contents
    puti16(b, 0);                          // 4 cluster
    put16(b, area | (3u << 9));            // 6 area (low 9 bits), flags 3
    for (int v : box) puti16(b, v);        // 8 mins, 14 maxs
    put16(b, first_face);                  // 20
    put16(b, faces);                       // 22
    put16(b, first_brush);                 // 24
    put16(b, brushes);                     // 26
    puti16(b, -1);                         // 28 water data
    put16(b, 0);                           // 30
    return b;
}

Bytes face(std::int32_t first_edge) {
    Bytes b;               // 56 bytes
    put16(b, 0);           // 0 plane
    b.push_back(std::byte{0});
    b.push_back(std::byte{0});
    put32(b, static_cast<std::uint32_t>(first_edge));  // 4 first edge
    puti16(b, 3);          // 8 edge count
    puti16(b, 0);          // 10 texinfo
    puti16(b, -1);         // 12 dispinfo
    puti16(b, -1);         // 14 fog volume
    b.resize(56, std::byte{0});
    return b;
}

Bytes map_bytes(const Layout& l) {
    Bytes planes;  // plane 0: x = 0
    for (float f : {1.0f, 0.0f, 0.0f, 0.0f}) putf(planes, f);
    put32(planes, 0);

    Bytes nodes;  // node 0: front leaf 0, back leaf 1
    put32(nodes, static_cast<std::uint32_t>(l.node_plane));
    put32(nodes, 0xFFFFFFFFu);  // -1: leaf 0
    put32(nodes, 0xFFFFFFFEu);  // -2: leaf 1
    nodes.resize(32, std::byte{0});

    Bytes leafs = leaf(1, {0, 0, 0, 256, 256, 256}, 0, 2, 0, 1);
    const Bytes room = leaf(l.room_area, {-256, 0, 0, 0, 256, 256}, 2, 3, 1, 3);
    leafs.insert(leafs.end(), room.begin(), room.end());

    Bytes verts;
    const float v[7][3] = {{-10, 10, 10}, {-20, 10, 10}, {0, 256, 256}, {10, 10, 10},
                           {50, 50, 50},  {60, 50, 50},  {50, 60, 50}};
    for (const auto& p : v)
        for (float c : p) putf(verts, c);
    Bytes edges;  // edge k starts at vertex (4, 5, 6, 0, 1, 2, 3)[k]
    for (int a : {4, 5, 6, 0, 1, 2, 3}) {
        put16(edges, static_cast<std::uint32_t>(a));
        put16(edges, 0);
    }
    Bytes surfedges;
    for (int s : {0, 1, 2, 3, 4, 5, 3, 4, 6}) put32(surfedges, static_cast<std::uint32_t>(s));

    // f0, f5: the world's (leaf 0); f1, f4: the room's (leaf 1); f2: a detail
    // face inside the room; f3: a detail face one corner of which is outside.
    Bytes faces;
    for (std::int32_t first : {0, 3, 3, l.detail_face_first_edge, 0, 0}) {
        const Bytes f = face(first);
        faces.insert(faces.end(), f.begin(), f.end());
    }
    Bytes leaf_faces;
    for (int f : {0, 5, 1, 4, 99}) put16(leaf_faces, static_cast<std::uint32_t>(f));
    Bytes leaf_brushes;
    for (int b : {0, 2, 1, 9}) put16(leaf_brushes, static_cast<std::uint32_t>(b));
    Bytes brushes;
    for (int i = 0; i < 3; ++i)
        for (std::uint32_t v : {0u, 0u, 1u}) put32(brushes, v);
    Bytes models;  // model 0: the world
    for (float f : {-256.0f, 0.0f, 0.0f, 256.0f, 256.0f, 256.0f, 0.0f, 0.0f, 0.0f}) putf(models, f);
    for (std::int32_t v : {0, 0, l.world_faces}) put32(models, static_cast<std::uint32_t>(v));

    return vbsptest::vbsp_file({{1, {planes}},
                                {3, {verts}},
                                {5, {nodes}},
                                {7, {faces}},
                                {10, {leafs}},
                                {12, {edges}},
                                {13, {surfedges}},
                                {14, {models}},
                                {16, {leaf_faces}},
                                {17, {leaf_brushes}},
                                {18, {brushes}}},
                               20);
}

src::Vbsp read(const Layout& l) {
    auto map = src::read_vbsp(map_bytes(l));
    EXPECT_TRUE(map) << (map ? "" : map.error().to_string());
    return map ? std::move(*map) : src::Vbsp{};
}

constexpr std::string_view kCamera = "{ \"classname\" \"sky_camera\" \"origin\" \"-100 100 100\" }";
constexpr std::string_view kSpawnOutside = "{ \"classname\" \"info_player_start\" \"origin\" \"100 100 100\" }";

TEST(SourceSkybox, FindsTheRoom) {
    const src::Vbsp map = read({});
    ASSERT_EQ(map.faces.size(), 6u);
    const auto entities =
        zemt::bake::parse_entity_lump(std::string(kSpawnOutside) + std::string(kCamera) +
                                      "{ \"classname\" \"sky_camera\" \"origin\" \"100 100 100\" }");
    const auto room = src::find_skybox_room(map, entities);
    ASSERT_TRUE(room) << room.error().to_string();
    ASSERT_TRUE(room->has_value());
    const src::SkyboxRoom& r = **room;
    EXPECT_EQ(r.area, 2);
    EXPECT_EQ(r.leaf_mask, (std::vector<std::uint8_t>{0, 1}));
    // f1 and f4 listed by the room's leaf, f2 wholly inside its box (one
    // corner on the bound); f3 has a corner outside; half of the six faces.
    EXPECT_EQ(r.face_mask, (std::vector<std::uint8_t>{0, 1, 1, 0, 1, 0}));
    EXPECT_EQ(r.brush_mask, (std::vector<std::uint8_t>{0, 1, 1}));
    EXPECT_EQ(r.mins, (zemt::bake::Vec3f{-256, 0, 0}));
    EXPECT_EQ(r.maxs, (zemt::bake::Vec3f{0, 256, 256}));
}

TEST(SourceSkybox, ReasonsTheRoomStays) {
    struct Row {
        const char* what;
        Layout layout;
        std::string entities;
        std::string want;  // empty: no room and no error
    };
    const Row rows[] = {
        {"no sky_camera", {}, std::string(kSpawnOutside), ""},
        {"a sky_camera in other case is none", {}, "{ \"classname\" \"Sky_Camera\" \"origin\" \"-100 100 100\" }", ""},
        {"no origin (the first camera counts)", {},
         "{ \"classname\" \"sky_camera\" }" + std::string(kCamera), "sky_camera has no origin"},
        {"a plane past the list", {.node_plane = 1},
         "{ \"classname\" \"sky_camera\" \"origin\" \"-100.4 100.6 -0.4\" }",
         "sky_camera at -100 101 -0 is in no leaf"},
        {"a negative plane index reads plane 0", {.node_plane = -3}, std::string(kCamera), "ok"},
        {"area 0 is the map", {.room_area = 0}, std::string(kCamera), "sky_camera sits in area 0, which is the map"},
        {"a spawn in the room's box", {},
         std::string(kCamera) + std::string(kSpawnOutside) +
             "{ \"classname\" \"info_player_teamspawn\" \"origin\" \"0 256 256\" }"
             "{ \"classname\" \"info_player_start\" \"origin\" \"-5 5 5\" }",
         "area 2 holds a info_player_teamspawn spawn, so it is not a skybox room"},
        {"a disabled spawn in the box does not count", {},
         std::string(kCamera) + "{ \"classname\" \"info_player_start\" \"origin\" \"-5 5 5\" \"enabled\" \"0\" }", "ok"},
        {"one face past half", {.detail_face_first_edge = 3}, std::string(kCamera),
         "area 2 holds 67% of the world's faces, too much to be a skybox room"},
        {"model 0's count decides the share", {.world_faces = 5}, std::string(kCamera),
         "area 2 holds 60% of the world's faces, too much to be a skybox room"},
        {"a count below 1 divides by 1", {.world_faces = -4}, std::string(kCamera),
         "area 2 holds 300% of the world's faces, too much to be a skybox room"},
    };
    for (const Row& r : rows) {
        const src::Vbsp map = read(r.layout);
        const auto room = src::find_skybox_room(map, zemt::bake::parse_entity_lump(r.entities));
        if (r.want.empty()) {
            ASSERT_TRUE(room) << r.what;
            EXPECT_FALSE(room->has_value()) << r.what;
        } else if (r.want == "ok") {
            ASSERT_TRUE(room) << r.what << ": " << room.error().to_string();
            EXPECT_TRUE(room->has_value()) << r.what;
        } else {
            ASSERT_FALSE(room) << r.what;
            EXPECT_EQ(room.error().to_string(), r.want) << r.what;
        }
    }
}

TEST(SourceSkybox, NoModelsDivideByOneAndTheHdrFacesAreTheList) {
    src::Vbsp map = read({});
    map.models.clear();
    const auto entities = zemt::bake::parse_entity_lump(std::string(kCamera));
    auto room = src::find_skybox_room(map, entities);
    ASSERT_FALSE(room);
    EXPECT_EQ(room.error().to_string(), "area 2 holds 300% of the world's faces, too much to be a skybox room");

    map = read({});
    map.faces_hdr = {map.faces[0], map.faces[1]};
    EXPECT_EQ(&src::source_face_list(map), &map.faces);
    map.lighting_hdr.resize(4);
    EXPECT_EQ(&src::source_face_list(map), &map.faces_hdr);
    room = src::find_skybox_room(map, entities);
    ASSERT_TRUE(room);
    EXPECT_EQ((*room)->face_mask, (std::vector<std::uint8_t>{0, 1}));
}

}  // namespace sourceents_skybox_cases
