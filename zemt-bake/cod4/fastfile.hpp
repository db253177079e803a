#pragma once
// Call of Duty 4 fastfiles: "IWffu100", version 5, then the zone as one zlib
// stream. Only unsigned fastfiles are read.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::cod4 {

// The largest zone a fastfile may inflate to: a zone's own sizes are 32-bit.
inline constexpr std::uint64_t kMaxZoneBytes = std::uint64_t{1} << 32;

// The zone inside a whole fastfile, inflated to at most `limit` bytes; the
// body's errors sit below "inflate".
platform::Result<std::vector<std::uint8_t>> read_iw3_fastfile(std::span<const std::uint8_t> file,
                                                              std::uint64_t limit = kMaxZoneBytes);

}  // namespace zemt::bake::cod4
