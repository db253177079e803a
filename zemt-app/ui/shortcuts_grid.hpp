#pragma once
// The Keyboard shortcuts window's rows: every command that has a shortcut,
// in the command table's order, then the 3D view's pointer and flying
// controls.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app::ui {

// The rows as (action, input): the command's label with every trailing "…"
// removed beside its shortcut text, then the nine view controls.
std::vector<std::pair<std::string, std::string>> shortcut_rows_text();

// Draws the rows inside the hub's two-column grid "shortcuts": the action
// as a plain label, the input in monospace.
void shortcut_rows(App& app, Toolkit& tk);

}  // namespace zemt::app::ui
