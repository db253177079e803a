#pragma once
// The tool windows' hub: what the open tool window shows inside the shell's
// modal frame (the frame, its header, its size and its closing rule are the
// shell's `tool_window_host`). Bodies only record what was asked in values
// that live for one frame; the hub acts on them once the body is drawn:
// choosers on their own threads, workers as child processes, the clipboard.
//
// Kinds drawn here: Blob files, Edit metadata, Diagnostics, About, the two
// confirmations of a running bake and the one of stills rendered again. New bake, Settings, Bundles and the
// Keyboard shortcuts rows belong to their own windows and are reached
// through `ToolBodies`; an empty entry draws nothing.

#include <functional>
#include <string>
#include <string_view>

#include "zemt-app/app.hpp"
#include "zemt-app/launch.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app::ui {

// The product's web page without its scheme; the About window links it
// over HTTPS. A setting of the build (ZEMT_WEB_ADDRESS).
std::string_view web_address();

// The bodies other windows own.
struct ToolBodies {
    std::function<void(App&, Toolkit&, bool& close)> new_bake;
    // The Settings body inside the hub's scroll area, with its requests
    // carried out after it.
    std::function<void(App&, Toolkit&, bool& close)> settings;
    std::function<void(App&, Toolkit&, bool& close)> bundles;
    // The rows of the two-column "shortcuts" table the hub opens.
    std::function<void(App&, Toolkit&)> shortcut_rows;
};

struct ToolHub {
    ToolBodies bodies;
    // The program started as the worker of the Blob files and Edit
    // metadata windows: none for this program itself (tests name another).
    WorkerProgram worker;
};

// Draws the content of the open tool window `kind` and carries out what it
// asked for; sets `close` to ask that the window close.
void draw_tool_window(App& app, Toolkit& toolkit, ToolWindow kind, bool& close, const ToolHub& hub);

// The hub as the App's `tool_window_content` hook.
std::function<void(App&, Toolkit&, ToolWindow, bool&)> tool_hub(ToolHub hub);

inline constexpr std::string_view kDiagnosticsRow =
    "The version, the GPU, where the games are and the end of the log, for a bug report.";
inline constexpr std::string_view kAboutHeading = "zemt 0.12.0";
inline constexpr std::string_view kAboutText =
    "zemt turns the maps of many games into levels of its own format and shows what is inside them.";
inline constexpr std::string_view kQuitText = "Quitting stops the bake; the map it is on is not written.";
inline constexpr std::string_view kCancelText = "The map being baked is not written; the ones already done stay.";
// "{}": the level's path.
inline constexpr std::string_view kStillsText =
    "This renders the level's stills again from here and writes them into {}, in place of the stills it holds; "
    "the level's identity and its other sections stay as they are.";
inline constexpr std::string_view kOpenALevelFirst = "Open a level first.";
inline constexpr float kNarrowWidth = 520;

}  // namespace zemt::app::ui
