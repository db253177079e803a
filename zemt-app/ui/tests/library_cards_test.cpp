// The library panel headless: the card's lines and picture cut, a click and
// a Ctrl-click, the card menu, the choice bar, the filter, only the cards in
// view laid out, and a real scan taken up by the pump.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/library.hpp"
#include "zemt-app/ui/library_panel.hpp"
#include "zemt-app/ui/picture.hpp"
#include "zemt-app/ui/tests/inspect_fixture.hpp"
#include "zemt-app/ui/tests/tools_testing.hpp"
#include "zemt-bake/job/job_stills.hpp"
#include "zemt-bake/stills/shots.hpp"

namespace zemt::app::ui {
namespace {

namespace fs = std::filesystem;
using testui::UiHarness;

LibraryEntry entry(std::string path, std::string name, std::string title, std::string engine = "q3",
                   std::uint64_t bytes = 0) {
    LibraryEntry e;
    e.path = path;
    e.name = std::move(name);
    e.title = std::move(title);
    e.engine = std::move(engine);
    e.bytes = bytes;
    return e;
}

struct Cards : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui{1600, 960};
    std::unique_ptr<App> app;
    std::vector<fs::path> opened, folders_shown;
    int scans = 0;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir.path() / "home").string());
        AppHooks hooks;
        hooks.spawn_games_scan = [](App&, Toolkit&) {};
        hooks.spawn_library_scan = [this](App& a, Toolkit&) {
            ++scans;
            a.library.scan_started = true;
        };
        hooks.library_body = [this](App& a, Toolkit& tk) {
            library_panel_body(a, tk, [this](const fs::path& p) { folders_shown.push_back(p); });
        };
        hooks.open_path = [this](App&, Toolkit&, const fs::path& p) { opened.push_back(p); };
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();
        app->settings.ui.library = true;
    }
    void TearDown() override { app.reset(); }
    const ui::Item* card(std::string_view name) const { return ui.find("card", name); }
    void ctrl_click(std::string_view name) {
        const ui::Item* c = card(name);
        ASSERT_NE(c, nullptr) << ui.dump();
        const ImVec2 at = c->rect.GetCenter();
        ImGui::GetIO().KeyCtrl = true;
        ui.click_at(*app, at);
        ImGui::GetIO().KeyCtrl = false;
    }
    void right_click(std::string_view name) {
        const ui::Item* c = card(name);
        ASSERT_NE(c, nullptr) << ui.dump();
        ui.move_mouse(c->rect.GetCenter());
        ui.frame(*app);
        ImGui::GetIO().MouseDown[1] = true;
        ui.frame(*app);
        ImGui::GetIO().MouseDown[1] = false;
        ui.frame(*app);
    }
};

TEST(LibraryCards, TheThumbnailIsCutToTheBoxAroundItsCentre) {
    struct Case {
        std::uint64_t w, h;
        std::array<float, 4> uv;
    };
    const float square = 0.5f - 0.5625f / 2, wide = 0.5f - (16.0f / 9.0f) / 2 / 2;
    const Case cases[] = {
        {512, 288, {0, 0, 1, 1}},
        {64, 64, {0, square, 1, 1 - square}},           // the middle 56.25 % of its height
        {200, 100, {wide, 0, 1 - wide, 1}},             // the middle 88.9 % of its width
        {320, 0, {0.5f - (16.0f / 9.0f) / 320 / 2, 0, 0.5f + (16.0f / 9.0f) / 320 / 2, 1}},  // height 0 counts as 1
    };
    for (const Case& c : cases) {
        const auto uv = card_uv(c.w, c.h);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(uv[static_cast<std::size_t>(i)], c.uv[static_cast<std::size_t>(i)], 1e-6) << c.w << "x" << c.h << " " << i;
    }
    const auto middle = card_uv(200, 100);
    EXPECT_NEAR(middle[2] - middle[0], 0.8889f, 1e-4);
}

TEST_F(Cards, TheLinesOfACard) {
    struct Case {
        LibraryEntry e;
        std::vector<std::string> title, name, detail, error;
    };
    LibraryEntry broken = entry("/l/broken.zemt", "broken", "");
    broken.error = "open /l/broken.zemt: not a level";
    const Case cases[] = {
        {entry("/l/a.zemt", "same", "same"), {"same"}, {}, {"q3 \u00b7 0.0 MB"}, {}},
        {entry("/l/b.zemt", "plain", ""), {"plain"}, {}, {"q3 \u00b7 0.0 MB"}, {}},
        {entry("/l/c.zemt", "q3dm17", "The Longest Yard", "q3", 1572864), {"The Longest Yard"}, {"q3dm17"},
         {"q3 \u00b7 1.5 MB"}, {}},
        {broken, {"broken"}, {}, {}, {"open /l/broken.zemt: not a level"}},
    };
    for (const Case& c : cases) {
        app->library.levels = {c.e};
        app->library.scan_started = true;
        ui.frame(*app);
        EXPECT_EQ(ui.labels("card-title"), c.title) << c.e.name;
        EXPECT_EQ(ui.labels("card-name"), c.name) << c.e.name;
        EXPECT_EQ(ui.labels("card-detail"), c.detail) << c.e.name;
        EXPECT_EQ(ui.labels("card-error"), c.error) << c.e.name;
        EXPECT_TRUE(ui.find("no-thumbnail", c.e.name)) << ui.dump();
        // The box: 96 × 54 at (4, 4) of the card, 62 high and the full width.
        const ui::Item* k = card(c.e.name);
        const ui::Item* box = ui.find("no-thumbnail", c.e.name);
        ASSERT_TRUE(k && box);
        EXPECT_FLOAT_EQ(k->rect.GetHeight(), kCardHeight);
        EXPECT_FLOAT_EQ(box->rect.Min.x - k->rect.Min.x, 4);
        EXPECT_FLOAT_EQ(box->rect.Min.y - k->rect.Min.y, 4);
        EXPECT_FLOAT_EQ(box->rect.GetWidth(), 96);
        EXPECT_FLOAT_EQ(box->rect.GetHeight(), 54);
    }
}

TEST_F(Cards, CtrlClickTogglesTheChoiceAndOpensNothingAPlainClickOpens) {
    app->library.levels = {entry("/l/a.zemt", "alpha", ""), entry("/l/b.zemt", "beta", "")};
    app->library.scan_started = true;
    ui.frame(*app);
    EXPECT_TRUE(ui.find("weak", "2 levels"));
    EXPECT_FALSE(ui.find("button", "Bundle\u2026"));  // with nothing chosen, only the count
    ctrl_click("alpha");
    EXPECT_EQ(app->library.chosen, (std::set<fs::path>{"/l/a.zemt"}));
    ui.frame(*app);
    EXPECT_TRUE(ui.find("chosen", "alpha"));
    EXPECT_FALSE(ui.find("chosen", "beta"));
    EXPECT_TRUE(ui.find("weak", "\u00b7 1 chosen")) << ui.dump();
    EXPECT_TRUE(ui.find("button", "Bundle\u2026"));
    ctrl_click("alpha");
    EXPECT_TRUE(app->library.chosen.empty());
    EXPECT_TRUE(opened.empty());
    ui.frame(*app);
    EXPECT_FALSE(ui.find("chosen", "alpha"));
    EXPECT_FALSE(ui.find("button", "Bundle\u2026"));
    ui.click_at(*app, card("beta")->rect.GetCenter());
    EXPECT_EQ(opened, (std::vector<fs::path>{"/l/b.zemt"}));
    EXPECT_TRUE(app->library.chosen.empty());
}

TEST_F(Cards, TheOpenLevelsCardIsFilledAndAChosenOneAlsoStrokedAPictureFillsTheBox) {
    LibraryEntry pictured = entry("/l/p.zemt", "pictured", "");
    auto picture = std::make_shared<Picture>();
    picture->name = "pictured";
    picture->width = 512;
    picture->height = 288;
    picture->rgba.assign(512 * 288 * 4, 200);
    pictured.thumbnail = picture;
    app->library.levels = {entry("/l/a.zemt", "alpha", ""), pictured};
    app->library.chosen = {"/l/a.zemt"};
    app->inspector.level_path = "/l//a.zemt";  // the same path, component by component
    app->library.scan_started = true;
    ui.frame(*app);
    EXPECT_TRUE(ui.find("open", "alpha"));
    EXPECT_TRUE(ui.find("chosen", "alpha"));
    EXPECT_FALSE(ui.find("open", "pictured"));
    EXPECT_FALSE(ui.find("chosen", "pictured"));
    // Without a GPU the box keeps its plain fill; the picture stays for later.
    const ui::Item* box = ui.find("thumbnail", "pictured");
    ASSERT_TRUE(box) << ui.dump();
    EXPECT_FLOAT_EQ(box->rect.GetWidth(), 96);
    EXPECT_FALSE(ui.find("no-thumbnail", "pictured"));
    EXPECT_FALSE(picture->rgba.empty());
}

// A baked level given JPEG stills as a bake stores them: the card's picture
// is the thumb still cut to 320 x 180, and the panel draws its box.
TEST_F(Cards, ABakedLevelsThumbStillBecomesItsCardsPicture) {
    const auto levels = platform::testutil::baked_test_levels(1);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked test levels (ZEMT_TEST_LEVELS)");
    const fs::path level = dir.path() / "stilled.zemt";
    fs::copy_file(levels.front(), level);
    std::vector<bake::RenderedFrame> frames;
    for (ShotPreset p : {ShotPreset::Wide, ShotPreset::Thumb}) {
        const ShotSize size = *shot_preset_size(p);
        bake::RenderedFrame f{p, std::vector<std::uint8_t>(std::size_t{size.width} * size.height * 4)};
        for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
            const std::size_t x = (i / 4) % size.width, y = (i / 4) / size.width;
            f.pixels[i] = static_cast<std::uint8_t>(x * 255 / size.width);
            f.pixels[i + 1] = static_cast<std::uint8_t>(y * 255 / size.height);
            f.pixels[i + 2] = p == ShotPreset::Thumb ? 200 : 20;
            f.pixels[i + 3] = 255;
        }
        frames.push_back(std::move(f));
    }
    bake::Pose pose;
    pose.fov_x = 100;
    auto stills = bake::write_still_jpegs("stilled", pose, std::move(frames), bake::ShotOptions{});
    ASSERT_TRUE(stills) << stills.error().to_string();
    ASSERT_TRUE(bake::store_shots_section(level, stills->shots));

    const LibraryEntry e = load_library_entry(level);
    ASSERT_FALSE(e.error) << *e.error;
    ASSERT_TRUE(e.thumbnail);
    EXPECT_EQ(e.thumbnail->width, 320u);
    EXPECT_EQ(e.thumbnail->height, 180u);
    ASSERT_EQ(e.thumbnail->rgba.size(), 320u * 180 * 4);
    // The thumb still's blue, not the wide one's, and its left-to-right ramp.
    const auto& px = e.thumbnail->rgba;
    EXPECT_NEAR(px[(90 * 320 + 160) * 4 + 2], 200, 12);
    EXPECT_LT(px[(90 * 320 + 10) * 4], px[(90 * 320 + 310) * 4]);

    app->library.levels = {e};
    app->library.scan_started = true;
    ui.frame(*app);
    EXPECT_TRUE(ui.find("thumbnail", e.name)) << ui.dump();
    EXPECT_FALSE(ui.find("no-thumbnail", e.name));
}

TEST_F(Cards, TheChoiceBarsBundleAndClear) {
    app->library.levels = {entry("/l/a.zemt", "alpha", ""), entry("/l/b.zemt", "beta", "")};
    app->library.chosen = {"/l/a.zemt", "/l/b.zemt"};
    app->library.scan_started = true;
    ui.frame(*app);
    EXPECT_TRUE(ui.find("weak", "\u00b7 2 chosen"));
    ASSERT_TRUE(ui.click(*app, "Bundle\u2026"));
    EXPECT_EQ(app->open_tool, ToolWindow::Bundles);
    app->open_tool.reset();
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Clear"));
    EXPECT_TRUE(app->library.chosen.empty());
    ui.frame(*app);
    EXPECT_FALSE(ui.find("weak", "\u00b7 2 chosen"));
    EXPECT_FALSE(ui.find("button", "Clear"));
    EXPECT_TRUE(ui.find("weak", "2 levels"));
}

TEST_F(Cards, TheMenuOfAChosenCardReadsUnchooseAndItsButtonsAct) {
    app->library.levels = {entry("/l/sub/a.zemt", "alpha", "")};
    app->library.chosen = {"/l/sub/a.zemt"};
    app->library.scan_started = true;
    ui.frame(*app);
    right_click("alpha");
    ASSERT_TRUE(ui.find("menu", "alpha")) << ui.dump();
    EXPECT_TRUE(ui.find("button", "Open"));
    EXPECT_TRUE(ui.find("button", "Unchoose"));
    EXPECT_FALSE(ui.find("button", "Choose for a bundle"));
    ASSERT_TRUE(ui.click(*app, "Unchoose"));
    EXPECT_TRUE(app->library.chosen.empty());
    ui.frame(*app);
    EXPECT_FALSE(ui.find("chosen", "alpha"));
    EXPECT_FALSE(ui.find("menu", "alpha"));  // the menu closed after its action
    // The unchosen card's menu: choose, show the folder, copy, open.
    const struct {
        const char* button;
    } steps[] = {{"Choose for a bundle"}, {"Show in folder"}, {"Copy path"}, {"Open"}};
    for (const auto& s : steps) {
        right_click("alpha");
        ASSERT_TRUE(ui.click(*app, s.button)) << s.button << "\n" << ui.dump();
    }
    EXPECT_EQ(app->library.chosen, (std::set<fs::path>{"/l/sub/a.zemt"}));
    EXPECT_EQ(folders_shown, (std::vector<fs::path>{"/l/sub"}));
    EXPECT_EQ(ui.toolkit().clipboard(), "/l/sub/a.zemt");
    EXPECT_EQ(opened, (std::vector<fs::path>{"/l/sub/a.zemt"}));
}

TEST_F(Cards, WithTenThousandEntriesOnlyTheCardsInViewAreLaidOut) {
    std::vector<LibraryEntry> many;
    for (int i = 0; i < 10000; ++i) many.push_back(entry(fmt::format("/l/{:05}.zemt", i), fmt::format("m{:05}", i), ""));
    app->library.levels = std::move(many);
    app->library.scan_started = true;
    ui.frames(*app, 2);
    const auto shown = ui.labels("card");
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), 20u);  // 960 points of window hold about 13 rows
    EXPECT_EQ(shown.front(), "m00000");
    EXPECT_TRUE(ui.find("weak", "10000 levels"));
}

TEST_F(Cards, TheFilterShowsOnlyThePassingCardsInOrder) {
    app->library.levels = {entry("/l/1.zemt", "de_dust2", "", "csgo"), entry("/l/2.zemt", "q3dm17", "Dust bowl"),
                           entry("/l/3.zemt", "aim", "")};
    app->library.scan_started = true;
    app->library.filter = "DUST";
    ui.frame(*app);
    EXPECT_EQ(ui.labels("card"), (std::vector<std::string>{"de_dust2", "q3dm17"}));
    EXPECT_TRUE(ui.find("weak", "2 of 3 levels")) << ui.dump();  // what the filter shows, of all
}

TEST_F(Cards, TheCountSaysLevelForOneAndCardsOfOneNameShowTheirFolder) {
    EXPECT_EQ(level_count_text(0, 0, false), "0 levels");
    EXPECT_EQ(level_count_text(1, 1, false), "1 level");
    EXPECT_EQ(level_count_text(0, 1, true), "0 of 1 level");
    EXPECT_EQ(level_count_text(0, 2, true), "0 of 2 levels");
    app->library.levels = {entry("/l/a/dust.zemt", "dust", ""), entry("/l/b/dust.zemt", "dust", ""),
                           entry("/l/b/mill.zemt", "mill", "")};
    app->library.scan_started = true;
    ui.frame(*app);
    std::vector<std::string> details = ui.labels("card-detail");
    EXPECT_EQ(details, (std::vector<std::string>{"q3 \u00b7 0.0 MB \u00b7 /l/a", "q3 \u00b7 0.0 MB \u00b7 /l/b",
                                                 "q3 \u00b7 0.0 MB"}))
        << ui.dump();
    app->library.levels.resize(1);
    ui.frame(*app);
    EXPECT_TRUE(ui.find("weak", "1 level"));
    EXPECT_EQ(ui.labels("card-detail"), (std::vector<std::string>{"q3 \u00b7 0.0 MB"}));
}

TEST_F(Cards, LookAgainStartsAScanAndASpinnerTakesItsPlaceWhileOneRuns) {
    app->library.scan_started = true;
    ui.frame(*app);
    ASSERT_TRUE(ui.find("button", "\u27f3")) << ui.dump();
    EXPECT_TRUE(ui.find("edit", "Filter"));
    ASSERT_TRUE(ui.click(*app, "\u27f3"));
    EXPECT_EQ(scans, 1);
    auto channel = std::make_shared<platform::Channel<std::vector<LibraryEntry>>>(0);
    app->library.scan_rx = TaskReceiver<std::vector<LibraryEntry>>(channel);
    ui.frame(*app);
    EXPECT_FALSE(ui.find("button", "\u27f3"));
    EXPECT_TRUE(ui.find("spinner", ""));
    EXPECT_TRUE(ui.find("edit", "Filter"));
}

TEST(LibraryCardsScan, ARealScanReachesThePanelAndAChosenPathThatIsGoneLeavesTheChoice) {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir.path() / "home").string());
    UiHarness ui;
    AppHooks hooks;
    hooks.spawn_games_scan = [](App&, Toolkit&) {};
    hooks.spawn_library_scan = &spawn_library_scan;
    hooks.library_body = [](App& a, Toolkit& tk) { library_panel_body(a, tk); };
    auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
    app->open_tool.reset();
    app->settings.ui.library = true;
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    Level l = leveltest::minimal_level();
    l.sim.name = "kept";
    inspecttest::write_level(out / "kept.zemt", l);
    app->settings.output_dir = out.string();
    app->library.chosen = {out / "kept.zemt", out / "gone.zemt"};
    ASSERT_TRUE(toolstest::frames_until(ui, *app, [&] { return app->library.scan_started && !app->library.scan_rx; }));
    ui.frame(*app);
    ASSERT_EQ(app->library.levels.size(), 1u);
    EXPECT_EQ(app->library.levels[0].name, "kept");
    EXPECT_EQ(app->library.chosen, (std::set<fs::path>{out / "kept.zemt"}));
    EXPECT_TRUE(ui.find("card", "kept")) << ui.dump();
    // A second scan replaces the receiver and delivers again.
    spawn_library_scan(*app, ui.toolkit());
    ASSERT_TRUE(app->library.scan_rx);
    ASSERT_TRUE(toolstest::frames_until(ui, *app, [&] { return !app->library.scan_rx; }));
    EXPECT_EQ(app->library.levels.size(), 1u);
}

}  // namespace
}  // namespace zemt::app::ui

namespace zemt::app::ui {
namespace {

// The panel's own glyphs are in the window's fonts, so none is drawn as the
// missing-glyph box: the look-again arrow, the middle dot, the ellipsis.
TEST(LibraryCardsGlyphs, ThePanelsGlyphsAreInTheFonts) {
    testui::UiHarness ui;
    for (ImFont* f : {fonts().body, fonts().strong}) {
        ASSERT_NE(f, nullptr);
        for (const ImWchar c : {ImWchar(0x27F3), ImWchar(0x00B7), ImWchar(0x2026)})
            EXPECT_NE(f->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    }
}

}  // namespace
}  // namespace zemt::app::ui
