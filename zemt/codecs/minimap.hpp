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
// The rules of a decoded minimap, in the decoder's order: the plan's header,
// then per overlay its sites named ("minimap overlay {i} names no site"), its
// mask's header, the mask a PNG ("... is not a PNG") within the plan
// ("... runs past the plan"). The level writer tests the minimap with it.
platform::Status check_minimap(const Minimap& minimap);
std::vector<std::byte> encode_minimap_section(const Minimap& minimap);
std::uint64_t minimap_section_bound(const Minimap& minimap);

}  // namespace zemt::codecs
