// The real zenity under Xvfb, started by the Open dialog's starter: the
// test types a level's path into the file chooser and presses Return, and
// OpenLevel arrives with that path; Escape sends nothing; two dialogs open
// at once each deliver their own. Skipped without Xvfb or zenity.
//
// There is no window manager and a file chooser takes keys only once it is
// ready, which no event announces: the test sends its keys again until the
// dialog's process has ended (each round is harmless to a dialog that is
// already closing), so a slow machine only takes more rounds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/testing.hpp"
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

    void SetUp() override {
        if (!platform::find_on_path("zenity")) GTEST_SKIP() << "zenity is not installed";
        if (!platform::find_on_path("xdotool")) GTEST_SKIP() << "xdotool is not installed";
        auto started = Xvfb::start();
        if (!started) GTEST_SKIP() << started.error();
        x.emplace(std::move(*started));
        env.isolate();
        env.set("HOME", (dir / "home").string());
        env.set("DISPLAY", x->display());
        fs::create_directories(dir / "home");
        AppHooks hooks;
        hooks.spawn_games_scan = [](App&, Toolkit&) {};
        app = create_app({&tk, false}, std::move(hooks));
        app->open_tool.reset();
        app->notice.reset();
    }
    void TearDown() override { app.reset(); }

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
                run_x_tool(x->display(), {"xdotool", "windowfocus", "--sync", *w});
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
    std::function<void(const std::string&)> type_path(const fs::path& p) {
        return [this, p](const std::string&) {
            run_x_tool(x->display(), {"xdotool", "key", "ctrl+l"});
            run_x_tool(x->display(), {"xdotool", "key", "ctrl+a"});
            run_x_tool(x->display(), {"xdotool", "type", "--delay", "15", p.string()});
            run_x_tool(x->display(), {"xdotool", "key", "Return"});
        };
    }
    std::vector<AppMessage> messages() {
        std::vector<AppMessage> out;
        while (auto m = app->messages_rx->try_recv()) out.push_back(std::move(*m));
        return out;
    }
    fs::path level(const std::string& name) {
        const fs::path p = dir / name;
        std::ofstream(p) << "a level";
        return p;
    }
};

TEST_F(DialogWindowFixture, ThePathTypedIntoTheOpenDialogArrives) {
    const fs::path a = level("a.zemt");
    open_level_dialog(*app, tk.repaint_handle());
    ASSERT_FALSE(app->notice.has_value()) << *app->notice;
    const auto pids = dialog_pids();
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_TRUE(drive(pids[0], type_path(a)));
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
    ASSERT_TRUE(drive(pids[0], [&](const std::string&) { run_x_tool(x->display(), {"xdotool", "key", "Escape"}); }));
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
    ASSERT_TRUE(drive(pids[1], type_path(b)));
    EXPECT_TRUE(running(pids[0]));
    ASSERT_TRUE(drive(pids[0], type_path(a)));
    std::set<fs::path> paths;
    for (const AppMessage& m : messages()) {
        ASSERT_TRUE(std::holds_alternative<OpenLevel>(m));
        paths.insert(std::get<OpenLevel>(m).path);
    }
    EXPECT_EQ(paths, (std::set<fs::path>{a, b}));
}

}  // namespace
