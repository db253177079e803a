#pragma once
// Background tasks of the window: every slow piece of work runs on a
// thread of its own that holds only its inputs, the sending end of an
// unbounded channel and the repaint handle. It sends its one result and
// asks for a frame; the window thread polls the receiver once per frame.
// Replacing or dropping the receiver is how a stale result is discarded:
// its send then fails and the thread drops the value. A fault in a task is
// logged as a PANIC line and the task ends without sending.
//
// Nobody waits for a task while the window runs, but every task's thread is
// kept until it is joined: a later start joins those that have ended, and
// the App's end joins them all (`join_background_tasks`). A task may use the
// pool, and a process that exits under it destroys the pool's and oneTBB's
// static state while the task still calls into them.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/channel.hpp"
#include "zemt-app/app_log.hpp"
#include "zemt-app/launch.hpp"
#include "zemt-app/settings.hpp"

namespace zemt::app {

// The window's end of a task's channel. Move-only; dropping it closes the
// channel, so the task's later send fails.
template <typename T>
class TaskReceiver {
public:
    TaskReceiver() = default;
    explicit TaskReceiver(std::shared_ptr<platform::Channel<T>> channel) : channel_(std::move(channel)) {}
    ~TaskReceiver() { drop(); }
    TaskReceiver(TaskReceiver&& o) noexcept : channel_(std::move(o.channel_)) {}
    TaskReceiver& operator=(TaskReceiver&& o) noexcept {
        if (this != &o) {
            drop();
            channel_ = std::move(o.channel_);
        }
        return *this;
    }
    TaskReceiver(const TaskReceiver&) = delete;
    TaskReceiver& operator=(const TaskReceiver&) = delete;

    // The result when it has arrived; never waits.
    std::optional<T> try_recv() { return channel_ ? channel_->try_recv() : std::nullopt; }
    // Waits at most `timeout` (tests and shut-down only; the window polls).
    template <typename Rep, typename Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        return channel_ ? channel_->recv_for(timeout) : std::nullopt;
    }
    // The task ended and everything it sent has been taken (a task that
    // faulted ends without sending).
    bool finished() const { return !channel_ || channel_->finished(); }

private:
    void drop() {
        if (channel_) channel_->close();
        channel_.reset();
    }
    std::shared_ptr<platform::Channel<T>> channel_;
};

// Runs a task body, logging a fault as a PANIC line instead of letting it end
// the process. True when the body returned.
template <typename F>
bool run_task_body(F&& body) {
    try {
        std::forward<F>(body)();
        return true;
    } catch (...) {
        log_line(panic_text_of(std::current_exception()));
        return false;
    }
}

namespace detail {
// Joins the kept task threads that have ended.
void join_ended_task_threads();
// Keeps a started task thread until it is joined; `ended` is set by the
// thread once its body and everything the body held are gone.
void keep_task_thread(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended);
}  // namespace detail

// Starts `body` on a thread of its own, kept until joined. The body, with
// what it holds, is destroyed on that thread before the thread counts as
// ended, so the next start, which first joins the ended ones, never waits for
// more than a thread's exit. Throws std::system_error when no thread can be
// started.
template <typename Body>
void start_task_thread(Body body) {
    detail::join_ended_task_threads();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_unique<Body>(std::move(body));
    std::thread thread([held = std::move(held), ended]() mutable {
        (*held)();
        held.reset();
        ended->store(true, std::memory_order_release);
    });
    detail::keep_task_thread(std::move(thread), std::move(ended));
}

// Waits until every task thread started so far has ended, and those started
// meanwhile (the App's end: its tasks' results are dropped with it). Called
// from no task.
void join_background_tasks();

// The task threads kept and not yet taken to be joined. A thread that still
// runs stays among them until `join_background_tasks` takes it (for tests:
// the App's end has begun to wait for a task the test holds).
std::size_t kept_task_threads();

// Starts `work` (a callable returning T) on a task thread and returns the
// receiver of its one result. After a successful send the thread asks
// `repaint` for a frame (a default handle asks nothing). A thread that
// cannot be started is logged; its receiver then stays empty, finished.
template <typename T, typename Work>
TaskReceiver<T> spawn_task(RepaintHandle repaint, Work work) {
    auto channel = std::make_shared<platform::Channel<T>>(0);
    auto sender = platform::Sender<T>::of(channel);
    try {
        start_task_thread([sender = std::move(sender), repaint = std::move(repaint), work = std::move(work)]() mutable {
            run_task_body([&] {
                T result = work();
                if (sender.send(std::move(result))) repaint.request_repaint();
            });
        });
    } catch (const std::system_error& e) {
        log_line(fmt::format("could not start a background task: {}", e.what()));
        channel->close();
    }
    return TaskReceiver<T>(std::move(channel));
}

// The game's entry of the settings' games map for change: a new one (mode
// auto, no path, no extra folders) is inserted first when the id is missing.
GameSetting& game_setting_entry(std::map<std::string, GameSetting>& games, std::string_view id);

}  // namespace zemt::app
