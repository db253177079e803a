#include "zemt-bake/source2/collision.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/pool.hpp"

namespace zemt::bake::source2 {

namespace {

bool collision_tag_in(const std::vector<std::string>& tags, std::span<const std::string_view> set) {
    for (const std::string& t : tags)
        for (std::string_view s : set)
            if (t == s) return true;
    return false;
}

constexpr std::string_view kCollisionLadderTags[] = {"invisibleladder", "ladderclip", "ladder"};

bool collision_is_clip_or_sky(const std::vector<std::string>& tags) {
    return std::any_of(tags.begin(), tags.end(),
                       [](const std::string& t) { return t.find("clip") != std::string::npos || t == "sky"; });
}

bool collision_is_ladder(const std::vector<std::string>& tags) {
    return collision_tag_in(tags, kCollisionLadderTags);
}

Vec3f collision_apply(const std::optional<Matrix3x4>& m, const Vec3f& p) {
    if (!m) return p;
    const Matrix3x4& t = *m;
    return {t[0] * p[0] + t[1] * p[1] + t[2] * p[2] + t[3], t[4] * p[0] + t[5] * p[1] + t[6] * p[2] + t[7],
            t[8] * p[0] + t[9] * p[1] + t[10] * p[2] + t[11]};
}

struct CollisionBox {
    Vec3f lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
             std::numeric_limits<float>::infinity()};
    Vec3f hi{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity()};
    void add(const Vec3f& p) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::fmin(lo[a], p[a]);
            hi[a] = std::fmax(hi[a], p[a]);
        }
    }
};

// A Climb from a point set in the block's frame, when it is at least 16 tall.
void collision_add_climb(const CollisionBox& b, std::vector<Climb>& climbs) {
    const float dx = b.hi[0] - b.lo[0], dy = b.hi[1] - b.lo[1], dz = b.hi[2] - b.lo[2];
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz) || !(dz >= 16.0f)) return;
    Climb c;
    // Level axes: (x, z, -y) of the block.
    c.lo = {b.lo[0], b.lo[2], -b.hi[1]};
    c.hi = {b.hi[0], b.hi[2], -b.lo[1]};
    c.up = {0, 1, 0};
    c.facing = dx < dy ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
    const float cx = (c.lo.x + c.hi.x) * 0.5f, cz = (c.lo.z + c.hi.z) * 0.5f;
    c.top = {cx, c.hi.y, cz};
    c.bottom = {cx, c.lo.y, cz};
    climbs.push_back(c);
}

struct CollisionProbe {
    const Source2CollisionInput& in;
    Source2CollisionCounts& counts;

    // Counts a shape whose box holds the probe point and logs it.
    void shape(std::string_view label, std::span<const Vec3f> points, std::uint32_t attribute,
               std::span<const Vec3f> outline = {}) {
        if (!in.probe) return;
        CollisionBox b;
        for (const Vec3f& p : points) b.add(p);
        const Vec3f& q = *in.probe;
        for (int a = 0; a < 3; ++a)
            if (!(b.lo[a] <= q[a] && q[a] <= b.hi[a])) return;  // NaN is never inside
        ++counts.probe_hits;
        if (!platform::log::enabled(platform::log::Level::Info)) return;
        const std::string name = attribute < in.physics.attributes.size()
                                     ? collision_attribute_name(in.physics.attributes[attribute])
                                     : std::string();
        platform::log::info(kSource2SceneLogTarget, "probe: {} source x {}..{} y {}..{} z {}..{}  {}  from {}", label,
                            b.lo[0], b.hi[0], b.lo[1], b.hi[1], b.lo[2], b.hi[2], name, in.source_name);
        if (label == "polygon") {
            std::string loop;
            for (const Vec3f& p : outline) {
                if (!loop.empty()) loop += ' ';
                loop += fmt::format("({},{},{})", p[0], p[1], p[2]);
            }
            platform::log::info(kSource2SceneLogTarget, "probe:   loop {}", loop);
        }
    }

    void nearest(const HullBuildResult& r) {
        if (!in.probe) return;
        const Vec3f& q = *in.probe;
        float best = std::numeric_limits<float>::max();
        for (const SoupTriangle& t : r.triangles) {
            CollisionBox b;
            for (std::uint32_t i : t) b.add(r.vertices.at(i));
            float d2 = 0.0f;
            for (int a = 0; a < 3; ++a) {
                const float d = std::fmax(std::fmax(b.lo[a] - q[a], q[a] - b.hi[a]), 0.0f);
                d2 += d * d;
            }
            best = std::fmin(best, std::sqrt(d2));
        }
        if (best < 64.0f && platform::log::enabled(platform::log::Level::Info))
            platform::log::info(kSource2SceneLogTarget, "probe: nearest raw physics triangle {} away in {}", best,
                                in.source_name);
    }
};

void collision_append_hull(IrModel& model, IrMeshHull hull, std::uint32_t part) {
    if (model.hull_sources.size() < model.mesh_hulls.size()) model.hull_sources.resize(model.mesh_hulls.size(), -1);
    model.mesh_hulls.push_back(std::move(hull));
    model.hull_sources.push_back(static_cast<std::int32_t>(part));
}

}  // namespace

std::uint32_t add_source2_collision_part(CollisionPartContext& context, IrSymbols& symbols, symbols::SourceKind kind,
                                         std::uint32_t position, std::uint32_t attribute) {
    auto [it, fresh] = context.names.try_emplace(attribute);
    if (fresh && attribute < context.physics.attributes.size())
        it->second = symbols.intern(collision_attribute_name(context.physics.attributes[attribute]));
    IrSource s;
    s.kind = kind;
    s.model = symbols::kNone;
    s.index = context.owner;
    s.sub = position;
    s.entity = context.owner;
    s.material = symbols::kNone;
    s.surface_flags = attribute;  // the detail word: the attribute index
    s.contents_flags = 0;
    s.name = context.source_name;
    s.label = it->second.value_or(symbols::kNone);
    symbols.sources.push_back(s);
    return static_cast<std::uint32_t>(symbols.sources.size() - 1);
}

bool insert_unique_shape(ShapeSet& set, std::span<const Vec3f> points) {
    ShapeKey key;
    key.reserve(points.size());
    for (const Vec3f& p : points) key.push_back(weld_key(p));
    std::sort(key.begin(), key.end());
    return set.insert(std::move(key)).second;
}

std::vector<PolygonHull> source2_hull_pieces(std::span<const Vec3f> points, std::span<const HullPolygon> pieces,
                                             std::uint32_t contents, const std::vector<std::string>* materials,
                                             std::uint8_t base_kind) {
    const bool clip = materials != nullptr && collision_is_clip_or_sky(*materials);
    const auto kind = static_cast<ColliderKind>(clip ? 5 : base_kind + 3);
    std::vector<PolygonHull> out;
    for (const HullPolygon& piece : pieces)
        if (auto hull = extrude_polygon_hull(points, piece, contents, kind)) out.push_back({std::move(*hull), piece.indices});
    return out;
}

std::vector<HullBuildResult> build_source2_hulls_par(std::span<const TriangleGroup> groups,
                                                     const std::optional<Matrix3x4>& transform, bool world,
                                                     const HullSettings& settings, const Source2Physics& physics) {
    return platform::pool::map<HullBuildResult>(groups.size(), [&](std::size_t g) {
        const TriangleGroup& group = groups[g];
        const PhysicsMesh& mesh = physics.meshes.at(group.mesh);
        HullBuildResult r;
        r.vertices.reserve(mesh.vertices.size());
        for (const Vec3f& p : mesh.vertices) r.vertices.push_back(collision_apply(transform, p));
        r.triangles = group.triangles;
        r.welded = weld_vertices(r.vertices, r.triangles);
        r.steps = flatten_small_steps(r.vertices, r.triangles);
        if (world) {
            r.pieces = partition_triangles(r.vertices, r.triangles, ColliderAttributes{group.flags, 0, 0});
        } else {
            const std::vector<HullPolygon> polygons = build_hulls(r.vertices, r.triangles, settings);
            const std::vector<std::string>* materials = mesh.collision_attribute < physics.attributes.size()
                                                            ? &physics.attributes[mesh.collision_attribute].interact_as
                                                            : nullptr;
            r.hulls = source2_hull_pieces(r.vertices, polygons, group.flags, materials, 0);
        }
        return r;
    });
}

Source2CollisionCounts build_source2_collision(const Source2CollisionInput& in, IrModel& collision,
                                               IrSymbols& symbols, std::vector<Climb>& climbs, BakeStats& report) {
    Source2CollisionCounts counts;
    const Source2Physics& phys = in.physics;
    CollisionPartContext parts{phys, in.owner, symbols.intern(in.source_name), {}};
    const CollisionFlagContext flag_ctx{phys, in.surfaces, in.base_flags};
    CollisionProbe probe{in, counts};
    const auto attribute_of = [&](std::uint32_t a) -> const CollisionAttribute* {
        return a < phys.attributes.size() ? &phys.attributes[a] : nullptr;
    };

    // The flag word is a function of the attribute and surface indices alone:
    // worked out once per pair rather than once per triangle.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> flag_words;
    const auto flags_of = [&](std::uint32_t attribute, std::uint32_t surface) {
        auto [it, fresh] = flag_words.try_emplace({attribute, surface}, 0);
        if (fresh) it->second = collision_attribute_flags(flag_ctx, attribute, surface);
        return it->second;
    };
    for (std::size_t h = 0; h < phys.hulls.size(); ++h) {
        const PhysicsHull& hull = phys.hulls[h];
        const CollisionAttribute* a = attribute_of(hull.collision_attribute);
        if (a != nullptr && !attribute_keeps_collision(*a)) continue;
        IrMeshHull rec;
        rec.flags = flags_of(hull.collision_attribute, hull.surface_property);
        rec.kind = a != nullptr && collision_is_clip_or_sky(a->interact_as) ? ColliderKind::Volume
                   : in.world                                               ? ColliderKind::Brush
                                                                            : ColliderKind::Prop;
        rec.points.reserve(hull.vertices.size());
        for (const Vec3f& p : hull.vertices) rec.points.push_back(collision_apply(in.transform, p));
        rec.faces = hull.faces;
        if (a != nullptr && collision_is_ladder(a->interact_as)) {
            CollisionBox b;
            for (const Vec3f& p : rec.points) b.add(p);
            collision_add_climb(b, climbs);
        }
        probe.shape("hull", rec.points, hull.collision_attribute);
        const std::uint32_t part = add_source2_collision_part(parts, symbols, symbols::SourceKind::PhysHull,
                                                              static_cast<std::uint32_t>(h), hull.collision_attribute);
        collision_append_hull(collision, std::move(rec), part);
        ++counts.hulls;
    }

    std::vector<std::optional<std::uint32_t>> mesh_parts(phys.meshes.size());
    for (std::size_t m = 0; m < phys.meshes.size(); ++m) {
        const CollisionAttribute* a = attribute_of(phys.meshes[m].collision_attribute);
        if (a != nullptr && !attribute_keeps_collision(*a)) continue;
        mesh_parts[m] = add_source2_collision_part(parts, symbols, symbols::SourceKind::PhysMesh,
                                                   static_cast<std::uint32_t>(m), phys.meshes[m].collision_attribute);
    }

    std::vector<TriangleGroup> groups;
    for (std::size_t m = 0; m < phys.meshes.size(); ++m) {
        if (!mesh_parts[m]) continue;
        const PhysicsMesh& mesh = phys.meshes[m];
        std::map<std::uint32_t, std::vector<SoupTriangle>> by_flags;  // ascending flag word
        for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
            const std::uint32_t surface = mesh.materials.empty() ? mesh.surface_property : mesh.materials[t];
            by_flags[flags_of(mesh.collision_attribute, surface)].push_back(mesh.triangles[t]);
        }
        for (auto& [flags, tris] : by_flags)
            groups.push_back({static_cast<std::uint32_t>(m), flags, std::move(tris)});
    }

    std::vector<HullBuildResult> results =
        build_source2_hulls_par(groups, in.transform, in.world, in.hull_parameters, phys);

    ShapeSet shapes;
    std::uint64_t meshes_counted = 0, welded = 0, largest = 0, largest_triangles = 0, running = 0;
    std::optional<std::uint32_t> previous;
    for (std::size_t g = 0; g < results.size(); ++g) {
        HullBuildResult& r = results[g];
        const std::uint32_t m = groups[g].mesh;
        const PhysicsMesh& mesh = phys.meshes[m];
        const std::uint32_t part = *mesh_parts[m];
        if (previous != m) {
            ++meshes_counted;
            counts.physics_mesh_triangles += mesh.triangles.size();
            running = 0;
            previous = m;
        }
        for (CollisionPiece& piece : r.pieces) {
            IrMeshCollider c;
            c.points = std::move(piece.vertices);
            c.triangles.reserve(piece.indices.size() / 3);
            for (std::size_t i = 0; i + 2 < piece.indices.size(); i += 3)
                c.triangles.push_back({piece.indices[i], piece.indices[i + 1], piece.indices[i + 2]});
            c.flags = groups[g].flags;
            counts.mesh_triangles += piece.indices.size() / 3;
            running += piece.indices.size() / 3;
            collision.mesh_colliders.push_back(std::move(c));
        }
        const CollisionAttribute* a = attribute_of(mesh.collision_attribute);
        if (a != nullptr && collision_is_ladder(a->interact_as))
            for (const std::vector<std::uint32_t>& group : connected_triangle_groups(r.triangles)) {
                CollisionBox b;
                for (std::uint32_t t : group)
                    for (std::uint32_t i : r.triangles.at(t)) b.add(r.vertices.at(i));
                collision_add_climb(b, climbs);
            }
        counts.steps += r.steps;
        welded += r.welded;
        probe.nearest(r);
        for (PolygonHull& ph : r.hulls) {
            if (!insert_unique_shape(shapes, ph.hull.points)) {
                ++counts.duplicates;
                continue;
            }
            if (in.probe) {
                std::vector<Vec3f> outline;
                for (std::uint32_t i : ph.outline) outline.push_back(r.vertices.at(i));
                probe.shape("polygon", ph.hull.points, mesh.collision_attribute, outline);
            }
            collision_append_hull(collision, std::move(ph.hull), part);
            ++counts.mesh_triangles;
            ++running;
        }
        if (running > largest) {
            largest = running;
            largest_triangles = mesh.triangles.size();
        }
    }

    if (in.world && meshes_counted > 0)
        report.notes.push_back(fmt::format("{}: {} physics meshes, {} split vertices welded, the largest {} polygons from {} triangles",
                                           in.source_name, meshes_counted, welded, largest, largest_triangles));

    // The tally: shapes per attribute index, kept or dropped under its name.
    std::map<std::uint32_t, std::uint64_t> per_attribute;
    for (const PhysicsHull& h : phys.hulls) ++per_attribute[h.collision_attribute];
    for (const PhysicsMesh& m : phys.meshes) ++per_attribute[m.collision_attribute];
    for (const auto& [index, n] : per_attribute) {
        const CollisionAttribute* a = attribute_of(index);
        KeptDropped& entry = report.collides[a != nullptr ? collision_attribute_name(*a) : "(no attribute table)"];
        if (a == nullptr || attribute_keeps_collision(*a)) entry.kept += n;
        else entry.dropped += n;
    }
    return counts;
}

}  // namespace zemt::bake::source2
