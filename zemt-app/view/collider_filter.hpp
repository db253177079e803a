#pragma once
// Which colliders the view shows: the selected colliders, the settings key
// the shown flags were made with, the filter words and the per-collider test
// (hide sky, isolate, filter words over each collider's search text). The
// toolbar and the Collision menu edit the options; everything else reads the
// flags (`ViewState::collider_visibility`, one byte per collider).

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-app/settings.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/targets.hpp"

namespace zemt::app::view {

// The collider indices of the selection, ascending, no repeats.
using ColliderSet = std::set<std::uint32_t>;
ColliderSet selected_collider_set(const Selection& selection);

// ASCII letters lower-cased, every other byte kept: the filter words and the
// colliders' search texts both go through it.
std::string filter_lower(std::string_view text);

// The filter text split at Unicode white space into words, each lower-cased.
std::vector<std::string> filter_words(std::string_view filter);

// The key of everything the shown flags and the cell meshes depend on:
// SipHash-1-3 (keys 0) over color_by (8 bytes), edges on, solids on,
// hide_sky, isolate (a byte each), the trimmed lower-cased filter and 0xFF,
// and while isolated the selected set's size (8 bytes) and its entries
// (4 bytes each), all little-endian.
std::uint64_t collider_settings_key(const DebugView& options, const ColliderSet& selected);

// "{source} {flag words} {kind word}", with " {collider part}" when the index
// has symbols, lower-cased.
std::string collider_search_text(const LevelIndex& index, std::uint32_t collider);

// The shown flags: one byte per collider of the index, 1 shown, 0 hidden;
// computed on the pool, one result per collider.
std::vector<std::uint8_t> collider_shown_flags(const DebugView& options, const ColliderSet& selected,
                                               const std::vector<std::string>& words, const LevelIndex& index);

// The number of shown colliders (bytes equal to 1).
std::uint64_t colliders_shown(const std::vector<std::uint8_t>& flags);

}  // namespace zemt::app::view
