#include "zemt-app/ui/queue_runs.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zemt-app/front.hpp"
#include "zemt-app/pump.hpp"

namespace zemt::app::ui {

namespace {

// The job a message names by its index, or none past the end of the queue.
QueuedJob* queued_job_at(BakeRun& run, std::uint64_t index) {
    if (run.first_job > run.queue.size()) return nullptr;
    const std::uint64_t room = run.queue.size() - run.first_job;
    if (index >= room) return nullptr;
    return &run.queue[run.first_job + static_cast<std::size_t>(index)];
}

// Seconds between two monotonic instants, as a 32-bit float.
float queue_seconds_between(std::int64_t from_ns, std::int64_t to_ns) {
    const std::int64_t d = to_ns - from_ns;
    const double secs = static_cast<double>(d / 1'000'000'000) + static_cast<double>(d % 1'000'000'000) / 1e9;
    return static_cast<float>(secs);
}

void apply_queue_event(BakeRun& run, ProgressFile& progress, QueuedJob& q, const proto::Event& event,
                 std::int64_t now_ns) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, proto::event::Stage>) {
                if (!q.clock_offset && q.started_at) q.clock_offset = queue_seconds_between(*q.started_at, now_ns) - e.at;
                begin_stage(q, e.name, e.at);
            } else if constexpr (std::is_same_v<E, proto::event::Progress>) {
                if (q.current && q.current->name == e.name)
                    q.current->fraction = e.f;
                else
                    begin_stage(q, e.name, e.at);
            } else if constexpr (std::is_same_v<E, proto::event::Symbols>) {
                q.symbols = e.path;
            } else if constexpr (std::is_same_v<E, proto::event::Shots>) {
                q.shots = e.shots;
            } else if constexpr (std::is_same_v<E, proto::event::Report>) {
                q.report = e.lines;
            } else if constexpr (std::is_same_v<E, proto::event::Sections>) {
                q.sections = e.sections;
            } else if constexpr (std::is_same_v<E, proto::Timings>) {
                std::vector<PhaseTime> phases;
                phases.reserve(e.phases.size());
                for (const proto::Phase& p : e.phases) phases.push_back(PhaseTime{p.name, p.wall});
                record_timings(progress, run.engine, q.job.map, q.job.preset, phases);
                q.timings = e;
            } else if constexpr (std::is_same_v<E, proto::event::Wrote>) {
                q.wrote = e;
            }
            // cameras and plan: nothing.
        },
        event);
}

// The lines waiting on the worker's channel, taken and applied in order.
// True when the worker is now marked ended.
bool take_queue_lines(BakeRun& run, ProgressFile& progress, std::int64_t now_ns) {
    if (!run.worker) return false;
    for (const WorkerLine& line : drain_worker_run(*run.worker)) apply_bake_line(run, progress, line, now_ns);
    return run.worker->ended;
}

}  // namespace

proto::BakeJob clone_bake_job(const proto::BakeJob& job) { return job; }

void begin_stage(QueuedJob& job, std::string_view name, float at) {
    if (job.current) {
        const std::string ended = std::move(job.current->name);
        const float started = job.current->started;
        job.current.reset();
        for (auto& [stage, secs] : job.measured)
            if (stage == ended) {
                secs += at - started;
                break;
            }
        job.finished_stages.push_back(ended);
    }
    std::erase(job.finished_stages, name);
    const std::string key(name);
    if (job.plan.find(key) == job.plan.end()) job.plan.emplace(key, 1.0f);
    if (std::none_of(job.measured.begin(), job.measured.end(), [&](const auto& m) { return m.first == name; }))
        job.measured.emplace_back(key, 0.0f);
    job.current = LiveStage{key, at, 0.0f};
}

std::string hello_status(const proto::wire::Hello& hello) { return banner_line(hello); }

std::string stopped_without_finishing(std::optional<int> exit_code) {
    return fmt::format("the worker stopped without finishing this map ({})", worker_exit_text(exit_code));
}

void apply_bake_line(BakeRun& run, ProgressFile& progress, const WorkerLine& line, std::int64_t now_ns) {
    if (const auto* text = std::get_if<WorkerText>(&line)) {
        run.log.push_back(RunLogLine{"text", text->text});
        return;
    }
    const proto::Wire& wire = std::get<proto::Wire>(line);
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, proto::wire::Hello>) {
                run.status = hello_status(m);
            } else if constexpr (std::is_same_v<M, proto::wire::Log>) {
                run.log.push_back(RunLogLine{m.level, m.message});
            } else if constexpr (std::is_same_v<M, proto::wire::Mounted>) {
                run.log.push_back(RunLogLine{"info", fmt::format("opened {} maps in {:.1f}s", m.maps, m.secs)});
            } else if constexpr (std::is_same_v<M, proto::wire::JobStart>) {
                if (QueuedJob* q = queued_job_at(run, m.index)) {
                    q->state = JobState::Running;
                    q->failure.reset();
                    q->started_at = now_ns;
                    run.selected_job = static_cast<std::size_t>(q - run.queue.data());
                }
            } else if constexpr (std::is_same_v<M, proto::wire::Bake>) {
                if (QueuedJob* q = queued_job_at(run, m.index)) apply_queue_event(run, progress, *q, m.event, now_ns);
            } else if constexpr (std::is_same_v<M, proto::wire::JobDone>) {
                if (QueuedJob* q = queued_job_at(run, m.index)) {
                    q->state = m.failure ? JobState::Failed : JobState::Done;
                    q->failure = m.failure;
                }
            } else if constexpr (std::is_same_v<M, proto::wire::Failed>) {
                run.failure = m.failure;
            }
            // list, probed, bundled, edited, rendered, bye: nothing.
        },
        wire);
}

void apply_waiting_lines(BakeRun& run, ProgressFile& progress, std::int64_t now_ns) {
    (void)take_queue_lines(run, progress, now_ns);
}

void handle_bake_run(App& app, Toolkit& toolkit) {
    if (!app.run) return;
    BakeRun& run = *app.run;
    run.ended = !run.worker;
    if (!run.worker) return;
    const auto done = [&] {
        return std::count_if(run.queue.begin(), run.queue.end(), [](const QueuedJob& q) { return q.state == JobState::Done; });
    };
    const auto done_before = done();
    const bool worker_ended = take_queue_lines(run, app.progress, toolkit.now_ns());
    // The library follows a batch bake level by level, not only at its end.
    if (!worker_ended) {
        if (done() > done_before && app.hooks.spawn_library_scan) app.hooks.spawn_library_scan(app, toolkit);
        return;
    }

    const std::optional<int> code = end_bake_worker(run, WorkerEnd::Reap);
    for (QueuedJob& q : run.queue)
        if (q.state == JobState::Running) {
            q.state = JobState::Failed;
            q.failure = proto::Failure{proto::FailureKind::Panic, stopped_without_finishing(code), {}};
        }
    run.ended = true;
    save_progress(app.progress);
    if (app.hooks.spawn_library_scan) app.hooks.spawn_library_scan(app, toolkit);
}

float worker_clock(const QueuedJob& job, std::int64_t now_ns) {
    if (!job.started_at || !job.clock_offset) return 0.0f;
    const float t = queue_seconds_between(*job.started_at, now_ns) - *job.clock_offset;
    return t > 0.0f ? t : 0.0f;
}

float estimate_map_progress(const QueuedJob& job, float now) {
    float total = 0.0f;
    for (const auto& [stage, secs] : job.plan) total += secs;
    if (!(total >= 0.001f)) total = 0.001f;
    float done = 0.0f;
    for (const std::string& name : job.finished_stages)
        if (auto it = job.plan.find(name); it != job.plan.end()) done += it->second;
    float part = 0.0f;
    if (job.current)
        if (auto it = job.plan.find(job.current->name); it != job.plan.end()) {
            const float e = it->second;
            const float f = job.current->fraction;
            if (f > 0.0f && f < 1.0f) {
                part = e * f;
            } else {
                const float t = std::max(now - job.current->started, 0.0f);
                part = e * (1.0f - std::exp(-t / std::max(e, 0.05f)));
            }
        }
    float p = (done + part) / total;
    if (p == p) {
        p = std::clamp(p, 0.0f, 0.99f);
        job.shown = std::max(job.shown, p);
    }
    return job.shown;
}

float estimate_map_progress_at(const QueuedJob& job, std::int64_t now_ns) {
    return estimate_map_progress(job, worker_clock(job, now_ns));
}

void skip_map(BakeRun& run, ProgressFile& progress, const RepaintHandle& repaint, std::int64_t now_ns) {
    auto running = [&] {
        return std::find_if(run.queue.begin(), run.queue.end(),
                            [](const QueuedJob& q) { return q.state == JobState::Running; });
    };
    auto it = running();
    if (it == run.queue.end()) return;
    const std::size_t i = static_cast<std::size_t>(it - run.queue.begin());
    // What the worker sent before the click counts: the map may have
    // finished meanwhile, and then there is nothing to skip.
    apply_waiting_lines(run, progress, now_ns);
    if (run.queue[i].state != JobState::Running) return;

    const int pid = run.worker->child.pid();
    stop_bake_worker(run);
    run.queue[i].state = JobState::Skipped;
    run.log.push_back(RunLogLine{"info", fmt::format("skipped {}: worker {} stopped and its unfinished files removed",
                                                     run.queue[i].job.map, pid)});
    std::vector<proto::BakeJob> rest;
    for (std::size_t k = i + 1; k < run.queue.size(); ++k)
        if (run.queue[k].state == JobState::Waiting) rest.push_back(clone_bake_job(run.queue[k].job));
    if (rest.empty()) {
        run.ended = true;
        return;
    }
    start_bake_worker(run, std::move(rest), i + 1, repaint, run.worker_program);
    run.ended = !run.worker;
}

void start_queued_runs(BakeRun& run, const ProgressFile& progress, const RepaintHandle& repaint) {
    std::vector<QueuedJob> fresh;
    std::vector<proto::BakeJob> jobs;
    fresh.reserve(run.queue.size());
    jobs.reserve(run.queue.size());
    for (QueuedJob& q : run.queue) {
        jobs.push_back(clone_bake_job(q.job));
        fresh.push_back(new_queued_job(std::move(q.job), run.engine, progress));
    }
    run.queue = std::move(fresh);
    run.log.clear();
    run.selected_job = 0;
    start_bake_worker(run, std::move(jobs), 0, repaint, run.worker_program);
    run.ended = !run.worker;
}

void cancel_queued_run(BakeRun& run, ProgressFile& progress, std::int64_t now_ns) {
    apply_waiting_lines(run, progress, now_ns);
    const std::optional<int> pid = run.worker ? std::optional<int>(run.worker->child.pid()) : std::nullopt;
    cancel_bake_run(run);
    run.ended = true;
    if (!pid) return;
    const auto cancelled = std::count_if(run.queue.begin(), run.queue.end(),
                                         [](const QueuedJob& q) { return q.state == JobState::Cancelled; });
    run.log.push_back(RunLogLine{
        "info", fmt::format("cancelled: worker {} stopped and its unfinished files removed; {} {} not baked", *pid,
                            cancelled, cancelled == 1 ? "map" : "maps")});
}

void skip_map(App& app, Toolkit& toolkit) {
    if (app.run) skip_map(*app.run, app.progress, toolkit.repaint_handle(), toolkit.now_ns());
}

void start_queued_runs(App& app, Toolkit& toolkit) {
    if (app.run) start_queued_runs(*app.run, app.progress, toolkit.repaint_handle());
}

void cancel_queued_run(App& app, Toolkit& toolkit) {
    if (app.run) cancel_queued_run(*app.run, app.progress, toolkit.now_ns());
}

}  // namespace zemt::app::ui
