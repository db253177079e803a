#pragma once
// The cameras section ("cameras", version 0): the level's placed cameras.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/cameras.hpp"

namespace zemt::codecs {

// Verifies the whole payload as a Cameras root and converts every camera, in
// stored order. Refuses a name of more than 256 bytes ("a camera name of {}
// bytes") and a non-finite position or angle ("camera {quoted name} has a
// non-finite value"); a purpose byte of 4 or more reads as Other.
platform::Result<std::vector<BakedCamera>> decode_cameras_section(
    std::span<const std::byte> payload);

// The rules of a decoded camera, in the decoder's order: the name's length
// (kCameraNameCap), then the position and angles finite. The level writer
// tests every camera with it before it writes.
platform::Status check_camera(const BakedCamera& c);

// The section's bytes; checks nothing.
std::vector<std::byte> encode_cameras_section(std::span<const BakedCamera> cameras);

// At least the size of encode_cameras_section's bytes.
std::uint64_t cameras_section_bound(std::span<const BakedCamera> cameras);

}  // namespace zemt::codecs
