#pragma once
// The games scan: a background thread finds the machine's Steam libraries;
// the window thread joins them with the table of supported games and the
// user's folders (`merge_games`), again whenever those folders change.

#include "zemt-app/app.hpp"

namespace zemt::app {

// Starts a scan; a scan still running is abandoned (its receiver dropped).
// The thread asks for no frame: its result is taken by the next frame.
void spawn_games_scan(App& app);
// Takes a finished scan's libraries, if any, and merges.
void take_games_scan(App& app);
// Rebuilds every game's status: a game with a setting that is manual, or
// with no Steam app ids, is checked at its folder (none: not found); every
// other game is looked for in the Steam libraries.
void merge_games(App& app);

}  // namespace zemt::app
