#pragma once
// The data-parallel pool (oneTBB). Its size is set once per process; maps
// return results in input order, keep the first failure (lowest index) and
// skip work not yet started once a failure is known. Results never depend on
// the number of threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/collaborative_call_once.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "platform/error.hpp"

namespace platform::pool {

// Sets the pool's size for the process; 0 means the default (the processor count).
// Takes effect for work started afterwards.
void set_threads(unsigned n);
// The pool's size.
unsigned threads();
// Processors this process may run on.
unsigned processor_count();

namespace detail {
// Runs f inside the pool: directly when already on a pool thread, else in the arena.
void execute(const std::function<void()>& f);
}

// Runs fn with the pool temporarily sized to n threads (tests and benchmarks).
void with_threads(unsigned n, const std::function<void()>& fn);

// Runs f and g as two tasks of the pool (they may run at once) and returns
// both results once both have finished. Callable from a pool thread (nested
// joins stay in the pool) or from outside it (the caller waits).
template <typename F, typename G>
auto join(F&& f, G&& g) -> std::pair<std::invoke_result_t<F&>, std::invoke_result_t<G&>> {
    using A = std::invoke_result_t<F&>;
    using B = std::invoke_result_t<G&>;
    std::optional<A> a;
    std::optional<B> b;
    detail::execute([&] { tbb::parallel_invoke([&] { a.emplace(f()); }, [&] { b.emplace(g()); }); });
    return {std::move(*a), std::move(*b)};
}

// A scope of pool jobs: spawn starts a job that may run on any pool thread;
// `scope` returns once every job spawned in it has finished. While it waits
// the calling thread runs queued jobs itself, so a one-thread pool cannot
// deadlock. No job is cancelled: a fault a job raises is kept (the first
// one) and raised again where the scope ends, after every job has run.
class Scope {
public:
    template <typename F>
    void spawn(F&& f) {
        // The pool calls a job as const: the job is held apart so that it may
        // change its own state.
        group_.run([this, job = std::make_shared<std::decay_t<F>>(std::forward<F>(f))] {
            try {
                (*job)();
            } catch (...) {
                std::lock_guard lock(mu_);
                if (!fault_) fault_ = std::current_exception();
            }
        });
    }

private:
    template <typename F>
    friend void scope(F&& body);
    Scope() = default;
    void finish() {
        group_.wait();
        if (fault_) std::rethrow_exception(fault_);
    }
    tbb::task_group group_;
    std::mutex mu_;
    std::exception_ptr fault_;
};

template <typename F>
void scope(F&& body) {
    detail::execute([&] {
        Scope s;
        try {
            body(s);
        } catch (...) {
            s.group_.wait();
            throw;
        }
        s.finish();
    });
}

// Jobs started on the pool without waiting for them: `start` queues a job
// and returns at once; `wait` returns once every job started so far has run,
// raising again the first fault one raised. Made on a thread outside the
// pool, the jobs go to the pool's queue and the wait is the caller's own: it
// runs, on its own thread, the jobs no pool thread has taken yet and then
// waits for those that are running, so it never lands on a pool thread that
// may be inside the very work waited for, and needs no pool thread to be
// free. Made
// on a pool thread, the caller runs queued jobs while it waits, so a
// one-thread pool cannot deadlock. A group is started and waited for from
// the thread that made it; it waits for its jobs when it goes (dropping
// their faults).
class Tasks {
public:
    Tasks();
    ~Tasks();
    Tasks(const Tasks&) = delete;
    Tasks& operator=(const Tasks&) = delete;

    template <typename F>
    void start(F&& f) {
        start_job(std::function<void()>(std::forward<F>(f)));
    }
    void wait();

    struct State;

private:
    void start_job(std::function<void()> job);
    std::shared_ptr<State> state_;
};

// A routine run at most once however many threads ask at the same time:
// the others help with the pool work it starts (so a one-thread pool cannot
// deadlock) or wait, and every caller returns once it has run. A fault it
// raises leaves it not run, for the next caller to try.
class Once {
public:
    template <typename F>
    void call(F&& f) {
        detail::execute([&] { tbb::collaborative_call_once(flag_, f); });
    }

private:
    tbb::collaborative_once_flag flag_;
};

// Parallel for over [0, n): fn(i). fn must not fail.
template <typename F>
void for_each(std::size_t n, F&& fn, std::size_t grain = 1) {
    if (n == 0) return;
    if (n == 1) {
        fn(std::size_t{0});
        return;
    }
    detail::execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, std::max<std::size_t>(grain, 1)),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t i = r.begin(); i != r.end(); ++i) fn(i);
                          });
    });
}

// Parallel map over [0, n) of a routine that cannot fail; results in input order.
template <typename R, typename F>
std::vector<R> map(std::size_t n, F&& fn, std::size_t grain = 1) {
    std::vector<std::optional<R>> slots(n);
    for_each(n, [&](std::size_t i) { slots[i].emplace(fn(i)); }, grain);
    std::vector<R> out;
    out.reserve(n);
    for (auto& s : slots) out.push_back(std::move(*s));
    return out;
}

// Parallel map over [0, n) of a fallible routine fn(i) -> Result<R>.
// Returns every result in input order, or the failure with the lowest index;
// once a failure is known no item after it is started.
template <typename R, typename F>
Result<std::vector<R>> try_map(std::size_t n, F&& fn, std::size_t grain = 1) {
    std::vector<std::optional<R>> slots(n);
    std::atomic<std::size_t> first_bad{n};
    std::mutex mu;
    std::optional<Error> error;
    for_each(n, [&](std::size_t i) {
        if (i > first_bad.load(std::memory_order_relaxed)) return;
        Result<R> r = fn(i);
        if (r) {
            slots[i].emplace(std::move(*r));
            return;
        }
        std::lock_guard lock(mu);
        if (i < first_bad.load(std::memory_order_relaxed)) {
            first_bad.store(i, std::memory_order_relaxed);
            error = std::move(r).error();
        }
    }, grain);
    if (error) return std::unexpected(std::move(*error));
    std::vector<R> out;
    out.reserve(n);
    for (auto& s : slots) out.push_back(std::move(*s));
    return out;
}

// As try_map for routines that return Status.
template <typename F>
Status try_for_each(std::size_t n, F&& fn, std::size_t grain = 1) {
    std::atomic<std::size_t> first_bad{n};
    std::mutex mu;
    std::optional<Error> error;
    for_each(n, [&](std::size_t i) {
        if (i > first_bad.load(std::memory_order_relaxed)) return;
        Status r = fn(i);
        if (r) return;
        std::lock_guard lock(mu);
        if (i < first_bad.load(std::memory_order_relaxed)) {
            first_bad.store(i, std::memory_order_relaxed);
            error = std::move(r).error();
        }
    }, grain);
    if (error) return std::unexpected(std::move(*error));
    return {};
}

}  // namespace platform::pool
