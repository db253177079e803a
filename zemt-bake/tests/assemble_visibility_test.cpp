// The sky and sun visibility stages of assembly on hand-made levels: the
// grid over the played area, the colliders switched off and on again, the
// planes kept or dropped with their notes, the report row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/assemble/lights.hpp"
#include "zemt-bake/bake/sky_visibility.hpp"
#include "zemt-bake/bake/sun_visibility.hpp"
#include "zemt-bake/job/report.hpp"
#include "zemt-bake/tests/common_oa_world.hpp"
#include "zemt-bake/tests/oa_plan_level.hpp"
#include "zemt-bake/tests/spawns_worlds.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"
#include "zemt-bake/tests/visibility_levels.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::bake {
namespace {

using testworld::add_room;
using testworld::box_collider;
using vistest::add_quad;

// Every collider on, except the ones listed.
void expect_enabled(const trace::SimWorld& world, std::vector<std::uint32_t> off = {}) {
    for (std::uint32_t i = 0; i < world.collider_count(); ++i)
        EXPECT_EQ(world.collider(i).enabled, std::find(off.begin(), off.end(), i) == off.end()) << "collider " << i;
}

std::string report_row(const BakeStats& stats, std::string_view starts) {
    for (const std::string& line : bake_report(stats))
        if (line.starts_with(starts)) return line;
    return {};
}

// ---- sky visibility ----

// A closed room 400 x 200 x 400 inside, one spawn in it: the played area is
// the level box.
Level sky_room(bool sky_ceiling) {
    Level level;
    add_room(level.sim.colliders, {-200, 0, -200}, {200, 200, 200});
    if (sky_ceiling) level.sim.colliders[1].flags |= collider_flag::sky;
    level.sim.bounds = {{-232, -32, -232}, {232, 232, 232}};
    level.sim.spawns = {testworld::spawn_at({0, 0.125f, 0})};
    return level;
}

TEST(AssembleSkyVisibility, RoomUnderSkyAndUnderARoof) {
    for (bool sky : {true, false}) {
        SCOPED_TRACE(sky ? "sky ceiling" : "plain ceiling");
        Level level = sky_room(sky);
        trace::SimWorld world = trace::build_sim_world(level.sim);
        BakeStats stats;
        stagetest::Recorder rec;
        sky_visibility_stage(level, world, stats, rec);
        expect_enabled(world);
        EXPECT_EQ(rec.of("sky visibility"), (std::vector<float>{0, 1}));
        ASSERT_TRUE(level.lighting.sky_vis);
        const SkyVis& v = *level.lighting.sky_vis;
        // 464 x 264 x 464: ceil(464 / 64) + 2 = 10, ceil(264 / 64) + 2 = 7.
        EXPECT_EQ(v.step, 64.0f);
        EXPECT_EQ(v.dims, (GridDims{10, 7, 10}));
        EXPECT_EQ(v.origin, (Vec3{-296, -96, -296}));
        EXPECT_EQ(v.image.encoding, ImageEncoding::Png);
        EXPECT_EQ(v.image.width, 10u);
        EXPECT_EQ(v.image.height, 70u);
        ASSERT_TRUE(stats.sky_vis);
        EXPECT_EQ(stats.sky_vis->bytes, v.image.bytes.size());
        EXPECT_EQ(stats.sky_vis->dims, (std::array<std::uint32_t, 3>{10, 7, 10}));
        if (sky) {
            EXPECT_TRUE(stats.notes.empty());
            EXPECT_EQ(stats.sky_vis->outdoors, 1.0f);
            EXPECT_GT(stats.sky_vis->mean, 0.25f);
        } else {
            EXPECT_EQ(stats.notes, (std::vector<std::string>{"no sky or clip brushes: sky visibility is what escapes the map"}));
            EXPECT_EQ(stats.sky_vis->outdoors, 0.0f);
            EXPECT_EQ(stats.sky_vis->mean, 0.0f);
        }
    }
}

TEST(AssembleSkyVisibility, SmallRegionNoSpawnsAndBadBounds) {
    {
        Level level;
        level.sim.colliders = {box_collider({10, 0, 10}, {20, 10, 20}, collider_flag::nodraw)};
        level.sim.bounds = {{0, 0, 0}, {100, 50, 100}};
        trace::SimWorld world = trace::build_sim_world(level.sim);
        BakeStats stats;
        NoProgress progress;
        sky_visibility_stage(level, world, stats, progress);
        expect_enabled(world);
        ASSERT_TRUE(level.lighting.sky_vis);
        EXPECT_EQ(level.lighting.sky_vis->step, 64.0f);
        EXPECT_EQ(level.lighting.sky_vis->dims, (GridDims{4, 3, 4}));
        EXPECT_EQ(level.lighting.sky_vis->image.height, 12u);
        EXPECT_TRUE(stats.notes.empty());
        ASSERT_TRUE(stats.sky_vis);
        EXPECT_EQ(stats.sky_vis->outdoors, 0.0f);
        EXPECT_EQ(stats.sky_vis->mean, 0.0f);
        EXPECT_EQ(report_row(stats, "  sky vis"), "  sky vis    4x3x4 at 64 qu, 0 KiB; 0% of spawns outdoors, mean 0.00");
    }
    struct Case {
        const char* what;
        bool colliders;
        Aabb bounds;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"no colliders", false, {{0, 0, 0}, {100, 100, 100}}, {}},
        {"a bound not a number", true, {{NAN, 0, 0}, {100, 100, 100}}, {"sky visibility: the played area is not finite"}},
        {"an infinite bound", true, {{0, 0, 0}, {100, INFINITY, 100}}, {"sky visibility: the played area is not finite"}},
    };
    for (const Case& c : cases) {
        Level level;
        if (c.colliders) level.sim.colliders = {box_collider({0, 0, 0}, {1, 1, 1}, collider_flag::sky)};
        level.sim.bounds = c.bounds;
        trace::SimWorld world = trace::build_sim_world(level.sim);
        BakeStats stats;
        stagetest::Recorder rec;
        sky_visibility_stage(level, world, stats, rec);
        EXPECT_FALSE(level.lighting.sky_vis) << c.what;
        EXPECT_FALSE(stats.sky_vis) << c.what;
        EXPECT_EQ(stats.notes, c.notes) << c.what;
        EXPECT_EQ(rec.of("sky visibility"), (std::vector<float>{0, 1})) << c.what;
        expect_enabled(world);
    }
}

// ---- sun visibility ----

// A floor 100 x 100 at y = 0 over the whole lightmap of w x h texels, a far
// block as the only other collider unless the test adds more.
Level sun_floor(std::uint32_t w, std::uint32_t h, Vec3 sun) {
    Level level;
    add_quad(level.geometry, {0, 0, 0}, {100, 0, 0}, {0, 0, 100}, {0, 1, 0}, {0, 0}, {1, 1});
    level.lightmaps = {vistest::lightmap_of(w, h)};
    level.lighting.profiles = {default_lighting_profile(), vistest::sun_profile(sun)};
    level.lighting.profiles[0].sun.reset();
    level.sim.colliders = {box_collider({5000, 0, 5000}, {5100, 100, 5100})};
    level.sim.bounds = {{-100, -100, -100}, {200, 1000, 200}};
    return level;
}

std::vector<std::uint8_t> sun_plane(const Level& level) {
    const Image& img = *level.lightmaps.front().sun_visibility;
    EXPECT_EQ(img.encoding, ImageEncoding::Bc4);
    EXPECT_EQ(img.color, ColorSpace::Linear);
    EXPECT_EQ(img.mips, 1);
    auto texels = bc::decode_bc_mip_rgba8(bc::BcFormat::Bc4, img.width, img.height, img.bytes);
    EXPECT_TRUE(texels) << texels.error().to_string();
    std::vector<std::uint8_t> out;
    if (texels)
        for (std::size_t i = 0; i < texels->size(); i += 4) out.push_back((*texels)[i]);
    return out;
}

TEST(AssembleSunVisibility, OpenUnderGlassUnderARoofAndFacingAway) {
    struct Case {
        const char* what;
        Vec3 sun;
        int blocker;  // 0 none, 1 glass, 2 a plain roof
        std::uint8_t value;
        std::string note;
    };
    const Case cases[] = {
        {"open", {0, 2, 0}, 0, 255, "sun visibility: 64/64 texels lit-traced, mean 255, 32 bytes"},
        {"under glass", {0, 1, 0}, 1, 255, "sun visibility: 64/64 texels lit-traced, mean 255, 32 bytes"},
        {"under a roof", {0, 1, 0}, 2, 0,
         "sun visibility: only 0 of 64 texels see the sun; something occludes the whole map, so the plane is not kept"},
        {"facing away", {0, -1, 0}, 0, 0,
         "sun visibility: only 0 of 64 texels see the sun; something occludes the whole map, so the plane is not kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Level level = sun_floor(8, 8, c.sun);
        if (c.blocker != 0) {
            Collider roof = box_collider({-100, 100, -100}, {200, 110, 200});
            if (c.blocker == 1) {
                level.sim.breakables.resize(1);
                level.sim.breakables[0].kind = BreakableKind::Glass;
                roof.breakable = 0;
            }
            level.sim.colliders.push_back(roof);
        }
        trace::SimWorld world = trace::build_sim_world(level.sim);
        BakeStats stats;
        stagetest::Recorder rec;
        sun_visibility_stage(level, world, stats, rec);
        expect_enabled(world);
        EXPECT_EQ(rec.of("sun visibility"), (std::vector<float>{0, 1}));
        EXPECT_EQ(stats.notes, (std::vector<std::string>{c.note}));
        EXPECT_EQ(level.lightmaps.front().sun_visibility.has_value(), c.value != 0);
        if (c.value != 0) {
            EXPECT_EQ(sun_plane(level), std::vector<std::uint8_t>(64, c.value));
        }
    }
}

// 10,000 covered texels, all facing down but for a strip of row 0 facing the
// sun: 99 lit drop the plane, 100 keep it.
TEST(AssembleSunVisibility, KeepOrDropByTheLitShare) {
    for (int lit : {99, 100}) {
        SCOPED_TRACE(lit);
        Level level;
        add_quad(level.geometry, {0, -50, 0}, {100, 0, 0}, {0, 0, 100}, {0, -1, 0}, {0, 0}, {1, 1});
        add_quad(level.geometry, {0, 0, 0}, {static_cast<float>(lit), 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0},
                 {static_cast<float>(lit) / 100.0f, 0.01f});
        level.lightmaps = {vistest::lightmap_of(100, 100)};
        level.lighting.profiles = {vistest::sun_profile({0, 1, 0})};
        level.sim.colliders = {box_collider({5000, 0, 5000}, {5100, 100, 5100})};
        level.sim.bounds = {{-100, -100, -100}, {200, 1000, 200}};
        trace::SimWorld world = trace::build_sim_world(level.sim);
        BakeStats stats;
        NoProgress progress;
        sun_visibility_stage(level, world, stats, progress);
        ASSERT_EQ(stats.notes.size(), 1u);
        if (lit == 99) {
            EXPECT_EQ(stats.notes[0], "sun visibility: only 99 of 10000 texels see the sun; something occludes the whole "
                                      "map, so the plane is not kept");
            EXPECT_FALSE(level.lightmaps.front().sun_visibility);
        } else {
            // Mean 100 x 255 / 10000 = 2 (integer division); BC4 of 25 x 25 blocks.
            EXPECT_EQ(stats.notes[0], "sun visibility: 10000/10000 texels lit-traced, mean 2, 5000 bytes");
            const std::vector<std::uint8_t> plane = sun_plane(level);
            ASSERT_EQ(plane.size(), 10000u);
            EXPECT_EQ(std::count(plane.begin(), plane.end(), 255), 100);
        }
    }
}

// Texels no triangle covers take their covered neighbours' values up to five
// texels out, and keep 255 beyond.
TEST(AssembleSunVisibility, DilationAroundTheCoveredPart) {
    Level level = sun_floor(16, 16, {0, 1, 0});
    level.geometry = {};
    // A quad facing away from the sun over columns 0 to 7 of every row: 0
    // there and, after five passes, in columns 8 to 12; 255 beyond.
    add_quad(level.geometry, {0, 0, 0}, {50, 0, 0}, {0, 0, 100}, {0, -1, 0}, {0, 0}, {0.5f, 1});
    // Two texels facing the sun, (0, 0) and (0, 1): 2 lit of 128 covered keep the plane.
    add_quad(level.geometry, {0, 0, 0}, {6.25f, 0, 0}, {0, 0, 6.25f}, {0, 1, 0}, {0, 0}, {1.0f / 16, 1.0f / 16});
    add_quad(level.geometry, {0, 0, 6.25f}, {6.25f, 0, 0}, {0, 0, 6.25f}, {0, 1, 0}, {0, 1.0f / 16},
             {1.0f / 16, 2.0f / 16});
    trace::SimWorld world = trace::build_sim_world(level.sim);
    BakeStats stats;
    NoProgress progress;
    sun_visibility_stage(level, world, stats, progress);
    // Mean 2 x 255 / 128 = 3; BC4 of 4 x 4 blocks.
    EXPECT_EQ(stats.notes, (std::vector<std::string>{"sun visibility: 128/256 texels lit-traced, mean 3, 128 bytes"}));
    const std::vector<std::uint8_t> plane = sun_plane(level);
    ASSERT_EQ(plane.size(), 256u);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            const std::uint8_t want = (x == 0 && y < 2) || x >= 13 ? 255 : 0;
            EXPECT_EQ(plane[y * 16 + x], want) << x << ", " << y;
        }
}

TEST(AssembleSunVisibility, LightGridPlane) {
    struct Case {
        const char* what;
        bool roof;
        std::string note;
    };
    const Case cases[] = {
        {"open", false, "light grid sun visibility: 8/8 cells lit-traced, mean 255, "},
        {"under a roof", true, "light grid sun visibility: no cell sees the sun, so the plane is not kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Level level;
        LightGrid grid;
        grid.origin = {0, 0, 0};
        grid.step = {50, 50, 50};
        grid.dims = {2, 2, 2};
        level.lighting.light_grid = grid;
        level.lighting.profiles = {vistest::sun_profile({0.1f, 1, 0})};
        level.sim.colliders = {box_collider({5000, 0, 5000}, {5100, 100, 5100})};
        if (c.roof) level.sim.colliders.push_back(box_collider({-500, 300, -500}, {500, 310, 500}));
        level.sim.bounds = {{-100, -100, -100}, {200, 1000, 200}};
        trace::SimWorld world = trace::build_sim_world(level.sim);
        BakeStats stats;
        NoProgress progress;
        sun_visibility_stage(level, world, stats, progress);
        expect_enabled(world);
        ASSERT_EQ(stats.notes.size(), 1u);
        EXPECT_TRUE(stats.notes[0].starts_with(c.note)) << stats.notes[0];
        EXPECT_EQ(level.lighting.light_grid->sun_visibility.has_value(), !c.roof);
        if (!c.roof) {
            const Image& img = *level.lighting.light_grid->sun_visibility;
            EXPECT_EQ(img.encoding, ImageEncoding::Png);
            EXPECT_EQ(img.width, 2u);
            EXPECT_EQ(img.height, 4u);
            EXPECT_EQ(stats.notes[0], c.note + std::to_string(img.bytes.size()) + " bytes");
        }
    }
}

TEST(AssembleSunVisibility, WhenNothingHappens) {
    struct Case {
        const char* what;
        void (*change)(Level&);
    };
    const Case cases[] = {
        {"no sun", [](Level& l) { l.lighting.profiles[1].sun.reset(); }},
        {"a zero sun", [](Level& l) { l.lighting.profiles[1].sun->dir = {0, 0, 0}; }},
        {"a sun not a number", [](Level& l) { l.lighting.profiles[1].sun->dir = {NAN, 1, 0}; }},
        // The first profile with a sun decides, even when its direction is zero.
        {"the first sun is zero",
         [](Level& l) {
             l.lighting.profiles[0] = vistest::sun_profile({0, 0, 0});
         }},
        {"no colliders", [](Level& l) { l.sim.colliders.clear(); }},
        {"a plane already there",
         [](Level& l) {
             l.lightmaps[0].sun_visibility = Image{};
         }},
        {"a zero-wide lightmap", [](Level& l) { l.lightmaps[0].color.width = 0; }},
        {"no lightmap", [](Level& l) { l.lightmaps.clear(); }},
    };
    for (const Case& c : cases) {
        Level level = sun_floor(8, 8, {0, 1, 0});
        c.change(level);
        const std::vector<Lightmap> before = level.lightmaps;
        trace::SimWorld world = trace::build_sim_world(level.sim);
        BakeStats stats;
        stagetest::Recorder rec;
        sun_visibility_stage(level, world, stats, rec);
        EXPECT_TRUE(stats.notes.empty()) << c.what << ": " << stats.notes[0];
        EXPECT_EQ(level.lightmaps, before) << c.what;
        EXPECT_EQ(rec.of("sun visibility"), (std::vector<float>{0, 1})) << c.what;
    }
}

// A collider already off before the stages stays off; those they switch
// come back on.
TEST(AssembleSunVisibility, SwitchesEndAsTheyWere) {
    Level level = sun_floor(8, 8, {0, 1, 0});
    level.sim.colliders.push_back(box_collider({-100, 100, -100}, {200, 110, 200}, collider_flag::sky));
    level.sim.colliders.push_back(box_collider({-100, 200, -100}, {200, 210, 200}, collider_flag::nodraw));
    trace::SimWorld world = trace::build_sim_world(level.sim);
    trace::set_collider_enabled(world, 1, false);
    BakeStats stats;
    NoProgress progress;
    sky_visibility_stage(level, world, stats, progress);
    expect_enabled(world, {1});
    sun_visibility_stage(level, world, stats, progress);
    expect_enabled(world, {1});
    EXPECT_TRUE(level.lightmaps.front().sun_visibility);
}

// ---- real data ----

// A map's planar and mesh faces over its brushes, a lightmap plane of 512 x
// 512 texels over the faces' own lightmap coordinates, a sun, and its
// light-looking shaders made to glow: the visibility stages and the lights
// on one and eight threads give the same level, and every collider ends on.
// oa_dm1 has no sky brush; oa_ctf4ish lies under open sky.
TEST(AssembleVisibilityOpenArena, RealGeometry) {
    std::vector<std::string> maps = {"oa_dm1"};
    if (!testworld::kSanitizedBuild) maps.push_back("oa_ctf4ish");
    bool any = false;
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        auto plan = testworld::oa_plan_level(map);
        auto w = testworld::load_oa_world(map);
        ASSERT_TRUE(w) << w.error().to_string();
        if (!plan || !*w) continue;
        any = true;
        std::vector<Level> runs;
        std::vector<BakeStats> reports;
        for (unsigned threads : {1u, 8u}) {
            platform::pool::set_threads(threads);
            Level level = plan->level;
            level.sim.colliders = (*w)->sim.colliders;
            level.sim.bounds = (*w)->bounds;
            level.lightmaps = {vistest::lightmap_of(512, 512)};
            level.lighting.profiles = {vistest::sun_profile({0.4f, 1, 0.3f})};
            for (Material& m : level.geometry.materials)
                if (m.name.find("light") != std::string::npos) m.pbr.surface_light = 2;
            trace::SimWorld world = trace::build_sim_world(level.sim);
            BakeStats stats;
            NoProgress progress;
            for (const Light& l : emissive_surface_lights(level, world)) level.lighting.lights.push_back(l);
            sky_visibility_stage(level, world, stats, progress);
            sun_visibility_stage(level, world, stats, progress);
            expect_enabled(world);
            runs.push_back(std::move(level));
            reports.push_back(stats);
        }
        platform::pool::set_threads(0);
        EXPECT_EQ(runs[0].lighting, runs[1].lighting);
        EXPECT_EQ(runs[0].lightmaps, runs[1].lightmaps);
        EXPECT_EQ(reports[0], reports[1]);
        const Level& level = runs[0];
        const std::vector<std::string>& notes = reports[0].notes;
        for (const std::string& n : notes) std::printf("%s: note: %s\n", map.c_str(), n.c_str());
        std::printf("%s: %zu lights\n", map.c_str(), level.lighting.lights.size());
        EXPECT_FALSE(level.lighting.lights.empty());
        EXPECT_LE(level.lighting.lights.size(), 256u);
        ASSERT_TRUE(level.lighting.sky_vis);
        ASSERT_FALSE(notes.empty());
        // The sun plane is kept with its note or dropped with the other.
        const std::string& sun = notes.back();
        EXPECT_TRUE(sun.starts_with("sun visibility: ")) << sun;
        const bool kept = sun.find("texels lit-traced") != std::string::npos;
        EXPECT_EQ(level.lightmaps[0].sun_visibility.has_value(), kept);
        if (map == "oa_dm1") {
            EXPECT_EQ(notes.front(), "no sky or clip brushes: sky visibility is what escapes the map");
            EXPECT_FALSE(kept);
        } else {
            EXPECT_EQ(notes.size(), 1u);
            EXPECT_TRUE(kept);
        }
    }
    if (!any) ZEMT_NEEDS_INSTALL("the OpenArena maps are not installed");
}

}  // namespace
}  // namespace zemt::bake
