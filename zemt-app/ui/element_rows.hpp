#pragma once
// The property rows of one selected thing (the Selection tab's "rows" grid),
// for all 21 target kinds, and the small widgets the inspector tabs share:
// a value that copies itself on a click, a link that selects, a one-line
// cell text cut short with an ellipsis, a text edit bound to a string.
//
// Every widget here records itself in the frame's items: a copy value as
// kind "copy", a link as "link" (both labelled with the shown text).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "zemt-app/toolkit.hpp"
#include "zemt-app/ui/selection_action.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/pick.hpp"
#include "zemt-app/view/target.hpp"
#include "zemt-diag/findings.hpp"

namespace zemt::app::ui {


// What the rows of one call read and where their clicks go.
struct RowsContext {
    Toolkit& toolkit;
    SelectionAction& action;
    const view::LevelIndex& index;
    const diag::Findings* findings = nullptr;
    const view::PickHit* picked = nullptr;
};

// The grid rows of the target, in table order; none when its index lies
// outside its list. Call inside a two-column table.
void element_rows(RowsContext& cx, const view::Target& target);

// ---- the row kinds ----
void copy_row(RowsContext& cx, std::string_view caption, std::string value);
void copy_row_str(RowsContext& cx, std::string_view caption, std::string_view value);
void link_row(RowsContext& cx, std::string_view caption, std::string text, const view::Target& to);
void material_link_row(RowsContext& cx, std::uint32_t material);

// ---- shared widgets ----
// A wrapping label that senses clicks, hover text "Click to copy"; a click
// puts exactly the text on the clipboard.
void copy_value(Toolkit& tk, std::string_view text);
// A link-styled label; true when clicked.
bool link_value(std::string_view text);
// One line of text in the width left, cut short with "…" when it does not
// fit; `colour` none: the text colour. Records kind "cell".
void ellipsis_text(std::string_view text, std::optional<ImU32> colour = std::nullopt);
// A one-line text edit of `value` with a hint and a width (<= 0: the rest of
// the row); true when the text changed. Records kind "edit" labelled with the hint.
bool text_edit(const char* id, std::string& value, const char* hint, float width);

// The severity colours, opaque: ERROR (255, 63, 63), WARN (255, 178, 51),
// INFO (127, 204, 255); past the table: INFO's.
ImU32 severity_colour(diag::Severity s);

}  // namespace zemt::app::ui
