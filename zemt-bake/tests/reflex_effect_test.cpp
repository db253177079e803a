// Reflex .effect files: a header and a light node spelled out byte by byte
// beside the writer; the node section chosen among three, nodes stepped over
// by their sizes, the header and truncation errors with their context lines,
// and text fields.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/reflex/effect.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"

namespace {

namespace rx = zemt::bake::reflex;
namespace rt = reflextest;
using rt::Bytes;

std::string effect_error(const Bytes& file) {
    auto e = rx::parse_reflex_effect(file);
    return e ? "(parsed)" : e.error().to_string();
}

// The header of an effect with the given counts and offsets of its three
// sections, `length` bytes in all, zero after the header.
Bytes effect_header(std::size_t length, std::array<std::uint32_t, 3> counts, std::array<std::uint32_t, 3> offsets) {
    Bytes b = rt::lay(length, {{0, {0x33, 0x00, 0x0C, 0xD0}}});
    for (std::size_t s = 0; s < 3; ++s) {
        q3test::put_at32(b, 8 + 4 * s, counts[s]);
        q3test::put_at32(b, 20 + 4 * s, offsets[s]);
    }
    return b;
}

TEST(ReflexEffect, HeaderAndLightNodeByteByByte) {
    // Section 2 holds one node at 44: a point light (type 3) whose body of
    // 168 bytes starts at 45: colour (1, 0.5, 0.25) at 45, intensity 2 at 61,
    // inner radius 8 at 65, radius 128 at 69, mount name at 77.
    const Bytes laid = rt::lay(44 + 1 + 168, {
                                                 {0, {0x33, 0x00, 0x0C, 0xD0}},
                                                 {16, {1, 0, 0, 0}},
                                                 {28, {44, 0, 0, 0}},
                                                 {44, {3}},
                                                 {45, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E}},
                                                 {61, {0x00, 0x00, 0x00, 0x40}},
                                                 {65, {0x00, 0x00, 0x00, 0x41}},
                                                 {69, {0x00, 0x00, 0x00, 0x43}},
                                                 {77, {'l', 'a', 'm', 'p', '_', '1'}},
                                             });
    const rx::EffectPointLight light{.mount = "lamp_1", .color = {1, 0.5f, 0.25f}, .intensity = 2, .inner_radius = 8, .radius = 128};
    EXPECT_EQ(rt::effect_file({rt::effect_node(light)}), laid);
    auto e = rx::parse_reflex_effect(laid);
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_EQ(*e, (rx::ReflexEffect{{}, {light}, {}}));
}

TEST(ReflexEffect, Refusals) {
    Bytes swapped = effect_header(44, {}, {});
    swapped[0] = std::byte{0x00};
    swapped[1] = std::byte{0x33};
    Bytes one_short_mesh = rt::effect_file({rt::effect_node(rx::EffectMeshNode{})});
    one_short_mesh.resize(one_short_mesh.size() - 10);
    // Node 0 is a type-9 node of 2 bytes at 196, node 1 another at 198, node 2 at 200 of type 11.
    Bytes eleven = effect_header(201, {0, 0, 3}, {0, 0, 196});
    eleven[196] = eleven[198] = std::byte{9};
    eleven[200] = std::byte{11};
    // A type-9 node at 44, then the file ends where node 1 would start.
    Bytes second = effect_header(46, {0, 2, 0}, {0, 44, 0});
    second[44] = std::byte{9};
    const struct {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"43 bytes", effect_header(43, {}, {}), "effect of 43 bytes is shorter than its 44 byte header"},
        {"format bytes swapped", swapped, "effect header 13056/0xd00c is not 51/0xd00c"},
        {"a material's tag", rt::lay(44, {{0, {0x33, 0x00, 0x0E, 0xD0}}}), "effect header 51/0xd00e is not 51/0xd00c"},
        {"every offset inside the header", effect_header(44, {1, 1, 1}, {0, 43, 12}),
         "effect has no node section inside the file"},
        {"node 2 of type 11", eleven, "effect node 2 at 200 has unknown type 11"},
        {"a mesh body 10 bytes short", one_short_mesh,
         "effect node 0 of type 1 at 44: truncated: 2140 bytes wanted at 45 of 2175"},
        {"a second node past the end", second,
         "effect node 1 at 46: truncated: 1 bytes wanted at 46 of 46"},
        {"a section far past the end", effect_header(44, {0, 0, 1}, {0, 0, 0xFFFFFFF0}),
         "effect node 0 at 4294967280: truncated: 1 bytes wanted at 4294967280 of 44"},
        {"four billion nodes of 2 bytes", effect_header(64, {0, 0, 0xFFFFFFFF}, {0, 0, 44}),
         "effect node 0 of type 0 at 44: truncated: 360 bytes wanted at 45 of 64"},
    };
    for (const auto& c : cases) EXPECT_EQ(effect_error(c.file), c.message) << c.what;
}

TEST(ReflexEffect, SectionsAndSkippedNodes) {
    // Offsets (100, 200, 0): section 2 lies inside the header, so section 1
    // is read with its own count; section 0's count would run off the end.
    const rx::EffectSpotLight spot{.mount = "m", .color = {0, 1, 0}, .intensity = 3, .inner_radius = 1,
                                   .radius = 64, .inner_angle = 30, .outer_angle = 45, .flag = true};
    Bytes file = effect_header(200, {7, 1, 9}, {100, 200, 0});
    const Bytes node = rt::effect_node(spot);
    file.insert(file.end(), node.begin(), node.end());
    auto e = rx::parse_reflex_effect(file);
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_EQ(*e, (rx::ReflexEffect{{}, {}, {spot}}));

    // Count 0: three empty lists.
    auto empty = rx::parse_reflex_effect(effect_header(44, {0, 0, 0}, {0, 0, 44}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, rx::ReflexEffect{});

    // Every skipped type, then a mesh node: the reader steps over 360, 524,
    // 284, 320, 432, 164, 1 and 128 bytes of bodies and finds the mesh node.
    rx::EffectMeshNode mesh;
    mesh.mesh = "models/crate";
    mesh.materials[0] = "models/crate/wood";
    mesh.materials[7] = "common/materials/stone/stone";
    mesh.tints[0] = {1, 0.5f, 0.25f, 1};
    mesh.tints[7] = {0, 0, 0, 0.5f};
    mesh.tail_byte_0 = 7;
    mesh.tail_byte_1 = 200;
    mesh.tail_word = 0xBEEF;
    std::vector<Bytes> nodes;
    for (std::uint8_t t : {0, 2, 5, 6, 7, 8, 9, 10}) nodes.push_back(rt::effect_skipped_node(t));
    nodes.push_back(rt::effect_node(mesh));
    nodes.push_back(rt::effect_node(spot));
    const Bytes all = rt::effect_file(nodes, 0);
    EXPECT_EQ(all.size(), 44 + 8 + 360 + 524 + 284 + 320 + 432 + 164 + 1 + 128 + 2141 + 185);
    auto read = rx::parse_reflex_effect(all);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, (rx::ReflexEffect{{mesh}, {}, {spot}}));
}

TEST(ReflexEffect, TextFields) {
    // A mesh name of exactly 128 non-zero bytes is taken whole; bytes that
    // are not UTF-8 become U+FFFD.
    Bytes file = rt::effect_file({rt::effect_node(rx::EffectMeshNode{})});
    for (std::size_t i = 0; i < 128; ++i) file[45 + i] = std::byte{'a'};
    file[45 + 1024] = std::byte{'x'};
    file[45 + 1025] = std::byte{0xFF};
    file[45 + 1026] = std::byte{'y'};
    auto e = rx::parse_reflex_effect(file);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->mesh_nodes.size(), 1u);
    EXPECT_EQ(e->mesh_nodes[0].mesh, std::string(128, 'a'));
    EXPECT_EQ(e->mesh_nodes[0].materials[0], "x\xEF\xBF\xBDy");
    EXPECT_EQ(e->mesh_nodes[0].materials[1], "");
}

}  // namespace
