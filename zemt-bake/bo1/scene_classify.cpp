#include "zemt-bake/bo1/scene_classify.hpp"

#include "zemt-bake/iw/classify.hpp"
#include "zemt-bake/mw2/classify.hpp"

namespace zemt::bake::bo1 {

namespace raw = zone::raw;

Bo1MaterialView bo1_material_view(const raw::Material& m, const zone::Bo1Zone& zone, Bo1RecordViews& views) {
    Bo1MaterialView out;
    out.technique = iw::zone_technique_name(m.techset_name.value_or(""));
    out.shader = m.techset_name.value_or("");
    for (char& c : out.shader)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const raw::MaterialConstant& c : m.constants) out.constants.push_back({c.name, c.literal});
    for (const auto& s : m.state_bits) out.state_bits.push_back({s[0], s[1]});
    for (const raw::MaterialTexture& t : m.textures) {
        iw::IwMaterialTexture tex{bo1_texture_semantic(t), std::nullopt};
        if (t.image) tex.image = views.ref(zone, *t.image);
        out.textures.push_back(tex);
    }
    const Bo1MaterialFacts facts = bo1_material_facts(m);
    out.point_view(m.name, m.state_bits_entry, static_cast<std::uint32_t>(m.technique_slot), facts.surface_type_bits);
    return out;
}

std::optional<iw::MaterialBinding> classify_bo1_material(iw::IwMaterialTable& table, const zone::Bo1Zone& zone,
                                                         std::uint32_t asset, iw::IwTextureContext& ctx,
                                                         Bo1RecordViews& views, BakeStats& report) {
    if (auto it = table.classified.find(asset); it != table.classified.end()) return it->second;
    if (asset >= zone.assets.size()) return iw::material_not_drawn(table, asset, report, "in another zone", {});
    const raw::Material* m = bo1_record_at<raw::Material>(zone, asset);
    if (!m)
        return iw::material_without_record(table, asset, std::string(zone::asset_name(zone.assets[asset])), report);
    const Bo1MaterialView mv = bo1_material_view(*m, zone, views);
    const Bo1MaterialFacts f = bo1_material_facts(*m);
    const iw::ZoneMaterialFacts facts{mv.shader, f.game_flags, f.sort_key, f.camera_region};
    return iw::classify_zone_material(table, asset, mv.view, facts, ctx, report);
}

}  // namespace zemt::bake::bo1
