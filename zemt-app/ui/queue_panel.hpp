#pragma once
// The inside of the queue panel: the run row (the run's progress bar and its
// buttons), the jobs list on the left, the run log on the right and the
// selected map's detail between them. The panel's frame (header, the text
// before the first bake, the repaints while a worker runs) is the shell's.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "zemt-app/app.hpp"
#include "zemt-app/runs.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app::ui {

// The glyph the jobs list shows for a state: · ▶ ✔ ✖ – ».
std::string_view job_glyph(JobState state);

// How a log line is coloured: "error" in the error colour, "warn" in the
// warning colour (both exact), any other level weak.
enum class LogColour : std::uint8_t { Error, Warning, Weak };
LogColour log_line_colour(std::string_view level);

// What the run row's buttons asked for in this frame.
enum class RunRowAction : std::uint8_t { None, OpenFolder, BakeAgain, Skip, Cancel };

// The run row: a bar of the available width less 190 points showing
// `progress` with its percentage; with no worker "Open folder" and "Bake
// again", while the worker lives "Skip" (only with more than one job) and
// "Cancel".
RunRowAction queue_run_row(const BakeRun& run, float progress);
// One selectable row per job, glyph, blank and map name; a click stores the
// row's index in `selected`. Only the rows in view are laid out.
void queue_jobs_list(const std::vector<QueuedJob>& jobs, std::size_t& selected);
// One monospace label per log line, coloured by its level; only the lines in
// view are laid out, and the view keeps to the end while it is scrolled there.
void queue_log(const std::vector<RunLogLine>& log);


// The App's hooks: the run row with the run's error and status texts (the
// buttons acted on at once, "Bake again" after the row), and the three areas
// under the separator.
void queue_run_rows(App& app, Toolkit& toolkit);
void queue_job_areas(App& app, Toolkit& toolkit);

// A job state's mark (the shapes of ·, ▶, ✔, ✖, – and ») in the square
// `box`, scaled to its height.
void paint_job_mark(ImDrawList* dl, const ImRect& box, JobState state, ImU32 colour);

// The widths of the queue's three columns in an area `avail` wide with
// `gap` between them: the jobs column as dragged (at least 96, and leaving
// the others their least), the log as dragged or, at 0, 45 % of the area
// (at least the smaller of that and 96), the job's details the rest, which
// keeps a third of the room up to 200 points before the others.
struct QueueColumns {
    float jobs = 0, detail = 0, log = 0;
};
QueueColumns queue_columns(float avail, float gap, float jobs, float log);

}  // namespace zemt::app::ui
