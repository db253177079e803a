#pragma once
// Call of Duty 4 zone records the bake walks and names only: animations,
// menu lists and menus with their items, key handler chains and entry lists.

#include <cstdint>

#include "zemt-bake/cod4/zone/mod.hpp"

namespace zemt::bake::cod4::zone {

platform::Result<std::uint32_t> read_cod4_xanim(Cod4Zone& zone, std::uint8_t type);

platform::Result<std::uint32_t> read_cod4_menu_list(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_cod4_menu(Cod4Zone& zone, std::uint8_t type);
platform::Status read_cod4_menu_item(Cod4Zone& zone, std::uint32_t pointer);
platform::Status read_cod4_key_handler_chain(iw::ZoneStream& s, std::uint32_t first);
platform::Status read_cod4_entry_list(iw::ZoneStream& s, Bytes record, std::size_t offset);

// Nodes of one key handler chain read before it is refused as endless.
inline constexpr std::uint32_t MAX_KEY_HANDLER_NODES = 4096;

}  // namespace zemt::bake::cod4::zone
