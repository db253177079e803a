// The level index: marker boxes, entity origins, collider cells, light-grid
// colours and images decoded to RGBA8, on hand-made levels, on levels the
// writer wrote and on the baked test levels.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/tests/view_fixture.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-diag/entity_text.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zemt::app::view {
namespace {

using testing::box_brush;
using testing::entity;

Image rgba_image(std::uint32_t w, std::uint32_t h, std::size_t bytes) {
    Image img;
    img.width = w;
    img.height = h;
    img.encoding = ImageEncoding::Rgba8;
    img.bytes.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i) img.bytes[i] = std::byte(static_cast<unsigned char>(i + 1));
    return img;
}

TEST(ViewIndex, EntityOriginsTurnGameAxesIntoLevelAxes) {
    Level l;
    l.entities = {entity("a", {{"origin", "10 20 30"}}), entity("b", {{"origin", "1 2"}}),
                  entity("c", {{"origin", "1 2 3 4"}}), entity("d", {{"origin", "1 x 2 3"}}),
                  entity("e", {{"Origin", "1 2 3"}}), entity("f", {{"origin", "4\t5\u00a06"}}),
                  entity("g", {{"target", "x"}, {"origin", "7 8 9"}, {"origin", "1 1 1"}})};
    std::vector<EntityOrigin> origins;
    for (const Entity& e : l.entities) {
        EntityOrigin o;
        if (auto p = diag::entity_origin(e.keys)) o = {1, *p};
        origins.push_back(o);
    }
    ASSERT_EQ(origins.size(), 7u);
    EXPECT_EQ(origins[0], (EntityOrigin{1, {10, 30, -20}}));
    EXPECT_EQ(origins[1].present, 0u);
    EXPECT_EQ(origins[2].present, 0u);
    EXPECT_EQ(origins[3], (EntityOrigin{1, {1, 3, -2}}));
    EXPECT_EQ(origins[4].present, 0u) << "a key spelt with a capital O is not read";
    EXPECT_EQ(origins[5], (EntityOrigin{1, {4, 6, -5}})) << "any Unicode white space splits";
    EXPECT_EQ(origins[6], (EntityOrigin{1, {7, 9, -8}})) << "the first origin key counts";

    const auto markers = marker_boxes(l, origins);
    std::vector<MarkerBox> entities;
    for (const MarkerBox& m : markers)
        if (m.kind == MarkerKinds::Entities) entities.push_back(m);
    ASSERT_EQ(entities.size(), 4u);
    EXPECT_EQ(entities[0], (MarkerBox{Target(target_tag::kEntity, 0), MarkerKinds::Entities, {2, 22, -28}, {18, 38, -12}}));
    EXPECT_EQ(entities[1].target, Target(target_tag::kEntity, 3));
}

TEST(ViewIndex, MarkerGroupsComeInTableOrderWithTheirBoxes) {
    Level l;
    Spawn sp;
    l.sim.spawns = {sp};
    Trigger tr;
    tr.lo = {1, 2, 3};
    tr.hi = {4, 5, 6};
    l.sim.triggers = {tr};
    l.sim.teleport_dests = {TeleportDest{{0, 0, 0}, 0}};
    Door door;
    door.lo = {-1, -1, -1};
    door.hi = {1, 1, 1};
    l.sim.doors = {door};
    Breakable br;
    br.lo = {2, 2, 2};
    br.hi = {3, 3, 3};
    l.sim.breakables = {br};
    HurtVolume hv;
    hv.lo = {5, 5, 5};
    hv.hi = {6, 6, 6};
    l.sim.hurt_volumes = {hv};
    Climb cl;
    cl.lo = {7, 7, 7};
    cl.hi = {8, 8, 8};
    l.sim.climbs = {cl};
    Use us;
    us.lo = {9, 9, 9};
    us.hi = {10, 10, 10};
    l.sim.uses = {us};
    Site site;
    site.lo = {11, 11, 11};
    site.hi = {12, 12, 12};
    l.sites = {site};
    PunctualLight light;
    light.pos = {100, 100, 100};
    l.lighting.punctual_lights = {light};
    Probe probe;
    probe.pos = {50, 50, 50};
    l.lighting.probes = {probe};
    Ride empty, ride;
    ride.path = {{0, 0, 0}, {100, std::numeric_limits<float>::quiet_NaN(), -50}, {20, 40, 10}};
    l.sim.rides = {empty, ride};
    BakedCamera cam;
    cam.pos = {1, 2, 3};
    l.cameras = {cam};
    const std::vector<EntityOrigin> origins = {{0, {}}, {1, {0, 0, 0}}};

    const auto m = marker_boxes(l, origins);
    using MK = MarkerKinds;
    using namespace target_tag;
    const std::vector<MarkerBox> want = {
        {Target(kSpawn, 0), MK::Spawns, {-16, 0, -16}, {16, 72, 16}},
        {Target(kTrigger, 0), MK::Triggers, {1, 2, 3}, {4, 5, 6}},
        {Target(kTeleport, 0), MK::TeleportDestinations, {-16, 0, -16}, {16, 32, 16}},
        {Target(kDoor, 0), MK::Doors, {-1, -1, -1}, {1, 1, 1}},
        {Target(kBreakable, 0), MK::Breakables, {2, 2, 2}, {3, 3, 3}},
        {Target(kHurt, 0), MK::HurtVolumes, {5, 5, 5}, {6, 6, 6}},
        {Target(kLadder, 0), MK::Ladders, {7, 7, 7}, {8, 8, 8}},
        {Target(kUse, 0), MK::UseVolumes, {9, 9, 9}, {10, 10, 10}},
        {Target(kSite, 0), MK::Sites, {11, 11, 11}, {12, 12, 12}},
        {Target(kEntity, 1), MK::Entities, {-8, -8, -8}, {8, 8, 8}},
        {Target(kLight, 0), MK::Lights, {92, 92, 92}, {108, 108, 108}},
        {Target(kReflectionProbe, 0), MK::ReflectionProbes, {40, 40, 40}, {60, 60, 60}},
        // The empty ride has no marker, yet counts for the next one's index.
        {Target(kRide, 1), MK::RidesAndMovers, {-16, -16, -66}, {116, 56, 26}},
        {Target(kCamera, 0), MK::Cameras, {-11, -10, -9}, {13, 14, 15}},
    };
    EXPECT_EQ(m, want);
}

TEST(ViewIndex, CollidersFallIntoCellsOf512ByTheirCentres) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 1e30f;
    const std::vector<Collider> cs = {
        box_brush({-1, 0, 0}, {0, 1, 1}),          // centre x -0.5: cell -1
        box_brush({500, 0, 0}, {524, 1, 1}),       // centre 512: cell 1
        box_brush({0, 0, 0}, {1, 1, 1}),           // cell (0, 0)
        box_brush({nan, 0, 0}, {nan, 1, 1}),       // NaN: 0
        box_brush({big, 0, -big}, {big, 1, -big}),  // saturates
        box_brush({-2, 0, 0}, {-1, 1, 1}),         // with the first
    };
    const auto cells = collider_cells(cs);
    const std::map<CellKey2, std::vector<std::uint32_t>> want = {
        {{-1, 0}, {0, 5}},
        {{0, 0}, {2, 3}},
        {{1, 0}, {1}},
        {{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}, {4}},
    };
    EXPECT_EQ(cells, want);
}

TEST(ViewIndex, LightGridColoursCoverTheImageAndReadTheRestAsBlack) {
    LightGrid g;
    g.dims = {2, 2, 2};
    g.ambient = rgba_image(5, 1, 20);
    const auto c = light_grid_colours(g);
    ASSERT_EQ(c.size(), 8u);
    for (std::uint64_t i = 0; i < 5; ++i) {
        const auto b = static_cast<std::uint8_t>(4 * i + 1);
        EXPECT_EQ(c.colour(i), (std::array<std::uint8_t, 3>{b, std::uint8_t(b + 1), std::uint8_t(b + 2)})) << i;
    }
    for (std::uint64_t i = 5; i < 8; ++i) EXPECT_EQ(c.colour(i), (std::array<std::uint8_t, 3>{0, 0, 0})) << i;

    // A huge grid over a tiny image keeps only what the image covers.
    g.dims = {65536, 65536, 65536};
    g.ambient = rgba_image(4, 1, 16);
    const auto huge = light_grid_colours(g);
    EXPECT_EQ(huge.size(), std::uint64_t{1} << 48);
    EXPECT_EQ(huge.covered.size(), 4u);
    EXPECT_EQ(huge.colour((std::uint64_t{1} << 48) - 1), (std::array<std::uint8_t, 3>{0, 0, 0}));

    // A cell count past 64 bits, no cells, or an image that does not decode: empty.
    g.dims = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(light_grid_colours(g).size(), 0u);
    g.dims = {2, 0, 2};
    EXPECT_EQ(light_grid_colours(g).size(), 0u);
    g.dims = {2, 2, 2};
    g.ambient = rgba_image(5, 1, 19);
    EXPECT_EQ(light_grid_colours(g).size(), 0u);
}

TEST(ViewIndex, DecodeImageRgbaTakesEachEncodingAndRefusesWhatDoesNotFit) {
    // RGBA8: 15 bytes for 2 x 2 give nothing, 17 give the first 16.
    EXPECT_FALSE(decode_image_rgba(rgba_image(2, 2, 15)));
    auto d = decode_image_rgba(rgba_image(2, 2, 17));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->rgba.size(), 16u);
    EXPECT_EQ(d->rgba[15], 16);

    // A PNG whose header says 4 x 4, in an image record that says 8 x 8.
    bake::RgbaImage src{4, 4, std::vector<std::uint8_t>(64)};
    for (std::size_t i = 0; i < 64; ++i) src.pixels[i] = static_cast<std::uint8_t>(i * 3);
    auto png = bake::encode_png_with_libpng(src);
    ASSERT_TRUE(png) << png.error().to_string();
    png->width = png->height = 8;
    d = decode_image_rgba(*png);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 4u);
    EXPECT_EQ(d->height, 4u);
    EXPECT_EQ(d->rgba, src.pixels);

    // The same bytes marked JPEG are still read as the PNG they are.
    png->encoding = ImageEncoding::Jpeg;
    EXPECT_TRUE(decode_image_rgba(*png));

    // A JPEG, guessed from its bytes.
    bake::RgbaImage grey{8, 8, std::vector<std::uint8_t>(256, 128)};
    for (std::size_t i = 3; i < 256; i += 4) grey.pixels[i] = 255;
    auto jpg = bake::encode_jpeg(grey);
    ASSERT_TRUE(jpg) << jpg.error().to_string();
    d = decode_image_rgba(*jpg);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 8u);
    EXPECT_NEAR(d->rgba[0], 128, 3);
    EXPECT_EQ(d->rgba[3], 255);

    // A PNG header of 20000 x 20000 (1.6 GB of texels) is refused from the header.
    Image big = *png;
    big.encoding = ImageEncoding::Png;
    const std::uint32_t side = 20000;
    for (int k = 0; k < 2; ++k)
        for (int b = 0; b < 4; ++b)
            big.bytes[16 + 4 * k + b] = std::byte(static_cast<unsigned char>(side >> (24 - 8 * b)));
    EXPECT_FALSE(decode_image_rgba(big));

    // Width x height x 4 near 2^64: nothing, before anything is allocated.
    Image wide = rgba_image(0xFFFFFFFFu, 0xFFFFFFFFu, 16);
    EXPECT_FALSE(decode_image_rgba(wide));
    wide.encoding = ImageEncoding::Bc1;
    EXPECT_FALSE(decode_image_rgba(wide));

    // BC1: one white block decodes to 4 x 4 white texels.
    Image bc1;
    bc1.width = bc1.height = 4;
    bc1.encoding = ImageEncoding::Bc1;
    bc1.bytes = {std::byte{0xFF}, std::byte{0xFF}, std::byte{0}, std::byte{0},
                 std::byte{0},    std::byte{0},    std::byte{0}, std::byte{0}};
    d = decode_image_rgba(bc1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->rgba, std::vector<std::uint8_t>(64, 255));

    // Garbage of no known signature.
    Image junk = rgba_image(4, 4, 64);
    junk.encoding = ImageEncoding::Png;
    EXPECT_FALSE(decode_image_rgba(junk));
}

class ViewIndexFile : public ::testing::Test {
protected:
    platform::testutil::TempDir dir;
};

TEST_F(ViewIndexFile, AWrittenLevelIndexesWithItsHeaderListsAndTime) {
    Level l = testing::small_level();
    Ride ride;
    ride.path = {{0, 0, 0}};
    l.sim.rides = {ride};
    Climb cl;
    cl.lo = {0, 0, 0};
    cl.hi = {1, 100, 1};
    l.sim.climbs = {cl};
    BakedCamera cam;
    cam.pos = {5, 6, 7};
    l.cameras = {cam};
    const auto path = dir.path() / "small.zemt";
    ASSERT_TRUE(write_level_file(path, l));
    auto file = LevelFile::open(path);
    ASSERT_TRUE(file) << file.error().to_string();

    auto ix = index_level(path, *file);
    ASSERT_TRUE(ix) << ix.error().to_string();
    EXPECT_EQ(ix->symbols_line, "missing");
    EXPECT_FALSE(ix->symbols);
    const diag::DumpFacts& h = ix->dump_header;
    EXPECT_EQ(h.identity, file->identity());
    EXPECT_EQ(h.name, "small");
    EXPECT_EQ(h.id, "small");
    EXPECT_EQ(h.origin, "file");
    EXPECT_EQ(h.symbols, "missing");
    ASSERT_EQ(h.build.size(), 1u);
    EXPECT_EQ(h.build[0].name, "offline");
    EXPECT_TRUE(h.build[0].on);
    EXPECT_TRUE(h.notes.empty());
    EXPECT_EQ(h.file, path.string());
    EXPECT_EQ(h.container_version, 0u);
    EXPECT_EQ(h.stand_half, (Vec3{15, 28, 15}));
    EXPECT_EQ(h.crouch_half, (Vec3{15, 20, 15}));
    EXPECT_EQ(h.step, 18.0f);
    EXPECT_EQ(h.skin, 0.125f);
    EXPECT_EQ(h.eye_height, 50.0f);

    EXPECT_EQ(ix->diag.colliders.size(), 2u);
    EXPECT_EQ(ix->diag_index.world.collider_count(), 2u);
    EXPECT_FALSE(ix->diag.sections.empty()) << "the section rows come from the opened file";
    EXPECT_EQ(ix->entity_origins.size(), 3u);
    EXPECT_EQ(ix->entity_origins[0], (EntityOrigin{1, {10, 30, -20}}));
    EXPECT_EQ(ix->rides.size(), 1u);
    EXPECT_EQ(ix->ladders.size(), 1u);
    EXPECT_EQ(ix->cameras.size(), 1u);
    EXPECT_FALSE(ix->light_grid_colours);
    // Spawn, the two entities with an origin, the ride and the camera.
    ASSERT_EQ(ix->markers.size(), 6u);
    EXPECT_EQ(ix->markers[0].target, Target(target_tag::kSpawn, 0));
    EXPECT_EQ(ix->markers[1].target, Target(target_tag::kLadder, 0));
    EXPECT_EQ(ix->markers.back().target, Target(target_tag::kCamera, 0));
    const std::map<CellKey2, std::vector<std::uint32_t>> cells = {{{-1, 0}, {1}}, {{0, 0}, {0}}};
    EXPECT_EQ(ix->collider_cells, cells);
    EXPECT_LT(ix->index_ms, 60000u);
}

TEST_F(ViewIndexFile, ALevelWhoseSectionsFailToLoadGivesItsLoadError) {
    Level l = testing::small_level();
    const auto path = dir.path() / "broken.zemt";
    ASSERT_TRUE(write_level_file(path, l));
    std::uint64_t at = 0;
    {
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file);
        const SectionEntry* geo = file->find(section_kind_tag(SectionKind::Geometry));
        ASSERT_NE(geo, nullptr);
        at = geo->offset;
    }
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        const char junk[16] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a,
                               0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
        f.write(junk, sizeof junk);
    }
    auto file = LevelFile::open(path);
    ASSERT_TRUE(file) << file.error().to_string();
    auto ix = index_level(path, *file);
    ASSERT_FALSE(ix);
    auto direct = load_level(*file);
    ASSERT_FALSE(direct);
    EXPECT_EQ(ix.error(), direct.error()) << "the level's load error unchanged";
}

TEST(ViewIndexReal, EveryBakedLevelIndexesConsistently) {
    const auto levels = platform::testutil::baked_test_levels(2);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked test levels (ZEMT_TEST_LEVELS)");
    for (const auto& path : levels) {
        SCOPED_TRACE(path.string());
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file) << file.error().to_string();
        auto level = load_level(*file);
        ASSERT_TRUE(level) << level.error().to_string();
        const Level copy = *level;
        auto ix = index_level(path, *file);
        ASSERT_TRUE(ix) << ix.error().to_string();
        EXPECT_EQ(ix->diag.colliders.size(), copy.sim.colliders.size());
        EXPECT_EQ(ix->entity_origins.size(), copy.entities.size());
        // Every collider is filed under exactly one cell, in ascending order.
        std::size_t filed = 0;
        for (const auto& [key, list] : ix->collider_cells) {
            EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
            for (std::uint32_t i : list) {
                const Collider& c = copy.sim.colliders[i];
                EXPECT_EQ(key, (CellKey2{diag::key_of((c.lo.x + c.hi.x) / 2, 512), diag::key_of((c.lo.z + c.hi.z) / 2, 512)}));
            }
            filed += list.size();
        }
        EXPECT_EQ(filed, copy.sim.colliders.size());
        // One spawn marker per spawn, first; entity markers for each origin.
        std::size_t spawns = 0, entities = 0, present = 0;
        for (const MarkerBox& m : ix->markers) {
            spawns += m.kind == MarkerKinds::Spawns;
            entities += m.kind == MarkerKinds::Entities;
        }
        for (const EntityOrigin& o : ix->entity_origins) present += o.present;
        EXPECT_EQ(spawns, copy.sim.spawns.size());
        EXPECT_EQ(entities, present);
        EXPECT_GT(present, 0u) << "an arena has entities with origins";
        if (const auto& g = copy.lighting.light_grid) {
            ASSERT_TRUE(ix->light_grid_colours);
            EXPECT_EQ(ix->light_grid_colours->size(), std::uint64_t{g->dims.x} * g->dims.y * g->dims.z);
            EXPECT_EQ(ix->light_grid_dims, g->dims);
        }
        EXPECT_EQ(ix->dump_header.name, copy.name());
        EXPECT_EQ(ix->dump_header.identity, file->identity());
    }
}

}  // namespace
}  // namespace zemt::app::view
