// The Modern Warfare 2 world record: one 944-byte record laid out byte by
// byte, the runtime space it reserves, the counts its arrays take, what it
// keeps of skies, probes, lightmaps, the light grid, brush models, surfaces
// and static models, and where its failures point.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

using namespace mw2zonetest;
using mw2test::Rec;
using mw2test::WorldSpec;
namespace types = mw2test::types;

// The world written as asset 0, a sentinel raw file after it.
mw2test::WrittenZone world_zone(const WorldSpec& spec, std::vector<mw2test::ZoneAsset> before = {}) {
    before.push_back({types::gfx_map, [spec](ZoneWriter& w) { mw2test::write_gfx_world(w, spec); }});
    return mw2test::write_zone(before, true);
}
const raw::GfxWorld* world_of(const mz::Mw2Zone& zone) {
    for (const auto& [type, index] : zone.entries)
        if (type == types::gfx_map) return record<raw::GfxWorld>(zone, index);
    return nullptr;
}
// Every runtime pointer of the record 0 but those at the given offsets.
mw2test::Patch runtime_only(std::vector<std::size_t> offsets, mw2test::Patch more = {}) {
    return [offsets, more](Rec& r) {
        for (std::size_t o : mw2test::WORLD_RUNTIME_POINTERS) r.u64(o, 0);
        for (std::size_t o : offsets) r.u64(o, INL);
        if (more) more(r);
    };
}

TEST(Mw2World, EmptyWorldLaidByteByByte) {
    // Header 40 bytes, asset list header 32 (one entry, inline), the entry
    // at 72 (type 21, pointer at 80), the record at 88 (name inline, centre
    // and half-size at 368), then the name in block 3.
    const Laid runs = {
        {56, le<std::int32_t>(1)}, {64, FF8},
        {72, le<std::uint32_t>(21)}, {80, FF8},
        {88, FF8}, {88 + 368, floats_le({1, 2, 3, 4, 5, 6})},
        {1032, text0("maps/mp/mp_x.d3dbsp")},
    };
    const std::vector<std::uint8_t> bytes = lay(1052, runs);
    auto zone = load(bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(zone->stream.cursor - 88, 964u);
    const raw::GfxWorld* w = world_of(*zone);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->name, "maps/mp/mp_x.d3dbsp");
    EXPECT_EQ(w->mins, (std::array<float, 3>{-3, -3, -3}));
    EXPECT_EQ(w->maxs, (std::array<float, 3>{5, 7, 9}));
    EXPECT_TRUE(w->base_name.empty());
    EXPECT_TRUE(w->skies.empty() && w->reflection_probes.empty() && w->lightmaps.empty() && w->models.empty() &&
                w->surfaces.empty() && w->static_models.empty());
    EXPECT_TRUE(w->vertices.empty() && w->indices.empty() && w->light_grid.entries.empty());
    EXPECT_EQ(w->cell_count, 0);
    EXPECT_EQ(block_positions(zone->stream), (std::array<std::uint64_t, 8>{0, 0, 0, 36, 0, 0, 0, 0}));
    EXPECT_TRUE(zone->stream.block_stack.empty());
    EXPECT_TRUE(zone->stream.path.empty());

    // The writer lays the same bytes (but for the header's sizes).
    auto written = mw2test::write_zone({{types::gfx_map, [](ZoneWriter& z) {
        mw2test::write_gfx_world(z, {.col_axis = 0, .centre = {1, 2, 3}, .half = {4, 5, 6}});
    }}});
    std::fill_n(written.bytes.begin(), 40, 0);
    EXPECT_EQ(written.bytes, bytes);
}

TEST(Mw2World, RuntimeReservations) {
    struct Case {
        const char* what;
        WorldSpec spec;
        std::uint64_t runtime_bytes;  // summed from the record's table, with its alignments
    };
    auto cells = [](std::int32_t n) {
        return WorldSpec{.cell_count = n, .dyn_words = {2, 0}, .patch = runtime_only({88, 592, 600, 856})};
    };
    auto lights = [](std::uint32_t count, std::uint32_t sun) {
        return WorldSpec{.last_sun_light = sun, .primary_lights = count, .dyn_counts = {2, 3},
                         .patch = runtime_only({624, 632, 640})};
    };
    const Case cases[] = {
        {"cell_count 33: 33 x 512 words, 2 x 33 caster words, 2 sun-lit words, 2 x 33 dynamic words",
         cells(33), 4 * 33 * 512 + 4 * 2 * 33 + 4 * 2 + 4 * 2 * 33},
        {"cell_count -1 counts as 0 for every per-cell area", cells(-1), 0},
        {"5 primary lights, last sun 1: 3 non-sun lights of 8192 words, then 3 x 2 and 3 x 3 words",
         lights(5, 1), 4 * 3 * 8192 + 4 * 3 * 2 + 4 * 3 * 3},
        {"1 primary light, last sun 3: no non-sun light", lights(1, 3), 0},
        {"2 primary lights, last sun 0: one non-sun light", lights(2, 0), 4 * 8192 + 4 * 2 + 4 * 3},
        {"dynamic counts 3 and 2: 3 x 6 bytes, 2 words at alignment 4, then 3 bytes at alignment 1",
         {.dyn_counts = {3, 2}, .patch = runtime_only({608, 616, 648})}, 20 + 8 + 3},
        {"dynamic words 2 and 1 over 5 cells: cell bits, then six runs of 32 x words at alignment 16",
         {.cell_count = 5, .dyn_words = {2, 1}, .patch = runtime_only({856, 864, 872, 880, 888, 896, 904, 912})},
         64 + 64 * 3 + 32 * 3},
        {"2 static models and 5 static surfaces: three runs of each at 16, then materials and shadow bits at 128",
         {.static_surfaces = 5, .surface_vis_count = 3, .static_models = {{}, {}},
          .patch = runtime_only({728, 736, 744, 752, 760, 768, 816, 824})},
         128 + 3 * 4},
        {"3 probes and 2 lightmaps: 8 bytes each, three times",
         {.probe_count = 3, .patch = runtime_only({144, 168, 176}, [](Rec& r) { r.i32(152, 2); })}, 24 + 16 + 16},
        {"every runtime pointer of an empty world", {.runtime = true}, 0},
    };
    for (const Case& c : cases) {
        const auto written = world_zone(c.spec);
        auto zone = load(written.bytes);
        ASSERT_TRUE(zone) << c.what << ": " << failure(zone);
        EXPECT_EQ(zone->stream.blocks[2].position, c.runtime_bytes) << c.what;
        EXPECT_EQ(block_positions(zone->stream), written.blocks) << c.what;
        EXPECT_EQ(sentinels_in_step(*zone, 1), "") << c.what;
        ASSERT_TRUE(world_of(*zone)) << c.what;
        EXPECT_EQ(world_of(*zone)->cell_count, c.spec.cell_count) << c.what;
    }
}

TEST(Mw2World, RuntimeProductsSaturate) {
    // 4 x (2^32 - 1) x (2^31 - 1) passes 2^64: the reservation stays at the
    // largest value instead of wrapping to a small one.
    const auto written = world_zone({.cell_count = 0x7FFFFFFF, .dyn_words = {0xFFFFFFFF, 0},
                                     .patch = runtime_only({856})});
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(zone->stream.blocks[2].position, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(sentinels_in_step(*zone, 1), "");
}

TEST(Mw2World, ArrayCounts) {
    // An earlier raw file's stored bytes, which offset pointers may name.
    std::uint64_t shared = 0;
    const mw2test::ZoneAsset shared_bytes{types::rawfile, [&shared](ZoneWriter& w) {
        mw2test::write_asset(w, Rec(24).i32(12, 47).u64(16, INL), "shared", [&shared](ZoneWriter& z) {
            shared = z.key_here() + 1;
            z.put(mw2test::filled(48, 9));
        });
    }};
    struct Case {
        const char* what;
        std::function<WorldSpec()> spec;  // made when the world is written (after `shared`)
        std::function<void(const raw::GfxWorld&)> check;
    };
    const Case cases[] = {
        {"sky_count -2 counts as 0: an inline skies pointer reads nothing",
         [] { return WorldSpec{.patch = [](Rec& r) { r.i32(28, -2).u64(32, INL); }}; },
         [](const raw::GfxWorld& w) { EXPECT_TRUE(w.skies.empty()); }},
        {"an offset pointer in planes",
         [&] { return WorldSpec{.plane_count = 2, .plane_pointer = shared}; }, {}},
        {"an offset pointer in an aabb tree's static model indices",
         [&] {
             return WorldSpec{.cell_count = 1, .tree_counts = {1},
                              .cells = {{.trees = std::vector<mw2test::AabbTreeSpec>{
                                             {.smodels = {0, 0, 0}, .smodel_pointer = shared}}}}};
         },
         {}},
        {"no tree counts: each of 3 inline tree pointers is followed with a count of 0",
         [] {
             using Trees = std::vector<mw2test::AabbTreeSpec>;
             return WorldSpec{.cell_count = 3, .cells = {{.trees = Trees{}}, {.trees = Trees{}}, {.trees = Trees{}}}};
         },
         {}},
        {"a negative tree count reads no tree",
         [] {
             using Trees = std::vector<mw2test::AabbTreeSpec>;
             return WorldSpec{.cell_count = 2, .tree_counts = {-5, 1},
                              .cells = {{.trees = Trees{}}, {.trees = Trees{{.smodels = {4, 5}}}, .portal_vertices = {3, 0},
                                                             .probes = 2}}};
         },
         {}},
        {"row axis 3 reads no row starts",
         [] { return WorldSpec{.row_axis = 3, .patch = [](Rec& r) { r.u64(296, INL); }}; },
         [](const raw::GfxWorld& w) { EXPECT_TRUE(w.light_grid.row_starts.empty()); }},
        {"grid rows from 10 to 9 along the row axis: none",
         [] {
             return WorldSpec{.grid_mins = {10, 0, 0}, .grid_maxs = {9, 0, 0}, .row_axis = 0,
                              .patch = [](Rec& r) { r.u64(296, INL); }};
         },
         [](const raw::GfxWorld& w) { EXPECT_TRUE(w.light_grid.row_starts.empty()); }},
        {"grid rows from 10 to 10: one",
         [] {
             return WorldSpec{.grid_mins = {10, 0, 0}, .grid_maxs = {10, 0, 0}, .row_axis = 0, .row_starts = {77}};
         },
         [](const raw::GfxWorld& w) { EXPECT_EQ(w.light_grid.row_starts.size(), 2u); }},
        {"grid rows along axis 2, from 3 to 6: four",
         [] {
             return WorldSpec{.grid_mins = {0, 0, 3}, .grid_maxs = {0, 0, 6}, .row_axis = 2, .col_axis = 0,
                              .row_starts = {1, 2, 3, 4}};
         },
         [](const raw::GfxWorld& w) { EXPECT_EQ(w.light_grid.row_starts.size(), 8u); }},
        {"no probe images, three origins: three probes without images",
         [] { return WorldSpec{.probe_count = 3, .probe_origins = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}; },
         [](const raw::GfxWorld& w) {
             ASSERT_EQ(w.reflection_probes.size(), 3u);
             EXPECT_EQ(w.reflection_probes[2].origin, (std::array<float, 3>{7, 8, 9}));
             for (const auto& p : w.reflection_probes) EXPECT_FALSE(p.image);
         }},
        {"shadow geometry and light regions, one per primary light",
         [] {
             return WorldSpec{.primary_lights = 2, .shadows = {{{1, 2}, {3}}, {{}, {4, 5, 6}}},
                              .regions = {{2, 0}, {}}};
         },
         {}},
        {"sorted surfaces of static and non-decal counts, hero-only lights",
         [] {
             return WorldSpec{.static_surfaces = 3, .static_surfaces_no_decal = 2, .sorted_surfaces = true,
                              .hero_lights = 2};
         },
         {}},
    };
    for (const Case& c : cases) {
        // The world is made as it is written, after the raw file set `shared`.
        const auto written = mw2test::write_zone({shared_bytes, {types::gfx_map, [&](ZoneWriter& w) {
                                                      mw2test::write_gfx_world(w, c.spec());
                                                  }}},
                                                 true);
        auto zone = load(written.bytes);
        ASSERT_TRUE(zone) << c.what << ": " << failure(zone);
        EXPECT_EQ(sentinels_in_step(*zone, 2), "") << c.what;
        EXPECT_EQ(block_positions(zone->stream), written.blocks) << c.what;
        const raw::GfxWorld* w = world_of(*zone);
        ASSERT_TRUE(w) << c.what;
        if (c.check) c.check(*w);
    }
}

TEST(Mw2World, KeptRecords) {
    // An image and its sentinel raw file earlier in the zone stand for the
    // materials and models the world names through their entry slots.
    const std::uint64_t first = mw2test::entry_pointer(0), second = mw2test::entry_pointer(1);
    std::vector<std::uint8_t> vertices(88, 7), colors(168, 6);
    const WorldSpec spec{
        .name = "maps/mp/mp_kept.d3dbsp", .base_name = "mp_kept",
        .skies = {{{4, 9}, mw2test::inline_image({.name = "sky_a"})}, {{}, {}}},
        .probe_count = 2,
        .probe_images = {mw2test::inline_image({.name = "probe0", .texture = INL, .data = {1, 2, 3}}), {}},
        .probe_origins = {{1, 2, 3}, {4, 5, 6}},
        .lightmaps = {{mw2test::inline_image({.name = "lm_p"}), mw2test::alias(first)}},
        .override_primary = mw2test::inline_image({.name = "override"}),
        .vertices = vertices, .layer_data = {5, 5, 5}, .indices = {0, 1, 2},
        .has_light_regions = true, .grid_sun = 6, .grid_mins = {1, 2, 3}, .grid_maxs = {1, 4, 5}, .row_axis = 1,
        .col_axis = 0, .row_starts = {0, 1, 2}, .row_data = {8, 8}, .entries = mw2test::filled(8, 3),
        .colors = colors,
        .models = {{{10, 20, 30}, {1, 2, 3}, 4, 5}},
        .material_memory = {mw2test::alias(second)},
        .sun_sprite = mw2test::alias(first),
        .outdoor_image = mw2test::inline_image({.name = "outdoor"}),
        .last_sun_light = 1, .primary_lights = 3,
        .static_surfaces = 1,
        .surfaces = {{.vertex_layer_data = -1, .first_vertex = 2, .vertex_count = 3, .tri_count = 1, .base_index = 6,
                      .material = mw2test::alias(second), .bytes = {0xFF, 1, 2, 3}},
                     {.first_vertex = 0, .vertex_count = 2}},
        .static_models = {{.placement = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, .model = mw2test::alias(first),
                           .probe = 7, .light = 8, .flags = 9, .ground = {1, 2, 3, 4}}},
        .lit_ranges = {1, 2, 3, 4}, .emissive_range = {5, 6},
        .centre = {0, 0, 0}, .half = {1, 1, 1},
    };
    const auto written = world_zone(spec, {{types::image, [](ZoneWriter& w) { mw2test::write_image(w, {.name = "stand_in"}); }}});
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    const raw::GfxWorld* w = world_of(*zone);
    ASSERT_TRUE(w);
    const auto stand_in = zone->entries[0].second, sentinel0 = zone->entries[1].second;
    EXPECT_EQ(w->base_name, "mp_kept");
    ASSERT_EQ(w->skies.size(), 2u);
    EXPECT_EQ(w->skies[0].start_surfaces, (std::vector<std::uint32_t>{4, 9}));
    EXPECT_EQ(name_at(*zone, w->skies[0].image), "sky_a");
    EXPECT_TRUE(w->skies[1].start_surfaces.empty());
    EXPECT_FALSE(w->skies[1].image);
    ASSERT_EQ(w->reflection_probes.size(), 2u);
    EXPECT_EQ(w->reflection_probes[1].origin, (std::array<float, 3>{4, 5, 6}));
    const raw::GfxImage* probe = record<raw::GfxImage>(*zone, w->reflection_probes[0].image);
    ASSERT_TRUE(probe && probe->data);
    EXPECT_EQ(probe->name, "probe0");
    EXPECT_EQ(text_of(*probe->data), std::string("\x01\x02\x03"));
    EXPECT_FALSE(w->reflection_probes[1].image);
    ASSERT_EQ(w->lightmaps.size(), 1u);
    EXPECT_EQ(name_at(*zone, w->lightmaps[0].primary), "lm_p");
    EXPECT_EQ(w->lightmaps[0].secondary, stand_in);
    EXPECT_TRUE(iw::find_zone_asset(*zone, types::image, "override"));
    EXPECT_EQ(name_at(*zone, w->outdoor_image), "outdoor");
    EXPECT_EQ(w->vertices.size(), 88u);
    EXPECT_EQ(w->indices.size(), 6u);
    EXPECT_TRUE(w->has_light_regions);
    EXPECT_EQ(w->light_grid.sun_light_index, 6u);
    EXPECT_EQ(w->light_grid.mins, (std::array<std::uint16_t, 3>{1, 2, 3}));
    EXPECT_EQ(w->light_grid.maxs, (std::array<std::uint16_t, 3>{1, 4, 5}));
    EXPECT_EQ(w->light_grid.row_axis, 1u);
    EXPECT_EQ(w->light_grid.col_axis, 0u);
    EXPECT_EQ(w->light_grid.row_starts.size(), 6u);
    EXPECT_EQ(w->light_grid.row_data.size(), 2u);
    EXPECT_EQ(w->light_grid.entries.size(), 8u);
    EXPECT_EQ(w->light_grid.colors.size(), 168u);
    ASSERT_EQ(w->models.size(), 1u);
    EXPECT_EQ(w->models[0].mins, (std::array<float, 3>{9, 18, 27}));
    EXPECT_EQ(w->models[0].maxs, (std::array<float, 3>{11, 22, 33}));
    EXPECT_EQ(w->models[0].surface_count, 4);
    EXPECT_EQ(w->models[0].start_surface, 5);
    ASSERT_EQ(w->surfaces.size(), 2u);
    const raw::WorldSurface& s0 = w->surfaces[0];
    EXPECT_EQ(s0.material, sentinel0);
    EXPECT_EQ(s0.vertex_layer_data, -1);
    EXPECT_EQ(s0.first_vertex, 2);
    EXPECT_EQ(s0.vertex_count, 3);
    EXPECT_EQ(s0.tri_count, 1);
    EXPECT_EQ(s0.base_index, 6);
    EXPECT_EQ((std::array<std::uint8_t, 4>{s0.lightmap_index, s0.reflection_probe_index, s0.primary_light_index, s0.flags}),
              (std::array<std::uint8_t, 4>{0xFF, 1, 2, 3}));
    EXPECT_FALSE(w->surfaces[1].material);
    ASSERT_EQ(w->static_models.size(), 1u);
    const raw::WorldStaticModel& m = w->static_models[0];
    EXPECT_EQ(m.model, stand_in);
    EXPECT_EQ(m.placement[12], 13);
    EXPECT_EQ(m.ground_lighting, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ((std::array<std::uint8_t, 3>{m.reflection_probe_index, m.primary_light_index, m.flags}),
              (std::array<std::uint8_t, 3>{7, 8, 9}));
    EXPECT_EQ(w->static_model_insts.size(), 36u);
    EXPECT_EQ(w->lit_surface_ranges, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(w->emissive_surface_range, (std::array<std::uint32_t, 2>{5, 6}));
    EXPECT_EQ(w->last_sun_primary_light_index, 1u);
    EXPECT_EQ(w->primary_light_count, 3u);
    EXPECT_EQ(block_positions(zone->stream), written.blocks);
}

TEST(Mw2World, ProbesPairWithTheirImages) {
    using Origin = std::array<float, 3>;
    const std::vector<Origin> origins{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    const std::vector<mz::AssetRef> images{4u, std::nullopt};
    const auto pairs = mz::pair_with_side_values(std::span<const Origin>(origins), std::span<const mz::AssetRef>(images), 0);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].second, 4u);
    EXPECT_FALSE(pairs[1].second);
    EXPECT_FALSE(pairs[2].second);  // past the images' end
    EXPECT_EQ(pairs[2].first, (Origin{3, 3, 3}));
    // From a start index: the side list read from its second item on.
    const auto shifted = mz::pair_with_side_values(std::span<const Origin>(origins),
                                                   std::span<const mz::AssetRef>(images), 1);
    EXPECT_FALSE(shifted[0].second);
    EXPECT_FALSE(shifted[1].second);
    EXPECT_TRUE(mz::pair_with_side_values(std::span<const Origin>(origins), std::span<const mz::AssetRef>(images),
                                          std::numeric_limits<std::size_t>::max())[0].second == std::nullopt);
}

TEST(Mw2World, Failures) {
    std::uint64_t shared = 0;
    const mw2test::ZoneAsset shared_bytes{types::rawfile, [&shared](ZoneWriter& w) {
        mw2test::write_asset(w, Rec(24).i32(12, 47).u64(16, INL), "shared", [&shared](ZoneWriter& z) {
            shared = z.key_here() + 1;
            z.put(mw2test::filled(48, 9));
        });
    }};
    // The offset pointer that planes accept is refused in nodes.
    auto nodes = mw2test::write_zone({shared_bytes, {types::gfx_map, [&](ZoneWriter& w) {
        mw2test::write_gfx_world(w, {.node_count = 2, .node_pointer = shared});
    }}});
    const std::string nodes_failure = failure(load(nodes.bytes));
    EXPECT_EQ(nodes_failure.substr(0, nodes_failure.find(" at 0x")),
              fmt::format("offset pointer 0x{:x} on a field the game never shares", shared));
    EXPECT_TRUE(nodes_failure.ends_with(" in block 3 (#1 gfx_map > gfxworld maps/mp/mp_x.d3dbsp > dpvsPlanes)"))
        << nodes_failure;

    // A draw array too large for the zone fails in the draw scope.
    auto vertices = world_zone({.patch = [](Rec& r) { r.u32(200, 0xFFFFFFFF).u64(208, INL); }});
    const std::string vertices_failure = failure(load(vertices.bytes));
    EXPECT_TRUE(vertices_failure.starts_with("4294967295 elements of 44 bytes cannot fit the ")) << vertices_failure;
    EXPECT_TRUE(vertices_failure.ends_with("(#0 gfx_map > gfxworld maps/mp/mp_x.d3dbsp > draw)")) << vertices_failure;

    // No name.
    EXPECT_EQ(failure(load(world_zone({.name = std::nullopt}).bytes)),
              "gfx_map name is missing at 0x418 in block 3 (#0 gfx_map)");

    // A world read while the runtime block is current has no bytes for its record.
    auto empty = mw2test::write_zone({});
    const auto bytes = buffer(empty.bytes);
    mz::Mw2Zone zone(iw::ZoneStream(iw::Bytes(*bytes), 72, iw::IW4_ZONE_LAYOUT));
    zone.stream.push_block(3);
    zone.stream.push_block(2);
    EXPECT_EQ(failure(mz::read_mw2_gfx_world(zone, types::gfx_map)),
              "struct zemt_bake::mw2::zone::raw::GfxWorld read from a runtime block at 0x48 in block 2 ()");
}

TEST(Mw2World, LeadingCommasNameAnotherZonesWorld) {
    // The record is read whole; the asset added under the name as read is a
    // reference: its placeholder keeps the name less its first comma.
    auto written = world_zone({.name = std::string(",,maps/mp/mp_x.d3dbsp")});
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 1), "");
    const auto index = zone->entries.at(0).second;
    EXPECT_EQ(std::get<iw::ReferencePlaceholder>(zone->assets.at(index)).name, ",maps/mp/mp_x.d3dbsp");
    EXPECT_EQ(zone->pending_references,
              (std::vector<std::pair<std::uint8_t, std::string>>{{types::gfx_map, ",maps/mp/mp_x.d3dbsp"}}));
}

}  // namespace
