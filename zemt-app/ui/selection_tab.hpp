#pragma once
// The Selection tab's body: what each selected thing is (a block with its
// label, a "Frame" button, its rows and the problems found on it), drawn
// inside the properties panel's "selection" scroll area, and the one action
// of the frame applied after it.

#include <functional>
#include <optional>
#include <string>

#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-app/ui/element_rows.hpp"
#include "zemt-app/view/targets.hpp"

namespace zemt::app::ui {

// The one-line label of a target (the view's own; filled when the program
// composes its hooks). Unset: the target's short name.
using TargetLabelFn = std::function<std::string(const view::LevelIndex&, const view::Target&, const diag::Findings*)>;
TargetLabelFn& target_label_seam();

// The tab's content for one frame; the action any of its widgets wrote.
SelectionAction selection_tab_body(Toolkit& tk, const view::LevelIndex& index, const diag::Findings* findings,
                                   const view::Selection& selection, const view::PickHit* picked);

// Select: the selection becomes that target alone; Select and Frame: the
// camera frames its box when it has one.
void apply_selection_action(App& app, const SelectionAction& action);

// The body as the panel calls it: nothing without a level index; else the
// content, then its action applied.
void selection_tab(App& app, Toolkit& tk);

}  // namespace zemt::app::ui
