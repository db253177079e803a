#pragma once
// The bake run's logic on the window side: the worker's lines applied to the
// run and its jobs (`handle_bake_run`, once a frame from the pump), the
// running map's progress estimate, and the queue's run commands: skip the
// running map, bake every map again, cancel. A skip or a cancel first applies
// the lines the worker had already sent, so a map it finished just before the
// click stays Done; what the worker sends after the kill is never read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zemt-app/app.hpp"
#include "zemt-app/runs.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app::ui {

// A full copy of a job, for a new request.
proto::BakeJob clone_bake_job(const proto::BakeJob& job);

// The stage record's step for a stage that begins at worker time `at`: the
// current stage ends (its seconds grow by `at` less its start, it joins the
// finished ones); the new stage leaves the finished ones, gets an expected
// time of 1 second when its plan has none, a measured entry of 0 when it has
// none, and becomes current with the fraction 0.
void begin_stage(QueuedJob& job, std::string_view name, float at);

// "zemt <version>, <threads> threads, <memory in GiB> GiB to plan with", a
// plan under 1 GiB in MiB: the bake front's banner_line.
std::string hello_status(const proto::wire::Hello& hello);
// "the worker stopped without finishing this map (exit <code>)", "exit
// unknown" for a code that could not be read, "killed by <signal>" for a
// signal death (`worker_exit_text`).
std::string stopped_without_finishing(std::optional<int> exit_code);

// Applies one line of the run's worker: the job a message names by index is
// the one at `first_job` plus that index (a message past the end is dropped);
// `now_ns` is the window's monotonic clock. Timings go into `progress`.
void apply_bake_line(BakeRun& run, ProgressFile& progress, const WorkerLine& line, std::int64_t now_ns);

// Applies every line waiting on the run's worker channel through the line
// table alone (none of the worker's end steps); nothing without a worker.
void apply_waiting_lines(BakeRun& run, ProgressFile& progress, std::int64_t now_ns);

// The pump's bake run step: the waiting lines applied, and the library
// scanned again when a map of them was written; once the worker has ended,
// it is reaped, its running map fails with the exit code, the progress file
// is saved and the library scanned again. A run is marked ended exactly when
// it has no worker.
void handle_bake_run(App& app, Toolkit& toolkit);

// The job's present time on the worker's clock: the seconds since its start
// less its clock offset, at least 0; 0 before both are known.
float worker_clock(const QueuedJob& job, std::int64_t now_ns);

// The map's progress from 0 to 0.99 at worker time `now`: the expected
// seconds of the finished stages and the current stage's share over the
// expected total. Never lower than what it returned before for the job (the
// job's `shown`, which it keeps).
float estimate_map_progress(const QueuedJob& job, float now);
// The same at the window's monotonic `now_ns`, through `worker_clock`.
float estimate_map_progress_at(const QueuedJob& job, std::int64_t now_ns);

// Stops the first Running map (the lines already sent applied first; when
// that map has then finished, nothing more happens): its worker killed,
// reaped and its partial folder removed, the map Skipped with a line in the
// run's log, and one new worker started for the Waiting maps after it.
// Nothing without a Running map.
void skip_map(BakeRun& run, ProgressFile& progress, const RepaintHandle& repaint, std::int64_t now_ns);
// Every map made afresh (Waiting, plans looked up again), the log emptied,
// the first map shown, and one worker started for all of them.
void start_queued_runs(BakeRun& run, const ProgressFile& progress, const RepaintHandle& repaint);
// The lines already sent applied, then `cancel_bake_run`; a run that had a
// worker gets a line in its log with the number of maps not baked.
void cancel_queued_run(BakeRun& run, ProgressFile& progress, std::int64_t now_ns);

// The same on the App's run (nothing without one), for the queue's buttons
// and the Bake menu's commands.
void skip_map(App& app, Toolkit& toolkit);
void start_queued_runs(App& app, Toolkit& toolkit);
void cancel_queued_run(App& app, Toolkit& toolkit);

}  // namespace zemt::app::ui
