// The thread a stage's work runs on while the bake thread polls it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/fault.hpp"
#include "zemt-bake/ir/stage_thread.hpp"

namespace zb = zemt::bake;
using namespace std::chrono_literals;

TEST(IrStageThread, PollsOnTheCallingThreadWhileTheWorkRuns) {
    // The work finishes only after it has been polled three times.
    std::atomic<int> polls{0};
    std::thread::id caller = std::this_thread::get_id(), worker, poller;
    const int r = zb::run_stage_thread<int>(
        "probe worker", 1ms,
        [&] {
            worker = std::this_thread::get_id();
            while (polls.load() < 3) std::this_thread::sleep_for(1ms);
            return 42;
        },
        [&] {
            poller = std::this_thread::get_id();
            ++polls;
        });
    EXPECT_EQ(r, 42);
    EXPECT_GE(polls.load(), 3);
    EXPECT_EQ(poller, caller);
    EXPECT_NE(worker, caller);
}

TEST(IrStageThread, ThrowsBecomeTheStageFault) {
    struct Case {
        const char* name;
        std::function<int()> work;
        const char* text;
    };
    const Case cases[] = {
        {"texture encoder", [] () -> int { throw std::runtime_error("boom"); }, "texture encoder: boom"},
        {"probe worker", [] () -> int { throw 7; }, "probe worker: an exception that is not a std::exception"},
        {"probe worker", [] () -> int { platform::fault("inner"); }, "probe worker: inner"},
    };
    for (const Case& c : cases) {
        int polls = 0;
        try {
            (void)zb::run_stage_thread<int>(c.name, 1ms, c.work, [&] { ++polls; });
            ADD_FAILURE() << "no fault for " << c.text;
        } catch (const platform::Fault& f) {
            EXPECT_EQ(f.text(), c.text);
        }
    }
}

TEST(IrStageThread, RunningOutOfMemoryStaysItself) {
    // Not the stage's fault: the job turns it into its memory refusal.
    EXPECT_THROW((void)zb::run_stage_thread<int>(
                     "texture encoder", 1ms, []() -> int { throw std::bad_alloc(); }, [] {}),
                 std::bad_alloc);
}

TEST(IrStageThread, APollThatThrowsWaitsForTheWork) {
    std::atomic<bool> finished{false};
    EXPECT_THROW(zb::run_stage_thread<int>(
                     "texture encoder", 1ms,
                     [&] {
                         std::this_thread::sleep_for(20ms);
                         finished = true;
                         return 1;
                     },
                     [] { throw std::logic_error("reporter"); }),
                 std::logic_error);
    EXPECT_TRUE(finished.load());
}
