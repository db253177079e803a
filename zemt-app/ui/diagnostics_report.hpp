#pragma once
// The diagnostics text a user pastes into a bug report: the build, the GPU,
// where the Steam libraries and the games are, and the end of the log. The
// Diagnostics window shows it, made anew every frame, and copies it; the
// Settings window's "Copy diagnostics" copies it.

#include <cstddef>
#include <string>

#include "zemt-app/app.hpp"

namespace zemt::app::ui {

// The log lines the text ends with: the newest of the kept lines.
inline constexpr std::size_t kDiagnosticsLogLines = 60;

// The lines, joined by a line feed with none after the last:
//   "zemt-app 0.12.0 on linux x86_64"
//   "GPU: <adapter>" or "GPU: none the window can draw levels with"
//   "Steam libraries: <folder>, <folder>"
//   one "  <id>: <state>" per supported game in table order: "off: <reason>",
//     "found at <folder>", "invalid at <folder>: <reason>" or "not found"
//   "log:"
//   the last 60 kept log lines, oldest first.
std::string diagnostics_report(const App& app);

}  // namespace zemt::app::ui
