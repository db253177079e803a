#include "zemt-app/front.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "platform/signals.hpp"
#include "platform/stdio.hpp"
#include "platform/utf8.hpp"
#include "zemt-app/runs.hpp"
#include "zemt-app/store_file.hpp"
#include "zemt-bake/games/command_line.hpp"
#include "zemt-bake/job/summary.hpp"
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

// Waits for the next line of the worker while watching for Ctrl-C (looked
// at every 10 ms, so a stop is acted on while the level is still being
// written rather than after it went into place); none once both readers
// have finished.
enum class Next { Line, Finished, Interrupted };
Next next_line(WorkerRun& worker, std::optional<WorkerLine>& line) {
    for (;;) {
        if (platform::interrupted()) return Next::Interrupted;
        line = worker.lines->recv_for(std::chrono::milliseconds(10));
        if (line) return Next::Line;
        if (worker.lines->finished()) return Next::Finished;
    }
}

// Stops the worker, then shows the lines it wrote before it stopped that
// the front had not read yet: one of them may be the "wrote" event of a
// level already in place. The readers end once the pipes are drained; a
// grandchild holding them open is waited for two seconds at most.
void stop_and_read_the_rest(WorkerRun& worker, BakeView& view, const FrontIo& io) {
    (void)worker.child.kill();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        if (auto line = worker.lines->recv_for(std::chrono::milliseconds(20))) {
            view.show(io, *line);
        } else if (worker.lines->finished()) {
            break;
        }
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
    // A plan under 1 GiB (ZEMT_BAKE_MEMORY=0.125) is shown in MiB, which
    // whole GiB would show as 0.
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    const bool small = hello.memory < kGiB;
    const double whole = std::nearbyint(static_cast<double>(hello.memory) / (small ? 1048576.0 : 1073741824.0));
    return fmt::format("zemt {}, {} threads, {:.0f} {} to plan with", hello.version, hello.threads, whole,
                       small ? "MiB" : "GiB");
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
    job.meta = parsed->meta;
    job.symbols = parsed->symbols;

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
            stop_and_read_the_rest(*run.worker, view, io);
            cancel_bake_run(run);
            // Stopped after the level was moved into place: the bake has
            // succeeded, whatever came after.
            if (view.written || view.published_unseen(io)) return 0;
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
    // A worker that ended without its goodbye (killed, out of memory, a
    // crash) fails the bake as a reported failure does.
    if (!view.bye)
        io.err(fmt::format("failed: the worker stopped without finishing this map ({})", worker_exit_text(code)));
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

namespace {

// The words of a command, or its usage: the usage on standard output for
// --help (0), on standard error after the refusal for words it cannot read
// (2); none when the words were read.
template <typename Words>
std::optional<int> refused_or_help(std::string_view command, const platform::Result<Words>& parsed,
                                   const std::string& usage, const FrontIo& io) {
    if (!parsed) {
        io.err(fmt::format("zemt {}: {}", command, parsed.error().to_string()));
        io.err(usage);
        return kUsageExit;
    }
    if (parsed->help) {
        io.out(usage);
        return 0;
    }
    return std::nullopt;
}

void print_lines(const FrontIo& io, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) io.out(l);
}

// The probe's text as lines: each chunk it hands over is split at its line
// feeds (a dump comes as one chunk); `flush` passes on a last line without one.
class ProbeTextLines {
public:
    explicit ProbeTextLines(const FrontIo& io) : io_(io) {}
    void operator()(std::string_view chunk) {
        held_.append(chunk);
        std::size_t start = 0;
        for (std::size_t nl; (nl = held_.find('\n', start)) != std::string::npos; start = nl + 1)
            io_.out(std::string_view(held_).substr(start, nl - start));
        held_.erase(0, start);
    }
    void flush() {
        if (!held_.empty()) io_.out(held_);
        held_.clear();
    }

private:
    const FrontIo& io_;
    std::string held_;
};

}  // namespace

int run_probe_front(std::span<const std::string> words, const FrontIo& io) {
    auto parsed = parse_probe_words(words);
    if (auto code = refused_or_help("probe", parsed, probe_usage(), io)) return *code;
    ProbeTextLines lines(io);
    auto failed = bake::run_probe(parsed->level, parsed->options, [&](std::string_view t) { lines(t); });
    lines.flush();
    if (!failed) {
        io.err(fmt::format("failed: {}", failed.error().to_string()));
        return 1;
    }
    if (*failed) {
        io.err("failed: a team spawn falls or starts inside solid");
        return 1;
    }
    return 0;
}

int run_info_front(std::span<const std::string> words, const FrontIo& io) {
    auto parsed = parse_info_words(words);
    if (auto code = refused_or_help("info", parsed, info_usage(), io)) return *code;
    int code = 0;
    for (const std::filesystem::path& file : parsed->files) {
        if (is_store_file(file)) {
            if (auto store = bake::inspect_store_file(file)) {
                print_lines(io, bake::describe_store_file(*store));
                continue;
            } else {
                io.err(fmt::format("failed: {}", store.error().to_string()));
            }
        } else if (auto level = bake::inspect_level(file)) {
            print_lines(io, bake::describe_level(*level));
            continue;
        } else {
            io.err(fmt::format("failed: {}", level.error().to_string()));
        }
        code = 1;
    }
    return code;
}

int run_dump_front(std::span<const std::string> words, const FrontIo& io) {
    auto parsed = parse_dump_words(words);
    if (auto code = refused_or_help("dump", parsed, dump_usage(), io)) return *code;
    if (parsed->zone) {
        io.err(fmt::format("failed: this build cannot show what the Black Ops III zone {} holds: it has no reader of a "
                           "zone's asset index yet",
                           parsed->zone->second));
        return 1;
    }
    auto text = bake::probe_dump(parsed->level, parsed->options, parsed->scope, parsed->look);
    if (!text) {
        io.err(fmt::format("failed: {}", text.error().to_string()));
        return 1;
    }
    ProbeTextLines lines(io);
    lines(*text);
    lines.flush();
    return 0;
}

int run_embed_front(std::span<const std::string> words, const FrontIo& io) {
    auto parsed = parse_embed_words(words);
    if (auto code = refused_or_help("embed", parsed, embed_usage(), io)) return *code;
    // One level at a time, so that Ctrl-C stops between two levels: a level
    // being written is finished (or left as it was), never cut short.
    platform::catch_interrupts();
    bake::FatLevelOptions options;
    options.source_dirs = parsed->stores;
    options.shared_dirs = parsed->shared;
    options.out = parsed->out;
    options.out_dir = parsed->out_dir;
    for (const std::filesystem::path& level : parsed->levels) {
        if (platform::interrupted()) {
            io.err("cancelled: the levels not yet written are as they were");
            return interrupted_code();
        }
        auto rows = bake::write_fat_levels({level}, options);
        if (!rows) {
            io.err(fmt::format("failed: {}", rows.error().to_string()));
            return 1;
        }
        for (const bake::EmbedRow& r : *rows)
            io.out(fmt::format("wrote {}: identity {} (was {}), {} blobs inside, {:.1f} MB", r.out, r.identity,
                               r.source_identity, r.embedded,
                               static_cast<double>(r.embedded_bytes) / 1048576.0));
    }
    return platform::interrupted() ? interrupted_code() : 0;
}

std::string program_word() {
    const auto self = platform::current_executable();
    if (!self) return "zemt";
    std::error_code ec;
    if (const auto on_path = platform::find_on_path("zemt"); on_path && std::filesystem::equivalent(*on_path, *self, ec))
        return "zemt";
    return platform::utf8_lossy(self->string());
}

std::string job_command_line(std::string_view program, const proto::Source& source, const proto::BakeJob& job) {
    // cli_command_line writes the program word "zemt" first; the rest stays.
    std::string line = bake::games::cli_command_line(source, job.map, job.out, job.preset, job.options);
    constexpr std::string_view kWord = "zemt";
    if (line.starts_with(kWord)) line.replace(0, kWord.size(), bake::games::shell_quote(program));
    const std::string meta = meta_words_text(job.meta, job.symbols);
    if (!meta.empty()) line += " " + meta;
    return line;
}

}  // namespace zemt::app
