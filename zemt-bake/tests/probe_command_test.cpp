// The probe over hand-made levels written to disk: its exact report, the
// spawn counts and verdict, the dump and lookup lines, and the settings the
// worker starts from.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/probe/probe.hpp"
#include "zemt/level_write.hpp"
#include "zemt/model.hpp"
#include "zemt/tests/blobs_fixture.hpp"
#include "zemt-trace/tests/fixtures.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace zemt::bake {
namespace {

namespace fs = std::filesystem;
using trace::testing::box_brush;
using platform::testutil::TempDir;

Spawn spawn_at(Vec3 p, SpawnKind kind = SpawnKind::Deathmatch, std::optional<std::string> team = std::nullopt) {
    Spawn s;
    s.pos = p;
    s.kind = kind;
    s.team = std::move(team);
    return s;
}

// A floor 1024 wide with its top at y = 0 and a solid block standing on it
// from (100, 0, 100) to (200, 100, 200).
Level floor_level() {
    Level l = leveltest::minimal_level();
    l.sim.colliders = {box_brush({-512, -16, -512}, {512, 0, 512}), box_brush({100, 0, 100}, {200, 100, 200})};
    l.sim.bounds = {{-512, -16, -512}, {512, 512, 512}};
    l.sim.kill_y = -1000;
    return l;
}

struct Probed {
    std::string text;
    bool failed = false;
};

Probed probe(const fs::path& path, const ProbeOptions& options) {
    Probed p;
    auto r = run_probe(path, options, [&](std::string_view t) { p.text += t; });
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
    if (r) p.failed = *r;
    return p;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        out.push_back(text.substr(pos, lf - pos));
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    return out;
}

TEST(ProbeCommand, AHandMadeLevelPrintsItsReportExactly) {
    TempDir dir;
    const fs::path path = dir.path() / "three.zemt";
    Level l = floor_level();
    l.sim.spawns = {spawn_at({150, 0, 150}, SpawnKind::Team, "red"), spawn_at({700, 0, 0}), spawn_at({0, 0, 0})};
    blobstest::write_ok(path, l);

    const Probed p = probe(path, default_probe_settings());
    const std::string P = path.string();
    const std::string Q = (dir.path() / "three.qelt").string();
    EXPECT_EQ(p.text, P + ": 3 spawns, 2 colliders, 0 batches, 1 triangles\n"
                          "  symbols " + Q + " (missing)\n"
                          "     2 Deathmatch team None modes any\n"
                          "     1 Team team Some(\"red\") modes any\n"
                          "  spawn.blocked spawn W0: Team red spawn at 150,0,150 starts inside a solid\n"
                          "  spawn.no_floor spawn W1: Deathmatch spawn at 700,0,0 has no floor within 2000u below it\n"
                          "  3 spawns: 1 fall, 1 start inside solid (1 of them team spawns)\n");
    EXPECT_TRUE(p.failed);
}

TEST(ProbeCommand, SpawnCountsFollowTheKeptFindingsAndTheRegion) {
    struct Case {
        std::string name;
        std::vector<Spawn> spawns;
        std::optional<ProbeRegion> region;
        float scale = 0.0f;
        std::vector<std::string> want;  // the lines after the symbols line
        bool failed = false;
    };
    const std::vector<Case> cases = {
        {"no spawns", {}, {}, 0, {"  0 spawns: 0 fall, 0 start inside solid (0 of them team spawns)"}, false},
        // A stuck deathmatch spawn is a WARN: listed and counted, no verdict.
        {"stuck deathmatch spawn",
         {spawn_at({150, 0, 150})},
         {},
         0,
         {"     1 Deathmatch team None modes any",
          "  spawn.blocked spawn W0: Deathmatch spawn at 150,0,150 starts inside a solid",
          "  1 spawns: 0 fall, 1 start inside solid (0 of them team spawns)"},
         false},
        // Under the block raised to leave a 52-unit gap only a crouching
        // player fits: "spawn.low_ceiling" is not counted.
        {"low ceiling", {spawn_at({150, 0, 150})}, {}, 0,
         {"     1 Deathmatch team None modes any", "  1 spawns: 0 fall, 0 start inside solid (0 of them team spawns)"},
         false},
        // The circle (x 1400 z 0, radius 200 at scale 0.5) holds the spawn at 700 only.
        {"region",
         {spawn_at({150, 0, 150}, SpawnKind::Team, "blue"), spawn_at({700, 0, 0})},
         ProbeRegion{1400, 0, 200},
         0.5f,
         {"  region: within 100 units of x 700 z 0", "     1 Deathmatch team None modes any",
          "     1 Team team Some(\"blue\") modes any",
          "  spawn.no_floor spawn W1: Deathmatch spawn at 700,0,0 has no floor within 2000u below it",
          "  2 spawns: 1 fall, 0 start inside solid (0 of them team spawns)"},
         false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path path = dir.path() / "l.zemt";
        Level l = floor_level();
        if (c.name == "low ceiling") l.sim.colliders[1] = box_brush({100, 52, 100}, {200, 100, 200});
        l.sim.spawns = c.spawns;
        blobstest::write_ok(path, l);
        ProbeOptions o = default_probe_settings();
        o.region = c.region;
        o.region_scale = c.scale;
        const Probed p = probe(path, o);
        std::vector<std::string> lines = lines_of(p.text);
        ASSERT_GE(lines.size(), 2u) << c.name;
        lines.erase(lines.begin(), lines.begin() + 2);
        EXPECT_EQ(lines, c.want) << c.name << "\n" << p.text;
        EXPECT_EQ(p.failed, c.failed) << c.name;
    }
}

TEST(ProbeCommand, MatchTypesKeyAnyAndNoneApart) {
    TempDir dir;
    const fs::path path = dir.path() / "l.zemt";
    Level l = floor_level();
    Spawn none = spawn_at({0, 0, 0});
    none.gametypes = GameTypes{0};
    Spawn ffa = spawn_at({-100, 0, 0});
    ffa.gametypes = GameTypes{1};
    l.sim.spawns = {spawn_at({-200, 0, -200}), none, ffa, spawn_at({-300, 0, 300})};
    blobstest::write_ok(path, l);
    const Probed p = probe(path, default_probe_settings());
    const auto lines = lines_of(p.text);
    ASSERT_EQ(lines.size(), 6u) << p.text;
    EXPECT_EQ(lines[2], "     2 Deathmatch team None modes any");
    EXPECT_EQ(lines[3], "     1 Deathmatch team None modes " + game_type_names(GameTypes{1}));
    EXPECT_EQ(lines[4], "     1 Deathmatch team None modes none");
    EXPECT_FALSE(p.failed);
}

TEST(ProbeCommand, DumpScopesLookupsAndTheirRefusals) {
    TempDir dir;
    const fs::path path = dir.path() / "l.zemt";
    blobstest::write_ok(path, floor_level());
    struct Case {
        std::string name;
        ProbeOptions options;
        std::vector<std::string> tail;  // the last lines
    };
    auto with = [](auto f) {
        ProbeOptions o = default_probe_settings();
        f(o);
        return o;
    };
    const std::vector<Case> cases = {
        {"scope in capitals", with([](ProbeOptions& o) { o.dump = "Map"; }),
         {"  no dump scope called `Map`; try map, problems, near or selection"}},
        {"near without a point", with([](ProbeOptions& o) { o.dump = "near"; }), {"  --dump near wants --at x,y,z"}},
        // "C12,S3" is one word that names nothing: the front end splits lists.
        {"selection of words that name nothing", with([](ProbeOptions& o) {
             o.dump = "selection";
             o.select = {"C12,S3", "12", ""};
         }),
         {"  --dump selection wants --select C12,S3,..."}},
        {"lookups without symbols", with([](ProbeOptions& o) {
             o.collider = 1;
             o.triangle = 0;
         }),
         {"  collider C1: no symbols sidecar", "  triangle 0: no symbols sidecar"}},
    };
    for (const Case& c : cases) {
        const Probed p = probe(path, c.options);
        const auto lines = lines_of(p.text);
        ASSERT_GE(lines.size(), c.tail.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(c.tail.size()), lines.end()), c.tail)
            << c.name << "\n" << p.text;
    }
}

TEST(ProbeCommand, SelectionWordsAndDefaultSettings) {
    const std::vector<diag::ElementRef> refs = parse_selection_words({"C12", " c12 ", "Q7", "S3", "W+2", "C12,S3"});
    EXPECT_EQ(refs, (std::vector<diag::ElementRef>{diag::collider_ref(12), diag::collider_ref(12), diag::surface_ref(3),
                                                   diag::spawn_ref(2)}));

    const ProbeOptions o = default_probe_settings();
    EXPECT_EQ(o.player_half, (Vec3{15, 28, 15}));
    EXPECT_EQ(o.skin, 0.125f);
    EXPECT_EQ(o.region_scale, 0.0f);
    EXPECT_FALSE(o.region || o.material || o.texture_out || o.texture_slot || o.lightmap_out || o.lightmap_band ||
                 o.dump || o.at || o.look || o.collider || o.triangle);
    EXPECT_TRUE(o.select.empty());
    EXPECT_FALSE(o.list_materials || o.show_problems || o.dump_breakables || o.problems);
}

TEST(ProbeCommand, ALevelThatCannotBeOpenedIsTheProbesError) {
    TempDir dir;
    std::string text;
    auto r = run_probe(dir.path() / "gone.zemt", default_probe_settings(), [&](std::string_view t) { text += t; });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("gone.zemt"), std::string::npos) << r.error().to_string();
    EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace zemt::bake
