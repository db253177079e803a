// Reflex .mesh files: a mesh of one block and two bones spelled out byte by
// byte beside the writer; levels from the block mask, kind-3 blocks checked
// and skipped, strides and attribute defaults, the skinned flag, bone
// positions through the parent chains, and every error with its context
// lines, innermost last.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/reflex/mesh.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"

namespace {

namespace rx = zemt::bake::reflex;
namespace rt = reflextest;
using rt::Bytes;

std::string mesh_error(const Bytes& file) {
    auto m = rx::read_reflex_mesh(file);
    return m ? "(read)" : m.error().to_string();
}

Bytes cut(const Bytes& b, std::size_t length) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length)); }

rx::ReflexMeshVertex vertex(float x, float y, float z) {
    rx::ReflexMeshVertex v;
    v.position = {x, y, z};
    return v;
}

// One slot "wall" with a kind-0 block of three coloured vertices with
// normals and uvs (format 0x0D: 36 bytes a vertex) and indices 0 1 2; bones
// "root" at (0, 8, 0) and its child "lamp" moved by (0, 0, 4); an animation
// "idle" of one frame.
rt::MeshSpec wall_spec() {
    rx::ReflexMeshVertex v0 = vertex(0, 0, 0), v1 = vertex(1, 0, 0), v2 = vertex(0, 0, 1);
    v0.colour = {10, 20, 30, 40};
    v1.colour = {255, 0, 0, 255};
    v2.colour = {0, 255, 0, 255};
    v0.normal = v1.normal = v2.normal = {0, 0, 1};
    v1.uv = {1, 0};
    v2.uv = {0, 1};
    rt::MeshSpec m;
    m.header_floats = {1, 0, 0, 0, 0, 0};
    m.slots = {"wall"};
    m.mask = 1;
    m.blocks = {{{0x0D, {v0, v1, v2}, {0, 1, 2}}}};
    m.bones = {{"root", -1, rt::bone_translation(0, 8, 0)}, {"lamp", 0, rt::bone_translation(0, 0, 4)}};
    m.anims = {{"idle", 1}};
    return m;
}

TEST(ReflexMesh, OneBlockTwoBonesByteByByte) {
    constexpr std::uint8_t one[] = {0x00, 0x00, 0x80, 0x3F};
    const std::vector<std::uint8_t> f1(one, one + 4);
    const Bytes laid = rt::lay(642, {
        {0, {35, 0, 0x0A, 0xD0}}, {4, {1, 0, 0, 0}}, {8, f1}, {32, {2, 0, 0, 0}}, {36, {1, 0, 0, 0}}, {40, {1, 0, 0, 0}},
        {44, {'w', 'a', 'l', 'l', 0}},
        // The block at 49: 3 vertices, 3 indices, format 0x0D, the fixed 4.
        {49, {3, 0, 0, 0, 3, 0, 0, 0, 0x0D, 0, 0, 0, 4, 0, 0, 0}},
        // Vertices from 65, 36 bytes each: position, colour, normal, uv.
        {77, {10, 20, 30, 40}}, {89, f1},
        {101, f1}, {113, {255, 0, 0, 255}}, {125, f1}, {129, f1},
        {145, f1}, {149, {0, 255, 0, 255}}, {161, f1}, {169, f1},
        {173, {0, 0, 1, 0, 2, 0}},
        // Parents -1 and 0, names, 128 bytes of inverse bind matrices.
        {179, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}}, {187, {'r', 'o', 'o', 't', 0, 'l', 'a', 'm', 'p', 0}},
        // Bind matrices at 325 and 389: identities moved by (0, 8, 0) and (0, 0, 4).
        {325, f1}, {345, f1}, {365, f1}, {377, {0x00, 0x00, 0x00, 0x41}}, {385, f1},
        {389, f1}, {409, f1}, {429, f1}, {445, {0x00, 0x00, 0x80, 0x40}}, {449, f1},
        // 80 bytes of bone records, then the animation at 533: one frame, its name at 549.
        {533, {1, 0, 0, 0}}, {549, {'i', 'd', 'l', 'e', 0}},
    });
    EXPECT_EQ(rt::mesh_file(wall_spec()), laid);
    auto m = rx::read_reflex_mesh(laid);
    ASSERT_TRUE(m) << m.error().to_string();
    const rt::MeshSpec spec = wall_spec();
    EXPECT_EQ(m->slot_names, std::vector<std::string>{"wall"});
    ASSERT_EQ(m->lods.size(), 1u);
    ASSERT_EQ(m->lods[0].size(), 1u);
    EXPECT_EQ(m->lods[0][0], (rx::ReflexMeshBlock{spec.blocks[0][0].vertices, {0, 1, 2}}));
    EXPECT_EQ(m->bones, (std::vector<rx::ReflexBone>{{"root", -1, {0, 8, 0}}, {"lamp", 0, {0, 8, 4}}}));
    EXPECT_EQ(m->header_floats, (std::array<float, 6>{1, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(m->skinned);

    // Trailing bytes after the animations are accepted.
    Bytes longer = laid;
    longer.resize(700, std::byte{0x5A});
    EXPECT_EQ(rx::read_reflex_mesh(longer), m);
}

TEST(ReflexMesh, SetBitIndices) {
    using V = std::vector<std::uint32_t>;
    EXPECT_EQ(rx::set_bit_indices(5, 0, 3), (V{0, 2}));
    EXPECT_EQ(rx::set_bit_indices(0, 0, 3), V{});
    EXPECT_EQ(rx::set_bit_indices(0xF, 1, 3), (V{1, 2}));
    EXPECT_EQ(rx::set_bit_indices(0xFFFFFFFF, 30, 40), (V{30, 31}));
    EXPECT_EQ(rx::set_bit_indices(0xFFFFFFFF, 5, 5), V{});
}

TEST(ReflexMesh, StridesAndDefaults) {
    EXPECT_EQ(rx::reflex_vertex_stride(0x3F), 80u);
    EXPECT_EQ(rx::reflex_vertex_stride(0), 12u);
    EXPECT_EQ(rx::reflex_vertex_stride(0x12), 36u);

    // Format 0 keeps positions and the defaults; format 0x3F reads every
    // attribute and steps over bits 1 and 5. Five indices are accepted.
    rx::ReflexMeshVertex full = vertex(1, 2, 3);
    full.colour = {1, 2, 3, 4};
    full.normal = {0, 0, -1};
    full.uv = {0.5f, 0.25f};
    full.extra = std::array<float, 4>{9, 8, 7, 6};
    rt::MeshSpec m;
    m.slots = {"a", "b"};
    m.mask = 1;
    m.blocks = {{{0, {vertex(4, 5, 6)}, {0, 0, 0, 0, 0}}}, {{0x3F, {full, full}, {1, 0, 1}}}};
    auto read = rx::read_reflex_mesh(rt::mesh_file(m));
    ASSERT_TRUE(read) << read.error().to_string();
    ASSERT_EQ(read->lods.size(), 1u);
    ASSERT_EQ(read->lods[0].size(), 2u);
    const rx::ReflexMeshVertex& plain = read->lods[0][0].vertices.at(0);
    EXPECT_EQ(plain.position, (rx::Vec3f{4, 5, 6}));
    EXPECT_EQ(plain.normal, (rx::Vec3f{0, 1, 0}));
    EXPECT_EQ(plain.uv, (rx::Vec2f{0, 0}));
    EXPECT_EQ(plain.colour, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_FALSE(plain.extra);
    EXPECT_EQ(read->lods[0][0].indices.size(), 5u);
    EXPECT_EQ(read->lods[0][1], (rx::ReflexMeshBlock{{full, full}, {1, 0, 1}}));
    EXPECT_TRUE(read->skinned);
}

TEST(ReflexMesh, LevelsFromTheBlockMask) {
    const auto block = [](float x, std::uint32_t format = 0) { return rt::MeshBlockSpec{format, {vertex(x, 0, 0)}, {0, 0, 0}}; };
    struct Case {
        const char* what;
        std::uint32_t mask;
        std::vector<std::vector<rt::MeshBlockSpec>> blocks;  // two slots
        std::vector<std::vector<float>> levels;  // x of each level's slot blocks
        bool skinned;
    };
    const Case cases[] = {
        {"no blocks", 0, {{}, {}}, {}, false},
        {"kind 3 only, skinned", 8, {{block(1, 0x20)}, {block(2)}}, {}, true},
        {"kinds 0 and 2", 5, {{block(1), block(2)}, {block(3), block(4)}}, {{1, 3}, {2, 4}}, false},
        {"kinds 1 and 3", 10, {{block(1), block(2)}, {block(3), block(4, 0x20)}}, {{1, 3}}, true},
        {"all four", 15, {{block(1), block(2), block(3), block(4)}, {block(5), block(6), block(7), block(8)}},
         {{1, 5}, {2, 6}, {3, 7}}, false},
    };
    for (const Case& c : cases) {
        rt::MeshSpec m;
        m.slots = {"s0", "s1"};
        m.mask = c.mask;
        m.blocks = c.blocks;
        auto read = rx::read_reflex_mesh(rt::mesh_file(m));
        ASSERT_TRUE(read) << c.what << ": " << read.error().to_string();
        std::vector<std::vector<float>> levels;
        for (const auto& level : read->lods) {
            levels.emplace_back();
            for (const auto& b : level) levels.back().push_back(b.vertices.at(0).position[0]);
        }
        EXPECT_EQ(levels, c.levels) << c.what;
        EXPECT_EQ(read->skinned, c.skinned) << c.what;
    }

    // The header alone: no slots, no levels, no bones.
    auto empty = rx::read_reflex_mesh(rt::lay(44, {{0, {35, 0, 0x0A, 0xD0}}}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, rx::ReflexMesh{});
}

TEST(ReflexMesh, HeaderAndBlockErrors) {
    const Bytes wall = rt::mesh_file(wall_spec());
    const auto with = [&](std::size_t at, std::uint32_t v) {
        Bytes b = wall;
        q3test::put_at32(b, at, v);
        return b;
    };
    // A block at 64: the slot name fills 44 to 63.
    rt::MeshSpec at64;
    at64.slots = {std::string(19, 'n')};
    at64.blocks = {{{0, {}, {}, 3}}};
    // Three slots whose third has nothing left for its kind-0 block.
    rt::MeshSpec three;
    three.slots = {"a", "b", "c"};
    three.blocks = {{{0, {}, {}}}, {{0, {}, {}}}};
    const Bytes three_file = rt::mesh_file(three);
    const struct {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"43 bytes", cut(wall, 43), "mesh of 43 bytes is shorter than its 44 byte header"},
        {"another tag", rt::lay(44, {{0, {35, 0, 0x0B, 0xD0}}}), "mesh header 35/0xd00b is not 35/0xd00a"},
        {"format 36", rt::lay(44, {{0, {36, 0, 0x0A, 0xD0}}}), "mesh header 36/0xd00a is not 35/0xd00a"},
        {"mask bit 4, before the counts", rt::lay(44, {{0, {35, 0, 0x0A, 0xD0}}, {4, {0xFF, 0xFF, 0, 0}}, {40, {0x11}}}),
         "mesh block mask 0x11 has unknown bits"},
        {"4097 slots", rt::lay(44, {{0, {35, 0, 0x0A, 0xD0}}, {4, {0x01, 0x10}}}), "mesh claims 4097 slots, 0 bones, 0 anims"},
        {"65537 bones", with(32, 65537), "mesh claims 1 slots, 65537 bones, 1 anims"},
        {"65537 anims", with(36, 65537), "mesh claims 1 slots, 2 bones, 65537 anims"},
        {"a slot name without its zero", cut(wall, 48), "mesh slot name 0: unterminated string at 44"},
        {"fixed field 3 at 64", rt::mesh_file(at64), "mesh slot 0 block bit 0: mesh block at 64 has 3 where 4 was expected"},
        {"format 0x40", with(57, 0x40),
         "mesh slot 0 block bit 0: mesh block at 49: vertex format 0x40 has unknown attribute bits"},
        {"four billion vertices", with(49, 0xFFFFFFFF), "mesh slot 0 block bit 0: mesh block at 49 claims 4294967295 vertices"},
        {"one vertex too many", with(49, 17), "mesh slot 0 block bit 0: mesh block at 49 claims 17 vertices"},
        {"four billion indices", with(53, 0xFFFFFFFF), "mesh slot 0 block bit 0: mesh block at 49 claims 4294967295 indices"},
        {"the slot 2 block's first field", three_file,
         "mesh slot 2 block bit 0: mesh block at 82: truncated: 4 bytes wanted at 82 of 82"},
        {"the index count cut", cut(wall, 55), "mesh slot 0 block bit 0: truncated: 4 bytes wanted at 53 of 55"},
        {"parents cut", cut(wall, 185), "bone parents: truncated: 4 bytes wanted at 183 of 185"},
        {"a bone name without its zero", cut(wall, 195), "bone name 1: unterminated string at 192"},
        {"inverse bind matrices cut", cut(wall, 300), "bone inverse bind matrices: truncated: 128 bytes wanted at 197 of 300"},
        {"a bind matrix cut", cut(wall, 400), "bone 1 bind matrix: truncated: 4 bytes wanted at 397 of 400"},
        {"bone records cut", cut(wall, 500), "bone position/rotation/scale: truncated: 80 bytes wanted at 453 of 500"},
        {"a parent equal to the bone count", with(183, 2), "bone 1 has parent 2 outside the 2 bone skeleton"},
        {"an animation's frame count cut", cut(wall, 535), "anim 0 at 533: truncated: 4 bytes wanted at 533 of 535"},
        {"the bytes after the frame count cut", cut(wall, 540), "truncated: 12 bytes wanted at 537 of 540"},
        {"an animation name without its zero", cut(wall, 552), "anim 0 name: unterminated string at 549"},
        {"frames cut", cut(wall, 641), "anim idle frames: truncated: 88 bytes wanted at 554 of 641"},
        {"four billion frames", with(533, 0xFFFFFFFF),
         "anim idle frames: truncated: 343597383608 bytes wanted at 554 of 642"},
    };
    for (const auto& c : cases) EXPECT_EQ(mesh_error(c.file), c.message) << c.what;
}

TEST(ReflexMesh, BonePositions) {
    const auto t = rt::bone_translation;
    struct Case {
        const char* what;
        std::vector<std::int32_t> parents;
        std::vector<rx::ReflexBoneMatrix> matrices;
        std::string result;  // positions, or the error
    };
    rx::ReflexBoneMatrix turn{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};  // 90 degrees about z, then x + 10
    const Case cases[] = {
        {"a root", {-1}, {t(1, 2, 3)}, "(1, 2, 3)"},
        {"a child before its parent", {1, -5}, {t(0, 0, 1), turn}, "(10, 0, 1) (10, 0, 0)"},
        {"a chain of three", {-1, 0, 1}, {turn, t(1, 0, 0), t(1, 0, 0)}, "(10, 0, 0) (10, 1, 0) (10, 2, 0)"},
        {"a parent at the bone count", {-1, 2}, {t(0, 0, 0), t(0, 0, 0)}, "bone 1 has parent 2 outside the 2 bone skeleton"},
        {"each other's parent", {1, 0}, {t(0, 0, 0), t(0, 0, 0)}, "bone 1 has parent 0 outside the 2 bone skeleton"},
        {"its own parent", {-1, 1}, {t(0, 0, 0), t(0, 0, 0)}, "bone 1 has parent 1 outside the 2 bone skeleton"},
        {"a cycle below a root", {-1, 0, 3, 2}, {t(0, 0, 0), t(0, 0, 0), t(0, 0, 0), t(0, 0, 0)},
         "bone 3 has parent 2 outside the 4 bone skeleton"},
    };
    for (const Case& c : cases) {
        auto p = rx::bone_positions(c.parents, c.matrices);
        std::string got;
        if (!p) {
            got = p.error().to_string();
        } else {
            for (const auto& v : *p) got += fmt::format("{}({}, {}, {})", got.empty() ? "" : " ", v[0], v[1], v[2]);
        }
        EXPECT_EQ(got, c.result) << c.what;
    }
}

}  // namespace
