#pragma once
// Black Ops fastfiles: "IWffu100", version 473, then the zone as one zlib
// stream from byte 12 to the end. There is no signed form. The zone is
// returned as inflated: its 36-byte header is the zone loader's to read.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/iw/fastfile.hpp"

namespace zemt::bake::bo1 {

inline constexpr std::uint32_t kFastfileVersion = 473;

// The zone of a whole fastfile, inflated to at most `limit` bytes ("the
// zone inflates past {} bytes" below "inflate").
platform::Result<std::vector<std::uint8_t>> read_bo1_fastfile(std::span<const std::uint8_t> file,
                                                              std::uint64_t limit = iw::kMaxZoneBytes);

}  // namespace zemt::bake::bo1
