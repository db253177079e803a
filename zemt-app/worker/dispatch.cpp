#include "zemt-app/worker/dispatch.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/fault.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "platform/file.hpp"
#include "platform/stdio.hpp"
#include "platform/utf8.hpp"
#include "zemt-app/worker/worker.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt-bake/job/job_stills.hpp"
#include "zemt-bake/stills/shots.hpp"
#include "zemt/level_read.hpp"
#include "zemt/resolve.hpp"

namespace zemt::app::worker {

namespace fs = std::filesystem;
using platform::Error;
using platform::Result;
using platform::Status;

namespace {

std::string text_of(const fs::path& p) { return platform::utf8_lossy(p.native()); }

float seconds_since(std::chrono::steady_clock::time_point start) {
    return bake::seconds_between(start, std::chrono::steady_clock::now());
}

// The system's message of an error under one context line of our own.
Error under(const Error& e, std::string context) { return Error(e.message()).context(std::move(context)); }

void remove_all_quietly(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// The staging folder of the job running now. The standard-input watcher
// removes it (under the lock, which it then keeps until the process ends)
// when the window went away in the middle of a job.
std::mutex g_staging_mu;
std::optional<fs::path> g_staging;
// The index of the bake job running now, kNoJob between jobs.
constexpr std::uint64_t kNoJob = ~std::uint64_t{0};
std::atomic<std::uint64_t> g_running_job{kNoJob};

proto::Failure out_of_memory_failure(std::uint64_t memory) {
    const std::string text =
        fmt::format("the bake ran out of memory (it plans with {})", platform::memory_text(memory));
    return proto::Failure{proto::FailureKind::Refused, text, {text}};
}

void set_running_staging(std::optional<fs::path> folder) {
    std::lock_guard lock(g_staging_mu);
    g_staging = std::move(folder);
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The error with the staged level's path, and then the staging folder,
// named as the user named the output: the staging folder is this worker's
// business and is gone once the job has ended.
Error as_output_paths(const Error& e, const std::string& staged, const std::string& out, const std::string& stage,
                      const std::string& folder) {
    auto mend = [&](std::string text) { return replace_all(replace_all(std::move(text), staged, out), stage, folder); };
    Error mended(mend(e.message()));
    const std::vector<std::string> chain = e.chain();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) mended.context(mend(*it));
    return mended;
}

// The number a ".zemt-partial-<pid>" name carries, none for any other name
// (the number written as a worker writes it: decimal, no leading zero).
std::optional<std::uint32_t> staging_pid(std::string_view name) {
    constexpr std::string_view prefix = ".zemt-partial-";
    if (!name.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 10 || digits[0] == '0') return std::nullopt;
    std::uint64_t pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (pid > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(pid);
}

// The text of the last internal fault, taken out; else what the exception
// says; else the fixed text.
std::string panic_text(std::exception_ptr fault) {
    if (auto text = platform::last_fault_text(); text && !text->empty()) {
        platform::clear_last_fault();
        return *text;
    }
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        if (e.what() && *e.what()) return e.what();
    } catch (...) {
    }
    return "the importer panicked";
}

// The event sink of one job: passes every event on as a `bake` message,
// with the symbols and level paths already the final ones, and remembers
// the symbols files to move.
class JobSink {
public:
    JobSink(std::uint64_t index, fs::path folder, std::string staged, const Output& out)
        : index_(index), folder_(std::move(folder)), out_(out) {
        remembered_.push_back(std::move(staged));
    }

    void forward(proto::Event event) {
        if (auto* s = std::get_if<proto::event::Symbols>(&event)) {
            {
                std::lock_guard lock(mu_);
                remembered_.push_back(s->path);
            }
            s->path = output_path_text(folder_, s->path);
        } else if (auto* w = std::get_if<proto::event::Wrote>(&event)) {
            w->path = output_path_text(folder_, w->path);
        }
        out_.wire(proto::wire::Bake{index_, std::move(event)});
    }

    std::vector<std::string> remembered() const {
        std::lock_guard lock(mu_);
        return remembered_;
    }

private:
    std::uint64_t index_;
    fs::path folder_;
    const Output& out_;
    mutable std::mutex mu_;
    std::vector<std::string> remembered_;
};

// Sub-steps 3 to 11 of one job. `staging` is set once the staging folder
// exists, so that a fault can still remove it.
Status run_job(const proto::Source& source, MountedGame* shared_mount, const proto::BakeJob& job,
               std::uint64_t index, Services& services, const Output& out, std::optional<fs::path>& staging) {
    ZEMT_TRY(bake::Options options, job_options(job));

    MountPtr own_mount;
    MountedGame* mount = shared_mount;
    if (mounted_per_job(source)) {
        const bake::TextureCaps caps = bake::texture_caps(job.options);
        ZEMT_TRY(own_mount, services.mount(source, options, caps));
        mount = own_mount.get();
    }

    const fs::path out_path(job.out);
    const fs::path folder = job_output_folder(out_path);
    const auto name = job_file_name(out_path);
    if (!name) return platform::fail(job.out + " names no file");
    {
        std::error_code ec;
        if (fs::is_directory(folder / *name, ec)) return platform::fail(job.out + " is a folder, not a level file");
    }

    remove_stale_staging(folder);
    const fs::path stage = staging_folder(folder, platform::process_id());
    if (auto made = platform::create_dirs(stage); !made) return std::unexpected(under(made.error(), "make " + text_of(stage)));
    staging = stage;
    set_running_staging(stage);

    const std::string staged = text_of(stage / *name);
    JobRecord record;
    record.out = staged;
    record.cameras = job.cameras;
    record.meta = job.meta;
    record.symbols = job.symbols;

    JobSink sink(index, folder, staged, out);
    const EventSink events = [&sink](proto::Event e) { sink.forward(std::move(e)); };
    const StillsCallback stills = [&services, folder](const StillsAsk& ask) {
        StillsAsk with_folder = ask;
        with_folder.store_folders = {folder};
        return services.render_stills(with_folder);
    };

    if (auto baked = services.bake_job(*mount, options, record, events, stills); !baked) {
        remove_all_quietly(stage);
        set_running_staging(std::nullopt);
        const std::string stage_text = text_of(stage);
        return std::unexpected(as_output_paths(baked.error(), staged, job.out, stage_text + "/",
                                               out_path.has_parent_path() ? text_of(folder) + "/" : std::string()));
    }

    // The level goes into place last: its move is the point where the bake
    // has succeeded, so the files beside it (which name the identity of the
    // level they belong to) are already there, and a worker stopped before
    // it leaves the older level with at most files that do not match it.
    std::vector<std::string> files = sink.remembered();
    std::rotate(files.begin(), files.begin() + 1, files.end());
    Status moved;
    for (const std::string& file : files) {
        const fs::path from(file);
        if (!from.has_filename()) continue;
        const fs::path to = folder / from.filename();
        if (auto r = platform::rename_replace(from, to); !r) {
            moved = std::unexpected(under(r.error(), "move " + text_of(to) + " into place"));
            break;
        }
    }
    remove_all_quietly(stage);
    set_running_staging(std::nullopt);
    return moved;
}

Status list_op(const proto::request::List& req, Services& services, const Output& out) {
    const auto start = std::chrono::steady_clock::now();
    bake::Options options = bake::options_default();
    ZEMT_TRY(MountPtr mount, services.mount(req.source, options, bake::TextureCaps{}));
    std::vector<std::string> maps = services.list_maps(*mount);
    out.wire(proto::wire::Mounted{maps.size(), seconds_since(start)});
    out.wire(proto::wire::List{std::move(maps)});
    return {};
}

Status bake_op(const proto::request::Bake& req, Services& services, const Output& out) {
    MountPtr mount;
    if (!mounted_per_job(req.source)) {
        const auto start = std::chrono::steady_clock::now();
        bake::Options options = bake::options_default();
        ZEMT_TRY(mount, services.mount(req.source, options, bake::TextureCaps{}));
        const std::uint64_t count = services.list_maps(*mount).size();
        out.wire(proto::wire::Mounted{count, seconds_since(start)});
    }
    const std::uint64_t of = req.jobs.size();
    for (std::uint64_t i = 0; i < of; ++i) {
        const proto::BakeJob& job = req.jobs[i];
        out.wire(proto::wire::JobStart{i, of, job.map, job.out});
        std::optional<proto::Failure> failure;
        std::optional<fs::path> staging;
        g_running_job.store(i);
        // A fault raised before this job (and caught where it was raised)
        // must not be taken for this job's.
        platform::clear_last_fault();
        try {
            if (auto r = run_job(req.source, mount.get(), job, i, services, out, staging); !r)
                failure = proto::error_chain_strings(r.error());
        } catch (const std::bad_alloc&) {
            // Not a fault of the importer: the map asked for more memory than
            // the machine would give.
            platform::clear_last_fault();
            failure = out_of_memory_failure(services.budget().memory);
            if (staging) remove_all_quietly(*staging);
            set_running_staging(std::nullopt);
        } catch (...) {
            const std::string text = panic_text(std::current_exception());
            failure = proto::Failure{proto::FailureKind::Panic, text, {text}};
            if (staging) remove_all_quietly(*staging);
            set_running_staging(std::nullopt);
        }
        out.wire(proto::wire::JobDone{i, std::move(failure)});
        g_running_job.store(kNoJob);
    }
    return {};
}

Status shots_op(const proto::request::Shots& req, Services& services, const Output& out) {
    proto::OptionsPatch patch;
    patch.shots = req.shots;
    patch.shots_pose = req.pose;
    bake::Options options = bake::options_default();
    ZEMT_TRY_VOID(bake::apply_options_patch(patch, options));
    if (options.shots.presets.empty()) return platform::fail("no stills were asked for");
    const fs::path path(req.path);
    ZEMT_TRY(LevelFile file, open_level_with_stores(path));
    ZEMT_TRY(Level level, load_level(file));
    StillsAsk ask;
    ask.level = path;
    ask.level_name = level.name();
    ask.pose = bake::default_shot_camera(level, options.shots, options.player_eye);
    ask.shots = options.shots;
    ZEMT_TRY(RenderedStills rendered, services.render_stills(ask));
    if (rendered.stills.empty()) return platform::fail("the renderer produced nothing");
    ZEMT_TRY(bake::StillsPose stored, bake::store_shots_section(path, rendered.stills));
    out.wire(proto::wire::Rendered{proto::shot_rows(rendered.summaries), ask.pose.camera, stored.identity});
    return {};
}

Status vusk_op(const proto::request::Vusk& req, Services& services, const Output& out) {
    const std::vector<fs::path> paths(req.paths.begin(), req.paths.end());
    const std::vector<fs::path> maps(req.maps.begin(), req.maps.end());
    if (req.verb == "gc" && paths.size() == 1) {
        ZEMT_TRY(std::string line, services.gc_store(paths[0], maps, req.dry_run));
        out.print(line);
        return {};
    }
    if (req.verb == "compact" && paths.size() == 1) {
        ZEMT_TRY(std::string line, services.compact_store(paths[0]));
        out.print(line);
        return {};
    }
    if (req.verb == "verify") {
        if (paths.empty()) return platform::fail("verify needs blob files");
        return services.verify_stores(paths, out.print);
    }
    return platform::failf("vusk {} with {} files is not something it does", req.verb, paths.size());
}

}  // namespace

Output Output::standard() {
    return Output{[](const proto::Wire& w) { write_wire_line(w); },
                  [](std::string_view line) { platform::write_stdout_line(line); },
                  [](std::string_view text) { platform::write_stdout(text); }};
}

fs::path job_output_folder(const fs::path& out) {
    fs::path parent = out.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

fs::path staging_folder(const fs::path& output_folder, std::uint32_t pid) {
    return output_folder / fmt::format(".zemt-partial-{}", pid);
}

void remove_stale_staging(const fs::path& output_folder) {
    const std::uint32_t self = platform::process_id();
    std::error_code ec;
    fs::directory_iterator it(output_folder, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto pid = staging_pid(it->path().filename().native());
        if (!pid || *pid == self || platform::process_exists(*pid)) continue;
        std::error_code kind;
        if (!fs::is_directory(fs::symlink_status(it->path(), kind))) continue;
        remove_all_quietly(it->path());
    }
}

bool end_running_job_out_of_memory(std::exception_ptr error, const Output& out, std::uint64_t memory) {
    const std::uint64_t job = g_running_job.load();
    if (!error || job == kNoJob) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
    } catch (...) {
        return false;
    }
    remove_running_staging();
    out.wire(proto::wire::JobDone{job, out_of_memory_failure(memory)});
    return true;
}

void remove_running_staging() {
    g_staging_mu.lock();  // kept: the process ends right after
    if (g_staging) remove_all_quietly(*g_staging);
}

std::optional<fs::path> job_file_name(const fs::path& out) {
    fs::path name = out.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

std::string output_path_text(const fs::path& folder, const fs::path& path) {
    if (!path.has_filename()) return text_of(path);
    return text_of(folder / path.filename());
}

bool mounted_per_job(const proto::Source& source) {
    return std::holds_alternative<proto::source::Source1>(source) ||
           std::holds_alternative<proto::source::Source2>(source) ||
           std::holds_alternative<proto::source::Apex>(source);
}

Result<bake::Options> job_options(const proto::BakeJob& job) {
    bake::Options options = bake::options_default();
    bake::apply_preset(options, job.preset);
    ZEMT_TRY_VOID(bake::apply_options_patch(job.options, options));
    options.map = job.map;
    return options;
}

// g++ 12 takes the moves of the JSON values' variant in these writers for
// reads of uninitialised storage (-Wmaybe-uninitialized); they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void put_bundle_files(proto::JsonObject& object, std::span<const bake::BundleObject> files) {
    proto::JsonArray array;
    for (const bake::BundleObject& f : files) {
        proto::JsonObject o;
        proto::value_put_str(o, "name", f.name);
        proto::value_put_u64(o, "bytes", f.bytes);
        proto::value_put_str(o, "etag", f.etag);
        array.emplace_back(std::move(o));
    }
    proto::value_put(object, "files", proto::JsonValue(std::move(array)));
}

void put_strip_pairs(proto::JsonObject& object, std::span<const std::pair<std::string, std::string>> pairs) {
    proto::JsonArray array;
    for (const auto& [path, identity] : pairs)
        array.emplace_back(proto::JsonArray{proto::JsonValue(path), proto::JsonValue(identity)});
    proto::value_put(object, "strip", proto::JsonValue(std::move(array)));
}

proto::JsonValue bundle_report_value(const bake::BundleReport& report) {
    proto::JsonObject o;
    proto::value_put_str(o, "out", report.out);
    proto::value_put_bool(o, "dry_run", report.dry_run);
    if (report.share) {
        proto::JsonObject share;
        proto::JsonObject shared;
        const bake::SharedRow& s = report.share->shared;
        proto::value_put_str(shared, "path", s.path);
        proto::value_put_str(shared, "id", s.id);
        proto::value_put_u64(shared, "blobs", s.blobs);
        proto::value_put_u64(shared, "bytes", s.bytes);
        proto::value_put_u64(shared, "raw", s.raw);
        proto::value_put_u64(shared, "carried", s.carried);
        proto::value_put_bool(shared, "rewritten", s.rewritten);
        proto::value_put(share, "shared", proto::JsonValue(std::move(shared)));
        proto::JsonArray levels;
        for (const bake::LevelShareRow& l : report.share->levels) {
            proto::JsonObject row;
            proto::value_put_str(row, "source", l.source);
            proto::value_put_str(row, "out", l.out);
            proto::value_put_str(row, "name", l.name);
            proto::value_put_str(row, "source_identity", l.source_identity);
            proto::value_put_str(row, "identity", l.identity);
            proto::value_put_bool(row, "renamed", l.renamed);
            proto::value_put_bool(row, "fat", l.fat);
            proto::value_put_u64(row, "images", l.images);
            proto::value_put_u64(row, "raw", l.raw);
            proto::value_put_u64(row, "embedded", l.embedded);
            proto::value_put_u64(row, "embedded_raw", l.embedded_raw);
            proto::value_put_u64(row, "shared", l.shared);
            proto::value_put_u64(row, "shared_runs", l.shared_runs);
            proto::value_put_bool(row, "rewritten", l.rewritten);
            levels.emplace_back(std::move(row));
        }
        proto::value_put(share, "levels", proto::JsonValue(std::move(levels)));
        proto::value_put(o, "share", proto::JsonValue(std::move(share)));
    } else {
        proto::value_put(o, "share", proto::JsonValue());
    }
    proto::JsonArray embed;
    for (const bake::EmbedRow& e : report.embed) {
        proto::JsonObject row;
        proto::value_put_str(row, "out", e.out);
        proto::value_put_str(row, "source_identity", e.source_identity);
        proto::value_put_str(row, "identity", e.identity);
        proto::value_put_u64(row, "embedded", e.embedded);
        proto::value_put_u64(row, "embedded_bytes", e.embedded_bytes);
        embed.emplace_back(std::move(row));
    }
    proto::value_put(o, "embed", proto::JsonValue(std::move(embed)));
    put_strip_pairs(o, report.strip);
    put_bundle_files(o, report.files);
    proto::value_put_u64(o, "bytes", report.bytes);
    return proto::JsonValue(std::move(o));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

Status dispatch_request(const proto::Request& request, Services& services, const Output& out) {
    return std::visit(
        [&](const auto& req) -> Status {
            using T = std::decay_t<decltype(req)>;
            if constexpr (std::is_same_v<T, proto::request::List>) {
                return list_op(req, services, out);
            } else if constexpr (std::is_same_v<T, proto::request::Bake>) {
                return bake_op(req, services, out);
            } else if constexpr (std::is_same_v<T, proto::request::Probe>) {
                ZEMT_TRY(const bool failed, services.probe(req.path, req.problems, out.raw));
                out.wire(proto::wire::Probed{failed});
                return {};
            } else if constexpr (std::is_same_v<T, proto::request::Shots>) {
                return shots_op(req, services, out);
            } else if constexpr (std::is_same_v<T, proto::request::Bundle>) {
                const std::vector<fs::path> levels(req.levels.begin(), req.levels.end());
                ZEMT_TRY(bake::BundleReport report, services.bundle(levels, req.options));
                out.wire(proto::wire::Bundled{bundle_report_value(report)});
                return {};
            } else if constexpr (std::is_same_v<T, proto::request::Vusk>) {
                return vusk_op(req, services, out);
            } else {
                ZEMT_TRY(proto::Edited edited, services.edit_level(req));
                out.wire(std::move(edited));
                return {};
            }
        },
        request);
}

}  // namespace zemt::app::worker
