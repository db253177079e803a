#pragma once
// The bounded cursor the navigation-mesh reader reads a .nav file through:
// little-endian values one after another, every read checked against the
// end with one message that says how many bytes the file lacks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/error.hpp"

namespace zemt::bake::source {

struct NavCursor {
    std::span<const std::byte> data;
    std::uint64_t pos = 0;  // the next unread byte
};

// Each fails with "the nav file ends {} bytes early" (the bytes this value
// lacks) and leaves the cursor where it was.
platform::Result<std::uint16_t> nav_read_u16(NavCursor& c);
platform::Result<std::uint32_t> nav_read_u32(NavCursor& c);
platform::Status nav_skip(NavCursor& c, std::uint64_t n);
// Three 4-byte reads: the components before one that does not fit stay read.
platform::Result<std::array<float, 3>> nav_read_vec3(NavCursor& c);

// Whether any coordinate is not finite or has an absolute value of 1,000,000 or more.
bool nav_corners_out_of_range(std::span<const std::array<float, 3>> points);

}  // namespace zemt::bake::source
