// Modern Warfare 2 models and their surfaces: the blend entries a surface
// asks for, the blocks its vertices and triangles land in, surfaces that lie
// elsewhere, bone names from the script strings, the levels of detail read
// and flattened into the model, and what the model keeps.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

using namespace mw2zonetest;
using mw2test::ModelSpec;
using mw2test::Rec;
using mw2test::SurfsSpec;
namespace types = mw2test::types;

TEST(Mw2Models, BlendEntries) {
    // c0 + 3 c1 + 5 c2 + 7 c3 u16 entries, a negative count as 0; the
    // 48-byte record, the name "s", one 88-byte surface, then the entries.
    struct Case {
        std::array<std::int16_t, 4> counts;
        std::uint64_t entries;
    };
    const Case cases[] = {{{-1, 2, 0, 1}, 13}, {{0, 0, 0, 0}, 0}, {{1, 1, 1, 1}, 16}, {{-5, -5, -5, -5}, 0}, {{0, 0, 2, 0}, 10}};
    for (const Case& c : cases) {
        OneAsset one = read_one(types::xmodelsurfs, [&](ZoneWriter& w) {
            mw2test::write_xmodel_surfs(w, {.name = "s", .surfaces = {{.blend = c.counts}}});
        });
        ASSERT_TRUE(one.result) << c.entries << ": " << failure(one.result);
        EXPECT_EQ(one.zone->stream.cursor - one.start, 48u + 2 + 88 + 2 * c.entries) << c.entries;
        EXPECT_EQ(one.zone->stream.cursor, one.end) << c.entries;
        const raw::XModelSurfs* s = record<raw::XModelSurfs>(*one.zone, *one.result);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->surfaces.at(0).has_blend, c.entries != 0) << c.entries;
    }
}

TEST(Mw2Models, SurfaceData) {
    // Vertices in block 6, triangles in block 7, each at alignment 16; the
    // rigid lists' first 8 bytes are kept, their trees only stepped over.
    OneAsset one = read_one(types::xmodelsurfs, [](ZoneWriter& w) {
        mw2test::write_xmodel_surfs(w, {.name = "crate",
                                        .surfaces = {{.vertex_count = 3, .tri_count = 2,
                                                      .rigid = {{.head = {1, 2, 3, 4}, .tree = true, .tree_nodes = 2, .tree_leaves = 1},
                                                                {.head = {5, 6, 7, 8}}}},
                                                     {.vertex_count = 1, .tri_count = 1, .fill = 7}}});
    });
    ASSERT_TRUE(one.result) << failure(one.result);
    const auto& s = one.zone->stream;
    EXPECT_EQ(s.cursor, one.end);
    EXPECT_EQ(block_positions(s), one.writer_blocks);
    EXPECT_EQ(s.blocks[6].position, 96u + 32);  // 3 vertices, then 1 (96 is a multiple of 16)
    EXPECT_EQ(s.blocks[7].position, 16u + 6);   // 2 triangles (12 bytes), then 1 at the next multiple of 16
    const raw::XModelSurfs* surfs = record<raw::XModelSurfs>(*one.zone, *one.result);
    ASSERT_TRUE(surfs);
    ASSERT_EQ(surfs->surfaces.size(), 2u);
    const raw::ModelSurface& a = surfs->surfaces[0];
    EXPECT_EQ(a.vertex_count, 3);
    EXPECT_EQ(a.tri_count, 2);
    EXPECT_EQ(a.vertices.size(), 96u);
    EXPECT_EQ(a.triangles.size(), 12u);
    EXPECT_EQ(a.rigid_lists, (std::vector<std::uint64_t>{0x0004000300020001ull, 0x0008000700060005ull}));
    EXPECT_EQ(surfs->surfaces[1].vertices.front(), 7);
}

TEST(Mw2Models, SurfaceArraysAreNeverShared) {
    // The second asset names the first's surfaces by an offset pointer,
    // which that field never takes.
    std::uint64_t key = 0;
    auto written = mw2test::write_zone(
        {{types::xmodelsurfs, [&](ZoneWriter& w) {
              mw2test::write_xmodel_surfs(w, {.name = "a", .surfaces = {{.vertex_count = 2, .tri_count = 1, .rigid = {{}}}},
                                              .surfaces_key = &key});
          }},
         {types::xmodelsurfs, [&](ZoneWriter& w) {
              mw2test::write_xmodel_surfs(w, {.name = "b", .surfaces = {{}}, .surfaces_pointer = key + 1});
          }}},
        true);
    EXPECT_EQ(failure(load(written.bytes)),
              fmt::format("offset pointer 0x{:x} on a field the game never shares at 0x{:x} in block 3 (#2 xmodelsurfs > "
                          "xmodelsurfs b)",
                          key + 1, written.ends[1] + 48 + 2));
}

TEST(Mw2Models, BoneNames) {
    // Script strings by index; one past their end gives an empty name. The
    // root bones outnumber the bones: no parents, rotations or translations.
    const std::vector<std::string> strings = {"tag_origin", "j_gun"};
    auto written = mw2test::write_zone(
        {{types::xmodel, [](ZoneWriter& w) { mw2test::write_xmodel(w, {.name = "m", .bone_names = {1, 0, 9}, .root_bones = 5}); }}},
        true, strings);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 1), "");
    const raw::XModel* m = entry_record<raw::XModel>(*zone, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bone_names, (std::vector<std::string>{"j_gun", "tag_origin", ""}));
    EXPECT_EQ(m->num_bones, 3);
    EXPECT_EQ(m->num_root_bones, 5);
    EXPECT_EQ(m->base_mats.size(), 3u * 32);
    // The record, the name, 3 names, 3 part classes, 3 base matrices, 3 bone records.
    OneAsset one = read_one(types::xmodel, [](ZoneWriter& w) {
        mw2test::write_xmodel(w, {.name = "m", .bone_names = {0, 0, 0}, .root_bones = 5});
    });
    ASSERT_TRUE(one.result) << failure(one.result);
    EXPECT_EQ(one.zone->stream.cursor - one.start, 408u + 2 + 6 + 3 + 96 + 84);
}

TEST(Mw2Models, LevelsOfDetail) {
    // Entry 0: surfaces of two; the models' LODs name it through its slot.
    const mw2test::ZoneAsset surfs{types::xmodelsurfs, [](ZoneWriter& w) {
        mw2test::write_xmodel_surfs(w, {.name = "surfs", .surfaces = {{.vertex_count = 1}, {.vertex_count = 2}}});
    }};
    const mw2test::Ref named = mw2test::alias(mw2test::entry_pointer(0));
    struct Case {
        const char* what;
        ModelSpec model;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> lods;  // (first_surf, surf_count)
    };
    const Case cases[] = {
        {"two LODs on one surfaces asset get two copies", {.name = "m", .lods = {{10, named}, {20, named}}}, {{0, 2}, {2, 2}}},
        {"LOD count 6 reads four LODs",
         {.name = "m", .lods = {{1, named}, {2, named}, {3, {}}, {4, named}}, .lod_count = 6},
         {{0, 2}, {2, 2}, {4, 0}, {4, 2}}},
        {"LOD count 0 reads none", {.name = "m", .lods = {{1, named}}, .lod_count = 0}, {}},
        {"a LOD of another zone has no surfaces",
         {.name = "m", .lods = {{1, mw2test::inline_surfs({.name = ",common_surfs"})}, {2, named}}}, {{0, 0}, {0, 2}}},
    };
    for (const Case& c : cases) {
        auto written = mw2test::write_zone({surfs, {types::xmodel, [&](ZoneWriter& w) { mw2test::write_xmodel(w, c.model); }}});
        auto zone = load(written.bytes);
        ASSERT_TRUE(zone) << c.what << ": " << failure(zone);
        EXPECT_EQ(zone->stream.cursor, written.bytes.size()) << c.what;
        const raw::XModel* m = entry_record<raw::XModel>(*zone, 1);
        ASSERT_TRUE(m) << c.what;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> got;
        for (const raw::ModelLod& lod : m->lods) got.emplace_back(lod.first_surf, lod.surf_count);
        EXPECT_EQ(got, c.lods) << c.what;
        std::size_t surfaces = 0;
        for (const auto& [first, count] : c.lods) surfaces += count;
        ASSERT_EQ(m->surfaces.size(), surfaces) << c.what;
        for (std::size_t k = 0; k < surfaces; ++k) EXPECT_EQ(m->surfaces[k].vertex_count, k % 2 + 1) << c.what;
    }
    // The LOD distances are kept.
    auto written = mw2test::write_zone({surfs, {types::xmodel, [&](ZoneWriter& w) {
        mw2test::write_xmodel(w, {.name = "m", .lods = {{150, named}, {600, {}}}});
    }}});
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone);
    EXPECT_EQ(entry_record<raw::XModel>(*zone, 1)->lods.at(1).dist, 600);
    EXPECT_FALSE(entry_record<raw::XModel>(*zone, 1)->lods.at(1).surfs);
}

TEST(Mw2Models, KeptModel) {
    auto written = mw2test::write_zone(
        {{types::material, [](ZoneWriter& w) { mw2test::write_material(w, {.name = "mtl"}); }},
         {types::xmodel, [](ZoneWriter& w) {
              mw2test::write_xmodel(w, {.name = "crate", .bone_names = {0}, .root_bones = 1,
                                        .materials = {mw2test::alias(mw2test::entry_pointer(0)), {},
                                                      mw2test::inline_material({.name = "mtl_b"})},
                                        .coll_surfs = {{.tris = 2, .centre = {0, 0, 4}, .half = {1, 2, 3}, .extra = {5, 0x10},
                                                        .flags = 7u << 20},
                                                       {.tris = -1}},
                                        .physics = mw2test::inline_phys_preset("phys_crate"),
                                        .phys_collmap = {INL, [](ZoneWriter& z) { mw2test::write_phys_collmap(z, "pc", {}); }},
                                        .extent = 12.5f, .flags = 0x20, .extra_byte = 3, .centre = {1, 1, 1}, .half = {2, 2, 2}});
          }}},
        true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    const raw::XModel* m = entry_record<raw::XModel>(*zone, 2);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "crate");
    ASSERT_EQ(m->materials.size(), 3u);
    EXPECT_EQ(m->materials[0], zone->entries[0].second);
    EXPECT_FALSE(m->materials[1]);
    EXPECT_EQ(name_at(*zone, m->materials[2]), "mtl_b");
    ASSERT_EQ(m->coll_surfs.size(), 2u);
    EXPECT_EQ(m->coll_surfs[0].tris.size(), 96u);
    EXPECT_EQ(m->coll_surfs[0].mins, (std::array<float, 3>{-1, -2, 1}));
    EXPECT_EQ(m->coll_surfs[0].maxs, (std::array<float, 3>{1, 2, 7}));
    EXPECT_EQ(m->coll_surfs[0].extra_pair, (std::array<std::int32_t, 2>{5, 0x10}));
    EXPECT_EQ(m->coll_surfs[0].flags, 7u << 20);
    EXPECT_TRUE(m->coll_surfs[1].tris.empty());  // a count of -1 reads none
    EXPECT_EQ(name_at(*zone, m->phys_preset), "phys_crate");
    EXPECT_TRUE(iw::find_zone_asset(*zone, types::phys_collmap, "pc"));
    EXPECT_EQ(m->extent, 12.5f);
    EXPECT_EQ(m->flags, 0x20u);
    EXPECT_EQ(m->extra_byte, 3);
    EXPECT_EQ(m->mins, (std::array<float, 3>{-1, -1, -1}));
    EXPECT_EQ(m->maxs, (std::array<float, 3>{3, 3, 3}));
}

}  // namespace
