// The built zemt under Xvfb at the sizes users give it: the synthetic Call
// of Duty 4 map baked and opened with the library, the properties and the
// queue shown; at 1280 × 720 and at 1000 × 600 the 3D view keeps most of the
// width that the side panels' least widths leave it, the toolbar stays inside the view and no tab label leaves its
// panel; Ctrl+D held over the view moves the camera not at all while D alone
// does; View, Go to, spawn 2 shows in the toolbar's place picker; and the
// next start opens the window at the size and place it was left at. Skipped
// without Xvfb.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/cod4_level.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/test_files.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"

// Named, not anonymous: the unity batch joins this file with others.
namespace window_layout_tests {

namespace fs = std::filesystem;
using namespace zemt::app::testx;

bool inside(const UiItem& it, const UiItem& panel) {
    return it.x >= panel.x - 0.5f && it.y >= panel.y - 0.5f && it.x + it.w <= panel.x + panel.w + 0.5f &&
           it.y + it.h <= panel.y + panel.h + 0.5f;
}

// The camera's position as the status bar's view line starts with it.
std::string camera_text(const Items& i) {
    const UiItem* status = i.find("panel", "status");
    if (!status) return {};
    const UiItem* line = i.find_if("text", [&](const UiItem& it) { return inside(it, *status); });
    if (!line) return {};
    const std::size_t end = line->label.find("  yaw ");
    return end == std::string::npos ? std::string() : line->label.substr(0, end);
}

void resize(ZemtWindow& w, const Xvfb& x, int width, int height) {
    run_x_tool(x.display(), {"xdotool", "windowsize", w.window_id(), std::to_string(width), std::to_string(height)});
}

// What a window of `width` shows: the view more than half of it (55 %),
// the toolbar inside the view, every tab label inside the properties panel.
void check_layout(const Items& f, float width) {
    SCOPED_TRACE(fmt::format("{} wide", width));
    const UiItem* central = f.find("panel", "central");
    const UiItem* properties = f.find("panel", "properties");
    ASSERT_TRUE(central && properties) << item_list(f);
    // The view keeps 55 % where the side panels' least widths (220 and 280)
    // leave it that; narrower, the view gives way, never the panels.
    EXPECT_GE(central->w, std::min(0.55f * width, width - 500) - 1) << item_list(f);
    const UiItem* library = f.find("panel", "library");
    ASSERT_TRUE(library);
    EXPECT_GE(library->w, 220) << item_list(f);
    EXPECT_GE(properties->w, 280) << item_list(f);
    for (const char* tab : {"Level", "Selection", "Problems", "Outliner", "Probe"}) {
        const UiItem* t = f.find("selectable", tab);
        ASSERT_TRUE(t) << tab;
        EXPECT_TRUE(inside(*t, *properties)) << tab << item_list(f);
    }
    for (const auto& [kind, label] : {std::pair{"combo", "viewport-mode"}, std::pair{"menu", "Draw"},
                                      std::pair{"menu", "Collision"}, std::pair{"menu", "Markers"},
                                      std::pair{"combo", "viewport-pose"}, std::pair{"menu", "Camera"}}) {
        const UiItem* t = f.find(kind, label);
        ASSERT_TRUE(t) << label << item_list(f);
        EXPECT_TRUE(inside(*t, *central)) << label << item_list(f);
    }
}

TEST(WindowLayout, TheViewKeepsItsShareCtrlKeysStayShortcutsAndTheWindowComesBackAsItWasLeft) {
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home";
    const auto baked = zemt::app::testing::bake_cod4_level(dir.path());
    ASSERT_EQ(baked.bake.code, 0) << ::testing::PrintToString(baked.bake.err);
    const fs::path& level = baked.level;
    {
        zemt::app::testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        zemt::app::Settings s = zemt::app::settings_default();
        s.output_dir = level.parent_path().string();
        s.ui.queue = true;
        ASSERT_TRUE(zemt::app::save_settings_to(home / ".config" / "zemt", s));
    }
    {
        ZemtWindow w(x, home);
        ASSERT_TRUE(w.started());
        auto f = w.wait_idle([](const Items& i) { return i.has("card", "mp_zemt_cod4"); });
        ASSERT_TRUE(f) << w.stderr_text();
        w.click(*f->find("card", "mp_zemt_cod4"));
        resize(w, x, 1280, 720);
        f = w.wait_idle([](const Items& i) {
            const UiItem* menu = i.find("panel", "menu");
            return menu && menu->w == 1280 && i.has("viewport", "viewport") && i.has("selectable", "Probe") &&
                   i.has("combo", "viewport-pose");
        });
        ASSERT_TRUE(f) << item_list(w.items());
        check_layout(*f, 1280);
        resize(w, x, 1000, 600);
        f = w.wait_idle([](const Items& i) {
            const UiItem* menu = i.find("panel", "menu");
            return menu && menu->w == 1000 && i.has("combo", "viewport-pose");
        });
        ASSERT_TRUE(f) << item_list(w.items());
        check_layout(*f, 1000);

        // Ctrl+D held over the view is a shortcut, not a fly key; D alone flies.
        const UiItem* view = f->find("viewport", "viewport");
        const std::string id = w.window_id();
        run_x_tool(x.display(), {"xdotool", "mousemove", "--window", id, fmt::format("{:.0f}", view->cx()),
                                 fmt::format("{:.0f}", view->cy())});
        f = w.wait_idle([](const Items& i) { return !camera_text(i).empty(); });
        ASSERT_TRUE(f) << item_list(w.items());
        const std::string before = camera_text(*f);
        run_x_tool(x.display(), {"xdotool", "windowfocus", "--sync", id});
        run_x_tool(x.display(), {"xdotool", "keydown", "ctrl", "keydown", "d", "sleep", "0.8", "keyup", "d", "keyup",
                                 "ctrl"});
        f = w.wait_idle([](const Items&) { return true; });
        ASSERT_TRUE(f);
        EXPECT_EQ(camera_text(*f), before) << "Ctrl+D moved the camera";
        run_x_tool(x.display(), {"xdotool", "keydown", "d", "sleep", "0.5", "keyup", "d"});
        f = w.wait_idle([&](const Items& i) { return camera_text(i) != before; }, std::chrono::seconds(20));
        EXPECT_TRUE(f) << "D alone did not fly: " << before;

        // View, Go to, spawn 2: the toolbar's picker says so.
        f = w.wait_idle([](const Items& i) { return i.has("menu", "View"); });
        ASSERT_TRUE(f);
        w.click(*f->find("menu", "View"));
        f = w.wait_idle([](const Items& i) { return i.has("menu", "Go to"); });
        ASSERT_TRUE(f) << item_list(w.items());
        const UiItem* go_to = f->find("menu", "Go to");
        run_x_tool(x.display(), {"xdotool", "mousemove", "--window", id, fmt::format("{:.0f}", go_to->cx()),
                                 fmt::format("{:.0f}", go_to->cy())});
        f = w.wait_idle([](const Items& i) { return i.has("menuitem", "spawn 2"); });
        ASSERT_TRUE(f) << item_list(w.items());
        w.click(*f->find("menuitem", "spawn 2"));
        f = w.wait_idle([](const Items& i) { return i.has("combo-text", "spawn 2"); });
        EXPECT_TRUE(f) << item_list(w.items());

        // The place is saved with the view settings, a second after it settles.
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
        w.close();
        EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
    }
    const std::string saved = zemt::app::testfiles::slurp(home / ".config" / "zemt" / "settings.toml");
    EXPECT_NE(saved.find("window_width = 1000\nwindow_height = 600\n"), std::string::npos) << saved;

    ZemtWindow again(x, home);
    ASSERT_TRUE(again.started());
    const auto f = again.wait_idle([](const Items& i) { return i.has("panel", "central"); });
    ASSERT_TRUE(f) << again.stderr_text();
    EXPECT_EQ(f->find("panel", "menu")->w, 1000);
    const Ran info = run_x_tool(x.display(), {"xwininfo", "-id", again.window_id()});
    EXPECT_NE(info.out.find("Width: 1000\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Height: 600\n"), std::string::npos) << info.out;
    again.close();
    EXPECT_EQ(again.wait_exit(), 0) << again.stderr_text();
}

}  // namespace window_layout_tests
