// The Probe tab in the built zemt under Xvfb, with real clicks: a Source 2
// map whose spawns stand over no floor, baked from a shell, opened from its
// library card at 1280 × 720 and at the window's default 1600 × 960 with the
// default panel widths, probed with every problem. The buttons and the
// verdict "a spawn is stuck or cannot move" lie whole inside the properties
// panel's visible area, the verdict drawn on screen in the error colour,
// and no item of the tab runs past the area's edge. Skipped without Xvfb.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-bake/tests/source2_bake_install_writer.hpp"

// Named, not anonymous: the unity batch joins this file with others.
namespace window_probe_tests {

namespace fs = std::filesystem;
using namespace zemt::app::testx;

constexpr const char* kMap = "zt_box";
constexpr const char* kStuck = "a spawn is stuck or cannot move";

// The Counter-Strike 2 install with one more map loose beside the others:
// zt_box, without world physics, so its four team spawns stand over nothing.
fs::path write_install(const fs::path& library) {
    namespace s2 = zemt::bake::source2::test;
    const fs::path csgo = s2::write_cs2_bake_install(library);
    for (auto& [name, bytes] : s2::source2_map_files({.name = kMap, .no_physics = true}))
        sourcetest::write_file(csgo / name, bytes);
    return csgo;
}

// Whether a pixel is the error colour (255, 63, 63), give or take the
// blending of a glyph's edge.
bool error_red(std::uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r >= 235 && g >= 43 && g <= 83 && b >= 43 && b <= 83;
}

TEST(WindowProbe, TheButtonsAndTheVerdictFitThePanelAtBothSizes) {
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path levels = dir / "levels";
    const fs::path level = levels / (std::string(kMap) + ".zemt");
    const fs::path csgo = write_install(dir / "lib");
    const auto bake = zemt::app::testing::run_program(
        zemt::app::testing::zemt_program(),
        {"bake", "--source2", csgo.string(), "--map", kMap, "--out", level.string(), "--fast"},
        {{"HOME", (dir / "bake-home").string()}});
    ASSERT_EQ(bake.code, 0) << ::testing::PrintToString(bake.err);

    struct Size {
        std::uint32_t width, height;  // 0: the window's default size
        float properties;             // the properties panel's default width there
    };
    for (const Size size : {Size{1280, 720, 329}, Size{0, 0, 0}}) {
        const std::string name = size.width ? fmt::format("{}x{}", size.width, size.height) : "default";
        SCOPED_TRACE(name);
        const fs::path home = dir / ("home-" + name);
        {
            zemt::app::testenv::EnvGuard env;
            env.isolate();
            env.set("HOME", home.string());
            auto s = zemt::app::settings_default();
            s.output_dir = levels.string();
            s.ui.window_width = size.width;
            s.ui.window_height = size.height;
            ASSERT_TRUE(zemt::app::save_settings_to(home / ".config" / "zemt", s));
        }
        ZemtWindow w(x, home);
        ASSERT_TRUE(w.started());
        auto f = w.wait_idle([](const Items& i) { return i.has("card", kMap); });
        ASSERT_TRUE(f) << item_list(w.items()) << w.stderr_text();
        const float window_width = f->find("panel", "menu")->w;
        EXPECT_EQ(window_width, size.width ? size.width : 1600);
        w.click(*f->find("card", kMap));
        f = w.wait_idle([](const Items& i) { return i.has("panel", "properties") && i.has("selectable", "Probe"); });
        ASSERT_TRUE(f) << item_list(w.items());
        w.click(*f->find("selectable", "Probe"));
        f = w.wait_idle([](const Items& i) { return i.has("button", "Probe, with every problem"); });
        ASSERT_TRUE(f) << item_list(w.items());
        w.click(*f->find("button", "Probe, with every problem"));
        // The real worker probes the level; every spawn falls.
        f = w.wait_idle([](const Items& i) { return i.has("error", kStuck) && i.has("button", "Probe the spawns"); },
                        std::chrono::seconds(120));
        ASSERT_TRUE(f) << item_list(w.items()) << w.stderr_text();
        // The pointer moved off the button onto the library, so that the
        // button's hover text does not cover the row.
        const UiItem* library = f->find("panel", "library");
        ASSERT_TRUE(library);
        run_x_tool(x.display(), {"xdotool", "mousemove", "--window", w.window_id(), fmt::format("{:.0f}", library->cx()),
                                 fmt::format("{:.0f}", library->y + library->h - 40)});
        // The frame the screenshot shows: the window drew nothing after it
        // (a frame drawn between the two, by a late event, takes both again).
        Screenshot shot;
        std::optional<Items> after;
        for (int attempt = 0; attempt < 5; ++attempt) {
            f = w.wait_idle([](const Items& i) {
                const UiItem* b = i.find("button", "Probe, with every problem");
                return b && !b->hovered && i.has("error", kStuck);
            });
            ASSERT_TRUE(f) << item_list(w.items());
            shot = w.screenshot();
            after = w.items();
            if (after && after->frame == f->frame) break;
        }
        ASSERT_TRUE(after && after->frame == f->frame) << "the window drew again";

        const UiItem* panel = f->find("panel", "properties");
        ASSERT_TRUE(panel);
        if (size.properties) {
            EXPECT_EQ(panel->w, size.properties);
        }
        // The tab's visible area, its scroll bar left out, inside the panel.
        const UiItem* area = f->find("area", "inspect");
        ASSERT_TRUE(area) << item_list(f);
        EXPECT_GE(area->x, panel->x);
        EXPECT_LE(area->x + area->w, panel->x + panel->w);
        const float left = area->x, right = area->x + area->w;
        // Every item the area shows: the two buttons, the verdict, Copy and
        // the probe's lines.
        std::string past;
        int inside = 0;
        for (const UiItem& it : f->items) {
            if (it.kind == "area" || it.x < left || it.y < area->y || it.y >= area->y + area->h) continue;
            if (it.x + it.w > right) past += fmt::format("\n{} \"{}\" ends at {:.0f}", it.kind, it.label, it.x + it.w);
            ++inside;
        }
        EXPECT_EQ(past, "") << "the area ends at " << right << item_list(f);
        EXPECT_GE(inside, 4) << item_list(f);
        for (const char* b : {"Probe the spawns", "Probe, with every problem", "Copy"}) {
            const UiItem* it = f->find("button", b);
            ASSERT_TRUE(it) << b;
            EXPECT_GE(it->x, left) << b;
        }

        // The verdict: whole, on screen, in the error colour.
        const UiItem* verdict = f->find("error", kStuck);
        ASSERT_TRUE(verdict);
        EXPECT_GE(verdict->x, left);
        EXPECT_LE(verdict->x + verdict->w, right);
        EXPECT_GT(verdict->w, 0);
        int red = 0;
        for (int y = static_cast<int>(verdict->y); y < static_cast<int>(verdict->y + verdict->h); ++y)
            for (int xx = static_cast<int>(verdict->x); xx < static_cast<int>(verdict->x + verdict->w); ++xx)
                if (xx >= 0 && y >= 0 && xx < shot.width && y < shot.height) red += error_red(shot.at(xx, y));
        EXPECT_GT(red, 20) << "the verdict's pixels in the error colour";
        // Its last letters are drawn too: the right tenth of it holds red.
        int red_end = 0;
        for (int y = static_cast<int>(verdict->y); y < static_cast<int>(verdict->y + verdict->h); ++y)
            for (int xx = static_cast<int>(verdict->x + verdict->w * 0.9f); xx < static_cast<int>(verdict->x + verdict->w);
                 ++xx)
                if (xx >= 0 && y >= 0 && xx < shot.width && y < shot.height) red_end += error_red(shot.at(xx, y));
        EXPECT_GT(red_end, 0) << "the verdict's end is on screen";

        if (const char* keep = std::getenv("ZEMT_PROBE_SHOTS")) {
            std::ofstream out(fs::path(keep) / fmt::format("probe-{}.ppm", name), std::ios::binary);
            out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
            for (std::uint32_t p : shot.rgb) out << char(p >> 16) << char((p >> 8) & 255) << char(p & 255);
        }
        w.close();
        EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
    }
}

}  // namespace window_probe_tests
