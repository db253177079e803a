#pragma once
// Opening and closing the one file the window shows: a `.zemt` level goes to
// the 3D view (on the view's loading thread, only while the view has a GPU
// render state) and to the Level tab; a `.vusk` store only to the Level tab.
// A load is abandoned, never stopped: dropping the receivers discards the
// results of the threads of an earlier load.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/store_file.hpp"
#include "zemt/file.hpp"

namespace zemt::app {

// Whether two paths name the same file: their components equal one by one,
// so repeated and trailing "/" make no difference; letter case does.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The path's text when its bytes are valid UTF-8; none otherwise (its lossy
// text would name another file).
std::optional<std::string> exact_path_text(const std::filesystem::path& p);

// Opens a level for reading and checks its header and table; fails with
// "open <path>" or "stat <path>" over the system's error, or with the
// container's own messages.
platform::Result<LevelFile> app_open_level(const std::filesystem::path& path);

// What a level file says it is: the kind of map it was baked from ("cod4",
// "mw2", ...: `map_kind_name`) and its title.
struct LevelOnDisk {
    std::string kind;
    std::string title;
    bool operator==(const LevelOnDisk&) const = default;
};
// The level at `path`, read from its header and metadata; none when there
// is no file there or it is not a level that can be read.
std::optional<LevelOnDisk> level_on_disk(const std::filesystem::path& path);

// The file's stamp (`missing` when it cannot be read).
FileStamp file_stamp(const std::filesystem::path& path);
// Once a frame: when the level `open_path` opened in the view was written
// again on disk since (a bake replaced it), it is opened again and the
// notice says so; when it is gone, the notice says that. Nothing while a
// stills run rewrites it.
void watch_open_level(App& app, const RepaintHandle& repaint);

// The shell's Level tab loader: a store's summary, or the level's, or the
// full text of the failure.
LevelTabLoad load_level_tab(const std::filesystem::path& path);

// Makes `path` the open file: the view loads it unless it is a store or the
// level already shown; the Level tab reloads; the path goes to the front of
// `recent` (unless its name is not valid UTF-8); the properties panel shows;
// the settings are written.
void open_path(App& app, std::filesystem::path path, const RepaintHandle& repaint);
// Closes the open file; `recent` keeps it.
void close_level(App& app);
// Empties the view's per-level state, the level path included.
void unload_level(ViewState& view);
// Empties the view's state that belongs to a loaded scene.
void reset_level_state(ViewState& view);
// Empties the inspector (its worker runs ended) and starts its loader for
// `path`; a Probe tab becomes the Level tab.
void start_load(App& app, const std::filesystem::path& path, const RepaintHandle& repaint);

}  // namespace zemt::app
