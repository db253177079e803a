#pragma once
// The library: the level files under the output folder and the library
// folders of the settings, each turned into an entry (name, title, engine,
// size, a small picture, or why it could not be read). The scan runs on a
// thread of its own and spreads the files over the shared pool; the window
// takes the whole sorted list from its channel.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app::ui {

// The folders the library scans: the output folder, then the settings'
// library list in its order; empty texts left out, repeats kept.
std::vector<std::filesystem::path> library_folders(const Settings& settings);

// One level file's entry; never fails. Failures to open the level or read
// its meta become `error` (the chain joined by ": "); the stills and the
// minimap fail quietly. The thumbnail is the narrowest still (the first of
// equal widths), else the minimap, cut to 320 pixels wide.
LibraryEntry load_library_entry(const std::filesystem::path& path);

// The scan's body: every level file under the folders but those inside a
// bake's ".zemt-partial-" staging folder, one entry each made on the pool in
// list order, then sorted stably by name (UTF-8 bytes) and equal names by
// path, component by component.
std::vector<LibraryEntry> library_scan(std::span<const std::filesystem::path> folders);

// Starts a scan of `library_folders` on its own thread with a new channel:
// the receiver replaces the library's (an older scan's result is lost), and
// `scan_started` is set.
void spawn_library_scan(App& app, Toolkit& toolkit);

// The positions, in entry order, of the entries whose name, title and
// engine joined by single blanks and lowered hold `lowered_filter` (already
// lowered by `lower_case`, not trimmed) as one piece; empty lets all pass.
std::vector<std::size_t> library_filter_next(std::span<const LibraryEntry> entries, std::string_view lowered_filter);

}  // namespace zemt::app::ui
