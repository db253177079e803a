#include "zemt-bake/cod4/classify.hpp"

#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/iw/techniques.hpp"

namespace zemt::bake::cod4 {

namespace raw = zone::raw;

std::optional<iw::IwMaterialLoads> cod4_material_loads(const zone::Cod4Zone& zone, std::uint32_t asset,
                                                       Cod4ImageViews& images) {
    return iw::zone_record_loads<raw::Material>(iw::kFamilyIw3, zone, asset, [&](const raw::Material& m) {
        return cod4_material_view(m, zone, images);
    });
}

iw::IwImageRecord cod4_image_record(const raw::GfxImage& image) {
    return {image.name, image.kind_byte, image.width, image.height, image.format,
            std::vector<std::uint8_t>(image.data.begin(), image.data.end())};
}

Cod4MaterialView cod4_material_view(const raw::Material& m, const zone::Cod4Zone& zone, Cod4ImageViews& images) {
    std::vector<iw::IwStateBits> state_bits;
    for (const auto& [a, b] : m.state_bits) state_bits.push_back({a, b});
    return iw::zone_material_view(
        m, m.technique_set_name.value_or(""), std::move(state_bits), [](const raw::MaterialTexture& t) { return t.kind; },
        [&](std::uint32_t image) { return images.ref(zone, image); });
}

std::optional<iw::MaterialBinding> classify_cod4_material(iw::IwMaterialTable& table, const zone::Cod4Zone& zone,
                                                          std::uint32_t asset, iw::IwTextureContext& ctx,
                                                          Cod4ImageViews& images, BakeStats& report) {
    return iw::classify_zone_record<raw::Material>(
        table, zone, asset, ctx, report, [&](const raw::Material& m) { return cod4_material_view(m, zone, images); },
        [&] { return zone::asset_name(zone.assets[asset]); });
}

}  // namespace zemt::bake::cod4
