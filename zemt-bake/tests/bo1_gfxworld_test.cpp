// The Black Ops world draw record: two worlds laid out byte by byte from the
// record's table (one whose pointers are all none, one with an inline sun
// light and its definition, sun parameters, a light grid of row axis 3 and
// two surfaces behind their 16-byte alignment), then the record's cases on
// writer-built zones (negative counts, the light grid's row count, the
// shadowed light count, a shared sun light, brush models, a second world of
// the same name, runtime sizes past 32 bits) and its failures with their
// locations.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/tests/bo1_zone_checks.hpp"
#include "zemt-bake/tests/bo1_zone_records.hpp"

namespace {

using namespace bo1test;
namespace raw = bz::raw;

// ---- laid out byte by byte ----
// The entry (type 17, inline) at 52; the 1,084-byte header at 60 in block 0;
// block 4 starts at 8, after the entry.

TEST(Bo1GfxWorldLaid, EveryPointerNoneButTheNames) {
    const auto z = buffer_of(lay(1148, {
        {44, le32(1)}, {48, FF4},
        {52, le32(17)}, {56, FF4},
        {60, FF4}, {64, FF4},                               // name, base name
        {76, le32(3)}, {560, le32(100)},                     // 3 surfaces and 100 vertices, no arrays
        {116, {1, 2, 3}},                                    // the sun parameters begin
        {300, le32(11)}, {304, le32(12)}, {308, le32(13)},  // sun extra words
        {312, le32(5)}, {316, le32(7)},                      // sun light index, primary lights
        {380, le32(0xFFFFFFFE)},                             // cell count -2
        {596, {1}}, {604, le16(1)}, {606, le16(2)}, {608, le16(3)},  // light grid: regions, mins
        {610, le16(4)}, {612, le16(5)}, {614, le16(6)},              // maxs
        {616, le32(1)}, {620, le32(2)},                              // row and column axes
        {660, f32le(-1)}, {664, f32le(-2)}, {668, f32le(-3)},        // mins
        {672, f32le(1)}, {676, f32le(2)}, {680, f32le(3)},           // maxs
        {908, le32(21)}, {928, le32(26)},                            // first and last dpvs words
        {1144, cstr("w")}, {1146, cstr("b")},
    }));
    auto r = load_bo1(z);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* w = entry_record<raw::GfxWorld>(*r, 0);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->name, "w");
    EXPECT_EQ(w->base_name, "b");
    EXPECT_TRUE(w->sky_surfaces.empty());
    EXPECT_FALSE(w->sky_image);
    EXPECT_EQ(w->sun_params[0], 1);
    EXPECT_EQ(w->sun_params[2], 3);
    EXPECT_EQ(w->sun_params[179], 0);
    EXPECT_FALSE(w->sun_light);
    EXPECT_EQ(w->sun_extra, (std::array<std::uint32_t, 3>{11, 12, 13}));
    EXPECT_EQ(w->sun_light_index, 5u);
    EXPECT_EQ(w->primary_light_count, 7u);
    EXPECT_EQ(w->cell_count, 0xFFFFFFFEu);
    EXPECT_TRUE(w->reflection_probes.empty());
    EXPECT_TRUE(w->lightmaps.empty());
    EXPECT_TRUE(w->vertices.empty());
    EXPECT_TRUE(w->indices.empty());
    const raw::GfxLightGrid& g = w->light_grid;
    EXPECT_TRUE(g.has_light_regions);
    EXPECT_EQ(g.sun_light_index, 5u);
    EXPECT_EQ(g.mins, (std::array<std::uint16_t, 3>{1, 2, 3}));
    EXPECT_EQ(g.maxs, (std::array<std::uint16_t, 3>{4, 5, 6}));
    EXPECT_EQ(g.row_axis, 1u);
    EXPECT_EQ(g.col_axis, 2u);
    EXPECT_TRUE(g.row_starts.empty() && g.raw_rows.empty() && g.entries.empty() && g.colours.empty());
    EXPECT_TRUE(w->brush_models.empty());
    EXPECT_EQ(w->mins, (std::array<float, 3>{-1, -2, -3}));
    EXPECT_EQ(w->maxs, (std::array<float, 3>{1, 2, 3}));
    EXPECT_FALSE(w->outdoor_image);
    EXPECT_EQ(w->dpvs_words, (std::array<std::uint32_t, 6>{21, 0, 0, 0, 0, 26}));
    EXPECT_TRUE(w->static_model_records.empty());
    EXPECT_TRUE(w->surfaces.empty());
    EXPECT_TRUE(w->static_models.empty());
    EXPECT_EQ(r->stream.cursor, 1148u);
    EXPECT_EQ(r->stream.blocks[4].position, 12u);
    EXPECT_EQ(r->stream.blocks[0].position, 0u);
    EXPECT_EQ(r->stream.blocks[1].position, 0u);
    EXPECT_EQ(r->stream.inline_pointers, 2u);
}

TEST(Bo1GfxWorldLaid, SunLightLightGridAndAlignedSurfaces) {
    const auto z = buffer_of(lay(1713, {
        {44, le32(1)}, {48, FF4},
        {52, le32(17)}, {56, FF4},
        // the header at 60
        {60, FF4},                                 // name
        {76, le32(2)},                             // 2 surfaces
        {192, f32le(45)}, {196, f32le(90)},        // sun parameters +76, +80: pitch, yaw
        {220, f32le(1)}, {224, f32le(0.5f)}, {228, f32le(0.25f)}, {232, f32le(2)},  // +104..+116
        {296, FF4},                                // the sun light, inline
        {312, le32(1)}, {316, le32(3)},            // sun light index 1 of 3 primary lights: S = 1
        {596, {1}}, {604, le16(1)}, {606, le16(2)}, {608, le16(10)},
        {610, le16(5)}, {612, le16(6)}, {614, le16(12)},
        {616, le32(3)},                            // row axis 3: z, 12 - 10 + 1 = 3 rows
        {624, FF4}, {628, le32(5)}, {632, FF4}, {636, le32(2)}, {640, FF4},  // row starts, 5 raw bytes, 2 entries
        {872, FF4}, {876, FF4}, {1016, le32(3)},   // runtime S x 8192 and S x dynCountA words; dynCountA 3
        {984, FF4},                                // the surfaces
        {1144, cstr("w")},                         // block 4 8..10
        // the sun light at 1146, block 4 16..384 (aligned to 16)
        {1150, f32le(0.5f)}, {1154, f32le(0.25f)}, {1158, f32le(0.125f)},  // colour
        {1170, f32le(-1)},                                                  // direction 0, 0, -1
        {1206, FF4},                                                        // its light definition, inline
        // the light definition's 16-byte header at 1514, block 0 from 1084; its name in block 4 384..388
        {1514, FF4}, {1530, cstr("sun")},
        {1534, {0, 0, 2, 0, 4, 0}},                // row starts, block 4 388..394
        {1540, {9, 8, 7, 6, 5}},                   // raw rows, block 4 396..401 (aligned to 4)
        {1545, {1, 2, 3, 4, 5, 6, 7, 8}},          // entries, block 4 404..412
        // surface 0 at 1553, block 4 416..496 (aligned to 16), surface 1 at 1633
        {1581, le32(0xFFFFFFFD)}, {1585, le16(4)}, {1587, le16(2)}, {1589, le32(6)}, {1605, {1, 2, 3, 4}},
        {1609, f32le(1)}, {1613, f32le(2)}, {1617, f32le(3)}, {1621, f32le(4)}, {1625, f32le(5)}, {1629, f32le(6)},
        {1661, le32(7)}, {1665, le16(3)}, {1667, le16(1)}, {1669, le32(0xFFFFFFFF)}, {1685, {5, 6, 7, 8}},
    }));
    auto r = load_bo1(z);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->assets.size(), 2u);
    EXPECT_EQ(named_at(*r, 0), (iw::NamedAsset{18, "sun"}));
    const auto* w = entry_record<raw::GfxWorld>(*r, 0);
    ASSERT_TRUE(w);
    EXPECT_EQ(r->entries.at(0).second, 1u);
    EXPECT_EQ(w->base_name, "");
    ASSERT_TRUE(w->sun_light);
    EXPECT_EQ(*w->sun_light, (raw::GfxSunLight{0, {0.5f, 0.25f, 0.125f}, {0, 0, -1}}));
    std::uint32_t pitch = 0;
    std::memcpy(&pitch, w->sun_params.data() + 76, 4);
    EXPECT_EQ(pitch, 0x42340000u);
    EXPECT_EQ(w->sun_light_index, 1u);
    EXPECT_EQ(w->primary_light_count, 3u);

    const raw::GfxLightGrid& g = w->light_grid;
    EXPECT_EQ(g.row_axis, 3u);
    EXPECT_EQ(g.row_starts.data(), z->data() + 1534);
    EXPECT_EQ(g.row_starts.size(), 6u);
    EXPECT_EQ(g.raw_rows.data(), z->data() + 1540);
    EXPECT_EQ(g.raw_rows.size(), 5u);
    EXPECT_EQ(g.entries.data(), z->data() + 1545);
    EXPECT_EQ(g.entries.size(), 8u);
    EXPECT_TRUE(g.colours.empty());

    ASSERT_EQ(w->surfaces.size(), 2u);
    EXPECT_EQ(w->surfaces[0], (raw::GfxWorldSurface{std::nullopt, 0, 6, 0x00020004, {1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}}));
    EXPECT_EQ(w->surfaces[1], (raw::GfxWorldSurface{std::nullopt, 7, 0, 0x00010003, {5, 6, 7, 8}, {}}));

    EXPECT_EQ(r->stream.cursor, 1713u);
    EXPECT_EQ(r->stream.blocks[4].position, 576u);
    EXPECT_EQ(r->stream.blocks[0].position, 0u);
    EXPECT_EQ(r->stream.blocks[1].position, 32768u + 12u);
    // name, sun light, the definition's name, three light grid arrays, the surfaces
    EXPECT_EQ(r->stream.inline_pointers, 7u);
    EXPECT_EQ(r->stream.offset_pointers, 0u);
}

// ---- the record's cases, on writer-built zones ----

platform::Result<bz::Bo1Zone> load_world(const GfxWorldSpec& g, std::string_view what) {
    return load_written(t5_zone({17}, [&](T5Writer& w) { write_gfxworld(w, g); }), what);
}

TEST(Bo1GfxWorld, NegativeCountsReadNothing) {
    GfxWorldSpec g{.name = "w", .planes = -1, .nodes = -4, .cell_count = -2, .indices = -6};
    auto r = load_world(g, "negative");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* w = entry_record<raw::GfxWorld>(*r, 0);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->indices.empty());
    EXPECT_EQ(w->cell_count, 0xFFFFFFFEu);
    EXPECT_EQ(r->stream.blocks[4].position, 8u + 2);
}

TEST(Bo1GfxWorld, LightGridRowStarts) {
    struct Case {
        const char* what;
        std::array<std::uint16_t, 3> mins, maxs;
        std::uint32_t row_axis;
        std::size_t rows;
    };
    const Case cases[] = {
        {"x from 2 to 9", {2, 0, 0}, {9, 0, 0}, 0, 8},
        {"y", {0, 3, 0}, {0, 4, 0}, 1, 2},
        {"maxs below mins", {0, 0, 9}, {0, 0, 3}, 2, 1},
        {"row axis 3 is z", {1, 1, 4}, {8, 8, 6}, 3, 3},
        {"row axis 7 is z", {1, 1, 4}, {8, 8, 4}, 7, 1},
    };
    for (const Case& c : cases) {
        GfxWorldSpec g{.name = "w"};
        g.light_grid = WorldLightGridSpec{.mins = c.mins, .maxs = c.maxs, .row_axis = c.row_axis};
        auto r = load_world(g, c.what);
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        EXPECT_EQ(entry_record<raw::GfxWorld>(*r, 0)->light_grid.row_starts.size(), 2 * c.rows) << c.what;
    }
}

TEST(Bo1GfxWorld, ShadowedLightsReserveRuntimeSpace) {
    // With every runtime pointer set and nothing else counted, runtime block 1
    // holds only the S x 8192 words of 0x32C.
    struct Case {
        std::uint32_t primary, sun;
        std::uint64_t block1;
    };
    const Case cases[] = {{3, 1, 32768}, {10, 2, 7 * 32768}, {2, 1, 0}, {1, 5, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        const std::string what = fmt::format("{} lights, sun {}", c.primary, c.sun);
        auto r = load_world({.name = "w", .sun_light_index = c.sun, .primary_lights = c.primary, .runtime = true}, what);
        ASSERT_TRUE(r) << what << ": " << r.error().to_string();
        EXPECT_EQ(r->stream.blocks[1].position, c.block1) << what;
    }
}

TEST(Bo1GfxWorld, RuntimeSizesPastThirtyTwoBits) {
    // 4 x cells x 512 and 4 x cells x ceil(cells / 32) for 2^31 - 1 cells
    // (no cell array), taken in 64 bits.
    const std::uint64_t cells = 0x7FFFFFFF;
    auto r = load_world({.name = "w", .cell_count = 0x7FFFFFFF, .runtime = true}, "cells");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stream.blocks[1].position, 4 * cells * 512 + 4 * cells * ((cells + 31) / 32));
    EXPECT_EQ(r->stream.blocks[1].position, 576465150081497088u);
    // S x 8192 words for S = 2^32 - 2, and S x dynCountA words, which pass
    // 64 bits and saturate.
    const T5Writer w = t5_zone({17}, [](T5Writer& z) {
        write_gfxworld(z, {.name = "w", .primary_lights = 0xFFFFFFFF, .dyn_a = 0xFFFFFFFF, .runtime = true});
    });
    auto big = load_bo1(buffer_of(w.finish()));
    ASSERT_TRUE(big) << big.error().to_string();
    EXPECT_EQ(big->stream.blocks[1].position, std::numeric_limits<std::uint64_t>::max());
}

TEST(Bo1GfxWorld, SharedSunLightKeepsItsValuesButNoDefinition) {
    // A raw file's contents hold a 368-byte light record; the world's sun
    // light names them (block 4 at 18, after the entries and the name "f").
    Rec light(400);
    light.f32(4, 3).f32(8, 2).f32(12, 1).f32(16, 0).f32(20, 1).f32(24, 0).u32(0x3C, INL);
    const T5Writer w = t5_zone({36, 17}, [&](T5Writer& z) {
        write_rawfile(z, "f", std::string(light.b.begin(), light.b.end()));
        write_gfxworld(z, {.name = "w", .sun_light_pointer = z.to(4, 18)});
    });
    auto r = load_written(w, "shared sun light");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* world = entry_record<raw::GfxWorld>(*r, 1);
    ASSERT_TRUE(world && world->sun_light);
    EXPECT_EQ(*world->sun_light, (raw::GfxSunLight{std::nullopt, {3, 2, 1}, {0, 1, 0}}));
    EXPECT_EQ(r->assets.size(), 2u);
}

TEST(Bo1GfxWorld, BrushModelsOneARecord) {
    GfxWorldSpec g{.name = "w"};
    for (std::uint32_t k = 0; k < 3; ++k) g.brush_models.push_back({{float(k), 0, 0, 0, 0, float(10 + k)}, 100 + k});
    auto r = load_world(g, "brush models");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto& models = entry_record<raw::GfxWorld>(*r, 0)->brush_models;
    ASSERT_EQ(models.size(), 3u);
    for (std::uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(models[k], (raw::GfxBrushModel{{float(k), 0, 0, 0, 0, float(10 + k)}, 100 + k})) << k;
}

TEST(Bo1GfxWorld, TheFirstOfTwoWorldsOfOneNameStays) {
    const T5Writer w = t5_zone({17, 17}, [](T5Writer& z) {
        write_gfxworld(z, {.name = "w", .base_name = "first"});
        write_gfxworld(z, {.name = "w", .base_name = "second", .vertices = 2});
    });
    auto r = load_written(w, "two worlds");
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->assets.size(), 1u);
    EXPECT_EQ(r->entries.at(1).second, 0u);
    EXPECT_EQ(entry_record<raw::GfxWorld>(*r, 1)->base_name, "first");
}

TEST(Bo1GfxWorld, EveryArrayOfAFullWorldEndsWhereTheWriterDoes) {
    GfxWorldSpec g{.name = "w", .base_name = "b", .sky_surfaces = {3, 4}, .sky_string = "sky",
                   .sun_light_index = 1, .primary_lights = 3, .light_lists = true, .planes = 2, .nodes = 3,
                   .cells = {{.entries = {2, 0}, .blocks = {1, 2}, .words = 2, .bytes = 3}, {}},
                   .vertices = 5, .vertex_layer = 7, .indices = 9, .dyn_a = 2, .dyn_b = 3, .dyn_c0 = 1,
                   .dyn_c1 = 2, .dpvs_x = 2, .dpvs_y = 3, .runtime = true, .static_surfaces = 4, .walked = true};
    g.probes = {{.origin = {1, 2, 3}, .samples = 2}};
    g.light_grid = WorldLightGridSpec{.mins = {0, 0, 0}, .maxs = {3, 0, 0}, .raw_rows = 3, .entries = 2, .colours = 2};
    g.surfaces = {{.verts = 3, .tris = 1}};
    g.static_models = {{.flags = 5, .byte_3c = 1, .byte_4a = 2, .byte_4b = 3}};
    auto r = load_world(g, "full world");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* w = entry_record<raw::GfxWorld>(*r, 0);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->sky_surfaces, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(w->reflection_probes, (std::vector<raw::GfxReflectionProbe>{{{1, 2, 3}, std::nullopt}}));
    EXPECT_EQ(w->vertices.size(), 5u * 44);
    EXPECT_EQ(w->indices.size(), 9u * 2);
    EXPECT_EQ(w->light_grid.colours.size(), 2u * 168);
    EXPECT_EQ(w->static_model_records.size(), 40u);
    EXPECT_EQ(w->static_models, (std::vector<raw::GfxStaticModel>{{std::nullopt, {}, 5, 1, 2, 3}}));
}

// ---- failures, each with its location ----

TEST(Bo1GfxWorldFailures, EveryMessageWithItsLocation) {
    struct Case {
        const char* what;
        T5Writer zone;
        std::string message;  // "{}" is the zone's length in hexadecimal
    };
    auto world = [](const std::function<void(Rec&)>& set) {
        return t5_zone({17}, [set](T5Writer& w) {
            Rec r(1084);
            set(r);
            write_header(w, r, "w");
        });
    };
    const Case cases[] = {
        {"no name", t5_zone({17}, [](T5Writer& w) { write_header(w, Rec(1084), std::nullopt); }),
         "gfxworld name is missing at 0x{} in block 4 (#0 gfxworld)"},
        {"base name inserted", world([](Rec& r) { r.u32(0x004, INS); }),
         "insert pointer on a string at 0x{} in block 4 (#0 gfxworld > gfxworld w)"},
        {"surfaces elsewhere", world([](Rec& r) { r.i32(0x010, 1).u32(0x39C, 0x80000001); }),
         "offset pointer 0x80000001 on a field the game never shares at 0x{} in block 4 (#0 gfxworld > gfxworld w > dpvs)"},
        {"vertices past the zone", world([](Rec& r) { r.u32(0x1F4, 0xFFFFFFFF).u32(0x1F8, INL); }),
         "4294967295 elements of 44 bytes cannot fit the 0 bytes left at 0x{} in block 4 (#0 gfxworld > gfxworld w > draw > vertices)"},
        {"cells past the zone", world([](Rec& r) { r.i32(0x140, 0x7FFFFFFF).u32(0x154, INL); }),
         "2147483647 elements of 56 bytes cannot fit the 0 bytes left at 0x{} in block 4 (#0 gfxworld > gfxworld w)"},
        {"sun light elsewhere, unresolved", world([](Rec& r) { r.u32(0x0EC, 0x80001001); }),
         "offset pointer 0x80001001 (block 4 +0x1000) lands between allocations (last one 0x8+0x2) at 0x{} in block 4 "
         "(#0 gfxworld > gfxworld w > sunLight)"},
        {"outdoor image alias", world([](Rec& r) { r.u32(0x31C, 0x80000001); }),
         "alias 0x80000001 (block 4 +0x0) names a pointer slot that was never registered, inside the allocation at "
         "+0x0 of 8 bytes (stream 0x34, slot at stream 0x34); nearest registered slots  at 0x{} in block 4 "
         "(#0 gfxworld > gfxworld w > outdoorImage)"},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> z = c.zone.finish();
        EXPECT_EQ(load_error(z), fmt::format(fmt::runtime(c.message), fmt::format("{:x}", z.size()))) << c.what;
    }
    // A failure inside a cell names the cell.
    const T5Writer cell = t5_zone({17}, [](T5Writer& w) {
        Rec r(1084);
        r.i32(0x140, 2).u32(0x154, INL);
        write_header(w, r, "w", [&] {
            w.align(4);
            w.put(Rec(56).b);
            w.put(Rec(56).i32(0x28, 3).u32(0x2C, 0x80000001).b);
        });
    });
    const std::vector<std::uint8_t> z = cell.finish();
    EXPECT_EQ(load_error(z), fmt::format("offset pointer 0x80000001 on a field the game never shares at 0x{:x} in block 4 "
                                         "(#0 gfxworld > gfxworld w > cell[1])", z.size()));
}

}  // namespace
