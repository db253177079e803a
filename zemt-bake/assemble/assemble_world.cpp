#include "zemt-bake/assemble/assemble_world.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "platform/fault.hpp"
#include "platform/log.hpp"
#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/assemble/assemble_axes.hpp"
#include "zemt-bake/assemble/assemble_colliders.hpp"
#include "zemt-bake/ir/entities.hpp"

namespace zemt::bake {

namespace {

constexpr std::string_view kLogTarget = "zemt_bake::assemble";


// Entry i of a per-item list, -1 when the list is shorter.
std::int32_t item_or_none(const std::vector<std::int32_t>& list, std::size_t i) {
    return i < list.size() ? list[i] : -1;
}

// How many instances name each model (out-of-range instances are not counted).
std::vector<std::uint64_t> instance_counts(const IrScene& scene) {
    std::vector<std::uint64_t> counts(scene.models.size(), 0);
    for (const IrInstance& inst : scene.instances)
        if (inst.model < counts.size()) ++counts[static_cast<std::size_t>(inst.model)];
    return counts;
}

// An instance's offset, already in level axes.
Vec3 level_offset(const IrInstance& inst) { return {inst.offset[0], inst.offset[1], inst.offset[2]}; }

float fraction(std::size_t i, std::size_t n) {
    return static_cast<float>(static_cast<double>(i) / static_cast<double>(std::max<std::size_t>(n, 1)));
}

std::uint32_t saturate_u32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

// fmin and fmax (a NaN gives way to the other value), inline: the bounds
// of every batch visit every index.
inline float lower(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}
inline float upper(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

// The draw-state part of the batch order as one tuple, first difference wins.
auto kind_order(const MaterialKind& k) {
    const bool late = k.blend != BlendMode::Opaque && !k.depth_write;
    return std::make_tuple(late, k.sort, !k.depth_write, static_cast<std::uint8_t>(k.blend), k.alpha_test, k.two_sided,
                           k.polygon_offset, k.env_map, k.no_mips, k.sky);
}

}  // namespace

void add_provenance(WorldBuild& world, std::int32_t source) {
    ColliderProvenance p;
    if (source >= 0) {
        p.source = source;
        p.ordinal = world.source_counts[source]++;
    }
    world.provenance.push_back(p);
}

void add_collider(WorldBuild& world, Collider collider, std::int32_t source) {
    world.colliders.push_back(std::move(collider));
    add_provenance(world, source);
}

void build_world_geometry(IrScene& scene, const LightmapAtlas* atlas, WorldBuild& world, BakeStats& stats,
                          StageProgress& progress) {
    progress("assemble", 0.0f);
    std::vector<std::uint64_t> remaining = instance_counts(scene);
    const std::size_t n = scene.instances.size();
    const std::size_t fog_volumes = scene.fog_volumes.size();
    std::uint64_t missing_fog = 0;
    std::uint64_t made = 0;
    // Room for every vertex the instances can add, so the buffer is not
    // copied while it grows.
    {
        std::vector<std::uint64_t> per_model(scene.models.size(), 0);
        for (std::size_t m = 0; m < scene.models.size(); ++m)
            for (const IrFace& f : scene.models[m].faces) per_model[m] += f.vertices.size();
        std::uint64_t total = world.vertices.size();
        for (std::size_t m = 0; m < scene.models.size(); ++m)
            total = platform::sat_add(total, platform::sat_mul(per_model[m], remaining[m]));
        if (total <= kMaxLevelVertices) reserve_on_the_pool(world.vertices, static_cast<std::size_t>(total));
    }
    for (std::size_t i = 0; i < n; ++i) {
        progress("assemble", fraction(i, n));
        const IrInstance& inst = scene.instances[i];
        if (inst.model >= scene.models.size()) continue;
        IrModel& model = scene.models[static_cast<std::size_t>(inst.model)];
        const Vec3 offset = level_offset(inst);

        std::vector<std::int32_t> fogs(model.faces.size());
        for (std::size_t k = 0; k < fogs.size(); ++k) {
            std::int32_t f = item_or_none(model.face_fogs, k);
            if (f != -1 && (f < 0 || static_cast<std::size_t>(f) >= fog_volumes)) {
                f = -1;
                ++missing_fog;
            }
            fogs[k] = f;
        }

        // The faces are read in place: every instance of the model converts
        // the same list, and the last one releases it.
        ModelFaces conv = convert_faces_into(model.faces, offset, atlas, scene.material_flags,
                                             scene.vertex_color_shift, world.vertices);
        world.tangents += conv.generated_tangents;
        for (std::size_t k = 0; k < model.faces.size(); ++k) {
            if (conv.first_vertex[k + 1] == conv.first_vertex[k]) continue;
            const IrFace& face = model.faces[k];
            const std::int32_t src = item_or_none(model.face_sources, k);
            const std::uint32_t source = src < 0 ? symbols::kNone : static_cast<std::uint32_t>(src);
            const Vec3 hint = face.has_normal_hint != 0 ? game_to_level(face.normal_hint) : Vec3{};
            const auto base = static_cast<std::uint32_t>(conv.first_vertex[k]);
            const std::size_t nv = face.vertices.size();
            for (std::size_t i = 0; i + 3 <= face.indices.size(); i += 3) {
                const std::uint32_t a = face.indices[i], b = face.indices[i + 1], c = face.indices[i + 2];
                if (a >= nv || b >= nv || c >= nv) continue;
                group_triangle(world.groups, world.vertices, inst.links, face.material, fogs[k],
                               {base + a, base + b, base + c}, hint, source);
            }
        }

        // The patch polytopes built on the pool, added in input order.
        auto quads = platform::pool::map<std::optional<Collider>>(
            model.patch_quads.size(), [&](std::size_t j) { return quad_collider(model.patch_quads[j], inst.links, offset); },
            16);
        for (std::size_t j = 0; j < model.patch_quads.size(); ++j) {
            auto& c = quads[j];
            if (!c) continue;
            add_collider(world, std::move(*c), item_or_none(model.patch_sources, j));
            ++made;
        }
        for (std::size_t j = 0; j < model.mesh_hulls.size(); ++j) {
            const IrMeshHull& hull = model.mesh_hulls[j];
            auto c = build_mesh_hulls(hull, inst.links, offset);
            if (!c) {
                stats.notes.push_back("a collision hull with too few faces was dropped");
                continue;
            }
            std::int32_t src = item_or_none(model.hull_sources, j);
            if (src == -1 && hull.source) {
                const std::uint32_t b = *hull.source;
                auto it = world.hull_sources.find(b);
                if (it == world.hull_sources.end()) {
                    IrSource named;
                    named.kind = symbols::SourceKind::PhysHull;
                    named.name = scene.symbols.intern(b < scene.collider_sources.size()
                                                          ? std::string_view(scene.collider_sources[b])
                                                          : std::string_view());
                    scene.symbols.sources.push_back(named);
                    it = world.hull_sources.emplace(b, static_cast<std::int32_t>(scene.symbols.sources.size() - 1)).first;
                }
                src = it->second;
            }
            add_collider(world, std::move(*c), src);
            ++made;
        }

        if (--remaining[static_cast<std::size_t>(inst.model)] == 0) {
            model.faces = {};
            model.patch_quads = {};
            model.mesh_hulls = {};
        }
    }
    if (missing_fog != 0)
        stats.notes.push_back(fmt::format("{} face(s) named a fog volume the map does not have", missing_fog));
    stats.patch_colliders = made;
    stats.tangents_derived = world.tangents;
    progress("assemble", 1.0f);
}

void build_world_colliders(IrScene& scene, std::vector<Collider> prop_colliders, WorldBuild& world,
                           BakeStats& stats, StageProgress& progress) {
    progress("colliders", 0.0f);
    std::vector<std::uint64_t> remaining = instance_counts(scene);
    const std::size_t n = scene.instances.size();
    std::uint64_t brushes = 0, meshes = 0, triangles = 0;
    {
        std::uint64_t room = world.colliders.size() + prop_colliders.size();
        for (const IrInstance& inst : scene.instances)
            if (inst.model < scene.models.size()) {
                const IrModel& m = scene.models[static_cast<std::size_t>(inst.model)];
                room = platform::sat_add(room, m.brushes.size() + m.mesh_colliders.size());
            }
        if (room <= std::numeric_limits<std::uint32_t>::max()) {
            reserve_on_the_pool(world.colliders, static_cast<std::size_t>(room));
            world.provenance.reserve(static_cast<std::size_t>(room));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        progress("colliders", fraction(i, n));
        const IrInstance& inst = scene.instances[i];
        if (inst.model >= scene.models.size()) continue;
        IrModel& model = scene.models[static_cast<std::size_t>(inst.model)];
        const Vec3 offset = level_offset(inst);
        // The brushes are made on the pool into slots at the end of the
        // list, then closed up in brush order.
        const std::size_t nb = model.brushes.size();
        const std::size_t first = world.colliders.size();
        world.colliders.resize(first + nb);
        std::vector<std::uint8_t> made(nb, 0);
        platform::pool::for_each(
            nb,
            [&](std::size_t j) {
                if (auto c = planes_collider(model.brushes[j], inst.links, offset)) {
                    world.colliders[first + j] = std::move(*c);
                    made[j] = 1;
                }
            },
            64);
        std::size_t kept = first;
        for (std::size_t j = 0; j < nb; ++j) {
            if (!made[j]) {
                platform::log::warn(kLogTarget, "a brush has no usable planes");
                continue;
            }
            if (kept != first + j) world.colliders[kept] = std::move(world.colliders[first + j]);
            ++kept;
            add_provenance(world, item_or_none(model.brush_sources, j));
            ++brushes;
        }
        world.colliders.resize(kept);
        for (const IrMeshCollider& m : model.mesh_colliders) {
            auto c = mesh_collider(m, inst.links, offset);
            if (!c) continue;
            triangles += std::get<Mesh>(c->shape).indices.size() / 3;
            add_collider(world, std::move(*c), -1);
            ++meshes;
        }
        if (--remaining[static_cast<std::size_t>(inst.model)] == 0) {
            model.brushes = {};
            model.mesh_colliders = {};
        }
    }
    stats.instanced_placements = prop_colliders.size();
    for (Collider& c : prop_colliders) add_collider(world, std::move(c), -1);
    progress("colliders", 1.0f);

    apply_collider_flag_rules(world.colliders);
    stats.brush_colliders = brushes;
    stats.mesh_colliders = meshes;
    stats.mesh_collider_triangles = triangles;
    collider_statistics(world.colliders, stats);
}

bool batch_before(const BatchKey& a, const MaterialKind& ka, const BatchKey& b, const MaterialKind& kb) {
    const auto oa = kind_order(ka);
    const auto ob = kind_order(kb);
    if (oa != ob) return oa < ob;
    return a < b;
}

platform::Status finish_world(IrScene& scene, WorldBuild& world, Level& level, symbols::Symbols& symbols,
                              BakeStats& stats) {
    // The grouping's cached group is about to leave the map.
    world.groups.last_group = nullptr;
    world.groups.last_key.reset();

    // Batch order.
    struct Entry {
        BatchKey key;
        const MaterialKind* kind;
    };
    std::vector<Entry> order;
    order.reserve(world.groups.groups.size());
    for (const auto& [key, group] : world.groups.groups) {
        if (key.material >= scene.materials.size())
            platform::fault(fmt::format("a batch names material {} of {}", key.material, scene.materials.size()));
        order.push_back({key, &scene.materials[key.material].kind});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry& a, const Entry& b) { return batch_before(a.key, *a.kind, b.key, *b.kind); });

    Geometry& geo = level.geometry;
    geo.vertices = std::move(world.vertices);
    std::uint64_t total_indices = 0;
    for (const auto& [key, group] : world.groups.groups) total_indices += group.indices.size();
    if (total_indices > std::numeric_limits<std::uint32_t>::max())
        platform::fault("a level cannot hold more than 4294967295 indices");
    reserve_on_the_pool(geo.indices, static_cast<std::size_t>(total_indices));
    std::vector<symbols::TriRun>& runs = symbols.tri_runs;
    for (const Entry& e : order) {
        auto node = world.groups.groups.extract(e.key);
        BatchGroup& g = node.mapped();
        Batch batch;
        batch.material = e.key.material;
        batch.first_index = static_cast<std::uint32_t>(geo.indices.size());
        batch.index_count = static_cast<std::uint32_t>(g.indices.size());
        bool first = true;
        for (std::uint32_t idx : g.indices) {
            const Vec3 p = geo.vertices[idx].pos;
            if (first) {
                batch.bounds = {p, p};
                first = false;
                continue;
            }
            batch.bounds.lo = {lower(batch.bounds.lo.x, p.x), lower(batch.bounds.lo.y, p.y),
                               lower(batch.bounds.lo.z, p.z)};
            batch.bounds.hi = {upper(batch.bounds.hi.x, p.x), upper(batch.bounds.hi.y, p.y),
                               upper(batch.bounds.hi.z, p.z)};
        }
        if (e.key.fog != 0xFFFFFFFFu) batch.fog = e.key.fog;
        batch.breakable = e.key.breakable;
        batch.door = e.key.door;
        batch.gametypes = e.key.gametypes;
        const std::uint32_t index = static_cast<std::uint32_t>(geo.batches.size());
        geo.batches.push_back(batch);
        if (e.key.mover && *e.key.mover < scene.movers.size()) scene.movers[*e.key.mover].batches.push_back(index);

        std::uint32_t t = batch.first_index / 3;
        for (const TriangleRun& r : g.runs) {
            if (!runs.empty() && runs.back().source == r.source && runs.back().first + runs.back().count == t)
                runs.back().count += r.count;
            else
                runs.push_back({t, r.count, r.source});
            t += r.count;
        }
        geo.indices.insert(geo.indices.end(), g.indices.begin(), g.indices.end());
    }

    stats.vertices = geo.vertices.size();
    stats.triangles = geo.indices.size() / 3;
    stats.batches = geo.batches.size();
    stats.winding_agreement =
        world.groups.tested == 0
            ? 1.0f
            : static_cast<float>(static_cast<double>(world.groups.opposed) / static_cast<double>(world.groups.tested));

    symbols.strings = std::move(scene.symbols.strings);
    symbols.materials = std::move(scene.symbols.materials);
    symbols.sources = std::move(scene.symbols.sources);
    scene.symbols.string_index.clear();

    if (scene.models.empty()) return platform::fail("the map has no world model");
    const auto& b = scene.models[0].bounds;
    const Vec3 lo{std::fmin(b[0], b[3]), std::fmin(b[2], b[5]), std::fmin(-b[1], -b[4])};
    const Vec3 hi{std::fmax(b[0], b[3]), std::fmax(b[2], b[5]), std::fmax(-b[1], -b[4])};
    level.sim.bounds = {lo, hi};
    stats.bounds = {{{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}}};
    // None of the games read has a kill height (a fall out of the map ends on
    // a hurt volume, if at all), so the level says none: minus infinity. The
    // field's own default, 0, would be a plane through the middle of most
    // maps, and the spawn passes and the checks judge against it.
    level.sim.kill_y = -std::numeric_limits<float>::infinity();

    std::uint64_t keys = 0;
    level.entities.reserve(scene.entities.size());
    for (IrEntity& e : scene.entities) {
        Entity out;
        if (auto cls = entity_get(e, "classname")) out.classname = std::string(*cls);
        out.keys.reserve(e.keys.size() + e.repeated.size());
        for (const auto& [k, v] : e.keys) out.keys.push_back({k, v});
        for (auto& [k, v] : e.repeated) out.keys.push_back({std::move(k), std::move(v)});
        keys += out.keys.size();
        level.entities.push_back(std::move(out));
    }
    scene.entities = {};
    stats.entities_kept = level.entities.size();
    stats.entity_keys = keys;

    stats.movers = scene.movers.size();
    stats.rides = scene.rides.size();
    stats.climbs = scene.climbs.size();
    stats.buttons = scene.uses.size();
    stats.use_targets = 0;
    for (const Use& u : scene.uses) stats.use_targets += u.targets.size();
    stats.spawn_points = scene.spawns.size();
    stats.site_boxes = scene.sites.size();

    symbols.colliders.reserve(world.provenance.size());
    for (const ColliderProvenance& p : world.provenance)
        symbols.colliders.push_back({p.source < 0 ? symbols::kNone : static_cast<std::uint32_t>(p.source), p.ordinal});
    symbols.level.colliders = saturate_u32(world.colliders.size());
    symbols.level.triangles = saturate_u32(geo.indices.size() / 3);
    symbols.level.batches = saturate_u32(geo.batches.size());
    symbols.level.materials = saturate_u32(scene.materials.size());
    return {};
}

}  // namespace zemt::bake
