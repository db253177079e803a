// Models as props: one level of detail of a model placed into the world
// model's meshes and lit at bake time, the models' collision rebuilt from
// their stored collision triangles, and the models stage that chooses the
// static models under the vertex budget, checks the clip map's copies of them
// and places its dynamic entities; the steps the IW games share are
// iw/props.hpp's.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/iw/light_grid.hpp"

namespace zemt::bake::cod4 {

namespace {

namespace raw = zone::raw;

constexpr std::size_t kModelVertexSize = 32;

float f32_at(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint8_t lit_byte(float sun, float ambient, float c) {
    const float x = (sun + ambient) * c / 255.0f;
    if (x > 1.0f) return 255;
    const float r = std::round(std::fmax(x, 0.0f) * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// Where the rebuilding of a model's hulls differs from the other IW games':
// a corner is outside its box only past a bound, a support point
// within 0.25 of one taken (bounds included) is not taken again, and the
// piece's own volume is summed in float.
constexpr iw::HullRules kCod4HullRules{
    .nan_bound_rejects = false, .near_includes_quarter = true, .mesh_volume_in_double = false};

// The hulls of one model in model space, with the counts of their building.
std::vector<IrMeshHull> build_model_hulls(const raw::XModel& model, IwModelCache& cache) {
    std::vector<iw::CollisionSurfaceView> surfaces;
    surfaces.reserve(model.collision_surfaces.size());
    for (const raw::ModelCollisionSurface& s : model.collision_surfaces)
        surfaces.push_back({s.triangles, s.mins, s.maxs, s.contents, s.surface_flags});
    return iw::build_collision_hulls(surfaces, kCod4HullRules, cache);
}

void push_source(Cod4Build& b, const symbols::SymbolSource& src) { b.symbols.sources.push_back(src); }

std::int32_t last_source(const Cod4Build& b) { return static_cast<std::int32_t>(b.symbols.sources.size() - 1); }

std::uint64_t vertex_cost(const raw::XModel& model, std::uint32_t lod) {
    const auto [first, end] = model_surface_range(model, lod);
    std::uint64_t cost = 0;
    for (std::size_t s = first; s < end; ++s) cost += model.surfaces[s].vertex_count;
    return cost;
}

}  // namespace

const raw::XModel* xmodel_at(const zone::Cod4Zone& zone, std::optional<std::uint32_t> asset) {
    if (!asset || *asset >= zone.assets.size()) return nullptr;
    const auto* r = std::get_if<zone::Record>(&zone.assets[*asset]);
    return r ? std::get_if<raw::XModel>(r) : nullptr;
}

std::pair<std::size_t, std::size_t> model_surface_range(const raw::XModel& model, std::uint32_t lod) {
    if (model.lods.empty()) return {0, 0};
    const std::size_t l = std::min<std::size_t>(lod, model.lods.size() - 1);
    const std::size_t n = model.surfaces.size();
    const std::size_t first = std::min<std::size_t>(model.lods[l].first_surface, n);
    return {first, std::min(first + model.lods[l].surface_count, n)};
}

std::uint64_t place_model(Cod4Build& b, const raw::XModel& model, std::uint32_t asset,
                          const iw::ModelPlacement& placement, std::uint32_t index, std::int32_t entity,
                          std::uint32_t lod, const ModelLighting& lighting, bool dynamic) {
    const std::uint32_t label = b.symbols.intern(model.name);
    const auto [first, end] = model_surface_range(model, lod);
    const PropLightContext& ctx = b.light;
    const iw::ModelLight light =
        iw::sample_model_light(ctx.world ? &ctx.world->light_grid : nullptr, ctx.world ? ctx.world->last_sun_primary_light_index : 0,
                               ctx.ground, placement, model.mins, model.maxs, false, 1.0f, b.models);
    const std::optional<iw::LightGridSample>& sample = light.grid;
    const iw::GroundSample& ground = light.floor;
    const float visible = lighting.mode == 0 ? 1.0f : lighting.mode == 1 ? 0.0f : sample ? sample->sun : ground.sun;
    std::uint64_t added = 0;
    for (std::size_t s = first; s < end; ++s) {
        const std::size_t k = s - first;
        const raw::ModelSurface& surface = model.surfaces[s];
        if (!surface.rigid_runs.empty()) {
            const std::size_t bone = surface.rigid_runs[0].bone_index;
            if (bone < model.bone_names.size() && !model.bone_names[bone].empty() && iw::is_damage_bone(model.bone_names[bone]))
                continue;
        }
        if (s >= model.materials.size() || !model.materials[s]) continue;
        const auto binding = classify_cod4_material(b.materials, b.zone, *model.materials[s], b.textures, b.images, b.report);
        if (!binding) continue;
        const std::size_t vertex_count = surface.vertices.size() / kModelVertexSize;
        const std::size_t triangle_count = surface.triangles.size() / 6;
        if (vertex_count == 0 || triangle_count == 0) continue;
        IrFace face;
        face.vertices.resize(vertex_count);
        for (std::size_t v = 0; v < vertex_count; ++v) {
            const std::uint8_t* p = surface.vertices.data() + kModelVertexSize * v;
            IrVertex& out = face.vertices[v];
            out.position = iw::place_point(placement, {f32_at(p), f32_at(p + 4), f32_at(p + 8)});
            out.normal = iw::normalised_or_zero(iw::rotate_direction(placement, iw::unpack_packed_vector(p + 24)));
            std::uint32_t packed;
            std::memcpy(&packed, p + 20, 4);
            const auto uv = unpack_half2(packed);
            out.uv = {uv[0], uv[1]};
            const std::uint8_t c0 = p[16], c1 = p[17], c2 = p[18], c3 = p[19];
            if (!binding->lit) {
                out.color = {c2, c1, c0, c3};
                continue;
            }
            const Vec3f& n = lighting.ground ? ctx.sun_direction : out.normal;
            const Vec3f& l = ctx.sun_direction;
            const float sun = std::fmax(n[0] * l[0] + n[1] * l[1] + n[2] * l[2], 0.0f) * visible;
            Vec3f ambient;
            if (lighting.ground) ambient = *lighting.ground;
            else if (sample) ambient = iw::sample_direction_lattice(sample->colours, out.normal);
            else ambient = ground.colour;
            out.color = {lit_byte(sun * ctx.sun_colour[0], ambient[0], c2), lit_byte(sun * ctx.sun_colour[1], ambient[1], c1),
                         lit_byte(sun * ctx.sun_colour[2], ambient[2], c0), 255};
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
        orient_triangles(indices, face.vertices);
        symbols::SymbolSource src;
        src.kind = symbols::SourceKind::Prop;
        src.index = index;
        src.sub = static_cast<std::uint32_t>(k);
        src.entity = entity < 0 ? symbols::kNone : static_cast<std::uint32_t>(entity);
        src.material = binding->symbol;
        src.name = label;
        push_source(b, src);
        face.indices = std::move(indices);
        face.lightmap_mode = kLightmapFullbright;
        face.lightmap_page = 0;
        face.material = binding->material;
        face.normal_hint = face.vertices[0].normal;
        face.keep_vertex_color = 1;
        face.has_normal_hint = 0;
        b.geometry.face_sources.resize(b.geometry.faces.size(), -1);
        b.geometry.face_sources.push_back(last_source(b));
        b.geometry.faces.push_back(std::move(face));
        ++added;
    }
    if (dynamic && added) place_model_collision(b, model, asset, placement, index, entity);
    return added;
}

std::uint64_t place_model_collision(Cod4Build& b, const raw::XModel& model, std::uint32_t asset,
                                    const iw::ModelPlacement& placement, std::uint32_t index, std::int32_t entity) {
    const std::uint32_t key = iw::find_zone_asset(b.zone, 3, model.name).value_or(asset);
    auto it = b.models.hulls.find(key);
    if (it == b.models.hulls.end()) it = b.models.hulls.emplace(key, build_model_hulls(model, b.models)).first;
    return iw::push_placed_hulls(
        b.geometry, b.symbols, it->second, placement,
        {.model_name = model.name,
         .index = index,
         .entity = entity < 0 ? symbols::kNone : static_cast<std::uint32_t>(entity),
         .surface_flags = model.collision_surfaces.empty() ? 0 : model.collision_surfaces[0].surface_flags,
         .contents = model.contents});
}

void models_stage(Cod4Build& b, IrScene& /*scene: the models go into the build's state*/) {
    b.progress("models", 0.3f);
    const std::uint32_t lod = static_cast<std::uint32_t>(std::min<std::uint64_t>(b.options.prop_lod.value_or(1), UINT32_MAX));
    const raw::GfxWorld& w = b.world;
    std::unordered_set<std::uint32_t> solid;
    if (b.clip)
        for (const raw::ClipStaticModel& m : b.clip->static_models)
            if (m.model) solid.insert(*m.model);
    std::vector<iw::PropCandidate> candidates;
    for (std::size_t j = 0; j < w.static_models.size(); ++j) {
        const raw::WorldStaticModel& s = w.static_models[j];
        if (!s.model) continue;
        const raw::XModel* model = xmodel_at(b.zone, s.model);
        if (!model) {
            if (*s.model < b.zone.assets.size()) iw::add_unresolved_model(b.report, zone::asset_name(b.zone.assets[*s.model]));
            continue;
        }
        iw::PropCandidate c;
        c.index = j;
        c.placement.origin = s.origin;
        c.placement.rotation = s.axis;
        c.placement.scale = std::isfinite(s.scale) && s.scale > 0.0f ? s.scale : 1.0f;
        c.model = *s.model;
        c.cost = vertex_cost(*model, lod);
        c.collidable = solid.contains(c.model);
        c.key = iw::budget_key(c.placement.scale, model->mins, model->maxs, c.cost);
        candidates.push_back(c);
    }
    b.report.prop_models = iw::walk_prop_budget(candidates, b.options.prop_budget, b.report, [&](const iw::PropCandidate& c) {
        ModelLighting lighting;
        const std::size_t info = 28 * c.index;
        if (info + 28 <= w.static_model_info.size()) {
            const std::uint8_t* g = w.static_model_info.data() + info + 24;
            if (g[0] || g[1] || g[2])
                lighting.ground = Vec3f{g[2] * 2.0f / 255.0f, g[1] * 2.0f / 255.0f, g[0] * 2.0f / 255.0f};
        }
        const std::uint8_t light = w.static_models[c.index].light_index;
        lighting.mode = light != 255 && light != w.last_sun_primary_light_index ? 1 : 0;
        return place_model(b, *xmodel_at(b.zone, c.model), c.model, c.placement, static_cast<std::uint32_t>(c.index), -1,
                           lod, lighting, false) > 0;
    });
    if (!b.clip) return;
    std::uint64_t other_zone = 0, no_axis = 0, away = 0;
    for (std::size_t e = 0; e < b.clip->static_models.size(); ++e) {
        const raw::ClipStaticModel& s = b.clip->static_models[e];
        if (!s.model) continue;
        const raw::XModel* model = xmodel_at(b.zone, s.model);
        if (!model) {
            ++other_zone;
            continue;
        }
        const auto placement = iw::model_transform_from_axis(s.origin, s.axis);
        if (!placement) {
            ++no_axis;
            continue;
        }
        if (iw::lands_away(*placement, model->mins, model->maxs, s.abs_mins, s.abs_maxs)) ++away;
        if (place_model_collision(b, *model, *s.model, *placement, static_cast<std::uint32_t>(e), -1))
            ++b.report.clipmap_models_solid;
    }
    b.report.clipmap_models = b.clip->static_models.size();
    if (auto note = iw::static_collision_note(other_zone, no_axis, away)) b.report.notes.push_back(std::move(*note));
    std::uint64_t placed = 0, foreign = 0;
    for (std::size_t k = 0; k < 2; ++k)
        for (std::size_t t = 0; t < b.clip->dyn_entities[k].size(); ++t) {
            const raw::ClipDynEntity& d = b.clip->dyn_entities[k][t];
            if (!d.model) continue;
            const raw::XModel* model = xmodel_at(b.zone, d.model);
            if (!model) {
                ++foreign;
                continue;
            }
            const std::uint64_t index = w.static_models.size() + 65536 * k + t;
            iw::ModelPlacement placement;
            placement.origin = d.origin;
            placement.rotation = iw::quaternion_rows(d.rotation);
            ModelLighting lighting;
            lighting.mode = 2;
            if (place_model(b, *model, *d.model, placement, static_cast<std::uint32_t>(index), -1, lod, lighting, true)) {
                ++placed;
                ++b.report.props;
            }
            if (auto br = iw::placed_box_bounds(model->name, model->mins, model->maxs, placement.origin, placement.rotation,
                                                d.health))
                b.breakables.push_back(std::move(*br));
        }
    if (auto note = iw::dynamic_entities_note(placed, foreign)) b.report.notes.push_back(std::move(*note));
}

}  // namespace zemt::bake::cod4
