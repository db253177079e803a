#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

std::string_view asset_name(const Asset& asset) {
    if (const auto* p = std::get_if<iw::ReferencePlaceholder>(&asset)) return p->name;
    if (const auto* n = std::get_if<iw::NamedAsset>(&asset)) return n->name;
    return std::visit([](const auto& r) -> std::string_view { return r.name; }, std::get<Record>(asset));
}

iw::AssetReader<Iw4Game> Iw4Game::reader(std::uint8_t type) {
    using T = iw::Iw4AssetType;
    switch (static_cast<T>(type)) {
        case T::PhysPreset: return &read_mw2_phys_preset;
        case T::PhysCollmap: return &read_mw2_phys_collmap;
        case T::XAnim: return &read_mw2_xanim_parts;
        case T::XModelSurfs: return &read_xmodel_surfs;
        case T::XModel: return &read_xmodel;
        case T::Material: return &read_material;
        case T::PixelShader:
        case T::VertexShader: return &read_shader;
        case T::VertexDecl: return &read_vertex_decl;
        case T::TechSet: return &read_technique_set;
        case T::Image: return &read_mw2_image;
        case T::Sound: return &read_mw2_snd_alias_list;
        case T::SndCurve: return &read_mw2_snd_curve;
        case T::LoadedSound: return &read_mw2_loaded_sound;
        case T::ColMapSp:
        case T::ColMapMp: return &read_clip_map;
        case T::ComMap: return &read_mw2_com_world;
        case T::GameMapMp: return &read_mw2_game_world_mp;
        case T::MapEnts: return &read_map_ents;
        case T::FxMap: return &read_mw2_fx_world;
        case T::GfxMap: return &read_mw2_gfx_world;
        case T::LightDef: return &read_mw2_light_def;
        case T::MenuFile: return &read_mw2_menu_list;
        case T::Menu: return &read_mw2_menu;
        case T::Weapon: return &read_weapon;
        case T::Fx: return &read_mw2_fx_effect_def;
        case T::ImpactFx: return &read_mw2_fx_impact_table;
        case T::RawFile: return &read_mw2_raw_file;
        case T::StringTable: return &read_mw2_string_table;
        case T::Tracer: return &read_tracer;
        case T::Vehicle: return &read_vehicle;
        default: return nullptr;
    }
}

}  // namespace zemt::bake::mw2::zone
