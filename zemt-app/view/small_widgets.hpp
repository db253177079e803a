#pragma once
// Small widgets of the view and of the panels that share them, over the
// shell's widget layer: each records its kind and label for the frame (see
// zemt-app/widgets.hpp), so tests find it by its label.
//
// Kinds recorded here: "check" (a check box), "selectable" (a row of a value
// list), "item" (a menu item), "menu" (a button that opens a menu), "combo"
// (a combo box, by its id without "##") and "combo-text" (what it shows),
// "hint" (a text field's hint while it is empty), "tooltip" (a hover text
// shown this frame), "separator".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "platform/error.hpp"

namespace zemt::app::view {

// ---- recorded ImGui widgets ----

// A check box; true when the user changed it this frame.
bool check_box(const char* label, bool& value);
// A hover text for the last item while the pointer is over it (with
// `flags`, e.g. ImGuiHoveredFlags_AllowWhenDisabled for a disabled item).
void hover_tip(std::string_view text, ImGuiHoveredFlags flags = 0);
// A menu item that closes its menu when clicked; true in that frame.
bool menu_item(const char* label);
// A menu's button: the popup `popup_id` opens below it when it is clicked.
void menu_button(const char* label, const char* popup_id);
void separator();
// Inside an open popup: Escape closes it (the toolkit's keyboard navigation,
// which would, is off).
void close_on_escape();

// One row of a value list.
template <class T>
struct ValueRow {
    T value;
    std::string_view label;
};

// Common behaviour of a value list: each row a selectable label, drawn
// selected when its value equals the field; clicking a row whose value
// differs stores it. True when the field changed. `row` lays the labels out
// side by side; `keep_open` leaves the enclosing menu open after a click.
template <class T>
bool value_list(std::span<const ValueRow<T>> rows, T& field, bool row, bool keep_open);
// A combo box with a fixed id ("##id") showing the label of the field's
// value (`out_of_range` for a value not in the table), listing the rows.
template <class T>
bool value_combo(const char* id, float width, std::span<const ValueRow<T>> rows, T& field,
                 std::string_view out_of_range);

// ---- shared small widgets ----

// The close button at the right end of a header row (the shell's
// `close_button`): `close` is true in the frame it was clicked, else false.
void header_close_button(bool& close);

// A bake option's override byte: 0 off, 1 on, 2 the preset decides.
inline constexpr std::uint8_t kFollowPreset = 2;
// What the box shows: the preset's value for 2, else the byte.
bool override_shown(std::uint8_t byte, bool preset);
// The byte after the user set the box to `ticked`: 2 when that is the
// preset's value, else 0 or 1.
std::uint8_t override_after(bool ticked, bool preset);
// The three-state check box; true when the user changed it.
bool override_checkbox(const char* label, std::uint8_t& byte, bool preset, std::string_view hover);

// One row of the library folders list: the folder in the monospace font and
// a "Remove" button; a click records the row's index in `removal` (the
// caller removes it after drawing every row), otherwise `removal` keeps its
// value.
void library_folder_row(std::string_view folder, std::size_t index, std::optional<std::size_t>& removal);

}  // namespace zemt::app::view

#include "zemt-app/view/small_widgets_impl.hpp"
