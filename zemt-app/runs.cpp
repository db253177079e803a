#include "zemt-app/runs.hpp"

#include <csignal>
#include <system_error>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "zemt-proto/protocol.hpp"

namespace zemt::app {

namespace fs = std::filesystem;

const StageTimes& builtin_stage_times() {
    static const StageTimes table = {
        {"textures", 6.0f},       {"collision", 6.0f},        {"geometry", 3.0f},
        {"models", 3.0f},         {"assemble", 2.0f},         {"colliders", 2.0f},
        {"probes", 2.0f},         {"skies", 2.0f},            {"sky visibility", 3.0f},
        {"sun visibility", 3.0f}, {"acoustic lattice", 1.0f}, {"acoustic edges", 3.0f},
        {"acoustic enclosure", 2.0f}, {"minimap", 2.0f},      {"write", 1.0f},
    };
    return table;
}

QueuedJob new_queued_job(proto::BakeJob job, std::string_view engine, const ProgressFile& progress) {
    QueuedJob q;
    const std::string key = progress_key(engine, job.map, job.preset);
    if (auto m = progress.maps.find(key); m != progress.maps.end()) {
        q.plan = m->second;
    } else if (auto e = progress.engines.find(std::string(engine)); e != progress.engines.end()) {
        q.plan = e->second;
    } else {
        q.plan = builtin_stage_times();
    }
    q.job = std::move(job);
    return q;
}

void start_bake_worker(BakeRun& run, std::vector<proto::BakeJob> jobs, std::size_t first,
                       const RepaintHandle& repaint, const WorkerProgram& program) {
    const proto::Request request = proto::request::Bake{run.source, std::move(jobs)};
    auto launched = launch_worker(request, run.threads, run.memory_gib, repaint, program);
    if (!launched) {
        run.failure = proto::error_chain_strings(launched.error());
        return;
    }
    run.worker = std::move(*launched);
    run.first_job = first;
    run.failure.reset();
}

std::optional<int> end_bake_worker(BakeRun& run, WorkerEnd how) {
    if (!run.worker) return std::nullopt;
    WorkerRun worker = std::move(*run.worker);
    run.worker.reset();
    const int pid = worker.child.pid();
    if (how == WorkerEnd::Kill) (void)worker.child.kill();
    worker.child.close_stdin();
    std::optional<int> code;
    if (auto waited = worker.child.wait()) code = *waited;
    if (pid > 0) remove_partial_folder(run.output_dir, static_cast<std::uint32_t>(pid));
    return code;
}

std::string worker_exit_text(std::optional<int> code) {
    if (!code) return "exit unknown";
    if (*code >= 0) return fmt::format("exit {}", *code);
    const int signal = -*code;
    if (signal == SIGKILL) return "killed by SIGKILL, perhaps out of memory";
    return fmt::format("killed by {}", platform::signal_name(signal));
}

void stop_bake_worker(BakeRun& run) { (void)end_bake_worker(run, WorkerEnd::Kill); }

void cancel_bake_run(BakeRun& run) {
    stop_bake_worker(run);
    for (QueuedJob& q : run.queue)
        if (q.state == JobState::Waiting || q.state == JobState::Running) q.state = JobState::Cancelled;
}

void remove_partial_folder(const fs::path& output_dir, std::uint32_t pid) {
    const fs::path folder = output_dir / fmt::format(".zemt-partial-{}", pid);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    fs::remove_all(folder, ec);
}

}  // namespace zemt::app
