#pragma once
// The 3D view panel in the App's central area: each frame it takes at most
// one message from each of the view's channels (upload, index, checks),
// shows the loading or failed state, or the viewport: the fly camera, the
// hover and click picks, the frame rendered into the viewport texture, the
// focus outline and the status of the jobs still running.

#include <filesystem>
#include <string_view>

#include "zemt-app/app.hpp"
#include "zemt-app/launch.hpp"

namespace zemt::app::view {

inline constexpr std::string_view kPuttingOnGpu = "Putting the level on the GPU…";
inline constexpr std::string_view kIndexingLevel = "Indexing the level…";
inline constexpr std::string_view kRunningChecks = "Running the checks…";
// What the view shows when the load thread ended without a message (it faulted).
inline constexpr std::string_view kLoadBroke = "loading broke on this level";

// The shell's hook that opens a level in the view: starts its load thread on
// the view's GPU and keeps the two receivers; the old level's index,
// findings, selection and picks go.
void start_view_load(App& app, const std::filesystem::path& path, const RepaintHandle& repaint);

// Steps 1 to 3 of a frame: one message from each channel. An upload is put
// on the GPU here (window thread); its failure is the load's failure. The
// index starts the checks at once.
void take_view_messages(App& app, Toolkit& tk);

// The panel, drawn into the current window's content region.
void show_view(App& app, Toolkit& tk);

}  // namespace zemt::app::view
