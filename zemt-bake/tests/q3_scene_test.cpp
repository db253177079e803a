// The Quake III scene builder on small maps written here: the map file and
// its failures, the stages, the entity pass with its model references and
// model uses, the owners of models, gameplay records of brush entities, the
// game and its overbright chain, the grid size, the sun, the light grid and
// lightmap pages; and bake_q3 from the map to a finished level.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/cpu_time.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/assemble/assemble_colliders.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/q3/scene.hpp"
#include "zemt-bake/tests/q3_fixtures.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/q3_map_writer.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"
#include "zemt/model.hpp"

namespace zb = zemt::bake;
namespace q3 = zemt::bake::q3;
using q3test::Bytes;

namespace {

constexpr std::string_view kScript = R"(
textures/s/wall
{
    { map textures/s/wall.tga }
    { map $lightmap
      blendfunc filter }
}
textures/s/sky
{
    skyparms env/s 200 -
    q3map_sun 1 0.9 0.8 150 0 90
}
)";

// A map of boxes: every model is one box with one quad face on its top and,
// when asked, one brush of its six sides.
struct BoxMap {
    q3::Ibsp map;

    BoxMap() {
        map.shaders = {{"textures/s/wall", 0, 1}, {"textures/s/sky", 0x4, 1}, {"textures/s/lava", 0, 8}};
        map.lightmaps.push_back(Bytes(q3::kLightmapPageSize, std::byte{128}));
    }

    std::int32_t model(q3::Vec3f lo, q3::Vec3f hi, bool face = true, bool brush = true, std::int32_t shader = 0) {
        q3::BspModel m;
        m.mins = lo;
        m.maxs = hi;
        m.first_face = static_cast<std::int32_t>(map.faces.size());
        m.first_brush = static_cast<std::int32_t>(map.brushes.size());
        if (face) {
            const auto first = static_cast<std::int32_t>(map.vertices.size());
            for (int i = 0; i < 4; ++i)
                map.vertices.push_back(q3test::map_vertex(i % 2 ? hi[0] : lo[0], i / 2 ? hi[1] : lo[1], hi[2]));
            const auto mesh = static_cast<std::int32_t>(map.mesh_vertices.size());
            for (std::int32_t v : {0, 1, 2, 2, 1, 3}) map.mesh_vertices.push_back(v);
            q3::BspFace f;
            f.shader = shader;
            f.effect = -1;
            f.kind = 1;
            f.first_vertex = first;
            f.num_vertices = 4;
            f.first_mesh_vertex = mesh;
            f.num_mesh_vertices = 6;
            f.lightmap = 0;
            f.normal = {0, 0, 1};
            map.faces.push_back(f);
            m.num_faces = 1;
        }
        if (brush) {
            const auto side0 = static_cast<std::int32_t>(map.brush_sides.size());
            const q3::BspPlane planes[] = {{{1, 0, 0}, hi[0]},  {{-1, 0, 0}, -lo[0]}, {{0, 1, 0}, hi[1]},
                                           {{0, -1, 0}, -lo[1]}, {{0, 0, 1}, hi[2]},  {{0, 0, -1}, -lo[2]}};
            for (const auto& p : planes) {
                map.brush_sides.push_back({static_cast<std::int32_t>(map.planes.size()), shader});
                map.planes.push_back(p);
            }
            map.brushes.push_back({side0, 6, shader});
            m.num_brushes = 1;
        }
        map.models.push_back(m);
        return static_cast<std::int32_t>(map.models.size() - 1);
    }

    zb::Pk3Vfs vfs(std::string name = "test", std::vector<std::pair<std::string, Bytes>> extra = {}) const {
        extra.push_back({"maps/" + name + ".bsp", q3test::ibsp_file(map)});
        extra.push_back({"scripts/test.shader", q3test::text(kScript)});
        extra.push_back({"textures/s/wall.tga", q3test::tga(4, 4, q3test::grey(90))});
        return q3test::vfs_of({q3test::zip_layer(extra)});
    }
};

struct Run {
    zb::BakeStats stats;
    stagetest::Recorder progress;
    platform::Result<zb::IrScene> scene = platform::fail("not run");
};

std::unique_ptr<Run> run(const zb::Pk3Vfs& vfs, zb::Options options = {}) {
    if (options.map.empty()) options.map = "test";
    auto r = std::make_unique<Run>();
    r->stats.map = options.map;
    r->scene = q3::build_q3_scene(vfs, options, r->stats, r->progress);
    return r;
}

std::string ent(std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
    std::string s = "{\n";
    for (auto [k, v] : keys) s += fmt::format("\"{}\" \"{}\"\n", k, v);
    return s + "}\n";
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST(Q3Scene, MapFileFailures) {
    BoxMap m;
    m.model({-64, -64, -64}, {64, 64, 64});
    m.map.entities = ent({{"classname", "worldspawn"}});
    std::string junk_text(200, 'x');
    junk_text.replace(0, 4, "not ");
    const auto vfs = m.vfs("test", {{"maps/junk.bsp", q3test::text(junk_text)}});

    auto missing = run(vfs, zb::Options{.map = "nothere"});
    ASSERT_FALSE(missing->scene);
    EXPECT_EQ(missing->scene.error().to_string(), "maps/nothere.bsp is not in the search path");
    EXPECT_EQ(missing->progress.calls, (std::vector<stagetest::ProgressCall>{{"bsp", 0.0f}}));

    auto junk = run(vfs, zb::Options{.map = "junk"});
    ASSERT_FALSE(junk->scene);
    EXPECT_EQ(junk->scene.error().chain().front(), "maps/junk.bsp");
    EXPECT_EQ(junk->scene.error().to_string(), "maps/junk.bsp: not an IBSP file (magic [110, 111, 116, 32])");

    // A map that is there but cannot be read says why, not that it is missing.
    q3test::ZipEntry damaged = q3test::stored("maps/damaged.bsp", "IBSP and some bytes");
    damaged.size = 4;
    const auto broken = q3test::vfs_of({*zb::pk3_open("pak9.pk3", zb::Pk3BytesBacking{q3test::make_zip({damaged})})});
    q3test::LogCapture log;
    auto unreadable = run(broken, zb::Options{.map = "damaged"});
    ASSERT_FALSE(unreadable->scene);
    EXPECT_EQ(unreadable->scene.error().to_string(),
              "pak9.pk3: maps/damaged.bsp is damaged: it holds 19 bytes where the directory records 4");
}

TEST(Q3Scene, StagesInfoLineAndWhatTheSceneHolds) {
    BoxMap m;
    m.model({-100, -100, -100}, {100, 100, 100});
    m.map.faces.push_back(m.map.faces[0]);
    m.map.faces.back().shader = 1;  // a sky face in the world
    m.map.models[0].num_faces = 2;
    m.map.entities = ent({{"classname", "worldspawn"}}) +
                     ent({{"classname", "info_player_deathmatch"}, {"origin", "10 20 30"}, {"angle", "90"}}) +
                     ent({{"classname", "team_CTF_redflag"}, {"origin", "0 0 24"}});
    m.map.light_grid = Bytes(3 * 3 * 1 * 8, std::byte{7});
    q3test::LogCapture log;
    auto r = run(m.vfs());
    ASSERT_TRUE(r->scene) << r->scene.error().to_string();
    const zb::IrScene& s = *r->scene;

    const std::vector<stagetest::ProgressCall> first = {{"bsp", 0}, {"bsp", 1}, {"shaders", 0}, {"shaders", 1}};
    ASSERT_GT(r->progress.calls.size(), 4u);
    EXPECT_EQ(std::vector(r->progress.calls.begin(), r->progress.calls.begin() + 4), first);
    for (std::size_t i = 4; i < r->progress.calls.size(); ++i) EXPECT_EQ(r->progress.calls[i].label, "textures");
    EXPECT_TRUE(contains(log.lines, "zemt_bake::q3::scene 1 shader scripts, 2 shaders"));

    EXPECT_EQ(s.name, "test");
    EXPECT_EQ(r->stats.source_shaders, 3u);
    EXPECT_EQ(r->stats.source_faces, 2u);
    EXPECT_EQ(r->stats.source_brushes, 1u);
    EXPECT_EQ(r->stats.source_lightmaps, 1u);
    ASSERT_EQ(s.models.size(), 1u);
    EXPECT_EQ(s.models[0].bounds, (std::array<float, 6>{-100, -100, -100, 100, 100, 100}));
    EXPECT_EQ(s.models[0].faces.size(), 2u);
    EXPECT_EQ(s.models[0].brushes.size(), 1u);
    ASSERT_EQ(s.instances.size(), 1u);
    EXPECT_EQ(s.instances[0], zb::IrInstance{});
    // One row per lump entry; the lava entry is drawn but no face uses it.
    EXPECT_EQ(s.symbols.materials.size(), 3u);
    EXPECT_EQ(s.materials.size(), s.material_flags.size());
    EXPECT_EQ(s.sky, "env/s");
    EXPECT_EQ(s.cloud_height, 200.0f);
    ASSERT_TRUE(s.sun);
    EXPECT_NEAR(s.sun->dir.x, 0.0f, 1e-6);
    EXPECT_NEAR(s.sun->dir.y, 1.0f, 1e-6);
    EXPECT_NEAR(s.sun->dir.z, 0.0f, 1e-6);
    EXPECT_EQ(s.sun->color, (zemt::Vec3{1, 0.9f, 0.8f}));
    EXPECT_EQ(s.sun->intensity, 150.0f);
    ASSERT_EQ(s.lightmap_pages.size(), 1u);
    EXPECT_EQ(s.lightmap_pages[0].width, 128u);
    EXPECT_EQ(s.lightmap_pages[0].height, 128u);
    EXPECT_FLOAT_EQ(s.lightmap_pages[0].texels.at(0)[0], 128.0f / 255.0f);
    ASSERT_TRUE(s.light_grid);
    EXPECT_EQ(s.light_grid->dims, (zemt::GridDims{3, 1, 3}));
    EXPECT_EQ(s.entities.size(), 3u);
    ASSERT_EQ(s.spawns.size(), 1u);
    EXPECT_EQ(s.spawns[0].pos, (zemt::Vec3{10, 6, -20}));
    ASSERT_EQ(s.sites.size(), 1u);
    EXPECT_EQ(s.sites[0].name, "red");

    EXPECT_EQ(s.map_kind, zemt::MapKind::Q3);
    ASSERT_TRUE(s.post);
    EXPECT_EQ(s.post->exposure, 2.0f);
    EXPECT_EQ(s.post->gamma, 1.0f);
    EXPECT_EQ(s.lightmap_gain, 2.0f);
    EXPECT_EQ(s.lightmap_encoding, zemt::LightmapEncoding::Gamma8);
    // Notes: the site note, then the two lighting notes, last.
    const auto& notes = r->stats.notes;
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[notes.size() - 3], "1 flag boxes: red (red)");
    EXPECT_EQ(notes[notes.size() - 2], "game: q3, overbright: 2");
    EXPECT_EQ(notes.back(),
              "idTech3 chain: map bits 2 hardware bits 1 gamma 1: 8-bit gamma lightmap and grid, lightmap gain 2, "
              "post exposure 2");
}

TEST(Q3Scene, ModelReferencesAndModelUses) {
    struct Case {
        std::string_view value;
        std::optional<std::uint64_t> model;
    };
    for (const Case& c : {Case{"*3", 3}, Case{"*+3", 3}, Case{"*007", 7}, Case{"*18446744073709551615", ~0ull},
                          Case{"*18446744073709551616", std::nullopt}, Case{"*", std::nullopt},
                          Case{"*+", std::nullopt}, Case{"*-", std::nullopt}, Case{"*-1", std::nullopt},
                          Case{"*++1", std::nullopt}, Case{"*1a", std::nullopt}, Case{"3", std::nullopt},
                          Case{"models/x.md3", std::nullopt}})
        EXPECT_EQ(q3::model_reference(c.value), c.model) << c.value;

    BoxMap m;
    m.model({-512, -512, -64}, {512, 512, 64});  // 0: world
    for (int i = 1; i <= 5; ++i) m.model({float(i) * 10, 0, 0}, {float(i) * 10 + 8, 64, 64});
    m.map.entities =
        ent({{"classname", "func_wall"}, {"model", "*5"}, {"gametype", "47"}}) +            // 0
        ent({{"classname", "worldspawn"}}) +                                                // 1
        ent({{"classname", "func_door"}, {"model", "*+3"}, {"targetname", "d1"}, {"angle", "-1"}}) +  // 2
        ent({{"classname", "func_static"}, {"model", "*3"}}) +                              // 3: passed over
        ent({{"classname", "func_button"}, {"model", "*4"}, {"target", "d1"}}) +             // 4
        ent({{"classname", "func_bobbing"}, {"model", "*1"}}) +                             // 5
        ent({{"classname", "misc_model"}, {"model", "models/x.md3"}}) +                     // 6: not in the pass
        ent({{"classname", "func_wall"}, {"model", "*0"}}) +                                // 7
        ent({{"classname", "func_wall"}, {"model", "*9"}}) +                                // 8
        ent({{"classname", "func_wall"}, {"model", "*-"}}) +                                // 9
        ent({{"classname", "func_mystery"}, {"model", "*2"}}) +                             // 10: dropped
        ent({{"classname", "func_plat"}, {"model", "*2"}, {"height", "-1"}, {"lip", "64"}});  // 11: dropped
    q3test::LogCapture log;
    auto r = run(m.vfs());
    ASSERT_TRUE(r->scene) << r->scene.error().to_string();
    const zb::IrScene& s = *r->scene;

    std::vector<std::uint64_t> models;
    for (const auto& u : s.instances) models.push_back(u.model);
    EXPECT_EQ(models, (std::vector<std::uint64_t>{0, 1, 3, 4, 5}));
    ASSERT_EQ(s.instances.size(), 5u);
    EXPECT_EQ(s.instances[1].links.mover, 0u);
    EXPECT_EQ(s.instances[2].links.door, 0u);
    EXPECT_FALSE(s.instances[3].links.door);
    EXPECT_EQ(s.instances[4].links.gametypes, 0x8u | 0x40u);  // 4 and 7
    EXPECT_EQ(s.doors.size(), 1u);
    EXPECT_EQ(s.movers.size(), 1u);
    ASSERT_EQ(s.uses.size(), 1u);
    ASSERT_EQ(s.uses[0].targets.size(), 1u);
    EXPECT_EQ(s.uses[0].targets[0], (zemt::UseTarget{zemt::TargetKind::Door, 0}));
    EXPECT_EQ(s.entities.size(), 12u);
    // Only the kept models have pieces; the dropped one keeps its box alone.
    EXPECT_EQ(s.models.size(), 6u);
    EXPECT_TRUE(s.models[2].faces.empty());
    EXPECT_EQ(s.models[3].faces.size(), 1u);

    for (const char* line : {"zemt_bake::q3::scene func_wall: bad model reference `*0`",
                             "zemt_bake::q3::scene func_wall: bad model reference `*9`",
                             "zemt_bake::q3::scene func_wall: bad model reference `*-`"})
        EXPECT_TRUE(contains(log.lines, line)) << line;
    const std::map<std::string, std::uint64_t> dropped = {{"func_mystery", 1}, {"func_plat (no path to walk)", 1}};
    EXPECT_EQ(r->stats.dropped_entities, dropped);
    const std::map<std::string, std::uint64_t> typed = {{"team survivor, capture the flag", 1}};
    EXPECT_EQ(r->stats.gametype_entities, typed);

    // Owners: the world is the worldspawn's (the "*0" wall comes later),
    // model 5 the first wall's, model 3 the door's.
    std::map<std::uint32_t, std::uint32_t> owner_of_model;
    for (const auto& src : s.symbols.sources) owner_of_model[src.model] = src.entity;
    EXPECT_EQ(owner_of_model[0], 1u);
    EXPECT_EQ(owner_of_model[3], 2u);
    EXPECT_EQ(owner_of_model[5], 0u);

    const auto owners = q3::model_owners(s.entities);
    EXPECT_EQ(q3::model_owner(owners, 0), 1);
    EXPECT_EQ(q3::model_owner(owners, 2), 10);
    EXPECT_EQ(q3::model_owner(owners, 9), 8);
    EXPECT_EQ(q3::model_owner(owners, 6), -1);
    // A "*0" before any worldspawn owns the world.
    const auto early = q3::model_owners(zb::parse_entity_lump(ent({{"model", "*0"}}) + ent({{"classname", "worldspawn"}})));
    EXPECT_EQ(q3::model_owner(early, 0), 0);
}

// Every brush entity asks whether its model is already in use: 100,000 walls of
// models of their own, then 600,000 more entities naming the last of them.
// The look-up does not walk the models in use (when it did, these entities
// took about a minute); the repeats add no use. The same map ten times
// smaller costs about a tenth of it, where a walk of the uses costs a
// hundredth. Under the sanitizers only the smaller, untimed.
TEST(Q3Scene, ManyEntitiesNamingUsedModelsCostTheirCount) {
    constexpr bool kSanitized = platform::testutil::kSanitizedBuild;
    // The scene of `models` walls and `repeats` entities naming the last,
    // built on one thread, this one, and its processor time, whatever the
    // machine's load.
    auto built = [](int models, int repeats) {
        SCOPED_TRACE(fmt::format("{} models", models));
        BoxMap m;
        m.model({-512, -512, -64}, {512, 512, 64});  // 0: world
        for (int i = 1; i <= models; ++i) m.model({0, 0, 0}, {8, 8, 8}, false, false);
        std::string& text = m.map.entities;
        text = ent({{"classname", "worldspawn"}});
        for (int i = 1; i <= models; ++i)
            text += fmt::format("{{\n\"classname\" \"func_wall\"\n\"model\" \"*{}\"\n}}\n", i);
        const std::string repeat = fmt::format("{{\n\"classname\" \"func_static\"\n\"model\" \"*{}\"\n}}\n", models);
        text.reserve(text.size() + repeat.size() * repeats);
        for (int i = 0; i < repeats; ++i) text += repeat;
        const zb::Pk3Vfs vfs = m.vfs();
        const double cpu0 = platform::thread_cpu_seconds().value();
        decltype(run(vfs)) r;
        platform::pool::with_threads(1, [&] { r = run(vfs); });
        const double took = platform::thread_cpu_seconds().value() - cpu0;
        EXPECT_TRUE(r->scene) << r->scene.error().to_string();
        if (r->scene) {
            EXPECT_EQ(r->scene->instances.size(), std::size_t(models) + 1);
            std::size_t elsewhere = 0;  // instances not of the model of their place
            for (std::size_t i = 0; i < r->scene->instances.size(); ++i) elsewhere += r->scene->instances[i].model != i;
            EXPECT_EQ(elsewhere, 0u);
        }
        EXPECT_TRUE(r->stats.dropped_entities.empty());
        return took;
    };
    const double tenth = built(10000, 60000);
    if (!kSanitized) {
        const double took = built(100000, 600000);
        EXPECT_LT(took, 20.0);
        EXPECT_LT(took, 30.0 * tenth) << took << " s against " << tenth << " s for a tenth";
    }
}

// Every trigger_hurt gives a volume per brush of its model: 10,000 of them
// naming one model of 400 brushes made 4,000,000 volumes, which every later
// pass and the level carried. The volumes stop at 65,536, the 163 entities whose
// volumes fit keep them all, and the note counts the 9,837 left out (the
// 164th in part).
TEST(Q3Scene, HurtTriggersNamingOneLargeModelStopAtTheLimit) {
    constexpr int kBrushes = 400, kTriggers = 10000;
    BoxMap m;
    m.model({-512, -512, -64}, {512, 512, 64});  // 0: world
    const std::int32_t first = m.model({0, 0, 0}, {8, 8, 8}, false);
    for (int i = 1; i < kBrushes; ++i) m.model({float(i) * 10, 0, 0}, {float(i) * 10 + 8, 8, 8}, false);
    q3::BspModel all = m.map.models[static_cast<std::size_t>(first)];
    all.maxs = {kBrushes * 10.0f, 8, 8};
    all.num_brushes = kBrushes;
    m.map.models.push_back(all);
    std::string& text = m.map.entities;
    text = ent({{"classname", "worldspawn"}});
    const std::string hurt = fmt::format("{{\n\"classname\" \"trigger_hurt\"\n\"model\" \"*{}\"\n}}\n",
                                         m.map.models.size() - 1);
    for (int i = 0; i < kTriggers; ++i) text += hurt;
    // The scene built on one thread, this one: its processor time, whatever the machine's load.
    const zb::Pk3Vfs vfs = m.vfs();
    const double cpu0 = platform::thread_cpu_seconds().value();
    decltype(run(vfs)) r;
    platform::pool::with_threads(1, [&] { r = run(vfs); });
    const double took = platform::thread_cpu_seconds().value() - cpu0;
    ASSERT_TRUE(r->scene) << r->scene.error().to_string();
    EXPECT_EQ(r->scene->hurt_volumes.size(), zb::kHurtVolumeLimit);
    EXPECT_EQ(zb::kHurtVolumeLimit, 65536u);
    EXPECT_TRUE(contains(r->stats.notes, "hurt volumes: 9837 trigger_hurt entities past the first 65536 volumes left out"));
    EXPECT_TRUE(r->stats.dropped_entities.empty());
    EXPECT_LT(took, 10.0);
}

TEST(Q3Scene, HurtTriggersAndBreakables) {
    BoxMap m;
    m.model({-512, -512, -64}, {512, 512, 64});
    struct Case {
        std::string dmg, spawnflags;
        bool brush;
        bool kill;
        float amount, interval;
    };
    const Case cases[] = {
        {"", "", true, false, 5, 0.1f},      {"99", "", true, false, 99, 0.1f}, {"99", "16", true, false, 99, 1.0f},
        {"100", "", true, true, 0, 0},       {"-1", "", true, true, 0, 0},      {"lots", "", true, true, 0, 0},
        {"0", "", false, false, 0, 0.1f},
    };
    std::string entities = ent({{"classname", "worldspawn"}});
    for (const Case& c : cases) {
        const auto n = m.model({0, 0, 0}, {32, 32, 32}, false, c.brush);
        const std::string model = "*" + std::to_string(n);
        std::string e = "{\n\"classname\" \"trigger_hurt\"\n\"model\" \"" + model + "\"\n\"targetname\" \"h" +
                        std::to_string(n) + "\"\n";
        if (!c.dmg.empty()) e += "\"dmg\" \"" + c.dmg + "\"\n";
        if (!c.spawnflags.empty()) e += "\"spawnflags\" \"" + c.spawnflags + "\"\n";
        entities += e + "}\n";
    }
    const auto off = m.model({0, 0, 0}, {32, 32, 32}, false, true);
    entities += ent({{"classname", "trigger_hurt"}, {"model", "*" + std::to_string(off)}, {"spawnflags", "1"}});
    const auto flat = m.model({0, 0, 0}, {32, 32, 0}, false, false);
    entities += ent({{"classname", "trigger_hurt"}, {"model", "*" + std::to_string(flat)}});
    const auto glass = m.model({0, 0, 0}, {16, 16, 16});
    entities += ent({{"classname", "func_breakable"}, {"model", "*" + std::to_string(glass)}, {"health", "50"}});
    const auto crate = m.model({0, 0, 0}, {16, 16, 16});
    entities += ent({{"classname", "func_breakable"}, {"model", "*" + std::to_string(crate)}, {"type", " 2 "},
                     {"health", "inf"}});
    m.map.entities = entities;

    auto r = run(m.vfs());
    ASSERT_TRUE(r->scene) << r->scene.error().to_string();
    const zb::IrScene& s = *r->scene;
    ASSERT_EQ(s.hurt_volumes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& v = s.hurt_volumes[i];
        EXPECT_EQ(v.name, "trigger_hurt h" + std::to_string(i + 1));
        if (cases[i].kill) {
            EXPECT_TRUE(std::holds_alternative<zemt::Kill>(v.kind));
        } else {
            ASSERT_TRUE(std::holds_alternative<zemt::Damage>(v.kind));
            EXPECT_EQ(std::get<zemt::Damage>(v.kind).amount, cases[i].amount);
            EXPECT_EQ(std::get<zemt::Damage>(v.kind).interval, cases[i].interval);
        }
        // Level axes: map (0..32, 0..32, 0..32) is x 0..32, y 0..32, z -32..0.
        EXPECT_EQ(v.lo, (zemt::Vec3{0, 0, -32}));
        EXPECT_EQ(v.hi, (zemt::Vec3{32, 32, 0}));
    }
    const std::map<std::string, std::uint64_t> dropped = {{"trigger_hurt (no volume)", 1},
                                                          {"trigger_hurt (starts off)", 1}};
    EXPECT_EQ(r->stats.dropped_entities, dropped);

    ASSERT_EQ(s.breakables.size(), 2u);
    EXPECT_EQ(s.breakables[0].model, static_cast<std::uint32_t>(glass));
    EXPECT_EQ(s.breakables[0].kind, zemt::BreakableKind::Glass);
    EXPECT_EQ(s.breakables[0].health, 50u);
    EXPECT_EQ(s.breakables[1].kind, zemt::BreakableKind::Other);
    EXPECT_EQ(s.breakables[1].health, 0xFFFFFFFFu);  // read as the spawnflags are
    EXPECT_EQ(s.breakables[0].lo, (zemt::Vec3{0, 0, -16}));
    // Triggers add no model use; breakables do, with their links.
    ASSERT_EQ(s.instances.size(), 3u);
    EXPECT_EQ(s.instances[1].links.breakable, 0u);
    EXPECT_EQ(s.instances[2].links.breakable, 1u);
}

TEST(Q3Scene, GameAndOverbrightChain) {
    const auto entities_with = [](std::string_view cls) {
        return zb::parse_entity_lump(ent({{"classname", "worldspawn"}}) + ent({{"classname", cls}}));
    };
    struct Detect {
        std::string map;
        std::optional<zb::GameKey> option;
        std::string cls;
        zb::GameKey game;
    };
    for (const Detect& d : {Detect{"q3dm1", {}, "light", zb::GameKey::Q3}, Detect{"ut4_abbey", {}, "light", zb::GameKey::Urt},
                            Detect{"ut_x", {}, "light", zb::GameKey::Urt}, Detect{"ut42_x", {}, "light", zb::GameKey::Urt},
                            Detect{"ut43_x", {}, "light", zb::GameKey::Urt}, Detect{"UT4_x", {}, "light", zb::GameKey::Q3},
                            Detect{"ut5_x", {}, "light", zb::GameKey::Q3},
                            Detect{"dm", {}, "info_ut_spawn", zb::GameKey::Urt},
                            Detect{"dm", {}, "ut_weaponspawn", zb::GameKey::Urt},
                            Detect{"dm", {}, "Info_ut_spawn", zb::GameKey::Q3},
                            Detect{"ut4_x", zb::GameKey::Q3, "light", zb::GameKey::Q3},
                            Detect{"dm", zb::GameKey::Css, "light", zb::GameKey::Css}}) {
        zb::Options o;
        o.map = d.map;
        o.game = d.option;
        EXPECT_EQ(q3::detect_q3_game(o, entities_with(d.cls)), d.game) << d.map << " " << d.cls;
    }

    struct Chain {
        zb::GameKey game;
        std::optional<std::uint32_t> overbright;
        std::uint32_t map_bits, hardware_bits;
        float gamma, gain, exposure;
        zemt::MapKind kind;
    };
    for (const Chain& c : {Chain{zb::GameKey::Urt, {}, 0, 0, 1.2f, 1, 1, zemt::MapKind::Urt},
                           Chain{zb::GameKey::Q3, {}, 2, 1, 1.0f, 2, 2, zemt::MapKind::Q3},
                           Chain{zb::GameKey::Q3, 4, 4, 1, 1.0f, 8, 2, zemt::MapKind::Q3},
                           Chain{zb::GameKey::Urt, 3, 3, 0, 1.2f, 8, 1, zemt::MapKind::Urt},
                           Chain{zb::GameKey::Q3, 0, 0, 1, 1.0f, 1, 2, zemt::MapKind::Q3},
                           Chain{zb::GameKey::Q3, 32, 32, 1, 1.0f, 2147483648.0f, 2, zemt::MapKind::Q3},
                           Chain{zb::GameKey::Q3, 33, 33, 1, 1.0f, 2147483648.0f, 2, zemt::MapKind::Q3},
                           Chain{zb::GameKey::Hl2, {}, 2, 1, 1.0f, 2, 2, zemt::MapKind::Hl2}}) {
        const auto ch = q3::overbright_chain(c.game, c.overbright);
        SCOPED_TRACE(testing::Message() << zb::game_key_text(c.game) << " " << c.overbright.value_or(99));
        EXPECT_EQ(ch.map_bits, c.map_bits);
        EXPECT_EQ(ch.hardware_bits, c.hardware_bits);
        EXPECT_EQ(ch.gamma, c.gamma);
        EXPECT_EQ(ch.lightmap_gain, c.gain);
        EXPECT_EQ(ch.post_exposure, c.exposure);
        EXPECT_EQ(q3::game_map_kind(c.game), c.kind);
    }
    EXPECT_EQ(q3::overbright_notes(q3::overbright_chain(zb::GameKey::Urt, {})),
              (std::array<std::string, 2>{
                  "game: urt, overbright: 0",
                  "idTech3 chain: map bits 0 hardware bits 0 gamma 1.2: 8-bit gamma lightmap and grid, lightmap gain "
                  "1, post exposure 1"}));
    EXPECT_EQ(q3::overbright_notes(q3::overbright_chain(zb::GameKey::Q3, 4))[1],
              "idTech3 chain: map bits 4 hardware bits 1 gamma 1: 8-bit gamma lightmap and grid, lightmap gain 8, "
              "post exposure 2");

    // Through the builder: a ut4_ map, no options.
    BoxMap m;
    m.model({-64, -64, -64}, {64, 64, 64});
    m.map.entities = ent({{"classname", "worldspawn"}});
    auto r = run(m.vfs("ut4_test"), zb::Options{.map = "ut4_test"});
    ASSERT_TRUE(r->scene) << r->scene.error().to_string();
    EXPECT_EQ(r->scene->map_kind, zemt::MapKind::Urt);
    ASSERT_TRUE(r->scene->post);
    EXPECT_EQ(r->scene->post->exposure, 1.0f);
    EXPECT_EQ(r->scene->post->gamma, 1.2f);
    EXPECT_EQ(r->scene->lightmap_gain, 1.0f);
    EXPECT_TRUE(contains(r->stats.notes, "game: urt, overbright: 0"));
}

TEST(Q3Scene, GridSizeAndSunDirection) {
    struct Grid {
        std::string lump;
        q3::Vec3f size;
    };
    for (const Grid& g : {Grid{ent({{"classname", "worldspawn"}, {"gridsize", "32 32 64"}}), {32, 32, 64}},
                          Grid{ent({{"classname", "worldspawn"}, {"gridsize", "32 32 0"}}), {64, 64, 128}},
                          Grid{ent({{"classname", "worldspawn"}, {"gridsize", "32 32"}}), {64, 64, 128}},
                          Grid{ent({{"classname", "worldspawn"}, {"gridsize", "32 -1 64"}}), {64, 64, 128}},
                          Grid{ent({{"classname", "worldspawn"}, {"gridsize", "nan 32 64"}}), {64, 64, 128}},
                          Grid{ent({{"classname", "worldspawn"}}), {64, 64, 128}},
                          Grid{ent({{"classname", "light"}, {"gridsize", "8 8 8"}}), {64, 64, 128}},
                          Grid{ent({{"classname", "worldspawn"}, {"gridsize", "16 16 16"}}) +
                                   ent({{"classname", "worldspawn"}, {"gridsize", "8 8 8"}}),
                               {16, 16, 16}}})
        EXPECT_EQ(q3::q3_grid_size(zb::parse_entity_lump(g.lump)), g.size) << g.lump;

    struct Sun {
        float azimuth, elevation;
        zemt::Vec3 dir;
    };
    for (const Sun& s : {Sun{0, 90, {0, 1, 0}}, Sun{0, 0, {1, 0, 0}}, Sun{90, 0, {0, 0, -1}},
                         Sun{180, 45, {-0.70710677f, 0.70710677f, 0}}, Sun{NAN, 0, {0, 0, 0}}}) {
        const zemt::Vec3 d = q3::sun_direction(s.azimuth, s.elevation);
        EXPECT_NEAR(d.x, s.dir.x, 1e-6) << s.azimuth << " " << s.elevation;
        EXPECT_NEAR(d.y, s.dir.y, 1e-6) << s.azimuth << " " << s.elevation;
        EXPECT_NEAR(d.z, s.dir.z, 1e-6) << s.azimuth << " " << s.elevation;
    }
}

TEST(Q3Scene, BakeQ3MakesAFinishedLevel) {
    BoxMap m;
    m.model({-256, -256, -64}, {256, 256, 64});
    m.map.entities = ent({{"classname", "worldspawn"}}) +
                     ent({{"classname", "info_player_deathmatch"}, {"origin", "0 0 24"}});
    const auto vfs = m.vfs();
    zb::Options o;
    o.map = "test";
    zb::apply_preset(o, zb::BakePreset::Fast);
    zb::NoProgress progress;
    auto baked = zb::bake_q3(vfs, o, progress);
    ASSERT_TRUE(baked) << baked.error().to_string();
    EXPECT_EQ(baked->stats.map, "test");
    EXPECT_EQ(baked->level.meta().kind, zemt::MapKind::Q3);
    EXPECT_EQ(baked->level.meta().generator, zb::kBakeGenerator);
    EXPECT_EQ(baked->stats.symbols.bake.generator, zb::kBakeGenerator);
    EXPECT_EQ(baked->stats.symbols.bake.kind, zemt::MapKind::Q3);
    EXPECT_EQ(baked->stats.symbols.report.notes, baked->stats.notes);
    EXPECT_FALSE(baked->level.geometry.batches.empty());
    EXPECT_EQ(baked->level.sim.spawns.size(), 1u);

    // The scene builder's error comes back unchanged.
    o.map = "gone";
    auto missing = zb::bake_q3(vfs, o, progress);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "maps/gone.bsp is not in the search path");
}
