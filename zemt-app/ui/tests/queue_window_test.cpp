// The queue in the real window under Xvfb, opened in this process with the
// program's hooks, following a real two-map OpenArena bake by the built
// `zemt --worker`: the state glyphs drawn from the font, the run's bar
// filled as far as its progress says, a click on "Cancel" during the first
// map, and a click on "Bake again" that bakes both. Skipped without Xvfb or
// OpenArena.

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <csignal>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/testing.hpp"
#include "zemt-app/glfw_window.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/widgets.hpp"

namespace queue_window_tests {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using namespace zemt::app;

// The slow map first: a click finds it still baking.
const std::vector<std::string> kWindowMaps = {"wrackdm17", "oa_dm1"};

struct RealWindow {
    std::string display;
    std::unique_ptr<GlfwWindow> window;
    std::unique_ptr<App> app;
    std::vector<ui::Item> items;
    std::string id;

    void frame() {
        glfwPollEvents();
        window->frame(app.get());
        items = ui::frame_items();
    }
    // Frames until `done` holds, at most `limit`.
    bool frames_until(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            frame();
            if (done()) return true;
        }
        return false;
    }
    const ui::Item* find(std::string_view kind, std::string_view label) const {
        for (const ui::Item& it : items)
            if (it.kind == kind && it.label == label) return &it;
        return nullptr;
    }
    std::string window_id() {
        for (int i = 0; i < 400 && id.empty(); ++i) {
            const auto r = testx::run_x_tool(display, {"xdotool", "search", "--onlyvisible", "--pid",
                                                       std::to_string(::getpid())});
            std::istringstream in(r.out);
            std::getline(in, id);
            if (id.empty()) frame();
        }
        return id;
    }
    // Moves the pointer there, lets the window see it, and clicks.
    void click(const ui::Item& item) {
        const std::string w = window_id();
        testx::run_x_tool(display, {"xdotool", "windowfocus", "--sync", w});
        testx::run_x_tool(display, {"xdotool", "mousemove", "--window", w, fmt::format("{:.0f}", item.rect.GetCenter().x),
                                    fmt::format("{:.0f}", item.rect.GetCenter().y)});
        const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < settle) frame();
        testx::run_x_tool(display, {"xdotool", "click", "1"});
    }
    testx::Screenshot screenshot() {
        const auto r = testx::run_x_tool(display, {"xwd", "-silent", "-id", window_id()});
        return testx::parse_xwd(r.out).value_or(testx::Screenshot{});
    }
};

// The bright (text-coloured) pixels of a box, as a mask.
std::vector<bool> bright_mask(const testx::Screenshot& s, const ImRect& box) {
    std::vector<bool> mask;
    for (int y = static_cast<int>(box.Min.y); y < static_cast<int>(box.Max.y); ++y)
        for (int x = static_cast<int>(box.Min.x); x < static_cast<int>(box.Max.x); ++x) {
            if (x < 0 || y < 0 || x >= s.width || y >= s.height) {
                mask.push_back(false);
                continue;
            }
            const std::uint32_t c = s.at(x, y);
            mask.push_back(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) > 450);
        }
    return mask;
}

// The glyph at the start of a jobs row: the first 16 points of its box.
ImRect glyph_box(const ui::Item& row) { return ImRect(row.rect.Min, ImVec2(row.rect.Min.x + 16, row.rect.Max.y)); }

// The share of a bar's width drawn in the bar colour, along its top row
// (the percentage text sits in its middle).
float filled_share(const testx::Screenshot& s, const ImRect& bar) {
    const int y = static_cast<int>(bar.Min.y) + 1;
    int filled = 0, all = 0;
    for (int x = static_cast<int>(bar.Min.x); x < static_cast<int>(bar.Max.x); ++x, ++all) {
        const std::uint32_t c = s.at(x, y);
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        if (r > 180 && g > 120 && b < 80) ++filled;
    }
    return all ? static_cast<float>(filled) / static_cast<float>(all) : 0.0f;
}

TEST(QueueWindow, ARealBakeInTheRealWindow) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    auto x = testx::Xvfb::start();
    ZEMT_REQUIRE_XVFB(x);
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir / "home").string());
    env.set("DISPLAY", x->display());

    RealWindow w;
    w.display = x->display();
    WindowOptions options;
    options.maximized = false;
    auto opened = GlfwWindow::open(options);
    ASSERT_TRUE(opened) << opened.error().to_string();
    w.window = std::move(*opened);
    CreationContext context;
    context.toolkit = w.window.get();
    context.gl_context = true;
    w.app = create_app(context, ui::window_hooks());
    App& app = *w.app;
    app.open_tool.reset();
    app.notice.reset();
    app.settings.ui.queue = true;
    app.panel_sizes.queue = 500;
    app.library.scan_started = true;
    app.hooks.spawn_library_scan = [](App&, Toolkit&) {};

    // The glyphs are the font's own, not its fallback (the atlas is built
    // by the first frame).
    w.frame();
    for (ImWchar c : {0x00B7, 0x25B6, 0x2714, 0x2716, 0x2013, 0x00BB})
        EXPECT_TRUE(ui::fonts().body->FindGlyphNoFallback(c)) << std::hex << c;

    BakeRun run;
    run.output_dir = dir / "out";
    run.source = zp::source::Pk3{{zemt::bake::testing::baseoa_folder().string()}};
    run.engine = "q3";
    run.worker_program = fs::path(ZEMT_PROGRAM);
    std::vector<zp::BakeJob> jobs;
    for (const std::string& m : kWindowMaps) {
        zp::BakeJob j;
        j.map = m;
        j.out = (dir / "out" / (m + ".zemt")).string();
        j.preset = zp::BakePreset::Fast;
        jobs.push_back(j);
        run.queue.push_back(new_queued_job(j, "q3", ProgressFile{}));
    }
    app.run = std::move(run);
    start_bake_worker(*app.run, jobs, 0, w.window->repaint_handle(), app.run->worker_program);
    ASSERT_TRUE(app.run->worker);

    // The first map bakes: its row shows ▶, and the run's bar is filled as
    // far as its percentage.
    const ui::Item* bar = nullptr;
    auto running_at_ten = [&] {
        bar = nullptr;
        if (app.run->queue[0].state != JobState::Running || !w.find("selectable", "\u25b6 wrackdm17")) return false;
        for (const ui::Item& it : w.items)
            if (it.kind == "progress" && it.label.ends_with("%")) {
                bar = &it;
                break;
            }
        return bar && std::stoi(bar->label) >= 10;
    };
    ASSERT_TRUE(w.frames_until(running_at_ten, std::chrono::seconds(240)));
    // The worker is held still until Cancel has been taken: on a fast
    // machine the fast preset bakes the rest of the map in less time than
    // the click takes, and the row would end done instead.
    const int worker_pid = app.run->worker->child.pid();
    ASSERT_GT(worker_pid, 0);
    ASSERT_EQ(::kill(worker_pid, SIGSTOP), 0);
    const ui::Item bar_item = *bar;
    const ui::Item running_row = *w.find("selectable", "\u25b6 wrackdm17");
    const testx::Screenshot during = w.screenshot();
    ASSERT_GT(during.width, 0);
    EXPECT_NEAR(filled_share(during, bar_item.rect), std::stoi(bar_item.label) / 100.0f, 0.02f) << bar_item.label;
    const std::vector<bool> play = bright_mask(during, glyph_box(running_row));

    // "Cancel" during the first map: – for both, and the ended run's buttons.
    const ui::Item* cancel = w.find("button", "Cancel");
    ASSERT_TRUE(cancel);
    w.click(*cancel);
    const bool ended = w.frames_until([&] { return app.run->ended; }, std::chrono::seconds(60));
    ::kill(worker_pid, SIGCONT);
    ASSERT_TRUE(ended);
    w.frame();
    EXPECT_EQ(app.run->queue[0].state, JobState::Cancelled);
    EXPECT_TRUE(w.find("selectable", "\u2013 wrackdm17"));
    EXPECT_TRUE(w.find("selectable", "\u2013 oa_dm1"));
    EXPECT_TRUE(w.find("button", "Open folder"));
    const ui::Item* again = w.find("button", "Bake again");
    ASSERT_TRUE(again);

    // "Bake again" bakes both.
    w.click(*again);
    ASSERT_TRUE(w.frames_until(
        [&] {
            return app.run->ended && app.run->queue[0].state == JobState::Done &&
                   app.run->queue[1].state == JobState::Done;
        },
        std::chrono::seconds(240)))
        << (app.run->queue[0].failure ? app.run->queue[0].failure->message : "");
    w.frame();
    const ui::Item* done_row = w.find("selectable", "\u2714 wrackdm17");
    ASSERT_TRUE(done_row);
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "wrackdm17.zemt"));
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "oa_dm1.zemt"));
    const testx::Screenshot after = w.screenshot();
    const std::vector<bool> check = bright_mask(after, glyph_box(*done_row));
    const auto lit = [](const std::vector<bool>& m) { return std::count(m.begin(), m.end(), true); };
    EXPECT_GT(lit(play), 10);
    EXPECT_GT(lit(check), 10);
    EXPECT_NE(play, check);  // two glyphs, not one fallback box twice

    w.app.reset();
    w.window.reset();
}

}  // namespace queue_window_tests
