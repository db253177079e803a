#pragma once
// The props section ("props", written as version 3, read at 0 to 3 by the
// same decoder): prop models with their meshes, hulls and levels of detail,
// the shared vertex and index pool of prop meshes, and the placed props.
//
// The decoder verifies the whole buffer first. It refuses only a prop's
// motion byte of 2 or more ("unknown prop motion {}") and solidity byte of 3
// or more ("unknown prop solidity {}"); indices between lists are carried
// as stored. A stored prop's per-axis scale wins over its uniform scale; the
// encoder writes both (the uniform one as the largest component, left out at
// 1.0). Equal records give identical bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/props.hpp"

namespace zemt::codecs {

platform::Result<Props> decode_props_section(std::span<const std::byte> payload);

std::vector<std::byte> encode_props_section(const Props& props);

// At least the size of encode_props_section's bytes, for the level writer's
// check against the 2 GiB a FlatBuffer addresses.
std::uint64_t props_section_bound(const Props& props);

}  // namespace zemt::codecs
