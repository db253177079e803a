#pragma once
// The textures stage's and the hand-over's definitions (stages_late.hpp),
// included by the unit that instantiates them for a game
// (stages_textures.cpp for Modern Warfare 2, bo1/scene_textures.cpp for
// Black Ops).

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/iw/light_grid.hpp"
#include "zemt-bake/iw/probes.hpp"
#include "zemt-bake/iw/sky.hpp"
#include "zemt-bake/iw/stream.hpp"
#include "zemt-bake/iw/vision.hpp"
#include "zemt-bake/iw/zone.hpp"
#include "zemt-bake/iw/stages_impl.hpp"
#include "zemt-bake/iw/stages_late.hpp"

namespace zemt::bake::iw::stages {

namespace textures_detail {

inline Vec3 level_point(const std::array<float, 3>& p) { return {p[0], p[2], -p[1]}; }

// The raw file of a name, none when there is none or the asset is of
// another kind.
template <class G>
const typename G::RawFile* raw_file_named(const typename G::Zone& zone, std::string_view name) {
    return iw::zone_record<typename G::RawFile>(zone, iw::find_zone_asset(zone, G::kRawFileType, name));
}

// A raw file's text when its bytes are valid UTF-8 (and inflated when
// compressed), none otherwise.
template <class G>
std::optional<std::string_view> raw_file_text(const typename G::RawFile& file) {
    if (G::raw_file_inflate_error(file)) return std::nullopt;
    const auto bytes = G::raw_file_contents(file);
    const std::string_view text = iw::valid_utf8_prefix(bytes);
    if (text.size() != bytes.size()) return std::nullopt;
    return text;
}

// A raw file's text when its contents are valid UTF-8; a candidate whose
// stored bytes did not inflate is noted and gives none.
template <class G>
std::optional<std::string_view> candidate_text(SceneBuild<G>& b, const typename G::RawFile* file) {
    if (!file) return std::nullopt;
    if (const auto error = G::raw_file_inflate_error(*file)) {
        b.report.notes.push_back(
            fmt::format("raw file {}: its compressed bytes do not inflate ({})", file->name, *error));
        return std::nullopt;
    }
    return raw_file_text<G>(*file);
}

}  // namespace textures_detail

template <class G>
void fog_and_vision(SceneBuild<G>& b) {
    using namespace textures_detail;
    IrScene& scene = b.out;
    const std::string& map = b.options.map;
    const std::string scripts[] = {
        fmt::format("maps/createart/{}_art.gsc", map), fmt::format("maps/mp/createart/{}_art.gsc", map),
        fmt::format("maps/mp/{}.gsc", map),            fmt::format("maps/mp/{}_fx.gsc", map),
        fmt::format("maps/createfx/{}_fx.gsc", map),   fmt::format("maps/mp/createfx/{}_fx.gsc", map),
        fmt::format("maps/mp/{}_amb.gsc", map)};
    std::optional<iw::ExpFog> fog;
    std::optional<std::string> vision_name;
    std::string source;
    for (const std::string& name : scripts) {
        const auto text = candidate_text(b, raw_file_named<G>(b.zone, name));
        if (!text) continue;
        if (!fog && (fog = iw::parse_exp_fog(*text))) source = name;
        if (!vision_name) vision_name = iw::find_vision_name(*text);
    }
    if (!fog)
        for (const auto& a : b.zone.assets) {
            const auto* r = std::get_if<typename G::Zone::Record>(&a);
            const auto* file = r ? std::get_if<typename G::RawFile>(r) : nullptr;
            if (!file || file->name.size() < 4 || !file->name.ends_with(".gsc")) continue;
            const auto text = raw_file_text<G>(*file);
            if (!text) continue;
            if ((fog = iw::parse_exp_fog(*text))) {
                source = file->name;
                break;
            }
        }
    std::vector<std::string> candidates;
    if (vision_name) candidates.push_back(*vision_name);
    candidates.push_back(map);
    candidates.emplace_back("default");
    for (const std::string& c : candidates) {
        const auto text = candidate_text(b, raw_file_named<G>(b.zone, fmt::format("vision/{}.vision", c)));
        if (!text) continue;
        scene.post = iw::post_from_vision(iw::parse_vision_settings(*text));
        b.report.notes.push_back(fmt::format("vision {}", c));
        break;
    }
    if constexpr (G::kFoglessModeNone) {
        scene.fog_start.reset();
        scene.fog_end.reset();
        scene.fog_max.reset();
        scene.fog.reset();
        scene.fog_mode = static_cast<std::uint8_t>(FogMode::None);
    }
    if (!fog) return;
    b.report.notes.push_back(fmt::format("fog from {}", source));
    scene.fog_mode = static_cast<std::uint8_t>(FogMode::ExpStart);
    scene.fog_start = fog->start;
    scene.fog_end = fog->half;
    if constexpr (G::kFogMaxOpacity) scene.fog_max = fog->max_opacity;
    scene.fog = IrFog{fog->colour, 0.6931472f / std::fmax(fog->half, 0.001f)};
}

template <class G>
void probes_and_lights(SceneBuild<G>& b) {
    using namespace textures_detail;
    IrScene& scene = b.out;
    std::vector<std::pair<Vec3, CubeFaces>> kept;
    std::uint64_t unread = 0;
    const auto& probes = b.world.reflection_probes;
    // The records are looked up in probe order (the views cache them); each
    // probe's cube is then decoded and resampled apart on the pool, and the
    // probes are taken in their order.
    std::vector<const iw::IwImageRecord*> images(probes.size(), nullptr);
    for (std::size_t i = 0; i < probes.size(); ++i)
        if (probes[i].image) images[i] = b.images.record(b.zone, *probes[i].image);
    enum class ProbeCube { Unread, NotACube, Uniform, Made };
    struct ProbeResult {
        ProbeCube kind = ProbeCube::Unread;
        std::optional<platform::Result<CubeFaces>> cube;
    };
    std::vector<ProbeResult> made = platform::pool::map<ProbeResult>(probes.size(), [&](std::size_t i) {
        ProbeResult out;
        if (!images[i]) return out;
        const auto faces = iw::decode_probe_cubes(*images[i]);
        if (!faces) {
            out.kind = ProbeCube::NotACube;
            return out;
        }
        if (i == 0 && iw::images_are_uniform(*faces)) {
            out.kind = ProbeCube::Uniform;
            return out;
        }
        out.kind = ProbeCube::Made;
        out.cube = iw::sky_cubemap_from_iwi_faces(*faces, b.options.probe_size);
        return out;
    });
    for (std::size_t i = 0; i < probes.size(); ++i) {
        ProbeResult& r = made[i];
        if (r.kind == ProbeCube::Unread) {
            ++unread;
            continue;
        }
        if (r.kind == ProbeCube::NotACube) {
            b.report.notes.push_back(fmt::format("reflection probe {} ({}): not a cube image", i, images[i]->name));
            ++unread;
            continue;
        }
        if (r.kind == ProbeCube::Uniform) continue;
        platform::Result<CubeFaces>& cube = *r.cube;
        if (!cube) {
            b.report.notes.push_back(fmt::format("reflection probe {}: {}", i, cube.error().to_string()));
            ++unread;
            continue;
        }
        kept.emplace_back(level_point(probes[i].origin), std::move(*cube));
        r.cube.reset();
    }
    if (unread) b.report.notes.push_back(fmt::format("{} reflection probes could not be read", unread));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        float nearest = std::numeric_limits<float>::infinity();
        for (std::size_t j = 0; j < kept.size(); ++j) {
            if (j == i) continue;
            const Vec3 &p = kept[i].first, &q = kept[j].first;
            const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
            nearest = std::fmin(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        const float r = kept.size() < 2 ? 1024.0f : std::fmin(1024.0f, std::fmax(256.0f, 0.5f * nearest));
        IrProbe out;
        out.pos = kept[i].first;
        out.influence = {{out.pos.x - r, out.pos.y - r, out.pos.z - r}, {out.pos.x + r, out.pos.y + r, out.pos.z + r}};
        out.parallax = ProbeSphere{r};
        out.priority = 0;
        out.fade = 64.0f;
        out.intensity = 1.0f;
        out.size = kept[i].second.size;
        out.faces = std::move(kept[i].second.faces);
        scene.probes.push_back(std::move(out));
    }
    if (const auto* com = iw::first_zone_record<typename G::ComWorld>(b.zone)) {
        const std::vector<PrimaryLightView> stored = G::primary_lights(*com);
        std::uint64_t lights = 0;
        for (std::size_t k = G::kFirstRuntimeLight; k < stored.size(); ++k) {
            const PrimaryLightView& l = stored[k];
            const float m = std::fmax(std::fmax(0.0f, l.color[0]), std::fmax(l.color[1], l.color[2]));
            if (!(m > 0.0f) || (G::kSkipsUnorderedRadius ? !(l.radius > 0.0f) : l.radius <= 0.0f)) continue;
            PunctualLight p;
            if (l.light_type == 2) {
                const Vec3 d = level_point(l.dir);
                const float inv = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                const Vec3 dir = std::isfinite(inv) && inv > 0.0f ? Vec3{d.x * inv, d.y * inv, d.z * inv} : Vec3{0, 0, 0};
                p.shape = SpotLight{dir, l.cos_half_fov_inner, l.cos_half_fov_outer};
            } else {
                p.shape = PointLight{};
            }
            p.pos = level_point(l.origin);
            p.color = {l.color[0] / m, l.color[1] / m, l.color[2] / m};
            p.intensity = m;
            p.radius = l.radius;
            p.falloff = Iw3{l.radius};
            p.baked = false;
            p.shadow_channel.reset();
            scene.punctual_lights.push_back(p);
            ++lights;
        }
        if (lights) b.report.notes.push_back(fmt::format("{} runtime spot/omni lights", lights));
    }
    scene.ambient_cube_grid =
        iw::light_grid_volume(b.world.light_grid, b.world.light_grid.sun_light_index, G::grid_packed, G::grid_scale);
}

template <class G>
platform::Status textures_stage(SceneBuild<G>& b, const TextureFit& fit) {
    b.progress("textures", 0.75f);
    const auto& w = b.world;
    constexpr float big = std::numeric_limits<float>::max();
    std::array<float, 6> box = {big, big, big, -big, -big, -big};
    if constexpr (G::kBoundsStartAtWorld) box = {w.mins[0], w.mins[1], w.mins[2], w.maxs[0], w.maxs[1], w.maxs[2]};
    for (const IrFace& f : b.geometry.faces)
        for (const IrVertex& v : f.vertices)
            for (int k = 0; k < 3; ++k)
                box[k] = std::fmin(box[k], v.position[k]), box[3 + k] = std::fmax(box[3 + k], v.position[k]);
    if constexpr (!G::kBoundsStartAtWorld) {
        if (box[0] <= box[3]) {
            if constexpr (G::kBoundsGrowToWorld)
                for (int k = 0; k < 3; ++k)
                    box[k] = std::fmin(box[k], w.mins[k]), box[3 + k] = std::fmax(box[3 + k], w.maxs[k]);
        } else {
            box = {w.mins[0], w.mins[1], w.mins[2], w.maxs[0], w.maxs[1], w.maxs[2]};
        }
    }
    b.geometry.bounds = box;
    b.report.notes.push_back(fmt::format(
        "sun {:.2f},{:.2f},{:.2f} colour {:.2f},{:.2f},{:.2f} added to the lightmaps; {} models lit by the light grid, {} by the floor under them",
        b.sun.direction[0], b.sun.direction[1], b.sun.direction[2], b.sun.colour[0], b.sun.colour[1], b.sun.colour[2],
        b.models.lit_by_grid, b.models.lit_by_floor));
    const std::string unswizzled =
        b.textures.relief ? fmt::format(", {} normal maps unswizzled", b.textures.relief) : std::string();
    b.report.notes.push_back(fmt::format("game: {}, overbright: {}, {} world triangles, {} lightmap pages, {} models placed{}",
                                         G::kGameName, b.overbright, b.world_triangles, b.lightmap_pages.size(),
                                         b.report.props, unswizzled));
    ZEMT_TRY(EncodedTextures encoded,
             encode_textures(pending_textures(std::move(b.textures.textures)), b.materials.materials,
                             std::move(b.materials.material_flags), b.options, b.report, b.progress, no_texture_reload, fit));
    const std::vector<std::uint32_t>& remap = encoded.material_remap;
    const auto renumber = [&](std::optional<std::uint32_t>& m) {
        if (m) m = *m < remap.size() ? std::optional(remap[*m]) : std::nullopt;
    };
    for (IrFace& f : b.geometry.faces) f.material = f.material < remap.size() ? remap[f.material] : 0;
    for (IrMeshHull& h : b.geometry.mesh_hulls) renumber(h.material);
    for (IrBrush& br : b.geometry.brushes) renumber(br.material);
    for (symbols::SymbolMaterial& m : b.materials.symbol_materials) renumber(m.baked);
    b.report.materials = encoded.materials.size();
    b.report.textures = encoded.images.size();
    b.out.images = std::move(encoded.images);
    b.out.texture_previews = std::move(encoded.texture_previews);
    b.out.materials = std::move(encoded.materials);
    b.out.material_flags = std::move(encoded.material_flags);
    b.materials.materials.clear();
    fog_and_vision(b);
    probes_and_lights(b);
    return {};
}

template <class G>
IrScene hand_over_scene(SceneBuild<G>& b) {
    IrScene scene = std::move(b.out);
    scene.name = b.options.map;
    // Before the textures stage the materials are still the interned ones.
    if (scene.materials.empty()) {
        scene.materials = std::move(b.materials.materials);
        scene.material_flags = std::move(b.materials.material_flags);
    }
    b.symbols.materials = std::move(b.materials.symbol_materials);
    scene.symbols = std::move(b.symbols);
    scene.models.push_back(std::move(b.geometry));
    scene.instances.push_back(IrInstance{});
    scene.lightmap_pages = std::move(b.lightmap_pages);
    scene.breakables = std::move(b.breakables);
    scene.entities = std::move(b.entities);
    scene.vertex_color_shift = b.overbright;
    scene.lightmap_gain = 1.0f;
    scene.sun_units = static_cast<std::uint8_t>(G::kSunUnits);
    scene.map_kind = G::kMapKind;
    return scene;
}

}  // namespace zemt::bake::iw::stages
