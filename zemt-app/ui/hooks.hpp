#pragma once
// The window's panels, menus and tool windows, composed for the program: each
// fills the App's hook it owns.

#include "zemt-app/app.hpp"

namespace zemt::app::ui {

// Every hook the window process runs with.
AppHooks window_hooks();

struct SettingsContext;
// What the Settings window takes from the other windows (the diagnostics
// text it copies).
SettingsContext settings_context();

}  // namespace zemt::app::ui
