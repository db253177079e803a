#pragma once
// The Call of Duty 4 weapon record: 2168 bytes walked through the table of
// its pointer fields so the stream stays in step; it keeps its name.

#include <cstdint>

#include "zemt-bake/cod4/zone/mod.hpp"

namespace zemt::bake::cod4::zone {

platform::Result<std::uint32_t> read_iw3_weapon(Cod4Zone& zone, std::uint8_t type);

}  // namespace zemt::bake::cod4::zone
