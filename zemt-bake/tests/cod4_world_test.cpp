// The Call of Duty 4 world draw record: the runtime space it reserves, what
// it retains of the sun, probes, lightmaps, light grid, cells, surfaces and
// static models, and one 732-byte record laid out byte by byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace z4 = zemt::bake::cod4::zone;
namespace raw = z4::raw;
using cod4test::INL;
using cod4test::Rec;
using cod4test::WorldSpec;
using cod4test::ZoneWriter;

platform::Result<z4::Cod4Zone> load_world_zone(std::vector<std::uint8_t> bytes) {
    return iw::load_zone<z4::Iw3Game>(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                      std::nullopt, false, {});
}
std::vector<std::uint8_t> world_zone(const WorldSpec& w) {
    return cod4test::iw3_zone({16}, [&](ZoneWriter& z) { cod4test::write_gfxworld(z, w); });
}
const raw::GfxWorld* first_world(const z4::Cod4Zone& zone) {
    if (zone.entries.empty()) return nullptr;
    const auto* r = std::get_if<z4::Record>(&zone.assets[zone.entries[0].second]);
    return r ? std::get_if<raw::GfxWorld>(r) : nullptr;
}
std::string asset_name_at(const z4::Cod4Zone& zone, std::optional<std::uint32_t> index) {
    return index ? std::string(z4::asset_name(zone.assets.at(*index))) : std::string("(none)");
}
// Every runtime pointer of the record 0 but those at the given offsets.
cod4test::Patch runtime_only(std::vector<std::size_t> offsets, cod4test::Patch more = {}) {
    return [offsets, more](Rec& r) {
        for (std::size_t o : {236, 252, 328, 332, 544, 548, 552, 556, 560, 564, 568, 624, 628, 632, 636, 640, 644,
                              648, 672, 676, 700, 704, 708, 712, 716, 720, 724, 728})
            r.u32(o, 0);
        for (std::size_t o : offsets) r.u32(o, INL);
        if (more) more(r);
    };
}

TEST(Cod4World, RuntimeReservations) {
    struct Case {
        const char* what;
        WorldSpec spec;
        std::uint64_t runtime_bytes;
    };
    auto lights = [](std::uint32_t count, std::uint32_t sun) {
        return WorldSpec{.name = "w", .sun_light_index = sun, .light_count = count, .patch = runtime_only({556})};
    };
    auto cells = [](std::int32_t n) {
        return WorldSpec{.name = "w", .patch = runtime_only({544}, [n](Rec& r) { r.i32(240, n); })};
    };
    const Case cases[] = {
        {"lightCount 3, sun 1: one light of 4096 words", lights(3, 1), 4096 * 4},
        {"lightCount 3, sun 5: none", lights(3, 5), 0},
        {"lightCount 3, sun 2: none", lights(3, 2), 0},
        {"cellCount 33: 33 x 2 words", cells(33), 33 * 2 * 4},
        {"cellCount 32: 32 x 1 words", cells(32), 32 * 4},
        {"cellCount -4: none", cells(-4), 0},
        {"visible 10 + extra 4 surfaces: 3 x 10 bytes, then 10 x 8 at alignment 4",
         {.name = "w", .vis_surfaces = 10, .extra_surfaces = 4, .patch = runtime_only({636, 640, 644, 672})}, 32 + 80},
        {"dynamic models 3 with 2 lights: 3 x 6, 3 x 2 words and 3 bytes",
         {.name = "w", .sun_light_index = 0, .light_count = 3, .dyn_models = 3, .patch = runtime_only({548, 560, 568})},
         20 + 24 + 3},
        {"dynamic words (2, 1) over 5 cells: cell bits, then six 32-byte runs at 16",
         {.name = "w", .dyn_words = {2, 1}, .patch = runtime_only({700, 704, 708, 712, 716, 720, 724, 728},
                                                                  [](Rec& r) { r.i32(240, 5); })},
         40 + 20 + 4 + 64 * 3 + 32 * 3},
        {"every pointer of an empty world", {.name = "w", .runtime = true}, 0},
    };
    for (const Case& c : cases) {
        auto zone = load_world_zone(world_zone(c.spec));
        ASSERT_TRUE(zone) << c.what << ": " << zone.error().to_string();
        EXPECT_EQ(zone->stream.blocks[1].position, c.runtime_bytes) << c.what;
        EXPECT_TRUE(zone->stream.block_stack.empty()) << c.what;
        ASSERT_TRUE(first_world(*zone)) << c.what;
    }
}

TEST(Cod4World, SunProbesLightmapsAndGrid) {
    cod4test::ImageSpec mask{.name = "lightmap_primary", .kind = 3, .width = 4, .height = 4};
    cod4test::ImageSpec colour{.name = "lightmap_secondary", .kind = 3, .width = 4, .height = 8};
    WorldSpec w{.name = "maps/mp/mp_w.d3dbsp", .second_name = "mp_w", .indices = {0, 1, 2, 2, 1, 3},
                .sky_surfaces = {7, 9}, .sky_image = cod4test::ImageSpec{.name = "sky_ft"},
                .outdoor_image = cod4test::ImageSpec{.name = "outdoor"},
                .sun_light = true, .sun_light_color = {1, 0.5f, 0.25f}, .sun_light_direction = {0, 0, -1},
                .sun_lightdef = "light_sun", .sun_color = {2, 2, 2}, .sun_light_index = 1, .light_count = 2,
                .light_lists = true,
                .probes = {{{1, 2, 3}, cod4test::ImageSpec{.name = "probe0"}}, {{4, 5, 6}, std::nullopt}},
                .lightmaps = {{mask, colour}, {std::nullopt, std::nullopt}},
                .grid_mins = {0, 10, 0}, .grid_maxs = {3, 14, 2}, .row_axis = 1, .col_axis = 0,
                .row_starts = {0, 1, 2, 3, 4}, .row_data = {9, 9, 9}, .entries = cod4test::filled(8, 5),
                .colors = cod4test::filled(168, 6),
                .models = {{{-1, -2, -3, 1, 2, 3}, 4, 5}}, .vertices = cod4test::filled(88, 7),
                .mins = {-10, -20, -30}, .maxs = {10, 20, 30}};
    auto zone = load_world_zone(world_zone(w));
    ASSERT_TRUE(zone) << zone.error().to_string();
    const raw::GfxWorld* g = first_world(*zone);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name, "maps/mp/mp_w.d3dbsp");
    EXPECT_EQ(std::string(g->second_name.begin(), g->second_name.end()), "mp_w");
    EXPECT_EQ(g->indices.size(), 12u);
    EXPECT_EQ(g->sky_surfaces, (std::vector<std::int32_t>{7, 9}));
    EXPECT_EQ(asset_name_at(*zone, g->sky_image), "sky_ft");
    EXPECT_EQ(asset_name_at(*zone, g->outdoor_image), "outdoor");
    ASSERT_TRUE(g->sun_light);
    EXPECT_EQ(g->sun_light->color, (std::array<float, 3>{1, 0.5f, 0.25f}));
    EXPECT_EQ(g->sun_light->direction, (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(asset_name_at(*zone, g->sun_light->def), "light_sun");
    ASSERT_EQ(g->reflection_probes.size(), 2u);
    EXPECT_EQ(g->reflection_probes[0].origin, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(asset_name_at(*zone, g->reflection_probes[0].image), "probe0");
    EXPECT_FALSE(g->reflection_probes[1].image);
    ASSERT_EQ(g->lightmaps.size(), 2u);
    EXPECT_EQ(asset_name_at(*zone, g->lightmaps[0].primary), "lightmap_primary");
    EXPECT_EQ(asset_name_at(*zone, g->lightmaps[0].secondary), "lightmap_secondary");
    EXPECT_FALSE(g->lightmaps[1].primary);
    // Rows run along y from 10 to 14: five row starts.
    EXPECT_EQ(g->light_grid.row_starts.size(), 10u);
    EXPECT_EQ(g->light_grid.row_data.size(), 3u);
    EXPECT_EQ(g->light_grid.entries.size(), 8u);
    EXPECT_EQ(g->light_grid.colors.size(), 168u);
    EXPECT_EQ(g->light_grid.sun_light_index, 1u);
    EXPECT_EQ(g->light_grid.row_axis, 1u);
    EXPECT_EQ(g->light_grid.mins, (std::array<std::uint16_t, 3>{0, 10, 0}));
    ASSERT_EQ(g->models.size(), 1u);
    EXPECT_EQ(g->models[0].bounds, (std::array<float, 6>{-1, -2, -3, 1, 2, 3}));
    EXPECT_EQ(g->models[0].surface_count, 4);
    EXPECT_EQ(g->models[0].first_surface, 5);
    EXPECT_EQ(g->vertices.size(), 88u);
    EXPECT_EQ(g->sun_color, (std::array<float, 3>{2, 2, 2}));
    EXPECT_EQ(g->light_count, 2u);
    EXPECT_EQ(g->mins, (std::array<float, 3>{-10, -20, -30}));
    EXPECT_EQ(g->maxs, (std::array<float, 3>{10, 20, 30}));
    EXPECT_EQ(zone->stream.cursor, zone->stream.zone.size());

    // A light grid whose upper row bound lies below the lower one reads one row start.
    WorldSpec one{.name = "w", .grid_mins = {0, 10, 0}, .grid_maxs = {0, 9, 0}, .row_axis = 1, .row_starts = {3},
                  .entries = cod4test::filled(4, 1)};
    auto z1 = load_world_zone(world_zone(one));
    ASSERT_TRUE(z1) << z1.error().to_string();
    EXPECT_EQ(first_world(*z1)->light_grid.row_starts.size(), 2u);
    EXPECT_EQ(first_world(*z1)->light_grid.entries.size(), 4u);

    // No sun light; a sun light found elsewhere keeps its values and no definition.
    auto none = load_world_zone(world_zone({.name = "w"}));
    ASSERT_TRUE(none);
    EXPECT_FALSE(first_world(*none)->sun_light);
    auto shared = cod4test::iw3_zone({16}, [](ZoneWriter& z) {
        WorldSpec spec{.name = "w", .second_name = "",
                       .patch = [](Rec& r) { r.u32(200, ((4u << 28) | 4u) + 1); }};
        cod4test::write_gfxworld(z, spec);
    });
    // The light's 64 bytes are taken from block 4 offset 4, inside the asset list's entry.
    auto found = load_world_zone(shared);
    ASSERT_TRUE(found) << found.error().to_string();
    ASSERT_TRUE(first_world(*found)->sun_light);
    EXPECT_FALSE(first_world(*found)->sun_light->def);
}

TEST(Cod4World, CellsSurfacesAndStaticModels) {
    cod4test::MaterialSpec wall{.name = "wall"};
    cod4test::XModelSpec crate{.name = "crate"};
    WorldSpec w{.name = "w",
                .cells = {{.tree_smodels = {1, 2}, .portals = {{.cell = INL, .vertex_count = 4},
                                                               {.cell = static_cast<std::uint32_t>(((4u << 28) | 0u) + 1)}},
                           .cull_indices = 3, .probes = 2},
                          {}},
                .surfaces = {{.first_vertex = -1, .base_index = 6, .vertex_count = 4, .triangle_count = 2,
                              .material = INL, .material_spec = wall, .lightmap = 1, .bytes = {3, 31, 0x80},
                              .bounds = {0, 0, 0, 1, 1, 1}},
                             {.first_vertex = 4, .base_index = -2, .material = 0}},
                .static_models = {{.cull = 900, .origin = {1, 2, 3}, .scale = 2, .model = INL, .model_spec = crate,
                                   .model_byte = 7, .light_index = 1, .model_flags = 3}},
                .vis_surfaces = 10, .extra_surfaces = 4, .surface_ranges = {1, 2, 3, 4, 5, 6}};
    auto zone = load_world_zone(world_zone(w));
    ASSERT_TRUE(zone) << zone.error().to_string();
    const raw::GfxWorld* g = first_world(*zone);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->surfaces.size(), 2u);
    const raw::WorldSurface& s = g->surfaces[0];
    EXPECT_EQ(asset_name_at(*zone, s.material), "wall");
    EXPECT_EQ(s.first_vertex, 0);  // stored -1
    EXPECT_EQ(s.base_index, 6);
    EXPECT_EQ(s.vertex_count, 4);
    EXPECT_EQ(s.tri_count, 2);
    EXPECT_EQ(s.lightmap_index, 1);
    EXPECT_EQ(s.reflection_probe_index, 3);
    EXPECT_EQ(s.primary_light_index, 31);
    EXPECT_EQ(s.flags, 0x80);
    EXPECT_EQ(s.bounds, (std::array<float, 6>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(g->surfaces[1].first_vertex, 4);
    EXPECT_EQ(g->surfaces[1].base_index, 0u);  // stored -2
    EXPECT_FALSE(g->surfaces[1].material);
    ASSERT_EQ(g->static_models.size(), 1u);
    const raw::WorldStaticModel& m = g->static_models[0];
    EXPECT_EQ(asset_name_at(*zone, m.model), "crate");
    EXPECT_EQ(m.origin, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(m.axis, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(m.scale, 2.0f);
    EXPECT_EQ(m.cull_distance, 900.0f);
    EXPECT_EQ(m.model_byte, 7);
    EXPECT_EQ(m.light_index, 1);
    EXPECT_EQ(m.model_flags, 3);
    EXPECT_EQ(g->static_model_info.size(), 28u);
    EXPECT_EQ(g->surface_ranges, (std::array<std::uint32_t, 6>{1, 2, 3, 4, 5, 6}));
    // 14 sorted surface indices were read: the stream ends where the writer stopped.
    EXPECT_EQ(zone->stream.cursor, zone->stream.zone.size());

    // The static models and the surfaces are never shared: an offset pointer is refused, inside "dpvs".
    auto refused = cod4test::iw3_zone({16}, [](ZoneWriter& z) {
        cod4test::write_gfxworld(z, {.name = "w", .patch = [](Rec& r) {
                                         r.u32(580, 1).u32(668, ((4u << 28) | 0u) + 1);
                                     }});
    });
    auto r = load_world_zone(refused);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("offset pointer 0x40000001 on a field the game never shares"), std::string::npos)
        << r.error().to_string();
    EXPECT_NE(r.error().to_string().find("gfxworld w"), std::string::npos) << r.error().to_string();
    EXPECT_NE(r.error().to_string().find("dpvs"), std::string::npos) << r.error().to_string();
}

TEST(Cod4World, NamesCountsAndFailures) {
    // A negative index count reads no indices.
    auto negative = load_world_zone(world_zone({.name = "w", .patch = [](Rec& r) { r.i32(16, -5).u32(20, INL); }}));
    ASSERT_TRUE(negative) << negative.error().to_string();
    EXPECT_TRUE(first_world(*negative)->indices.empty());
    // Leading commas: the loader keeps the name as a reference, and the path shows it as read.
    auto commas = load_world_zone(world_zone({.name = ",,w"}));
    ASSERT_TRUE(commas) << commas.error().to_string();
    EXPECT_EQ(commas->pending_references, (std::vector<std::pair<std::uint8_t, std::string>>{{16, ",w"}}));
    auto cut = world_zone({.name = ",,w", .indices = {1, 2, 3}});
    cut.resize(cut.size() - 2);
    auto failed = load_world_zone(cut);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().to_string().find("gfxworld ,,w"), std::string::npos) << failed.error().to_string();
    // A header read from a runtime block is refused by the record's name.
    std::vector<std::uint8_t> bytes(800, 0);
    z4::Cod4Zone zone{iw::ZoneStream(iw::Bytes(bytes), 0, iw::IW3_ZONE_LAYOUT)};
    zone.stream.push_block(1);
    auto rt = z4::read_iw3_gfxworld(zone, 16);
    ASSERT_FALSE(rt);
    EXPECT_NE(rt.error().to_string().find("struct zemt_bake::cod4::zone::raw::GfxWorld read from a runtime block"),
              std::string::npos)
        << rt.error().to_string();
}

// ---- one world record laid out byte by byte ----

TEST(Cod4Laid, WorldRecordWithOneIndexRunAndOneSurface) {
    // The zone: 44-byte header; asset list at 44 (no strings, one entry at 60 of
    // type 16, inline, block 4 offsets 0 to 7); the world record at 68 (block 0
    // offset 0); then in block 4 from offset 8: the name, the second name, the
    // index run at alignment 2 and the surface at alignment 4 (alignment moves
    // the block's position; the zone holds no padding).
    std::vector<std::uint8_t> z(68 + 732, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(z.data() + at, &v, 4); };
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(z.data() + at, &v, 2); };
    auto putf = [&](std::size_t at, float v) { std::memcpy(z.data() + at, &v, 4); };
    put32(44 + 8, 1);           // asset count
    put32(44 + 12, INL);        // the entry array follows
    put32(60, 16);              // type gfxworld
    put32(64, INL);             // inline
    const std::size_t w = 68;   // the record
    put32(w + 0, INL);          // name
    put32(w + 4, INL);          // second name
    put32(w + 16, 6);           // indexCount
    put32(w + 20, INL);         // indices
    put32(w + 24, 1);           // surfaceCount
    putf(w + 204, 0.5f);        // sunColor
    put32(w + 216, 3);          // sunLightIndex
    put32(w + 220, 4);          // lightCount
    put16(w + 280, 1);          // gridMins
    put16(w + 286, 2);          // gridMaxs
    put32(w + 296, 1);          // colAxis
    putf(w + 344, -8.0f);       // mins x
    putf(w + 356, 8.0f);        // maxs x
    put32(w + 592, 0xA1);       // surfaceRanges[0]
    put32(w + 612, 0xA6);       // surfaceRanges[5]
    put32(w + 660, INL);        // surfaces
    const std::vector<std::uint8_t> tail = {
        'm', 'p', '_', 'l', 'a', 'i', 'd', 0,  // name, block 4 at 8
        'l', 'a', 'i', 'd', 0,                 // second name at 16
        0, 0, 1, 0, 2, 0, 2, 0, 1, 0, 3, 0,    // indices 0 1 2 2 1 3, block 4 aligned to 22
    };
    z.insert(z.end(), tail.begin(), tail.end());
    std::vector<std::uint8_t> surface(48, 0);  // block 4 aligned to 36
    auto s32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(surface.data() + at, &v, 4); };
    s32(4, 10);                 // firstVertex
    surface[8] = 4;             // vertexCount
    surface[10] = 2;            // triangleCount
    s32(12, 0);                 // baseIndex
    surface[20] = 0xFF;         // no lightmap
    surface[21] = 1;
    surface[22] = 2;
    surface[23] = 3;
    float b[6] = {-1, -1, -1, 1, 1, 1};
    std::memcpy(surface.data() + 24, b, 24);
    z.insert(z.end(), surface.begin(), surface.end());
    put32(0, static_cast<std::uint32_t>(z.size()));

    auto zone = load_world_zone(z);
    ASSERT_TRUE(zone) << zone.error().to_string();
    const raw::GfxWorld* g = first_world(*zone);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name, "mp_laid");
    EXPECT_EQ(std::string(g->second_name.begin(), g->second_name.end()), "laid");
    ASSERT_EQ(g->indices.size(), 12u);
    EXPECT_EQ(g->indices.data(), zone->stream.zone.data() + w + 732 + 13);
    ASSERT_EQ(g->surfaces.size(), 1u);
    EXPECT_EQ(g->surfaces[0].first_vertex, 10);
    EXPECT_EQ(g->surfaces[0].vertex_count, 4);
    EXPECT_EQ(g->surfaces[0].tri_count, 2);
    EXPECT_EQ(g->surfaces[0].lightmap_index, 0xFF);
    EXPECT_EQ(g->surfaces[0].reflection_probe_index, 1);
    EXPECT_EQ(g->surfaces[0].primary_light_index, 2);
    EXPECT_EQ(g->surfaces[0].flags, 3);
    EXPECT_FALSE(g->surfaces[0].material);
    EXPECT_EQ(g->surfaces[0].bounds, (std::array<float, 6>{-1, -1, -1, 1, 1, 1}));
    EXPECT_EQ(g->sun_color, (std::array<float, 3>{0.5f, 0, 0}));
    EXPECT_EQ(g->last_sun_primary_light_index, 3u);
    EXPECT_EQ(g->light_count, 4u);
    EXPECT_EQ(g->light_grid.mins, (std::array<std::uint16_t, 3>{1, 0, 0}));
    EXPECT_EQ(g->light_grid.maxs, (std::array<std::uint16_t, 3>{2, 0, 0}));
    EXPECT_EQ(g->light_grid.col_axis, 1u);
    EXPECT_EQ(g->light_grid.sun_light_index, 3u);
    EXPECT_EQ(g->mins, (std::array<float, 3>{-8, 0, 0}));
    EXPECT_EQ(g->maxs, (std::array<float, 3>{8, 0, 0}));
    EXPECT_EQ(g->surface_ranges, (std::array<std::uint32_t, 6>{0xA1, 0, 0, 0, 0, 0xA6}));
    EXPECT_FALSE(g->sun_light);
    EXPECT_TRUE(g->lightmaps.empty() && g->reflection_probes.empty() && g->static_models.empty());
    EXPECT_EQ(zone->stream.cursor, z.size());
    EXPECT_EQ(zone->stream.blocks[4].position, 36u + 48u);
    EXPECT_EQ(zone->stream.blocks[1].position, 0u);
}

}  // namespace
