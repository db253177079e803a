#pragma once
// The properties panel's frame: title row, "Reading…" or the loader's
// failure, the tab bar of a level, the stills line, and the tab bodies: the
// Level and Probe tabs (level_tab) in the scroll area "inspect", the
// Selection, Problems and Outliner tabs behind the level index gate.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zemt-app/app.hpp"
#include "zemt-app/launch.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-app/ui/level_tab.hpp"
#include "zemt-app/ui/selection_action.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/target.hpp"
#include "zemt-render/scene.hpp"

namespace zemt::app::ui {


// The bodies of the Selection, Problems and Outliner tabs, drawn once the
// level is indexed; an empty one draws nothing. The Selection body draws
// inside the scroll area "selection" and answers the frame's action.
struct PropertiesBodies {
    std::function<SelectionAction(App&, Toolkit&)> selection;
    std::function<void(App&, Toolkit&)> problems;
    std::function<void(App&, Toolkit&)> outliner;
    // The clipboard text of the "Copy" action: the selection as the dump
    // writes it.
    std::function<std::string(const App&)> selection_dump;
};

struct PropertiesOptions {
    PropertiesBodies bodies;
    WorkerProgram probe_program;  // the probe's worker; none: this program
};

// Bytes as whole megabytes: bytes x 2^-20 rounded to nearest, ties to even.
std::string whole_mb_text(std::uint64_t bytes);

// The draw statistics of the level on the GPU (none without one), with the
// collider, light and entity counts once it is indexed.
std::vector<CostRow> cost_rows(const render::SceneFacts* on_gpu, const view::LevelIndex* index);

// What keeps the Selection, Problems and Outliner tabs quiet: the index
// failure, or a spinner with "Indexing the level…", "Running the checks…" or
// "Loading the level…". True when they must not draw this frame.
bool level_index_gate(App& app);

void properties_panel(App& app, Toolkit& tk, const PropertiesOptions& options);

}  // namespace zemt::app::ui
