#pragma once
// What the IW games' fastfiles share: the largest zone one may inflate to,
// and the unsigned form Call of Duty 4 and Black Ops write (a magic, a u32
// version, then the zone as one zlib stream to the end of the file).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::iw {

// The largest zone a fastfile may inflate to: a zone's own sizes are 32-bit.
inline constexpr std::uint64_t kMaxZoneBytes = std::uint64_t{1} << 32;

// The unsigned fastfile of an IW game: at least 12 bytes ("{n} bytes is too
// short for a fastfile"), "IWffu100" ("not an unsigned {game} fastfile
// (magic {})"), the game's version ("fastfile version {}, expected {}"),
// then the zone as one zlib stream inflated into room for `reserve_per_byte`
// times the file's length, to at most `limit` bytes, its errors below
// "inflate". Once the zone header is out, the zone size its first word gives
// (with the header's `zone_header` bytes on top, whether or not the size
// counts them) is taken as room at once where it is believable, so a large
// zone is inflated without copies; the size bounds nothing.
struct UnsignedFastfile {
    std::string_view game;  // "IW3", "T5"
    std::uint32_t version = 0;
    std::uint64_t reserve_per_byte = 0;
    std::size_t zone_header = 0;  // 44 for IW3, 36 for T5
};
platform::Result<std::vector<std::uint8_t>> read_unsigned_fastfile(std::span<const std::uint8_t> file,
                                                                   const UnsignedFastfile& form, std::uint64_t limit);

}  // namespace zemt::bake::iw
