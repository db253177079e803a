#include "zemt-bake/ir/stage_thread.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/fault.hpp"

namespace zemt::bake::detail {

std::exception_ptr run_polled(const std::function<void()>& work, std::chrono::milliseconds period,
                              const std::function<void()>& poll) {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
    std::thread thread;
    try {
        thread = std::thread([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mu);
            done = true;
            cv.notify_all();
        });
    } catch (const std::system_error&) {
        platform::fault("failed to spawn thread");
    }
    std::unique_lock lock(mu);
    try {
        while (!done) {
            lock.unlock();
            poll();
            lock.lock();
            // Wakes early when the thread finishes; the next test then ends the loop.
            cv.wait_for(lock, period, [&] { return done; });
        }
    } catch (...) {
        // A poll that throws: the thread still owns borrowed state, so it is
        // waited for before the exception goes on.
        if (!lock.owns_lock()) lock.lock();
        cv.wait(lock, [&] { return done; });
        lock.unlock();
        thread.join();
        throw;
    }
    lock.unlock();
    thread.join();
    return error;
}

void stage_fault(std::string_view name, std::exception_ptr error) {
    std::string what = "the thread ended without a result";
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
            // Running out of memory is no fault of the stage: it goes on as
            // itself, for the job to refuse as the pool's threads do.
            throw;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "an exception that is not a std::exception";
        }
    }
    platform::fault(fmt::format("{}: {}", name, what));
}

}  // namespace zemt::bake::detail
