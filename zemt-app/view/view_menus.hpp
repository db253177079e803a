#pragma once
// The bodies of the view's option menus, shared by the viewport toolbar and
// the window's View menu: "Draw" (what geometry is drawn), "Markers" (the
// marker kinds in their three groups, names, the frame-time corner and what
// a click picks) and "Collision" (the mode row and the collider options,
// greyed while collision drawing is off). Each edits the `DebugView` in
// place; the shell saves it a little after the last change.

#include <cstdint>
#include <span>
#include <string_view>

#include "zemt-app/app.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/view/small_widgets.hpp"

namespace zemt::app::view {

inline constexpr std::string_view kNoLinesHover = "This GPU cannot draw polygons as lines";
inline constexpr std::string_view kCollisionNotDrawn = "Collision is not drawn.";
inline constexpr std::string_view kFilterHint = "clip -ladder";
inline constexpr std::string_view kFilterHover = "Words a collider's source, flags or kind must have; -word leaves out";

// The fixed {value, label} tables of the option controls, in order.
std::span<const ValueRow<std::uint32_t>> view_mode_rows();
std::span<const ValueRow<CollisionMode>> collision_mode_rows();
std::span<const ValueRow<ColorBy>> color_by_rows();
std::span<const ValueRow<DrawRadius>> radius_rows();
std::span<const ValueRow<PickMode>> pick_rows();

// Five check boxes; "Wireframe" only editable when the GPU draws polygons as
// lines (its hover text says why while it is not).
void draw_menu(DebugView& options, bool gpu_lines);
// The marker kinds ("Play", "Level", "Light and sound"), each box flipping
// exactly its bit; names, the corner, and "A click picks".
void markers_menu(DebugView& options);
// The mode row, the collider options (greyed while Off), and "Collision is
// not drawn." while Off. `shown` of `total` colliders are drawn.
void collision_menu(DebugView& options, std::uint64_t shown, std::uint64_t total);
// The options part: colour by, radius, x-ray, sky, isolate, the filter and
// "{} of {} colliders" when the level has colliders.
void collision_options(DebugView& options, bool collision_on, std::uint64_t shown, std::uint64_t total);

// The same three for the view's state, as the toolbar and the View menu
// call them: whether the loaded level's GPU draws lines, and the colliders
// shown (non-zero bytes of `collider_visibility`) of the index's total.
bool view_draws_lines(const ViewState& v);
std::uint64_t view_colliders_shown(const ViewState& v);
std::uint64_t view_collider_count(const ViewState& v);
void draw_menu(ViewState& v);
void markers_menu(ViewState& v);
void collision_menu(ViewState& v);

}  // namespace zemt::app::view
