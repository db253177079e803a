#pragma once
// The library panel's body under the shell's header: the filter row with its
// look-again button, the bar counting levels and those chosen for a bundle,
// and one card per entry that passes the filter (only the rows in view are
// laid out). A card's click opens its level, with Ctrl or Shift it toggles
// the level's choice; its menu opens, chooses, shows the folder, copies.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app::ui {

// A card's height in points; the scroll area's row adds the item spacing.
inline constexpr float kCardHeight = 62;

// The texture coordinates (u0, v0, u1, v1) that cut a picture of w × h
// around its centre to the 16:9 box (a height of 0 counts as 1).
std::array<float, 4> card_uv(std::uint64_t width, std::uint64_t height);

// What a card leaves for after the rows: the level to open.
struct CardRequests {
    std::optional<std::filesystem::path> open;
};

// The menu's "Show in folder": the desktop's handler on the folder, as one
// argument (none: `open_folder`).
using OpenFolder = std::function<void(const std::filesystem::path&)>;

// One card at the cursor, the full width and kCardHeight high. With
// `show_folder` (another entry has its name) its detail line ends with the
// folder that holds the level.
void library_card(App& app, Toolkit& toolkit, const LibraryEntry& entry, CardRequests& requests,
                  const OpenFolder& open_folder = {}, bool show_folder = false);
// The menu a secondary click on a card opens.
void library_card_menu(Toolkit& toolkit, const LibraryEntry& entry, std::set<std::filesystem::path>& chosen,
                       CardRequests& requests, const OpenFolder& open_folder);

// "1 level", "N levels"; with a filter, "M of N levels" (M the levels it
// shows).
std::string level_count_text(std::size_t shown, std::size_t total, bool filtered);
// Per entry, whether another entry has the same name (the entries are in
// library order, sorted by name, so such entries stand together).
std::vector<bool> names_shared(std::span<const LibraryEntry> entries);

// The filter row, the choice bar and the cards; the hook `library_body`.
void library_panel_body(App& app, Toolkit& toolkit, const OpenFolder& open_folder = {});

}  // namespace zemt::app::ui
