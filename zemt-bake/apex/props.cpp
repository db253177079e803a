#include "zemt-bake/apex/props.hpp"

#include <algorithm>
#include <cstring>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/apex/world.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/ir/names.hpp"

namespace zemt::bake::apex {

namespace {

template <typename T>
T prop_get(std::span<const std::byte> b, std::uint64_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

}  // namespace

platform::Error missing_lump(std::string_view map, std::uint8_t lump) {
    return platform::Error(fmt::format("{} has no lump {:#04x}", map, lump));
}

platform::Result<std::vector<GameLumpEntry>> read_game_lump_directory(const RbspHeader& header) {
    const auto lump = rbsp_lump(header, 35);
    if (!lump) return platform::fail(missing_lump(header.map_name, 35));
    if (lump->size() < 4) return platform::fail("the game lump is empty");
    const std::uint32_t count = prop_get<std::uint32_t>(*lump, 0);
    if (count > kMaxGameLumpEntries) return platform::failf("the game lump claims {} children", count);
    std::vector<GameLumpEntry> out;
    for (std::uint64_t j = 0; j < count; ++j) {
        if (lump->size() < 20 + 16 * j) return platform::fail("the game lump's directory ends early");
        const std::uint64_t at = 4 + 16 * j;
        GameLumpEntry e;
        e.id = prop_get<std::uint32_t>(*lump, at);
        e.flags = prop_get<std::uint16_t>(*lump, at + 4);
        e.version = prop_get<std::uint16_t>(*lump, at + 6);
        e.file_offset = prop_get<std::int32_t>(*lump, at + 8);
        e.length = prop_get<std::int32_t>(*lump, at + 12);
        out.push_back(e);
    }
    return out;
}

bool is_static_prop_entry(const GameLumpEntry& entry) {
    return entry.id == (std::uint32_t('s') << 24 | std::uint32_t('p') << 16 | std::uint32_t('r') << 8 | 'p');
}

platform::Result<std::optional<StaticPropLump>> read_static_prop_lump(const RbspHeader& header) {
    const auto lump = rbsp_lump(header, 35);
    if (!lump) return std::optional<StaticPropLump>();
    ZEMT_TRY(std::vector<GameLumpEntry> entries, read_game_lump_directory(header));
    const auto entry = std::find_if(entries.begin(), entries.end(), is_static_prop_entry);
    if (entry == entries.end()) return std::optional<StaticPropLump>();
    const std::int64_t lump_offset = std::int64_t(prop_get<std::uint32_t>(header.lump_entries[35], 0));
    const std::int64_t relative = std::int64_t(entry->file_offset) - lump_offset;
    const std::uint64_t start = relative <= 0 ? 0 : std::uint64_t(relative);
    if (start > lump->size()) return platform::fail("the static prop lump runs past the game lump");
    const std::uint64_t length = entry->length < 0 ? 0 : std::uint64_t(entry->length);
    const std::span<const std::byte> s =
        lump->subspan(std::size_t(start), std::size_t(std::min<std::uint64_t>(length, lump->size() - start)));
    const std::uint64_t size = s.size();
    if (size < 4) return platform::failf("the static prop lump ends early at {}", 0);
    const std::uint32_t m = prop_get<std::uint32_t>(s, 0);
    if (m > kMaxStaticPropModels) return platform::failf("the static prop lump claims {} models", m);
    StaticPropLump out;
    out.model_names.reserve(std::min<std::uint64_t>(m, size / 128));
    for (std::uint64_t k = 0; k < m; ++k) {
        if (4 + 128 * (k + 1) > size) return platform::fail("the static prop lump's model names end early");
        const std::span<const std::byte> name = s.subspan(std::size_t(4 + 128 * k), 128);
        std::size_t n = 0;
        while (n < 128 && name[n] != std::byte{0}) ++n;
        out.model_names.push_back(platform::utf8_lossy(name.first(n)));
    }
    const std::uint64_t b = 4 + 128ull * m;
    std::uint32_t words[3];
    for (std::uint64_t w = 0; w < 3; ++w) {
        if (b + 4 * w + 4 > size) return platform::failf("the static prop lump ends early at {}", b + 4 * w);
        words[w] = prop_get<std::uint32_t>(s, b + 4 * w);
    }
    const std::uint32_t p = words[0];
    out.header_word_1 = words[1];
    out.header_word_2 = words[2];
    const std::uint64_t records = b + 12;
    if (records + 64ull * p > size) return platform::failf("{} props of v{} run past the lump", p, entry->version);
    out.props.resize(p);
    for (std::uint64_t i = 0; i < p; ++i) {
        const std::uint64_t at = records + 64 * i;
        StaticPropRecord& r = out.props[std::size_t(i)];
        for (std::size_t c = 0; c < 3; ++c) {
            r.origin[c] = prop_get<float>(s, at + 4 * c);
            r.angles[c] = prop_get<float>(s, at + 12 + 4 * c);
        }
        r.scale = prop_get<float>(s, at + 24);
        r.model = prop_get<std::uint16_t>(s, at + 28);
        r.solid = std::uint8_t(s[std::size_t(at + 30)]);
    }
    const std::uint64_t tail = records + 64ull * p;
    out.trailing_word = tail + 4 <= size ? prop_get<std::uint32_t>(s, tail) : 0;
    return std::optional<StaticPropLump>(std::move(out));
}

platform::Result<ApexModel> load_prop_model_task(ApexVfs& vfs, const std::string& name) {
    const auto found = find_asset(vfs, asset_guid(name));
    if (!found) return platform::failf("{} is in none of the paks", name);
    return read_model_asset(vfs, *found->pak, *found->asset);
}

ApexMaterial prop_material_for_guid(const ApexVfs& vfs, std::uint64_t guid) {
    std::string name = fmt::format("0x{:016x}", guid);
    const std::optional<MatlHeader> matl = load_material_asset(vfs, guid, name);
    if (matl && !matl->name.empty()) name = matl->name;
    return build_apex_material(vfs, name, matl, false, false);
}

platform::Result<LoadedProps> load_prop_models(ApexVfs& vfs, const RbspHeader& header,
                                               std::vector<DynamicProp> dynamic_props, ApexMaterialSet& set,
                                               std::vector<std::string>& notes) {
    ZEMT_TRY(std::optional<StaticPropLump> lump, read_static_prop_lump(header));
    LoadedProps out;
    std::vector<std::string> names;
    if (lump) {
        out.props = std::move(lump->props);
        names = std::move(lump->model_names);
    }
    std::unordered_map<std::string, std::uint32_t> position;
    for (std::uint32_t i = 0; i < names.size(); ++i) position[names[i]] = i;
    out.dynamic_models.reserve(dynamic_props.size());
    for (const DynamicProp& d : dynamic_props) {
        auto [it, fresh] = position.try_emplace(d.model, std::uint32_t(names.size()));
        if (fresh) names.push_back(d.model);
        out.dynamic_models.push_back(it->second);
    }
    out.dynamic_props = std::move(dynamic_props);

    std::vector<platform::Result<ApexModel>> read = platform::pool::map<platform::Result<ApexModel>>(
        names.size(), [&](std::size_t i) { return load_prop_model_task(vfs, names[i]); });

    std::vector<std::uint64_t> guids;
    for (const auto& r : read)
        if (r) guids.insert(guids.end(), r->materials.begin(), r->materials.end());
    std::sort(guids.begin(), guids.end());
    guids.erase(std::unique(guids.begin(), guids.end()), guids.end());
    std::vector<ApexMaterial> materials = platform::pool::map<ApexMaterial>(
        guids.size(), [&](std::size_t i) { return prop_material_for_guid(vfs, guids[i]); });
    std::unordered_map<std::uint64_t, std::uint32_t> index;
    for (std::size_t i = 0; i < guids.size(); ++i) index[guids[i]] = add_apex_material(set, std::move(materials[i]));

    std::vector<std::string> failures;
    std::uint64_t decoded = 0;
    out.models.reserve(read.size());
    for (auto& r : read) {
        if (!r) {
            failures.push_back(r.error().to_string());
            out.models.emplace_back(failures.back());
            continue;
        }
        ++decoded;
        PropModel pm;
        pm.model = std::move(*r);
        pm.material_indices.reserve(pm.model.materials.size());
        for (std::uint64_t g : pm.model.materials) pm.material_indices.push_back(index.at(g));
        for (ModelLod& lod : pm.model.lods)
            for (ModelMesh& mesh : lod.meshes) {
                if (mesh.material_slot >= pm.material_indices.size()) continue;
                const std::uint32_t m = pm.material_indices[mesh.material_slot];
                if (m < set.blended.size() && set.blended[m])
                    for (IrVertex& v : mesh.vertices) v.alpha_cut = std::uint8_t(255 - v.color[3]);
            }
        out.models.emplace_back(std::move(pm));
    }
    notes.push_back(fmt::format("{} prop models decoded, {} prop materials", decoded, guids.size()));
    if (!failures.empty()) {
        notes.push_back(fmt::format("{} prop models could not be read", failures.size()));
        for (std::size_t i = 0; i < failures.size() && i < kMaxPropModelFailureNotes; ++i)
            notes.push_back("prop model: " + failures[i]);
    }
    return out;
}

// ---- Placement ------------------------------------------------------------

std::array<Vec3f, 3> prop_rotation(const Vec3f& angles) {
    const float k = 0.017453292f;
    const float p = angles[0] * k, y = angles[1] * k, r = angles[2] * k;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r),
                cr = std::cos(r);
    return {Vec3f{cp * cy, cp * sy, -sp}, Vec3f{sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp},
            Vec3f{cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp}};
}

PlacementKey placement_key(std::uint64_t model, const Vec3f& origin, const Vec3f& angles, float scale) {
    PlacementKey k;
    k.model = model;
    for (std::size_t i = 0; i < 3; ++i) {
        k.bits[i] = std::bit_cast<std::uint32_t>(origin[i]);
        k.bits[3 + i] = std::bit_cast<std::uint32_t>(angles[i]);
    }
    k.bits[6] = std::bit_cast<std::uint32_t>(scale);
    return k;
}

std::size_t door_detail_level(std::span<const std::uint64_t> triangles) {
    const std::size_t n = triangles.size();
    if (n <= 1) return 0;
    for (std::size_t i = n - 1; i >= 1; --i)
        if (triangles[i] > 199) return i;
    for (std::size_t i = n - 1; i >= 1; --i)
        if (triangles[i] > 0) return i;
    return 0;
}

namespace {

struct PlacementKeyHash {
    std::size_t operator()(const PlacementKey& k) const {
        std::uint64_t h = k.model * 0x9E3779B97F4A7C15ull;
        for (std::uint32_t b : k.bits) h = (h ^ b) * 0x100000001B3ull + (h >> 29);
        return std::size_t(h);
    }
};

// The placements seen so far: open addressing over a power-of-two table
// sized from the number of placements, so it never grows.
class PlacementSet {
public:
    explicit PlacementSet(std::size_t count) {
        std::size_t size = 16;
        while (size < 2 * count) size *= 2;
        slots_.resize(size);
        used_.resize(size, false);
    }
    // Whether `key` was new (it is entered then).
    bool insert(const PlacementKey& key) {
        const std::size_t mask = slots_.size() - 1;
        std::uint64_t h = PlacementKeyHash{}(key);
        h = (h ^ (h >> 32)) * 0xBF58476D1CE4E5B9ull;
        for (std::size_t i = std::size_t(h ^ (h >> 29)) & mask;; i = (i + 1) & mask) {
            if (!used_[i]) {
                used_[i] = true;
                slots_[i] = key;
                return true;
            }
            if (slots_[i] == key) return false;
        }
    }

private:
    std::vector<PlacementKey> slots_;
    std::vector<bool> used_;
};

Vec3f turn(const std::array<Vec3f, 3>& r, const Vec3f& v) {
    return {r[0][0] * v[0] + r[1][0] * v[1] + r[2][0] * v[2], r[0][1] * v[0] + r[1][1] * v[1] + r[2][1] * v[2],
            r[0][2] * v[0] + r[1][2] * v[1] + r[2][2] * v[2]};
}

struct ModelState {
    std::uint64_t uses = 0;
    bool static_use = false;
    bool door_use = false;
    std::optional<std::uint32_t> placed;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> collision;  // index, flags
    std::optional<DoorModel> door;
};

}  // namespace

PlacedProps place_props(LoadedProps loaded, std::span<const std::uint32_t> material_map,
                        std::vector<std::string>& notes, PropCounters& counters, bool keep_ground_cover) {
    const std::size_t n = loaded.models.size();
    std::vector<ModelState> state(n);
    for (const StaticPropRecord& r : loaded.props) {
        if (r.model >= n) continue;
        ++state[r.model].uses;
        state[r.model].static_use = true;
    }
    for (std::size_t i = 0; i < loaded.dynamic_props.size(); ++i) {
        ModelState& st = state[loaded.dynamic_models[i]];
        ++st.uses;
        (loaded.dynamic_props[i].door ? st.door_use : st.static_use) = true;
    }
    auto mapped = [&](std::uint32_t m) { return m < material_map.size() ? material_map[m] : m; };

    PlacedProps out;
    std::uint64_t ground_models = 0, ground_placements = 0, ladders = 0, finest = 0, collision_left_out = 0;
    std::vector<std::string> door_lines;
    for (std::size_t m = 0; m < n; ++m) {
        PropModel* pm = std::get_if<PropModel>(&loaded.models[m]);
        if (!pm) continue;
        ApexModel& model = pm->model;
        if (!keep_ground_cover && is_ground_cover_name(model.name)) {
            ++ground_models;
            ground_placements += state[m].uses;
            continue;
        }
        const std::uint32_t surface = surface_kind_from_name(model.surface);
        std::vector<IrSurface> meshes;
        std::vector<IrPropLod> lods;
        std::vector<std::uint64_t> level_triangles;
        std::vector<float> distances;
        for (ModelLod& lod : model.lods) {
            if (!(lod.distance >= 0.0f)) continue;
            IrPropLod l;
            l.first = std::uint32_t(meshes.size());
            std::uint64_t tris = 0;
            for (ModelMesh& mesh : lod.meshes) {
                if (mesh.material_slot >= pm->material_indices.size()) continue;
                IrSurface s;
                s.material = mapped(pm->material_indices[mesh.material_slot]);
                tris += mesh.indices.size() / 3;
                s.vertices = std::move(mesh.vertices);
                s.indices = std::move(mesh.indices);
                meshes.push_back(std::move(s));
            }
            l.count = std::uint32_t(meshes.size()) - l.first;
            if (lods.empty()) finest += tris;
            lods.push_back(l);
            level_triangles.push_back(tris);
            distances.push_back(lod.distance);
        }
        for (std::size_t i = 0; i < lods.size(); ++i)
            lods[i].distance = i + 1 < lods.size() ? 9.6f * distances[i + 1] : std::numeric_limits<float>::infinity();
        if (lods.empty() || lods[0].count == 0) continue;
        if (state[m].door_use) {
            const std::size_t level = door_detail_level(level_triangles);
            door_lines.push_back(fmt::format("door {} drawn at detail {} of {}: {} triangles over {} meshes", model.name,
                                             level, lods.size(), level_triangles[level], lods[level].count));
            DoorModel d;
            constexpr float inf = std::numeric_limits<float>::infinity();
            Vec3f lo{inf, inf, inf}, hi{-inf, -inf, -inf};
            for (const CollisionPart& part : model.collision.parts)
                for (const Vec3f& v : part.vertices)
                    for (std::size_t a = 0; a < 3; ++a) {
                        lo[a] = std::min(lo[a], v[a]);
                        hi[a] = std::max(hi[a], v[a]);
                    }
            if (lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2]) {
                for (int c = 0; c < 8; ++c)
                    d.corners.push_back({(c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1], (c & 4) ? hi[2] : lo[2]});
                d.hull_faces = hull_from_points(d.corners).faces;
            }
            d.meshes.assign(meshes.begin() + lods[level].first, meshes.begin() + lods[level].first + lods[level].count);
            d.flags = surface | (model.collision.parts.empty() ? 0u : model.collision.parts[0].flags);
            state[m].door = std::move(d);
        }
        if (!state[m].static_use) continue;
        if (lods.size() == 1)
            lods.clear();
        else
            ++ladders;
        if (!model.collision.parts.empty()) {
            CollisionPart& first = model.collision.parts[0];
            IrCollisionModel c;
            c.name = model.name;
            c.points = std::move(first.vertices);
            c.triangles.reserve(first.indices.size() / 3);
            for (std::size_t i = 0; i + 2 < first.indices.size(); i += 3)
                c.triangles.push_back({first.indices[i], first.indices[i + 1], first.indices[i + 2]});
            state[m].collision = std::make_pair(std::uint32_t(out.collision_models.size()), first.flags | surface);
            out.collision_models.push_back(std::move(c));
            for (std::size_t i = 1; i < model.collision.parts.size(); ++i)
                collision_left_out += model.collision.parts[i].indices.size() / 3;
        }
        IrPropModel pmodel;
        pmodel.name = model.name;
        pmodel.surfaces = std::move(meshes);
        pmodel.lods = std::move(lods);
        pmodel.mass = model.mass;
        pmodel.surface = std::uint8_t(surface >> 1);
        state[m].placed = std::uint32_t(out.models.size());
        out.models.push_back(std::move(pmodel));
    }

    PlacementSet placed(loaded.props.size() + loaded.dynamic_props.size());
    out.props.reserve(loaded.props.size() + loaded.dynamic_props.size());
    std::uint64_t without_model = 0, duplicates = 0, solid_placements = 0, skinned = 0;
    auto place = [&](std::size_t m, const Vec3f& origin, const Vec3f& angles, float scale, bool solid_flag,
                     std::int32_t entity) {
        const ModelState& st = state[m];
        const bool solid = st.collision.has_value() && solid_flag;
        solid_placements += solid ? 1 : 0;
        IrProp p;
        p.kind = solid ? kPropWithCollider : 0;
        p.collision_model = solid ? st.collision->first : 0;
        p.model = *st.placed;
        p.position = origin;
        p.rotation = prop_rotation(angles);
        p.scale = scale;
        p.entity = entity;
        p.collider_flags = solid ? st.collision->second : 0;
        p.motion = 0;
        p.solidity = solid_flag ? 0 : 2;
        out.props.push_back(p);
    };
    for (const StaticPropRecord& r : loaded.props) {
        if (r.model >= n || !state[r.model].placed) {
            ++without_model;
            continue;
        }
        if (!placed.insert(placement_key(r.model, r.origin, r.angles, r.scale))) {
            ++duplicates;
            continue;
        }
        place(r.model, r.origin, r.angles, r.scale, r.solid != 0, -1);
    }
    const std::size_t static_count = out.props.size();
    for (std::size_t i = 0; i < loaded.dynamic_props.size(); ++i) {
        const DynamicProp& d = loaded.dynamic_props[i];
        const std::size_t m = loaded.dynamic_models[i];
        if (d.door) {
            const ModelState& st = state[m];
            if (!st.door) {
                ++without_model;
                continue;
            }
            const std::array<Vec3f, 3> r = prop_rotation(d.angles);
            constexpr float big = std::numeric_limits<float>::max();
            Vec3 lo{big, big, big}, hi{-big, -big, -big};
            auto grow = [&](const Vec3f& p) {
                const Vec3 q{p[0], p[2], -p[1]};
                lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
                hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
            };
            auto place_point = [&](const Vec3f& q) {
                const Vec3f t = turn(r, {d.scale * q[0], d.scale * q[1], d.scale * q[2]});
                return Vec3f{d.origin[0] + t[0], d.origin[1] + t[1], d.origin[2] + t[2]};
            };
            IrModel door_model;
            for (const IrSurface& s : st.door->meshes) {
                IrFace f;
                f.vertices.reserve(s.vertices.size());
                for (const IrVertex& v : s.vertices) {
                    IrVertex w = v;
                    w.position = place_point(v.position);
                    w.normal = turn(r, v.normal);
                    if (v.tangent) {
                        const Vec3f t = turn(r, {v.tangent->x, v.tangent->y, v.tangent->z});
                        w.tangent = IrTangent{t[0], t[1], t[2], v.tangent->w};
                    }
                    grow(w.position);
                    f.vertices.push_back(w);
                }
                f.indices = s.indices;
                f.material = s.material;
                f.lightmap_mode = kLightmapFullbright;
                door_model.faces.push_back(std::move(f));
            }
            if (st.door->hull_faces.size() > 3) {
                IrMeshHull hull;
                for (const Vec3f& c : st.door->corners) {
                    hull.points.push_back(place_point(c));
                    grow(hull.points.back());
                }
                hull.faces = st.door->hull_faces;
                hull.flags = st.door->flags;
                hull.kind = ColliderKind::Prop;
                door_model.mesh_hulls.push_back(std::move(hull));
            }
            Door door;
            door.model = std::uint32_t(out.doors.size()) + 1;
            door.kind = Swing{{d.origin[0], d.origin[2], -d.origin[1]}, 90.0f, {0.0f, 1.0f, 0.0f}};
            door.speed = 200.0f;
            door.wait = -1.0f;
            door.trigger = DoorTrigger::Use;
            door.lo = lo;
            door.hi = hi;
            out.door_models.push_back(std::move(door_model));
            out.doors.push_back(std::move(door));
            continue;
        }
        if (!state[m].placed) {
            ++without_model;
            continue;
        }
        if (!placed.insert(placement_key(m, d.origin, d.angles, d.scale))) {
            ++duplicates;
            continue;
        }
        if (d.skin != 0) ++skinned;
        place(m, d.origin, d.angles, d.scale, d.solid, std::int32_t(d.entity));
    }

    counters.props = out.props.size();
    counters.prop_models = out.models.size();
    notes.push_back(fmt::format("{} props and {} doors placed by entities", out.props.size() - static_count,
                                out.doors.size()));
    if (skinned != 0)
        notes.push_back(fmt::format("{} entity props ask for a skin other than the first and are drawn with it", skinned));
    if (ground_models != 0)
        notes.push_back(fmt::format("{} ground-cover props of {} models left out: grass, plants, shrubs and vines",
                                    ground_placements, ground_models));
    notes.insert(notes.end(), door_lines.begin(), door_lines.end());
    notes.push_back(fmt::format("{} props of {} models ({} with a detail ladder), {} triangles at the finest detail",
                                out.props.size(), out.models.size(), ladders, finest));
    std::uint64_t collision_triangles = 0;
    for (const IrCollisionModel& c : out.collision_models) collision_triangles += c.triangles.size();
    notes.push_back(fmt::format("{} solid placements over {} collision models of {} triangles", solid_placements,
                                out.collision_models.size(), collision_triangles));
    if (without_model != 0) notes.push_back(fmt::format("{} placements name a model that did not decode", without_model));
    if (duplicates != 0)
        notes.push_back(fmt::format("{} props left out: another is placed at the same spot and angle", duplicates));
    if (collision_left_out != 0)
        notes.push_back(fmt::format(
            "{} prop collision triangles left out: they stop something other than the rest of their model",
            collision_left_out));
    return out;
}

}  // namespace zemt::bake::apex
