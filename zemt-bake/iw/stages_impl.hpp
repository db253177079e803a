#pragma once
// The definitions of the stage templates of stages.hpp, included by the
// unit that instantiates them for a game (stages.cpp for Modern Warfare 2).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/iw/light_grid.hpp"
#include "zemt-bake/iw/stages.hpp"

namespace zemt::bake::iw::stages {

namespace stages_detail {

inline constexpr std::size_t kWorldVertexBytes = 44;
inline constexpr std::size_t kModelVertexBytes = 32;

inline float f32_at(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

inline std::uint32_t push_source(IrSymbols& symbols, const symbols::SymbolSource& src) {
    symbols.sources.push_back(src);
    return static_cast<std::uint32_t>(symbols.sources.size() - 1);
}

inline void push_part(IrModel& g, IrFace face, std::uint32_t source) {
    g.face_sources.resize(g.faces.size(), -1);
    g.face_sources.push_back(static_cast<std::int32_t>(source));
    g.faces.push_back(std::move(face));
}

// One drawn world surface converted: its mesh part (vertices in the order
// its triangles first use them), or none when an index lies past its
// vertices; each vertex's decoded normal length and the sums of its colour
// bytes.
struct WorldPart {
    std::optional<IrFace> face;
    std::vector<float> normal_lengths;
    std::uint64_t red = 0, green = 0, blue = 0;
};

template <class G>
WorldPart world_part(const typename G::World& w, const auto& surface, const iw::MaterialBinding& m) {
    WorldPart out;
    const std::uint64_t tri_indices = 3 * std::uint64_t{surface.tri_count};
    const auto first = static_cast<std::uint64_t>(surface.first_vertex);
    const auto base = static_cast<std::uint64_t>(surface.base_index);
    std::vector<std::uint32_t> local(surface.vertex_count, UINT32_MAX), used, indices;
    indices.reserve(tri_indices);
    for (std::uint64_t k = 0; k < tri_indices; ++k) {
        std::uint16_t v;
        std::memcpy(&v, w.indices.data() + 2 * (base + k), 2);
        if (v >= surface.vertex_count) return out;
        if (local[v] == UINT32_MAX) {
            local[v] = static_cast<std::uint32_t>(used.size());
            used.push_back(v);
        }
        indices.push_back(local[v]);
    }
    IrFace face;
    face.vertices.resize(used.size());
    out.normal_lengths.resize(used.size());
    for (std::size_t n = 0; n < used.size(); ++n) {
        const std::uint8_t* p = w.vertices.data() + kWorldVertexBytes * (first + used[n]);
        IrVertex& v = face.vertices[n];
        v.position = {f32_at(p), f32_at(p + 4), f32_at(p + 8)};
        v.uv = {f32_at(p + 20), f32_at(p + 24)};
        v.lightmap_uv = {f32_at(p + 28), f32_at(p + 32)};
        const Vec3f raw_normal = unpack_packed_vector(p + 36);
        out.normal_lengths[n] =
            std::sqrt(raw_normal[0] * raw_normal[0] + raw_normal[1] * raw_normal[1] + raw_normal[2] * raw_normal[2]);
        v.normal = normalised_or_zero(raw_normal);
        if (m.lit) {
            const Vec3f t = normalised_or_zero(unpack_packed_vector(p + 40));
            v.tangent = IrTangent{t[0], t[1], t[2], f32_at(p + 12) < 0 ? -1.0f : 1.0f};
        }
        G::world_vertex_colour(m, p + 16, v);
        out.red += p[18], out.green += p[17], out.blue += p[16];
    }
    iw::orient_triangles(indices, face.vertices);
    face.indices = std::move(indices);
    out.face = std::move(face);
    return out;
}

template <class G>
StaticModelView static_model_view(const typename G::World& w, std::size_t i) {
    if constexpr (requires { G::static_model(w, i); }) {
        return G::static_model(w, i);
    } else {
        const auto& s = w.static_models[i];
        StaticModelView out;
        out.model = s.model;
        out.placement.origin = {s.placement[0], s.placement[1], s.placement[2]};
        std::copy(s.placement.begin() + 3, s.placement.begin() + 12, out.placement.rotation.begin());
        out.placement.scale = s.placement[12];
        out.primary_light = s.primary_light_index;
        out.ground = G::ground_colour(s);
        return out;
    }
}

}  // namespace stages_detail

// The images the world's materials load, fetched and decoded ahead on the
// pool (each material once, in surface order), for a game whose seam says
// what a material loads (`material_loads`).
template <class G>
void make_world_images_ahead(SceneBuild<G>& b, const std::unordered_set<std::uint32_t>& sky) {
    if constexpr (requires { G::material_loads(b, std::uint32_t{}); }) {
        std::vector<iw::IwMaterialLoads> materials;
        std::unordered_set<std::uint32_t> seen;
        for (std::size_t s = 0; s < b.world.surfaces.size(); ++s) {
            const auto& surface = b.world.surfaces[s];
            if (!surface.material || sky.contains(static_cast<std::uint32_t>(s)) || !seen.insert(*surface.material).second ||
                b.materials.classified.contains(*surface.material))
                continue;
            if (auto loads = G::material_loads(b, *surface.material)) materials.push_back(std::move(*loads));
        }
        iw::make_material_images_ahead(b.textures, materials);
    }
}

template <class G>
void world_stage(SceneBuild<G>& b) {
    using namespace stages_detail;
    b.progress("world", 0.05f);
    const auto& w = b.world;
    std::unordered_set<std::uint32_t> sky;
    for (const std::uint32_t s : G::sky_surfaces(w))
        if (static_cast<std::int32_t>(s) >= 0) sky.insert(s);
    const std::uint64_t vertex_count = w.vertices.size() / kWorldVertexBytes, index_count = w.indices.size() / 2;
    make_world_images_ahead(b, sky);
    // The bindings in surface order (the classification fills the material
    // and texture tables as it goes); the surfaces in range are then
    // converted apart on the pool and taken in their order.
    std::vector<std::optional<iw::MaterialBinding>> bindings(w.surfaces.size());
    std::vector<std::size_t> drawn;
    for (std::size_t s = 0; s < w.surfaces.size(); ++s) {
        const auto& surface = w.surfaces[s];
        std::optional<iw::MaterialBinding>& m = bindings[s];
        if (sky.contains(static_cast<std::uint32_t>(s))) m = iw::sky_material(b.materials, b.textures, "sky");
        else if (surface.material) m = G::classify(b, *surface.material);
        if (!m) {
            ++b.report.skipped_faces["not drawn"];
            continue;
        }
        // A negative first vertex or base index reads before the arrays.
        if (surface.first_vertex < 0 || surface.base_index < 0 ||
            static_cast<std::uint64_t>(surface.first_vertex) + surface.vertex_count > vertex_count ||
            static_cast<std::uint64_t>(surface.base_index) + 3 * std::uint64_t{surface.tri_count} > index_count) {
            ++b.report.skipped_faces["out of range"];
            continue;
        }
        drawn.push_back(s);
    }
    std::vector<WorldPart> parts = platform::pool::map<WorldPart>(
        drawn.size(), [&](std::size_t d) { return world_part<G>(w, w.surfaces[drawn[d]], *bindings[drawn[d]]); }, 64);
    double lengths = 0, red = 0, green = 0, blue = 0;
    std::uint64_t decoded = 0;
    // A material's name is interned at its first surface; later surfaces
    // take the same number.
    std::unordered_map<std::uint32_t, std::uint32_t> material_names;
    const auto material_name = [&](const auto& asset) -> std::uint32_t {
        if (!asset) return b.symbols.intern(std::string_view());
        const auto [it, fresh] = material_names.try_emplace(*asset, 0);
        if (fresh) it->second = b.symbols.intern(G::asset_name(b.zone, *asset));
        return it->second;
    };
    b.geometry.faces.reserve(b.geometry.faces.size() + drawn.size());
    b.geometry.face_sources.reserve(b.geometry.faces.size() + drawn.size());
    b.symbols.sources.reserve(b.symbols.sources.size() + drawn.size());
    for (std::size_t d = 0; d < drawn.size(); ++d) {
        const std::size_t s = drawn[d];
        const auto& surface = w.surfaces[s];
        const iw::MaterialBinding& m = *bindings[s];
        WorldPart& part = parts[d];
        if (!part.face) {
            ++b.report.skipped_faces["index out of range"];
            continue;
        }
        for (const float l : part.normal_lengths) lengths += l;
        red += static_cast<double>(part.red), green += static_cast<double>(part.green),
            blue += static_cast<double>(part.blue);
        decoded += part.normal_lengths.size();
        IrFace& face = *part.face;
        b.world_triangles += face.indices.size() / 3;
        const bool paged = m.lit && surface.lightmap_index != 255 && surface.lightmap_index < w.lightmaps.size();
        face.lightmap_mode = paged ? kLightmapPage : kLightmapFullbright;
        face.lightmap_page = paged ? surface.lightmap_index : 0;
        face.material = m.material;
        face.normal_hint = face.vertices.empty() ? Vec3f{0, 0, 1} : face.vertices[0].normal;
        face.keep_vertex_color = 1;
        face.has_normal_hint = 0;
        symbols::SymbolSource src;
        src.kind = symbols::SourceKind::Face;
        src.index = static_cast<std::uint32_t>(s);
        src.material = m.symbol;
        src.surface_flags = surface.flags;
        src.name = material_name(surface.material);
        push_part(b.geometry, std::move(face), push_source(b.symbols, src));
        b.sun_flags.push_back(surface.primary_light_index == 255 ||
                                      surface.primary_light_index == w.last_sun_primary_light_index
                                  ? 1
                                  : 0);
        ++b.world_parts;
    }
    b.textures.ahead = {};  // what no material took
    b.report.source_faces = w.surfaces.size();
    if (decoded) {
        const double n = static_cast<double>(decoded), mean = lengths / n;
        if (std::fabs(mean - 1.0) > 0.05)
            b.report.notes.push_back(fmt::format("world normals decode to mean length {:.3f}, the unpacking is off", mean));
        if constexpr (G::kColourMeanInTenths)
            b.report.notes.push_back(
                fmt::format("world vertex colour mean {:.1f} {:.1f} {:.1f}", red / n, green / n, blue / n));
        else
            b.report.notes.push_back(
                fmt::format("world vertex colour mean {:.0f} {:.0f} {:.0f}", red / n, green / n, blue / n));
    }
}

template <class G>
void lightmaps_stage(SceneBuild<G>& b) {
    using namespace stages_detail;
    b.progress("lightmaps", 0.2f);
    const std::span<const IrFace> faces(b.geometry.faces.data(), b.world_parts);
    // Water volumes: each whole triangle of a drawn water surface extruded 512 down.
    iw::push_water_volumes(b.geometry, b.symbols, faces, b.materials, b.report);
    b.sun = G::world_sun(b.zone, b.world, b.entity_text);
    // Pages depend on no other: they are decoded, rastered and converted
    // apart on the pool and taken in their order, the ground lightmap index
    // made beside the rastering from the decoded pages.
    b.lightmap_sources = platform::pool::map<std::optional<iw::LightmapSource>>(
        b.world.lightmaps.size(), [&](std::size_t n) { return G::lightmap_source(b.zone, b.world.lightmaps[n]); });
    auto [pages, ground] = platform::pool::join(
        [&] {
            return platform::pool::map<std::optional<IrLightmapPage>>(b.lightmap_sources.size(), [&](std::size_t n) {
                const std::optional<iw::LightmapSource>& src = b.lightmap_sources[n];
                if (!src) return std::optional<IrLightmapPage>();
                const std::uint64_t width = G::kRasterAtPageSize ? src->width : src->mask_width;
                const std::uint64_t height = G::kRasterAtPageSize ? src->height : src->mask_height;
                const iw::IwLightmapRaster raster = iw::rasterize_lightmap_texels(
                    faces, b.sun_flags, static_cast<std::int32_t>(n), width, height, b.sun.direction);
                return std::optional<IrLightmapPage>(iw::convert_lightmap(*src, raster, b.sun.colour, b.overbright));
            });
        },
        [&] { return iw::build_ground_lightmap_index(b.lightmap_sources, faces); });
    for (std::size_t n = 0; n < pages.size(); ++n) {
        if (pages[n]) {
            b.lightmap_pages.push_back(std::move(*pages[n]));
            continue;
        }
        b.report.notes.push_back(fmt::format("lightmap {}: pages could not be decoded", n));
        b.lightmap_pages.push_back(iw::grey_fallback_page());
    }
    b.report.source_lightmaps = b.lightmap_pages.size();
    b.ground = std::move(ground);
    b.light = GroundLighting<G>{&b.ground, &b.world, b.sun.direction, b.sun.colour};
}

template <class G>
std::pair<std::size_t, std::size_t> model_surface_range(const typename G::XModel& model, std::uint64_t lod) {
    if (model.lods.empty()) return {0, 0};
    const auto& l = model.lods[std::min<std::uint64_t>(lod, model.lods.size() - 1)];
    const std::size_t n = model.surfaces.size();
    const std::size_t first = std::min<std::size_t>(l.first_surf, n);
    return {first, std::min<std::size_t>(std::size_t{l.first_surf} + l.surf_count, n)};
}

template <class G>
std::uint64_t model_meshes(SceneBuild<G>& b, const typename G::XModel& model, const iw::ModelPlacement& placement,
                           std::uint64_t instance, std::optional<std::uint32_t> entity, std::uint64_t lod,
                           const ModelLighting& lighting, bool with_collision) {
    using namespace stages_detail;
    const std::uint32_t name = b.symbols.intern(model.name);
    const auto [first, end] = model_surface_range<G>(model, lod);
    const GroundLighting<G>& ctx = b.light;
    const iw::ModelLight light = iw::sample_model_light(
        ctx.world ? &ctx.world->light_grid : nullptr, ctx.world ? ctx.world->light_grid.sun_light_index : 0, ctx.ground,
        placement, model.mins, model.maxs, G::grid_packed, G::grid_scale, b.models);
    const std::optional<iw::LightGridSample>& sample = light.grid;
    const iw::GroundSample& floor = light.floor;
    const float sun_factor = lighting.mode == 0 ? 1.0f : lighting.mode == 1 ? 0.0f : sample ? sample->sun : floor.sun;
    std::uint64_t pushed = 0;
    for (std::size_t s = first; s < end; ++s) {
        const std::size_t k = s - first;
        const auto& surface = model.surfaces[s];
        if (!surface.rigid_lists.empty()) {
            const std::size_t bone = surface.rigid_lists[0] & 0xFFFF;
            if (bone < model.bone_names.size() && !model.bone_names[bone].empty() &&
                iw::is_damage_bone(model.bone_names[bone]))
                continue;
        }
        const std::uint64_t entry = std::uint64_t{model.lods[std::min<std::uint64_t>(lod, model.lods.size() - 1)].first_surf} + k;
        if (entry >= model.materials.size() || !model.materials[entry]) continue;
        const std::optional<iw::MaterialBinding> m = G::classify(b, *model.materials[entry]);
        if (!m) continue;
        if (surface.vertices.size() < kModelVertexBytes || surface.triangles.size() < 6) continue;
        const std::size_t vertex_count = surface.vertices.size() / kModelVertexBytes;
        const std::size_t triangle_count = surface.triangles.size() / 6;
        IrFace face;
        face.vertices.resize(vertex_count);
        for (std::size_t v = 0; v < vertex_count; ++v) {
            const std::uint8_t* p = surface.vertices.data() + kModelVertexBytes * v;
            IrVertex& out = face.vertices[v];
            out.position = place_point(placement, {f32_at(p), f32_at(p + 4), f32_at(p + 8)});
            out.normal = normalised_or_zero(rotate_direction(placement, unpack_packed_vector(p + 24)));
            if constexpr (G::kRenormalisesModelNormals) out.normal = normalised_or_zero(out.normal);
            std::uint32_t packed;
            std::memcpy(&packed, p + 20, 4);
            const auto uv = iw::unpack_half2(packed);
            out.uv = {uv[0], uv[1]};
            if (!m->lit) {
                out.color = {p[18], p[17], p[16], p[19]};
                continue;
            }
            Vec3f ambient;
            if (lighting.ground) ambient = *lighting.ground;
            else if (sample) ambient = iw::sample_direction_lattice(sample->colours, out.normal);
            else ambient = floor.colour;
            const Vec3f& n = lighting.ground ? ctx.sun_direction : out.normal;
            const Vec3f& l = ctx.sun_direction;
            const float t = std::fmax(n[0] * l[0] + n[1] * l[1] + n[2] * l[2], 0.0f) * sun_factor;
            out.color = {G::lit_model_channel(*m, t * ctx.sun_colour[0] + ambient[0], p[18]),
                         G::lit_model_channel(*m, t * ctx.sun_colour[1] + ambient[1], p[17]),
                         G::lit_model_channel(*m, t * ctx.sun_colour[2] + ambient[2], p[16]), 255};
        }
        std::vector<std::uint32_t> indices(3 * triangle_count);
        bool bad = false;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            std::uint16_t v;
            std::memcpy(&v, surface.triangles.data() + 2 * i, 2);
            indices[i] = v;
            bad |= v >= vertex_count;
        }
        if (bad) continue;
        iw::orient_triangles(indices, face.vertices);
        symbols::SymbolSource src;
        src.kind = symbols::SourceKind::Prop;
        src.index = static_cast<std::uint32_t>(std::min<std::uint64_t>(instance, symbols::kNone - 1));
        src.sub = static_cast<std::uint32_t>(k);
        src.entity = entity.value_or(symbols::kNone);
        src.material = m->symbol;
        src.name = name;
        face.indices = std::move(indices);
        face.lightmap_mode = kLightmapFullbright;
        face.lightmap_page = 0;
        face.material = m->material;
        face.normal_hint = face.vertices[0].normal;
        face.keep_vertex_color = 1;
        face.has_normal_hint = 0;
        push_part(b.geometry, std::move(face), push_source(b.symbols, src));
        ++pushed;
    }
    if (with_collision && pushed) model_colliders<G>(b, model, placement, instance, entity);
    return pushed;
}

template <class G>
std::vector<IrMeshHull> build_model_hulls(const typename G::XModel& model, IwModelCache& cache) {
    using namespace stages_detail;
    std::vector<iw::CollisionSurfaceView> surfaces;
    surfaces.reserve(model.coll_surfs.size());
    for (const auto& s : model.coll_surfs)
        surfaces.push_back({s.tris, s.mins, s.maxs, static_cast<std::uint32_t>(s.extra_pair[1]), s.flags});
    return iw::build_collision_hulls(surfaces, G::kModelHullRules, cache);
}

template <class G>
std::uint64_t model_colliders(SceneBuild<G>& b, const typename G::XModel& model, const iw::ModelPlacement& placement,
                              std::uint64_t instance, std::optional<std::uint32_t> entity) {
    std::uint32_t unfound = symbols::kNone;
    if constexpr (G::kHullKeyFallsBackToAsset) unfound = model.asset;
    const std::uint32_t key = iw::find_zone_asset(b.zone, G::kXModelType, model.name).value_or(unfound);
    auto it = b.models.hulls.find(key);
    if (it == b.models.hulls.end()) it = b.models.hulls.emplace(key, build_model_hulls<G>(model, b.models)).first;
    return iw::push_placed_hulls(
        b.geometry, b.symbols, it->second, placement,
        {.model_name = model.name,
         .index = static_cast<std::uint32_t>(std::min<std::uint64_t>(instance, symbols::kNone - 1)),
         .entity = entity.value_or(symbols::kNone),
         .surface_flags = model.coll_surfs.empty() ? 0 : model.coll_surfs[0].flags,
         .contents = model.flags});
}

template <class G>
void models_stage(SceneBuild<G>& b) {
    b.progress("models", 0.3f);
    const std::uint64_t lod = b.options.prop_lod.value_or(1);
    const auto& w = b.world;
    const auto xmodel = [&](std::optional<std::uint32_t> asset) { return G::model_at(b, asset); };
    std::unordered_set<std::uint32_t> collidable;
    if (b.clip)
        for (const auto& m : b.clip->static_models)
            if (m.model) collidable.insert(*m.model);
    std::vector<iw::PropCandidate> placements;
    std::vector<StaticModelView> statics;
    statics.reserve(w.static_models.size());
    for (std::size_t i = 0; i < w.static_models.size(); ++i) {
        const StaticModelView& s = statics.emplace_back(stages_detail::static_model_view<G>(w, i));
        if (!s.model) continue;
        const typename G::XModel* model = xmodel(s.model);
        if (!model) {
            if (*s.model < b.zone.assets.size()) add_unresolved_model(b.report, G::asset_name(b.zone, *s.model));
            continue;
        }
        iw::PropCandidate p;
        p.index = i;
        p.placement = s.placement;
        const float scale = s.placement.scale;
        p.placement.scale = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
        p.model = *s.model;
        const auto [first, end] = model_surface_range<G>(*model, lod);
        for (std::size_t k = first; k < end; ++k)
            p.cost += G::kBudgetCountsVertices ? model->surfaces[k].vertex_count : model->surfaces[k].tri_count;
        p.collidable = collidable.contains(p.model);
        p.key = budget_key(p.placement.scale, model->mins, model->maxs, p.cost);
        placements.push_back(p);
    }
    const std::uint32_t sun_light = w.last_sun_primary_light_index;
    b.report.prop_models = iw::walk_prop_budget(placements, b.options.prop_budget, b.report, [&](const iw::PropCandidate& p) {
        const StaticModelView& s = statics[p.index];
        ModelLighting lighting;
        lighting.ground = s.ground;
        lighting.mode = s.primary_light != 255 && s.primary_light != sun_light ? 1 : 0;
        return model_meshes<G>(b, *xmodel(p.model), p.placement, p.index, std::nullopt, lod, lighting, false) > 0;
    });
    if (!b.clip) return;
    b.report.clipmap_models = b.clip->static_models.size();
    std::uint64_t other_zone = 0, no_axis = 0, away = 0;
    for (std::size_t j = 0; j < b.clip->static_models.size(); ++j) {
        const auto& s = b.clip->static_models[j];
        if (!s.model) continue;
        const typename G::XModel* model = xmodel(s.model);
        if (!model) {
            ++other_zone;
            continue;
        }
        const auto placement = iw::model_transform_from_axis(s.origin, s.inv_axis);
        if (!placement) {
            ++no_axis;
            continue;
        }
        if (iw::lands_away(*placement, model->mins, model->maxs, s.mins, s.maxs)) ++away;
        if (model_colliders<G>(b, *model, *placement, j, std::nullopt)) ++b.report.clipmap_models_solid;
    }
    if (auto note = iw::static_collision_note(other_zone, no_axis, away)) b.report.notes.push_back(std::move(*note));
    std::uint64_t placed = 0, missing = 0;
    for (std::size_t list = 0; list < 2; ++list)
        for (std::size_t k = 0; k < b.clip->dyn_ents[list].size(); ++k) {
            const auto& d = b.clip->dyn_ents[list][k];
            if (!d.model) continue;
            const typename G::XModel* model = xmodel(d.model);
            if (!model) {
                ++missing;
                continue;
            }
            iw::ModelPlacement placement;
            placement.origin = d.origin;
            placement.rotation = quaternion_rows(d.quat);
            placement.scale = 1.0f;
            const std::uint64_t instance = w.static_models.size() + k + (list == 1 ? 65536 : 0);
            if (model_meshes<G>(b, *model, placement, instance, std::nullopt, lod, ModelLighting{std::nullopt, 2}, true)) {
                ++placed;
                ++b.report.props;
            }
            if (auto box = iw::placed_box_bounds(model->name, model->mins, model->maxs, placement.origin,
                                                 placement.rotation, d.strength))
                b.breakables.push_back(std::move(*box));
        }
    if (auto note = iw::dynamic_entities_note(placed, missing)) b.report.notes.push_back(std::move(*note));
}

}  // namespace zemt::bake::iw::stages
