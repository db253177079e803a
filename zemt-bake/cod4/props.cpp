// Models as props: one level of detail of a model placed into the world
// model's meshes and lit at bake time, the models' collision rebuilt from
// their stored collision triangles, and the models stage that chooses the
// static models under the vertex budget, checks the clip map's copies of them
// and places its dynamic entities.

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/iw/light_grid.hpp"

namespace zemt::bake::cod4 {

namespace {

namespace raw = zone::raw;

constexpr std::size_t kModelVertexSize = 32;
constexpr std::size_t kCollisionTriangleSize = 48;

float f32_at(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

Vec3f place_point(const iw::ModelPlacement& p, const Vec3f& v) {
    const auto& a = p.rotation;
    const float s = p.scale, x = s * v[0], y = s * v[1], z = s * v[2];
    return {p.origin[0] + x * a[0] + y * a[3] + z * a[6], p.origin[1] + x * a[1] + y * a[4] + z * a[7],
            p.origin[2] + x * a[2] + y * a[5] + z * a[8]};
}

Vec3f rotate(const iw::ModelPlacement& p, const Vec3f& v) {
    const auto& a = p.rotation;
    return {v[0] * a[0] + v[1] * a[3] + v[2] * a[6], v[0] * a[1] + v[1] * a[4] + v[2] * a[7],
            v[0] * a[2] + v[1] * a[5] + v[2] * a[8]};
}

Vec3f normalised_or_zero(const Vec3f& v) {
    const float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(inv > 0.0f) || !std::isfinite(inv)) return {0, 0, 0};
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

bool is_damage_bone(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view end : {"_d", "_dam", "_dmg", "_dest", "_destroyed", "_damaged"})
        if (name.ends_with(end)) return true;
    return false;
}

std::uint8_t lit_byte(float sun, float ambient, float c) {
    const float x = (sun + ambient) * c / 255.0f;
    if (x > 1.0f) return 255;
    const float r = std::round(std::fmax(x, 0.0f) * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// Footstep class of a surface type: wood 4, metal 2, else 0.
std::uint32_t footstep_of(std::uint32_t surface_flags) {
    const std::uint32_t type = (surface_flags >> 20) & 0x1F;
    if (type == 1 || type == 21) return 4;
    if (type == 13 || type == 28) return 2;
    return 0;
}

std::int32_t truncate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::int32_t round_i32(float v) {
    if (std::isnan(v)) return 0;
    const float r = std::round(v);
    if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

struct Piece {
    std::vector<Vec3f> vertices;
    std::vector<SoupTriangle> triangles;
};

double det3d(const Vec3f& a, const Vec3f& b, const Vec3f& c) {
    return double{a[0]} * (double{b[1]} * c[2] - double{b[2]} * c[1]) -
           double{a[1]} * (double{b[0]} * c[2] - double{b[2]} * c[0]) +
           double{a[2]} * (double{b[0]} * c[1] - double{b[1]} * c[0]);
}

float det3f(const Vec3f& a, const Vec3f& b, const Vec3f& c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

std::array<Vec3f, 2> box_of(std::span<const Vec3f> points) {
    constexpr float big = std::numeric_limits<float>::max();
    std::array<Vec3f, 2> box{Vec3f{big, big, big}, Vec3f{-big, -big, -big}};
    for (const Vec3f& p : points)
        for (int k = 0; k < 3; ++k) box[0][k] = std::fmin(box[0][k], p[k]), box[1][k] = std::fmax(box[1][k], p[k]);
    return box;
}

// One convex hull for a small piece, when it is close enough to the piece.
std::optional<IrMeshHull> single_hull(const Piece& piece, std::uint32_t flags) {
    std::vector<Vec3f> points;
    if (piece.vertices.size() < 27) {
        points = piece.vertices;
    } else {
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int k = -1; k <= 1; ++k) {
                    if (i == 0 && j == 0 && k == 0) continue;
                    std::size_t best = 0;
                    float best_dot = -std::numeric_limits<float>::infinity();
                    for (std::size_t v = 0; v < piece.vertices.size(); ++v) {
                        const Vec3f& p = piece.vertices[v];
                        const float d = static_cast<float>(i) * p[0] + static_cast<float>(j) * p[1] + static_cast<float>(k) * p[2];
                        if (v == 0 || d > best_dot) best = v, best_dot = d;
                    }
                    const Vec3f& p = piece.vertices[best];
                    const bool near = std::any_of(points.begin(), points.end(), [&](const Vec3f& q) {
                        return std::fabs(p[0] - q[0]) <= 0.25f && std::fabs(p[1] - q[1]) <= 0.25f &&
                               std::fabs(p[2] - q[2]) <= 0.25f;
                    });
                    if (!near) points.push_back(p);
                }
    }
    HullFaces hull = hull_from_points(points);
    float mesh = 0.0f;
    for (const SoupTriangle& t : piece.triangles)
        mesh += det3f(piece.vertices[t[0]], piece.vertices[t[1]], piece.vertices[t[2]]) / 6.0f;
    mesh = std::fabs(mesh);
    double volume = 0.0;
    for (const auto& face : hull.faces)
        for (std::size_t k = 1; face.size() >= 3 && k + 1 < face.size(); ++k)
            volume += det3d(points[face[0]], points[face[k]], points[face[k + 1]]) / 6.0;
    volume = std::fabs(volume);
    if (hull.faces.size() < 4 || !(volume <= 1.0000000596046448 || double{mesh} >= volume / 2.0)) return std::nullopt;
    IrMeshHull out;
    out.points = std::move(points);
    out.faces = std::move(hull.faces);
    out.flags = flags;
    out.kind = ColliderKind::Prop;
    return out;
}

// The hulls of one model in model space, with the counts of their building.
std::vector<IrMeshHull> build_model_hulls(const raw::XModel& model, PropStats& stats) {
    std::vector<IrMeshHull> out;
    std::set<std::array<std::int32_t, 7>> seen;
    std::uint64_t rebuilt = 0, rejected = 0, grass = 0;
    for (const raw::ModelCollisionSurface& s : model.collision_surfaces) {
        if (!(s.contents & 0x10001u)) continue;
        const std::size_t count = s.triangles.size() / kCollisionTriangleSize;
        std::array<std::int32_t, 7> key{};
        for (int k = 0; k < 3; ++k) key[k] = truncate_i32(8.0f * s.mins[k]), key[3 + k] = truncate_i32(8.0f * s.maxs[k]);
        key[6] = static_cast<std::int32_t>(std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
        if (!seen.insert(key).second) continue;
        const std::uint32_t type = (s.surface_flags >> 20) & 0x1F;
        if (type == 8 || type == 10) {
            ++grass;
            continue;
        }
        const std::uint32_t flags = footstep_of(s.surface_flags);
        const Vec3f d = {s.maxs[0] - s.mins[0], s.maxs[1] - s.mins[1], s.maxs[2] - s.mins[2]};
        const float largest = std::fmax(std::fmax(std::fmax(d[0], 0.0f), d[1]), d[2]);
        const float smallest = std::fmin(std::fmin(d[0], d[1]), d[2]);
        if (largest < 8.0f || smallest < 1.0f) continue;
        std::vector<Vec3f> vertices;
        std::vector<SoupTriangle> triangles;
        for (std::size_t t = 0; t < count; ++t) {
            std::array<float, 12> tri;
            for (std::size_t k = 0; k < 12; ++k) tri[k] = f32_at(s.triangles.data() + t * kCollisionTriangleSize + 4 * k);
            auto corners = iw::uv_frame_points(tri);
            bool outside = !corners;
            if (corners)
                for (const Vec3f& c : *corners)
                    for (int k = 0; k < 3; ++k)
                        if (c[k] < s.mins[k] - 8.0f || c[k] > s.maxs[k] + 8.0f) outside = true;
            if (outside) {
                ++rejected;
                continue;
            }
            auto& [p0, p1, p2] = *corners;
            const Vec3f e1 = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}, e2 = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const Vec3f cr = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            if (tri[0] * cr[0] + tri[1] * cr[1] + tri[2] * cr[2] < 0.0f) std::swap(p1, p2);
            const auto base = static_cast<std::uint32_t>(vertices.size());
            vertices.insert(vertices.end(), {p0, p1, p2});
            triangles.push_back({base, base + 1, base + 2});
            ++rebuilt;
        }
        if (triangles.empty()) continue;
        // Weld at 1/16 unit, then join the triangles sharing welded corners.
        std::vector<std::uint32_t> weld(vertices.size());
        {
            std::map<std::array<std::int32_t, 3>, std::uint32_t> by_key;
            for (std::size_t v = 0; v < vertices.size(); ++v) {
                const std::array<std::int32_t, 3> k = {round_i32(16.0f * vertices[v][0]), round_i32(16.0f * vertices[v][1]),
                                                       round_i32(16.0f * vertices[v][2])};
                weld[v] = by_key.try_emplace(k, static_cast<std::uint32_t>(by_key.size())).first->second;
            }
        }
        std::uint32_t weld_count = 0;
        for (std::uint32_t w : weld) weld_count = std::max(weld_count, w + 1);
        std::vector<std::uint32_t> parent(weld_count);
        std::iota(parent.begin(), parent.end(), 0u);
        auto find = [&](std::uint32_t x) {
            while (parent[x] != x) {
                parent[x] = parent[parent[x]];
                x = parent[x];
            }
            return x;
        };
        for (const SoupTriangle& t : triangles) {
            const std::uint32_t r0 = find(weld[t[0]]);
            for (int k = 1; k < 3; ++k) {
                const std::uint32_t r = find(weld[t[k]]);
                if (r != r0) parent[r] = r0;
            }
        }
        std::vector<Piece> pieces;
        std::unordered_map<std::uint32_t, std::size_t> piece_of_root;
        std::vector<std::unordered_map<std::uint32_t, std::uint32_t>> local;
        for (const SoupTriangle& t : triangles) {
            const std::uint32_t root = find(weld[t[0]]);
            auto [it, fresh] = piece_of_root.try_emplace(root, pieces.size());
            if (fresh) pieces.emplace_back(), local.emplace_back();
            Piece& piece = pieces[it->second];
            auto& ids = local[it->second];
            SoupTriangle out{};
            for (int k = 0; k < 3; ++k) {
                auto [slot, added] = ids.try_emplace(weld[t[k]], static_cast<std::uint32_t>(piece.vertices.size()));
                if (added) piece.vertices.push_back(vertices[t[k]]);
                out[k] = slot->second;
            }
            piece.triangles.push_back(out);
        }
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Piece& a, const Piece& c) { return a.vertices.size() < c.vertices.size(); });
        for (Piece& piece : pieces) {
            const auto box = box_of(piece.vertices);
            const Vec3f e = {box[1][0] - box[0][0], box[1][1] - box[0][1], box[1][2] - box[0][2]};
            const float big = std::fmax(std::fmax(e[0], e[1]), e[2]), small = std::fmin(std::fmin(e[0], e[1]), e[2]);
            if (big < 8.0f || small < 1.0f) continue;
            if (big < 320.0f)
                if (auto hull = single_hull(piece, flags)) {
                    out.push_back(std::move(*hull));
                    continue;
                }
            for (IrMeshHull& h : iw::hulls_from_mesh(std::move(piece.vertices), std::move(piece.triangles), flags,
                                                     ColliderKind::Prop))
                out.push_back(std::move(h));
        }
    }
    stats.triangles_rebuilt += rebuilt;
    stats.triangles_rejected += rejected;
    stats.grass_surfaces += grass;
    return out;
}

void push_source(Cod4Build& b, const symbols::SymbolSource& src) { b.symbols.sources.push_back(src); }

std::int32_t last_source(const Cod4Build& b) { return static_cast<std::int32_t>(b.symbols.sources.size() - 1); }

std::uint64_t vertex_cost(const raw::XModel& model, std::uint32_t lod) {
    const auto [first, end] = model_surface_range(model, lod);
    std::uint64_t cost = 0;
    for (std::size_t s = first; s < end; ++s) cost += model.surfaces[s].vertex_count;
    return cost;
}

float largest_side(const raw::XModel& m) {
    return std::fmax(std::fmax(m.maxs[0] - m.mins[0], m.maxs[1] - m.mins[1]), m.maxs[2] - m.mins[2]);
}

void add_unresolved_model(BakeStats& report, std::string_view name) {
    if (std::find(report.unresolved_models.begin(), report.unresolved_models.end(), name) == report.unresolved_models.end())
        report.unresolved_models.emplace_back(name);
}

}  // namespace

Vec3f unpack_raw_vector(const std::uint8_t* b) {
    const float s = (static_cast<float>(b[3]) + 192.0f) / 32385.0f;
    return {(static_cast<float>(b[0]) - 127.0f) * s, (static_cast<float>(b[1]) - 127.0f) * s,
            (static_cast<float>(b[2]) - 127.0f) * s};
}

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
                          std::uint32_t lod, const PropLighting& lighting, bool dynamic) {
    const std::uint32_t label = b.symbols.intern(model.name);
    const auto [first, end] = model_surface_range(model, lod);
    const PropLightContext& ctx = b.light;
    const Vec3f centre = place_point(placement, {(model.mins[0] + model.maxs[0]) / 2, (model.mins[1] + model.maxs[1]) / 2,
                                                 (model.mins[2] + model.maxs[2]) / 2});
    std::optional<iw::LightGridSample> sample;
    if (ctx.world) sample = iw::sample_light_grid(ctx.world->light_grid, ctx.world->sun_light_index, centre, false, 1.0f);
    iw::GroundSample ground;
    if (sample) {
        ++b.props.lit_by_grid;
    } else {
        if (ctx.ground) ground = iw::sample_ground_lightmap(*ctx.ground, placement.origin);
        ++b.props.lit_by_floor;
    }
    const float visible = lighting.sun_mode == 0 ? 1.0f : lighting.sun_mode == 1 ? 0.0f : sample ? sample->sun : ground.sun;
    std::uint64_t added = 0;
    for (std::size_t s = first; s < end; ++s) {
        const std::size_t k = s - first;
        const raw::ModelSurface& surface = model.surfaces[s];
        if (!surface.rigid_runs.empty()) {
            const std::size_t bone = surface.rigid_runs[0].bone_index;
            if (bone < model.bone_names.size() && !model.bone_names[bone].empty() && is_damage_bone(model.bone_names[bone]))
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
            out.position = place_point(placement, {f32_at(p), f32_at(p + 4), f32_at(p + 8)});
            out.normal = normalised_or_zero(rotate(placement, unpack_raw_vector(p + 24)));
            std::uint32_t packed;
            std::memcpy(&packed, p + 20, 4);
            const auto uv = unpack_half2(packed);
            out.uv = {uv[0], uv[1]};
            const std::uint8_t c0 = p[16], c1 = p[17], c2 = p[18], c3 = p[19];
            if (!binding->lit) {
                out.color = {c2, c1, c0, c3};
                continue;
            }
            const Vec3f& n = lighting.tint ? ctx.sun_direction : out.normal;
            const Vec3f& l = ctx.sun_direction;
            const float sun = std::fmax(n[0] * l[0] + n[1] * l[1] + n[2] * l[2], 0.0f) * visible;
            Vec3f ambient;
            if (lighting.tint) ambient = *lighting.tint;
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
    auto it = b.props.hulls.find(key);
    if (it == b.props.hulls.end()) it = b.props.hulls.emplace(key, build_model_hulls(model, b.props)).first;
    const std::vector<IrMeshHull>& hulls = it->second;
    if (hulls.empty()) return 0;
    symbols::SymbolSource src;
    src.kind = symbols::SourceKind::MeshHull;
    src.index = index;
    src.entity = entity < 0 ? symbols::kNone : static_cast<std::uint32_t>(entity);
    src.surface_flags = model.collision_surfaces.empty() ? 0 : model.collision_surfaces[0].surface_flags;
    src.contents_flags = model.contents;
    src.name = b.symbols.intern(fmt::format("{} collision", model.name));
    push_source(b, src);
    const std::int32_t source = last_source(b);
    const auto& a = placement.rotation;
    const float det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                      a[2] * (a[3] * a[7] - a[4] * a[6]);
    for (const IrMeshHull& h : hulls) {
        IrMeshHull placed = h;
        placed.material.reset();
        if (det < 0.0f)
            for (auto& f : placed.faces) std::reverse(f.begin(), f.end());
        for (Vec3f& p : placed.points) p = place_point(placement, p);
        b.geometry.hull_sources.resize(b.geometry.mesh_hulls.size(), -1);
        b.geometry.hull_sources.push_back(source);
        b.geometry.mesh_hulls.push_back(std::move(placed));
    }
    return hulls.size();
}

void models_stage(Cod4Build& b, IrScene& scene) {
    b.progress("models", 0.3f);
    const std::uint32_t lod = static_cast<std::uint32_t>(std::min<std::uint64_t>(b.options.prop_lod.value_or(1), UINT32_MAX));
    const raw::GfxWorld& w = b.world;
    std::unordered_set<std::uint32_t> solid;
    if (b.clip)
        for (const raw::ClipStaticModel& m : b.clip->static_models)
            if (m.model) solid.insert(*m.model);
    struct Candidate {
        std::uint64_t index;
        iw::ModelPlacement placement;
        std::uint32_t model;
        std::uint64_t cost;
        bool solid;
        float key;
    };
    std::vector<Candidate> candidates;
    for (std::size_t j = 0; j < w.static_models.size(); ++j) {
        const raw::WorldStaticModel& s = w.static_models[j];
        if (!s.model) continue;
        const raw::XModel* model = xmodel_at(b.zone, s.model);
        if (!model) {
            if (*s.model < b.zone.assets.size()) add_unresolved_model(b.report, zone::asset_name(b.zone.assets[*s.model]));
            continue;
        }
        Candidate c;
        c.index = j;
        c.placement.origin = s.origin;
        c.placement.rotation = s.axis;
        c.placement.scale = std::isfinite(s.scale) && s.scale > 0.0f ? s.scale : 1.0f;
        c.model = *s.model;
        c.cost = vertex_cost(*model, lod);
        c.solid = solid.contains(c.model);
        c.key = c.placement.scale * largest_side(*model) / static_cast<float>(std::max<std::uint64_t>(c.cost, 1));
        candidates.push_back(c);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
        if (x.solid != y.solid) return x.solid;
        return std::strong_order(x.key, y.key) == std::strong_ordering::greater;
    });
    std::unordered_set<std::uint32_t> used;
    std::uint64_t total = 0;
    for (const Candidate& c : candidates) {
        if (b.options.prop_budget > 0 && total + c.cost > b.options.prop_budget) {
            ++b.report.props_left_out;
            if (c.solid) ++b.report.props_left_out_solid;
            continue;
        }
        total += c.cost;
        used.insert(c.model);
        PropLighting lighting;
        const std::size_t info = 28 * c.index;
        if (info + 28 <= w.static_model_info.size()) {
            const std::uint8_t* g = w.static_model_info.data() + info + 24;
            if (g[0] || g[1] || g[2])
                lighting.tint = Vec3f{g[2] * 2.0f / 255.0f, g[1] * 2.0f / 255.0f, g[0] * 2.0f / 255.0f};
        }
        const std::uint8_t light = w.static_models[c.index].light_index;
        lighting.sun_mode = light != 255 && light != w.sun_light_index ? 1 : 0;
        if (place_model(b, *xmodel_at(b.zone, c.model), c.model, c.placement, static_cast<std::uint32_t>(c.index), -1, lod,
                        lighting, false))
            ++b.report.props;
    }
    b.report.prop_models = used.size();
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
        float d = 0.0f;
        for (int k = 0; k < 3; ++k) d = std::fmax(d, s.abs_maxs[k] - s.abs_mins[k]);
        if (d > 0.0f) {
            const Vec3f c = place_point(*placement, {(model->mins[0] + model->maxs[0]) / 2, (model->mins[1] + model->maxs[1]) / 2,
                                                     (model->mins[2] + model->maxs[2]) / 2});
            for (int k = 0; k < 3; ++k)
                if (std::fabs(c[k] - (s.abs_mins[k] + s.abs_maxs[k]) / 2) > 0.05f * d + 1.0f) {
                    ++away;
                    break;
                }
        }
        if (place_model_collision(b, *model, *s.model, *placement, static_cast<std::uint32_t>(e), -1))
            ++b.report.clipmap_models_solid;
    }
    b.report.clipmap_models = b.clip->static_models.size();
    if (other_zone + no_axis + away > 0)
        b.report.notes.push_back(fmt::format(
            "static model collision: {} models from another zone, {} with no usable axis, {} landing away from the bounds the clipmap gives them",
            other_zone, no_axis, away));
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
            placement.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            float x = d.rotation[0], y = d.rotation[1], z = d.rotation[2], q = d.rotation[3];
            const float len2 = x * x + y * y + z * z + q * q;
            if (len2 > 1e-6f && std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(q)) {
                const float inv = 1.0f / std::sqrt(len2);
                x *= inv, y *= inv, z *= inv, q *= inv;
                placement.rotation = {1 - 2 * (y * y + z * z), 2 * (x * y + z * q),     2 * (x * z - y * q),
                                      2 * (x * y - z * q),     1 - 2 * (x * x + z * z), 2 * (y * z + x * q),
                                      2 * (x * z + y * q),     2 * (y * z - x * q),     1 - 2 * (x * x + y * y)};
            }
            PropLighting lighting;
            lighting.sun_mode = 2;
            if (place_model(b, *model, *d.model, placement, static_cast<std::uint32_t>(index), -1, lod, lighting, true)) {
                ++placed;
                ++b.report.props;
            }
            if (auto br = iw::placed_box_bounds(model->name, model->mins, model->maxs, placement.origin, placement.rotation,
                                                d.health))
                scene.breakables.push_back(std::move(*br));
        }
    if (placed + foreign > 0)
        b.report.notes.push_back(fmt::format("{} dynamic entities placed as props{}", placed,
                                             foreign ? fmt::format(", {} with a model from another zone", foreign) : ""));
}

}  // namespace zemt::bake::cod4
