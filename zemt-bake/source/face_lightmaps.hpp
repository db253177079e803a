#pragma once
// One light style's lightmap block of one world face, decoded from the
// lighting lump's red, green, blue and exponent samples to linear RGB; on a
// map without HDR lighting passed through the 8-bit page the game builds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/source/bsp_lumps.hpp"

namespace zemt::bake::source {

// Nothing for a face without a lightmap, one 1025 luxels or more on a side,
// or a block that does not lie wholly within the lump.
std::optional<std::vector<std::array<float, 3>>> face_lightmap_samples(std::span<const std::byte> lump,
                                                                       std::int32_t light_offset,
                                                                       std::array<std::int32_t, 2> luxels_minus_one,
                                                                       std::uint32_t style, bool hdr);
inline std::optional<std::vector<std::array<float, 3>>> face_lightmap_samples(std::span<const std::byte> lump,
                                                                              const BspFace& face, std::uint32_t style,
                                                                              bool hdr) {
    return face_lightmap_samples(lump, face.light_offset, face.lightmap_size, style, hdr);
}

// A linear channel through the 8-bit lightmap page and back.
float ldr_page_channel(float c);

}  // namespace zemt::bake::source
