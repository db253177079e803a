// The "instances" stage: every world's objects become entities; command
// posts and flags become sites with the team spawns of their spawn path;
// pickups, sounds and effects are counted as dropped; every other object of
// a layer with geometry is placed: its class's model (read once a build)
// as a prop, its collision mesh and primitives as convex colliders.

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/bake/soups.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/swbf2/collision.hpp"
#include "zemt-bake/swbf2/model.hpp"
#include "zemt-bake/swbf2/scene.hpp"
#include "zemt-bake/swbf2/scene_build.hpp"

namespace zemt::bake::swbf2 {

namespace {

constexpr std::uint32_t kLabelHash = 0xF69717FDu, kSpawnPathHash = 0xDDE0B14Fu;
// The half-size of a site's box, in level units whatever the scale.
constexpr float kSiteHalf = 16.0f;
// The triangles of collision meshes a map may place in all, each primitive
// counted as kPrimitiveCost: every placement turns its class's collision
// anew, so a few bytes of objects can name a great deal of it. Real maps
// place a few hundred thousand.
constexpr std::uint64_t kCollisionBudget = std::uint64_t{1} << 23;
constexpr std::uint64_t kPrimitiveCost = 12;
// build_hulls' settings for collision meshes.
constexpr HullSettings kSwbf2HullSettings{512.0f, 4.0f, 0.5f, 1024.0f, 0.0001f};

const std::string* first_property(const WorldObject& o, std::uint32_t hash) {
    for (const auto& [h, value] : o.properties)
        if (h == hash) return &value;
    return nullptr;
}

zemt::Vec3 level_point(const std::array<float, 3>& p, float s) { return {p[0] * s, p[1] * s, -p[2] * s}; }

void add_site_and_spawns(Swbf2Build& b, const WorldObject& o, Swbf2ClassKind kind, const PathMap& paths) {
    const std::optional<std::string> team = swbf2_team_text(o);
    IrSite site;
    const std::string* label = first_property(o, kLabelHash);
    site.name = label && !label->empty() ? *label : o.name;
    site.team = team;
    const zemt::Vec3 centre = level_point(o.position, b.scale);
    site.lo = {centre.x - kSiteHalf, centre.y - kSiteHalf, centre.z - kSiteHalf};
    site.hi = {centre.x + kSiteHalf, centre.y + kSiteHalf, centre.z + kSiteHalf};
    site.kind = kind == Swbf2ClassKind::ControlZone ? SiteKind::Capture : SiteKind::Flag;
    b.sites.push_back(std::move(site));

    const std::string* path_name = first_property(o, kSpawnPathHash);
    if (!path_name) return;
    const auto path = paths.find(ascii_lower(*path_name));
    if (path == paths.end()) return;
    for (const PathNode& node : path->second) {
        Spawn s;
        s.pos = level_point(node.position, b.scale);
        s.yaw = swbf2_node_heading(node);
        s.kind = SpawnKind::Team;
        s.team = team;
        b.spawns.push_back(std::move(s));
    }
}

// The prop model of a class, read and converted on the first placement.
std::optional<std::uint32_t> class_model(Swbf2Build& b, const std::string& key) {
    if (const auto it = b.model_cache.find(key); it != b.model_cache.end()) return it->second;
    std::optional<std::uint32_t> found;
    if (const auto chunk = find_chunk(b.level, fourcc("modl"), key, b.mode)) {
        auto model = read_swbf2_model(chunk->data);
        if (!model) {
            b.report.unresolved_models.push_back(fmt::format("{}: {}", key, model.error().to_string()));
        } else if (!model->segments.empty()) {
            const float S = b.scale;
            IrPropModel prop;
            prop.name = model->name;
            prop.surfaces.reserve(model->segments.size());
            for (const ModelSegment& seg : model->segments) {
                const Swbf2MaterialRef mat = swbf2_material(b.materials, seg.material, seg.texture_names, b.report);
                const bool lit = mat.vertex_lit == 1 || seg.prelit == 1;
                IrSurface surface;
                surface.material = mat.material;
                surface.indices = seg.triangles;
                surface.vertices.reserve(seg.vertices.size());
                for (const SegmentVertex& sv : seg.vertices) {
                    IrVertex v;
                    v.position = {sv.position[0] * S, sv.position[2] * S, sv.position[1] * S};
                    v.normal = {sv.normal[0], sv.normal[2], sv.normal[1]};
                    v.uv = {sv.u, sv.v};
                    v.color = lit ? sv.colour : std::array<std::uint8_t, 4>{255, 255, 255, 255};
                    surface.vertices.push_back(v);
                }
                prop.surfaces.push_back(std::move(surface));
            }
            found = static_cast<std::uint32_t>(b.prop_models.size());
            b.prop_models.push_back(std::move(prop));
        }
    }
    b.model_cache.emplace(key, found);
    return found;
}

// The convex pieces of the class's collision mesh at the object's place.
void mesh_colliders(const CollisionMesh& mesh, const WorldObject& o, float scale, std::vector<IrMeshHull>& out) {
    if ((mesh.mask & 0x11) == 0) return;
    const std::uint32_t flags = (mesh.mask & 0x01) ? 0 : 128;
    std::vector<Vec3f> points;
    points.reserve(mesh.vertices.size());
    for (const auto& v : mesh.vertices) points.push_back(swbf2_placed_point(o, v, scale));
    std::vector<SoupTriangle> triangles;
    for (const std::vector<std::uint16_t>& polygon : mesh.polygons)
        for (std::size_t k = 2; k < polygon.size(); ++k) triangles.push_back({polygon[0], polygon[k - 1], polygon[k]});
    weld_vertices(points, triangles);
    for (const HullPolygon& piece : build_hulls(points, triangles, kSwbf2HullSettings))
        if (auto hull = extrude_polygon_hull(points, piece, flags, ColliderKind::Mesh)) out.push_back(std::move(*hull));
}

// The hulls of the class's primitives at the object's place.
void primitive_colliders(std::span<const Swbf2Primitive> prims, const WorldObject& o, float scale,
                         std::vector<IrMeshHull>& out) {
    for (const Swbf2Primitive& prim : prims) {
        if ((prim.mask & 0x11) == 0) continue;
        std::vector<Vec3f> points;
        for (const auto& p : primitive_hull_points(prim, 8)) points.push_back(swbf2_placed_point(o, p, scale));
        HullFaces hull = hull_from_points(points);
        if (hull.faces.size() < 4) continue;
        IrMeshHull h;
        h.points = std::move(points);
        h.faces = std::move(hull.faces);
        h.flags = (prim.mask & 0x01) ? 0 : 128;
        h.kind = ColliderKind::Prop;
        out.push_back(std::move(h));
    }
}

// A class's collision mesh and primitives, read once a build (every
// placement turns the same points).
struct ClassCollision {
    std::optional<CollisionMesh> mesh;
    std::vector<Swbf2Primitive> primitives;
    std::uint64_t cost = 0;  // what one placement adds to the map's collision budget
};

// What the placement of an object leaves for its colliders, which are made
// for every placement at once after the walk.
struct PlacedObject {
    const WorldObject* object = nullptr;
    const ClassCollision* collision = nullptr;
};

struct ObjectWalk {
    std::unordered_map<std::string, ClassCollision> collisions;  // by lowercase class
    std::vector<PlacedObject> placed;  // one per IrProp, in order
    std::uint64_t spent = 0;           // collision budget taken so far
    std::uint64_t over_budget = 0;     // placements left without colliders
};

const ClassCollision& class_collision(Swbf2Build& b, ObjectWalk& walk, const std::string& key) {
    if (const auto it = walk.collisions.find(key); it != walk.collisions.end()) return it->second;
    ClassCollision c;
    if (const auto chunk = find_chunk(b.level, fourcc("coll"), key, b.mode)) c.mesh = read_swbf2_collision_mesh(chunk->data);
    if (const auto chunk = find_chunk(b.level, fourcc("prim"), key, b.mode)) c.primitives = read_swbf2_primitives(chunk->data);
    if (c.mesh && (c.mesh->mask & 0x11) != 0)
        for (const auto& polygon : c.mesh->polygons) c.cost += polygon.size() - 2;
    c.cost += kPrimitiveCost * c.primitives.size();
    return walk.collisions.emplace(key, std::move(c)).first->second;
}

void place_object(Swbf2Build& b, ObjectWalk& walk, const WorldObject& o, const std::string& key) {
    const std::optional<std::uint32_t> model = class_model(b, key);
    if (!model) {
        b.missing_models.insert(key);
        return;
    }
    const float S = b.scale;
    IrProp prop;
    prop.model = *model;
    prop.position = {o.position[0] * S, o.position[2] * S, o.position[1] * S};
    prop.rotation = swbf2_prop_rotation(o.rotation);
    prop.scale = 1.0f;
    prop.entity = -1;
    b.props.push_back(prop);
    const ClassCollision& collision = class_collision(b, walk, key);
    if (collision.cost > kCollisionBudget - walk.spent) {
        ++walk.over_budget;
        walk.placed.push_back({&o, nullptr});
        return;
    }
    walk.spent += collision.cost;
    walk.placed.push_back({&o, &collision});
}

// The colliders of every placed object, worked out on the pool (each
// object's on its own: the results and their order are those of one object
// after another), then appended in placement order, each object's under one
// source of its own.
void place_colliders(Swbf2Build& b, const ObjectWalk& walk) {
    const float scale = b.scale;
    std::vector<std::vector<IrMeshHull>> made =
        platform::pool::map<std::vector<IrMeshHull>>(walk.placed.size(), [&](std::size_t i) {
            const PlacedObject& p = walk.placed[i];
            std::vector<IrMeshHull> out;
            if (!p.collision) return out;
            if (p.collision->mesh) mesh_colliders(*p.collision->mesh, *p.object, scale, out);
            primitive_colliders(p.collision->primitives, *p.object, scale, out);
            return out;
        });
    IrModel& g = b.geometry;
    std::size_t total = 0;
    for (const auto& list : made) total += list.size();
    g.mesh_hulls.reserve(g.mesh_hulls.size() + total);
    g.hull_sources.reserve(g.hull_sources.size() + total);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const std::int32_t source =
            swbf2_record_source(b, symbols::SourceKind::Prop, static_cast<std::uint32_t>(i), 0, -1);
        for (IrMeshHull& h : made[i]) {
            if (g.hull_sources.size() < g.mesh_hulls.size()) g.hull_sources.resize(g.mesh_hulls.size(), -1);
            g.mesh_hulls.push_back(std::move(h));
            g.hull_sources.push_back(source);
        }
        b.solids += made[i].size();
    }
}

}  // namespace

void swbf2_objects_stage(Swbf2Build& b, std::span<const Swbf2World> worlds) {
    b.progress("instances", 0.0f);
    const std::map<std::uint32_t, std::string> names = world_property_names();
    PathMap paths;
    for (const UcfbChunk& c : chunks_of_kind(b.level, fourcc("path"), b.mode)) {
        PathMap one;
        read_swbf2_paths(read_config_root(c), one);
        for (auto& [name, nodes] : one) paths.insert_or_assign(name, std::move(nodes));
    }
    std::uint64_t total = 0;
    for (const Swbf2World& w : worlds) total += w.instances.size();
    total = std::max<std::uint64_t>(total, 1);
    std::uint64_t counter = 0;
    ObjectWalk walk;

    for (const Swbf2World& w : worlds) {
        const bool has_geometry = !is_layer_without_geometry(w.name);
        for (const WorldObject& o : w.instances) {
            ++counter;
            if (counter % 128 == 0)
                b.progress("instances", static_cast<float>(counter) / static_cast<float>(total));
            b.entities.push_back(world_object_entity(o, names));
            const Swbf2ClassKind kind = swbf2_class_kind(o.class_name);
            const std::string key = ascii_lower(o.class_name);
            if (kind == Swbf2ClassKind::Pickup || kind == Swbf2ClassKind::SoundOrEffect) {
                ++b.report.dropped_entities[key];
                continue;
            }
            if (kind == Swbf2ClassKind::ControlZone || kind == Swbf2ClassKind::Flag) add_site_and_spawns(b, o, kind, paths);
            if (!has_geometry) continue;
            ++b.class_counts[key];
            place_object(b, walk, o, key);
        }
        for (const std::vector<WorldObject>* list : {&w.regions, &w.barriers, &w.hints})
            for (const WorldObject& o : *list) b.entities.push_back(world_object_entity(o, names));
    }
    place_colliders(b, walk);
    if (walk.over_budget != 0)
        b.report.notes.push_back(fmt::format(
            "{} placements were left without colliders: the map's collision would pass {} triangles",
            walk.over_budget, kCollisionBudget));
    b.progress("instances", 1.0f);

    std::size_t listed = 0;
    for (const std::string& key : b.missing_models) {
        if (listed++ == kMissingClassesListed) break;
        b.report.unresolved_models.push_back(key + ": no model of that name in this map's files");
    }
}

}  // namespace zemt::bake::swbf2
