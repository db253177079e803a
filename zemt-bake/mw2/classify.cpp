#include "zemt-bake/mw2/classify.hpp"

#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::mw2 {

namespace {

namespace raw = zone::raw;

}  // namespace

iw::IwImageRecord mw2_image_record(const raw::GfxImage& image) {
    iw::IwImageRecord r{image.name, image.type_bytes[0], image.width, image.height, image.format, {}};
    if (image.data) r.data.assign(image.data->begin(), image.data->end());
    return r;
}

Mw2MaterialView mw2_material_view(const raw::Material& m, const zone::Mw2Zone& zone, Mw2ImageViews& images) {
    Mw2MaterialView out;
    out.shader = ascii_lower(m.techset_name.value_or(""));
    out.technique = mw2_technique_name(out.shader);
    for (const raw::MaterialConstant& c : m.constants) out.constants.push_back({c.name, c.value});
    for (const std::uint64_t s : m.state_bits)
        out.state_bits.push_back({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s >> 32)});
    for (const raw::MaterialTexture& t : m.textures) {
        iw::IwMaterialTexture tex{t.semantic, std::nullopt};
        if (t.image) tex.image = images.ref(zone, *t.image);
        out.textures.push_back(tex);
    }
    out.point_view(m.name, m.state_bits_entry, m.lit_technique_slot, m.surface_type_bits);
    return out;
}

std::optional<iw::MaterialBinding> classify_mw2_material(iw::IwMaterialTable& table, const zone::Mw2Zone& zone,
                                                         std::uint32_t asset, iw::IwTextureContext& ctx,
                                                         Mw2ImageViews& images, BakeStats& report) {
    if (auto it = table.classified.find(asset); it != table.classified.end()) return it->second;
    // The zone hands out indices of its own list only; one past it is a
    // material no zone holds.
    if (asset >= zone.assets.size()) return material_not_drawn(table, asset, report, "in another zone", {});
    const raw::Material* m = zone::record_at<raw::Material>(zone, asset);
    if (!m)
        return iw::material_without_record(table, asset, std::string(zone::asset_name(zone.assets[asset])), report);
    const Mw2MaterialView mv = mw2_material_view(*m, zone, images);
    const ZoneMaterialFacts facts{mv.shader, m->game_flags, m->sort_key, m->camera_region};
    return classify_zone_material(table, asset, mv.view, facts, ctx, report);
}

}  // namespace zemt::bake::mw2
