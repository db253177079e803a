// Black Ops' side of the stages' seam and the stages instantiated for it.

#include "zemt-bake/bo1/scene_stages.hpp"

#include <algorithm>
#include <cstring>

#include "platform/pool.hpp"
#include "zemt-bake/bo1/sun.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/iw/light_grid.hpp"
#include "zemt-bake/iw/stages_impl.hpp"

namespace zemt::bake::iw::stages {

template void world_stage<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&);
template void lightmaps_stage<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&);
template void models_stage<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&);
template std::uint64_t model_meshes<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&, const bo1::Bo1Model&,
                                                  const iw::ModelPlacement&, std::uint64_t,
                                                  std::optional<std::uint32_t>, std::uint64_t, const ModelLighting&,
                                                  bool);
template std::uint64_t model_colliders<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&, const bo1::Bo1Model&,
                                                     const iw::ModelPlacement&, std::uint64_t,
                                                     std::optional<std::uint32_t>);
template std::vector<IrMeshHull> build_model_hulls<bo1::Bo1Game>(const bo1::Bo1Model&, IwModelCache&);
template std::pair<std::size_t, std::size_t> model_surface_range<bo1::Bo1Game>(const bo1::Bo1Model&, std::uint64_t);

}  // namespace zemt::bake::iw::stages

namespace zemt::bake::bo1 {

namespace raw = zone::raw;

namespace {

constexpr std::uint32_t kFormatG16R16 = 34, kFormatR5G6B5 = 23, kFormatDxt1 = 0x31545844;  // "DXT1"

std::uint16_t u16_at(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

std::optional<iw::MaterialBinding> Bo1Game::classify(SceneBuild<Bo1Game>& b, std::uint32_t asset) {
    return classify_bo1_material(b.materials, b.zone, asset, b.textures, b.images, b.report);
}

std::optional<iw::IwMaterialLoads> Bo1Game::material_loads(SceneBuild<Bo1Game>& b, std::uint32_t asset) {
    const raw::Material* m = bo1_record_at<raw::Material>(b.zone, asset);
    if (!m) return std::nullopt;
    const Bo1MaterialView mv = bo1_material_view(*m, b.zone, b.images);
    const Bo1MaterialFacts f = bo1_material_facts(*m);
    return iw::zone_material_loads(kFamily, mv.view, {mv.shader, f.game_flags, f.sort_key, f.camera_region});
}

const Bo1Model* Bo1Game::model_at(SceneBuild<Bo1Game>& b, std::optional<std::uint32_t> asset) {
    return b.images.model(b.zone, asset);
}

std::string_view Bo1Game::asset_name(const Zone& zone, std::uint32_t asset) {
    return asset < zone.assets.size() ? zone::asset_name(zone.assets[asset]) : std::string_view();
}

void Bo1Game::world_vertex_colour(const iw::MaterialBinding& m, const std::uint8_t* bgra, IrVertex& v) {
    const std::uint8_t g = bgra[1], a = bgra[3];
    const std::uint8_t grey = m.vertex_colour && m.blend == 2 ? a : 255;
    v.color = {grey, grey, grey, a};
    if (m.two_layer) v.alpha_cut = g;
    else if (m.vertex_colour && m.blend == 1) v.alpha_cut = m.lit ? 0 : static_cast<std::uint8_t>(255 - a);
    else v.alpha_cut = 0;
}

std::optional<WorldSun> Bo1Game::lighting_sun(const Zone&, const World& world, std::string_view entity_text) {
    const Bo1Sun sun = derive_bo1_sun(*world.raw, entity_text);
    if (!sun.present) return std::nullopt;
    return WorldSun{sun.direction,
                    {sun.colour[0] * kT5LightScale, sun.colour[1] * kT5LightScale, sun.colour[2] * kT5LightScale}};
}

WorldSun Bo1Game::world_sun(const Zone& zone, const World& world, std::string_view entity_text) {
    return lighting_sun(zone, world, entity_text).value_or(WorldSun{iw::stages::kDefaultSunDirection, kBo1DefaultSunColour});
}

std::vector<std::uint8_t> rgba_green_bytes(std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> out;
    out.reserve(rgba.size() / 4);
    for (std::size_t k = 0; k + 4 <= rgba.size(); k += 4) out.push_back(rgba[k + 1]);
    return out;
}

std::optional<iw::LightmapSource> bo1_lightmap_source(const raw::GfxImage* intensity, const raw::GfxImage* chroma,
                                                      const raw::GfxImage* sun) {
    if (!intensity || !intensity->data || intensity->width == 0 || intensity->height == 0 ||
        intensity->head_code != kFormatG16R16)
        return std::nullopt;
    // Sides are u16: the byte counts are formed in 64 bits.
    const std::uint64_t w = intensity->width, h = intensity->height;
    if (intensity->data->size() < w * h * 4) return std::nullopt;
    if (!chroma || !chroma->data || chroma->width != w || chroma->height != 2 * h || chroma->head_code != kFormatR5G6B5 ||
        chroma->data->size() < w * 2 * h * 2)
        return std::nullopt;
    iw::LightmapSource src;
    src.raw_direction = true;
    src.width = w;
    src.height = h;
    src.ambient.resize(w * h);
    src.directional.resize(w * h);
    const std::uint8_t* in = intensity->data->data();
    const std::uint8_t* ch = chroma->data->data();
    const auto texel = [](std::uint16_t i, std::uint16_t c) {
        const float r = static_cast<float>(c >> 11) / 31.0f, g = static_cast<float>((c >> 5) & 63) / 63.0f,
                    b = static_cast<float>(c & 31) / 31.0f;
        const float level = static_cast<float>(i) / 65535.0f * 31.875f * kT5LightScale;
        return iw::Rgba4f{4.0f * r * level, 2.0f * (1.0f - r - b) * level, 4.0f * b * level, 4.0f * g - 2.0f};
    };
    // Texels decode apart: runs of rows go on the pool.
    constexpr std::uint64_t kRowsARun = 16;
    platform::pool::for_each(static_cast<std::size_t>((h + kRowsARun - 1) / kRowsARun), [&](std::size_t run) {
        for (std::uint64_t y = run * kRowsARun; y < std::min<std::uint64_t>(h, (run + 1) * kRowsARun); ++y)
            for (std::uint64_t x = 0; x < w; ++x) {
                const std::uint64_t t = y * w + x;
                src.ambient[t] = texel(u16_at(in + 4 * t), u16_at(ch + 2 * t));
                src.directional[t] = texel(u16_at(in + 4 * t + 2), u16_at(ch + 2 * ((y + h) * w + x)));
            }
    });
    if (sun && sun->data && sun->head_code == kFormatDxt1 && sun->width && sun->height &&
        sun->data->size() >= 8 * ((std::uint64_t{sun->width} + 3) / 4) * ((std::uint64_t{sun->height} + 3) / 4))
        if (auto rgba = block_image_to_rgba_texture(bc::BcFormat::Bc1, sun->width, sun->height, *sun->data)) {
            src.sun_mask = rgba_green_bytes(rgba->pixels);
            src.mask_width = sun->width;
            src.mask_height = sun->height;
            return src;
        }
    src.sun_mask.assign(w * h, 255);
    src.mask_width = w;
    src.mask_height = h;
    return src;
}

std::optional<iw::LightmapSource> Bo1Game::lightmap_source(const Zone& zone, const raw::GfxLightmapImages& entry) {
    return bo1_lightmap_source(bo1_record_at<raw::GfxImage>(zone, entry.images[0]),
                               bo1_record_at<raw::GfxImage>(zone, entry.images[1]),
                               bo1_record_at<raw::GfxImage>(zone, entry.images[2]));
}

std::uint8_t Bo1Game::lit_model_channel(const iw::MaterialBinding& m, float light, std::uint8_t stored) {
    const std::uint32_t k = m.not_canopy ? stored : 255;
    return static_cast<std::uint8_t>(
        iw::shade_vertex_colour({light, 0, 0}, 0.0f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, k, true) & 0xFF);
}

}  // namespace zemt::bake::bo1
