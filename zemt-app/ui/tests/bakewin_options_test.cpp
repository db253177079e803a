// The New bake window's setup column for every importer, drawn headless
// inside the tool window: which rows each importer shows, the numeric rows
// (ticking stores the shown value, unticking empties, a drag stops at the
// range), the flag rows (only the opposite of the preset's value is stored),
// Only near, the game mode filled in by itself, the sky strip, and options
// that outlive a change of game.

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/ui/new_bake.hpp"
#include "zemt-app/ui/tests/tools_testing.hpp"

namespace {

using namespace zemt::app;
using namespace zemt::app::ui;
using namespace zemt::app::toolstest;
using zemt::bake::games::game_by_id;

struct SetupColumn : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui;
    std::unique_ptr<App> app;
    std::string game = "q3";
    bool browse = false;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        AppHooks hooks;
        hooks.tool_window_content = [this](App& a, Toolkit&, ToolWindow, bool&) {
            browse |= bake_setup_column(a.new_bake, *game_by_id(game), a.next_bake_cameras);
        };
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool = ToolWindow::NewBake;
        app->notice.reset();
        ui.frames(*app, 3);
    }
    void show(std::string id) {
        game = std::move(id);
        ui.frames(*app, 3);
    }
    bool has(std::string_view kind, std::string_view label) const { return ui.find(kind, label) != nullptr; }
    void open_advanced() {
        ASSERT_TRUE(ui.click(*app, "Advanced", "collapsing")) << ui.dump();
        ui.frames(*app, 2);
    }
};

TEST_F(SetupColumn, RowsByImporter) {
    struct Case {
        std::string game;
        std::vector<std::string> shown, hidden;
    };
    const Case cases[] = {
        {"q3", {"Texture size", "Minimap size", "Overbright bits"}, {"Exposure", "Only near", "Props"}},
        {"urt", {"Overbright bits"}, {"Exposure"}},
        {"css", {"Exposure"}, {"Overbright bits", "Merge angle", "Merge spread", "Only near"}},
        {"cs2", {"Only near", "Merge angle", "Merge spread"}, {"Exposure", "Overbright bits"}},
        {"apex", {"Ground cover"}, {"Overbright bits"}},
        {"cod4", {"Map fastfile only"}, {"Ground cover"}},
        {"bo1", {"Map fastfile only"}, {}},
        {"reflex", {"Props", "Prop triangles"}, {"Map fastfile only"}},
        {"swbf2", {"Units per metre"}, {"Props"}},
        {"halo2", {"Units per metre"}, {"Overbright bits"}},
        {"valorant", {"Texture size", "Minimap size"}, {"Overbright bits", "Units per metre", "Props", "Only near"}},
    };
    bool opened = false;
    for (const Case& c : cases) {
        show(c.game);
        if (!opened) {
            // The Advanced section is closed at first.
            EXPECT_FALSE(has("check", "Normal map size"));
            open_advanced();
            opened = true;
        }
        for (const std::string& label : c.shown) EXPECT_TRUE(has("check", label)) << c.game << ": " << label;
        for (const std::string& label : c.hidden) EXPECT_FALSE(has("check", label)) << c.game << ": " << label;
        // Every game: the Advanced rows in their order.
        std::vector<std::string> checks = ui.labels("check");
        const auto at = [&](std::string_view l) { return std::find(checks.begin(), checks.end(), l) - checks.begin(); };
        EXPECT_LT(at("Normal map size"), at("Gravity")) << c.game;
        EXPECT_LT(at("Gravity"), at("Eye height")) << c.game;
        EXPECT_LT(at("Eye height"), at("Skip post passes")) << c.game;
        EXPECT_LT(at("Prop budget"), at("Half size")) << c.game;
        EXPECT_LT(at("Skin"), at("Sky strip")) << c.game;
        EXPECT_TRUE(has("text", "Player"));
    }
    // The game mode was stored by being drawn, and stays after leaving
    // Battlefront II.
    EXPECT_EQ(app->new_bake.overrides.swbf2_mode, "conquest");
    EXPECT_FALSE(has("combo", "swbf2_mode"));
    show("swbf2");
    EXPECT_TRUE(has("combo-text", "conquest")) << ui.dump();
}

TEST_F(SetupColumn, NumericRows) {
    NewBakeForm& f = app->new_bake;
    // Off: greyed, showing what the preset bakes with: 256 under Fast.
    f.preset = zemt::proto::BakePreset::Fast;
    ui.frame(*app);
    ASSERT_TRUE(has("drag", "Texture size"));
    EXPECT_FALSE(ui.find("drag", "Texture size")->enabled);
    ASSERT_TRUE(ui.click(*app, "Texture size", "check"));
    EXPECT_EQ(f.overrides.textures_max, 256u);
    ASSERT_TRUE(ui.click(*app, "Texture size", "check"));
    EXPECT_FALSE(f.overrides.textures_max);
    // Under Full, 1024. On: the shown value; a drag left stops at 64; off
    // and on: 1024 again.
    f.preset = zemt::proto::BakePreset::Default;
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Texture size", "check"));
    EXPECT_EQ(f.overrides.textures_max, 1024u);
    ui.frame(*app);
    const ImVec2 at = ui.find("drag", "Texture size")->rect.GetCenter();
    ui.move_mouse(at);
    ui.frame(*app);
    ui.set_mouse_down(true);
    ui.frame(*app);
    for (int i = 1; i <= 20; ++i) {
        ui.move_mouse(ImVec2(at.x - 60.0f * static_cast<float>(i), at.y));
        ui.frame(*app);
    }
    ui.set_mouse_down(false);
    ui.frames(*app, 2);
    EXPECT_EQ(f.overrides.textures_max, 64u);
    ASSERT_TRUE(ui.click(*app, "Texture size", "check"));
    EXPECT_FALSE(f.overrides.textures_max);
    ASSERT_TRUE(ui.click(*app, "Texture size", "check"));
    EXPECT_EQ(f.overrides.textures_max, 1024u);
    // The other shown values.
    struct Case {
        std::string game, label;
        std::function<bool(const zemt::proto::OptionsPatch&)> stored;
    };
    const Case cases[] = {
        {"q3", "Minimap size", [](const auto& o) { return o.minimap == 512u; }},
        {"q3", "Overbright bits", [](const auto& o) { return o.overbright == 2u; }},
        {"css", "Exposure", [](const auto& o) { return o.source_exposure == 0.5f; }},
        {"halo2", "Units per metre", [](const auto& o) { return o.halo2_scale == 97.536f; }},
        {"swbf2", "Units per metre", [](const auto& o) { return o.swbf2_scale == 32.0f; }},
        {"reflex", "Prop triangles", [](const auto& o) { return o.reflex_prop_tris == 3000000u; }},
        {"q3", "Lightmap page", [](const auto& o) { return o.lightmap_max == 2048u; }},
        {"q3", "Prop detail level", [](const auto& o) { return o.prop_lod == 1u; }},
        {"q3", "Gravity", [](const auto& o) { return o.gravity == 800.0f; }},
        {"q3", "Skin", [](const auto& o) { return o.skin == 0.125f; }},
        {"q3", "Lightmap atlas", [](const auto& o) { return o.lightmap_atlas == 4096u; }},
        // Under Fast, its own values.
        {"q3 fast", "Minimap size", [](const auto& o) { return o.minimap == 0u; }},
        {"q3 fast", "Lightmap page", [](const auto& o) { return o.lightmap_max == 512u; }},
        {"q3 fast", "Lightmap atlas", [](const auto& o) { return o.lightmap_atlas == 2048u; }},
        {"q3 fast", "Probe samples", [](const auto& o) { return o.probe_samples == 8u; }},
        {"q3 fast", "Gravity", [](const auto& o) { return o.gravity == 800.0f; }},
        {"cs2", "Merge angle", [](const auto& o) { return o.collision_merge_angle == 0.11f; }},
        {"q3", "Half size", [](const auto& o) { return o.player_half == std::array<float, 3>{15, 28, 15}; }},
        {"cs2", "Only near", [](const auto& o) { return o.region == std::array<double, 3>{0, 0, 2048}; }},
    };
    open_advanced();
    for (const Case& c : cases) {
        const bool fast = c.game.ends_with(" fast");
        f.preset = fast ? zemt::proto::BakePreset::Fast : zemt::proto::BakePreset::Default;
        show(fast ? c.game.substr(0, c.game.size() - 5) : c.game);
        f.overrides = {};
        ui.frame(*app);
        ASSERT_TRUE(ui.click(*app, c.label, "check")) << c.game << ": " << c.label << "\n" << ui.dump();
        EXPECT_TRUE(c.stored(f.overrides)) << c.game << ": " << c.label;
    }
    // Only near, on: x, y and the radius follow the box.
    ui.frame(*app);
    EXPECT_TRUE(has("drag", "x") && has("drag", "radius"));
    ASSERT_TRUE(ui.click(*app, "Only near", "check"));
    EXPECT_FALSE(f.overrides.region);
    ui.frame(*app);
    EXPECT_FALSE(has("drag", "radius"));
}

TEST_F(SetupColumn, FlagRowsStoreOnlyThePresetsOpposite) {
    struct Case {
        std::string game, label;
        std::optional<bool> zemt::proto::OptionsPatch::*field;
        bool preset;
    };
    using P = zemt::proto::OptionsPatch;
    const Case cases[] = {
        {"reflex", "Props", &P::reflex_props, true},
        {"apex", "Ground cover", &P::ground_cover, true},
        {"cod4", "Map fastfile only", &P::no_common, false},
        {"q3", "Skip post passes", &P::no_post, false},
        {"q3", "Uncompressed textures", &P::textures_legacy, false},
    };
    open_advanced();
    NewBakeForm& f = app->new_bake;
    for (const Case& c : cases) {
        show(c.game);
        ASSERT_TRUE(ui.click(*app, c.label, "check")) << c.label;
        EXPECT_EQ(f.overrides.*c.field, !c.preset) << c.label;
        ASSERT_TRUE(ui.click(*app, c.label, "check"));
        EXPECT_FALSE(f.overrides.*c.field) << c.label;
    }
}

TEST_F(SetupColumn, SkyStripStillsAndOptionsThatStay) {
    NewBakeForm& f = app->new_bake;
    open_advanced();
    ASSERT_TRUE(ui.click(*app, "Sky strip", "check"));
    EXPECT_EQ(f.overrides.sky_out, "");
    ASSERT_TRUE(ui.click(*app, "Sky strip", "check"));
    EXPECT_FALSE(f.overrides.sky_out);
    // Stills: unticking and ticking "Wide" moves it to the end.
    f.stills = {"thumb", "wide", "uhd"};
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Wide", "check"));
    ASSERT_TRUE(ui.click(*app, "Wide", "check"));
    EXPECT_EQ(f.stills, (std::vector<std::string>{"thumb", "uhd", "wide"}));
    // Overbright bits from Quake III travels with a Source map's jobs.
    ASSERT_TRUE(ui.click(*app, "Overbright bits", "check"));
    show("css");
    EXPECT_FALSE(has("check", "Overbright bits"));
    f.selected_maps = {"de_dust2"};
    f.output_dir = "/out";
    auto jobs = build_bake_jobs(f, *game_by_id("css"), {}, "/out", false);
    ASSERT_TRUE(jobs);
    EXPECT_EQ(jobs->front().options.overbright, 2u);
    // The output row's "Browse…" is reported (in view with Advanced closed).
    ASSERT_TRUE(ui.click(*app, "Advanced", "collapsing"));
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.click(*app, "Browse\u2026"));
    EXPECT_TRUE(browse);
}

}  // namespace
