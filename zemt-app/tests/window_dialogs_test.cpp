// The real zenity under Xvfb, started by the Open dialog's starter: the
// test puts a level's path into the file chooser and presses Return, and
// OpenLevel arrives with that path; Escape sends nothing; two dialogs open
// at once each deliver their own. Skipped without Xvfb, zenity, xdotool or
// xclip.
//
// There is no window manager and a file chooser takes keys only once it is
// ready, which no event announces, so every step is one that may be sent
// again and the test waits for states it can read back:
// - the path goes in in one step, a paste from a clipboard that xclip holds
//   (Ctrl+A, Ctrl+V: on the file list it opens the location entry with the
//   clipboard's text, in the entry it replaces all of it), never key by key:
//   an entry typed into completes from the folders it lists, and a path typed
//   through a folder that another program rewrites all the time (the
//   temporary folder) starves the chooser;
// - Return goes only once the entry is seen to hold the whole path: Ctrl+A
//   there selects it, and the selection (PRIMARY) is the entry's text;
// - the level lives in the test's own home, which is also the folder the
//   chooser starts in (the test's working folder): the chooser lists and
//   watches nothing another program writes;
// - no session bus: the chooser's settings go to memory
//   (GSETTINGS_BACKEND=memory) rather than to dconf, which would try to start
//   one at every change, and the accessibility bridge stays off.
// Each round's keys are sent again until the dialog's process has ended, so a
// slow machine only takes more rounds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/dialogs.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-app/toolkit.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::testx;

namespace {

struct DialogWindowFixture : ::testing::Test {
    std::optional<Xvfb> x;
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    FakeToolkit tk;
    std::unique_ptr<App> app;
    fs::path was;

    void SetUp() override {
        if (!platform::find_on_path("zenity")) ZEMT_NEEDS_INSTALL("zenity (package zenity)");
        auto started = Xvfb::start();
        ZEMT_REQUIRE_XVFB(started);
        x.emplace(std::move(*started));
        env.isolate();
        env.set("HOME", (dir / "home").string());
        env.set("DISPLAY", x->display());
        env.set("GSETTINGS_BACKEND", "memory");
        env.set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        env.set("NO_AT_BRIDGE", "1");
        fs::create_directories(dir / "home");
        // The chooser starts in the folder it was started in.
        was = fs::current_path();
        fs::current_path(dir / "home");
        AppHooks hooks;
        hooks.spawn_games_scan = [](App&, Toolkit&) {};
        app = create_app({&tk, false}, std::move(hooks));
        app->open_tool.reset();
        app->notice.reset();
    }
    void TearDown() override {
        app.reset();
        std::error_code ec;
        if (!was.empty()) fs::current_path(was, ec);
    }

    std::vector<int> dialog_pids() const {
        auto state = app->dialogs.shared();
        std::lock_guard lock(state->mu);
        std::vector<int> pids;
        for (const auto& e : state->entries) pids.push_back(e->child.pid());
        return pids;
    }
    bool running(int pid) const {
        for (int p : dialog_pids())
            if (p == pid) return true;
        return false;
    }
    // The dialog's visible window, once it has one.
    std::optional<std::string> window_of(int pid) const {
        Ran r = run_x_tool(x->display(), {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
        std::istringstream lines(r.out);
        std::string first;
        if (r.code != 0 || !std::getline(lines, first) || first.empty()) return std::nullopt;
        return first;
    }
    // Sends `keys` (xdotool words after the window's focus) to the dialog
    // until its process has ended; false when it never did.
    bool drive(int pid, const std::function<void(const std::string& window)>& keys) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        while (running(pid)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (auto w = window_of(pid)) {
                focus(*w);
                keys(*w);
                // Give this round the chance to close the dialog before the next.
                const auto round = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (running(pid) && std::chrono::steady_clock::now() < round)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return true;
    }
    void focus(const std::string& window) { run_x_tool(x->display(), {"xdotool", "windowfocus", "--sync", window}); }
    void key(const std::string& keys) { run_x_tool(x->display(), {"xdotool", "key", keys}); }
    // A selection's text as xclip reads it; empty when nobody holds it. The
    // owner answers from its event loop, so a read gives up after 20 s.
    std::string selection(const char* which) {
        Ran r = run_x_tool(x->display(), {"timeout", "20", "xclip", "-selection", which, "-o"});
        return r.code == 0 ? r.out : std::string();
    }
    // The text of the entry that has the focus in `window`: Ctrl+A selects it
    // all, which makes it the selection. Harmless anywhere else in a chooser.
    std::string focused_text(const std::string& window) {
        focus(window);
        key("ctrl+a");
        return selection("primary");
    }
    // Puts `p` into the dialog's location entry and presses Return once the
    // entry holds it, until the dialog's process has ended; false when it
    // never did.
    bool choose(int pid, const fs::path& p) {
        const fs::path text = dir / "clipboard.txt";
        std::ofstream(text, std::ios::binary | std::ios::trunc) << p.string();
        // xclip in the foreground holds the clipboard until it is killed (or
        // its server goes).
        auto holder = start_x_tool(x->display(), {"xclip", "-quiet", "-selection", "clipboard", "-i", text.string()});
        if (!holder) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        auto past = [&] { return std::chrono::steady_clock::now() > deadline; };
        while (selection("clipboard") != p.string()) {
            if (past()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Polls `done` up to 5 s (more rounds follow on a slower machine).
        auto within_round = [&](const std::function<bool()>& done) {
            const auto round = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done() && std::chrono::steady_clock::now() < round)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        };
        while (running(pid)) {
            if (past()) return false;
            const auto w = window_of(pid);
            if (!w) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (focused_text(*w) == p.string()) {
                key("Return");
                within_round([&] { return !running(pid); });
                continue;
            }
            key("ctrl+v");
            within_round([&] { return !running(pid) || focused_text(*w) == p.string(); });
        }
        return true;
    }
    std::vector<AppMessage> messages() {
        std::vector<AppMessage> out;
        while (auto m = app->messages_rx->try_recv()) out.push_back(std::move(*m));
        return out;
    }
    // A level in the test's home.
    fs::path level(const std::string& name) {
        const fs::path p = dir / "home" / name;
        std::ofstream(p) << "a level";
        return p;
    }
};

TEST_F(DialogWindowFixture, ThePathPutIntoTheOpenDialogArrives) {
    const fs::path a = level("a.zemt");
    open_level_dialog(*app, tk.repaint_handle());
    ASSERT_FALSE(app->notice.has_value()) << *app->notice;
    const auto pids = dialog_pids();
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_TRUE(choose(pids[0], a));
    auto got = messages();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<OpenLevel>(got[0]));
    EXPECT_EQ(std::get<OpenLevel>(got[0]).path, a);
    EXPECT_GE(tk.repaints_from_threads(), 1);
}

TEST_F(DialogWindowFixture, EscapeSendsNothing) {
    open_level_dialog(*app, tk.repaint_handle());
    const auto pids = dialog_pids();
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_TRUE(drive(pids[0], [&](const std::string&) { key("Escape"); }));
    EXPECT_TRUE(messages().empty());
}

TEST_F(DialogWindowFixture, TwoDialogsOpenAtOnceBothDeliver) {
    const fs::path a = level("a.zemt"), b = level("b.vusk");
    open_level_dialog(*app, tk.repaint_handle());
    open_level_dialog(*app, tk.repaint_handle());
    const auto pids = dialog_pids();
    ASSERT_EQ(pids.size(), 2u);
    // Both are up before either is answered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while ((!window_of(pids[0]) || !window_of(pids[1])) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(choose(pids[1], b));
    EXPECT_TRUE(running(pids[0]));
    ASSERT_TRUE(choose(pids[0], a));
    std::set<fs::path> paths;
    for (const AppMessage& m : messages()) {
        ASSERT_TRUE(std::holds_alternative<OpenLevel>(m));
        paths.insert(std::get<OpenLevel>(m).path);
    }
    EXPECT_EQ(paths, (std::set<fs::path>{a, b}));
}

}  // namespace
