#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/channel.hpp"
#include "platform/error.hpp"
#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/testing_deadline.hpp"
#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"

using namespace platform;

TEST(Error, ChainIsOutermostFirst) {
    Error e("`.zemt` header is 12 bytes, not 64");
    e.context("read level").context("/tmp/a.zemt");
    EXPECT_EQ(e.to_string(), "/tmp/a.zemt: read level: `.zemt` header is 12 bytes, not 64");
    EXPECT_EQ(e.chain(), (std::vector<std::string>{"/tmp/a.zemt", "read level"}));
    EXPECT_EQ(fmt::format("{}", e), e.to_string());
}

static Result<int> half(int v) {
    if (v % 2) return failf("{} is odd", v);
    return v / 2;
}
static Result<int> quarter(int v) {
    ZEMT_TRY(int h, half(v));
    ZEMT_TRY(int q, half(h));
    return q;
}

TEST(Error, TryPropagates) {
    EXPECT_EQ(*quarter(8), 2);
    EXPECT_EQ(quarter(6).error().to_string(), "3 is odd");
}

TEST(Pool, MapKeepsInputOrderWithAnyThreadCount) {
    for (unsigned t : {1u, 2u, 8u}) {
        pool::with_threads(t, [&] {
            auto out = pool::map<std::size_t>(10000, [](std::size_t i) { return i * i; });
            ASSERT_EQ(out.size(), 10000u);
            for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i * i);
        });
    }
}

TEST(Pool, TryMapReportsLowestFailingIndexAndSkipsLaterWork) {
    for (unsigned t : {1u, 8u}) {
        pool::with_threads(t, [&] {
            std::atomic<int> started_after{0};
            auto r = pool::try_map<int>(
                5000,
                [&](std::size_t i) -> Result<int> {
                    if (i > 4000) started_after++;
                    if (i == 300 || i == 2000) return failf("item {} is bad", i);
                    return static_cast<int>(i);
                },
                1);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().to_string(), "item 300 is bad");
            // With one thread, nothing after the failure starts at all.
            if (t == 1) {
                EXPECT_EQ(started_after.load(), 0);
            }
        });
    }
}

TEST(Pool, NestedMapsRunInsideThePool) {
    pool::with_threads(4, [&] {
        auto out = pool::map<std::size_t>(16, [](std::size_t i) {
            auto inner = pool::map<std::size_t>(100, [i](std::size_t j) { return i + j; });
            std::size_t s = 0;
            for (auto v : inner) s += v;
            return s;
        });
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(out[i], 100 * i + 4950);
        EXPECT_EQ(pool::threads(), 4u);
    });
}

// Jobs started without waiting run, every one, before `wait` returns, with
// any thread count, from a thread outside the pool (the wait blocks it) and
// from a pool thread (the wait runs jobs, so one thread is enough); the first
// fault a job raises comes back from the wait, after every job has run.
TEST(Pool, StartedJobsHaveAllRunWhenTheWaitReturns) {
    using namespace std::chrono_literals;
    for (unsigned t : {1u, 2u, 8u}) {
        for (bool inside : {false, true}) {
            SCOPED_TRACE(std::to_string(t) + (inside ? " threads, from a pool thread" : " threads, from outside"));
            testutil::finish_within(60s, "the wait for started jobs", [&] {
                pool::with_threads(t, [&] {
                    auto body = [&] {
                        std::atomic<int> ran{0};
                        pool::Tasks jobs;
                        for (int i = 0; i < 200; ++i) jobs.start([&ran] { ran.fetch_add(1); });
                        jobs.wait();
                        EXPECT_EQ(ran.load(), 200);
                        for (int i = 0; i < 50; ++i)
                            jobs.start([&ran, i] {
                                ran.fetch_add(1);
                                if (i == 7) throw std::runtime_error("job 7 failed");
                            });
                        EXPECT_THROW(jobs.wait(), std::runtime_error);
                        EXPECT_EQ(ran.load(), 250);
                        jobs.wait();  // the fault was raised once
                    };
                    if (inside) pool::scope([&](pool::Scope&) { body(); });
                    else body();
                });
            });
        }
    }
}

// Run by MoreThreadsThanProcessorsStaysQuiet in a child pinned to one
// processor: four threads asked for are four threads, with or without a
// chosen count, and oneTBB says nothing about it on standard error.
TEST(PoolChild, FourThreadsOnOneProcessor) {
    if (!std::getenv("ZEMT_POOL_CHILD"))
        ZEMT_SKIP_HERE("the body of the child process Pool.MoreThreadsThanProcessorsStaysQuiet runs");
    ASSERT_EQ(pool::processor_count(), 1u);
    auto distinct_threads = [] {
        std::mutex mu;
        std::set<std::thread::id> ids;
        pool::map<int>(64, [&](std::size_t) {
            {
                std::lock_guard lock(mu);
                ids.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 0;
        });
        return ids.size();
    };
    pool::with_threads(4, [&] {
        EXPECT_EQ(pool::threads(), 4u);
        EXPECT_GT(distinct_threads(), 1u);
    });
    pool::set_threads(4);
    EXPECT_EQ(pool::threads(), 4u);
    EXPECT_GT(distinct_threads(), 1u);
}

// Runs one of the PoolChild tests in a child of this program pinned to one
// processor; gives its exit status and what it wrote on standard error.
namespace {
std::pair<int, std::string> run_child_on_one_processor(const std::string& test) {
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    const auto err = std::filesystem::temp_directory_path() / ("zemt-pool-child-" + std::to_string(::getpid()) + ".err");
    cpu_set_t saved, one;
    if (sched_getaffinity(0, sizeof saved, &saved) != 0) return {-1, "sched_getaffinity failed"};
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved)) ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // The child inherits this thread's processors.
    if (sched_setaffinity(0, sizeof one, &one) != 0) return {-1, "sched_setaffinity failed"};
    const std::string command =
        "ZEMT_POOL_CHILD=1 '" + exe.string() + "' --gtest_filter=" + test + " > /dev/null 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    sched_setaffinity(0, sizeof saved, &saved);
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(err);
    return {status, text};
}
}  // namespace

TEST(Pool, MoreThreadsThanProcessorsStaysQuiet) {
    const auto [status, text] = run_child_on_one_processor("PoolChild.FourThreadsOnOneProcessor");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "");
}

// Run by JobsWhoseTaskIsStillQueuedAtTheEndAreNotLost on one processor: the
// waiter does every job itself, so their queued tasks are still waiting for a
// pool thread when the local arenas go and the program ends.
TEST(PoolChild, WaiterDoesTheJobsOfQueuedTasks) {
    if (!std::getenv("ZEMT_POOL_CHILD"))
        ZEMT_SKIP_HERE("the body of the child process Pool.JobsWhoseTaskIsStillQueuedAtTheEndAreNotLost runs");
    for (int round = 0; round < 20; ++round) {
        pool::with_threads(1 + round % 2, [&] {
            std::vector<int> done(100, 0);
            pool::Tasks jobs;
            for (int i = 0; i < 100; ++i) jobs.start([&done, i] { done[i] = i; });
            jobs.wait();
            for (int i = 0; i < 100; ++i) ASSERT_EQ(done[i], i);
        });
    }
}

// Under the leak checker, a job whose task was still queued when its arena
// went or the program ended was reported as leaked, failing the program.
TEST(Pool, JobsWhoseTaskIsStillQueuedAtTheEndAreNotLost) {
    const auto [status, text] = run_child_on_one_processor("PoolChild.WaiterDoesTheJobsOfQueuedTasks");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "");
}

TEST(Channel, BoundedSendWaitsAndCloseDrains) {
    Channel<int> ch(2);
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(ch.send(i));
        ch.close();
    });
    int expect = 0;
    while (auto v = ch.recv()) EXPECT_EQ(*v, expect++);
    producer.join();
    EXPECT_EQ(expect, 100);
    EXPECT_FALSE(ch.send(5));
}

TEST(Channel, SendFailsWhenReceiverClosesWhileFull) {
    Channel<int> ch(1);
    ASSERT_TRUE(ch.send(1));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ch.close();
    });
    EXPECT_FALSE(ch.send(2));  // waits on the full channel, then sees the close
    closer.join();
}

TEST(File, PositionalIoAndShortReads) {
    testutil::TempDir dir;
    auto path = dir / "a.bin";
    auto f = File::open(path, Access::Truncate);
    ASSERT_TRUE(f) << f.error().to_string();
    ASSERT_TRUE(f->write_all_at(10, testutil::as_bytes("hello")));
    EXPECT_EQ(*f->size(), 15u);
    std::array<std::byte, 5> buf{};
    ASSERT_TRUE(f->read_exact_at(10, buf));
    EXPECT_EQ(std::memcmp(buf.data(), "hello", 5), 0);
    auto bad = f->read_exact_at(12, buf);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().chain().front(), "read " + path.string());
    auto huge = f->read_exact_at(UINT64_MAX - 2, buf);
    ASSERT_FALSE(huge);
    ASSERT_TRUE(f->set_len(3));
    EXPECT_EQ(*f->size(), 3u);
    ASSERT_TRUE(f->sync());
}

TEST(File, OpenErrorsNameTheOperationAndPath) {
    testutil::TempDir dir;
    auto missing = dir / "missing.zemt";
    auto f = File::open(missing, Access::Read);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().to_string(), "open " + missing.string() + ": No such file or directory");
    auto st = stat_if_exists(missing);
    ASSERT_TRUE(st);
    EXPECT_FALSE(st->has_value());
}

TEST(File, TwoHandlesInOneProcessExcludeEachOther) {
    testutil::TempDir dir;
    auto path = dir / "lock";
    auto a = File::open(path, Access::Create);
    auto b = File::open(path, Access::Create);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->lock_exclusive());
    std::atomic<bool> got{false};
    std::thread t([&] {
        ASSERT_TRUE(b->lock_exclusive());
        got = true;
        ASSERT_TRUE(b->unlock());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    ASSERT_TRUE(a->unlock());
    t.join();
    EXPECT_TRUE(got.load());
}

TEST(File, AtomicWriteReplacesAndReadFileCapsSize) {
    testutil::TempDir dir;
    auto path = dir / "shared.json";
    ASSERT_TRUE(write_file_atomic(path, testutil::as_bytes("one")));
    ASSERT_TRUE(write_file_atomic(path, testutil::as_bytes("second")));
    auto data = read_file(path, 100);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data()), data->size()), "second");
    auto capped = read_file(path, 3);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().to_string(),
              "read " + path.string() + ": 6 bytes, over the 3 bytes this file may have");
    std::size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary left behind
}

TEST(File, ReadRegularFileNeverWaitsOnOtherKinds) {
    testutil::TempDir dir;
    auto path = dir / "x.vmt";
    ASSERT_TRUE(write_file_atomic(path, testutil::as_bytes("whole file")));
    auto data = read_regular_file(path, 100);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data()), data->size()), "whole file");
    auto capped = read_regular_file(path, 9);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().to_string(), "read " + path.string() + ": 10 bytes, over the 9 bytes this file may have");
    // A FIFO without a writer is refused at once, not waited on; a folder and a missing file fail as opens.
    auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    auto f = read_regular_file(fifo, 100);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().to_string(), fifo.string() + " is not a regular file");
    auto folder = read_regular_file(dir.path(), 100);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().to_string(), "open " + dir.path().string() + ": Is a directory");
    auto missing = read_regular_file(dir / "none", 100);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "open " + (dir / "none").string() + ": No such file or directory");
}
