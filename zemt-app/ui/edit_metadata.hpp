#pragma once
// The Edit metadata window's content: the message line of the last edit,
// the form (or only "Close" once the copy was written), the warning that an
// edited level is another map, and "Write the copy", which the hub turns
// into the worker's "edit" request.

#include <string_view>

#include "zemt-app/app.hpp"

namespace zemt::app::ui {

// Draws the content for the inspector's form and edit run; sets `close`
// for "Close" and "Cancel". True when "Write the copy" was pressed.
bool edit_metadata_body(InspectorState& inspector, bool& close);

inline constexpr std::string_view kTagsHint = "key = value, one a line";
inline constexpr std::string_view kOriginLabel = "Record this level as the one the copy came from";
inline constexpr std::string_view kEditWarning =
    "The metadata is part of a map's identity: the copy is a different map, with a name of its own. This file "
    "stays as it is.";
inline constexpr float kEditFieldWidth = 360;

}  // namespace zemt::app::ui
