#pragma once
// Call of Duty 4 sound records, walked so the stream stays in step and the
// sounds that aliases name are read and registered; each keeps its name.

#include <cstdint>

#include "zemt-bake/cod4/zone/mod.hpp"

namespace zemt::bake::cod4::zone {

platform::Result<std::uint32_t> read_cod4_sound_alias_list(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_cod4_sound_curve(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_cod4_loaded_sound(Cod4Zone& zone, std::uint8_t type);

}  // namespace zemt::bake::cod4::zone
