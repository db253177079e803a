#include "zemt-bake/tests/common_oa_world.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/bake/played_area.hpp"

namespace zemt::bake::testworld {

namespace fs = std::filesystem;

std::vector<fs::path> openarena_archives() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(kOpenArenaDir, ec), end; !ec && it != end; it.increment(ec)) {
        auto ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".pk3" && it->is_regular_file()) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::vector<std::pair<std::string, std::string>>> parse_entities(std::string_view text) {
    std::vector<std::vector<std::pair<std::string, std::string>>> out;
    std::size_t i = 0;
    auto quoted = [&](std::string& s) {
        while (i < text.size() && text[i] != '"' && text[i] != '}') ++i;
        if (i >= text.size() || text[i] != '"') return false;
        std::size_t end = text.find('"', i + 1);
        if (end == std::string_view::npos) return false;
        s.assign(text.substr(i + 1, end - i - 1));
        i = end + 1;
        return true;
    };
    while (true) {
        i = text.find('{', i);
        if (i == std::string_view::npos) break;
        ++i;
        std::vector<std::pair<std::string, std::string>> e;
        while (true) {
            std::string k, v;
            if (!quoted(k) || !quoted(v)) break;
            e.emplace_back(std::move(k), std::move(v));
        }
        out.push_back(std::move(e));
        i = text.find('}', i);
        if (i == std::string_view::npos) break;
        ++i;
    }
    return out;
}

static Vec3 y_up(float x, float y, float z) { return {x, z, -y}; }

OaWorld oa_world_from_ibsp(std::string map, const q3::Ibsp& bsp) {
    constexpr std::int32_t kSolid = 1, kPlayerClip = 0x10000, kSurfSky = 0x4;
    OaWorld w;
    w.map = std::move(map);
    if (!bsp.models.empty()) {
        const auto& m = bsp.models[0];
        Vec3 a = y_up(m.mins[0], m.mins[1], m.mins[2]), b = y_up(m.maxs[0], m.maxs[1], m.maxs[2]);
        w.bounds = {{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)},
                    {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}};
        const std::int64_t first = m.first_brush, count = m.num_brushes;
        for (std::int64_t bi = first; bi >= 0 && bi < first + count &&
                                      bi < static_cast<std::int64_t>(bsp.brushes.size());
             ++bi) {
            const q3::BspBrush& br = bsp.brushes[static_cast<std::size_t>(bi)];
            if (br.shader < 0 || static_cast<std::size_t>(br.shader) >= bsp.shaders.size()) continue;
            const std::int32_t contents = bsp.shaders[static_cast<std::size_t>(br.shader)].contents;
            if ((contents & (kSolid | kPlayerClip)) == 0) continue;
            auto box = q3::brush_box(bsp, bi);
            if (!box) {
                ++w.skipped_brushes;
                continue;
            }
            Collider c;
            Planes planes;
            bool sky = (bsp.shaders[static_cast<std::size_t>(br.shader)].surface_flags & kSurfSky) != 0;
            for (std::int32_t s = 0; s < br.num_sides; ++s) {
                const auto& side = bsp.brush_sides[static_cast<std::size_t>(br.first_side + s)];
                const auto& p = bsp.planes[static_cast<std::size_t>(side.plane)];
                planes.planes.push_back({y_up(p.normal[0], p.normal[1], p.normal[2]), p.dist});
                if (side.shader >= 0 && static_cast<std::size_t>(side.shader) < bsp.shaders.size() &&
                    (bsp.shaders[static_cast<std::size_t>(side.shader)].surface_flags & kSurfSky) != 0)
                    sky = true;
            }
            c.shape = std::move(planes);
            c.lo = {box->mins[0], box->mins[2], -box->maxs[1]};
            c.hi = {box->maxs[0], box->maxs[2], -box->mins[1]};
            if (sky) c.flags |= collider_flag::sky;
            if ((contents & kSolid) == 0) c.flags |= collider_flag::shootthrough;
            w.sim.colliders.push_back(std::move(c));
        }
    }
    for (const auto& e : parse_entities(bsp.entities)) {
        std::string_view cls, origin, angle;
        for (const auto& [k, v] : e) {
            if (k == "classname") cls = v;
            if (k == "origin") origin = v;
            if (k == "angle") angle = v;
        }
        Spawn s;
        if (cls == "info_player_deathmatch") {
            s.kind = SpawnKind::Deathmatch;
        } else if (cls == "info_player_start") {
            s.kind = SpawnKind::Start;
        } else if (cls == "team_CTF_redspawn" || cls == "team_CTF_redplayer") {
            s.kind = SpawnKind::Team;
            s.team = "red";
        } else if (cls == "team_CTF_bluespawn" || cls == "team_CTF_blueplayer") {
            s.kind = SpawnKind::Team;
            s.team = "blue";
        } else {
            continue;
        }
        float o[3] = {0, 0, 0};
        std::string text(origin);
        char* p = text.data();
        for (float& v : o) v = std::strtof(p, &p);
        s.pos = y_up(o[0], o[1], o[2] - 24.0f);
        s.yaw = angle.empty() ? 0.0f : std::strtof(std::string(angle).c_str(), nullptr);
        w.sim.spawns.push_back(std::move(s));
    }
    w.sim.bounds = w.bounds;
    w.world = trace::build_sim_world(w.sim);
    return w;
}

std::optional<q3::Ibsp> read_oa_bsp(std::string_view map) {
    const std::string key = "maps/" + std::string(map) + ".bsp";
    std::optional<Pk3ArchivePtr> found;
    for (const auto& path : openarena_archives()) {
        auto a = open_zip(path);
        if (a && (*a)->entries.contains(key)) found = *a;
    }
    if (!found) return std::nullopt;
    auto bytes = pk3_read_entry(**found, key);
    if (!bytes) return std::nullopt;
    auto bsp = q3::read_ibsp(*bytes);
    if (!bsp) return std::nullopt;
    return std::move(*bsp);
}

platform::Result<std::optional<OaWorld>> load_oa_world(std::string_view map) {
    const std::string key = "maps/" + std::string(map) + ".bsp";
    std::optional<Pk3ArchivePtr> found;
    for (const auto& path : openarena_archives()) {
        ZEMT_TRY(Pk3ArchivePtr a, open_zip(path));
        if (a->entries.contains(key)) found = a;
    }
    if (!found) return std::optional<OaWorld>{};
    ZEMT_TRY(Bytes bytes, pk3_read_entry(**found, key));
    ZEMT_TRY(q3::Ibsp bsp, q3::read_ibsp(bytes));
    return std::optional<OaWorld>(oa_world_from_ibsp(std::string(map), bsp));
}

Aabb oa_played_area(const Sim& sim, const Aabb& level) { return played_area_bounds(sim.spawns, level); }

}  // namespace zemt::bake::testworld
