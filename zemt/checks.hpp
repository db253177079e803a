#pragma once
// Cross-reference checks of a whole level: every index one section holds
// into another's list, and a few shape rules; and loading a level with every
// blob it names read and tested against its key.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/error.hpp"
#include "zemt/file.hpp"
#include "zemt/level/level.hpp"

namespace zemt {

// Nothing when index < length, else "<context> wants <kind> <index> of <length>".
platform::Status check_index(std::string_view context, std::uint32_t index, std::uint64_t length,
                             std::string_view kind);
// Whether some hull's face sizes do not add up to its loops, or a loop entry
// is past its points.
bool find_bad_hull(std::span<const Hull> hulls);
// The first failing reference or shape rule of the level; `textures` is the
// number of textures the level has.
platform::Status check_level_references(const Level& level, std::uint64_t textures);
// The whole level, its images' and listed blobs' bytes read and tested
// against their keys (image blobs must be at hand), then its references checked.
platform::Result<Level> load_and_verify_level(const LevelFile& file);

}  // namespace zemt
