// The launcher and its pipe readers: line ends, messages against text, the
// reader that stops at a line that is not UTF-8, the environment a child
// gets, the request line it is sent, launch failures, and a dropped run
// whose child ends by itself and is reaped.

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/utf8.hpp"
#include "platform/testing.hpp"
#include "zemt-app/app_log.hpp"
#include "zemt-app/launch.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/worker_child.hpp"
#include "zemt-proto/protocol.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using zemt::app::RepaintHandle;
using zemt::app::WorkerLine;
using zemt::app::WorkerLines;
using zemt::app::WorkerRun;
using zemt::app::WorkerText;
using zemt::app::testing::fake_worker_program;
using platform::testutil::as_bytes;

struct ReadResult {
    std::vector<WorkerLine> lines;
    int repaints = 0;
    bool finished = false;
};

// Feeds the bytes through a real pipe into one reader body, run here.
ReadResult read_through(const std::string& bytes, bool stderr_reader) {
    auto pipe = platform::make_pipe();
    EXPECT_TRUE(pipe);
    auto [r, w] = std::move(*pipe);
    std::thread writer([&w, bytes] {
        EXPECT_TRUE(w.write_all(as_bytes(bytes)));
        w.close();
    });
    auto channel = std::make_shared<WorkerLines>();
    auto repaints = std::make_shared<std::atomic<int>>(0);
    RepaintHandle repaint([repaints] { ++*repaints; });
    auto sender = platform::Sender<WorkerLine>::of(channel);
    if (stderr_reader)
        zemt::app::read_worker_stderr(std::move(sender), repaint, std::move(r));
    else
        zemt::app::read_worker_stdout(std::move(sender), repaint, std::move(r));
    writer.join();
    ReadResult out;
    while (auto l = channel->try_recv()) out.lines.push_back(std::move(*l));
    out.repaints = *repaints;
    out.finished = channel->finished();
    return out;
}

WorkerLine text(std::string t) { return WorkerText{std::move(t)}; }

TEST(WorkerLaunch, StdoutLinesAndTheirEnds) {
    struct Case {
        std::string bytes;
        std::vector<WorkerLine> lines;
    };
    const std::vector<Case> cases = {
        {"abc\r\n", {text("abc")}},
        {"abc\r", {text("abc\r")}},  // no line feed: the carriage return stays
        {"abc", {text("abc")}},
        {"\n", {text("")}},
        {"a\r\r\n", {text("a\r")}},
        {"one\ntwo\n", {text("one"), text("two")}},
        {"ok\nbad \xff\nlost\n", {text("ok")}},  // stops at the first line that is not UTF-8
        {"", {}},
    };
    for (const Case& k : cases) {
        auto r = read_through(k.bytes, false);
        EXPECT_EQ(r.lines, k.lines) << platform::debug_quoted(k.bytes);
        EXPECT_EQ(r.repaints, static_cast<int>(k.lines.size()));  // no repaint when it stops
        EXPECT_TRUE(r.finished);  // its only sender is gone
    }
}

TEST(WorkerLaunch, StderrLinesAreMessagesOnlyWhenWholeAndAlone) {
    const std::string bye = R"({"ev":"bye"})";
    const WorkerLine bye_line = zp::Wire{zp::wire::Bye{}};
    struct Case {
        std::string bytes;
        std::vector<WorkerLine> lines;
    };
    const std::vector<Case> cases = {
        {bye + "\n", {bye_line}},
        {" \t" + bye + " \r\n", {bye_line}},
        {bye + "x\n", {text(bye + "x")}},
        {bye + bye + "\n", {text(bye + bye)}},
        {bye + " " + bye + "\n", {text(bye + " " + bye)}},
        {"\n", {text("")}},
        {"plain words\n", {text("plain words")}},
        {R"({"ev":"log","level":"warn","message":"a\nb"})" "\n", {zp::Wire{zp::wire::Log{"warn", "a\nb"}}}},
        {R"({"ev":"nope"})" "\n", {text(R"({"ev":"nope"})")}},
    };
    for (const Case& k : cases) {
        auto r = read_through(k.bytes, true);
        EXPECT_EQ(r.lines, k.lines) << k.bytes;
        EXPECT_EQ(r.repaints, static_cast<int>(k.lines.size()) + 1);  // and one more at its end
        EXPECT_TRUE(r.finished);
    }
}

TEST(WorkerLaunch, ChildEnvironment) {
    EXPECT_EQ(zemt::app::worker_environment(12, 24),
              (std::vector<std::pair<std::string, std::string>>{{"ZEMT_BAKE_THREADS", "12"}, {"ZEMT_BAKE_MEMORY", "24"}}));
    EXPECT_TRUE(zemt::app::worker_environment(0, 0).empty());
    EXPECT_EQ(zemt::app::worker_environment(0, 7),
              (std::vector<std::pair<std::string, std::string>>{{"ZEMT_BAKE_MEMORY", "7"}}));
    EXPECT_EQ(zemt::app::worker_environment(18446744073709551615ull, 4294967295u),
              (std::vector<std::pair<std::string, std::string>>{{"ZEMT_BAKE_THREADS", "18446744073709551615"},
                                                                {"ZEMT_BAKE_MEMORY", "4294967295"}}));
}

// A worker program that reports its arguments, the two variables and the
// request line it was sent, on standard output.
fs::path echo_worker(const platform::testutil::TempDir& dir) {
    const fs::path p = dir / "echo-worker";
    std::ofstream(p) << "#!/bin/sh\n"
                        "printf 'args=%s\\n' \"$*\"\n"
                        "printf 'threads=%s memory=%s\\n' \"${ZEMT_BAKE_THREADS-unset}\" \"${ZEMT_BAKE_MEMORY-unset}\"\n"
                        "IFS= read -r line; printf 'request=%s\\n' \"$line\"\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

std::vector<WorkerLine> drain(WorkerRun& run) {
    std::vector<WorkerLine> all;
    while (auto l = run.lines->recv_for(std::chrono::seconds(20))) all.push_back(std::move(*l));
    return all;
}

TEST(WorkerLaunch, TheChildGetsItsVariablesAndOneRequestLine) {
    platform::testutil::TempDir dir;
    const fs::path program = echo_worker(dir);
    const zp::Request request = zp::request::Probe{"/levels/dm1.zemt", true};
    const std::string line = *zp::write_request_json(request);
    zemt::app::testenv::EnvGuard env;
    env.set("ZEMT_BAKE_THREADS", "5");
    env.unset("ZEMT_BAKE_MEMORY");
    struct Case {
        std::uint64_t jobs;
        std::uint32_t memory;
        std::string seen;
    };
    for (const Case& k : {Case{12, 24, "threads=12 memory=24"}, Case{0, 0, "threads=5 memory=unset"},
                          Case{0, 3, "threads=5 memory=3"}}) {
        auto run = zemt::app::launch_worker(request, k.jobs, k.memory, RepaintHandle{}, program);
        ASSERT_TRUE(run) << run.error().to_string();
        EXPECT_EQ(run->op, "probe");
        EXPECT_FALSE(run->ended);
        const auto lines = drain(*run);
        EXPECT_EQ(lines, (std::vector<WorkerLine>{text("args=--worker"), text(k.seen), text("request=" + line)}));
        EXPECT_TRUE(run->lines->finished());
    }
}

TEST(WorkerLaunch, TheLaunchIsLoggedWithTheChildAndItsOp) {
    auto run = zemt::app::launch_worker(zp::request::List{zp::source::Pk3{{"/x"}}}, 0, 0, RepaintHandle{},
                                        fake_worker_program());
    ASSERT_TRUE(run);
    const auto lines = zemt::app::recent_log_lines();
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    ASSERT_GT(last.size(), 9u);
    EXPECT_EQ(last[2], ':');
    EXPECT_EQ(last[5], ':');
    EXPECT_EQ(last[8], ' ');
    EXPECT_EQ(last.substr(9), "worker " + std::to_string(run->child.pid()) + " started: list");
    drain(*run);
}

TEST(WorkerLaunch, AChildThatCannotStart) {
    platform::testutil::TempDir dir;
    auto run = zemt::app::launch_worker(zp::request::List{}, 0, 0, RepaintHandle{}, dir / "no-such-program");
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().to_string(), "start the bake worker: No such file or directory");
    EXPECT_EQ(run.error().chain(), std::vector<std::string>{"start the bake worker"});
}

// A worker that writes a line that is not UTF-8 on standard output loses the
// rest of its standard output; its messages still arrive.
TEST(WorkerLaunch, ABadStdoutLineStopsThatReaderOnly) {
    zemt::app::testenv::EnvGuard env;
    env.set("ZEMT_FAKE_WORKER", "noisy-stdout");
    auto run = zemt::app::launch_worker(zp::request::List{zp::source::Pk3{{"/x"}}}, 0, 0, RepaintHandle{},
                                        fake_worker_program());
    ASSERT_TRUE(run);
    std::vector<std::string> texts, tags;
    for (auto& l : drain(*run)) {
        if (auto* t = std::get_if<WorkerText>(&l))
            texts.push_back(t->text);
        else
            tags.emplace_back(zp::wire_tag(std::get<zp::Wire>(l)));
    }
    EXPECT_EQ(texts, std::vector<std::string>{"before the bad line"});
    EXPECT_EQ(tags, (std::vector<std::string>{"hello", "log", "mounted", "list", "bye"}));
}

// Dropping the run closes the child's input: the busy child ends itself
// (the watcher's exit code 2) and is reaped, never left a zombie.
TEST(WorkerLaunch, ADroppedRunEndsItsChildWithoutAKill) {
    platform::testutil::TempDir dir;
    zp::BakeJob job;
    job.map = "slow";
    job.out = (dir / "slow.zemt").string();
    int pid = 0;
    {
        auto run = zemt::app::launch_worker(zp::request::Bake{zp::source::Pk3{{"/x"}}, {job}}, 0, 0,
                                            RepaintHandle{}, fake_worker_program());
        ASSERT_TRUE(run);
        pid = run->child.pid();
        bool staged = false;
        while (auto l = run->lines->recv_for(std::chrono::seconds(20))) {
            auto* w = std::get_if<zp::Wire>(&*l);
            if (w && std::holds_alternative<zp::wire::Bake>(*w)) {
                staged = true;
                break;
            }
        }
        ASSERT_TRUE(staged);
    }
    const char state = platform::testutil::wait_until_gone(pid);
    EXPECT_EQ(state, 0) << "worker " << pid << " is still listed (state " << state << ")";
    // It ended in the middle of its job and took its staging folder with it.
    EXPECT_FALSE(fs::exists(dir / (".zemt-partial-" + std::to_string(pid))));
}

TEST(WorkerLaunch, UtcTimePrefix) {
    EXPECT_EQ(zemt::app::utc_time_prefix(0), "00:00:00 ");
    EXPECT_EQ(zemt::app::utc_time_prefix(86399'999'999'999ll), "23:59:59 ");
    EXPECT_EQ(zemt::app::utc_time_prefix(1'700'000'000'000'000'000ll), "22:13:20 ");
    EXPECT_EQ(zemt::app::utc_time_prefix(-1), "00:00:00 ");
}

TEST(WorkerLaunch, TheLogKeepsTheLast200Lines) {
    for (int i = 0; i < 250; ++i) zemt::app::log_line("line " + std::to_string(i));
    const auto lines = zemt::app::recent_log_lines();
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front().substr(9), "line 50");
    EXPECT_EQ(lines.back().substr(9), "line 249");
}

}  // namespace
