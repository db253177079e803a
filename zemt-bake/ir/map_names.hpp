#pragma once
// The map names of a mount's map index (a map from map name to whatever
// the importer keeps for it, ordered by name): copied, in the index's
// order. The Star Wars Battlefront II and Reflex mounts list and count
// their maps with it.

#include <map>
#include <string>
#include <vector>

namespace zemt::bake {

template <typename Value, typename Compare, typename Alloc>
std::vector<std::string> map_names(const std::map<std::string, Value, Compare, Alloc>& index) {
    std::vector<std::string> names;
    names.reserve(index.size());
    for (const auto& entry : index) names.push_back(entry.first);
    return names;
}

}  // namespace zemt::bake
