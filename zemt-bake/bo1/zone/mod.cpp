#include "zemt-bake/bo1/zone/mod.hpp"

namespace zemt::bake::bo1::zone {

// The reader of each of the 43 types. xmodel (5), clipmap and clipmap_pvs
// (11, 12) and gfxworld (17) have none yet; the loader refuses those and the
// types the game's loader refuses itself.
iw::AssetReader<Bo1Game> Bo1Game::reader(std::uint8_t type) {
    switch (type) {
        case 0: return &read_bo1_xmodel_pieces;
        case 1: return &read_bo1_phys_preset;
        case 2: return &read_bo1_phys_constraints;
        case 3: return &read_bo1_destructible_def;
        case 4: return &read_bo1_xanim_parts;
        case 6: return &read_bo1_material;
        case 7: return &read_bo1_techset;
        case 8: return &read_bo1_image;
        case 9: return &read_bo1_snd_bank;
        case 10: return &read_bo1_snd_patch;
        case 13: return &read_bo1_com_world;
        case 14:
        case 15: return &read_bo1_game_world;
        case 16: return &read_bo1_map_ents;
        case 18: return &read_bo1_light_def;
        case 20: return &read_bo1_font;
        case 21: return &read_bo1_menu_list;
        case 22: return &read_bo1_menu;
        case 23: return &read_bo1_localize;
        case 24: return &read_bo1_weapon;
        case 28: return &read_bo1_fx_effect_def;
        case 29: return &read_bo1_impact_fx;
        case 36: return &read_bo1_raw_file;
        case 37: return &read_bo1_string_table;
        case 39: return &read_bo1_xglobals;
        case 41: return &read_bo1_glasses;
        default: return nullptr;
    }
}

}  // namespace zemt::bake::bo1::zone
