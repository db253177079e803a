// The menu bar headless: its six menus and their items, greying, check
// marks, Open recent, Render mode, Go to, the view's submenu bodies and the
// open file's name at the right end.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <imgui.h>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/open_level.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/commands.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/ui/menu_bar.hpp"
#include "zemt-app/view/jobs.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::ui;
using testui::UiHarness;

namespace {

struct MenusFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui;
    int draw_calls = 0;
    bool draw_wire = true;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        env.set("PATH", (dir / "bin").string());  // no zenity, no xdg-open
        fs::create_directories(dir / "home" / ".config" / "zemt");
        std::ofstream(dir / "home" / ".config" / "zemt" / "settings.toml") << "version = 1\n";
    }
    std::unique_ptr<App> start() {
        AppHooks hooks = window_hooks();
        ViewMenuBodies bodies;
        bodies.draw = [this](DebugView& o, bool wire) {
            ++draw_calls;
            draw_wire = wire;
            if (ImGui::MenuItem("Wireframe", nullptr, o.wire, wire)) o.wire = !o.wire;
            record("menuitem", "Wireframe", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), wire);
        };
        hooks.menu_bar = [bodies](App& app, Toolkit& tk) { menu_bar(app, tk, bodies); };
        auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();
        app->notice.reset();
        ui.frames(*app, 2);
        return app;
    }
    // Opens a top menu and lets it settle.
    void open_menu(App& app, std::string_view title) {
        ASSERT_TRUE(ui.click(app, title, "menu")) << ui.dump();
        ui.frames(app, 2);
    }
    void hover(App& app, std::string_view kind, std::string_view label) {
        const auto* it = ui.find(kind, label);
        ASSERT_TRUE(it) << label << "\n" << ui.dump();
        ui.move_mouse(it->rect.GetCenter());
        ui.frames(app, 3);
    }
    // A click outside the menus closes them.
    void close_menus(App& app) {
        ui.click_at(app, ImVec2(800, 600));
        ui.frames(app, 2);
        ASSERT_FALSE(ui.find("menuitem", "Full screen") || ui.find("menuitem", "Quit")) << ui.dump();
    }
    // The labels of the open menu's items of the given kinds, in drawing
    // order: what is drawn between its title and the next title of the bar.
    std::vector<std::string> items_of(std::string_view title, std::initializer_list<std::string_view> kinds) const {
        static const std::vector<std::string_view> kTitles = {"File", "Bake", "View", "Level", "Tools", "Help"};
        std::vector<std::string> out;
        bool inside = false;
        for (const auto& it : ui.items()) {
            const bool top = it.kind == "menu" && std::find(kTitles.begin(), kTitles.end(), it.label) != kTitles.end();
            if (top) {
                inside = it.label == title;
                continue;
            }
            if (!inside) continue;
            for (auto k : kinds)
                if (it.kind == k) out.push_back(it.label);
        }
        return out;
    }
    const ui::Item* item(std::string_view label) const {
        for (const auto& it : ui.items())
            if (it.label == label && it.kind != "shortcut") return &it;
        return nullptr;
    }
};

TEST_F(MenusFixture, TheBarHoldsSixMenusAndEachItsItemsInOrder) {
    auto app = start();
    std::vector<std::string> menus = ui.labels("menu");
    EXPECT_EQ(menus, (std::vector<std::string>{"File", "Bake", "View", "Level", "Tools", "Help"}));

    struct MenuCase {
        std::string_view title;
        std::vector<std::string> items;  // menu items, check boxes and submenus in order
    };
    const MenuCase cases[] = {
        {"File", {"Open\u2026", "Open recent", "Show in folder", "Close level", "Quit"}},
        {"Bake", {"New bake\u2026", "Queue", "Skip this map", "Cancel the bake", "Bake again"}},
        {"View",
         {"Library", "Properties", "Queue", "Status bar", "Render mode", "Draw", "Collision", "Markers", "Go to",
          "Collision: off, edges, both", "X-ray", "Frame time", "Frame the selection", "Clear the selection",
          "Reset camera", "Full screen"}},
        {"Level",
         {"Problems", "Run the checks again", "Probe the spawns", "Edit metadata\u2026", "Render stills from here",
          "Add a camera here", "Copy pose"}},
        {"Tools", {"Bundles\u2026", "Blob files\u2026", "Settings\u2026"}},
        {"Help", {"Keyboard shortcuts\u2026", "Diagnostics\u2026", "Open the log folder", "About zemt"}},
    };
    for (const MenuCase& c : cases) {
        open_menu(*app, c.title);
        EXPECT_EQ(items_of(c.title, {"menuitem", "check", "check-on", "menu"}), c.items) << c.title << "\n" << ui.dump();
        close_menus(*app);
    }
}

TEST_F(MenusFixture, GreyingChecksAndShortcutTextsComeFromTheCommands) {
    auto app = start();
    app->settings.ui.queue = true;
    open_menu(*app, "View");
    // Without a level: the Render mode … Go to group greyed, and the three
    // view commands below it by their own rule; the panel checks enabled.
    for (const char* label : {"Render mode", "Draw", "Collision", "Markers", "Go to", "Collision: off, edges, both",
                              "X-ray", "Frame time", "Frame the selection", "Reset camera"})
        EXPECT_FALSE(item(label)->enabled) << label;
    for (const char* label : {"Library", "Properties", "Status bar", "Full screen"})
        EXPECT_TRUE(item(label)->enabled) << label;
    // The Queue check is ticked, and no check box shows a shortcut.
    EXPECT_TRUE(ui.find("check-on", "Queue"));
    const std::vector<std::string> view_shortcuts = {"C", "F", "Escape", "Home", "F11"};
    EXPECT_EQ(items_of("View", {"shortcut"}), view_shortcuts);
    close_menus(*app);
    open_menu(*app, "Bake");
    EXPECT_TRUE(ui.find("check-on", "Queue")) << "ticked in Bake as in View";
    EXPECT_EQ(items_of("Bake", {"shortcut"}), (std::vector<std::string>{"Ctrl+B"})) << "none beside Queue";
    close_menus(*app);
    open_menu(*app, "File");
    EXPECT_EQ(items_of("File", {"shortcut"}), (std::vector<std::string>{"Ctrl+O", "Ctrl+W", "Ctrl+Q"}));
    EXPECT_FALSE(item("Open recent")->enabled) << "an empty recent list";
    hover(*app, "menu", "Open recent");
    EXPECT_EQ(items_of("File", {"menuitem"}),
              (std::vector<std::string>{"Open\u2026", "Show in folder", "Close level", "Quit"}))
        << "a greyed Open recent does not open";
    EXPECT_FALSE(item("Close level")->enabled);
    close_menus(*app);

    // A click on a check box runs the command and closes the menu.
    app->settings.ui.queue = false;
    open_menu(*app, "View");
    ASSERT_TRUE(ui.find("check", "Queue"));
    ASSERT_TRUE(ui.click(*app, "Status bar", "check-on"));
    ui.frame(*app);
    EXPECT_FALSE(app->settings.ui.status);
    EXPECT_FALSE(ui.find("check", "Library") || ui.find("check-on", "Library")) << "the menu closed";
    EXPECT_FALSE(load_settings_from(dir / "home" / ".config" / "zemt").ui.status);
}

TEST_F(MenusFixture, OpenRecentKeepsTenNewestFirstAndReopensByTheStoredText) {
    auto app = start();
    // Eleven different levels (files that do not exist open like any other).
    std::vector<std::string> paths;
    for (int i = 0; i < 11; ++i) paths.push_back((dir / fmt::format("level{}.zemt", i)).string());
    for (const auto& p : paths) open_path(*app, p, ui.toolkit().repaint_handle());
    ui.frames(*app, 2);
    open_menu(*app, "File");
    hover(*app, "menu", "Open recent");
    std::vector<std::string> shown;
    for (const auto& it : ui.items())
        if (it.kind == "menuitem" && it.label.ends_with(".zemt")) shown.push_back(it.label);
    std::vector<std::string> want(paths.rbegin(), paths.rbegin() + 10);
    EXPECT_EQ(shown, want) << ui.dump();
    // The fifth entry again: to the top, ten kept.
    ASSERT_TRUE(ui.click(*app, want[4], "menuitem"));
    ui.frames(*app, 2);
    std::vector<std::string> after = want;
    std::rotate(after.begin(), after.begin() + 4, after.begin() + 5);
    EXPECT_EQ(app->settings.recent, after);
    EXPECT_EQ(app->inspector.level_path, fs::path(want[4]));
    EXPECT_FALSE(ui.find("menuitem", want[0])) << "the menu closed";

    // Two paths differing in letter case are two entries; a "##" in a path
    // is shown as it is.
    const std::string upper = (dir / "CASE.zemt").string(), lower = (dir / "case.zemt").string(),
                      hashes = (dir / "a##b.zemt").string();
    for (const auto& p : {upper, lower, hashes}) open_path(*app, p, ui.toolkit().repaint_handle());
    ASSERT_GE(app->settings.recent.size(), 3u);
    EXPECT_EQ(app->settings.recent[0], hashes);
    EXPECT_EQ(app->settings.recent[1], lower);
    EXPECT_EQ(app->settings.recent[2], upper);
    ui.frames(*app, 2);
    open_menu(*app, "File");
    hover(*app, "menu", "Open recent");
    EXPECT_TRUE(ui.find("menuitem", hashes)) << ui.dump();
    EXPECT_TRUE(ui.find("menuitem", upper));
    EXPECT_TRUE(ui.find("menuitem", lower));
}

TEST_F(MenusFixture, GoToListsThePlacesAndPutsTheCameraThere) {
    auto app = start();
    open_menu(*app, "View");
    EXPECT_FALSE(item("Go to")->enabled);
    close_menus(*app);

    // A level with three spawns and no cameras.
    auto scene = std::make_shared<ViewScene>();
    scene->facts.spawn_points = {{{0, 0, 0}, 10}, {{100, 200, 300}, 45.5f}, {{-5, -6, -7}, 0}};
    app->view.loaded = scene;
    app->view.fly.velocity = {3, 4, 5};
    open_menu(*app, "View");
    EXPECT_TRUE(item("Render mode")->enabled);
    EXPECT_TRUE(item("Collision: off, edges, both")->enabled);
    hover(*app, "menu", "Go to");
    std::vector<std::string> places;
    for (const auto& it : ui.items())
        if (it.kind == "menuitem" && it.label.starts_with("spawn ")) places.push_back(it.label);
    EXPECT_EQ(places, (std::vector<std::string>{"spawn 0", "spawn 1", "spawn 2"}));
    EXPECT_FALSE(ui.find("menuitem", "camera 0"));
    ASSERT_TRUE(ui.click(*app, "spawn 1", "menuitem"));
    ui.frame(*app);
    EXPECT_EQ(app->view.goto_place, 1u);
    EXPECT_EQ(app->view.fly.pos, (std::array<double, 3>{100, 250, 300}));
    EXPECT_EQ(app->view.fly.yaw, 45.5);
    EXPECT_EQ(app->view.fly.pitch, 0);
    EXPECT_EQ(app->view.fly.fov_x, 100);
    EXPECT_EQ(app->view.fly.velocity, (std::array<double, 3>{0, 0, 0}));
    EXPECT_FALSE(ui.find("menuitem", "spawn 0")) << "the menu closed";
    // The toolbar's place picker shows the place chosen from the menu.
    EXPECT_EQ(app->view.goto_index, 1u);

    // Cameras come first; neither cameras nor spawns grey Go to.
    scene->facts.camera_poses = {{{1, 2, 3}, 4, 5, 6, 70}};
    open_menu(*app, "View");
    hover(*app, "menu", "Go to");
    EXPECT_TRUE(ui.find("menuitem", "camera 0"));
    close_menus(*app);
    scene->facts.camera_poses.clear();
    scene->facts.spawn_points.clear();
    open_menu(*app, "View");
    EXPECT_FALSE(item("Go to")->enabled);
    EXPECT_TRUE(item("Render mode")->enabled);
    close_menus(*app);
}

TEST_F(MenusFixture, RenderModeRadiosAndTheViewsOwnSubmenus) {
    auto app = start();
    app->view.loaded = std::make_shared<ViewScene>();
    app->view.options.mode = 3;
    open_menu(*app, "View");
    hover(*app, "menu", "Render mode");
    std::vector<std::string> names = ui.labels("radio");
    const std::vector<std::string> want_off = {"Lit",          "Albedo",          "Light",          "Lightmap UV",
                                               "Material",     "Surface kind",    "Lightmap texels", "Sun visibility",
                                               "Light grid",   "Vertex colour",   "UV checker"};
    EXPECT_EQ(names, want_off);
    EXPECT_EQ(ui.labels("radio-on"), (std::vector<std::string>{"Normals"}));
    // The marked one again: stays, the menu closes.
    ASSERT_TRUE(ui.click(*app, "Normals", "radio-on"));
    ui.frame(*app);
    EXPECT_EQ(app->view.options.mode, 3u);
    EXPECT_TRUE(ui.labels("radio-on").empty());
    open_menu(*app, "View");
    hover(*app, "menu", "Render mode");
    ASSERT_TRUE(ui.click(*app, "UV checker", "radio"));
    ui.frame(*app);
    EXPECT_EQ(app->view.options.mode, 11u);

    // Draw's body is the view's, told that wireframe needs a GPU.
    open_menu(*app, "View");
    hover(*app, "menu", "Draw");
    EXPECT_GT(draw_calls, 0);
    EXPECT_FALSE(draw_wire) << "no GPU render state";
    EXPECT_TRUE(ui.find("menuitem", "Wireframe"));
}

TEST_F(MenusFixture, TheOpenFilesNameStandsAtTheRightEnd) {
    auto app = start();
    for (const auto& it : ui.items()) EXPECT_FALSE(it.kind == "weak" && it.label.ends_with(".zemt")) << it.label;
    app->inspector.level_path = dir / "maps" / "q3dm17.zemt";
    ui.frame(*app);
    const auto* name = ui.find("weak", "q3dm17.zemt");
    ASSERT_TRUE(name) << ui.dump();
    const auto* help = ui.find("menu", "Help");
    EXPECT_GT(name->rect.Min.x, help->rect.Max.x);
    EXPECT_NEAR(name->rect.Max.x, 1600 - 8, 12) << "at the bar's right edge";

    EXPECT_EQ(level_name_text(std::nullopt), "");
    EXPECT_EQ(level_name_text(fs::path("/")), "");
    EXPECT_EQ(level_name_text(fs::path("/maps/dm\xff" "x.zemt")), "dm\xef\xbf\xbdx.zemt");
}

}  // namespace
