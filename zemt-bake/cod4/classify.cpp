#include "zemt-bake/cod4/classify.hpp"

#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/iw/techniques.hpp"

namespace zemt::bake::cod4 {

namespace {

namespace raw = zone::raw;

const raw::Material* material_at(const zone::Cod4Zone& zone, std::uint32_t asset) {
    if (asset >= zone.assets.size()) return nullptr;
    const auto* rec = std::get_if<zone::Record>(&zone.assets[asset]);
    return rec ? std::get_if<raw::Material>(rec) : nullptr;
}

}  // namespace

std::optional<iw::IwMaterialLoads> cod4_material_loads(const zone::Cod4Zone& zone, std::uint32_t asset,
                                                       Cod4ImageViews& images) {
    const raw::Material* m = material_at(zone, asset);
    if (!m) return std::nullopt;
    const Cod4MaterialView mv = cod4_material_view(*m, zone, images);
    return iw::zone_material_loads(iw::kFamilyIw3, mv.view, {mv.shader, m->game_flags, m->sort_key, m->camera_region});
}

iw::IwImageRecord cod4_image_record(const raw::GfxImage& image) {
    return {image.name, image.kind_byte, image.width, image.height, image.format,
            std::vector<std::uint8_t>(image.data.begin(), image.data.end())};
}

Cod4MaterialView cod4_material_view(const raw::Material& m, const zone::Cod4Zone& zone, Cod4ImageViews& images) {
    Cod4MaterialView out;
    out.shader = ascii_lower(m.technique_set_name.value_or(""));
    out.technique = iw::zone_technique_name(m.technique_set_name.value_or(""));
    for (const raw::MaterialConstant& c : m.constants) out.constants.push_back({c.name, c.value});
    for (const auto& [a, b] : m.state_bits) out.state_bits.push_back({a, b});
    for (const raw::MaterialTexture& t : m.textures) {
        iw::IwMaterialTexture tex{t.kind, std::nullopt};
        if (t.image) tex.image = images.ref(zone, *t.image);
        out.textures.push_back(tex);
    }
    out.point_view(m.name, m.state_bits_entry, m.lit_technique_slot, m.surface_type_bits);
    return out;
}

std::optional<iw::MaterialBinding> classify_cod4_material(iw::IwMaterialTable& table, const zone::Cod4Zone& zone,
                                                          std::uint32_t asset, iw::IwTextureContext& ctx,
                                                          Cod4ImageViews& images, BakeStats& report) {
    if (auto it = table.classified.find(asset); it != table.classified.end()) return it->second;
    if (asset >= zone.assets.size()) return iw::material_not_drawn(table, asset, report, "in another zone", {});
    const raw::Material* m = material_at(zone, asset);
    if (!m)
        return iw::material_without_record(table, asset, std::string(zone::asset_name(zone.assets[asset])), report);
    const Cod4MaterialView mv = cod4_material_view(*m, zone, images);
    return iw::classify_zone_material(table, asset, mv.view, {mv.shader, m->game_flags, m->sort_key, m->camera_region}, ctx,
                                      report);
}

}  // namespace zemt::bake::cod4
