// Quitting during a bake, in the built zemt under Xvfb with real keys and
// clicks: OpenArena's aggressor baked through the New bake window; Ctrl+Q
// and then the window manager's close while its worker runs both hold the
// window open behind "A bake is running"; "Keep baking" lets the map finish
// (its level appears); a second bake quit with "Quit anyway" ends the
// program with the worker killed and reaped, no partial output left and
// the worker's end in the log. The worker is stopped (SIGSTOP) while the
// dialog is answered, so a fast machine cannot finish the map first.
// Skipped without Xvfb or OpenArena.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/test_files.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-app/ui/tests/new_bake_clicks.hpp"
#include "zemt-app/ui/tool_windows.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app::testx;

// The bake worker the window runs: its child whose command line holds
// "--worker" and that is not a zombie; -1 when there is none.
int bake_worker_of(int parent) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid != parent || state == 'Z') continue;
        const std::string cmd = zemt::app::testfiles::slurp(e.path() / "cmdline");
        if (cmd.find("--worker") != std::string::npos) return std::stoi(name);
    }
    return -1;
}

std::vector<std::string> partial_entries(const fs::path& out) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec))
        if (e.path().filename().string().starts_with(".zemt-partial-")) found.push_back(e.path().filename().string());
    return found;
}

// While a bake runs the window never comes to rest (the status bar's
// spinner asks for frames): the items of a frame drawn a moment after `pred`
// first held, when a dialog sized by its content has settled.
std::optional<Items> steady(ZemtWindow& w, const std::function<bool(const Items&)>& pred,
                            std::chrono::seconds limit = std::chrono::seconds(60)) {
    if (!w.wait_for(pred, limit)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return w.wait_for(pred, limit);
}

TEST(WindowQuit, ABakeSurvivesQuitUntilTheUserConfirms) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    const fs::path baseoa = zemt::bake::testing::baseoa_folder();
    if (!fs::exists(baseoa / "pak4-textures.pk3")) ZEMT_NEEDS_INSTALL("no pak4-textures.pk3 in " << baseoa.string());
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home", out = dir / "out";
    // Quake III's folder: baseq3 holds OpenArena's archives, pak0.pk3 one of them.
    zemt::app::testing::openarena_as_q3(dir / "oa");
    save_manual_q3_settings(home, dir / "oa", out);
    if (HasFatalFailure()) return;
    ZemtWindow w(x, home);
    ASSERT_TRUE(w.started());

    // New bake: Quake III (OpenArena's files), aggressor, fast, Bake.
    queue_fast_aggressor_bake(w);
    if (HasFatalFailure()) return;

    // The map bakes; its worker is held still.
    auto f = w.wait_for([](const Items& i) { return i.has("selectable", "\u25b6 aggressor"); }, std::chrono::seconds(120));
    ASSERT_TRUE(f) << w.stderr_text();
    int worker = -1;
    for (int i = 0; i < 200 && worker < 0; ++i) {
        worker = bake_worker_of(w.pid());
        if (worker < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(worker, 0);
    ASSERT_EQ(::kill(worker, SIGSTOP), 0);

    // Ctrl+Q, then the window manager's close: the window stays, and asks.
    const auto asks = [](const Items& i) {
        return i.has("window", "A bake is running") && i.has("text", zemt::app::ui::kQuitText) &&
               i.has("button", "Keep baking") && i.has("button", "Quit anyway");
    };
    for (const bool by_manager : {false, true}) {
        SCOPED_TRACE(by_manager ? "the window manager's close" : "Ctrl+Q");
        if (by_manager)
            w.close();
        else
            w.key("ctrl+q");
        f = steady(w, asks);
        ASSERT_TRUE(f) << w.stderr_text();
        EXPECT_FALSE(w.wait_exit(std::chrono::milliseconds(300)));
        w.click(*f->find("button", "Keep baking"));
        f = steady(w, [](const Items& i) { return !i.has("window", "A bake is running"); });
        ASSERT_TRUE(f) << w.stderr_text();
        EXPECT_FALSE(w.wait_exit(std::chrono::milliseconds(300)));
        EXPECT_EQ(::kill(worker, 0), 0) << "the worker was not kept";
    }

    // Kept baking: the level appears.
    ASSERT_EQ(::kill(worker, SIGCONT), 0);
    f = w.wait_for([](const Items& i) { return i.has("selectable", "\u2714 aggressor"); }, std::chrono::seconds(300));
    ASSERT_TRUE(f) << w.stderr_text();
    EXPECT_TRUE(fs::is_regular_file(out / "aggressor.zemt"));
    const auto first_bytes = fs::file_size(out / "aggressor.zemt");

    // Bake again, and quit for good during it.
    f = steady(w, [](const Items& i) { return i.has("button", "Bake again"); });
    ASSERT_TRUE(f) << w.stderr_text();
    const UiItem* again = f->find("button", "Bake again");
    ASSERT_TRUE(again) << zemt::app::testfiles::slurp(w.items_file());
    w.click(*again);
    f = w.wait_for([](const Items& i) { return i.has("selectable", "\u25b6 aggressor"); }, std::chrono::seconds(120));
    ASSERT_TRUE(f) << w.stderr_text();
    int second = -1;
    for (int i = 0; i < 200 && (second < 0 || second == worker); ++i) {
        second = bake_worker_of(w.pid());
        if (second < 0 || second == worker) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(second, 0);
    ASSERT_NE(second, worker);
    ASSERT_EQ(::kill(second, SIGSTOP), 0);
    w.key("ctrl+q");
    f = steady(w, asks);
    ASSERT_TRUE(f) << w.stderr_text();
    w.click(*f->find("button", "Quit anyway"));
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();

    // The worker was killed and reaped (its process id names no process),
    // nothing partial is left, the finished level stays as it was, and the
    // log says how the worker ended.
    EXPECT_NE(::kill(second, 0), 0);
    EXPECT_EQ(partial_entries(out), std::vector<std::string>{});
    EXPECT_EQ(fs::file_size(out / "aggressor.zemt"), first_bytes);
    const std::string log = zemt::app::testfiles::slurp(home / ".local" / "state" / "zemt" / "zemt-app.log");
    EXPECT_NE(log.find("worker " + std::to_string(second) + " (bake) stopped: the window quit during the bake"),
              std::string::npos)
        << log;
}

}  // namespace
