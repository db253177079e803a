// The commands and menus in the real window under Xvfb: the start page's
// Library button and Ctrl+L with settings.toml following, View > Status bar
// by clicks, Ctrl+O through a zenity on PATH opening a level from the
// writer, File > Open recent, Ctrl+Comma and Escape, Ctrl+Q. Skipped
// without Xvfb.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "platform/testing.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/test_files.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt/tests/container_testlevel.hpp"

namespace fs = std::filesystem;
using zemt::app::testfiles::slurp;
using namespace zemt::app::testx;

namespace {

zemt::app::Settings saved_settings(const fs::path& home) {
    zemt::app::testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", home.string());
    return zemt::app::load_settings_from(home / ".config" / "zemt");
}

TEST(WindowMenus, ShortcutsMenusAndTheStartPageDriveTheWindow) {
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home";
    {
        // Not a first start, and the library hidden.
        zemt::app::testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        zemt::app::Settings s = zemt::app::settings_default();
        s.ui.library = false;
        ASSERT_TRUE(zemt::app::save_settings_to(home / ".config" / "zemt", s));
    }
    // A level from the writer, and a zenity that answers with its path.
    const fs::path level = dir / "maps" / "arena.zemt";
    fs::create_directories(level.parent_path());
    zemt::testlevel::write_level(level, {{"zemt.meta", zemt::testlevel::bytes_of("arena")}});
    fs::create_directories(dir / "bin");
    {
        std::ofstream f(dir / "bin" / "zenity");
        f << "#!/bin/sh\nprintf '%s\\n' '" << level.string() << "'\n";
    }
    fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ZemtWindow w(x, home, {}, {{"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_TRUE(w.started());

    // The start page, drawn: its frame in the bar colour over the clear colour.
    auto f = w.wait_for([](const Items& i) { return i.frame >= 2 && i.has("frame", "start page"); });
    ASSERT_TRUE(f) << w.stderr_text();
    EXPECT_FALSE(f->has("panel", "library"));
    const UiItem* page = f->find("frame", "start page");
    Screenshot shot = w.screenshot();
    ASSERT_EQ(shot.width, 1600);
    const std::uint32_t clear = shot.at(static_cast<int>(page->x) - 20, static_cast<int>(page->y) - 20);
    EXPECT_EQ(clear, 0x080808u) << std::hex << clear;
    EXPECT_NE(shot.at(static_cast<int>(page->x) + 4, static_cast<int>(page->y) + 4), clear);

    // The start page's Library shows the panel; Ctrl+L hides it again.
    const UiItem* lib_button = f->find("button", "Library");
    ASSERT_TRUE(lib_button);
    w.click(*lib_button);
    f = w.wait_for([](const Items& i) { return i.has("panel", "library"); });
    ASSERT_TRUE(f) << w.stderr_text();
    EXPECT_TRUE(saved_settings(home).ui.library);
    w.key("ctrl+l");
    f = w.wait_for([](const Items& i) { return !i.has("panel", "library"); });
    ASSERT_TRUE(f);
    EXPECT_FALSE(saved_settings(home).ui.library);

    // View, Status bar by clicks: the bar goes, its strip shows the clear colour.
    const UiItem* status = f->find("panel", "status");
    ASSERT_TRUE(status);
    const int strip_y = static_cast<int>(status->y + status->h / 2);
    shot = w.screenshot();
    EXPECT_NE(shot.at(800, strip_y), 0x080808u);
    w.click(*f->find("menu", "View"));
    f = w.wait_for([](const Items& i) { return i.has("check-on", "Status bar"); });
    ASSERT_TRUE(f) << "the View menu did not open";
    w.click(*f->find("check-on", "Status bar"));
    f = w.wait_for([](const Items& i) { return !i.has("panel", "status") && !i.has("check", "Status bar"); });
    ASSERT_TRUE(f);
    EXPECT_FALSE(saved_settings(home).ui.status);
    shot = w.screenshot();
    EXPECT_EQ(shot.at(800, strip_y), 0x080808u) << std::hex << shot.at(800, strip_y);

    // Ctrl+O: zenity's answer opens the level.
    w.key("ctrl+o");
    f = w.wait_for([](const Items& i) { return i.has("panel", "properties") && i.has("weak", "arena.zemt"); });
    ASSERT_TRUE(f) << w.stderr_text();
    const UiItem* name = f->find("weak", "arena.zemt");
    EXPECT_GT(name->x, f->find("menu", "Help")->x);
    EXPECT_NEAR(name->x + name->w, 1600 - 8, 12);
    ASSERT_FALSE(saved_settings(home).recent.empty());
    EXPECT_EQ(saved_settings(home).recent.front(), level.string());

    // File, Open recent lists it.
    w.click(*f->find("menu", "File"));
    f = w.wait_for([](const Items& i) { return i.has("menu", "Open recent") && i.has("menuitem", "Open\u2026"); });
    ASSERT_TRUE(f);
    const UiItem* recent = f->find("menu", "Open recent");
    ASSERT_TRUE(recent->enabled);
    // A submenu opens on hover.
    run_x_tool(x.display(), {"xdotool", "mousemove", "--window", w.window_id(), fmt::format("{:.0f}", recent->cx()),
                             fmt::format("{:.0f}", recent->cy())});
    f = w.wait_for([&](const Items& i) { return i.has("menuitem", level.string()); });
    ASSERT_TRUE(f) << "Open recent does not list the level: " << item_list(w.items());
    // A click outside closes the menus.
    w.click_at(800, 700);
    f = w.wait_for([&](const Items& i) { return !i.has("menuitem", level.string()); });
    ASSERT_TRUE(f);

    // Ctrl+Comma opens Settings; Escape closes it.
    w.key("ctrl+comma");
    f = w.wait_for([](const Items& i) { return i.has("window", "Settings"); });
    ASSERT_TRUE(f) << "no Settings window";
    w.key("Escape");
    f = w.wait_for([](const Items& i) { return !i.has("window", "Settings"); });
    ASSERT_TRUE(f);

    // Ctrl+Q: the window closes and the program ends with 0.
    w.key("ctrl+q");
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

}  // namespace
