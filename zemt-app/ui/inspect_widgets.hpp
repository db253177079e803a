#pragma once
// Small widgets of the properties panel's tabs, each recorded in the frame's
// items like the widget layer's own (kinds "error", "warning",
// "selectable", "collapsing", "image"), so the tests read what a tab showed.
// Monospace labels and the error colour are the widget layer's.

#include <string>
#include <span>
#include <string_view>

#include <imgui.h>

namespace zemt::app::ui {

// A label in the error colour and in the warning colour.
void error_label(std::string_view s);
void warning_label(std::string_view s);
// A selectable label drawn selected or not; true when clicked this frame.
bool selectable_label(std::string_view label, bool selected);
// A collapsing header showing `title`, its open state kept under `id`;
// true while it is open.
bool collapsing_header(std::string_view title, std::string_view id, bool default_open);
// A striped grid of `columns` columns under `id`; end_grid() only when it
// answered true.
bool begin_grid(std::string_view id, int columns);
void end_grid();
// A grid of keys and values: the keys' column as wide as its widest key, the
// values' column the rest of the row, its texts wrapped (`wrapped_text`).
// Given the keys, the column is that wide from the grid's first frame on
// (without them it fits the keys a frame late, and the first frame cuts them).
bool begin_key_value_grid(std::string_view id, std::span<const std::string_view> keys = {});
// Moves to the next cell of the grid (the first of the next row after the last).
void next_cell();
// A vertical gap.
void gap(float points);

}  // namespace zemt::app::ui
