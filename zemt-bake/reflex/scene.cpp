// The scene builder's entry, the map's lookup and text, the light order,
// the sun, the fog, the textures and the hand-off (scene.hpp); the brushes
// and entities are scene_brushes.cpp and scene_entities.cpp.

#include "zemt-bake/reflex/scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/ir/sites.hpp"
#include "zemt-bake/reflex/keys.hpp"
#include "zemt-bake/reflex/map.hpp"
#include "zemt-bake/reflex/prefab.hpp"
#include "zemt-bake/reflex/scene_build.hpp"
#include "zemt-bake/reflex/scene_light.hpp"

namespace zemt::bake::reflex {

namespace {

// A map file is read whole; none is near this size.
constexpr std::uint64_t kMapFileLimit = 1ull << 30;
constexpr std::uint32_t kBrushProgressStep = 512;

Vec3 level_vec(const Vec3f& p) { return Vec3{p[0], p[1], p[2]}; }

// The box of every face vertex and collider point; zeros when there is none.
std::array<float, 6> geometry_bounds(const IrModel& geometry) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::array<float, 6> box{inf, inf, inf, -inf, -inf, -inf};
    const auto grow = [&box](const Vec3f& p) {
        for (std::size_t k = 0; k < 3; ++k) {
            box[k] = std::min(box[k], p[k]);
            box[3 + k] = std::max(box[3 + k], p[k]);
        }
    };
    for (const IrFace& f : geometry.faces)
        for (const IrVertex& v : f.vertices) grow(v.position);
    for (const IrMeshHull& h : geometry.mesh_hulls)
        for (const Vec3f& p : h.points) grow(p);
    if (!(box[0] <= box[3])) return {};
    return box;
}

const std::string* text_property(const ReflexEntity& e, std::string_view key) {
    const ReflexProperty* p = find_reflex_property(e, key);
    return p ? std::get_if<std::string>(&p->value) : nullptr;
}

// The scene's post-processing: a plain filmic set-up, Reflex maps naming none.
PostProcess reflex_post() {
    PostProcess post;
    post.tonemap = 3;
    post.bloom_scale = 0.06f;
    post.bloom_threshold = 0.26f;
    post.gamma = 2.2f;
    return post;
}

// `map_path`: the map's file, beside which its light file lies (none for a
// text that comes from no install).
platform::Result<ReflexScene> build_map(std::string_view text, const Pk3Vfs& paks,
                                        const std::optional<std::filesystem::path>& map_path, const Options& options,
                                        BakeStats& stats, StageProgress& progress, const TextureFit& fit,
                                        std::uint32_t sky_face) {
    ZEMT_TRY(ReflexMap parsed, parse_reflex_map(text));
    const FlatReflexMap flat = flatten_reflex_map(parsed, stats);
    parsed.global.clear();
    parsed.prefabs.clear();
    progress("map", 1.0f);

    if (paks.layers.empty()) stats.notes.emplace_back(kReflexNoPaksNote);
    ReflexBuild b(options, stats, paks);
    b.symbols.current_model = 0;

    // Brushes.
    progress("brushes", 0.0f);
    const std::size_t n = flat.world_brushes.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i % kBrushProgressStep == 0)
            progress("brushes", static_cast<float>(i) / static_cast<float>(std::max<std::size_t>(n, 1)));
        add_reflex_brush(b, flat.world_brushes[i], static_cast<std::uint32_t>(i));
    }
    if (b.hurt_hulls_reduced != 0)
        stats.notes.push_back(fmt::format("{} lava and slime hurt volumes made from their support points: past the "
                                          "hull build's bound",
                                          b.hurt_hulls_reduced));
    progress("brushes", 1.0f);

    // Entities and sites.
    progress("entities", 0.0f);
    add_reflex_entities(b, flat.entities);
    progress("entities", 1.0f);
    name_sites(b.sites);
    report_sites(stats, b.sites);

    // Effects: flattened into props, or, without paks or with props off,
    // counted and kept as entities.
    if (!paks.layers.empty() && options.reflex_props) {
        place_reflex_effects(b, b.effects, paks, progress);
    } else {
        stats.dropped_entities["effect (props off)"] += b.effects.size();
        for (const PlacedReflexEntity* e : b.effects) b.entities.push_back(reflex_entity_keys(*e));
    }

    keep_strongest_lights(b.lights);

    progress("light", 0.0f);
    ReflexBakedLight baked = reflex_baked_light(map_path, options.map, stats);
    progress("light", 1.0f);

    // Sky, sun and fog.
    progress("sky", 0.0f);
    const SkyParams sky = reflex_sky_params(flat.world);
    ZEMT_TRY(CubeFaces cube, render_reflex_sky(sky, sky_face));
    const std::optional<Sun> sun = reflex_sun(sky);
    const ReflexFog fog = reflex_fog(flat.world, sky);
    progress("sky", 1.0f);

    // Title and notes.
    std::string title = options.map;
    if (flat.world) {
        if (const std::string* t = text_property(*flat.world, "title")) title = *t;
        if (const std::string* owner = text_property(*flat.world, "ownerString"))
            stats.notes.push_back(fmt::format("{} by {}", title, *owner));
    }
    if (b.materials.unresolved_count > 0)
        stats.notes.push_back(fmt::format("{} materials or textures did not resolve", b.materials.unresolved_count));

    // Textures.
    progress("textures", 0.0f);
    ZEMT_TRY(EncodedTextures encoded,
             encode_textures(pending_textures_drain(b.materials.textures.textures, 0, b.materials.textures.textures.size()),
                             b.materials.materials, std::move(b.materials.material_bytes), options, stats, progress,
                             no_texture_reload, fit));
    const std::vector<std::uint32_t>& remap = encoded.material_remap;
    const auto remapped = [&](std::uint32_t m) {
        if (m >= remap.size()) throw std::logic_error(fmt::format("material {} is not in the encoder's table", m));
        return remap[m];
    };
    for (IrFace& f : b.geometry.faces) f.material = remapped(f.material);
    for (IrMeshHull& h : b.geometry.mesh_hulls)
        if (h.material) h.material = remapped(*h.material);
    stats.materials = encoded.materials.size();
    stats.textures = encoded.images.size();
    b.geometry.bounds = geometry_bounds(b.geometry);

    IrScene scene;
    scene.name = options.map;
    scene.map_kind = MapKind::Reflex;
    scene.title = std::move(title);
    scene.description = "reflex/" + options.map;
    scene.images = std::move(encoded.images);
    scene.texture_previews = std::move(encoded.texture_previews);
    scene.materials = std::move(encoded.materials);
    scene.material_flags = std::move(encoded.material_flags);
    scene.models.push_back(std::move(b.geometry));
    scene.instances.push_back(IrInstance{});
    b.symbols.materials = std::move(b.materials.symbol_materials);
    scene.symbols = std::move(b.symbols);
    scene.entities = std::move(b.entities);
    scene.spawns = std::move(b.spawns);
    scene.sites = std::move(b.sites);
    scene.teleport_dests = std::move(b.teleport_dests);
    scene.triggers = std::move(b.triggers);
    scene.hurt_volumes = std::move(b.hurt_volumes);
    scene.punctual_lights = std::move(b.lights);
    scene.ambient_cube_grid = std::move(baked.grid);
    scene.probes = std::move(baked.probes);
    scene.sun = sun;
    if (sun) stats.sun = std::array<float, 3>{sun->dir.x, sun->dir.y, sun->dir.z};
    if (flat.world) scene.fog = IrFog{fog.colour, fog.density};
    scene.fog_start = fog.start;
    scene.fog_end = fog.end;
    scene.fog_height_bottom = fog.height_bottom;
    scene.fog_height_top = fog.height_top;
    scene.post = reflex_post();
    // The rendered cube is the map's one sky; assembly asks for it by this name.
    scene.sky = options.map;

    stats.entities_kept = scene.entities.size();
    stats.spawn_points = scene.spawns.size();
    stats.site_boxes = scene.sites.size();
    stats.punctual_lights = scene.punctual_lights.size();
    return ReflexScene{std::move(scene), std::move(cube)};
}

}  // namespace

ReflexBuild::ReflexBuild(const Options& opts, BakeStats& stats, const Pk3Vfs& paks) : options(opts), report(stats) {
    materials.files = paks;
    fallback = resolve_reflex_material(materials, kReflexFallbackMaterial, stats);
}

std::optional<std::filesystem::path> find_reflex_map_path(const ReflexInstall& install, std::string_view name) {
    if (const auto it = install.maps.find(std::string(name)); it != install.maps.end()) return it->second;
    for (const auto& [key, path] : install.maps)
        if (key.size() == name.size() && ascii_iequal(key, name)) return path;
    return std::nullopt;
}

platform::Result<std::string> read_reflex_map_text(const ReflexInstall& install, std::string_view name) {
    const std::optional<std::filesystem::path> path = find_reflex_map_path(install, name);
    if (!path) {
        std::vector<std::string> roots;
        for (const std::filesystem::path& r : install.roots) roots.push_back(r.string());
        return platform::failf("{}: no such map under {}. `zemt list --reflex <dir>` names the ones there are", name,
                               fmt::join(roots, ", "));
    }
    auto bytes = platform::read_file(*path, kMapFileLimit);
    if (!bytes) {
        platform::Error e = std::move(bytes).error();
        const std::string context = "read " + path->string();
        const auto chain = e.chain();
        if (chain.empty() || chain.front() != context) e.context(context);
        return std::unexpected(std::move(e));
    }
    return platform::utf8_lossy(std::span<const std::byte>(*bytes));
}

void keep_strongest_lights(std::vector<PunctualLight>& lights) {
    if (lights.size() >= 2)
        std::stable_sort(lights.begin(), lights.end(), [](const PunctualLight& a, const PunctualLight& b) {
            const float ka = a.intensity * a.radius, kb = b.intensity * b.radius;
            if (std::isnan(kb)) return !std::isnan(ka);
            if (std::isnan(ka)) return false;
            return ka > kb;
        });
    if (lights.size() > kReflexLightLimit) lights.resize(kReflexLightLimit);
}

std::optional<Sun> reflex_sun(const SkyParams& sky) {
    const float e = reflex_sun_elevation(sky);
    if (!(e > 1.0f)) return std::nullopt;
    const float er = e * kReflexDegrees, a = sky.sky_angle * kReflexDegrees;
    float x = std::sin(a) * std::cos(er), y = std::sin(er), z = -std::cos(a) * std::cos(er);
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len > 0.0f) {
        x /= len;
        y /= len;
        z /= len;
    }
    const float intensity = 120.0f * std::min(2.0f, std::max(0.25f, 0.125f * sky.sun_size));
    return Sun{Vec3{x, y, z}, level_vec(sky.sun_colour), intensity};
}

ReflexFog reflex_fog(const std::optional<ReflexEntity>& world, const SkyParams& sky) {
    ReflexFog fog;
    if (!world) return fog;
    std::optional<Rgb3> colour;
    if (const ReflexProperty* p = find_reflex_property(*world, "fogColor"))
        if (const auto* c = std::get_if<ReflexColour>(&p->value)) colour = reflex_colour_linear(c->bits);
    fog.start = property_number(*world, "fogDistanceStart");
    fog.end = property_number(*world, "fogDistanceEnd");
    fog.height_bottom = property_number(*world, "fogHeightBottom");
    fog.height_top = property_number(*world, "fogHeightTop");
    fog.colour = colour.value_or(sky.horizon);
    if (colour && fog.end && *fog.end > fog.start.value_or(0.0f)) fog.density = 1.0f / std::max(*fog.end, 1.0f);
    return fog;
}

// Every refusal of a map's build comes below the map's file name.
platform::Result<ReflexScene> build_from_text(std::string_view text, const Pk3Vfs& paks,
                                              const std::optional<std::filesystem::path>& map_path,
                                              const Options& options, BakeStats& stats, StageProgress& progress,
                                              const TextureFit& fit, std::uint32_t sky_face) {
    return platform::with_context(build_map(text, paks, map_path, options, stats, progress, fit, sky_face),
                                  options.map + ".map");
}

platform::Result<ReflexScene> build_reflex_scene(const ReflexInstall& install, const Options& options,
                                                 BakeStats& stats, StageProgress& progress, const TextureFit& fit) {
    progress("map", 0.0f);
    ZEMT_TRY(const std::string text, read_reflex_map_text(install, options.map));
    return build_from_text(text, install.paks, find_reflex_map_path(install, options.map), options, stats, progress,
                           fit, kReflexSkyFace);
}

platform::Result<ReflexScene> build_reflex_scene_from_text(std::string_view text, const Pk3Vfs& paks,
                                                           const Options& options, BakeStats& stats,
                                                           StageProgress& progress, const TextureFit& fit,
                                                           std::uint32_t sky_face) {
    progress("map", 0.0f);
    return build_from_text(text, paks, std::nullopt, options, stats, progress, fit, sky_face);
}

}  // namespace zemt::bake::reflex
