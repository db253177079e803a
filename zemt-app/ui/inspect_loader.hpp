#pragma once
// The inspector's loader: summarises the file opened in the window on the
// Level tab's loader thread (the shell's `level_tab_loader` hook, whose
// thread sends the one result and then asks for a repaint).

#include <filesystem>

#include "zemt-app/app.hpp"

namespace zemt::app::ui {

// A store: its summary, or the failure. Otherwise the level's summary, then
// the level opened, then its pictures: each still of its stills section in
// stored order named by its preset ("thumb still", ...), then the minimap
// ("minimap"); an unreadable section or a picture that does not decode adds
// nothing. A failure is its message and causes joined by ": ".
LevelTabLoad inspect_loader(const std::filesystem::path& path);

}  // namespace zemt::app::ui
