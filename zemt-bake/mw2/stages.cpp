// Modern Warfare 2's side of the stages' seam, the helpers the stages share,
// and the stages instantiated for the game.

#include <cmath>

#include "zemt-bake/iw/stages_impl.hpp"
#include "zemt-bake/mw2/stages.hpp"

namespace zemt::bake::mw2 {

namespace raw = zone::raw;

std::optional<WorldSun> mw2_world_sun(const zone::Mw2Zone& zone, std::uint32_t sun_light, std::string_view entity_text) {
    for (const zone::Asset& a : zone.assets) {
        const auto* r = std::get_if<zone::Record>(&a);
        const raw::ComWorld* com = r ? std::get_if<raw::ComWorld>(r) : nullptr;
        if (!com) continue;
        if (sun_light < com->lights.size()) {
            const raw::PrimaryLight& l = com->lights[sun_light];
            const float len = std::sqrt(l.dir[0] * l.dir[0] + l.dir[1] * l.dir[1] + l.dir[2] * l.dir[2]);
            if (len > 0.5f) return WorldSun{{l.dir[0] / len, l.dir[1] / len, l.dir[2] / len}, l.color};
        }
        break;
    }
    return iw::worldspawn_keys_sun(entity_text);
}

// ---- the seam ----

std::optional<iw::MaterialBinding> Mw2Game::classify(SceneBuild<Mw2Game>& b, std::uint32_t asset) {
    return classify_mw2_material(b.materials, b.zone, asset, b.textures, b.images, b.report);
}

std::optional<iw::IwMaterialLoads> Mw2Game::material_loads(SceneBuild<Mw2Game>& b, std::uint32_t asset) {
    return iw::zone_record_loads<raw::Material>(
        kFamily, b.zone, asset, [&](const raw::Material& m) { return mw2_material_view(m, b.zone, b.images); });
}

const raw::XModel* Mw2Game::model_at(SceneBuild<Mw2Game>& b, std::optional<std::uint32_t> asset) {
    return zone::record_at<raw::XModel>(b.zone, asset);
}

std::string_view Mw2Game::asset_name(const Zone& zone, std::uint32_t asset) {
    return asset < zone.assets.size() ? zone::asset_name(zone.assets[asset]) : std::string_view();
}

std::vector<std::uint32_t> Mw2Game::sky_surfaces(const World& world) {
    std::vector<std::uint32_t> out;
    for (const raw::WorldSky& sky : world.skies) out.insert(out.end(), sky.start_surfaces.begin(), sky.start_surfaces.end());
    return out;
}

WorldSun Mw2Game::world_sun(const Zone& zone, const World& world, std::string_view entity_text) {
    return mw2_world_sun(zone, world.last_sun_primary_light_index, entity_text)
        .value_or(WorldSun{kDefaultSunDirection, kDefaultSunColour});
}

std::optional<iw::LightmapSource> Mw2Game::lightmap_source(const Zone& zone, const raw::WorldLightmap& entry) {
    const auto image = [&](std::optional<std::uint32_t> asset) -> std::optional<iw::LightmapImage> {
        const raw::GfxImage* g = zone::record_at<raw::GfxImage>(zone, asset);
        if (!g) return std::nullopt;
        return iw::LightmapImage{g->data.value_or(iw::Bytes{}), g->width, g->height, g->format};
    };
    const std::optional<iw::LightmapImage> colour = image(entry.primary), mask = image(entry.secondary);
    return iw::lightmap_source_of_images(colour ? &*colour : nullptr, mask ? &*mask : nullptr, false);
}

std::optional<Vec3f> Mw2Game::ground_colour(const raw::WorldStaticModel& m) {
    const auto& g = m.ground_lighting;  // B, G, R, A
    if (!g[0] && !g[1] && !g[2]) return std::nullopt;
    return Vec3f{g[2] * 2.0f / 255.0f, g[1] * 2.0f / 255.0f, g[0] * 2.0f / 255.0f};
}

}  // namespace zemt::bake::mw2

namespace zemt::bake::iw::stages {

template void world_stage<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&);
template void lightmaps_stage<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&);
template void models_stage<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&);
template std::uint64_t model_meshes<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&, const mw2::zone::raw::XModel&, const iw::ModelPlacement&,
                                             std::uint64_t, std::optional<std::uint32_t>, std::uint64_t,
                                             const ModelLighting&, bool);
template std::uint64_t model_colliders<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&, const mw2::zone::raw::XModel&, const iw::ModelPlacement&,
                                                std::uint64_t, std::optional<std::uint32_t>);
template std::vector<IrMeshHull> build_model_hulls<mw2::Mw2Game>(const mw2::zone::raw::XModel&, IwModelCache&);
template std::pair<std::size_t, std::size_t> model_surface_range<mw2::Mw2Game>(const mw2::zone::raw::XModel&, std::uint64_t);

}  // namespace zemt::bake::iw::stages
