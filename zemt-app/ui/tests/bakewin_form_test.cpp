// The New bake window's rules as tables over the form and the request it
// builds: level names, the Bake button, the filter, the jobs of a bake (their
// order, files, identity values, cameras, options), the refusal of two maps
// writing one level, and the request's JSON.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-app/ui/new_bake.hpp"
#include "zemt-bake/games/table.hpp"
#include "zemt-proto/protocol.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::ui;
using zemt::bake::games::game_by_id;
using zemt::bake::games::GameInfo;

const GameInfo& row(std::string_view id) {
    const GameInfo* g = game_by_id(id);
    EXPECT_TRUE(g) << id;
    return *g;
}

NewBakeForm form_with(std::set<std::string> maps) {
    NewBakeForm f;
    f.selected_maps = std::move(maps);
    f.output_dir = "/out";
    f.stills = {"thumb", "wide", "uhd"};
    return f;
}

TEST(BakewinRules, LevelNames) {
    struct Case {
        std::string map, level;
    };
    const Case cases[] = {
        {"maps/q3dm17.bsp", "q3dm17"}, {"de_dust2", "de_dust2"}, {"x.BSP", "x.BSP"}, {"a\\b.bsp", "b"},
        {"a/b\\c/d.bsp", "d"},         {".bsp", ""},             {"bsp", "bsp"},     {"maps/", ""},
        {"q3dm6", "q3dm6"},            {"a.bsp.bsp", "a.bsp"},   {"dir.bsp/x", "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(level_name(c.map), c.level) << c.map;
}

TEST(BakewinRules, BakeButtonAndItsRule) {
    EXPECT_EQ(bake_button_text(0), "Choose a map");
    EXPECT_EQ(bake_button_text(1), "Bake 1 map");
    EXPECT_EQ(bake_button_text(12), "Bake 12 maps");
    struct Case {
        std::size_t maps;
        bool running;
        std::string folder;
        bool enabled;
    };
    const Case cases[] = {
        {0, false, "/out", false}, {1, false, "/out", true}, {3, false, "/out", true},
        {1, true, "/out", false},  {1, false, "", false},
    };
    for (const Case& c : cases) {
        NewBakeForm f;
        for (std::size_t i = 0; i < c.maps; ++i) f.selected_maps.insert("m" + std::to_string(i));
        f.output_dir = c.folder;
        EXPECT_EQ(bake_enabled(f, c.running), c.enabled) << c.maps << " " << c.running << " '" << c.folder << "'";
    }
}

TEST(BakewinRules, EngineNameBySourceKind) {
    namespace src = zemt::proto::source;
    EXPECT_EQ(engine_name(src::Pk3{}), "q3");
    EXPECT_EQ(engine_name(src::Source1{}), "source");
    EXPECT_EQ(engine_name(src::Source2{}), "source2");
    EXPECT_EQ(engine_name(src::Apex{}), "apex");
    EXPECT_EQ(engine_name(src::Swbf2{}), "swbf2");
}

TEST(BakewinRules, FoundGamesInTableOrder) {
    namespace check = zemt::bake::games::check;
    std::map<std::string, GameStatus> statuses;
    for (const char* id : {"urt", "quakelive", "bo3", "q3", "valorant"}) statuses[id] = check::Found{"/g", {"/g"}, {}};
    statuses["css"] = check::Missing{"/g", "no cstrike/cstrike_pak_dir.vpk in it"};
    statuses["tf2"] = check::NotFound{};
    std::vector<std::string> ids;
    for (const GameInfo* g : found_games(statuses)) ids.emplace_back(g->id);
    // Quake Live, Black Ops III and Valorant carry a reason (or lack their
    // importer here): never offered, installed or not.
    EXPECT_EQ(ids, (std::vector<std::string>{"q3", "urt"}));
    EXPECT_TRUE(found_games({}).empty());
}

TEST(BakewinRules, FilterAllAndNone) {
    NewBakeForm f;
    f.maps = {"de_dust2", "cs_office", "DE_DUST", "maps/a/b.bsp", "Dustbowl"};
    struct Case {
        std::string filter;
        std::vector<std::size_t> shown;
    };
    const Case cases[] = {
        {"", {0, 1, 2, 3, 4}}, {"DUST", {0, 2, 4}}, {"dust", {0, 2, 4}}, {"/A/", {3}}, {"zz", {}}, {"_", {0, 1, 2}},
    };
    for (const Case& c : cases) {
        f.filter = c.filter;
        EXPECT_EQ(shown_maps(f), c.shown) << c.filter;
    }
    // A new listing of the same size is filtered afresh.
    f.filter = "dust";
    f.maps = {"a", "dusty", "b", "c", "e"};
    EXPECT_EQ(shown_maps(f), (std::vector<std::size_t>{1}));
    f.maps = {"de_dust2", "cs_office", "DE_DUST", "maps/a/b.bsp", "Dustbowl"};
    f.selected_maps = {"cs_office"};
    f.filter = "DUST";
    select_all_shown(f);
    EXPECT_EQ(f.selected_maps, (std::set<std::string>{"DE_DUST", "Dustbowl", "cs_office", "de_dust2"}));
    f.selected_maps.clear();  // "None" empties the hidden ones too
    EXPECT_TRUE(f.selected_maps.empty());
}

TEST(BakewinRules, StillsKeepEachKeyOnceInTickOrder) {
    struct Case {
        std::vector<std::string> before;
        std::string key;
        bool ticked;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {{"thumb", "wide", "uhd"}, "wide", false, {"thumb", "uhd"}},
        {{"thumb", "uhd"}, "wide", true, {"thumb", "uhd", "wide"}},
        {{"wide", "thumb", "wide"}, "wide", false, {"thumb"}},
        {{"wide", "thumb", "wide"}, "wide", true, {"thumb", "wide"}},
        {{}, "uhd", true, {"uhd"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> s = c.before;
        set_still(s, c.key, c.ticked);
        EXPECT_EQ(s, c.after) << c.key;
    }
}

TEST(BakewinRequest, JobsInByteOrderWithTheirFiles) {
    NewBakeForm f = form_with({"maps/q3dm17.bsp", "q3dm6", "Z1"});
    auto jobs = build_bake_jobs(f, row("q3"), {}, "/out", true);
    ASSERT_TRUE(jobs) << jobs.error();
    ASSERT_EQ(jobs->size(), 3u);
    const std::string maps[] = {"Z1", "maps/q3dm17.bsp", "q3dm6"};
    const std::string outs[] = {"/out/Z1.zemt", "/out/q3dm17.zemt", "/out/q3dm6.zemt"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*jobs)[i].map, maps[i]);
        EXPECT_EQ((*jobs)[i].out, outs[i]);
        EXPECT_TRUE((*jobs)[i].symbols);
        EXPECT_EQ((*jobs)[i].preset, zemt::proto::BakePreset::Default);
        EXPECT_FALSE((*jobs)[i].options.sky_out);
        EXPECT_FALSE((*jobs)[i].cameras);
    }
}

TEST(BakewinRequest, TwoMapsOfOneLevelNameAreRefused) {
    struct Case {
        std::set<std::string> maps;
        std::string status;
    };
    const Case cases[] = {
        {{"dm1", "maps/dm1.bsp"}, "two maps would write /out/dm1.zemt: dm1 and maps/dm1.bsp"},
        {{"a/x.bsp", "b/x.bsp"}, "two maps would write /out/x.zemt: a/x.bsp and b/x.bsp"},
        {{"a\\x", "b/x", "c"}, "two maps would write /out/x.zemt: a\\x and b/x"},
    };
    for (const Case& c : cases) {
        auto jobs = build_bake_jobs(form_with(c.maps), row("q3"), {}, "/out", false);
        ASSERT_FALSE(jobs);
        EXPECT_EQ(jobs.error(), c.status);
    }
    // x.BSP and x.bsp are two level names.
    EXPECT_TRUE(build_bake_jobs(form_with({"x.BSP", "x.bsp"}), row("q3"), {}, "/out", false));
}

TEST(BakewinRequest, IdentityValues) {
    struct Case {
        std::set<std::string> maps;
        std::map<std::string, std::string> titles;  // by "game\nmap"
        std::string author, description, tags;
        std::uint32_t version;
        zemt::proto::MetaPatch meta;             // of every job, but the title
        std::map<std::string, std::string> sent;  // the title each map's job carries
    };
    using Tags = std::vector<zemt::proto::TagPair>;
    zemt::proto::MetaPatch one;
    one.author = "id";
    one.description = "a b";
    one.version = 3;
    one.tags = Tags{{"a", "1"}, {"c", ""}};
    const Case cases[] = {
        {{"q3dm17"}, {{"q3\nq3dm17", "  The Longest Yard "}}, " id ", "a b\n", "a = 1\nb\n= 2\nc =", 3, one,
         {{"q3dm17", "The Longest Yard"}}},
        // Each map keeps its own title, and only its own.
        {{"q3dm17", "q3dm6"}, {{"q3\nq3dm17", "The Longest Yard"}, {"q3\nq3dm6", ""}}, "id", "a b",
         "a = 1\nb\n= 2\nc =", 3, one, {{"q3dm17", "The Longest Yard"}}},
        // A title typed for a map of another game stays with that game.
        {{"q3dm17"}, {{"css\nq3dm17", "Counter-Strike's"}, {"q3\nq3dm6", "Other map"}}, "", "", "", 0, {}, {}},
        {{"q3dm17"}, {{"q3\nq3dm17", "   "}}, "  \t ", "", "b\n= 2", 0, {}, {}},
        {{}, {}, "", "", "", 0, {}, {}},
    };
    for (const Case& c : cases) {
        NewBakeForm f = form_with(c.maps);
        f.titles = c.titles;
        f.author = c.author;
        f.description = c.description;
        f.tags_text = c.tags;
        f.version = c.version;
        auto jobs = build_bake_jobs(f, row("q3"), {}, "/out", false);
        ASSERT_TRUE(jobs);
        ASSERT_EQ(jobs->size(), c.maps.size());
        for (const auto& j : *jobs) {
            zemt::proto::MetaPatch meta = c.meta;
            if (const auto t = c.sent.find(j.map); t != c.sent.end()) meta.title = t->second;
            EXPECT_EQ(j.meta, meta) << j.map << " of " << c.maps.size();
            EXPECT_FALSE(j.meta.name);
        }
    }
}

// The filter and the identity values are the chosen game's: another game
// starts from an empty filter and the settings' author, and each comes back
// when its game is chosen again.
TEST(BakewinForm, EachGameKeepsItsFilterAndIdentityValues) {
    NewBakeForm f;
    f.author = "settings author";
    f.chosen_game = "css";
    switch_game_fields(f, "settings author");
    f.listed_game = f.chosen_game;
    f.filter = "dust";
    f.author = "Valve";
    f.description = "a desert";
    f.tags_text = "mode = bomb";
    f.version = 2;
    f.chosen_game = "q3";
    switch_game_fields(f, "settings author");
    f.listed_game = f.chosen_game;
    EXPECT_EQ(f.filter, "");
    EXPECT_EQ(f.author, "settings author");
    EXPECT_EQ(f.description, "");
    EXPECT_EQ(f.tags_text, "");
    EXPECT_EQ(f.version, 0u);
    f.filter = "q3dm";
    f.chosen_game = "css";
    switch_game_fields(f, "settings author");
    f.listed_game = f.chosen_game;
    EXPECT_EQ(f.filter, "dust");
    EXPECT_EQ(f.author, "Valve");
    EXPECT_EQ(f.description, "a desert");
    EXPECT_EQ(f.tags_text, "mode = bomb");
    EXPECT_EQ(f.version, 2u);
    f.chosen_game = "q3";
    switch_game_fields(f, "settings author");
    EXPECT_EQ(f.filter, "q3dm");
}

// The rows left to the preset show what a bake with it uses.
TEST(BakewinForm, TheShownValuesFollowThePreset) {
    const PresetShown full = preset_shown(zemt::proto::BakePreset::Default);
    EXPECT_EQ(full.textures_max, 1024u);
    EXPECT_EQ(full.minimap, 512u);
    EXPECT_EQ(full.lightmap_max, 2048u);
    EXPECT_FALSE(full.no_post);
    const PresetShown fast = preset_shown(zemt::proto::BakePreset::Fast);
    EXPECT_EQ(fast.textures_max, 256u);
    EXPECT_EQ(fast.minimap, 0u);
    EXPECT_EQ(fast.normal_max, 256u);
    EXPECT_EQ(fast.lightmap_max, 512u);
    EXPECT_EQ(fast.lightmap_atlas, 2048u);
    EXPECT_EQ(fast.probe_size, 32u);
    EXPECT_EQ(fast.probe_samples, 8u);
    EXPECT_TRUE(fast.no_post);
}

TEST(BakewinRequest, OptionsShotsGameAndSkyStrip) {
    struct Case {
        std::string game;
        zemt::proto::BakePreset preset;
        std::optional<std::string> game_option;
        std::optional<std::string> sky_out;
        std::vector<std::string> shots;
        std::optional<std::string> game_sent;
        std::optional<std::string> sky_sent;
    };
    using P = zemt::proto::BakePreset;
    const std::vector<std::string> all = {"uhd", "thumb", "wide"};
    const Case cases[] = {
        {"q3", P::Default, {}, {}, all, "q3", {}},
        {"q3", P::Fast, {}, {}, {}, "q3", {}},
        {"urt", P::Default, {}, "", all, "urt", "/out/q3dm17.sky.png"},
        {"urt", P::Fast, "mine", "anything", {}, "mine", "/out/q3dm17.sky.png"},
        {"cs2", P::Default, {}, {}, all, {}, {}},
        {"css", P::Default, {}, {}, all, "css", {}},
    };
    for (const Case& c : cases) {
        NewBakeForm f = form_with({"maps/q3dm17.bsp"});
        f.stills = all;
        f.preset = c.preset;
        f.overrides.game = c.game_option;
        f.overrides.sky_out = c.sky_out;
        f.overrides.textures_max = 256;
        auto jobs = build_bake_jobs(f, row(c.game), {}, "/out", false);
        ASSERT_TRUE(jobs);
        const auto& o = jobs->front().options;
        EXPECT_EQ(o.shots, c.shots) << c.game;
        EXPECT_EQ(o.game, c.game_sent) << c.game;
        EXPECT_EQ(o.sky_out, c.sky_sent) << c.game;
        EXPECT_EQ(o.textures_max, 256u);
        EXPECT_EQ(jobs->front().preset, c.preset);
        // The form keeps what the user typed.
        EXPECT_EQ(f.overrides.sky_out, c.sky_out);
        EXPECT_FALSE(f.overrides.shots);
    }
}

TEST(BakewinRequest, CamerasGoByLevelName) {
    zemt::proto::BakedCamera a;
    a.name = "a";
    a.purpose = zemt::CameraPurpose::Thumbnail;
    zemt::proto::BakedCamera b;
    b.name = "b";
    const CameraTable cameras = {{"q3dm17", {a, b}}, {"maps/q3dm6.bsp", {b}}, {"q3dm6.bsp", {a}}};
    NewBakeForm f = form_with({"maps/q3dm17.bsp", "maps/q3dm6.bsp", "Z1"});
    auto jobs = build_bake_jobs(f, row("q3"), cameras, "/out", false);
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 3u);
    EXPECT_FALSE((*jobs)[0].cameras);  // Z1
    EXPECT_EQ((*jobs)[1].cameras, (std::vector<zemt::proto::BakedCamera>{a, b}));
    EXPECT_FALSE((*jobs)[2].cameras);  // kept under its map's text: no job
    // The Cameras section lists what the jobs carry.
    EXPECT_EQ(selected_levels_with_cameras(f, cameras), (std::vector<std::string>{"q3dm17"}));
    f.selected_maps = {"maps/q3dm17", "q3dm6.bsp.bsp"};
    EXPECT_EQ(selected_levels_with_cameras(f, cameras), (std::vector<std::string>{"q3dm17", "q3dm6.bsp"}));
}

TEST(BakewinRequest, JsonCarriesOnlyTheOptionsSwitchedOn) {
    NewBakeForm f = form_with({"maps/q3dm17.bsp", "q3dm6"});
    f.overrides.textures_max = 2048;
    f.overrides.ground_cover = false;
    f.overrides.player_half = std::array<float, 3>{15, 28.5f, 15};
    f.overrides.region = std::array<double, 3>{0, -3.5, 2048};
    f.tags_text = "k = v";
    auto jobs = build_bake_jobs(f, row("q3"), {}, "/out", true);
    ASSERT_TRUE(jobs);
    const zemt::proto::Request request = zemt::proto::request::Bake{zemt::proto::source::Pk3{{"/g/baseq3"}}, *jobs};
    auto text = zemt::proto::write_request_json(request);
    ASSERT_TRUE(text);
    auto back = zemt::proto::read_request_json(*text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, request);
    auto value = zemt::proto::request_to_value(request);
    ASSERT_TRUE(value);
    const auto* jobs_v = std::get_if<zemt::proto::JsonArray>(&value->object()->at("jobs").data);
    ASSERT_TRUE(jobs_v);
    const std::set<std::string> on = {"textures_max", "ground_cover", "player_half", "region", "game", "shots"};
    for (const auto& job : *jobs_v) {
        const auto* options = job.object()->at("options").object();
        ASSERT_TRUE(options);
        for (const auto& [key, v] : *options) EXPECT_EQ(!v.is_null(), on.contains(key)) << key;
    }
}

}  // namespace
