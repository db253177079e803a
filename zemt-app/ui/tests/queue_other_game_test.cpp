// A bake whose output holds another game's level, in the built zemt under
// Xvfb with real clicks: a Call of Duty 4 level written from a shell at the
// name the Modern Warfare 2 map bakes to, opened in the view; New bake says
// what the output holds, the Bake click asks, "Keep both" bakes the map
// beside it, and both levels open. Then a shell bake replaces the open
// level on disk and the window shows it again. Skipped without Xvfb.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"
#include "zemt-bake/tests/mw2_install_fixture.hpp"
#include "zemt/level_read.hpp"

// Named, not anonymous: the unity batch joins this file with others.
namespace queue_other_game_tests {

namespace fs = std::filesystem;
using namespace zemt::app::testx;

bool any_label(const Items& i, std::string_view kind, std::string_view part) {
    return i.find_if(kind, [&](const UiItem& it) { return it.label.find(part) != std::string::npos; }) != nullptr;
}

// The level's kind and title as the file says, after a whole load.
std::string kind_and_title(const fs::path& path) {
    auto file = zemt::LevelFile::open(path);
    if (!file) return "cannot open: " + file.error().to_string();
    if (auto level = zemt::load_level(*file); !level) return "cannot load: " + level.error().to_string();
    auto meta = zemt::read_meta_and_sim(*file);
    if (!meta) return "no meta: " + meta.error().to_string();
    return fmt::format("{} {}", zemt::map_kind_name(meta->second.kind), meta->second.title);
}

zemt::app::testing::ProgramRun shell_bake(const std::vector<std::string>& words) {
    return zemt::app::testing::run_program(zemt::app::testing::zemt_program(), words);
}

TEST(QueueOtherGame, AskedBeforeAnotherGamesLevelIsReplacedAndTheOpenLevelFollowsTheDisk) {
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home", out = dir / "levels";
    const fs::path mw2 = dir / "Call of Duty Modern Warfare 2";
    mw2test::write_synthetic_mw2_install(mw2);
    cod4test::write_cod4_install(dir / "cod4", {cod4test::cod4_common_zone(), cod4test::cod4_map_zone(), true});
    // The Call of Duty 4 map baked to the name the Modern Warfare 2 map bakes to.
    const fs::path shared = out / "mp_zemt_mw2.zemt", beside = out / "mp_zemt_mw2.mw2.zemt";
    auto bake = shell_bake({"bake", "--cod4", (dir / "cod4").string(), "--map", "mp_zemt_cod4", "--out",
                            shared.string(), "--fast", "--title", "Four Walls"});
    ASSERT_EQ(bake.code, 0) << ::testing::PrintToString(bake.err);
    ASSERT_EQ(kind_and_title(shared), "cod4 Four Walls");
    {
        zemt::app::testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        auto s = zemt::app::settings_default();
        s.output_dir = out.string();
        s.ui.queue = true;
        auto& g = s.games["mw2"];
        g.mode = zemt::app::GameMode::Manual;
        g.path = mw2.string();
        ASSERT_TRUE(zemt::app::save_settings_to(home / ".config" / "zemt", s));
    }
    ZemtWindow w(x, home);
    ASSERT_TRUE(w.started());
    auto f = w.wait_idle([](const Items& i) { return i.has("card", "mp_zemt_cod4"); });
    ASSERT_TRUE(f) << w.stderr_text();
    w.click(*f->find("card", "mp_zemt_cod4"));
    // The Level tab names the open level's engine.
    f = w.wait_idle([](const Items& i) { return i.has("panel", "properties") && i.has("", "cod4"); });
    ASSERT_TRUE(f) << item_list(w.items());

    // New bake of the Modern Warfare 2 map: the form names what is there.
    w.key("ctrl+b");
    f = w.wait_idle([](const Items& i) { return i.has("combo", "game"); });
    ASSERT_TRUE(f) << item_list(w.items());
    w.click(*f->find("combo", "game"));
    f = w.wait_idle([](const Items& i) { return i.has("selectable", "Call of Duty: Modern Warfare 2"); });
    ASSERT_TRUE(f) << item_list(w.items());
    w.click(*f->find("selectable", "Call of Duty: Modern Warfare 2"));
    f = w.wait_idle([](const Items& i) { return i.has("check", "mp_zemt_mw2"); });
    ASSERT_TRUE(f) << item_list(w.items());
    w.click(*f->find("check", "mp_zemt_mw2"));
    f = w.wait_idle([](const Items& i) { return i.has("button", "Bake 1 map"); });
    ASSERT_TRUE(f) << item_list(w.items());
    EXPECT_TRUE(f->has("existing", "mp_zemt_mw2.zemt holds the Call of Duty 4: Modern Warfare level \u201cFour "
                                   "Walls\u201d: you are asked before it is replaced"))
        << item_list(f);
    w.click(*f->find("selectable", "Fast"));
    f = w.wait_idle([](const Items& i) { return i.has("weak", "none in a fast bake"); });
    ASSERT_TRUE(f) << item_list(w.items());
    w.click(*f->find("button", "Bake 1 map"));

    // The click asks; "Keep both" is the choice offered first.
    f = w.wait_idle([](const Items& i) { return i.has("window", "Levels of another game"); });
    ASSERT_TRUE(f) << item_list(w.items());
    EXPECT_TRUE(f->has("radio-on", "Keep both")) << item_list(f);
    EXPECT_TRUE(fs::is_regular_file(shared));
    EXPECT_FALSE(fs::exists(beside));
    w.click(*f->find("radio", "Replace it"));
    f = w.wait_idle([](const Items& i) { return i.has("radio-on", "Replace it"); });
    ASSERT_TRUE(f) << item_list(w.items());
    w.click(*f->find("radio", "Keep both"));
    f = w.wait_idle([](const Items& i) { return i.has("radio-on", "Keep both"); });
    ASSERT_TRUE(f) << item_list(w.items());
    w.click(*f->find("button", "Bake"));
    // Done, and the run's worker gone: the close below would ask first while
    // it still runs.
    f = w.wait_idle([](const Items& i) { return i.has("selectable", "\u2714 mp_zemt_mw2") && i.has("button", "Bake again"); },
                    std::chrono::seconds(300));
    ASSERT_TRUE(f) << item_list(w.items()) << w.stderr_text();
    EXPECT_EQ(kind_and_title(shared), "cod4 Four Walls");
    EXPECT_EQ(kind_and_title(beside), "mw2 ");

    // A shell bake replaces the open level: the window shows it again.
    bake = shell_bake({"bake", "--mw2", mw2.string(), "--map", "mp_zemt_mw2", "--out", shared.string(), "--fast",
                       "--title", "Two Walls"});
    ASSERT_EQ(bake.code, 0) << ::testing::PrintToString(bake.err);
    const UiItem* central = f->find("panel", "central");
    ASSERT_TRUE(central);
    run_x_tool(x.display(), {"xdotool", "mousemove", "--window", w.window_id(), fmt::format("{:.0f}", central->cx()),
                             fmt::format("{:.0f}", central->cy())});
    f = w.wait_idle([](const Items& i) {
        return any_label(i, "text", "written again on disk") && i.has("", "mw2") && !i.has("", "cod4");
    });
    EXPECT_TRUE(f) << item_list(w.items());
    w.close();
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

}  // namespace queue_other_game_tests
