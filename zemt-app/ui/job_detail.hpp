#pragma once
// The detail of one map of the bake queue: its state, what it wrote, its
// stills, timings, sections and report, the live stage while it bakes, and
// the command line that bakes it the same way.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "zemt-app/runs.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app::ui {

// The bodies the detail takes from other windows, filled by window_hooks.
struct QueueSeams {
    // The five-column grid "sections" over a level's section rows; none:
    // the Sections block shows nothing.
    std::function<void(const std::vector<proto::SectionRow>&)> section_rows_table;
};
QueueSeams& queue_seams();

// ---- the texts ----

// "This map did not bake." or, for a panic, "The importer broke on this
// map. That is a bug worth reporting, with the map."
std::string_view failure_headline(proto::FailureKind kind);
// The failure's labels under the headline: each chain line indented by two
// blanks per depth, or the message alone when the chain is empty.
std::vector<std::string> failure_lines(const proto::Failure& failure);
// "1.5 MB in 12.3s".
std::string written_level_text(const proto::event::Wrote& wrote);
// "identity 000000000000001f".
std::string identity_text(std::uint64_t identity);
// "Stills: thumb 512×288 (1 KiB), wide 1920×816 (300 KiB)".
std::string stills_text(const std::vector<proto::ShotRow>& shots);

// The live stage row's figures at worker time `clock`: the bar's fraction
// (the reported one strictly inside (0, 1), else 1 − e^(−t / E′)) and the
// seconds left (the expected seconds of the stages neither finished nor
// current, and the current stage's unfinished share).
struct LiveFigures {
    float fraction = 0;
    float left = 0;
};
LiveFigures live_stage_figures(const QueuedJob& job, float clock);
// The live grid's rows: each stage seen, in first-seen order, with its
// seconds; the current one grows with the clock.
std::vector<std::pair<std::string, float>> live_stage_seconds(const QueuedJob& job, float clock);

// A text cut to `width` points (measured by ImGui's current font) with "…"
// at its end; the whole text when it fits.
std::string elide_path_to_width(std::string_view text, float width);

// ---- drawing ----

// A progress bar showing its percentage ("42%", recorded as the item's
// label), not animated; the fraction is held within 0..1.
void percent_progress_bar(float fraction, ImVec2 size);

// The detail of `job`, drawn in the current ImGui window. "Inspect" sets
// `open_request`; "Copy path" and "Copy CLI command" use the toolkit's
// clipboard, the command naming `program` (the program the run's workers
// start from; none: this program, as `program_word` names it); `now_ns` is
// the window's monotonic clock.
void job_detail(const QueuedJob& job, const proto::Source& source, std::optional<std::filesystem::path>& open_request,
                Toolkit& toolkit, std::int64_t now_ns, const WorkerProgram& program = {});

}  // namespace zemt::app::ui
