#pragma once
// Modern Warfare 2 fastfiles: a 21-byte header ("IWffu100" unsigned or
// "IWff0100" signed, version 276, nine bytes not read), then one zlib
// stream that holds the zone. An unsigned fastfile's stream runs from byte
// 21 to the end; a signed one's starts after a further 8192 bytes and is cut
// into periods of 257 blocks of 8192 bytes, the first block of each period
// not part of it. The zone begins with its 40-byte header, whose first u32
// counts the bytes after the header.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/iw/fastfile.hpp"

namespace zemt::bake::mw2 {

inline constexpr std::uint32_t kFastfileVersion = 276;
inline constexpr std::size_t kFastfileHeaderBytes = 21;
inline constexpr std::size_t kZoneHeaderBytes = 40;
// Where a signed fastfile's body starts, and the blocks of its periods.
inline constexpr std::size_t kSignedBodyStart = 8213;
inline constexpr std::size_t kSignedBlock = 8192;
inline constexpr std::size_t kSignedPeriod = 257 * kSignedBlock;

// The zone of a whole fastfile, checked against its header's count. The
// inflate holds at most 40 + count + 1 bytes (and at most `limit`, "the
// zone inflates past {} bytes" below "inflate"): a stream with more fails
// as soon as it shows, and a zone shorter than its count or its header
// fails once inflated.
platform::Result<std::vector<std::uint8_t>> read_mw2_fastfile(std::span<const std::uint8_t> file,
                                                              std::uint64_t limit = iw::kMaxZoneBytes);

// The zlib stream of a signed fastfile of at least 8214 bytes: from byte
// 8213, each period's first block skipped and up to 256 blocks after it
// kept, the last period cut wherever the file ends.
std::vector<std::uint8_t> gather_signed_stream(std::span<const std::uint8_t> file);

}  // namespace zemt::bake::mw2
