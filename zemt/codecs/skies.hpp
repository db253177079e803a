#pragma once
// The skies section ("skies"). Version 1, the form written, stores every cube
// as an image that names its blob; version 0, only read, stores the cubes'
// pixels inline.

#include <cstddef>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/skies.hpp"

namespace zemt::codecs {

// A version 1 section: the cubes through decode_thin_image.
platform::Result<std::vector<KeyedSky>> decode_skies_section(std::span<const std::byte> payload);

// A version 0 section: the cubes through decode_image.
platform::Result<std::vector<Sky>> decode_skies_section_inline(std::span<const std::byte> payload);

// A version 1 section; equal lists give identical bytes.
std::vector<std::byte> encode_skies_section(std::span<const KeyedSky> skies);
std::uint64_t skies_section_bound(std::span<const KeyedSky> skies);

}  // namespace zemt::codecs
