#pragma once
// A helper for tests of waits that must end: the work runs under a deadline,
// and a deadlock fails the test in its own time rather than in the test
// runner's.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <string_view>
#include <thread>

namespace platform::testutil {

// Runs `fn` on a thread of its own and returns once it has returned (raising
// again what it raised). When it has not returned within `limit`, prints that
// `what` never ended and ends the process with a failure at once: the threads
// stuck in it may still use the test's objects, so the test cannot go on.
inline void finish_within(std::chrono::seconds limit, std::string_view what, const std::function<void()>& fn) {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread runner([&] {
        try {
            fn();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    if (ended.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %.*s did not end within %lld s (a wait that never ends)\n",
                     static_cast<int>(what.size()), what.data(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(1);
    }
    runner.join();
    ended.get();
}

}  // namespace platform::testutil
