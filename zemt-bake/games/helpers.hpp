#pragma once
// Small entity rules the Source importer calls: the targets of area portal
// windows (their entities are baked as clip) and the entities an output
// target with a trailing wildcard names.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::games {

// For each entity whose classname is exactly "func_areaportalwindow" and
// whose target, trimmed of Unicode white space, is not empty: that target in
// ASCII lower case. In entity order.
std::vector<std::string> areaportal_window_targets(std::span<const IrEntity> entities);

// Names (trimmed, ASCII lower case) to the indices of the entities that bear
// them, in entity order.
using NameIndex = std::unordered_map<std::string, std::vector<std::uint32_t>>;

// The indices of every entry whose non-empty name matches the target with
// ASCII letters folded: a prefix match when the target's last character is
// "*" (only that one is a wildcard), else the whole name. Entries in the
// index's own order, each entry's indices in its order. An empty target
// matches nothing.
std::vector<std::uint32_t> entities_matching_target(const NameIndex& index, std::string_view target);

}  // namespace zemt::bake::games
