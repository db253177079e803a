// The Source scene's texture encoding, material renumbering and game row,
// and the scene put together from the stages' products.

#include <array>
#include <map>
#include <algorithm>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "zemt-bake/ir/devshot.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/ir/sites.hpp"
#include "zemt-bake/source/entities.hpp"
#include "zemt-bake/source/cubemaps.hpp"
#include "zemt-bake/source/fog.hpp"
#include "zemt-bake/source/lights.hpp"
#include "zemt-bake/source/map_text.hpp"
#include "zemt-bake/source/places.hpp"
#include "zemt-bake/source/point_lighting.hpp"
#include "zemt-bake/source/scene.hpp"

namespace zemt::bake::source {

namespace {

// Every material index the scene holds, moved to the encoder's table. Faces,
// colliders and prop parts always name a material of the table (anything
// else is an internal fault); a shader record's outside it names none.
void renumber_scene_materials(IrScene& scene, std::span<const std::uint32_t> table) {
    const auto at = [&](std::uint32_t i) {
        if (i >= table.size()) throw std::logic_error(fmt::format("material {} is not in the encoder's table", i));
        return table[i];
    };
    for (IrModel& model : scene.models) {
        for (IrFace& face : model.faces) face.material = at(face.material);
        for (IrBrush& brush : model.brushes)
            if (brush.material) brush.material = at(*brush.material);
        for (IrMeshHull& hull : model.mesh_hulls)
            if (hull.material) hull.material = at(*hull.material);
        for (IrMeshCollider& mesh : model.mesh_colliders)
            if (mesh.material) mesh.material = at(*mesh.material);
    }
    for (IrPropModel& prop : scene.prop_models)
        for (IrSurface& surface : prop.surfaces) surface.material = at(surface.material);
    for (symbols::SymbolMaterial& shader : scene.symbols.materials)
        if (shader.baked) {
            if (*shader.baked < table.size())
                shader.baked = table[*shader.baked];
            else
                shader.baked.reset();
        }
}

bool dark_style(std::span<const std::string> styles, std::uint8_t style) {
    if (style >= styles.size()) return false;
    const std::string& p = styles[style];
    return !p.empty() && std::all_of(p.begin(), p.end(), [](char c) { return c == 'a'; });
}

}  // namespace

void cut_source_light_styles(std::span<const std::string> styles, std::vector<IrLightmapTile>& tiles,
                             BakeStats& report) {
    std::map<std::uint8_t, std::uint64_t> weight;
    for (const IrLightmapTile& tile : tiles)
        for (const IrLightmapStyle& layer : tile.styles) weight[layer.style] += layer.texels.size();
    if (weight.size() >= 4) {
        std::vector<std::pair<std::uint8_t, std::uint64_t>> ranked(weight.begin(), weight.end());
        std::stable_sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
            const bool da = dark_style(styles, a.first), db = dark_style(styles, b.first);
            if (da != db) return !da;
            if (a.second != b.second) return a.second > b.second;
            return a.first < b.first;
        });
        std::array<bool, 256> kept{};
        for (std::size_t i = 0; i < 3; ++i) kept[ranked[i].first] = true;
        for (IrLightmapTile& tile : tiles)
            std::erase_if(tile.styles, [&](const IrLightmapStyle& layer) { return !kept[layer.style]; });
        report.notes.push_back(fmt::format("{} of {} light styles dropped, the format holds {}", ranked.size() - 3,
                                           ranked.size(), 3));
    }
    std::uint64_t basis = 0, layered = 0;
    for (const IrLightmapTile& tile : tiles) {
        basis += tile.bump ? 1 : 0;
        layered += tile.styles.empty() ? 0 : 1;
    }
    if (basis != 0 || layered != 0)
        report.notes.push_back(
            fmt::format("{} lightmap tiles carry the three basis pages, {} carry style layers", basis, layered));
}

void apply_source_fog_and_exposure(IrScene& scene, std::span<const IrEntity> entities, bool hdr,
                                   float bloom_exponent, BakeStats& report) {
    if (const std::optional<SourceFog> fog = read_fog_controller(entities, hdr)) {
        scene.fog = IrFog{{fog->colour[0], fog->colour[1], fog->colour[2]}, 1.0f / std::max(fog->end - fog->start, 1.0f)};
        scene.fog_start = fog->start;
        scene.fog_end = fog->end;
        scene.fog_max = fog->max_density;
        scene.fog_mode = static_cast<std::uint8_t>(FogMode::Linear);
    } else {
        scene.fog.reset();
        scene.fog_mode = static_cast<std::uint8_t>(FogMode::None);
    }

    PostProcess& post = scene.post ? *scene.post : scene.post.emplace();
    float minimum = 0.5f, maximum = 2.0f;
    post.bloom_exponent = bloom_exponent;
    if (const std::optional<SourceTonemap> tone = read_tonemap_controller(entities)) {
        if (tone->bloom_exponent) post.bloom_exponent = *tone->bloom_exponent;
        minimum = tone->auto_exposure_min;
        maximum = tone->auto_exposure_max;
        post.exposure = tone->tonemap_scale;
        post.exposure_rate = tone->tonemap_rate;
        post.bloom_scale = tone->bloom_scale;
    } else {
        report.notes.emplace_back("no env_tonemap_controller: the engine's own exposure bounds");
        post.exposure = 1.0f;
        post.exposure_rate = 1.0f;
        post.bloom_scale = 1.0f;
    }
    post.exposure_min = hdr ? std::optional<float>(minimum) : std::nullopt;
    post.exposure_max = hdr ? std::optional<float>(maximum) : std::nullopt;
    post.tonemap = hdr ? 5 : 0;
    post.gamma = 2.2f;
}

platform::Result<IrScene> build_source_scene(const SourceVfs& vfs, const Options& options, BakeStats& report,
                                             StageProgress& progress, const TextureFit& fit) {
    ZEMT_TRY(SourceSceneWork w, build_source_scene_world(vfs, options, report, progress));
    IrScene& scene = w.scene;
    scene.post.emplace();

    // 18: textures.
    std::vector<PendingTexture> pending =
        hand_over_source_materials(std::move(w.materials), std::move(w.textures), scene);
    ZEMT_TRY(EncodedTextures encoded,
             encode_textures(std::move(pending), scene.materials, std::move(scene.material_flags), options, report,
                             progress, no_texture_reload, fit));
    renumber_scene_materials(scene, encoded.material_remap);
    scene.images = std::move(encoded.images);
    scene.texture_previews = std::move(encoded.texture_previews);
    scene.materials = std::move(encoded.materials);
    scene.material_flags = std::move(encoded.material_flags);

    // 19: spawns, then the sites named and reported.
    scene.spawns = collect_entity_spawns(w.prep.entities);
    name_sites(w.pass.sites);
    report_sites(report, w.pass.sites);

    // 20: the environment sun and the sky name.
    const bool hdr = source_map_is_hdr(w.map);
    for (const IrEntity& e : w.prep.entities)
        if (e.keys.contains("classname") && e.keys.at("classname") == "light_environment") {
            scene.sun = sun_from_light_environment(e, hdr);
            break;
        }
    if (const auto world = w.pass.consumed.find(0); world != w.pass.consumed.end())
        if (const auto sky = entity_get(w.prep.entities[world->second], "skyname")) {
            std::string name(trim_unicode_space(*sky));
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            scene.sky = std::move(name);
        }

    // 21: the game.
    const SourceGameRow game = source_game_row(options.game, *w.files);
    scene.map_kind = game.tag;
    report.notes.push_back(fmt::format("game: {}", game.name));

    // 22: light styles; 23: fog and exposure.
    scene.light_styles = source_light_styles(w.map, w.prep.entities);
    cut_source_light_styles(scene.light_styles, w.geometry.tiles, report);
    apply_source_fog_and_exposure(scene, w.prep.entities, hdr, game.factor, report);

    // 24: navigation places.
    const std::string nav_path = fmt::format("maps/{}.nav", options.map);
    if (auto nav_bytes = source_vfs_read(*w.files, nav_path)) {
        auto areas = read_nav(*nav_bytes);
        if (!areas) {
            report.notes.push_back(fmt::format("{}: {}", nav_path, areas.error().to_string()));
        } else {
            PlaceBoxes places = place_boxes_from_nav(*areas);
            for (const std::string& name : places.left_out)
                report.notes.push_back(
                    fmt::format("place {} left out: its areas cover more than {} cells", name, kPlaceMaxCells));
            std::vector<std::string_view> names;
            for (const NavArea& box : places.boxes) names.push_back(box.place);
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
            report.notes.push_back(fmt::format("{}: {} places over {} areas, as {} boxes", nav_path, names.size(),
                                               areas->size(), places.boxes.size()));
            for (const NavArea& box : places.boxes) {
                IrSite site;
                site.name = box.place;
                site.kind = SiteKind::Place;
                site.lo = Vec3{box.min[0], box.min[2], -box.max[1]};
                site.hi = Vec3{box.max[0], box.max[2], -box.min[1]};
                w.pass.sites.push_back(std::move(site));
            }
        }
    }

    // Punctual lights from the map's world lights.
    scene.punctual_lights = source_punctual_lights(w.map, scene.light_styles);

    // 25: cubemap probes and the light grid over the world's bounds.
    scene.probes = read_source_cubemaps(w.map, *w.files, options.map, options.probe_size, report);
    if (!scene.models.empty()) {
        const auto& b = scene.models[0].bounds;
        LightGridWork work;
        scene.ambient_cube_grid = build_source_light_grid(w.map, {b[0], b[1], b[2]}, {b[3], b[4], b[5]}, &work);
        if (work.cells_left > 0)
            report.notes.push_back(fmt::format("the light grid's tree walk stopped at {} plane tests: {} grid points "
                                               "take their light from their neighbours",
                                               work.plane_tests, work.cells_left));
    }
    if (!scene.ambient_cube_grid) report.notes.emplace_back("no leaf ambient lighting: meshes take the sun alone");

    // 26: title and description, cameras.
    if (auto text = source_vfs_read(*w.files, fmt::format("maps/{}.txt", options.map))) {
        const std::string decoded =
            platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
        MapDescription description = parse_map_description(decoded);
        scene.title = std::move(description.title);
        scene.description = std::move(description.description);
    } else if (const auto world = w.pass.consumed.find(0); world != w.pass.consumed.end()) {
        if (const auto message = entity_get(w.prep.entities[world->second], "message")) {
            const std::string_view title = trim_unicode_space(*message);
            if (!title.empty()) scene.title = std::string(title);
        }
    }
    scene.cameras = devshot_cameras(w.prep.entities);

    // What the stages made, put into the scene.
    scene.cloud_height = 512.0f;
    scene.lightmap_pages = std::move(w.geometry.pages);
    scene.lightmap_tiles = std::move(w.geometry.tiles);
    scene.lightmap_encoding = LightmapEncoding::LinearHdr;
    for (const BrushPlacement& p : w.pass.placements) scene.instances.push_back(IrInstance{p.links, p.model, p.origin});
    scene.hurt_volumes = std::move(w.pass.hurt_volumes);
    scene.climbs = std::move(w.pass.climbs);
    scene.breakables = std::move(w.pass.breakables);
    scene.doors = std::move(w.pass.doors);
    scene.movers = std::move(w.pass.movers);
    scene.sites = std::move(w.pass.sites);
    scene.entities = std::move(w.prep.entities);
    return std::move(scene);
}

}  // namespace zemt::bake::source
