// The Black Ops model: one of 5 bones (2 roots) and one surface laid out
// byte by byte from the record's tables, then the record's cases on
// writer-built zones (more roots than bones, the level-of-detail count,
// blend counts, negative collision counts, collision maps, the physics
// preset and constraints) and its failures, the arrays the game never
// shares among them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/tests/bo1_zone_checks.hpp"
#include "zemt-bake/tests/bo1_zone_records.hpp"

namespace {

using namespace bo1test;
namespace raw = bz::raw;

// ---- laid out byte by byte ----
// Three script strings (their pointers at 52, the texts at 64, 75 and 79,
// block 4 to 31); the entry (type 5, inline) at 83, block 4 32..40; the
// 252-byte header at 91 in block 0.

TEST(Bo1XModelLaid, FiveBonesTwoRoots) {
    const auto z = buffer_of(lay(749, {
        {36, le32(3)}, {40, FF4}, {44, le32(1)}, {48, FF4},
        {52, FF4}, {56, FF4}, {60, FF4},
        {64, cstr("tag_origin")}, {75, cstr("j_a")}, {79, cstr("j_b")},
        {83, le32(5)}, {87, FF4},
        // the header at 91
        {91, FF4}, {95, {5, 2, 1}},                         // name; 5 bones, 2 roots, 1 surface
        {99, FF4}, {103, FF4}, {107, FF4}, {111, FF4}, {115, FF4}, {119, FF4}, {123, FF4}, {127, FF4},
        {131, f32le(100)}, {135, le16(1)}, {163, f32le(500)}, {167, le16(1)},  // two LODs of the four
        {263, FF4}, {267, le32(0xFFFFFFFF)},               // collision surfaces: count -1
        {271, le32(0xDEADBEEF)}, {279, f32le(9.5f)},       // +180 word, +188 radius
        {283, f32le(-1)}, {287, f32le(-2)}, {291, f32le(-3)}, {295, f32le(4)}, {299, f32le(5)}, {303, f32le(6)},
        {307, le16(2)}, {319, {7}},                        // LOD count 2; +228 byte
        {343, cstr("m")},                                  // block 4 40..42
        {345, {0, 0, 1, 0, 2, 0, 7, 0, 1, 0}},             // bone names, block 4 42..52; index 7 is past the strings
        {355, {1, 2, 3}},                                  // 3 parents, block 4 52..55
        // 3 quaternions at 358 (block 4 56..80), 12 translation words at 382
        // (80..128), 5 part bytes at 430 (128..133), 5 base matrices at 435 (136..296)
        {435, {0x4D}},
        // the surface at 595, block 4 296..364: 1 vertex list, 2 vertices, 1 triangle, c2 = -1
        {596, {1}}, {599, le16(2)}, {601, le16(1)}, {607, FF4}, {615, le16(0xFFFF)}, {627, FF4}, {635, FF4},
        // vertices at 663 (block 4 368..432), the vertex list at 727 (432..444): bone offset 192
        {727, le16(192)}, {729, le16(2)}, {731, le16(0)}, {733, le16(1)},
        {739, {0, 0, 1, 0, 1, 0}},                         // the triangle, block 4 448..454
        // the material list at 745 (block 4 456..460): one entry, none
    }));
    auto r = load_bo1(z);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* m = entry_record<raw::XModel>(*r, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "m");
    EXPECT_EQ(m->bone_names, (std::vector<std::string>{"tag_origin", "j_a", "j_b", "", "j_a"}));
    EXPECT_EQ(m->base_mats.data(), z->data() + 435);
    EXPECT_EQ(m->base_mats.size(), 160u);
    ASSERT_EQ(m->surfaces.size(), 1u);
    const raw::ModelSurface& s = m->surfaces[0];
    EXPECT_EQ(s.verts.data(), z->data() + 663);
    EXPECT_EQ(s.verts.size(), 64u);
    EXPECT_EQ(s.tris.data(), z->data() + 739);
    EXPECT_EQ(s.tris.size(), 6u);
    EXPECT_EQ(s.vert_count, 2);
    EXPECT_EQ(s.tri_count, 1);
    EXPECT_TRUE(s.blended);
    EXPECT_EQ(s.vert_lists, (std::vector<raw::RigidVertList>{{3, 2, 0, 1}}));
    EXPECT_EQ(m->materials, (std::vector<std::optional<std::uint32_t>>{std::nullopt}));
    EXPECT_TRUE(m->coll_surfs.empty());
    EXPECT_FALSE(m->phys_preset);
    EXPECT_EQ(m->lods, (std::vector<iw::ModelLod>{{100, 1, 0}, {500, 1, 0}}));
    EXPECT_EQ(m->mins, (std::array<float, 3>{-1, -2, -3}));
    EXPECT_EQ(m->maxs, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(m->word180, 0xDEADBEEFu);
    EXPECT_EQ(m->radius, 9.5f);
    EXPECT_EQ(m->num_bones, 5);
    EXPECT_EQ(m->num_root_bones, 2);
    EXPECT_EQ(m->byte228, 7);
    EXPECT_EQ(r->stream.cursor, 749u);
    EXPECT_EQ(r->stream.blocks[4].position, 460u);
    EXPECT_EQ(r->stream.blocks[0].position, 0u);
    // three script strings, the name and twelve arrays (the collision surfaces' empty)
    EXPECT_EQ(r->stream.inline_pointers, 16u);
}

// ---- the record's cases ----

platform::Result<bz::Bo1Zone> load_model(const XModelSpec& m, std::string_view what) {
    return load_written(t5_zone({5}, [&](T5Writer& w) { write_xmodel(w, m); }), what);
}

TEST(Bo1XModel, MoreRootsThanBonesReadsNoChildArrays) {
    // Parents, quaternions and translations inline with 2 bones and 3 roots:
    // no elements, though each array still aligns the block (the name ends
    // at 10; the translations align to 12).
    const T5Writer w = t5_zone({5}, [](T5Writer& z) {
        write_header(z, Rec(252).u8(4, 2).u8(5, 3).u32(12, INL).u32(16, INL).u32(20, INL), "m");
    });
    auto r = load_bo1(buffer_of(w.finish()));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stream.cursor, w.stream_position());
    EXPECT_EQ(r->stream.blocks[4].position, 12u);
    EXPECT_EQ(r->stream.inline_pointers, 4u);
    EXPECT_EQ(entry_record<raw::XModel>(*r, 0)->bone_names, std::vector<std::string>{});
}

TEST(Bo1XModel, AtMostFourLevelsOfDetail) {
    const std::vector<ModelLodSpec> four = {{10, 1, 0}, {20, 2, 1}, {30, 3, 2}, {40, 4, 3}};
    struct Case {
        std::uint16_t count;
        std::size_t kept;
    };
    for (const Case& c : {Case{6, 4}, Case{0, 0}, Case{3, 3}}) {
        const std::string what = fmt::format("{} LODs", c.count);
        auto r = load_model({.name = "m", .lods = four, .lod_count = c.count}, what);
        ASSERT_TRUE(r) << what << ": " << r.error().to_string();
        const auto& lods = entry_record<raw::XModel>(*r, 0)->lods;
        ASSERT_EQ(lods.size(), c.kept) << what;
        for (std::size_t k = 0; k < c.kept; ++k) EXPECT_EQ(lods[k], (iw::ModelLod{float(10 * (k + 1)), std::uint16_t(k + 1), std::uint16_t(k)}));
    }
}

TEST(Bo1XModel, BlendCounts) {
    struct Case {
        const char* what;
        std::array<std::int16_t, 4> blend;
        bool blended;
        std::uint64_t taken;  // bytes of block 4 after the name, the surface and the vertices
    };
    const Case cases[] = {
        {"none", {0, 0, 0, 0}, false, 0},
        {"c2 = -1", {0, 0, -1, 0}, true, 0},
        {"c1 = 2", {0, 2, 0, 0}, true, 12 + 96},  // 6 u16, then 24 words at 4
        {"all", {1, 1, 1, 1}, true, 32 + 192},    // 16 u16, then 48 words
    };
    for (const Case& c : cases) {
        auto r = load_model({.name = "m", .surfaces = {{.blend = c.blend}}}, c.what);
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        EXPECT_EQ(entry_record<raw::XModel>(*r, 0)->surfaces.at(0).blended, c.blended) << c.what;
        EXPECT_EQ(r->stream.blocks[4].position, 12 + 68 + c.taken) << c.what;
    }
}

TEST(Bo1XModel, CollisionSurfacesAndTheirTriangles) {
    auto r = load_model({.name = "m", .coll_tris = {2, -3, 0}}, "collision");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto& coll = entry_record<raw::XModel>(*r, 0)->coll_surfs;
    ASSERT_EQ(coll.size(), 3u);
    EXPECT_EQ(coll[0].tris.size(), 2u * 48);
    EXPECT_TRUE(coll[1].tris.empty());
    EXPECT_EQ(coll[0].words, (std::array<std::uint32_t, 3>{0xC0, 0, 0}));
}

TEST(Bo1XModel, EveryArrayWithPresetCollisionMapsAndConstraints) {
    XModelSpec m{.name = "m", .bones = 3, .roots = 1, .bone_names = {0, 1, 0}, .coll_tris = {1},
                 .bone_infos = true, .surface_records = true};
    m.surfaces = {{.verts = 4, .tris = 2, .blend = {1, 0, 0, 0}, .list_bones = {0, 64}, .trees = true}, {.verts = 1}};
    m.materials = {inline_asset([&] {}), {}};
    m.collmaps = {{2, 0}, {}, {1}};
    auto r = load_written(t5_zone({5}, [&](T5Writer& w) {
        m.materials[0].write = [&w] { write_material(w, {.name = "mat"}); };
        m.phys_preset = inline_asset([&w] { write_physpreset(w, "phys"); });
        m.constraints = inline_asset([&w] { write_physconstraints(w, "constraints"); });
        write_xmodel(w, m);
    }), "every array");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* x = entry_record<raw::XModel>(*r, 0);
    ASSERT_TRUE(x);
    EXPECT_EQ(asset_names(*r), (std::vector<std::string>{"mat", "phys", "constraints", "m"}));
    EXPECT_EQ(x->materials, (std::vector<std::optional<std::uint32_t>>{0, std::nullopt}));
    EXPECT_EQ(x->phys_preset, std::optional<std::uint32_t>(1));
    ASSERT_EQ(x->surfaces.size(), 2u);
    EXPECT_EQ(x->surfaces[0].vert_lists, (std::vector<raw::RigidVertList>{{0, 4, 0, 2}, {1, 4, 0, 2}}));
    EXPECT_EQ(x->surfaces[1].verts.size(), 32u);
}

// ---- failures ----

TEST(Bo1XModelFailures, ArraysTheGameNeverSharesAndOthers) {
    struct Case {
        const char* what;
        Rec header;
        std::string message;  // "{}" is the zone's length in hexadecimal
    };
    const Case cases[] = {
        {"surfaces elsewhere", Rec(252).u8(6, 1).u32(32, 0x80000001),
         "offset pointer 0x80000001 on a field the game never shares at 0x{} in block 4 (#0 xmodel > xmodel m)"},
        {"materials elsewhere", Rec(252).u8(6, 1).u32(36, 0x80000001),
         "offset pointer 0x80000001 on a field the game never shares at 0x{} in block 4 (#0 xmodel > xmodel m)"},
        {"collision surfaces elsewhere", Rec(252).i32(176, 1).u32(172, 0x80000001),
         "offset pointer 0x80000001 on a field the game never shares at 0x{} in block 4 (#0 xmodel > xmodel m)"},
        {"bone names past the zone", Rec(252).u8(4, 200).u32(8, INL),
         "200 elements of 2 bytes cannot fit the 0 bytes left at 0x{} in block 4 (#0 xmodel > xmodel m)"},
        {"a surface's vertices past the zone", Rec(252),
         "65535 elements of 32 bytes cannot fit the 0 bytes left at 0x{} in block 4 (#0 xmodel > xmodel m > surf[0])"},
        {"preset alias", Rec(252).u32(236, 0x80000001),
         "alias 0x80000001 (block 4 +0x0) names a pointer slot that was never registered, inside the allocation at "
         "+0x0 of 8 bytes (stream 0x34, slot at stream 0x34); nearest registered slots  at 0x{} in block 4 (#0 xmodel > xmodel m)"},
    };
    for (const Case& c : cases) {
        const T5Writer w = t5_zone({5}, [&](T5Writer& z) {
            const bool vertices = std::string_view(c.what) == "a surface's vertices past the zone";
            Rec h = c.header;
            if (vertices) h.u8(6, 1).u32(32, INL);
            write_header(z, h, "m", [&] {
                if (vertices) put_aligned(z, 4, Rec(68).u16(4, 0xFFFF).u32(32, INL).b);
            });
        });
        const std::vector<std::uint8_t> z = w.finish();
        EXPECT_EQ(load_error(z), fmt::format(fmt::runtime(c.message), fmt::format("{:x}", z.size()))) << c.what;
    }
}

}  // namespace
