// The application log: its file in the data folder, the size rule at start,
// the kept lines, the time of day from an injected clock, multi-line
// entries, the facade's filter, whole lines from many threads, and the
// fault hook's PANIC lines (from a task and from std::terminate).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault.hpp"
#include "platform/log.hpp"
#include "platform/testing.hpp"
#include "zemt-app/app_log.hpp"
#include "zemt-app/tasks.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/test_files.hpp"

namespace fs = std::filesystem;
using zemt::app::testfiles::slurp;
using zemt::app::log_line;
using zemt::app::recent_log_lines;

namespace {

std::vector<std::string> file_lines(const fs::path& p) {
    std::vector<std::string> out;
    std::istringstream in(slurp(p));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The log's file and clock for one test; both put back after it.
struct LogFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    zemt::app::testenv::EnvGuard env;
    fs::path data() const { return dir / "state" / "zemt"; }
    fs::path log() const { return data() / "zemt-app.log"; }
    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        env.set("XDG_STATE_HOME", (dir / "state").string());
    }
    void TearDown() override {
        zemt::app::close_log_file();
        zemt::app::set_log_clock(nullptr);
        platform::log::set_sink(nullptr);
    }
};

std::int64_t clock_07_03_59() { return (7 * 3600 + 3 * 60 + 59) * 1'000'000'000ll + 86400ll * 19000 * 1'000'000'000ll; }
std::int64_t clock_before_1970() { return -123'456'789'000ll; }

TEST_F(LogFixture, TheFirstLineOfARunNamesTheProgramWithTheTime) {
    zemt::app::set_log_clock(clock_07_03_59);
    zemt::app::set_up_app_log();
    EXPECT_EQ(slurp(log()), "07:03:59 zemt-app 0.12.0 on linux x86_64\n");
    EXPECT_EQ(recent_log_lines(1), std::vector<std::string>{"07:03:59 zemt-app 0.12.0 on linux x86_64"});
}

TEST_F(LogFixture, AClockBefore1970GivesMidnight) {
    zemt::app::set_log_clock(clock_before_1970);
    log_line("early");
    EXPECT_EQ(recent_log_lines(1), std::vector<std::string>{"00:00:00 early"});
    EXPECT_EQ(zemt::app::utc_time_prefix(-1), "00:00:00 ");
    EXPECT_EQ(zemt::app::utc_time_prefix(86400ll * 1'000'000'000 + 1), "00:00:00 ");
}

// Exactly 4 MiB stays and is appended to; one byte more becomes the old log,
// replacing an older one, and the new log starts with the first line.
TEST_F(LogFixture, TheSizeRuleAtStart) {
    struct Case {
        std::uintmax_t size;
        bool moved;
    };
    for (const Case c : {Case{4'194'304, false}, Case{4'194'305, true}}) {
        SCOPED_TRACE(c.size);
        fs::remove_all(data());
        fs::create_directories(data());
        { std::ofstream(log(), std::ios::binary) << "x"; }
        fs::resize_file(log(), c.size);
        { std::ofstream(data() / "zemt-app.log.old", std::ios::binary) << "older"; }
        zemt::app::set_log_clock(clock_07_03_59);
        zemt::app::set_up_app_log();
        zemt::app::close_log_file();
        if (c.moved) {
            EXPECT_EQ(fs::file_size(data() / "zemt-app.log.old"), c.size);
            EXPECT_EQ(slurp(log()), "07:03:59 zemt-app 0.12.0 on linux x86_64\n");
        } else {
            EXPECT_EQ(slurp(data() / "zemt-app.log.old"), "older");
            EXPECT_EQ(fs::file_size(log()), c.size + 41);
        }
    }
}

TEST_F(LogFixture, The201stLineDropsTheFirst) {
    for (int i = 1; i <= 201; ++i) log_line("call " + std::to_string(i));
    const auto lines = recent_log_lines();
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front().substr(9), "call 2");
    EXPECT_EQ(lines.back().substr(9), "call 201");
    const auto newest = recent_log_lines(3);
    ASSERT_EQ(newest.size(), 3u);
    EXPECT_EQ(newest[0].substr(9), "call 199");
    EXPECT_EQ(newest[2].substr(9), "call 201");
    EXPECT_EQ(recent_log_lines(0).size(), 0u);
}

TEST_F(LogFixture, AMultiLineEntryIsOneKeptLineAndSeveralFileLinesWithOneTime) {
    zemt::app::set_log_clock(clock_07_03_59);
    ASSERT_TRUE(zemt::app::open_log_file(data()));
    log_line(zemt::app::panic_text("a.cpp", 3, 9, "first\nsecond"));
    EXPECT_EQ(recent_log_lines(1), std::vector<std::string>{"07:03:59 PANIC panicked at a.cpp:3:9:\nfirst\nsecond"});
    EXPECT_EQ(file_lines(log()), (std::vector<std::string>{"07:03:59 PANIC panicked at a.cpp:3:9:", "first", "second"}));
}

TEST_F(LogFixture, AnUnwritableDataFolderLeavesTheLinesInMemory) {
    fs::create_directories(dir.path());
    { std::ofstream(dir / "state") << "a file where the folder should be"; }
    zemt::app::set_up_app_log();
    log_line("still kept");
    EXPECT_EQ(recent_log_lines(1).at(0).substr(9), "still kept");
    EXPECT_EQ(slurp(dir / "state"), "a file where the folder should be");
    EXPECT_FALSE(fs::exists(dir / "home"));
}

TEST_F(LogFixture, TheFacadeKeepsWarningsAndOnlyTheProgramsOwnInfo) {
    ASSERT_TRUE(zemt::app::open_log_file(data()));
    zemt::app::install_log_sink(false);
    platform::log::info("tbb", "dropped");
    platform::log::info("zemt::bake", "kept info");
    platform::log::warn("png", "kept warning");
    platform::log::error("render", "kept error");
    platform::log::debug("zemt::bake", "dropped");
    std::vector<std::string> texts;
    for (const auto& l : file_lines(log())) texts.push_back(l.substr(9));
    EXPECT_EQ(texts, (std::vector<std::string>{"INFO zemt::bake: kept info", "WARN png: kept warning",
                                               "ERROR render: kept error"}));
}

TEST_F(LogFixture, EightThreadsLeaveWholeLines) {
    ASSERT_TRUE(zemt::app::open_log_file(data()));
    constexpr int kThreads = 8, kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            const std::string pad(200 + t * 37, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) log_line(fmt::format("thread {} line {} {}", t, i, pad));
        });
    for (auto& th : threads) th.join();
    const auto lines = file_lines(log());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    const std::regex whole(R"(\d\d:\d\d:\d\d thread (\d) line (\d+) ([a-h]+))");
    std::vector<int> next(kThreads, 0);
    for (const auto& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, whole)) << l.substr(0, 80);
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++);
        EXPECT_EQ(m[3].length(), 200 + t * 37);
        EXPECT_EQ(m[3].str().front(), 'a' + t);
    }
}

TEST(AppLogPanic, TheTextOfAFaultKeepsItsPlace) {
    int line = 0;
    std::exception_ptr caught;
    try {
        line = __LINE__ + 1;
        platform::fault("the index left its table");
    } catch (...) {
        caught = std::current_exception();
    }
    const std::string text = zemt::app::panic_text_of(caught);
    const std::string head = fmt::format("PANIC panicked at {}:{}:", __FILE__, line);
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(":\nthe index left its table")) << text;
    EXPECT_EQ(zemt::app::panic_text_of(std::make_exception_ptr(std::runtime_error("odd"))),
              "PANIC panicked at <unknown>:0:0:\nodd");
    EXPECT_EQ(zemt::app::panic_text_of(std::make_exception_ptr(7)), "PANIC panicked at <unknown>:0:0");
}

// A task that faults logs its PANIC line and ends without sending; the next
// task works as before.
TEST(AppTasks, AFaultingTaskLogsAndSendsNothing) {
    auto rx = zemt::app::spawn_task<int>(zemt::app::RepaintHandle{}, []() -> int {
        platform::fault("task broke\non two lines");
    });
    for (int i = 0; i < 2000 && !rx.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(rx.finished());
    EXPECT_FALSE(rx.try_recv());
    bool logged = false;
    for (const auto& l : recent_log_lines())
        if (l.find("PANIC panicked at ") != std::string::npos && l.ends_with(":\ntask broke\non two lines"))
            logged = true;
    EXPECT_TRUE(logged);

    std::atomic<int> repaints{0};
    auto ok = zemt::app::spawn_task<int>(zemt::app::RepaintHandle([&] { ++repaints; }), [] { return 41 + 1; });
    EXPECT_EQ(ok.recv_for(std::chrono::seconds(10)), 42);
    for (int i = 0; i < 2000 && repaints.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(repaints.load(), 1);
}

// A receiver dropped before the result: the task's send fails, nothing is
// repainted and the value is dropped.
TEST(AppTasks, ADroppedReceiverDropsTheResult) {
    std::atomic<bool> go{false}, done{false};
    std::atomic<int> repaints{0};
    auto value = std::make_shared<int>(5);
    std::weak_ptr<int> seen = value;
    {
        auto rx = zemt::app::spawn_task<std::shared_ptr<int>>(zemt::app::RepaintHandle([&] { ++repaints; }),
                                                              [&, value = std::move(value)]() mutable {
                                                                  while (!go) std::this_thread::yield();
                                                                  done = true;
                                                                  return std::move(value);
                                                              });
    }
    go = true;
    for (int i = 0; i < 2000 && !(done && seen.expired()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done);
    EXPECT_TRUE(seen.expired());
    EXPECT_EQ(repaints.load(), 0);
}

TEST(AppTasks, GameSettingEntryAddsADefaultEntryOnce) {
    zemt::app::Settings s;
    s.games["q3"].path = "/games/q3";
    zemt::app::GameSetting& fresh = zemt::app::game_setting_entry(s.games, "css");
    EXPECT_EQ(fresh, zemt::app::GameSetting{});
    fresh.extra.push_back("/maps");
    EXPECT_EQ(&zemt::app::game_setting_entry(s.games, "css"), &fresh);
    EXPECT_EQ(zemt::app::game_setting_entry(s.games, "q3").path, "/games/q3");
    EXPECT_EQ(s.games.size(), 2u);
    // The next settings write carries the new entry.
    auto text = zemt::app::write_settings_toml(s);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("css"), std::string::npos);
}

// std::terminate on a thread of the window process: the hook writes the
// PANIC line to the log file, then the previous handler ends the process.
TEST(AppLogPanicDeathTest, AnUncaughtFaultIsLoggedBeforeTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child runs this test again from its start: it finds the
    // parent's folder in the environment, and makes none (it ends by a
    // signal, running no destructor).
    const char* given = std::getenv("ZEMT_TEST_PANIC_LOG_DIR");
    std::optional<platform::testutil::TempDir> made;
    if (!given) made.emplace();
    const fs::path dir = given ? fs::path(given) : made->path();
    zemt::app::testenv::EnvGuard env;
    env.set("ZEMT_TEST_PANIC_LOG_DIR", dir.string());
    EXPECT_DEATH(
        {
            zemt::app::open_log_file(dir);
            zemt::app::install_fault_hook();
            std::thread([] { platform::fault("no recovery here"); }).join();
        },
        "");
    const std::string text = slurp(dir / "zemt-app.log");
    EXPECT_NE(text.find(" PANIC panicked at "), std::string::npos) << text;
    EXPECT_NE(text.find(":\nno recovery here\n"), std::string::npos) << text;
}

}  // namespace
