// The panels' edges in the built zemt under Xvfb, dragged as xdotool drags:
// the button down on the edge, moves of a few points, the button up. The
// library's and the queue's edges move within their ranges, and the next
// start of the program shows the sizes they were left at; at 1280 × 720
// with a level open, the library's edge moves by what it is dragged and the
// properties panel stays as it was, also after a restart. Skipped without
// Xvfb.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/cod4_level.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/test_files.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app::testx;

// Waits until the window has drawn a frame after `frame`. An event that
// changes nothing on screen may make a single frame or none, after which the
// window draws no more: five seconds without one is taken as that.
std::uint64_t frame_after(ZemtWindow& w, std::uint64_t frame) {
    const auto f = w.wait_for([&](const Items& i) { return i.frame > frame; }, std::chrono::seconds(5));
    return f ? f->frame : frame;
}

// Drags from the middle of the item by (dx, dy) in steps of at most 24 points,
// each event in a frame of its own. The back end reads the pointer once a
// frame, so a press taken in the frame that also sees the first move would
// start at the moved pointer, off the edge, and a loaded machine drawing
// slowly would lose the drag; so the press waits for a frame begun after the
// pointer reached the edge, each move for a frame begun after it, and the
// release for a frame after the last move.
void drag(ZemtWindow& w, const std::string& display, const UiItem& from, float dx, float dy) {
    const std::string id = w.window_id();
    const auto move_to = [&](int x, int y) {
        run_x_tool(display, {"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    };
    const int x0 = static_cast<int>(std::lround(from.cx())), y0 = static_cast<int>(std::lround(from.cy()));
    const auto drawn = [&] {
        const auto f = w.items();
        return f ? f->frame : std::uint64_t{0};
    };
    std::uint64_t frame = drawn();
    move_to(x0, y0);
    // Of the frames a move makes (two at least), the second after the one
    // last written began after the move.
    frame = frame_after(w, frame + 1);
    const std::uint64_t presses = w.items() ? w.items()->presses : 0;
    run_x_tool(display, {"xdotool", "mousedown", "1"});
    if (const auto down = w.wait_for([&](const Items& i) { return i.presses > presses; }, std::chrono::seconds(30)))
        frame = down->frame;
    const int steps = static_cast<int>(std::ceil(std::max(std::abs(dx), std::abs(dy)) / 24.0f));
    for (int i = 1; i <= steps; ++i) {
        move_to(x0 + static_cast<int>(std::lround(dx * i / steps)), y0 + static_cast<int>(std::lround(dy * i / steps)));
        frame = frame_after(w, std::max(frame, drawn()) + 1);
    }
    run_x_tool(display, {"xdotool", "mouseup", "1"});
    frame_after(w, frame);
}

float width_of(const Items& i, std::string_view panel) {
    const UiItem* p = i.find("panel", panel);
    return p ? p->w : -1;
}
float height_of(const Items& i, std::string_view panel) {
    const UiItem* p = i.find("panel", panel);
    return p ? p->h : -1;
}

TEST(WindowPanels, EdgesDragWithinTheirRangesAndTheSizesComeBack) {
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home";
    {
        zemt::app::testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        auto s = zemt::app::settings_default();
        s.output_dir = (dir / "out").string();
        s.ui.queue = true;
        ASSERT_TRUE(zemt::app::save_settings_to(home / ".config" / "zemt", s));
    }
    {
        ZemtWindow w(x, home);
        ASSERT_TRUE(w.started());
        auto f = w.wait_idle([](const Items& i) { return i.has("edge", "library") && i.has("edge", "queue"); });
        ASSERT_TRUE(f) << w.stderr_text();
        EXPECT_EQ(width_of(*f, "library"), 300);
        EXPECT_EQ(height_of(*f, "queue"), 280);

        struct Step {
            const char* edge;
            float dx, dy;
            float library, queue;  // the sizes after the drag
        };
        const Step steps[] = {
            {"library", 96, 0, 396, 280},     // right: wider
            {"library", 600, 0, 640, 280},    // no wider than 640
            {"library", -560, 0, 220, 280},   // no narrower than 220
            {"queue", 0, -120, 220, 400},     // up: taller
            {"queue", 0, 300, 220, 120},      // no lower than 120 (the pointer stays in the window)
            {"queue", 0, -200, 220, 320},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(fmt::format("{} by {}, {}", s.edge, s.dx, s.dy));
            const UiItem* edge = f->find("edge", s.edge);
            ASSERT_TRUE(edge);
            drag(w, x.display(), *edge, s.dx, s.dy);
            f = w.wait_idle([&](const Items& i) {
                return width_of(i, "library") == s.library && height_of(i, "queue") == s.queue;
            });
            ASSERT_TRUE(f) << zemt::app::testfiles::slurp(w.items_file());
        }
        // The sizes are saved with the view settings a second after the last drag.
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
        w.close();
        EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
    }
    const std::string saved = zemt::app::testfiles::slurp(home / ".config" / "zemt" / "settings.toml");
    EXPECT_NE(saved.find("library_width = 220\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("queue_height = 320\n"), std::string::npos) << saved;

    ZemtWindow again(x, home);
    ASSERT_TRUE(again.started());
    const auto f = again.wait_idle([](const Items& i) { return i.has("panel", "library") && i.has("panel", "queue"); });
    ASSERT_TRUE(f) << again.stderr_text();
    EXPECT_EQ(width_of(*f, "library"), 220);
    EXPECT_EQ(height_of(*f, "queue"), 320);
    again.close();
    EXPECT_EQ(again.wait_exit(), 0) << again.stderr_text();
}

// Every side panel inside its range: library 220 to 640, properties 280 to 900.
void expect_in_ranges(const Items& f) {
    EXPECT_GE(width_of(f, "library"), 220);
    EXPECT_LE(width_of(f, "library"), 640);
    EXPECT_GE(width_of(f, "properties"), 280);
    EXPECT_LE(width_of(f, "properties"), 900);
}

TEST(WindowPanels, ALibraryDragAt1280WidensItByTheDragAloneAlsoAfterARestart) {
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
        auto s = zemt::app::settings_default();
        s.output_dir = level.parent_path().string();
        s.ui.window_width = 1280;
        s.ui.window_height = 720;
        ASSERT_TRUE(zemt::app::save_settings_to(home / ".config" / "zemt", s));
    }
    // The level opened from its card; the panels as they first show.
    const auto open_level = [&](ZemtWindow& w) {
        auto f = w.wait_idle([](const Items& i) { return i.has("card", "mp_zemt_cod4"); });
        if (!f) return f;
        w.click(*f->find("card", "mp_zemt_cod4"));
        return w.wait_idle([](const Items& i) {
            const UiItem* menu = i.find("panel", "menu");
            return menu && menu->w == 1280 && i.has("panel", "properties") && i.has("edge", "library");
        });
    };
    {
        ZemtWindow w(x, home);
        ASSERT_TRUE(w.started());
        auto f = open_level(w);
        ASSERT_TRUE(f) << w.stderr_text();
        const float library = width_of(*f, "library"), properties = width_of(*f, "properties");
        EXPECT_EQ(library, 246);
        EXPECT_EQ(properties, 329);
        expect_in_ranges(*f);
        drag(w, x.display(), *f->find("edge", "library"), 40, 0);
        f = w.wait_idle([&](const Items& i) { return width_of(i, "library") != library; });
        ASSERT_TRUE(f) << zemt::app::testfiles::slurp(w.items_file());
        EXPECT_EQ(width_of(*f, "library"), library + 40);
        EXPECT_EQ(width_of(*f, "properties"), properties);
        expect_in_ranges(*f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
        w.close();
        EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
    }
    ZemtWindow again(x, home);
    ASSERT_TRUE(again.started());
    const auto f = open_level(again);
    ASSERT_TRUE(f) << again.stderr_text();
    EXPECT_EQ(width_of(*f, "library"), 286);
    EXPECT_EQ(width_of(*f, "properties"), 329);
    expect_in_ranges(*f);
    again.close();
    EXPECT_EQ(again.wait_exit(), 0) << again.stderr_text();
}

}  // namespace
