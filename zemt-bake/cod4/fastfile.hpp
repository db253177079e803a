#pragma once
// Call of Duty 4 fastfiles: "IWffu100", version 5, then the zone as one zlib
// stream. Only unsigned fastfiles are read.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/iw/fastfile.hpp"

namespace zemt::bake::cod4 {

using iw::kMaxZoneBytes;

// The zone inside a whole fastfile, inflated to at most `limit` bytes; the
// body's errors sit below "inflate".
platform::Result<std::vector<std::uint8_t>> read_iw3_fastfile(std::span<const std::uint8_t> file,
                                                              std::uint64_t limit = kMaxZoneBytes);

}  // namespace zemt::bake::cod4
