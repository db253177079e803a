#pragma once
// The minimap section ("minimap", written at version 1, versions 0 and 1
// read alike): the plan image, its bounds and its overlays.

#include <cstddef>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/minimap.hpp"

namespace zemt::codecs {

platform::Result<Minimap> decode_minimap_section(std::span<const std::byte> payload);
std::vector<std::byte> encode_minimap_section(const Minimap& minimap);
std::uint64_t minimap_section_bound(const Minimap& minimap);

}  // namespace zemt::codecs
