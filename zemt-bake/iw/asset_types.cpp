#include "zemt-bake/iw/asset_types.hpp"

#include <algorithm>
#include <array>

namespace zemt::bake::iw {

namespace {

constexpr std::array<std::string_view, 33> IW3_NAMES = {
    "xmodelpieces", "physpreset", "xanim", "xmodel", "material", "techset", "image", "sound", "sndcurve",
    "loaded_sound", "clipmap", "clipmap_pvs", "comworld", "gameworld_sp", "gameworld_mp", "mapents",
    "gfxworld", "lightdef", "ui_map", "font", "menulist", "menu", "localize", "weapon", "snddriverglobals",
    "fx", "impactfx", "aitype", "mptype", "character", "xmodelalias", "rawfile", "stringtable",
};

constexpr std::array<std::string_view, 43> IW4_NAMES = {
    "physpreset", "phys_collmap", "xanim", "xmodelsurfs", "xmodel", "material", "pixelshader",
    "vertexshader", "vertexdecl", "techset", "image", "sound", "sndcurve", "loaded_sound", "col_map_sp",
    "col_map_mp", "com_map", "game_map_sp", "game_map_mp", "map_ents", "fx_map", "gfx_map", "lightdef",
    "ui_map", "font", "menufile", "menu", "localize", "weapon", "snddriverglobals", "fx", "impactfx",
    "aitype", "mptype", "character", "xmodelalias", "rawfile", "stringtable", "leaderboarddef",
    "structureddatadef", "tracer", "vehicle", "addon_map_ents",
};

constexpr std::array<std::string_view, 43> T5_NAMES = {
    "xmodelpieces", "physpreset", "physconstraints", "destructibledef", "xanim", "xmodel", "material",
    "techset", "image", "sound", "sound_patch", "clipmap", "clipmap_pvs", "comworld", "gameworld_sp",
    "gameworld_mp", "mapents", "gfxworld", "lightdef", "ui_map", "font", "menulist", "menu", "localize",
    "weapon", "weapondef", "weaponvariant", "snddriverglobals", "fx", "impactfx", "aitype", "mptype",
    "mpbody", "mphead", "character", "xmodelalias", "rawfile", "stringtable", "packindex", "xglobals",
    "ddl", "glasses", "emblemset",
};

// Call of Duty 4 refuses these.
constexpr std::array<std::uint8_t, 10> IW3_REFUSED = {13, 18, 19, 22, 24, 27, 28, 29, 30, 32};
// Modern Warfare 2 refuses exactly its maps-only stop set.
constexpr std::array<std::uint8_t, 12> IW4_STOPS = {17, 23, 24, 27, 29, 32, 33, 34, 35, 38, 39, 42};
// Black Ops stops at these and also refuses weapondef and weaponvariant.
constexpr std::array<std::uint8_t, 11> T5_STOPS = {19, 27, 30, 31, 32, 33, 34, 35, 38, 40, 42};

template <std::size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, std::uint8_t type) {
    return type < N ? names[type] : std::string_view("unknown");
}

template <std::size_t N>
bool listed(const std::array<std::uint8_t, N>& set, std::uint8_t type) {
    return std::find(set.begin(), set.end(), type) != set.end();
}

}  // namespace

std::string_view iw3_asset_type_name(std::uint8_t type) { return name_of(IW3_NAMES, type); }
std::string_view iw4_asset_type_name(std::uint8_t type) { return name_of(IW4_NAMES, type); }
std::string_view t5_asset_type_name(std::uint8_t type) { return name_of(T5_NAMES, type); }

bool iw3_asset_type_refused(std::uint8_t type) { return listed(IW3_REFUSED, type); }
bool iw4_asset_type_refused(std::uint8_t type) { return listed(IW4_STOPS, type); }
bool t5_asset_type_refused(std::uint8_t type) { return listed(T5_STOPS, type) || type == 25 || type == 26; }

bool iw4_maps_only_stop(std::uint8_t type) { return listed(IW4_STOPS, type); }
bool t5_maps_only_stop(std::uint8_t type) { return listed(T5_STOPS, type); }

}  // namespace zemt::bake::iw
