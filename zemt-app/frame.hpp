#pragma once
// One frame of the App: the logic step (the pump, then the delayed save of
// the view settings), the shortcut pass, and the layout step (the panels in
// table order, the central view or start page, the open tool window as a
// modal dialog over a darkened backdrop).
//
// ImGui 1.86 has no docking: the panels are undecorated windows placed by
// `layout_panels`, a pure function of the window size, the panels shown and
// their sizes; the resizable ones have a drag edge whose size is clamped to
// the panel's range.

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app {

class Toolkit;

// The panels in table order.
enum class PanelId : std::uint8_t { Menu, Status, Library, Properties, Queue, Central };
inline constexpr std::size_t kPanelCount = 6;
const char* panel_name(PanelId id);  // "menu", "status", ..., "central"

struct PanelRect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PanelRect&) const = default;
};

struct PanelsShown {
    bool status = true, library = true, properties = false, queue = false;
};

// The range of a resizable panel's size, and a size clamped into it.
struct SizeRange {
    float min, max;
};
SizeRange panel_size_range(PanelId id);
float clamp_panel_size(PanelId id, float size);

// Where each panel goes in a window of w × h points: the menu on top and the
// status bar at the bottom over the whole width (each its content height, at
// least 20), the library on the left and the properties on the right
// between them (`side_panel_widths`), the queue at the bottom between those
// two, the central area the rest. A panel that is not shown has no
// rectangle. A panel never takes more than what is left (and never less than
// 0). The queue leaves the central area `kCentralShare` of the height
// between the bars, never lower than its least.
inline constexpr float kCentralShare = 0.55f;
// The least share of the width the central view keeps against widths the
// user set; below it even those give way, never past their ranges.
inline constexpr float kCentralLeast = 1.0f / 3.0f;
// The side panels' widths in a window w points wide: each in its range;
// widths left at their defaults shrink together in proportion (whole
// points, neither below its least) while the central view would have less
// than `kCentralShare`; widths the user set stay unless the view would have
// less than `kCentralLeast`, when both shrink the same way.
std::pair<float, float> side_panel_widths(float w, const PanelsShown& shown, const PanelSizes& sizes);
std::array<std::optional<PanelRect>, kPanelCount> layout_panels(float w, float h, float menu_h, float status_h,
                                                                const PanelsShown& shown, const PanelSizes& sizes);

// Logic step: the pump (a hook until it is built), then the view settings:
// a change marks the time, and more than one second after the last change
// the settings are saved once; until then a frame is asked 1.1 seconds on.
void logic_step(App& app, Toolkit& toolkit);

// The layout step's first step, before the widgets of the frame: the
// shortcut pass takes its key presses out of the frame's input. In a frame
// with a mouse press it takes nothing: the keys wait for the next frame,
// when the focus the click gave is known.
void shortcut_pass(App& app, Toolkit& toolkit);

// Hands the frame's key events (what the shortcut pass left) to `apply` in
// order, as ImGui 1.86 reads keys as state: a release of a key pressed in
// the same batch, and every event after it, are returned to be handed over
// in the next frame, so that ImGui sees the press. In a frame whose input
// holds a mouse press (`hold_all`) every key waits for the next frame: the
// click may give a text field the focus, and its keys belong to the field.
std::vector<KeyEvent> feed_key_events(const std::vector<KeyEvent>& keys, bool hold_all,
                                      const std::function<void(const KeyEvent&)>& apply);

// The rest of the layout step, inside an ImGui frame: panels, central area,
// tool window.
void layout_step(App& app, Toolkit& toolkit);

// The window's clear colour: 8/255 for red, green and blue, alpha 180/255.
ImVec4 clear_colour();

// ---- the start page and the status bar ----

struct StartPageResult {
    std::optional<Command> command;
    std::optional<std::filesystem::path> open;
};
// The recent levels the page lists: in order, the paths that name an
// existing file (not a folder, not a symbolic link), at most 8.
std::vector<std::filesystem::path> recent_files_shown(const std::vector<std::string>& recent);
// The start page, in a column 360 points wide.
void show_start_page(const std::vector<std::string>& recent, bool library_shown, StartPageResult& result);

// The status bar's view line.
struct ViewLine {
    double x = 0, y = 0, z = 0, yaw = 0, pitch = 0;
    double wheel_factor = 1;
    float frame_secs = 0;
    std::uint64_t draws = 0, triangles = 0;
    std::optional<std::string> under_pointer;
};
std::string view_status_line(const ViewLine& v);
// "999 tris", "1.2k tris", "1000.0k tris", "1.00M tris".
std::string triangle_count_text(std::uint64_t n);
// The run text of the status bar: "baking <map> · 2/5, 1 skipped",
// "baked 3/5, 1 failed, 1 cancelled", "bake failed": the maps baked of all,
// then those that failed, were skipped or were cancelled, each when any did.
std::string run_status_text(const BakeRun& run);
// The mean share of the run's jobs, in 0..1.
float run_progress(const App& app, const BakeRun& run, std::int64_t now_ns);
void show_status_bar(App& app, Toolkit& toolkit);

inline constexpr std::string_view kStatusHint = "Open a level to look at it: File, Open, or drop one on the window.";

}  // namespace zemt::app
