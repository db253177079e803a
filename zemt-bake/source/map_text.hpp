#pragma once
// The description text some Source games keep beside a map (maps/<map>.txt):
// a title line, often "title - subtitle", then paragraphs.

#include <optional>
#include <string>
#include <string_view>

namespace zemt::bake::source {

struct MapDescription {
    std::string title;
    std::optional<std::string> description;
    bool operator==(const MapDescription&) const = default;
};

MapDescription parse_map_description(std::string_view text);

}  // namespace zemt::bake::source
