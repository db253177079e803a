#pragma once
// Call of Duty 4 fastfiles: "IWffu100", version 5, then the zone as one zlib
// stream. Only unsigned fastfiles are read.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::cod4 {

// The largest zone a fastfile may inflate to: a zone's own sizes are 32-bit.
inline constexpr std::uint64_t kMaxZoneBytes = std::uint64_t{1} << 32;

// The zone inside a whole fastfile, inflated to at most `limit` bytes; the
// body's errors sit below "inflate".
platform::Result<std::vector<std::uint8_t>> read_iw3_fastfile(std::span<const std::uint8_t> file,
                                                              std::uint64_t limit = kMaxZoneBytes);

// The unsigned fastfile of an IW game: at least 12 bytes ("{n} bytes is too
// short for a fastfile"), "IWffu100" ("not an unsigned {game} fastfile
// (magic {})"), the game's version ("fastfile version {}, expected {}"),
// then the zone as one zlib stream inflated into room for `reserve_per_byte`
// times the file's length, to at most `limit` bytes, its errors below
// "inflate".
struct UnsignedFastfile {
    std::string_view game;  // "IW3", "T5"
    std::uint32_t version = 0;
    std::uint64_t reserve_per_byte = 0;
};
platform::Result<std::vector<std::uint8_t>> read_unsigned_fastfile(std::span<const std::uint8_t> file,
                                                                   const UnsignedFastfile& form, std::uint64_t limit);

}  // namespace zemt::bake::cod4
