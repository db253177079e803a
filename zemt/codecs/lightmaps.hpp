#pragma once
// The lightmaps section ("lightmaps", version 0): the level's lightmap pages
// in page order; every image carries its bytes.

#include <cstddef>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/lightmaps.hpp"

namespace zemt::codecs {

platform::Result<std::vector<Lightmap>> decode_lightmaps_section(std::span<const std::byte> payload);

// Equal lists give identical bytes. An empty styles list and an absent basis
// are stored as absent fields.
std::vector<std::byte> encode_lightmaps_section(std::span<const Lightmap> pages);
std::uint64_t lightmaps_section_bound(std::span<const Lightmap> pages);

}  // namespace zemt::codecs
