#pragma once
// A generated level for the diagnostics benchmarks (model, index, checks and
// dump): terrain batches over a square of tiles, box and hull colliders
// (pillars, floor slabs, walls), clip groups of nodraw colliders with
// symbols naming their source, spawns, teleports, breakables, doors and
// entities. Deterministic for a given size.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "zemt/level/level.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::benchgen {

struct DiagLevelSize {
    std::uint32_t tiles = 10;          // tiles per side
    std::uint32_t quads = 100;         // quads per tile side: 2 quads^2 triangles a tile
    std::uint32_t colliders = 100000;  // total colliders
    std::uint32_t entities = 10000;
    std::uint32_t spawns = 64;
};

struct GeneratedLevel {
    Level level;
    symbols::Symbols symbols;
};

namespace gen_detail {

inline std::uint32_t next(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}
inline float unit(std::uint32_t& s) { return static_cast<float>(next(s) & 0xFFFFFF) / 16777216.0f; }

inline std::vector<Plane> box_planes(Vec3 lo, Vec3 hi) {
    return {{{1, 0, 0}, hi.x}, {{-1, 0, 0}, -lo.x}, {{0, 1, 0}, hi.y},
            {{0, -1, 0}, -lo.y}, {{0, 0, 1}, hi.z}, {{0, 0, -1}, -lo.z}};
}

inline Hull box_hull(Vec3 lo, Vec3 hi) {
    Hull h;
    for (int i = 0; i < 8; ++i)
        h.points.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    const std::uint16_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : faces) {
        h.loops.insert(h.loops.end(), f, f + 4);
        h.sizes.push_back(4);
    }
    return h;
}

inline Collider box_collider(Vec3 lo, Vec3 hi, bool hull, std::uint32_t flags) {
    Collider c;
    if (hull)
        c.shape = box_hull(lo, hi);
    else
        c.shape = Planes{box_planes(lo, hi)};
    c.lo = lo;
    c.hi = hi;
    c.flags = flags;
    return c;
}

inline float terrain_height(float x, float z) { return 40.0f * std::sin(x * 0.002f) * std::cos(z * 0.0017f); }

}  // namespace gen_detail

inline GeneratedLevel generate_diag_level(const DiagLevelSize& size = {}) {
    using namespace gen_detail;
    GeneratedLevel out;
    Level& l = out.level;
    symbols::Symbols& sy = out.symbols;
    std::uint32_t seed = 0x12345678u;
    const float cell = 32.0f;
    const float tile_side = cell * static_cast<float>(size.quads);
    const float world = tile_side * static_cast<float>(size.tiles);
    l.sim.name = "generated";
    l.sim.meta.title = "Generated";
    l.sim.bounds = {{-64, -600, -64}, {world + 64, 2000, world + 64}};
    l.sim.kill_y = -500;

    // Materials and textures: 16 lightmapped terrain materials, a clip material.
    for (std::uint32_t m = 0; m < 16; ++m) {
        Material mat;
        mat.name = "textures/terrain/ground" + std::to_string(m);
        mat.texture = m;
        l.geometry.materials.push_back(mat);
        Image img;
        img.width = 128;
        img.height = 128;
        img.encoding = ImageEncoding::Bc1;
        img.mips = 1;
        img.layers = 1;
        img.bytes.assign(32 * 32 * 8, std::byte{0x11});
        l.textures.push_back(std::move(img));
    }
    // Terrain: one batch per tile, each with its own vertex grid.
    Geometry& g = l.geometry;
    const std::uint32_t side = size.quads + 1;
    g.vertices.reserve(static_cast<std::size_t>(size.tiles) * size.tiles * side * side);
    g.indices.reserve(static_cast<std::size_t>(size.tiles) * size.tiles * size.quads * size.quads * 6);
    for (std::uint32_t tz = 0; tz < size.tiles; ++tz)
        for (std::uint32_t tx = 0; tx < size.tiles; ++tx) {
            const auto base = static_cast<std::uint32_t>(g.vertices.size());
            Batch b;
            b.material = (tx + tz * size.tiles) % 16;
            b.first_index = static_cast<std::uint32_t>(g.indices.size());
            Aabb box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
            for (std::uint32_t j = 0; j < side; ++j)
                for (std::uint32_t i = 0; i < side; ++i) {
                    Vertex v{};
                    const float x = static_cast<float>(tx) * tile_side + static_cast<float>(i) * cell;
                    const float z = static_cast<float>(tz) * tile_side + static_cast<float>(j) * cell;
                    v.pos = {x, terrain_height(x, z), z};
                    v.normal = {0, 1, 0};
                    v.uv = {x / 128.0f, z / 128.0f};
                    v.lm_uv = {static_cast<float>(i) / static_cast<float>(side), static_cast<float>(j) / static_cast<float>(side)};
                    v.color = {255, 255, 255, 255};
                    box.lo = {std::min(box.lo.x, v.pos.x), std::min(box.lo.y, v.pos.y), std::min(box.lo.z, v.pos.z)};
                    box.hi = {std::max(box.hi.x, v.pos.x), std::max(box.hi.y, v.pos.y), std::max(box.hi.z, v.pos.z)};
                    g.vertices.push_back(v);
                }
            for (std::uint32_t j = 0; j < size.quads; ++j)
                for (std::uint32_t i = 0; i < size.quads; ++i) {
                    const std::uint32_t a = base + j * side + i, b1 = a + 1, c = a + side, d = c + 1;
                    // Wound so that the normal faces up.
                    for (std::uint32_t k : {a, c, b1, b1, c, d}) g.indices.push_back(k);
                }
            b.index_count = static_cast<std::uint32_t>(g.indices.size()) - b.first_index;
            b.bounds = box;
            g.batches.push_back(b);
        }

    // Symbols: one material, strings for labels.
    sy.strings = {"terrain", "clip", "pillar", "wall"};
    symbols::SymbolMaterial clip_mat;
    clip_mat.name = "common/clip";
    sy.materials.push_back(clip_mat);
    auto add_source = [&](std::uint32_t label) {
        symbols::SymbolSource s;
        s.kind = symbols::SourceKind::Brush;
        s.label = label;
        sy.sources.push_back(s);
        return static_cast<std::uint32_t>(sy.sources.size() - 1);
    };
    auto push_collider = [&](Collider c, std::uint32_t source, std::uint32_t part) {
        l.sim.colliders.push_back(std::move(c));
        sy.colliders.push_back(symbols::ColliderPart{source, part});
    };

    // Floor slabs under every tile.
    const std::uint32_t terrain_src = add_source(0);
    for (std::uint32_t tz = 0; tz < size.tiles; ++tz)
        for (std::uint32_t tx = 0; tx < size.tiles; ++tx) {
            const Vec3 lo{static_cast<float>(tx) * tile_side, -64.0f, static_cast<float>(tz) * tile_side};
            const Vec3 hi{lo.x + tile_side, -40.0f, lo.z + tile_side};
            push_collider(box_collider(lo, hi, false, 0), terrain_src, tx + tz * size.tiles);
        }
    // Clip groups: hollow shells of six nodraw walls around an empty room.
    const std::uint32_t groups = size.colliders / 200;
    for (std::uint32_t k = 0; k < groups; ++k) {
        const std::uint32_t src = add_source(1);
        sy.sources.back().material = 0;
        const float x = unit(seed) * (world - 400) + 100, z = unit(seed) * (world - 400) + 100, y = 300 + unit(seed) * 500;
        const float r = 64 + unit(seed) * 100, t = 8;
        const Vec3 lo{x - r, y - r, z - r}, hi{x + r, y + r, z + r};
        const Aabb walls[6] = {{{lo.x, lo.y, lo.z}, {lo.x + t, hi.y, hi.z}}, {{hi.x - t, lo.y, lo.z}, {hi.x, hi.y, hi.z}},
                               {{lo.x, lo.y, lo.z}, {hi.x, lo.y + t, hi.z}}, {{lo.x, hi.y - t, lo.z}, {hi.x, hi.y, hi.z}},
                               {{lo.x, lo.y, lo.z}, {hi.x, hi.y, lo.z + t}}, {{lo.x, lo.y, hi.z - t}, {hi.x, hi.y, hi.z}}};
        for (std::uint32_t w = 0; w < 6; ++w)
            push_collider(box_collider(walls[w].lo, walls[w].hi, false, collider_flag::nodraw), src, w);
    }
    // Pillars and walls, boxes and hulls alternating, until the count is reached.
    const std::uint32_t pillar_src = add_source(2);
    std::uint32_t part = 0;
    while (l.sim.colliders.size() < size.colliders) {
        const float x = unit(seed) * world, z = unit(seed) * world;
        const float w = 8 + unit(seed) * 120, d = 8 + unit(seed) * 120, h = 16 + unit(seed) * 300;
        const float y = terrain_height(x, z) - 8;
        const bool hull = (part & 1) != 0;
        std::uint32_t flags = 0;
        if (part % 97 == 0) flags |= collider_flag::ladder;
        if (part % 89 == 0) flags |= collider_flag::playerthrough;
        Collider c = box_collider({x, y, z}, {x + w, y + h, z + d}, hull, flags);
        c.material = part % 16;
        c.source = 0;
        push_collider(std::move(c), pillar_src, part++);
    }
    l.sim.collider_sources = {"generated pillars"};

    // Breakables and doors own some pillars and batches.
    for (std::uint32_t k = 0; k < 200; ++k) {
        const std::uint32_t ci = size.tiles * size.tiles + groups * 6 + k * 7;
        if (ci >= l.sim.colliders.size()) break;
        Breakable br;
        br.kind = static_cast<BreakableKind>(k % 7);
        br.health = 50;
        br.lo = l.sim.colliders[ci].lo;
        br.hi = l.sim.colliders[ci].hi;
        br.stages.push_back(BreakableStage{50, {k % static_cast<std::uint32_t>(g.batches.size())}, {ci}});
        l.sim.colliders[ci].breakable = k;
        l.sim.breakables.push_back(br);
    }
    for (std::uint32_t k = 0; k < 100; ++k) {
        const std::uint32_t ci = size.tiles * size.tiles + groups * 6 + 2000 + k * 5;
        if (ci >= l.sim.colliders.size()) break;
        Door dr;
        Slide s;
        s.dir = {0, 1, 0};
        s.distance = 96;
        dr.kind = s;
        dr.speed = 100;
        dr.wait = 2;
        dr.lo = l.sim.colliders[ci].lo;
        dr.hi = l.sim.colliders[ci].hi;
        dr.trigger_box = Aabb{{dr.lo.x - 64, dr.lo.y, dr.lo.z - 64}, {dr.hi.x + 64, dr.hi.y, dr.hi.z + 64}};
        l.sim.colliders[ci].door = k;
        l.sim.doors.push_back(dr);
    }
    // Spawns on the terrain, teleports between them.
    for (std::uint32_t k = 0; k < size.spawns; ++k) {
        Spawn s;
        const float x = 200 + unit(seed) * (world - 400), z = 200 + unit(seed) * (world - 400);
        s.pos = {x, terrain_height(x, z) + 2, z};
        s.yaw = static_cast<float>(k * 37 % 360);
        s.kind = k % 8 == 0 ? SpawnKind::Team : SpawnKind::Deathmatch;
        if (s.kind == SpawnKind::Team) s.team = k % 16 == 0 ? "red" : "blue";
        l.sim.spawns.push_back(s);
    }
    for (std::uint32_t k = 0; k < 32; ++k) {
        TeleportDest d;
        const float x = 300 + unit(seed) * (world - 600), z = 300 + unit(seed) * (world - 600);
        d.pos = {x, terrain_height(x, z) + 8, z};
        l.sim.teleport_dests.push_back(d);
        Trigger t;
        t.kind = Teleport{k};
        const float tx = 300 + unit(seed) * (world - 600), tz = 300 + unit(seed) * (world - 600);
        t.lo = {tx, terrain_height(tx, tz), tz};
        t.hi = {tx + 64, t.lo.y + 96, tz + 64};
        l.sim.triggers.push_back(t);
    }
    for (std::uint32_t k = 0; k < 16; ++k) {
        Trigger t;
        t.kind = Push{{0, 800, 200}};
        const float tx = unit(seed) * world, tz = unit(seed) * world;
        t.lo = {tx, terrain_height(tx, tz), tz};
        t.hi = {tx + 64, t.lo.y + 32, tz + 64};
        l.sim.triggers.push_back(t);
    }
    // Entities: a spread of classes with origins, targets and names.
    const char* classes[] = {"info_player_deathmatch", "light", "weapon_rocketlauncher", "item_health",
                             "target_position", "trigger_multiple", "func_door", "misc_model", "ammo_shells",
                             "custom_thing"};
    for (std::uint32_t k = 0; k < size.entities; ++k) {
        Entity e;
        e.classname = classes[k % 10];
        const float x = unit(seed) * world, z = unit(seed) * world;
        e.keys.push_back({"classname", e.classname});
        e.keys.push_back({"origin", std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(-z)) + " 64"});
        if (k % 5 == 0) e.keys.push_back({"target", "t" + std::to_string(k / 5)});
        if (k % 5 == 1) e.keys.push_back({"targetname", "t" + std::to_string(k / 5)});
        l.entities.push_back(std::move(e));
    }
    // Lighting: one profile, one lightmap page.
    l.lighting.profiles.push_back(default_lighting_profile());
    l.lighting.profiles[0].lightmap = 0;
    Lightmap lm;
    lm.color.width = 256;
    lm.color.height = 256;
    lm.color.encoding = ImageEncoding::Bc1;
    lm.color.mips = 1;
    lm.color.layers = 1;
    lm.color.bytes.assign(64 * 64 * 8, std::byte{0x22});
    lm.gain = 1;
    l.lightmaps.push_back(std::move(lm));

    sy.level.name = l.sim.name;
    sy.level.colliders = static_cast<std::uint32_t>(l.sim.colliders.size());
    sy.level.batches = static_cast<std::uint32_t>(g.batches.size());
    sy.level.triangles = static_cast<std::uint32_t>(g.indices.size() / 3);
    sy.level.materials = static_cast<std::uint32_t>(g.materials.size());
    return out;
}

}  // namespace zemt::benchgen
