// Modern Warfare 2's side of the stages' seam, the helpers the stages share,
// and the stages instantiated for the game.

#include <algorithm>
#include <cmath>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/mw2/stages_impl.hpp"

namespace zemt::bake::mw2 {

namespace raw = zone::raw;

Vec3f place_point(const iw::ModelPlacement& p, const Vec3f& v) {
    const auto& a = p.rotation;
    const float s = p.scale, x = s * v[0], y = s * v[1], z = s * v[2];
    return {p.origin[0] + x * a[0] + y * a[3] + z * a[6], p.origin[1] + x * a[1] + y * a[4] + z * a[7],
            p.origin[2] + x * a[2] + y * a[5] + z * a[8]};
}

Vec3f rotate_direction(const iw::ModelPlacement& p, const Vec3f& v) {
    const auto& a = p.rotation;
    return {v[0] * a[0] + v[1] * a[3] + v[2] * a[6], v[0] * a[1] + v[1] * a[4] + v[2] * a[7],
            v[0] * a[2] + v[1] * a[5] + v[2] * a[8]};
}

Vec3f unpack_packed_vector(const std::uint8_t* b) {
    const float s = (static_cast<float>(b[3]) + 192.0f) / 32385.0f;
    return {(static_cast<float>(b[0]) - 127.0f) * s, (static_cast<float>(b[1]) - 127.0f) * s,
            (static_cast<float>(b[2]) - 127.0f) * s};
}

Vec3f normalised_or_zero(const Vec3f& v) {
    const float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(inv > 0.0f) || !std::isfinite(inv)) return {0, 0, 0};
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

std::array<float, 9> quaternion_rows(const std::array<float, 4>& q) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    const float len2 = x * x + y * y + z * z + w * w;
    if (!(len2 > 0.000001f) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w))
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float inv = 1.0f / std::sqrt(len2);
    x *= inv, y *= inv, z *= inv, w *= inv;
    return {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
            2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
            2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
}

float budget_key(float scale, const Vec3f& mins, const Vec3f& maxs, std::uint64_t triangles) {
    const float extent = std::fmax(std::fmax(maxs[0] - mins[0], maxs[1] - mins[1]), maxs[2] - mins[2]);
    return scale * extent / static_cast<float>(std::max<std::uint64_t>(triangles, 1));
}

void add_unresolved_model(BakeStats& report, std::string_view name) {
    if (std::find(report.unresolved_models.begin(), report.unresolved_models.end(), name) == report.unresolved_models.end())
        report.unresolved_models.emplace_back(name);
}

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
    const std::vector<IrEntity> entities = parse_entity_lump(entity_text);
    const IrEntity* ws = nullptr;
    for (const IrEntity& e : entities)
        if (entity_get(e, "classname") == std::optional<std::string_view>("worldspawn")) {
            ws = &e;
            break;
        }
    if (!ws) return std::nullopt;
    const std::optional<Vec3f> angles = entity_vec3(*ws, "sundirection");
    if (!angles) return std::nullopt;
    const auto number = [&](std::string_view key, float fallback) {
        const auto v = entity_get(*ws, key);
        return v ? parse_decimal_f32(trim_unicode_space(*v)).value_or(fallback) : fallback;
    };
    const float sunlight = number("sunlight", 1.0f), ambient = number("ambient", 0.0f),
                diffuse = number("diffusefraction", 0.5f);
    const Vec3f c = entity_vec3(*ws, "suncolor").value_or(Vec3f{1, 1, 1});
    const float p = (*angles)[0] * 0.017453292f, y = (*angles)[1] * 0.017453292f;
    Vec3f d = {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
    const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    d = std::isfinite(inv) && inv > 0.0f ? Vec3f{d[0] * inv, d[1] * inv, d[2] * inv} : Vec3f{0, 0, 1};
    const float intensity = std::fmax(sunlight - ambient, 0.05f);
    const float direct = 1.0f - std::clamp(diffuse, 0.0f, 1.0f);
    const float m = std::fmax(std::fmax(std::fmax(c[0], 0.0f), std::fmax(c[1], c[2])), 0.001f);
    return WorldSun{d, {c[0] / m * intensity * direct, c[1] / m * intensity * direct, c[2] / m * intensity * direct}};
}

// ---- the seam ----

std::optional<iw::MaterialBinding> Mw2Game::classify(SceneBuild<Mw2Game>& b, std::uint32_t asset) {
    return classify_mw2_material(b.materials, b.zone, asset, b.textures, b.images, b.report);
}

std::optional<iw::IwMaterialLoads> Mw2Game::material_loads(SceneBuild<Mw2Game>& b, std::uint32_t asset) {
    const raw::Material* m = zone::record_at<raw::Material>(b.zone, asset);
    if (!m) return std::nullopt;
    const Mw2MaterialView mv = mw2_material_view(*m, b.zone, b.images);
    return iw::zone_material_loads(kFamily, mv.view, {mv.shader, m->game_flags, m->sort_key, m->camera_region});
}

std::vector<std::uint32_t> Mw2Game::sky_surfaces(const World& world) {
    std::vector<std::uint32_t> out;
    for (const raw::WorldSky& sky : world.skies) out.insert(out.end(), sky.start_surfaces.begin(), sky.start_surfaces.end());
    return out;
}

void Mw2Game::world_vertex_colour(const iw::MaterialBinding& m, const std::uint8_t* bgra, IrVertex& v) {
    const std::uint8_t b = bgra[0], g = bgra[1], r = bgra[2], a = bgra[3];
    v.color = {r, g, b, a};
    v.alpha_cut = 0;
    if (!m.vertex_colour) return;
    if (m.blend == 2) {
        for (int k = 0; k < 3; ++k) v.color[k] = static_cast<std::uint8_t>((v.color[k] * a + 127) / 255);
    } else if (m.blend == 1) {
        v.alpha_cut = m.lit ? 0 : static_cast<std::uint8_t>(255 - a);
    }
}

WorldSun Mw2Game::world_sun(const Zone& zone, const World& world, std::string_view entity_text) {
    return mw2_world_sun(zone, world.last_sun_primary_light_index, entity_text)
        .value_or(WorldSun{kDefaultSunDirection, kDefaultSunColour});
}

std::optional<iw::LightmapSource> Mw2Game::lightmap_source(const Zone& zone, const raw::WorldLightmap& entry) {
    const raw::GfxImage* primary = zone::record_at<raw::GfxImage>(zone, entry.primary);
    if (!primary || !primary->data || primary->format != 21 || primary->width == 0 || primary->height == 0 ||
        primary->height % 2 != 0)
        return std::nullopt;
    const std::uint64_t w = primary->width, h = primary->height / 2;
    if (primary->data->size() < w * 2 * h * 4) return std::nullopt;
    iw::LightmapSource src;
    src.width = w;
    src.height = h;
    src.ambient.resize(w * h);
    src.directional.resize(w * h);
    const std::uint8_t* upper = primary->data->data();
    const std::uint8_t* lower = upper + 4 * w * h;
    for (std::uint64_t t = 0; t < w * h; ++t) {
        const std::uint8_t *a = upper + 4 * t, *d = lower + 4 * t;
        src.ambient[t] = {a[2] / 255.0f, a[1] / 255.0f, a[0] / 255.0f, a[3] / 255.0f};
        src.directional[t] = {d[2] / 255.0f, d[1] / 255.0f, d[0] / 255.0f, d[3] / 255.0f};
    }
    const raw::GfxImage* sun = zone::record_at<raw::GfxImage>(zone, entry.secondary);
    if (sun && sun->data && sun->format == 50 && sun->width && sun->height &&
        sun->data->size() >= std::uint64_t{sun->width} * sun->height) {
        src.sun_mask.assign(sun->data->begin(), sun->data->begin() + std::uint64_t{sun->width} * sun->height);
        src.mask_width = sun->width;
        src.mask_height = sun->height;
    } else {
        src.sun_mask.assign(w * h, 255);
        src.mask_width = w;
        src.mask_height = h;
    }
    return src;
}

std::optional<Vec3f> Mw2Game::ground_colour(const raw::WorldStaticModel& m) {
    const auto& g = m.ground_lighting;  // B, G, R, A
    if (!g[0] && !g[1] && !g[2]) return std::nullopt;
    return Vec3f{g[2] * 2.0f / 255.0f, g[1] * 2.0f / 255.0f, g[0] * 2.0f / 255.0f};
}

std::uint8_t Mw2Game::lit_model_channel(const iw::MaterialBinding&, float light, std::uint8_t stored) {
    const float x = light * static_cast<float>(stored) / 255.0f;
    if (!(x > 0.0f)) return 0;
    if (x >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::round(x * 255.0f));
}

template void world_stage<Mw2Game>(SceneBuild<Mw2Game>&);
template void lightmaps_stage<Mw2Game>(SceneBuild<Mw2Game>&);
template void models_stage<Mw2Game>(SceneBuild<Mw2Game>&);
template std::uint64_t model_meshes<Mw2Game>(SceneBuild<Mw2Game>&, const raw::XModel&, const iw::ModelPlacement&,
                                             std::uint64_t, std::optional<std::uint32_t>, std::uint64_t,
                                             const ModelLighting&, bool);
template std::uint64_t model_colliders<Mw2Game>(SceneBuild<Mw2Game>&, const raw::XModel&, const iw::ModelPlacement&,
                                                std::uint64_t, std::optional<std::uint32_t>);
template std::vector<IrMeshHull> build_model_hulls<Mw2Game>(const raw::XModel&, IwModelCache&);
template std::pair<std::size_t, std::size_t> model_surface_range<Mw2Game>(const raw::XModel&, std::uint64_t);

}  // namespace zemt::bake::mw2
