#pragma once
// The menu bar of the "menu" panel: File, Bake, View, Level, Tools and Help,
// their command items, the Open recent, Render mode and Go to submenus, the
// 3D view's Draw, Collision and Markers submenus (their bodies are the
// view's), and the open file's name at the bar's right end.

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-app/view/targets.hpp"

namespace zemt::app::ui {

// The bodies of the View menu's Draw, Collision and Markers submenus, drawn
// inside the open submenu. Draw is given whether wireframe drawing is
// possible (a level shown and a GPU that draws polygons as lines). An empty
// body leaves its submenu empty.
struct ViewMenuBodies {
    std::function<void(DebugView&, bool wireframe)> draw;
    std::function<void(App&)> collision;
    std::function<void(DebugView&)> markers;
};

// The twelve render modes' names in value order: "Lit" … "UV checker".
extern const std::array<std::string_view, 12> kRenderModeNames;

// The open file's name as the bar shows it: the last component of the path,
// invalid UTF-8 as U+FFFD; "" without a path or a last component.
std::string level_name_text(const std::optional<std::filesystem::path>& path);

// File > Open recent: one entry per recent path, the stored text as its
// label; a click opens it.
void recent_menu(App& app, Toolkit& tk);
// View > Render mode: twelve radio items over `options.mode`.
void render_mode_menu(DebugView& options);
// View > Go to: one entry per place; a click makes it the current place and
// puts the camera at its pose, at rest (the toolbar's `view::go_to`). True
// in the frame a place was chosen.
bool goto_menu(std::span<const view::GotoTarget> places, render::Camera& camera,
               std::optional<std::size_t>& current);

// The whole bar, in the current window (the "menu" panel).
void menu_bar(App& app, Toolkit& tk, const ViewMenuBodies& bodies);
void menu_bar(App& app, Toolkit& tk);

}  // namespace zemt::app::ui
