#include "zemt-bake/source/prop_models.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/bsp_query.hpp"
#include "zemt-bake/source/props.hpp"

namespace zemt::bake::source {

namespace {

constexpr float kPropDegrees = 0.017453292f;

std::string prop_lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string prop_point_text(const Vec3f& p) { return fmt::format("[{}, {}, {}]", p[0], p[1], p[2]); }

std::optional<PropMaterialSlot> slot_of(const SourceMaterialInfo* info) {
    if (!info) return std::nullopt;
    return PropMaterialSlot{info->material, info->collider_flags};
}

// The material slot of one texture name: the first folder whose material
// file exists, else the path made from the first folder.
std::optional<PropMaterialSlot> prop_material_slot(const SourceVfs& vfs, const std::vector<std::string>& folders,
                                                   const std::string& texture, SourceMaterials& materials,
                                                   SourceTextures& textures, BakeStats& report) {
    std::optional<std::string> first;
    for (const std::string& folder : folders) {
        std::string path = clean_slashes(folder + "/" + texture);
        while (path.starts_with("materials/")) path.erase(0, 10);
        if (!first) first = path;
        if (read_material_file(vfs, path, "vmt")) return slot_of(convert_vmt_material(materials, vfs, path, textures, report));
    }
    return slot_of(convert_vmt_material(materials, vfs, *first, textures, report));
}

// Moves the pieces of named solids by the pose of the bone of that name.
void place_pieces_on_bones(PhyCollision& phy, const SourceModel& model) {
    if (phy.solid_names.size() < 2 || model.bones.empty()) return;
    const std::size_t n = std::min(phy.pieces.size(), phy.piece_solid.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t solid = phy.piece_solid[i];
        if (solid >= phy.solid_names.size() || !phy.solid_names[solid]) continue;
        const std::string& name = *phy.solid_names[solid];
        const auto bone = std::find_if(model.bones.begin(), model.bones.end(),
                                       [&](const SourceBone& b) { return b.name == name; });
        if (bone == model.bones.end()) continue;
        const Mat4& m = bone->pose;
        for (Vec3f& p : phy.pieces[i]) {
            const Vec3f q = p;
            for (int a = 0; a < 3; ++a) p[a] = q[0] * m[a] + q[1] * m[4 + a] + q[2] * m[8 + a] + m[12 + a];
        }
    }
}

// A solid leaf on the walk to `p`: 1 solid, 0 open, -1 the walk gave up.
int prop_leaf_solid(const Vbsp& map, const Vec3f& p) {
    std::int64_t n = 0;
    for (std::size_t steps = 0; steps < map.nodes.size(); ++steps) {
        if (n < 0 || static_cast<std::uint64_t>(n) >= map.nodes.size()) return -1;
        const BspNode& node = map.nodes[static_cast<std::size_t>(n)];
        const std::int64_t plane = std::max<std::int64_t>(node.plane, 0);
        if (static_cast<std::uint64_t>(plane) >= map.planes.size()) return -1;
        const BspPlane& pl = map.planes[static_cast<std::size_t>(plane)];
        const float d = pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.dist;
        const std::int32_t child = d < 0 ? node.children[1] : node.children[0];
        if (child < 0) {
            const std::int64_t leaf = -1 - static_cast<std::int64_t>(child);
            if (static_cast<std::uint64_t>(leaf) >= map.leafs.size()) return -1;
            return (map.leafs[static_cast<std::size_t>(leaf)].contents & 1) != 0 ? 1 : 0;
        }
        n = child;
    }
    return -1;
}

}  // namespace

std::uint8_t prop_srgb_byte(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return platform::saturating_cast<std::uint8_t>(std::clamp(std::round(s * 255.0f), 0.0f, 255.0f));
}

std::optional<SunLight> sun_light_of(const SourceSun& sun) {
    if (!sun.present) return std::nullopt;
    return SunLight{sun.direction, sun.color};
}

std::optional<SourcePropModel> load_source_prop_model(const SourceVfs& vfs, std::string_view name,
                                                      SourceMaterials& materials, SourceTextures& textures,
                                                      std::optional<std::uint64_t> prop_lod, BakeStats& report) {
    auto files = read_model_files(vfs, name);
    if (!files) {
        report.unresolved_models.emplace_back(name);
        return std::nullopt;
    }
    auto read = read_source_mdl(*files, prop_lod.value_or(0));
    if (!read) {
        report.unresolved_models.push_back(fmt::format("{} ({})", name, read.error().to_string()));
        return std::nullopt;
    }
    SourcePropModel out;
    out.model = std::move(*read);
    std::vector<std::string> folders = out.model.texture_dirs;
    if (folders.empty()) folders.emplace_back();
    out.material_slots.reserve(out.model.textures.size());
    for (const std::string& texture : out.model.textures)
        out.material_slots.push_back(prop_material_slot(vfs, folders, texture, materials, textures, report));

    if (!files->phy) return out;
    auto phy = read_vphy(*files->phy);
    if (!phy) {
        platform::log::warn(kPropsLogTarget, "{}: phy: {}", out.model.name, phy.error().to_string());
        return out;
    }
    place_pieces_on_bones(*phy, out.model);
    constexpr float big = std::numeric_limits<float>::max();
    Vec3f lo{big, big, big}, hi{-big, -big, -big};
    for (const auto& piece : phy->pieces)
        for (const Vec3f& p : piece)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::fmin(lo[a], p[a]);
                hi[a] = std::fmax(hi[a], p[a]);
            }
    const Vec3f& hmin = out.model.hull_min;
    const Vec3f& hmax = out.model.hull_max;
    const float dx = hmax[0] - hmin[0], dy = hmax[1] - hmin[1], dz = hmax[2] - hmin[2];
    const float m = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz) + 16.0f;
    bool outside = false;
    for (int a = 0; a < 3; ++a) outside = outside || lo[a] < hmin[a] - m || hi[a] > hmax[a] + m;
    out.surface_prop = std::move(phy->surface_prop);
    out.mass = phy->mass;
    if (outside) {
        platform::log::warn(kPropsLogTarget, "{}: phy hull {}..{} does not fit the model hull {}..{}, ignoring it",
                            out.model.name, prop_point_text(lo), prop_point_text(hi), prop_point_text(hmin),
                            prop_point_text(hmax));
        return out;
    }
    out.collision = std::move(phy->pieces);
    return out;
}

std::uint32_t point_lighting_colour(const PointLighting& lighting, const Vec3f& normal) {
    Vec3f c{0, 0, 0};
    if (lighting.ambient) {
        const AmbientColours& cube = *lighting.ambient;
        const float x = normal[0], y = normal[1], z = normal[2];
        const BspVec3& fx = cube[std::signbit(x) ? 1 : 0];
        const BspVec3& fy = cube[std::signbit(y) ? 3 : 2];
        const BspVec3& fz = cube[std::signbit(z) ? 5 : 4];
        for (int a = 0; a < 3; ++a) c[a] = x * x * fx[a] + y * y * fy[a] + z * z * fz[a];
    }
    if (lighting.sun) {
        const Vec3f& d = lighting.sun->direction;
        const float lit = std::max(0.0f, normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2]);
        for (int a = 0; a < 3; ++a) c[a] += lit * lighting.sun->colour[a];
    }
    return std::uint32_t{prop_srgb_byte(c[0])} | std::uint32_t{prop_srgb_byte(c[1])} << 8 |
           std::uint32_t{prop_srgb_byte(c[2])} << 16 | 0xFF000000u;
}

std::array<std::uint8_t, 4> colour_bytes(std::uint32_t rgba) {
    return {static_cast<std::uint8_t>(rgba), static_cast<std::uint8_t>(rgba >> 8),
            static_cast<std::uint8_t>(rgba >> 16), static_cast<std::uint8_t>(rgba >> 24)};
}

PropRotation prop_rotation(const Vec3f& angles) {
    const float p = angles[0] * kPropDegrees, y = angles[1] * kPropDegrees, r = angles[2] * kPropDegrees;
    const float cp = std::cos(p), sp = std::sin(p), cy = std::cos(y), sy = std::sin(y), cr = std::cos(r),
                sr = std::sin(r);
    return {Vec3f{cy * cp, sy * cp, -sp}, Vec3f{-sy * cr + cy * sp * sr, cy * cr + sy * sp * sr, cp * sr},
            Vec3f{sy * sr + cy * sp * cr, -cy * sr + sy * sp * cr, cp * cr}};
}

std::vector<Vec3f> placed_hull_points(std::span<const std::vector<Vec3f>> lists, const PropRotation& r,
                                      const Vec3f& t, std::uint64_t k) {
    std::vector<Vec3f> out;
    std::uint64_t until_next = 0;  // points to pass over before the next answer
    for (const auto& list : lists)
        for (const Vec3f& p : list) {
            if (until_next != 0) {
                --until_next;
                continue;
            }
            const Vec3f q = rotate_point(r, p);
            out.push_back({q[0] + t[0], q[1] + t[1], q[2] + t[2]});
            until_next = k;
        }
    return out;
}

namespace {

// A reduced hull's points are only those its faces name, in their order, so
// that a placement keeps no more than its hull uses.
void keep_face_points(std::vector<Vec3f>& points, std::vector<std::vector<std::uint32_t>>& faces) {
    constexpr std::uint32_t kUnused = 0xFFFFFFFFu;
    std::vector<std::uint32_t> place(points.size(), kUnused);
    for (const auto& face : faces)
        for (std::uint32_t v : face) place[v] = 0;
    std::uint32_t kept = 0;
    for (std::size_t v = 0; v < points.size(); ++v)
        if (place[v] != kUnused) {
            place[v] = kept;
            points[kept++] = points[v];
        }
    points.resize(kept);
    for (auto& face : faces)
        for (std::uint32_t& v : face) v = place[v];
}

}  // namespace

PlacedProp place_source_prop(const SourcePropModel& model, const Vec3f& position, const Vec3f& angles, bool solid,
                             std::uint64_t skin, const PointLighting& lighting) {
    const PropRotation r = prop_rotation(angles);
    const auto& families = model.model.skin_families;
    const std::vector<std::uint16_t>* family = nullptr;
    if (!families.empty()) family = skin < families.size() ? &families[skin] : &families[0];
    const bool unlit = !lighting.ambient && !lighting.sun;
    const auto unlit_bytes = colour_bytes(kUnlitPropColour);

    PlacedProp out;
    for (const SourceMesh& mesh : model.model.meshes) {
        std::uint64_t m = mesh.material;
        if (family && m < family->size()) m = (*family)[m];
        if (m >= model.material_slots.size() || !model.material_slots[m]) continue;
        PlacedPropMesh part;
        part.material = *model.material_slots[m];
        const std::size_t n = std::min({mesh.positions.size(), mesh.normals.size(), mesh.uvs.size()});
        part.vertices.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            IrVertex& v = part.vertices[i];
            const Vec3f p = rotate_point(r, mesh.positions[i]);
            v.position = {p[0] + position[0], p[1] + position[1], p[2] + position[2]};
            Vec3f nn = rotate_point(r, mesh.normals[i]);
            const float inv = 1.0f / std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
            if (std::isfinite(inv) && inv > 0)
                for (float& c : nn) c *= inv;
            else
                nn = {0, 0, 0};
            v.normal = nn;
            v.uv = mesh.uvs[i];
            v.lightmap_uv = {0, 0};
            v.color = unlit ? unlit_bytes : colour_bytes(point_lighting_colour(lighting, nn));
        }
        part.indices = mesh.indices;
        out.parts.push_back(std::move(part));
    }
    if (!solid) return out;

    const std::uint32_t flags = out.parts.empty() ? 0 : out.parts[0].material.collider_flags;
    auto keep_hull = [&](std::vector<Vec3f> points) {
        HullWork work;
        HullFaces hull = hull_from_points(points, work);
        if (work.reduced) ++out.hulls_reduced;
        if (hull.faces.size() < 4) return;
        if (work.reduced) keep_face_points(points, hull.faces);
        IrMeshHull h;
        h.points = std::move(points);
        h.faces = std::move(hull.faces);
        h.flags = flags;
        h.kind = ColliderKind::Prop;
        out.hulls.push_back(std::move(h));
    };
    for (const auto& piece : model.collision)
        keep_hull(placed_hull_points(std::span<const std::vector<Vec3f>>(&piece, 1), r, position, 0));
    if (!out.hulls.empty()) return out;

    std::uint64_t n = 0;
    for (const SourceMesh& mesh : model.model.meshes) n += mesh.positions.size();
    if (n > 3) {
        // Every k-th position from the first, as placed_hull_points walks
        // them, without copying the meshes' lists.
        const std::uint64_t k = (n + 127) / 128;
        std::vector<Vec3f> points;
        points.reserve(static_cast<std::size_t>((n + k - 1) / k));
        std::uint64_t until_next = 0;
        for (const SourceMesh& mesh : model.model.meshes)
            for (const Vec3f& p : mesh.positions) {
                if (until_next != 0) {
                    --until_next;
                    continue;
                }
                const Vec3f q = rotate_point(r, p);
                points.push_back({q[0] + position[0], q[1] + position[1], q[2] + position[2]});
                until_next = k - 1;
            }
        if (points.size() >= 4) keep_hull(std::move(points));
    }
    if (!out.hulls.empty()) return out;

    const Vec3f& a = model.model.hull_min;
    const Vec3f& b = model.model.hull_max;
    const std::array<Vec3f, 8> corners = {Vec3f{a[0], a[1], a[2]}, Vec3f{b[0], a[1], a[2]}, Vec3f{b[0], b[1], a[2]},
                                          Vec3f{a[0], b[1], a[2]}, Vec3f{a[0], a[1], b[2]}, Vec3f{b[0], a[1], b[2]},
                                          Vec3f{b[0], b[1], b[2]}, Vec3f{a[0], b[1], b[2]}};
    IrMeshHull box;
    for (const Vec3f& c : corners) {
        const Vec3f q = rotate_point(r, c);
        box.points.push_back({q[0] + position[0], q[1] + position[1], q[2] + position[2]});
    }
    box.faces = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    box.flags = flags;
    box.kind = ColliderKind::Prop;
    out.hulls.push_back(std::move(box));
    return out;
}

void group_add_mesh(IrModel& group, std::vector<IrVertex> vertices, std::vector<std::uint32_t> indices,
                    std::uint32_t material, std::int32_t source) {
    IrFace face;
    face.vertices = std::move(vertices);
    face.indices = std::move(indices);
    face.lightmap_mode = kLightmapFullbright;
    face.material = material;
    group.face_sources.resize(group.faces.size(), -1);
    group.faces.push_back(std::move(face));
    group.face_sources.push_back(source);
}

void group_add_hull(IrModel& group, IrMeshHull hull, std::int32_t source) {
    group.hull_sources.resize(group.mesh_hulls.size(), -1);
    group.mesh_hulls.push_back(std::move(hull));
    group.hull_sources.push_back(source);
}

std::optional<std::string> prop_model_key(const IrEntity& entity) {
    const auto v = entity_get(entity, "model");
    if (!v) return std::nullopt;
    const std::string_view t = trim_unicode_space(*v);
    if (t.empty()) return std::nullopt;
    std::string name = prop_lowercase(t);
    if (name.size() < 4 || !name.ends_with(".mdl")) return std::nullopt;
    return name;
}

bool inside_skybox_room(const SkyboxRoom* room, const Vec3f& p) {
    if (!room) return false;
    for (int a = 0; a < 3; ++a)
        if (!(room->mins[a] <= p[a] && p[a] <= room->maxs[a])) return false;
    return true;
}

std::uint64_t prop_skin(const IrEntity& entity) {
    const auto v = entity_get(entity, "skin");
    if (!v) return 0;
    const auto f = parse_decimal_f32(trim_unicode_space(*v));
    if (!f) return 0;
    return platform::saturating_cast<std::uint64_t>(std::max(*f, 0.0f));
}

bool sun_reaches(const Vbsp& map, const Vec3f& start, const Vec3f& direction) {
    for (int step = 1; step <= 511; ++step) {
        const float d = 16.0f * static_cast<float>(step);
        const Vec3f p = {start[0] + direction[0] * d, start[1] + direction[1] * d, start[2] + direction[2] * d};
        const int solid = prop_leaf_solid(map, p);
        if (solid < 0) return true;
        if (solid > 0) return false;
    }
    return true;
}

PointLighting prop_lighting(const Vbsp& map, const Vec3f& origin, const std::optional<SunLight>& sun) {
    PointLighting out;
    out.ambient = sample_leaf_ambient(map, origin);
    if (!out.ambient) out.ambient = sample_leaf_ambient(map, {origin[0], origin[1], origin[2] + 16});
    if (sun && sun_reaches(map, {origin[0], origin[1], origin[2] + 32}, sun->direction)) out.sun = sun;
    return out;
}

std::int32_t record_prop_source(IrSymbols& symbols, std::uint32_t entity, std::string_view name) {
    symbols::SymbolSource s;
    s.kind = symbols::SourceKind::Prop;
    s.model = 0;
    s.index = entity;
    s.entity = entity;
    s.name = symbols.intern(name);
    symbols.sources.push_back(s);
    return static_cast<std::int32_t>(symbols.sources.size() - 1);
}

void file_prop_parts(IrModel& group, PlacedProp&& placed, std::int32_t source) {
    for (PlacedPropMesh& part : placed.parts)
        group_add_mesh(group, std::move(part.vertices), std::move(part.indices), part.material.material, source);
    for (IrMeshHull& hull : placed.hulls) group_add_hull(group, std::move(hull), source);
}

const SourcePropModel* PropModelCache::get_or_load(const std::string& name) {
    auto it = models_.find(name);
    if (it == models_.end())
        it = models_.emplace(name, load_source_prop_model(vfs_, name, materials_, textures_, prop_lod_, report_)).first;
    return it->second ? &*it->second : nullptr;
}

const SourcePropModel* PropModelCache::find(std::string_view name) const {
    const auto it = models_.find(name);
    return it != models_.end() && it->second ? &*it->second : nullptr;
}

std::uint64_t PropModelCache::loaded() const {
    std::uint64_t n = 0;
    for (const auto& [name, model] : models_) n += model ? 1 : 0;
    return n;
}

}  // namespace zemt::bake::source
