#include "zemt-app/pump.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "zemt-app/app_log.hpp"
#include "zemt-app/games_scan.hpp"
#include "zemt-app/open_level.hpp"

namespace zemt::app {

namespace {

std::string_view failure_kind_word(proto::FailureKind kind) {
    return kind == proto::FailureKind::Panic ? "panic" : "refused";
}

template <typename T>
const T* wire_as(const WorkerLine& line) {
    const auto* wire = std::get_if<proto::Wire>(&line);
    return wire ? std::get_if<T>(wire) : nullptr;
}

const std::string* text_of(const WorkerLine& line) {
    const auto* text = std::get_if<WorkerText>(&line);
    return text ? &text->text : nullptr;
}

// Drains a small run's slot, applying each line in order; empties the slot
// once the run has ended. True when it ended in this call.
template <typename Apply>
bool pump_small_run(std::optional<WorkerRun>& slot, Apply&& apply) {
    if (!slot) return false;
    for (const WorkerLine& line : drain_worker_run(*slot)) apply(line);
    if (!slot->ended) return false;
    slot.reset();
    return true;
}

void pump_map_list(NewBakeState& s) {
    pump_small_run(s.list_run, [&](const WorkerLine& line) {
        if (const auto* list = wire_as<proto::wire::List>(line)) s.maps = list->maps;
        if (const auto* failed = wire_as<proto::wire::Failed>(line)) s.list_error = failed->failure.message;
    });
}

void pump_level_tab_loader(InspectorState& s) {
    if (!s.load_rx) return;
    auto result = s.load_rx->try_recv();
    if (!result) return;
    if (auto* summary = std::get_if<LevelSummary>(&*result))
        s.summary = std::move(*summary);
    else
        s.load_error = std::move(std::get<std::string>(*result));
    s.load_rx.reset();
}

void pump_probe(InspectorState& s) {
    pump_small_run(s.runs[kProbeRun], [&](const WorkerLine& line) {
        if (const auto* text = text_of(line)) s.probe_lines.push_back(*text);
        if (const auto* log = wire_as<proto::wire::Log>(line)) s.probe_lines.push_back(log->message);
        if (const auto* failed = wire_as<proto::wire::Failed>(line))
            s.probe_lines.push_back("failed: " + failed->failure.message);
        if (const auto* probed = wire_as<proto::wire::Probed>(line)) s.probe_failed = probed->failed;
    });
}

void pump_edit(InspectorState& s) {
    pump_small_run(s.runs[kEditRun], [&](const WorkerLine& line) {
        if (const auto* edited = wire_as<proto::Edited>(line)) {
            s.edit_status = edited_status(*edited);
            s.edit_form.reset();
        }
        if (const auto* failed = wire_as<proto::wire::Failed>(line))
            s.edit_status = "Not written: " + failed->failure.message;
    });
}

void pump_stills(InspectorState& s) {
    const bool ended = pump_small_run(s.runs[kStillsRun], [&](const WorkerLine& line) {
        if (const auto* rendered = wire_as<proto::wire::Rendered>(line)) s.stills_status = rendered_status(*rendered);
        if (const auto* failed = wire_as<proto::wire::Failed>(line))
            s.stills_status = "No stills: " + failed->failure.message;
    });
    if (ended) s.stills_done = true;
}

void pump_library_scan(LibraryState& s) {
    if (!s.scan_rx) return;
    auto levels = s.scan_rx->try_recv();
    if (!levels) {
        // A scan that ended without its list (its thread failed) is no
        // longer running: the panel offers a new one.
        if (s.scan_rx->finished()) s.scan_rx.reset();
        return;
    }
    s.scan_rx.reset();
    std::erase_if(s.chosen, [&](const std::filesystem::path& p) {
        return std::none_of(levels->begin(), levels->end(),
                            [&](const LibraryEntry& e) { return same_path(e.path, p); });
    });
    s.levels = std::move(*levels);
}

void pump_bundles(BundlesState& s) {
    pump_small_run(s.run, [&](const WorkerLine& line) {
        if (const auto* bundled = wire_as<proto::wire::Bundled>(line)) s.report = bundled->report;
        if (const auto* failed = wire_as<proto::wire::Failed>(line)) s.error = failed->failure.message;
    });
}

void pump_blob_files(BlobFilesState& s) {
    const bool ended = pump_small_run(s.run, [&](const WorkerLine& line) {
        if (const auto* text = text_of(line)) s.lines.push_back(*text);
        if (const auto* log = wire_as<proto::wire::Log>(line)) s.lines.push_back(log->message);
        if (const auto* failed = wire_as<proto::wire::Failed>(line)) s.error = failed->failure.message;
    });
    if (ended && !s.error) s.lines.emplace_back("done");
}

// A chosen folder's text, or none with the notice when its name is not
// valid UTF-8 (its lossy text would name another folder).
std::optional<std::string> folder_text(App& app, const std::filesystem::path& path) {
    auto text = exact_path_text(path);
    if (!text) app.notice = std::string(kFolderNotKeptNotice) + path_text(path);
    return text;
}

void append_unless_there(std::vector<std::string>& list, std::string text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

}  // namespace

std::string edited_status(const proto::Edited& edited) {
    return fmt::format("Wrote {}, identity {:016x}.", edited.out, edited.identity);
}

std::string rendered_status(const proto::wire::Rendered& rendered) {
    std::string rows;
    for (const proto::ShotRow& shot : rendered.shots) {
        if (!rows.empty()) rows += ", ";
        rows += fmt::format("{} {}\u00d7{}", shot.preset, shot.width, shot.height);
    }
    return "Rendered " + rows + ".";
}

std::vector<WorkerLine> drain_worker_run(WorkerRun& run) {
    std::vector<WorkerLine> lines;
    if (!run.lines) return lines;
    for (;;) {
        if (auto line = run.lines->try_recv()) {
            if (const auto* done = wire_as<proto::wire::JobDone>(*line); done && done->failure) {
                log_line(fmt::format("worker {} job {} failed ({}): {}", run.child.pid(), done->index,
                                     failure_kind_word(done->failure->kind), done->failure->message));
            } else if (const auto* failed = wire_as<proto::wire::Failed>(*line)) {
                log_line(fmt::format("worker {} ({}) failed: {}", run.child.pid(), run.op, failed->failure.message));
            }
            lines.push_back(std::move(*line));
            continue;
        }
        if (run.lines->finished() && !run.ended) {
            log_line(fmt::format("worker {} ({}) ended", run.child.pid(), run.op));
            run.ended = true;
        }
        return lines;
    }
}

void apply_app_message(App& app, Toolkit& toolkit, AppMessage message) {
    Settings& s = app.settings;
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, OutputFolder>) {
                auto text = folder_text(app, m.path);
                if (!text) return;
                s.output_dir = *text;
                app.new_bake.output_dir = std::move(*text);
                save_settings(app);
                merge_games(app);
            } else if constexpr (std::is_same_v<M, GameFolder>) {
                auto text = folder_text(app, m.path);
                if (!text) return;
                GameSetting& g = game_setting_entry(s.games, m.game);
                g.mode = GameMode::Manual;
                g.path = std::move(*text);
                save_settings(app);
                merge_games(app);
            } else if constexpr (std::is_same_v<M, ExtraFolder>) {
                auto text = folder_text(app, m.path);
                if (!text) return;
                append_unless_there(game_setting_entry(s.games, m.game).extra, std::move(*text));
                save_settings(app);
                merge_games(app);
            } else if constexpr (std::is_same_v<M, OpenLevel>) {
                open_path(app, std::move(m.path), toolkit.repaint_handle());
            } else if constexpr (std::is_same_v<M, LibraryFolder>) {
                auto text = folder_text(app, m.path);
                if (!text) return;
                append_unless_there(s.library, std::move(*text));
                if (app.hooks.spawn_library_scan) app.hooks.spawn_library_scan(app, toolkit);
                save_settings(app);
                merge_games(app);
            } else if constexpr (std::is_same_v<M, BundleFolder>) {
                auto text = folder_text(app, m.path);
                if (!text) return;
                app.bundles.output_dir = std::move(*text);
            } else if constexpr (std::is_same_v<M, CheckFiles>) {
                app.blob_files.check = std::move(m.paths);
            } else if constexpr (std::is_same_v<M, CacheFile>) {
                app.blob_files.cache_file = std::move(m.path);
            } else if constexpr (std::is_same_v<M, CacheFolder>) {
                auto& folders = app.blob_files.cache_folders;
                const bool there = std::any_of(folders.begin(), folders.end(),
                                               [&](const std::filesystem::path& p) { return same_path(p, m.path); });
                if (!there) folders.push_back(std::move(m.path));
            }
        },
        message);
}

void pump_jobs(App& app, Toolkit& toolkit) {
    // 1, 2: the games scan, then every message of the dialogs.
    take_games_scan(app);
    if (app.messages_rx)
        while (auto message = app.messages_rx->try_recv()) apply_app_message(app, toolkit, std::move(*message));
    // 3 to 10: the small runs, the loader and the library scan.
    pump_map_list(app.new_bake);
    pump_level_tab_loader(app.inspector);
    pump_probe(app.inspector);
    pump_edit(app.inspector);
    pump_stills(app.inspector);
    pump_library_scan(app.library);
    pump_bundles(app.bundles);
    pump_blob_files(app.blob_files);
    // 11: the bake run.
    if (app.hooks.handle_bake_run) app.hooks.handle_bake_run(app, toolkit);
    // 12: of the files dropped on the window, the first with a path opens.
    std::optional<std::filesystem::path> dropped;
    for (const std::filesystem::path& p : toolkit.input().dropped) {
        if (p.empty()) continue;
        dropped = p;
        break;
    }
    if (dropped) open_path(app, std::move(*dropped), toolkit.repaint_handle());
    // 13: the queue's open request.
    if (app.run && app.run->open_request) {
        std::filesystem::path p = std::move(*app.run->open_request);
        app.run->open_request.reset();
        open_path(app, std::move(p), toolkit.repaint_handle());
    }
    // 14: after a stills run the file is reloaded, keeping its tab and the
    // run's outcome line.
    if (app.inspector.stills_done && app.inspector.level_path) {
        const std::filesystem::path path = *app.inspector.level_path;
        const int tab = app.inspector.tab;
        std::optional<std::string> status = std::move(app.inspector.stills_status);
        app.inspector.stills_status.reset();
        start_load(app, path, toolkit.repaint_handle());
        app.inspector.tab = tab;
        app.inspector.stills_status = std::move(status);
        // The stills were written into the open level by the window itself.
        if (app.view.level_stamp && app.view.level_path && same_path(*app.view.level_path, path))
            app.view.level_stamp = file_stamp(path);
    }
    // 15: a close while a bake worker runs asks first.
    if (toolkit.input().close_requested && !app.quit_confirmed && app.run && app.run->worker) {
        toolkit.cancel_close();
        app.open_tool = ToolWindow::ConfirmQuit;
    }
    // 16: the open level written again on disk (by a bake of this window or
    // any other program) is shown again.
    watch_open_level(app, toolkit.repaint_handle());
}

}  // namespace zemt::app
