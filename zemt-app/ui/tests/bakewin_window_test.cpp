// The New bake window in the real window under Xvfb, with real clicks: the
// game combo, the map's check box after a typed filter, Fast and the Bake
// button; the built zemt bakes OpenArena's aggressor as its own worker and
// the queue shows the job to Done. Skipped without Xvfb or OpenArena
// (ZEMT_BAKEWIN_SHOTS=<folder> keeps the screenshot as a PPM file).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-app/ui/tests/new_bake_clicks.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app::testx;

std::uint32_t brightness(std::uint32_t rgb) { return ((rgb >> 16) & 255) + ((rgb >> 8) & 255) + (rgb & 255); }


TEST(BakewinWindow, RealClicksBakeAggressorIntoTheQueue) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    const fs::path baseoa = zemt::bake::testing::baseoa_folder();
    if (!fs::exists(baseoa / "pak4-textures.pk3")) ZEMT_NEEDS_INSTALL("no pak4-textures.pk3 in " << baseoa.string());
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home";
    // Quake III's folder: baseq3 holds OpenArena's archives, pak0.pk3 one of them.
    zemt::app::testing::openarena_as_q3(dir / "oa");
    save_manual_q3_settings(home, dir / "oa", dir / "out");
    if (HasFatalFailure()) return;
    ZemtWindow w(x, home);
    ASSERT_TRUE(w.started());
    queue_fast_aggressor_bake(w);
    if (HasFatalFailure()) return;
    // The window closes and the queue follows the job to Done.
    auto f = w.wait_for([](const Items& i) { return !i.has("header", "New bake") && i.has("panel", "queue"); });
    ASSERT_TRUE(f) << w.stderr_text();
    // Done, and the run's worker gone ("Bake again" takes the place of
    // "Cancel"): a close while it still runs would ask first.
    f = w.wait_for([](const Items& i) { return i.has("selectable", "\u2714 aggressor") && i.has("button", "Bake again"); },
                   std::chrono::seconds(300));
    ASSERT_TRUE(f) << w.stderr_text();
    f = w.settled();
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "aggressor.zemt"));
    // The screenshot shows the queue with the job: its row's text is drawn.
    const Screenshot s = w.screenshot();
    const UiItem* row = f->find("selectable", "\u2714 aggressor");
    ASSERT_TRUE(row);
    std::uint32_t brightest = 0;
    for (int y = static_cast<int>(row->y); y < static_cast<int>(row->y + row->h); ++y)
        for (int xx = static_cast<int>(row->x); xx < static_cast<int>(row->x + row->w); ++xx)
            brightest = std::max(brightest, brightness(s.at(xx, y)));
    EXPECT_GT(brightest, 3u * 150);
    if (const char* keep = std::getenv("ZEMT_BAKEWIN_SHOTS")) {
        std::ofstream out(fs::path(keep) / "queue.ppm", std::ios::binary);
        out << "P6\n" << s.width << " " << s.height << "\n255\n";
        for (std::uint32_t p : s.rgb) out << char(p >> 16) << char((p >> 8) & 255) << char(p & 255);
    }
    // settings.toml holds the folder and the fast preset.
    const auto saved = zemt::app::load_settings_from(home / ".config" / "zemt");
    EXPECT_EQ(saved.output_dir, (dir / "out").string());
    EXPECT_EQ(saved.preset, zemt::proto::BakePreset::Fast);
    w.close();
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

}  // namespace
