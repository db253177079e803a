#pragma once
// The Level tab: what the opened file is, from the inspection the loader
// made. A level: heading, overview grid, where its images are, its `zemt
// info` lines, what it costs to draw, its sections, pictures and cameras. A
// store: its kind, totals and blobs by kind, whatever tab is chosen. The
// same routine draws the Probe tab of a level.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-app/app.hpp"
#include "zemt-app/launch.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app::ui {

// The values of `InspectorState::tab` that this routine draws.
inline constexpr int kLevelTab = 0, kProbeTab = 4;

// One row of the draw statistics: a key and its value.
struct CostRow {
    std::string_view key;
    std::string value;
    bool operator==(const CostRow&) const = default;
};

// The width a picture is drawn at: the smallest of the available width, its
// own width and 720 points; its height keeps the aspect ratio.
struct PictureSize {
    float width = 0;
    float height = 0;
};
PictureSize picture_draw_size(float available, std::uint64_t width, std::uint64_t height);

// The overview grid's rows of a level, in order (key, value).
std::vector<std::pair<std::string, std::string>> overview_rows(const bake::LevelSummary& s);

// The tab for the inspection in `app.inspector`, given the frame's cost rows.
void level_tab(App& app, Toolkit& tk, const std::vector<CostRow>& cost_rows, const WorkerProgram& probe_program = {});

}  // namespace zemt::app::ui
