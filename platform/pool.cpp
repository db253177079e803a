#include "platform/pool.hpp"

#include <algorithm>
#include <memory>

#include <oneapi/tbb/global_control.h>
#include <sched.h>

namespace platform::pool {

namespace {
std::mutex g_mu;
unsigned g_threads = 0;  // 0: not chosen yet
std::shared_ptr<tbb::task_arena> g_arena;
thread_local tbb::task_arena* t_override = nullptr;
// Depth of pool work the calling thread runs through execute(). oneTBB keeps a
// thread attached to an arena (index 0) after task_arena::execute returns, so
// the arena index alone cannot tell whether the thread is inside pool work.
thread_local int t_depth = 0;

// oneTBB caps its workers at the processors this process may run on, and
// prints a warning on standard error when an arena asks for more. A thread
// count chosen by the user (ZEMT_BAKE_THREADS, --threads) above that must
// still be honoured, and the worker's standard error carries only its
// protocol lines, so the cap is raised to the largest count ever asked for.
std::mutex g_cap_mu;
std::unique_ptr<tbb::global_control> g_cap;
std::size_t g_cap_value = 0;

void allow_threads(unsigned n) {
    std::lock_guard lock(g_cap_mu);
    const std::size_t want = std::max<std::size_t>(n, tbb::global_control::active_value(
                                                          tbb::global_control::max_allowed_parallelism));
    if (want <= g_cap_value) return;
    // The new control takes over before the old one goes: while both live the
    // smaller counts, never less than before.
    auto next = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, want);
    g_cap = std::move(next);
    g_cap_value = want;
}

// True on a thread that runs pool work: inside execute(), or a pool worker
// (workers take arena slots from 1 up; slot 0 belongs to the calling thread).
bool in_pool() {
    return t_depth > 0 || tbb::this_task_arena::current_thread_index() > 0;
}

struct DepthGuard {
    DepthGuard() { ++t_depth; }
    ~DepthGuard() { --t_depth; }
};

std::shared_ptr<tbb::task_arena> arena() {
    std::lock_guard lock(g_mu);
    if (!g_arena) {
        unsigned n = g_threads ? g_threads : processor_count();
        allow_threads(n);
        g_arena = std::make_shared<tbb::task_arena>(static_cast<int>(n));
    }
    return g_arena;
}
}  // namespace

unsigned processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return 1;
}

void set_threads(unsigned n) {
    std::lock_guard lock(g_mu);
    g_threads = n;
    g_arena.reset();
}

unsigned threads() {
    if (t_override) return static_cast<unsigned>(t_override->max_concurrency());
    if (in_pool()) return static_cast<unsigned>(tbb::this_task_arena::max_concurrency());
    std::lock_guard lock(g_mu);
    return g_threads ? g_threads : processor_count();
}

void detail::execute(const std::function<void()>& f) {
    if (in_pool()) {
        f();  // already on a pool thread: nested work stays in this arena
        return;
    }
    auto run = [&] {
        DepthGuard guard;
        f();
    };
    if (t_override) {
        t_override->execute(run);
        return;
    }
    auto a = arena();
    a->execute(run);
}

struct Tasks::State {
    // One job, run once: by the pool thread that takes it, or by a waiter
    // outside the pool that reaches it first.
    struct Job {
        std::function<void()> f;
        std::atomic<bool> claimed{false};
        // Made outside the pool: the group, kept while the job's queued task
        // may still run, and the links of the list of queued jobs.
        std::shared_ptr<State> owner;
        Job* prev = nullptr;
        Job* next = nullptr;
    };
    std::atomic<std::uint64_t> pending{0};
    std::mutex mu;
    std::exception_ptr fault;
    // Made outside the pool: the arena the jobs are queued in (held while
    // they may run), and the jobs not yet seen taken.
    std::shared_ptr<tbb::task_arena> held;
    tbb::task_arena* arena = nullptr;
    std::vector<std::shared_ptr<Job>> queued;
    // Made on a pool thread: the jobs are spawned in its arena.
    std::optional<tbb::task_group> group;

    // Runs the job unless it was taken; true when this call ran it.
    bool run(Job& job) {
        if (job.claimed.load(std::memory_order_relaxed) || job.claimed.exchange(true, std::memory_order_acq_rel))
            return false;
        try {
            std::function<void()> f = std::move(job.f);
            f();
        } catch (...) {
            std::lock_guard lock(mu);
            if (!fault) fault = std::current_exception();
        }
        if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) pending.notify_all();
        return true;
    }
    void finish() {
        if (group) {
            group->wait();
            return;
        }
        // The jobs no pool thread has taken yet are run here: the wait needs
        // no pool thread to be free, only those already running to end.
        std::vector<std::shared_ptr<Job>> jobs;
        {
            std::lock_guard lock(mu);
            jobs.swap(queued);
        }
        for (const auto& job : jobs) run(*job);
        for (std::uint64_t n = pending.load(std::memory_order_acquire); n != 0;
             n = pending.load(std::memory_order_acquire))
            pending.wait(n, std::memory_order_acquire);
    }
};

// The jobs of `Tasks` whose queued task has not run yet. A task the waiter
// has already done the job of stays queued until a pool thread takes it, and
// oneTBB keeps queued tasks in memory the leak checker does not look into:
// one still queued when a local arena goes or the process ends would be
// reported as a leaked job. Listed here, the jobs stay in sight until their
// task has run (and freed them).
namespace {
std::mutex g_queued_mu;
Tasks::State::Job* g_queued_head = nullptr;

void list_queued(Tasks::State::Job* job) {
    std::lock_guard lock(g_queued_mu);
    job->next = g_queued_head;
    if (g_queued_head) g_queued_head->prev = job;
    g_queued_head = job;
}

void unlist_queued(Tasks::State::Job* job) {
    std::lock_guard lock(g_queued_mu);
    if (job->prev) job->prev->next = job->next;
    else g_queued_head = job->next;
    if (job->next) job->next->prev = job->prev;
    job->prev = job->next = nullptr;
}
}  // namespace

Tasks::Tasks() : state_(std::make_shared<State>()) {
    if (in_pool()) {
        state_->group.emplace();
    } else if (t_override) {
        state_->arena = t_override;
    } else {
        state_->held = arena();
        state_->arena = state_->held.get();
    }
}

Tasks::~Tasks() { state_->finish(); }

void Tasks::start_job(std::function<void()> job) {
    state_->pending.fetch_add(1, std::memory_order_relaxed);
    auto held = std::make_shared<State::Job>();
    held->f = std::move(job);
    if (state_->group) {
        state_->group->run([state = state_.get(), held] { state->run(*held); });
        return;
    }
    // The queued task keeps the job and, through it, the group's state: it
    // may be taken after the waiter has run the job and gone.
    held->owner = state_;
    {
        std::lock_guard lock(state_->mu);
        state_->queued.push_back(held);
    }
    list_queued(held.get());
    state_->arena->enqueue([held] {
        held->owner->run(*held);
        unlist_queued(held.get());
    });
}

void Tasks::wait() {
    state_->finish();
    std::exception_ptr fault;
    {
        std::lock_guard lock(state_->mu);
        std::swap(fault, state_->fault);
    }
    if (fault) std::rethrow_exception(fault);
}

void with_threads(unsigned n, const std::function<void()>& fn) {
    const unsigned count = n ? n : processor_count();
    allow_threads(count);
    tbb::task_arena local(static_cast<int>(count));
    tbb::task_arena* prev = t_override;
    t_override = &local;
    struct Restore {
        tbb::task_arena* prev;
        ~Restore() { t_override = prev; }
    } restore{prev};
    fn();
}

}  // namespace platform::pool
