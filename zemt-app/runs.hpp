#pragma once
// The bake run: the maps of one game source baked into one output folder by
// one worker at a time. A queue entry is planned from the stage times
// progress.toml recorded; a run is started for the jobs still to do and
// stopped with a kill, after which the worker's unfinished output (its
// ".zemt-partial-<pid>" folder) is removed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zemt-app/launch.hpp"
#include "zemt-app/settings_progress.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app {

enum class JobState : std::uint8_t { Waiting = 0, Running = 1, Done = 2, Failed = 3, Cancelled = 4, Skipped = 5 };

// The stage a job is in while it bakes.
struct LiveStage {
    std::string name;
    float started = 0.0f;   // the stage's `at`
    float fraction = 0.0f;  // its last reported fraction
    bool operator==(const LiveStage&) const = default;
};

struct QueuedJob {
    proto::BakeJob job;
    JobState state = JobState::Waiting;
    std::optional<proto::Failure> failure;  // the worker's failure of a Failed job
    StageTimes plan;                         // expected seconds per stage

    // Live progress, filled as the worker reports.
    std::vector<std::string> finished_stages;
    std::optional<LiveStage> current;
    mutable float shown = 0.0f;  // the fraction shown so far; only grows (the estimate keeps it)
    std::optional<std::int64_t> started_at;  // monotonic ns of the worker's "job_start"
    std::optional<float> clock_offset;       // seconds since started_at less the first stage's `at`
    std::vector<std::pair<std::string, float>> measured;  // seconds per stage begun, in first-seen order
    std::optional<std::string> symbols;
    std::vector<proto::ShotRow> shots;
    std::vector<std::string> report;
    std::vector<proto::SectionRow> sections;
    std::optional<proto::Timings> timings;
    std::optional<proto::event::Wrote> wrote;
    // What its output held when it was queued ("aggressor.zemt holds the …
    // level …"); none when there was no level there.
    std::optional<std::string> replaces;
};

// One line of a run's log: "text" for a plain line, "info" for the
// window's own notes, else the worker's level word.
struct RunLogLine {
    std::string level;
    std::string text;
    bool operator==(const RunLogLine&) const = default;
};

struct BakeRun {
    std::optional<WorkerRun> worker;
    std::filesystem::path output_dir;
    std::vector<QueuedJob> queue;
    std::optional<proto::Failure> failure;  // why the last start failed
    proto::Source source;
    std::string engine;
    std::uint64_t threads = 0;
    std::uint32_t memory_gib = 0;
    std::size_t first_job = 0;  // queue position of the current worker's job 0
    std::optional<std::filesystem::path> open_request;  // a level a queue button asks to open
    bool ended = false;         // no worker runs for it any more and none will start
    std::vector<RunLogLine> log;  // the workers' lines, oldest first
    std::string status;           // the worker's greeting
    std::size_t selected_job = 0; // the job the queue shows in detail
    WorkerProgram worker_program; // what its workers are started from (none: this program)
};

// The stage times used when progress.toml knows neither the map nor the
// engine: fifteen stages, ordered by name.
const StageTimes& builtin_stage_times();

// A new Waiting entry, planned from the map's entry of `progress`, else the
// engine's, else the built-in table.
QueuedJob new_queued_job(proto::BakeJob job, std::string_view engine, const ProgressFile& progress);

// Starts a worker for the jobs (their positions in `queue` start at
// `first`), or leaves the reason in `failure`.
void start_bake_worker(BakeRun& run, std::vector<proto::BakeJob> jobs, std::size_t first,
                       const RepaintHandle& repaint, const WorkerProgram& program = {});

// How a run's worker is brought to its end.
enum class WorkerEnd : std::uint8_t {
    Reap,  // it has ended (or is ending) by itself: only wait for it
    Kill,  // stop it first
};
// The one road by which every front (the window's queue, its quit, the shell
// front) ends a bake run's worker: the worker taken out of the run, killed
// when asked, its input closed, reaped, and then its partial folder removed
// with whatever it still holds (a worker that published its level has
// already emptied and removed it; one that did not leaves nothing behind).
// Its exit code (minus the signal that ended it), none when it could not be
// read or the run had no worker. Every step is best effort.
std::optional<int> end_bake_worker(BakeRun& run, WorkerEnd how);
// How a worker's exit code reads in a message: "exit 1", "killed by SIGSEGV",
// and "killed by SIGKILL, perhaps out of memory" (what the kernel's
// out-of-memory killer sends); "exit unknown" when it could not be read.
std::string worker_exit_text(std::optional<int> code);

// `end_bake_worker` with a kill.
void stop_bake_worker(BakeRun& run);
// `stop_bake_worker`, then every job still Waiting or Running is cancelled.
void cancel_bake_run(BakeRun& run);

// Removes output_dir/.zemt-partial-<pid> with everything in it; anything
// missing, not a folder, or not removable is left alone.
void remove_partial_folder(const std::filesystem::path& output_dir, std::uint32_t pid);

}  // namespace zemt::app
