// Files dropped on the real window under Xvfb by a small XDND source of the
// tests: of three, the first opens (first in `recent` of settings.toml, the
// properties panel in the side colour at the window's right edge) and the
// others are ignored. Skipped without Xvfb.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt/tests/container_testlevel.hpp"

namespace fs = std::filesystem;
using namespace zemt::app::testx;

namespace {

TEST(WindowDrop, OfThreeDroppedFilesTheFirstOpens) {
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path config = home / ".config" / "zemt";
    {
        // Not a first start: no Settings window over the panels.
        zemt::app::testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        ASSERT_TRUE(zemt::app::save_settings_to(config, zemt::app::settings_default()));
    }
    std::vector<fs::path> levels;
    for (const char* name : {"a.zemt", "b.zemt", "c.zemt"}) {
        levels.push_back(dir / name);
        zemt::testlevel::write_level(levels.back(), {{"zemt.meta", zemt::testlevel::bytes_of(name)}});
    }

    ZemtWindow w(x, home);
    ASSERT_TRUE(w.started());
    auto f = w.wait_for([](const Items& i) { return i.frame >= 2 && i.has("frame", "start page"); });
    ASSERT_TRUE(f) << w.stderr_text();
    EXPECT_FALSE(f->has("panel", "properties"));
    const std::string id = w.window_id();
    ASSERT_FALSE(id.empty());

    Ran dropped = run_x_tool(x.display(), {ZEMT_X_DROP, id, levels[0].string(), levels[1].string(),
                                           levels[2].string()});
    ASSERT_EQ(dropped.code, 0) << dropped.out;
    f = w.wait_for([](const Items& i) { return i.has("panel", "properties"); });
    ASSERT_TRUE(f) << w.stderr_text();
    const UiItem* props = f->find("panel", "properties");
    const UiItem* lib = f->find("panel", "library");
    const UiItem* central = f->find("panel", "central");
    ASSERT_TRUE(props && lib && central);
    EXPECT_NEAR(props->x + props->w, 1600, 0.5);

    {
        zemt::app::testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        EXPECT_EQ(zemt::app::load_settings_from(config).recent, (std::vector<std::string>{levels[0].string()}));
    }
    // The panel's empty lower part is the side colour, as the library's is,
    // and not the central area's.
    const Screenshot s = w.screenshot();
    ASSERT_EQ(s.width, 1600);
    const int y = static_cast<int>(props->y + props->h - 12);
    const std::uint32_t side = s.at(static_cast<int>(lib->x + 8), y);
    EXPECT_EQ(s.at(static_cast<int>(props->x + props->w - 8), y), side);
    EXPECT_NE(s.at(static_cast<int>(central->x + central->w / 2), y), side);

    w.close();
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

}  // namespace
