#pragma once
// The Settings window: where levels go, the author, the worker's budget, the
// library folders, symbols files and where each game is installed; the GPU
// line, the version, the per-user folders, the diagnostics copy and what the
// games scan found.
//
// It keeps nothing between frames. `settings_window` edits the settings in
// place and records what its controls asked for in the frame's
// `SettingsRequests`; `apply_settings_requests` carries them out after the
// content, in a fixed order: the diagnostics copy, the folder dialog, the
// games scan, then one save of the whole settings.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "zemt-app/app.hpp"
#include "zemt-app/dialogs.hpp"
#include "zemt-bake/games/table.hpp"

namespace zemt::app::ui {

// What a folder chosen in the folder dialog becomes.
struct FolderRequest {
    enum class Target : std::uint8_t { Output, Library, Game, Extra };
    Target target = Target::Output;
    std::string game;  // the game's id, for Game and Extra
    bool operator==(const FolderRequest&) const = default;
    // The message sent with the chosen folder: OutputFolder, LibraryFolder,
    // GameFolder or ExtraFolder.
    AppMessage message(std::filesystem::path folder) const;
};

// A frame's requests, empty at the start of every frame the window is drawn.
struct SettingsRequests {
    bool changed = false;                 // a value changed, or a "Remove"
    std::optional<FolderRequest> folder;  // the last folder button clicked
    bool copy_diagnostics = false;
    bool look_again = false;
};

// What the window takes from other windows.
struct SettingsContext {
    // The text "Copy diagnostics" puts on the clipboard; none: nothing is
    // copied and no notice is set.
    std::function<std::string(const App&)> diagnostics_report;
};

// Whether a game's block lists extra map folders: the games read by the q3,
// source, source2 and reflex importers.
bool game_has_extra_folders(const bake::games::GameInfo& game);

// The window's content (without its frame): the Baking grid, the GPU line,
// About with its buttons, and one block per game of the games table, each
// under the identity of its game id.
void settings_window(App& app, SettingsRequests& requests);

// The requests after the content, in this order: the diagnostics copied
// with the notice, the folder dialog started, the games scan started again,
// and on a change the New bake folder reset to `output_dir`, one save and
// the games list rebuilt.
void apply_settings_requests(App& app, Toolkit& toolkit, const SettingsRequests& requests,
                             const SettingsContext& context);

// The Settings tool window's body: fresh requests, the content in a
// vertical scroll area that fills the body, then the requests. The context
// comes from `settings_context()` (hooks.cpp). The window asks for no close
// of its own; `close` is left as it is.
void settings_tool_body(App& app, Toolkit& toolkit, bool& close);
void settings_tool_body(App& app, Toolkit& toolkit, bool& close, const SettingsContext& context);

inline constexpr std::string_view kDiagnosticsCopiedNotice = "The diagnostics are on the clipboard.";

}  // namespace zemt::app::ui
