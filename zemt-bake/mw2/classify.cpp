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
    std::vector<iw::IwStateBits> state_bits;
    for (const std::uint64_t s : m.state_bits)
        state_bits.push_back({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s >> 32)});
    return iw::zone_material_view(
        m, m.techset_name.value_or(""), std::move(state_bits), [](const raw::MaterialTexture& t) { return t.semantic; },
        [&](std::uint32_t image) { return images.ref(zone, image); });
}

std::optional<iw::MaterialBinding> classify_mw2_material(iw::IwMaterialTable& table, const zone::Mw2Zone& zone,
                                                         std::uint32_t asset, iw::IwTextureContext& ctx,
                                                         Mw2ImageViews& images, BakeStats& report) {
    return iw::classify_zone_record<raw::Material>(
        table, zone, asset, ctx, report, [&](const raw::Material& m) { return mw2_material_view(m, zone, images); },
        [&] { return zone::asset_name(zone.assets[asset]); });
}

}  // namespace zemt::bake::mw2
