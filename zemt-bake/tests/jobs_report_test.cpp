// The bake report: the twelve lines of bare statistics, then each row's
// condition and number forms against the worked values.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/job/report.hpp"

namespace zb = zemt::bake;
using Lines = std::vector<std::string>;

namespace {

// The lines that follow the first line starting with `prefix`, itself
// included, up to `count` lines; empty when no line starts so.
Lines rows_from(const Lines& lines, const std::string& prefix, std::size_t count) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return Lines(lines.begin() + static_cast<std::ptrdiff_t>(i),
                         lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), i + count)));
    return {};
}

std::string row(const zb::BakeStats& s, const std::string& prefix) {
    const Lines r = rows_from(zb::bake_report(s), prefix, 1);
    return r.empty() ? "(absent)" : r[0];
}

TEST(JobsReport, BareStatisticsGiveTwelveLines) {
    const Lines want = {
        "baked q3dm17",
        "  source     0 faces, 0 brushes, 0 shaders, 0 lightmaps",
        "  geometry   0 vertices, 0 triangles, 0 batches over 0 materials / 0 textures (0 blended)",
        "  textures   0 kept as found, 0 block compressed, 0 jpeg, 0 png; 0.0 MB",
        "  collision  0 brush colliders + 0 patch colliders, 0 ladder, 0 water, 0 breakable",
        "  surfaces   0 metal, 0 wood, the rest concrete",
        "  breakables 0 (0 glass)",
        "  doors      0 sliding, 0 swinging; 0 on the use key",
        "  entities   0 kept (0 key/values), 0 spawn points",
        "  bounds     [0, 0, 0] .. [0, 0, 0]",
        "  winding    0.00% agree with the face normals",
        "  minimap    none",
    };
    EXPECT_EQ(zb::bake_report(zb::BakeStats("q3dm17")), want);
}

TEST(JobsReport, EveryRowWithValues) {
    zb::BakeStats s("dm");
    s.source_faces = 1;
    s.source_brushes = 2;
    s.source_shaders = 3;
    s.source_lightmaps = 4;
    s.vertices = 100;
    s.triangles = 50;
    s.batches = 7;
    s.materials = 8;
    s.textures = 9;
    s.blended = 2;
    s.textures_as_found = 1;
    s.textures_block_compressed = 5;
    s.textures_jpeg = 2;
    s.textures_png = 1;
    s.texture_bytes = 1572864;
    s.slots = {{"normal", 2}, {"albedo", 5}};
    s.lightmap = zb::LightmapSize{1024, 512};
    s.reflection_probes = 3;
    s.probe_bytes = 3145728;
    s.punctual_lights = 4;
    s.punctual_lights_baked = 1;
    s.brush_colliders = 10;
    s.patch_colliders = 11;
    s.ladder_colliders = 1;
    s.water_colliders = 2;
    s.breakable_colliders = 3;
    s.mesh_colliders = 4;
    s.mesh_collider_triangles = 400;
    s.surfaces_metal = 5;
    s.surfaces_wood = 6;
    s.surface_kinds = {{"glass", 1}, {"dirt", 2}};
    s.collider_kinds = {{"water", 2}, {"Lava", 1}};
    s.collides = {{"props", {3, 1}}, {"func_wall", {2, 0}}};
    s.breakables = 4;
    s.breakables_glass = 1;
    s.doors_sliding = 2;
    s.doors_swinging = 1;
    s.doors_use_key = 1;
    s.jump_pads = 3;
    s.teleporters = 2;
    s.lifted = 1;
    s.kill_volumes = 1;
    s.damage_volumes = 0;
    s.entities_kept = 20;
    s.entity_keys = 80;
    s.spawn_points = 6;
    s.movers = 1;
    s.use_targets = 5;
    s.site_boxes = 2;
    s.props = 12;
    s.prop_models = 4;
    s.props_left_out = 3;
    s.props_left_out_solid = 1;
    s.clipmap_models = 9;
    s.clipmap_models_solid = 4;
    s.physics_props = 2;
    s.physics_prop_models = 1;
    s.physics_props_fixed = 1;
    s.spawns_freed = 2;
    s.spawns_made = 1;
    s.bounds = {{{-1.9f, 2.5f, -0.5f}, {3e9f, -3e9f, std::nanf("")}}};
    s.winding_agreement = 0.125f;
    s.tangents_derived = 40;
    s.minimap = zb::MinimapStat{zb::MinimapState::Made, 512, 256, 2047, 900, 1024, 2};
    s.shots = {{zemt::ShotPreset::Thumb, 512, 288, 40960}, {zemt::ShotPreset::Wide, 1920, 816, 1023}};
    s.profiles = {"day", "night"};
    s.counterpart = zb::CounterpartStat{"sky_night", 0.125f};
    s.light_grid = std::array<std::uint32_t, 3>{10, 20, 30};
    s.sky_vis = zb::SkyVisStat{10240, {8, 4, 2}, 64.0f, 0.375f, 0.5f};
    s.acoustic_probes = 5;
    s.acoustic_edges = 6;
    s.acoustic_rooms = 2;
    s.emissive_materials = 3;
    s.glow_maps = 1;
    s.lights_derived = 7;
    s.sky = "env/sky1";
    s.sky_face = 256;
    s.sky_bytes = 2047;
    s.sky_mean = 0.4375f;
    s.sun = std::array<float, 3>{0.5f, -0.25f, 1.0f};
    s.skipped_faces = {{"nodraw", 3}};
    s.dropped_entities = {{"func_group", 1234567}};
    s.gametype_entities = {{"team_CTF_redflag", 1}};
    s.unresolved = {"textures/a", "textures/b"};
    s.notes = {"first note", "second note"};
    s.materials_by_kind = {{"opaque", 5}, {"blend", 2}};

    const Lines want = {
        "baked dm",
        "  source     1 faces, 2 brushes, 3 shaders, 4 lightmaps",
        "  geometry   100 vertices, 50 triangles, 7 batches over 8 materials / 9 textures (2 blended)",
        "  textures   1 kept as found, 5 block compressed, 2 jpeg, 1 png; 1.5 MB",
        "  slots      5 albedo, 2 normal",
        "  lightmap   1024x512, flat",
        "  probes     3 reflection probes (3.0 MB), 4 punctual lights (1 baked)",
        "  collision  10 brush colliders + 11 patch colliders, 1 ladder, 2 water, 3 breakable",
        "  triangles  4 mesh colliders (400 triangles), 0 instanced placements",
        "  surfaces   5 metal, 6 wood, the rest concrete; of them 2 dirt, 1 glass",
        "  kinds      1 Lava, 2 water",
        "  collides   func_wall: 2 kept, 0 dropped",
        "  collides   props: 3 kept, 1 dropped",
        "  breakables 4 (1 glass)",
        "  doors      2 sliding, 1 swinging; 1 on the use key",
        "  triggers   3 jump pads, 2 teleporters (1 lifted out of the floor)",
        "  hurt       1 kill volumes, 0 damage volumes",
        "  entities   20 kept (80 key/values), 6 spawn points",
        "  moving     1 movers, 0 rides, 0 climbs, 5 use targets over 0 buttons",
        "  sites      2 boxes",
        "  props      12 props from 4 models, 0 displacements",
        "             3 smaller props left out to stay under the vertex budget, 1 of them solid",
        "  solid      4 of 9 clipmap static models carry collision",
        "  props      2 physics props from 1 models, 1 fixed in place and solid",
        "  spawns     2 freed, 0 dropped, 1 made for free-for-all",
        "  bounds     [-1, 2, 0] .. [2147483647, -2147483648, 0]",
        "  winding    12.50% agree with the face normals",
        "  tangents   40 of 100 derived from the uv gradient",
        "  minimap    512x256, 1 KiB, 900 triangles at 1024x1024, 2 overlays",
        "  shots      thumb 512x288 40 KiB, wide 1920x816 0 KiB",
        "  profiles   day, night  (sky_night at 0.12 for the counterpart)",
        "  lightgrid  10x20x30 = 6000 voxels",
        "  sky vis    8x4x2 at 64 qu, 10 KiB; 50% of spawns outdoors, mean 0.38",
        "  acoustics  5 probes, 6 edges, 2 rooms",
        "  emissive   3 materials, 1 with a glow map, 7 lights derived",
        "  sky        env/sky1, 256px cube, 1 KiB, mean 0.438, sun (0.50,-0.25,1.00)",
        "  skipped faces:",
        "         3  nodraw",
        "  dropped brush entities (invisible and not solid):",
        "    1234567  func_group",
        "  entities that only play in some match types:",
        "         1  team_CTF_redflag",
        "  unresolved textures (2):",
        "    textures/a",
        "    textures/b",
        "  note: first note",
        "  note: second note",
        "  materials by kind:",
        "         2  blend",
        "         5  opaque",
    };
    EXPECT_EQ(zb::bake_report(s), want);
}

TEST(JobsReport, DecimalsRoundHalfToEven) {
    zb::BakeStats s("m");
    // 0.125 and 0.375 are exact in binary: they round to the even digit.
    s.counterpart = zb::CounterpartStat{"c", 0.375f};
    s.profiles = {"p"};
    EXPECT_EQ(row(s, "  profiles"), "  profiles   p  (c at 0.38 for the counterpart)");
    s.counterpart->value = 0.125f;
    EXPECT_EQ(row(s, "  profiles"), "  profiles   p  (c at 0.12 for the counterpart)");
    s.sky = "x";
    s.sky_mean = 0.0625f;
    EXPECT_EQ(row(s, "  sky"), "  sky        x, 0px cube, 0 KiB, mean 0.062");
    s.winding_agreement = 0.5f;
    EXPECT_EQ(row(s, "  winding"), "  winding    50.00% agree with the face normals");
    s.sky_vis = zb::SkyVisStat{0, {1, 1, 1}, 2.5f, 0.0f, 0.025f};
    // 0.025f * 100 is 2.5 in f32, which rounds to 2; the spacing 2.5 also to 2.
    EXPECT_EQ(row(s, "  sky vis"), "  sky vis    1x1x1 at 2 qu, 0 KiB; 2% of spawns outdoors, mean 0.00");
    s.texture_bytes = 52429;  // 0.05000019...: not a tie, rounds up
    EXPECT_EQ(row(s, "  textures"), "  textures   0 kept as found, 0 block compressed, 0 jpeg, 0 png; 0.1 MB");
    s.texture_bytes = 1048576ull * 1000;
    EXPECT_EQ(row(s, "  textures"), "  textures   0 kept as found, 0 block compressed, 0 jpeg, 0 png; 1000.0 MB");
}

TEST(JobsReport, KibibytesAreFloored) {
    zb::BakeStats s("m");
    s.sky = "box";
    s.sky_face = 64;
    const std::pair<std::uint64_t, const char*> cases[] = {
        {2047, "  sky        box, 64px cube, 1 KiB, mean 0.000"},
        {1023, "  sky        box, 64px cube, 0 KiB, mean 0.000"},
        {1024, "  sky        box, 64px cube, 1 KiB, mean 0.000"},
    };
    for (const auto& [bytes, want] : cases) {
        s.sky_bytes = bytes;
        EXPECT_EQ(row(s, "  sky"), want);
    }
}

TEST(JobsReport, ListsAndTheirLimits) {
    zb::BakeStats s("m");
    for (int i = 0; i < 25; ++i) s.unresolved_models.push_back("models/m" + std::to_string(i));
    for (int i = 0; i < 25; ++i) s.unresolved.push_back("textures/t" + std::to_string(i));
    const Lines lines = zb::bake_report(s);
    const Lines models = rows_from(lines, "  unresolved models", 12);
    ASSERT_EQ(models.size(), 12u);
    EXPECT_EQ(models[0], "  unresolved models (25):");
    EXPECT_EQ(models[1], "    models/m0");
    EXPECT_EQ(models[10], "    models/m9");
    EXPECT_EQ(models[11], "  bounds     [0, 0, 0] .. [0, 0, 0]");  // the eleventh name and on are left out
    const Lines textures = rows_from(lines, "  unresolved textures", 27);
    ASSERT_EQ(textures.size(), 26u);
    EXPECT_EQ(textures[0], "  unresolved textures (25):");
    EXPECT_EQ(textures[25], "    textures/t24");
}

TEST(JobsReport, DroppedSpawns) {
    zb::BakeStats s("m");
    for (int i = 1; i <= 9; ++i) s.spawns_dropped.push_back("s" + std::to_string(i));
    EXPECT_EQ(row(s, "  spawns"),
              "  spawns     0 freed, 9 dropped, 0 made for free-for-all: s1, s2, s3, s4, s5, s6, s7, s8, and 1 more");
    s.spawns_dropped.pop_back();
    EXPECT_EQ(row(s, "  spawns"),
              "  spawns     0 freed, 8 dropped, 0 made for free-for-all: s1, s2, s3, s4, s5, s6, s7, s8");
    s.spawns_dropped.clear();
    EXPECT_EQ(row(s, "  spawns"), "(absent)");
    s.spawns_made = 3;
    EXPECT_EQ(row(s, "  spawns"), "  spawns     0 freed, 0 dropped, 3 made for free-for-all");
}

TEST(JobsReport, SkippedShaders) {
    zb::BakeStats s("m");
    s.skipped_shaders = {{"four", {"a", "b", "c", "d"}}, {"six", {"a", "b", "c", "d", "e", "f"}}};
    const Lines want = {"  skipped shaders:", "         4  four: a, b, c, d", "         6  six: a, b, c, d, +2 more"};
    EXPECT_EQ(rows_from(zb::bake_report(s), "  skipped shaders:", 3), want);
}

TEST(JobsReport, RowConditions) {
    zb::BakeStats s("m");
    s.teleporters = 2;
    EXPECT_EQ(row(s, "  triggers"), "  triggers   0 jump pads, 2 teleporters");
    s.use_targets = 4;
    EXPECT_EQ(row(s, "  moving"), "(absent)");
    s.climbs = 1;
    EXPECT_EQ(row(s, "  moving"), "  moving     0 movers, 0 rides, 1 climbs, 4 use targets over 0 buttons");
    s.props_left_out = 5;
    EXPECT_EQ(row(s, "  props"), "(absent)");
    EXPECT_EQ(row(s, "             5 smaller"), "(absent)");
    s.displacements = 1;
    EXPECT_EQ(rows_from(zb::bake_report(s), "  props", 2),
              (Lines{"  props      0 props from 0 models, 1 displacements",
                     "             5 smaller props left out to stay under the vertex budget, 0 of them solid"}));
    s.damage_volumes = 1;
    EXPECT_EQ(row(s, "  hurt"), "  hurt       0 kill volumes, 1 damage volumes");
    s.instanced_placements = 2;
    EXPECT_EQ(row(s, "  triangles"), "  triangles  0 mesh colliders (0 triangles), 2 instanced placements");
    s.punctual_lights = 1;
    EXPECT_EQ(row(s, "  probes"), "  probes     0 reflection probes (0.0 MB), 1 punctual lights (0 baked)");
    s.lightmap = zb::LightmapSize{2, 4};
    s.lightmap_directional = true;
    EXPECT_EQ(row(s, "  lightmap"), "  lightmap   2x4, directional");
    // No sky box and no sky shaders: no row; shaders alone: the count.
    EXPECT_EQ(row(s, "  sky"), "(absent)");
    s.sky_shaders = {"a", "b", "c"};
    EXPECT_EQ(row(s, "  sky"), "  sky        3 shaders, no box");
    s.sky = "box";
    EXPECT_EQ(row(s, "  sky"), "  sky        box, 0px cube, 0 KiB, mean 0.000");
    s.profiles = {"only"};
    EXPECT_EQ(row(s, "  profiles"), "  profiles   only");
}

TEST(JobsReport, TrimmedMinimapHasASecondRow) {
    zb::BakeStats s("m");
    s.minimap = zb::MinimapStat{zb::MinimapState::Trimmed, 256, 256, 4096, 10, 768, 0};
    const Lines r = rows_from(zb::bake_report(s), "  minimap", 2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], "  minimap    256x256, 4 KiB, 10 triangles at 768x768, 0 overlays");
    EXPECT_EQ(r[1], "             extent trimmed: geometry sits far outside the played area");
    EXPECT_EQ(r[1].size(), 70u);
}

TEST(JobsReport, MapKeysSortByBytes) {
    zb::BakeStats s("m");
    s.materials_by_kind = {{"beta", 1}, {"Alpha", 2}, {"alpha", 3}, {"Beta", 4}};
    const Lines want = {"  materials by kind:", "         2  Alpha", "         4  Beta", "         3  alpha",
                        "         1  beta"};
    EXPECT_EQ(rows_from(zb::bake_report(s), "  materials by kind:", 5), want);
}

TEST(JobsReport, LargeLightGridDoesNotWrap) {
    zb::BakeStats s("m");
    s.light_grid = std::array<std::uint32_t, 3>{4294967295u, 4294967295u, 2u};
    EXPECT_EQ(row(s, "  lightgrid"), "  lightgrid  4294967295x4294967295x2 = 36893488130239234050 voxels");
}

TEST(JobsReport, PointsSaturate) {
    const std::pair<float, std::int32_t> cases[] = {
        {std::nanf(""), 0},
        {3e9f, 2147483647},
        {-3e9f, -2147483648},
        {2147483520.0f, 2147483520},  // the largest f32 below 2^31
        {2147483648.0f, 2147483647},
        {-2147483648.0f, -2147483648},
        {std::numeric_limits<float>::infinity(), 2147483647},
        {-std::numeric_limits<float>::infinity(), -2147483648},
        {-0.9f, 0},
        {7.99f, 7},
        {-7.99f, -7},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(zb::f32_to_i32_saturating(v), want) << v;
}

}  // namespace
