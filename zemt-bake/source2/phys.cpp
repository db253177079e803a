#include "zemt-bake/source2/phys.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/source2/surfaces.hpp"
#include "zemt-bake/source2/world.hpp"

namespace zemt::bake::source2 {

namespace {

std::string phys_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A shape's index: negative values (a UInt past the signed range included),
// absence and non-numbers give 0; the low 32 bits of the rest.
std::uint32_t phys_index(const Kv3Value& shape, std::string_view key) {
    const Kv3Value* v = shape.find(key);
    if (v == nullptr) return 0;
    const auto n = kv3_as_i64(v);
    return n && *n > 0 ? static_cast<std::uint32_t>(*n) : 0;
}

const Kv3Blob* phys_blob(const Kv3Value* v) { return v != nullptr ? v->get_if<Kv3Blob>() : nullptr; }

std::vector<Vec3f> phys_points(const Kv3Blob* blob) {
    std::vector<Vec3f> out;
    if (blob == nullptr) return out;
    const std::size_t n = blob->size() / 12;
    out.resize(n);
    if (n > 0) std::memcpy(out.data(), blob->data(), n * 12);  // little-endian f32 triples
    return out;
}

void phys_add_unresolved(std::vector<std::uint32_t>& unresolved, std::uint32_t h) {
    if (std::find(unresolved.begin(), unresolved.end(), h) == unresolved.end()) unresolved.push_back(h);
}

// A hull as read, and whether its faces are to be rebuilt from its vertices.
struct PhysReadHull {
    PhysicsHull hull;
    bool rebuild = false;
};

// Too large: a hull of more vertices than the format can describe.
std::optional<PhysReadHull> phys_read_hull(const Kv3Value& element, bool& too_large) {
    PhysReadHull read;
    PhysicsHull& hull = read.hull;
    hull.collision_attribute = phys_index(element, "m_nCollisionAttributeIndex");
    hull.surface_property = phys_index(element, "m_nSurfacePropertyIndex");
    const Kv3Value* h = element.find("m_Hull");
    if (h == nullptr || !h->is<Kv3Object>()) return std::nullopt;
    const Kv3Value* positions = h->find("m_VertexPositions");
    hull.vertices = phys_points(phys_blob(positions != nullptr ? positions : h->find("m_Vertices")));
    too_large = hull.vertices.size() > kPhysicsHullMaxVertices;
    if (hull.vertices.size() < 4 || too_large) return std::nullopt;

    const Kv3Blob* edges = phys_blob(h->find("m_Edges"));
    const std::size_t edge_count = edges != nullptr ? edges->size() / 4 : 0;
    // Faces name their first half-edge, and half-edges the next one, by one
    // byte: a walk reaches none past the first kPhysicsHullMaxHalfEdges, so
    // it stops after that many steps (more would only go round its loop
    // again), and a list of more faces names some first half-edge twice and
    // is rebuilt like a broken one. Unbounded, a blob of n half-edges and one
    // of n faces would make n x n corners.
    const std::size_t walk_steps = std::min(edge_count, kPhysicsHullMaxHalfEdges);
    const auto next_of = [&](std::size_t e) { return std::to_integer<std::size_t>((*edges)[4 * e]); };
    const auto vertex_of = [&](std::size_t e) { return std::to_integer<std::uint32_t>((*edges)[4 * e + 2]); };
    bool rebuild = false;
    if (const Kv3Blob* faces = phys_blob(h->find("m_Faces")); faces != nullptr && faces->size() > kPhysicsHullMaxHalfEdges) {
        rebuild = true;
    } else if (faces != nullptr) {
        for (std::byte first_byte : *faces) {
            const std::size_t first = std::to_integer<std::size_t>(first_byte);
            std::vector<std::uint32_t> polygon;
            std::size_t cur = first;
            for (std::size_t steps = 0; cur < edge_count && steps < walk_steps; ++steps) {
                polygon.push_back(vertex_of(cur));
                cur = next_of(cur);
                if (cur == first) break;
            }
            if (polygon.size() < 3) continue;
            for (std::uint32_t v : polygon) rebuild = rebuild || v >= hull.vertices.size();
            hull.faces.push_back(std::move(polygon));
        }
    }
    read.rebuild = rebuild || hull.faces.size() < 4;
    return read;
}

std::optional<PhysicsMesh> phys_read_mesh(const Kv3Value& element) {
    PhysicsMesh mesh;
    mesh.collision_attribute = phys_index(element, "m_nCollisionAttributeIndex");
    mesh.surface_property = phys_index(element, "m_nSurfacePropertyIndex");
    const Kv3Value* m = element.find("m_Mesh");
    if (m == nullptr || !m->is<Kv3Object>()) return std::nullopt;
    mesh.vertices = phys_points(phys_blob(m->find("m_Vertices")));
    const Kv3Blob* tris = phys_blob(m->find("m_Triangles"));
    const std::size_t ints = tris != nullptr ? tris->size() / 4 : 0;
    std::vector<std::uint32_t> materials;
    const std::span<const Kv3Value> mats = kv3_get_array(*m, "m_Materials");
    const bool use_materials = !mats.empty() && mats.size() * 3 == ints;
    for (std::size_t t = 0; t < ints / 3; ++t) {
        std::int32_t idx[3];
        std::memcpy(idx, tris->data() + 12 * t, 12);
        bool ok = true;
        for (std::int32_t i : idx) ok = ok && i >= 0 && static_cast<std::size_t>(i) < mesh.vertices.size();
        if (!ok) continue;
        mesh.triangles.push_back({static_cast<std::uint32_t>(idx[0]), static_cast<std::uint32_t>(idx[1]),
                                  static_cast<std::uint32_t>(idx[2])});
        if (use_materials) {
            const auto n = kv3_as_i64(&mats[t]);
            mesh.materials.push_back(n ? static_cast<std::uint32_t>(*n) : 0);
        }
    }
    if (mesh.triangles.empty()) return std::nullopt;
    return mesh;
}

bool phys_any_in(const std::vector<std::string>& tags, std::span<const std::string_view> set) {
    for (const std::string& t : tags)
        for (std::string_view s : set)
            if (t == s) return true;
    return false;
}
bool phys_in(std::string_view tag, std::span<const std::string_view> set) {
    for (std::string_view s : set)
        if (tag == s) return true;
    return false;
}

constexpr std::string_view kPhysNonSolidGroups[] = {"trigger", "debris", "nonsolid"};
constexpr std::string_view kPhysPlayerTags[] = {"player", "csgo_player", "csgo_player_movement"};
constexpr std::string_view kPhysPlayerWith[] = {"player", "default", "playerclip", "csgo_player",
                                                                     "csgo_player_movement"};
constexpr std::string_view kPhysSolidAs[] = {
    "solid", "window", "default", "playerclip", "passbullets", "citadel_skyclip", "csgo_opaque_player_clip"};
constexpr std::string_view kPhysSpecialAs[] = {
    "sky",          "water",           "debris",          "weapon",           "npcclip",           "trigger",
    "blocklos",     "navignore",       "projectile",      "blocklight",       "blocksound",        "blocksmoke",
    "grenadeclip",  "citadel_foliage", "csgo_blocksmoke", "csgo_smoke_clip",  "citadel_obscured",  "csgo_grenadeclip",
    "csgo_grenade_clip", "citadel_blockcamera", "citadel_camera_can_pass_through"};
constexpr std::string_view kPhysBulletClipAs[] = {"npcclip", "passbullets", "playerclip"};
constexpr std::string_view kPhysProjectileClipAs[] = {"npcclip", "playerclip"};
constexpr std::string_view kPhysProjectileExclude[] = {"grenade", "projectile", "csgo_thrown_grenade"};
constexpr std::string_view kPhysGrenadeClips[] = {"grenadeclip", "csgo_grenadeclip", "csgo_grenade_clip"};
constexpr std::string_view kPhysLadderTags[] = {"invisibleladder", "ladderclip", "ladder"};
constexpr std::string_view kPhysSkyTag[] = {"sky"};
constexpr std::string_view kPhysShootThroughAs[] = {"npcclip", "passbullets", "playerclip"};

constexpr std::string_view kPhysTagNames[] = {
    "default", "solid", "nonsolid", "conditionallysolid", "trigger", "debris", "player", "csgo_player",
    "csgo_player_movement", "playerclip", "csgo_opaque_player_clip", "npc", "npcclip", "grenadeclip",
    "csgo_grenadeclip", "csgo_thrown_grenade", "passbullets", "bullet", "weapon", "projectile", "sky", "water",
    "ladder", "ladderclip", "invisibleladder", "navignore", "nav", "hitbox", "blocklight", "csgo_blocklight",
    "blocklos", "csgo_blocklos", "smokeclip", "blocksmoke", "csgo_blocksmoke", "csgo_smoke_clip", "csgo_team1_clip",
    "csgo_team2_clip", "csgo_hostage_clip", "csgo_drone_clip", "drone", "csgo_movement", "csgo_bullet_clip",
    "blockbullets", "csgo_blockbullets", "csgo_opaque_bullet_clip", "physicsprop", "prop", "world", "static",
    "dynamic", "vehicle", "csgo_grenade_clip", "window", "blocklight", "blocklos", "blocksound", "citadel_ability",
    "citadel_bullet", "citadel_projectile", "citadel_foliage", "citadel_blockcamera", "citadel_obscured",
    "citadel_camera_can_pass_through", "citadel_skyclip"};
static_assert(std::size(kPhysTagNames) == 65);

std::string phys_join(const std::vector<std::string>& tags) {
    if (tags.empty()) return "-";
    std::string out;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) out += '+';
        out += tags[i];
    }
    return out;
}

}  // namespace

std::uint32_t collision_group_token(std::string_view name) {
    constexpr std::uint32_t m = 0x5BD1E995u;
    std::uint32_t h = 0x31415926u ^ static_cast<std::uint32_t>(name.size());
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    std::size_t n = name.size();
    for (; n >= 4; n -= 4, p += 4) {
        std::uint32_t k = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                          std::uint32_t{p[3]} << 24;
        k *= m;
        k ^= k >> 24;
        k *= m;
        h = (h * m) ^ k;
    }
    if (n > 0) {
        if (n == 3) h ^= std::uint32_t{p[2]} << 16;
        if (n >= 2) h ^= std::uint32_t{p[1]} << 8;
        h ^= p[0];
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

const std::unordered_map<std::uint32_t, std::string_view>& collision_group_names() {
    // A function-local static: built once by the first caller, others wait.
    static const std::unordered_map<std::uint32_t, std::string_view> names = [] {
        std::unordered_map<std::uint32_t, std::string_view> m;
        for (std::string_view n : kPhysTagNames) m.insert_or_assign(collision_group_token(n), n);
        return m;
    }();
    return names;
}

std::vector<std::string> read_collision_tags(const Kv3Value& attribute, std::string_view strings_key,
                                             std::string_view hashes_key, std::vector<std::uint32_t>& unresolved) {
    std::vector<std::string> out;
    for (const Kv3Value& e : kv3_get_array(attribute, strings_key))
        if (const auto* s = e.get_if<std::string_view>()) out.push_back(phys_lower(*s));
    if (!out.empty()) return out;
    const auto& names = collision_group_names();
    for (const Kv3Value& e : kv3_get_array(attribute, hashes_key)) {
        const auto n = kv3_as_i64(&e);
        if (!n) continue;
        const auto h = static_cast<std::uint32_t>(*n);
        if (auto it = names.find(h); it != names.end()) out.emplace_back(it->second);
        else phys_add_unresolved(unresolved, h);
    }
    return out;
}

CollisionAttribute read_collision_attribute(const Kv3Value& element) {
    CollisionAttribute a;
    if (!element.is<Kv3Object>()) return a;
    const Kv3Value* gs = element.find("m_CollisionGroupString");
    if (const auto* s = gs != nullptr ? gs->get_if<std::string_view>() : nullptr; s != nullptr && !s->empty()) {
        a.group = phys_lower(*s);
    } else if (const Kv3Value* g = element.find("m_CollisionGroup")) {
        if (const auto n = kv3_as_i64(g)) {
            const auto h = static_cast<std::uint32_t>(*n);
            const auto& names = collision_group_names();
            if (auto it = names.find(h); it != names.end()) a.group = std::string(it->second);
            else phys_add_unresolved(a.unresolved, h);
        }
    }
    a.interact_as = read_collision_tags(element, "m_InteractAsStrings", "m_InteractAs", a.unresolved);
    a.interact_with = read_collision_tags(element, "m_InteractWithStrings", "m_InteractWith", a.unresolved);
    a.interact_exclude = read_collision_tags(element, "m_InteractExcludeStrings", "m_InteractExclude", a.unresolved);
    return a;
}

const CollisionAttribute& CollisionAttributes::operator[](std::size_t position) const {
    static const CollisionAttribute kEmpty;
    if (records_.size() == size_) return records_[position];
    const auto it = std::lower_bound(positions_.begin(), positions_.end(), position);
    if (it == positions_.end() || *it != position) return kEmpty;
    return records_[static_cast<std::size_t>(it - positions_.begin())];
}

std::uint64_t physics_hull_bytes(const Source2Physics& physics) {
    std::uint64_t bytes = 0;
    for (const PhysicsHull& h : physics.hulls) {
        bytes += 12 * std::uint64_t{h.vertices.size()} + 24 * std::uint64_t{h.faces.size()};
        for (const auto& f : h.faces) bytes += 4 * std::uint64_t{f.size()};
    }
    return bytes;
}

std::optional<std::string> physics_hull_note(const Source2Physics& physics, std::string_view source) {
    if (physics.hulls_too_large == 0 && physics.hulls_reduced == 0) return std::nullopt;
    return fmt::format("{}: {} physics hulls of more than {} vertices left out, {} rebuilt from their support points "
                       "past the hull build's bound",
                       source, physics.hulls_too_large, kPhysicsHullMaxVertices, physics.hulls_reduced);
}

Source2Physics read_source2_physics(const Kv3Value& root) {
    Source2Physics p;
    if (!root.is<Kv3Object>()) return p;
    for (const Kv3Value& e : kv3_get_array(root, "m_collisionAttributes")) {
        if (e.is<Kv3Object>()) p.attributes.push_back(read_collision_attribute(e));
        else p.attributes.skip();
    }
    for (const Kv3Value& e : kv3_get_array(root, "m_surfacePropertyHashes"))
        if (const auto n = kv3_as_i64(&e)) p.surface_hashes.push_back(static_cast<std::uint32_t>(*n));
    std::vector<PhysReadHull> hulls;
    for (const Kv3Value& part : kv3_get_array(root, "m_parts")) {
        const auto* obj = part.get_if<Kv3Object>();
        if (obj == nullptr || obj->empty()) continue;
        const Kv3Value* shape = part.find("m_rnShape");
        if (shape == nullptr || !shape->is<Kv3Object>()) continue;
        for (const Kv3Value& h : kv3_get_array(*shape, "m_hulls")) {
            const auto* ho = h.get_if<Kv3Object>();
            if (ho == nullptr || ho->empty()) continue;
            bool too_large = false;
            if (auto hull = phys_read_hull(h, too_large)) hulls.push_back(std::move(*hull));
            if (too_large) ++p.hulls_too_large;
        }
        for (const Kv3Value& m : kv3_get_array(*shape, "m_meshes")) {
            const auto* mo = m.get_if<Kv3Object>();
            if (mo == nullptr || mo->empty()) continue;
            if (auto mesh = phys_read_mesh(m)) p.meshes.push_back(std::move(*mesh));
        }
    }
    // The faces to rebuild, on the pool (each hull's build is bounded), then
    // the hulls in their order.
    std::vector<std::size_t> rebuilt;
    for (std::size_t i = 0; i < hulls.size(); ++i)
        if (hulls[i].rebuild) rebuilt.push_back(i);
    std::vector<char> reduced = platform::pool::map<char>(rebuilt.size(), [&](std::size_t r) {
        PhysicsHull& hull = hulls[rebuilt[r]].hull;
        HullWork work;
        hull.faces = hull_from_points(hull.vertices, work).faces;
        return static_cast<char>(work.reduced);
    });
    for (char r : reduced) p.hulls_reduced += r != 0;
    p.hulls.reserve(hulls.size());
    for (PhysReadHull& h : hulls)
        if (h.hull.faces.size() >= 4) p.hulls.push_back(std::move(h.hull));
    return p;
}

bool attribute_blocks_players(const CollisionAttribute& a) {
    if (phys_in(a.group, kPhysNonSolidGroups)) return false;
    if (phys_any_in(a.interact_exclude, kPhysPlayerTags)) return false;
    if (!a.interact_with.empty() && !phys_any_in(a.interact_with, kPhysPlayerWith)) return false;
    if (phys_any_in(a.interact_as, kPhysSolidAs)) return true;
    if (a.interact_as.empty()) return a.group != "npcclip";
    if (a.group == "npcclip") return false;
    if (phys_any_in(a.interact_as, kPhysSpecialAs)) return false;
    return true;
}

bool attribute_blocks_all_but_players(const CollisionAttribute& a) {
    if (!phys_any_in(a.interact_exclude, kPhysPlayerTags)) return false;
    CollisionAttribute copy = a;
    std::erase_if(copy.interact_exclude, [](const std::string& t) { return phys_in(t, kPhysPlayerTags); });
    if (!attribute_blocks_players(copy)) return false;
    if (a.interact_as.empty()) return true;
    return !phys_any_in(a.interact_as, kPhysBulletClipAs);
}

bool attribute_lets_projectiles_through(const CollisionAttribute& a) {
    return phys_any_in(a.interact_as, kPhysProjectileClipAs) || phys_any_in(a.interact_exclude, kPhysProjectileExclude);
}

bool attribute_keeps_collision(const CollisionAttribute& a) {
    return attribute_blocks_players(a) || attribute_blocks_all_but_players(a) ||
           phys_any_in(a.interact_as, kPhysGrenadeClips) || phys_any_in(a.interact_as, kPhysSkyTag);
}

std::uint32_t collision_attribute_flags(const CollisionFlagContext& context, std::uint32_t attribute,
                                        std::uint32_t surface) {
    std::uint32_t flags = 0;
    if (surface < context.physics.surface_hashes.size())
        flags = surface_flags_for_hash(context.surfaces, context.physics.surface_hashes[surface]);
    flags |= context.base_flags;
    if (attribute >= context.physics.attributes.size()) return flags;
    const CollisionAttribute& a = context.physics.attributes[attribute];
    const auto& as = a.interact_as;
    if (std::any_of(as.begin(), as.end(), [](const std::string& t) { return t.find("clip") != std::string::npos || t == "sky"; }))
        flags |= kS2FlagNodraw;
    if (phys_any_in(as, kPhysShootThroughAs)) flags |= kS2FlagShootThrough;
    if (attribute_lets_projectiles_through(a)) flags |= kS2FlagProjectileThrough;
    if (attribute_blocks_all_but_players(a)) flags |= kS2FlagPlayerThrough;
    if (phys_any_in(as, kPhysLadderTags)) flags |= kS2FlagLadder;
    if (phys_any_in(as, kPhysGrenadeClips) && !attribute_blocks_players(a))
        flags |= kS2FlagPlayerThrough | kS2FlagShootThrough;
    if (phys_any_in(as, kPhysSkyTag)) {
        flags |= kS2FlagSky;
        if (!attribute_blocks_players(a)) flags |= kS2FlagPlayerThrough;
    }
    return flags;
}

std::string collision_attribute_name(const CollisionAttribute& a) {
    std::string out = fmt::format("{} as {} with {} not {}", a.group.empty() ? "?" : a.group, phys_join(a.interact_as),
                                  phys_join(a.interact_with), phys_join(a.interact_exclude));
    if (!a.unresolved.empty()) {
        out += " unresolved ";
        for (std::size_t i = 0; i < a.unresolved.size(); ++i) {
            if (i > 0) out += '+';
            out += std::to_string(a.unresolved[i]);
        }
    }
    return out;
}

}  // namespace zemt::bake::source2
