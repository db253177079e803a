#include "zemt-app/front.hpp"

#include <chrono>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "platform/signals.hpp"
#include "platform/stdio.hpp"
#include "platform/utf8.hpp"
#include "zemt-app/runs.hpp"
#include "zemt-app/worker/dispatch.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt/file.hpp"
#include "zemt/symbols/sidecar.hpp"

namespace zemt::app {

namespace {

using platform::Result;

constexpr std::string_view kPanicHint = "The importer broke on this map. That is a bug worth reporting, with the map.";

void print_failure(const FrontIo& io, const proto::Failure& f) {
    io.err(fmt::format("failed: {}", f.message));
    if (f.kind == proto::FailureKind::Panic) io.err(kPanicHint);
}

// The lines a bake prints for a worker's line; returns whether it was bye.
struct BakeView {
    bool bye = false;
    bool written = false;
    // The "wrote" line of the running map, printed once its job has ended
    // well: until then the level is still in the worker's staging folder.
    std::optional<std::string> wrote;
    // Where the running map's level goes and the identity the worker gave
    // it, from its "wrote" event: the worker sends it just before it moves
    // the level into place.
    std::optional<std::pair<std::string, std::uint64_t>> staged;
    // Whether the running map's level stands in place although its job's
    // end was never read (the worker stopped or was stopped in between):
    // the move into place is the point of no return, so the file at the
    // output path answers, not the moment the worker ended. The "wrote"
    // line is printed when it does.
    bool published_unseen(const FrontIo& io) {
        if (!staged) return false;
        auto id = symbols::read_level_identity(staged->first);
        if (!id || *id != staged->second) return false;
        if (wrote) io.out(*wrote);
        wrote.reset();
        staged.reset();
        written = true;
        return true;
    }
    void show(const FrontIo& io, const WorkerLine& line) {
        if (io.seen) io.seen(line);
        if (auto* text = std::get_if<WorkerText>(&line)) {
            io.out(text->text);
            return;
        }
        const proto::Wire& w = std::get<proto::Wire>(line);
        std::visit(
            [&](const auto& m) {
                using T = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<T, proto::wire::Hello>) {
                    io.out(banner_line(m));
                } else if constexpr (std::is_same_v<T, proto::wire::Log>) {
                    io.out(fmt::format("{}: {}", m.level, m.message));
                } else if constexpr (std::is_same_v<T, proto::wire::Mounted>) {
                    io.out(fmt::format("opened {} maps in {:.1f}s", m.maps, m.secs));
                } else if constexpr (std::is_same_v<T, proto::wire::JobStart>) {
                    io.out(fmt::format("baking {} into {}", m.map, m.out));
                } else if constexpr (std::is_same_v<T, proto::wire::Bake>) {
                    show_event(io, m.event);
                } else if constexpr (std::is_same_v<T, proto::wire::JobDone>) {
                    if (m.failure) {
                        print_failure(io, *m.failure);
                    } else {
                        if (wrote) io.out(*wrote);
                        written = true;
                    }
                    wrote.reset();
                    staged.reset();
                } else if constexpr (std::is_same_v<T, proto::wire::Failed>) {
                    print_failure(io, m.failure);
                } else if constexpr (std::is_same_v<T, proto::wire::Bye>) {
                    bye = true;
                }
            },
            w);
    }
    void show_event(const FrontIo& io, const proto::Event& e) {
        if (auto* s = std::get_if<proto::event::Stage>(&e)) {
            io.out(fmt::format("  {}", s->name));
        } else if (auto* s = std::get_if<proto::event::Symbols>(&e)) {
            io.out(fmt::format("  symbols: {}", s->path));
        } else if (auto* s = std::get_if<proto::event::Shots>(&e)) {
            io.out(fmt::format("  stills: {}", s->shots.size()));
        } else if (auto* r = std::get_if<proto::event::Report>(&e)) {
            for (const auto& l : r->lines) io.out(l);
        } else if (auto* t = std::get_if<proto::Timings>(&e)) {
            io.out(fmt::format("  {:.1f}s in all", t->total));
        } else if (auto* w = std::get_if<proto::event::Wrote>(&e)) {
            wrote = fmt::format("wrote {} ({} bytes in {:.1f}s), identity {}", w->path, w->bytes, w->secs,
                                zemt::identity_hex(w->identity));
            staged.emplace(w->path, w->identity);
        }
    }
};

// Waits for the next line of the worker while watching for Ctrl-C; none once
// both readers have finished.
enum class Next { Line, Finished, Interrupted };
Next next_line(WorkerRun& worker, std::optional<WorkerLine>& line) {
    for (;;) {
        if (platform::interrupted()) return Next::Interrupted;
        line = worker.lines->recv_for(std::chrono::milliseconds(100));
        if (line) return Next::Line;
        if (worker.lines->finished()) return Next::Finished;
    }
}

// Closes the worker's input once its readers have ended and waits for it.
std::optional<int> finish(WorkerRun& worker) {
    worker.child.close_stdin();
    auto code = worker.child.wait();
    return code ? std::optional<int>(*code) : std::nullopt;
}

// The exit code of a front stopped by a signal: 128 and the signal's
// number, as a shell reports it (130 for Ctrl-C).
int interrupted_code() { return 128 + platform::interrupt_signal(); }

}  // namespace

FrontIo FrontIo::standard() {
    return FrontIo{[](std::string_view l) { platform::write_stdout_line(l); },
                   [](std::string_view l) { platform::write_stderr_line(l); }, {}};
}

std::string banner_line(const proto::wire::Hello& hello) {
    const double gib = std::nearbyint(static_cast<double>(hello.memory) / 1073741824.0);
    return fmt::format("zemt {}, {} threads, {:.0f} GiB to plan with", hello.version, hello.threads, gib);
}

int run_bake_front(std::span<const std::string> words, const FrontIo& io, const WorkerProgram& program) {
    auto parsed = parse_bake_words(words);
    if (!parsed) {
        io.err(fmt::format("zemt bake: {}", parsed.error().to_string()));
        io.err(bake_usage());
        return kUsageExit;
    }
    if (parsed->help) {
        io.out(bake_usage());
        return 0;
    }
    proto::BakeJob job;
    job.map = parsed->map;
    job.out = parsed->out;
    job.preset = parsed->preset;
    job.options = parsed->options;

    BakeRun run;
    run.source = parsed->source;
    run.engine = std::string(proto::source_importer_id(run.source));
    run.output_dir = worker::job_output_folder(job.out);
    run.queue.push_back(new_queued_job(job, run.engine, ProgressFile{}));

    platform::catch_interrupts();
    start_bake_worker(run, {job}, 0, RepaintHandle{}, program);
    if (run.failure) {
        io.err(fmt::format("zemt bake: {}", run.failure->message));
        return 1;
    }

    BakeView view;
    std::optional<WorkerLine> line;
    for (;;) {
        const Next next = next_line(*run.worker, line);
        if (next == Next::Interrupted) {
            cancel_bake_run(run);
            // Stopped after the level was moved into place: the bake has
            // succeeded, whatever came after.
            if (view.published_unseen(io)) return 0;
            io.err("cancelled: the worker was stopped and its unfinished files removed");
            return interrupted_code();
        }
        if (next == Next::Finished) break;
        view.show(io, *line);
    }
    const auto code = end_bake_worker(run, WorkerEnd::Reap);
    if (view.written || view.published_unseen(io)) return 0;
    if (platform::interrupted()) {
        // The signal came as the worker ended, before its level was in place.
        io.err("cancelled: the worker was stopped and its unfinished files removed");
        return interrupted_code();
    }
    if (!view.bye) io.err(fmt::format("the worker stopped without finishing this map ({})", worker_exit_text(code)));
    return 1;
}

int run_list_front(std::span<const std::string> words, const FrontIo& io, const WorkerProgram& program) {
    auto parsed = parse_list_words(words);
    if (!parsed) {
        io.err(fmt::format("zemt list: {}", parsed.error().to_string()));
        io.err(list_usage());
        return kUsageExit;
    }
    if (parsed->help) {
        io.out(list_usage());
        return 0;
    }
    platform::catch_interrupts();
    auto launched = launch_worker(proto::request::List{parsed->source}, 0, 0, RepaintHandle{}, program);
    if (!launched) {
        io.err(fmt::format("zemt list: {}", launched.error().to_string()));
        return 1;
    }
    WorkerRun& worker = *launched;
    bool listed = false, bye = false;
    std::optional<WorkerLine> line;
    for (;;) {
        const Next next = next_line(worker, line);
        if (next == Next::Interrupted) return interrupted_code();  // dropping the run ends the worker
        if (next == Next::Finished) break;
        if (io.seen) io.seen(*line);
        if (auto* text = std::get_if<WorkerText>(&*line)) {
            io.err(text->text);
            continue;
        }
        const proto::Wire& w = std::get<proto::Wire>(*line);
        if (auto* l = std::get_if<proto::wire::List>(&w)) {
            for (const auto& m : l->maps) io.out(m);
            listed = true;
        } else if (auto* f = std::get_if<proto::wire::Failed>(&w)) {
            print_failure(io, f->failure);
        } else if (auto* g = std::get_if<proto::wire::Log>(&w)) {
            io.err(fmt::format("{}: {}", g->level, g->message));
        } else if (std::holds_alternative<proto::wire::Bye>(w)) {
            bye = true;
        }
    }
    const auto code = finish(worker);
    if (!bye) {
        io.err(fmt::format("the worker stopped without listing the maps ({})", worker_exit_text(code)));
        return 1;
    }
    return listed ? 0 : 1;
}

}  // namespace zemt::app
