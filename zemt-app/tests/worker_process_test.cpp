// The worker process, started as a child over scripted services: hello
// first, the one request line and its refusals, `failed` and `bye`, and the
// exit codes (0, 1, 2 when standard input ends early, 101 for a fault outside
// a job). Also the log filter both processes use.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-app/tests/worker_child.hpp"
#include "zemt-app/worker/worker.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using zemt::app::testing::fake_worker_program;
using zemt::app::testing::tags_of;
using zemt::app::testing::WorkerChild;
using platform::log::Level;

zp::Request list_request() { return zp::request::List{zp::source::Pk3{{"/games/baseoa"}}}; }

zp::Request bake_request(const fs::path& dir, std::vector<std::string> maps) {
    zp::request::Bake b{zp::source::Pk3{{"/games/baseoa"}}, {}};
    for (auto& m : maps) {
        zp::BakeJob j;
        j.map = m;
        j.out = (dir / (m + ".zemt")).string();
        b.jobs.push_back(std::move(j));
    }
    return b;
}

TEST(WorkerProcess, HelloComesFirst) {
    WorkerChild w(fake_worker_program());
    w.send_request(list_request());
    auto hello = w.next_wire();
    ASSERT_TRUE(hello);
    EXPECT_EQ(std::get<zp::wire::Hello>(*hello), (zp::wire::Hello{1, "0.12.0", {"q3"}, 3, 5ull << 30}));
    EXPECT_EQ(tags_of(w.rest()), (std::vector<std::string>{"mounted", "list", "bye"}));
    EXPECT_EQ(w.wait(), 0);
}

// Request lines the worker refuses, with its input kept open: hello,
// failed, bye and exit code 1.
TEST(WorkerProcess, RefusedRequestLines) {
    const std::string good = *zp::write_request_json(list_request());
    struct Case {
        std::string input;
        std::string message_start;
        std::string first_chain;
    };
    const std::vector<Case> cases = {
        {"\n", "parse the request: EOF while parsing a value", "parse the request"},
        {good + " " + good + "\n", "parse the request: trailing characters at line 1 column", "parse the request"},
        {good + "x\n", "parse the request: trailing characters at line 1 column", "parse the request"},
        {"{\"op\":\"fly\"}\n", "parse the request: unknown variant `fly`", "parse the request"},
        {"{\"op\":\"list\",\"source\":{\"kind\":\"pk3\",\"paths\":[\"\xff\"]}}\n",
         "read the request: stream did not contain valid UTF-8", "read the request"},
    };
    for (const Case& k : cases) {
        WorkerChild w(fake_worker_program());
        w.send(k.input);
        auto all = w.rest();
        ASSERT_EQ(tags_of(all), (std::vector<std::string>{"hello", "failed", "bye"})) << k.input;
        const auto& f = std::get<zp::wire::Failed>(all[1]).failure;
        EXPECT_EQ(f.kind, zp::FailureKind::Refused);
        EXPECT_TRUE(f.message.starts_with(k.message_start)) << f.message;
        ASSERT_EQ(f.chain.size(), 2u);
        EXPECT_EQ(f.chain[0], k.first_chain);
        EXPECT_EQ(k.first_chain + ": " + f.chain[1], f.message);
        EXPECT_EQ(w.wait(), 1) << k.input;
    }
}

// Blanks and a carriage return before the line feed are taken; lines after
// the request are read and thrown away, never parsed.
TEST(WorkerProcess, AcceptedRequestLines) {
    const std::string good = *zp::write_request_json(list_request());
    for (const std::string& input : {good + " \t\r\n", good + "\n{not json\n[1,2]\n"}) {
        WorkerChild w(fake_worker_program());
        w.send(input);
        EXPECT_EQ(tags_of(w.rest()), (std::vector<std::string>{"hello", "mounted", "list", "bye"})) << input;
        EXPECT_EQ(w.wait(), 0) << input;
    }
}

// A later line that is not UTF-8 ends the watcher's reading as the end of
// the input does.
TEST(WorkerProcess, ALaterLineThatIsNotUtf8EndsTheWorker) {
    platform::testutil::TempDir dir;
    WorkerChild w(fake_worker_program());
    w.send_request(bake_request(dir.path(), {"slow"}));
    std::vector<std::string> seen;
    while (auto m = w.next_wire()) {
        seen.push_back(tags_of({*m})[0]);
        if (seen.back() == "bake:stage") break;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"hello", "mounted", "job_start", "bake:stage"}));
    w.send("fine\n\xc3\x28\n");
    EXPECT_EQ(w.next_line(), std::nullopt);
    EXPECT_EQ(w.wait(), 2);
}

TEST(WorkerProcess, InputClosedDuringABakeEndsWithTwoAndNothingMore) {
    platform::testutil::TempDir dir;
    WorkerChild w(fake_worker_program());
    w.send_request(bake_request(dir.path(), {"slow", "dm1"}));
    std::vector<std::string> seen;
    while (auto m = w.next_wire()) {
        seen.push_back(tags_of({*m})[0]);
        if (seen.back() == "bake:stage") break;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"hello", "mounted", "job_start", "bake:stage"}));
    const int pid = w.pid();
    w.close_stdin();
    EXPECT_EQ(w.next_line(), std::nullopt);
    EXPECT_EQ(w.wait(), 2);
    // The worker takes the running job's staging folder with it.
    EXPECT_FALSE(fs::exists(dir / (".zemt-partial-" + std::to_string(pid))));
}

TEST(WorkerProcess, EveryJobFailingStillEndsWithZero) {
    platform::testutil::TempDir dir;
    WorkerChild w(fake_worker_program());
    w.send_request(bake_request(dir.path(), {"refuse", "throw-int", "fault"}));
    auto all = w.rest();
    EXPECT_EQ(tags_of(all), (std::vector<std::string>{"hello", "mounted", "job_start", "job_done", "job_start",
                                                      "job_done", "job_start", "job_done", "bye"}));
    for (const auto& m : all) {
        if (auto* d = std::get_if<zp::wire::JobDone>(&m)) {
            EXPECT_TRUE(d->failure);
        }
    }
    EXPECT_EQ(w.wait(), 0);
}

TEST(WorkerProcess, AFaultingJobIsAPanicAndTheNextBakes) {
    platform::testutil::TempDir dir;
    WorkerChild w(fake_worker_program());
    w.send_request(bake_request(dir.path(), {"fault", "dm2"}));
    std::vector<zp::wire::JobDone> done;
    for (auto& m : w.rest())
        if (auto* d = std::get_if<zp::wire::JobDone>(&m)) done.push_back(*d);
    ASSERT_EQ(done.size(), 2u);
    ASSERT_TRUE(done[0].failure);
    EXPECT_EQ(done[0].failure->kind, zp::FailureKind::Panic);
    const std::string& text = done[0].failure->message;
    const auto at = text.rfind(" at ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string place = text.substr(at + 4);
    const auto colon = place.rfind(':');
    ASSERT_NE(colon, std::string::npos) << text;
    EXPECT_TRUE(place.substr(0, colon).ends_with("fake_services.cpp")) << text;
    EXPECT_GT(std::stoi(place.substr(colon + 1)), 0) << text;
    EXPECT_EQ(done[1].failure, std::nullopt);
    EXPECT_TRUE(fs::exists(dir / "dm2.zemt"));
    EXPECT_EQ(w.wait(), 0);
}

TEST(WorkerProcess, AFaultOutsideAJobEndsWith101AndNothingMore) {
    platform::testutil::TempDir dir;
    for (const zp::Request& r : {list_request(), bake_request(dir.path(), {"dm1"})}) {
        WorkerChild w(fake_worker_program(), {{"ZEMT_FAKE_WORKER", "mount-fault"}});
        w.send_request(r);
        EXPECT_EQ(tags_of(w.rest()), (std::vector<std::string>{"hello"}));
        EXPECT_EQ(w.wait(), 101);
    }
}

// Out of memory on a thread nothing guards ends the process, as any escaped
// throw does, but as the memory refusal of the job that ran: its staging
// folder removed, the older level kept, and a bye.
TEST(WorkerProcess, RunningOutOfMemoryOnAnyThreadIsTheJobsRefusal) {
    platform::testutil::TempDir dir;
    { std::ofstream(dir / "thread-bad-alloc.zemt") << "older"; }
    WorkerChild w(fake_worker_program());
    w.send_request(bake_request(dir.path(), {"dm1", "thread-bad-alloc", "dm2"}));
    const int pid = w.pid();
    auto all = w.rest();
    EXPECT_EQ(tags_of(all), (std::vector<std::string>{"hello", "mounted", "job_start", "bake:stage", "bake:progress",
                                                      "bake:stage", "bake:report", "bake:timings", "bake:wrote",
                                                      "job_done", "job_start", "job_done", "bye"}));
    ASSERT_FALSE(all.empty());
    std::vector<zp::wire::JobDone> done;
    for (auto& m : all)
        if (auto* d = std::get_if<zp::wire::JobDone>(&m)) done.push_back(*d);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_FALSE(done[0].failure);
    EXPECT_EQ(done[1].index, 1u);
    ASSERT_TRUE(done[1].failure);
    EXPECT_EQ(done[1].failure->kind, zp::FailureKind::Refused);
    EXPECT_EQ(done[1].failure->message, "the bake ran out of memory (it plans with 5 GiB)");
    EXPECT_EQ(w.wait(), 1);
    EXPECT_FALSE(fs::exists(dir / (".zemt-partial-" + std::to_string(pid))));
    std::ifstream older(dir / "thread-bad-alloc.zemt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older");
    EXPECT_FALSE(fs::exists(dir / "dm2.zemt"));
}

TEST(WorkerProcess, AFailedRequestIsFailedThenBye) {
    WorkerChild w(fake_worker_program(), {{"ZEMT_FAKE_WORKER", "mount-error"}});
    w.send_request(list_request());
    auto all = w.rest();
    ASSERT_EQ(tags_of(all), (std::vector<std::string>{"hello", "failed", "bye"}));
    EXPECT_EQ(std::get<zp::wire::Failed>(all[1]).failure,
              (zp::Failure{zp::FailureKind::Refused, "--pk3 /nowhere: no such file or directory: /nowhere",
                           {"--pk3 /nowhere", "no such file or directory: /nowhere"}}));
    EXPECT_EQ(w.wait(), 1);
}

TEST(WorkerProcess, LogRecordsTravelAsLogMessages) {
    WorkerChild w(fake_worker_program(), {{"ZEMT_FAKE_WORKER", "noisy-stdout"}});
    w.send_request(list_request());
    auto all = w.rest();
    EXPECT_EQ(tags_of(all), (std::vector<std::string>{"hello", "log", "mounted", "list", "bye"}));
    EXPECT_EQ(std::get<zp::wire::Log>(all[1]), (zp::wire::Log{"warn", "listed after the bad line"}));
    EXPECT_EQ(w.wait(), 0);
}

TEST(WorkerLog, TheFilterOfBothProcesses) {
    using zemt::app::worker::log_passes;
    struct Case {
        Level level;
        std::string target;
        bool passes;
    };
    const std::vector<Case> cases = {
        {Level::Error, "wgpu_core::device", true},  {Level::Warn, "mesa", true},
        {Level::Warn, "", true},                    {Level::Info, "zemt_bake::q3::pk3", true},
        {Level::Info, "zemt", true},                {Level::Info, "zem", false},
        {Level::Info, "Zemt_bake", false},          {Level::Info, "naga::front", false},
        {Level::Info, "", false},                   {Level::Info, "zemtx", true},
        {Level::Debug, "zemt_bake", false},         {Level::Trace, "zemt_bake", false},
    };
    for (const Case& k : cases) EXPECT_EQ(log_passes(k.level, k.target), k.passes) << k.target;
    EXPECT_EQ(zemt::app::worker::log_level_word(Level::Warn), "warn");
    EXPECT_EQ(zemt::app::worker::log_level_word(Level::Error), "error");
    EXPECT_EQ(zemt::app::worker::log_level_word(Level::Info), "info");
}

}  // namespace
