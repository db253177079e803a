#include "zemt-app/open_level.hpp"

#include <chrono>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "zemt/level_read.hpp"

namespace zemt::app {

namespace {

// The components of a path's text: whether it starts at the root, then the
// names between separators, empty ones (repeated or trailing "/") left out.
struct PathParts {
    bool rooted = false;
    std::vector<std::string_view> names;
};

PathParts path_parts(std::string_view s) {
    PathParts parts;
    parts.rooted = s.starts_with('/');
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t end = std::min(s.find('/', i), s.size());
        if (end > i) parts.names.push_back(s.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    const PathParts pa = path_parts(a.native());
    const PathParts pb = path_parts(b.native());
    return pa.rooted == pb.rooted && pa.names == pb.names;
}

std::optional<std::string> exact_path_text(const std::filesystem::path& p) {
    if (!platform::is_valid_utf8(p.native())) return std::nullopt;
    return p.native();
}

platform::Result<LevelFile> app_open_level(const std::filesystem::path& path) { return LevelFile::open(path); }

LevelTabLoad load_level_tab(const std::filesystem::path& path) {
    if (is_store_file(path)) return LevelSummary{path, true, 0, 0};
    auto level = app_open_level(path);
    if (!level) return level.error().to_string();
    LevelSummary summary{path, false, level->identity(), level->entries().size()};
    // The metadata the Edit metadata form starts from; a level whose
    // metadata cannot be read keeps the defaults here.
    if (auto meta = read_meta_and_sim(*level)) summary.meta = std::move(meta->second);
    return summary;
}

void reset_level_state(ViewState& view) {
    // The view's per-level lists and receivers: a job still running for the
    // old level sends into a dropped receiver.
    view.index_rx.reset();
    view.checks_rx.reset();
    view.index.reset();
    view.checks.reset();
    view.index_error.reset();
    view.selection = {};
    view.last_click.reset();
    view.hover.reset();
    view.hover_pointer.reset();
    view.collider_visibility.clear();
    view.under_pointer.reset();
    view.goto_place.reset();
    // The toolbar's place chooser names spawn 0 again, where the camera of
    // the next level starts.
    view.goto_index = 0;
}

void unload_level(ViewState& view) {
    view.level_path.reset();
    view.level_stamp.reset();
    view.loaded.reset();
    view.load_rx.reset();
    reset_level_state(view);
    if (view.gpu) view.load_error.reset();
}

void start_load(App& app, const std::filesystem::path& path, const RepaintHandle& repaint) {
    const int tab = app.inspector.tab == 4 ? 0 : app.inspector.tab;
    // A fresh record: the loader's receiver, the summary and the lists go,
    // and each worker run still held is ended (its input closed; it exits
    // by itself and is reaped).
    InspectorState fresh;
    fresh.level_path = path;
    fresh.tab = tab;
    app.inspector = std::move(fresh);
    auto body = app.hooks.level_tab_loader ? app.hooks.level_tab_loader : &load_level_tab;
    app.inspector.load_rx = spawn_task<LevelTabLoad>(repaint, [body, path] { return body(path); });
}

std::optional<LevelOnDisk> level_on_disk(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    auto file = app_open_level(path);
    if (!file) return std::nullopt;
    auto meta = read_meta_and_sim(*file);
    if (!meta) return std::nullopt;
    return LevelOnDisk{std::string(map_kind_name(meta->second.kind)), std::move(meta->second.title)};
}

FileStamp file_stamp(const std::filesystem::path& path) {
    std::error_code ec;
    const auto changed = std::filesystem::last_write_time(path, ec);
    if (ec) return {};
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec) return {};
    return FileStamp{false,
                     static_cast<std::int64_t>(
                         std::chrono::duration_cast<std::chrono::nanoseconds>(changed.time_since_epoch()).count()),
                     static_cast<std::uint64_t>(bytes)};
}

void watch_open_level(App& app, const RepaintHandle& repaint) {
    ViewState& view = app.view;
    if (!view.level_path || !view.level_stamp || app.inspector.runs[kStillsRun]) return;
    const FileStamp now = file_stamp(*view.level_path);
    if (now == *view.level_stamp) return;
    view.level_stamp = now;
    const std::filesystem::path path = *view.level_path;
    if (now.missing) {
        app.notice = fmt::format("The open level is no longer on disk: {}", path_text(path));
        return;
    }
    // Shown again from the file as it is now: the view and the Level tab.
    view.level_path.reset();
    open_path(app, path, repaint);
    app.notice = fmt::format("The open level was written again on disk and is shown as it is now: {}",
                             path_text(path));
}

void open_path(App& app, std::filesystem::path path, const RepaintHandle& repaint) {
    ViewState& view = app.view;
    if (is_store_file(path)) {
        unload_level(view);
    } else if (!(view.level_path && same_path(*view.level_path, path))) {
        view.level_stamp = file_stamp(path);
        view.level_path = path;
        view.loaded.reset();
        reset_level_state(view);
        // The receivers of an earlier load go, whether or not a new one starts.
        view.load_rx.reset();
        if (view.gpu) {
            view.load_error.reset();
            if (app.hooks.start_view_load) app.hooks.start_view_load(app, path, repaint);
        }
    }
    start_load(app, path, repaint);
    // A name that is not valid UTF-8 stays out of `recent`: its lossy text
    // would name another file.
    if (auto text = exact_path_text(path)) push_recent(app.settings, std::move(*text));
    app.settings.ui.properties = true;
    save_settings(app);
}

void close_level(App& app) {
    unload_level(app.view);
    app.inspector = InspectorState{};
}

}  // namespace zemt::app
