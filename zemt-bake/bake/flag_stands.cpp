#include "zemt-bake/bake/flag_stands.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {

namespace {

using trace::operator+;
using trace::operator-;

constexpr float kStandHalf = 16.0f;     // half the stand's width and depth
constexpr float kStandHeight = 32.0f;
constexpr float kProbeBelow = 192.0f;   // how far the ground probe reaches below the lowest spawn
constexpr float kGroundMinNormalY = 0.7f;
constexpr float kGroundBand = 64.0f;    // the ground may lie this far below the lowest or above the highest spawn

// Spawns whose match types leave out capture the flag do not make teams;
// spawns without match types do.
bool serves_ctf(const Spawn& s) { return !s.gametypes || (*s.gametypes & game_type::capture_the_flag) != 0; }

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// The distance test of the links, in f32 as the positions are.
bool linked(Vec3 a, Vec3 b) { return trace::length(a - b) <= kFlagClusterLink; }

// A cell of twice the link distance: two linked positions lie in the same or
// neighbouring cells on every axis, whatever the rounding of their distance.
using CellKey = std::tuple<double, double, double>;
CellKey cell_key(Vec3 p) {
    constexpr double s = 2.0 * kFlagClusterLink;
    return {std::floor(p.x / s), std::floor(p.y / s), std::floor(p.z / s)};
}

}  // namespace

std::string flag_team_key(std::string_view team) {
    std::string key(trim_unicode_space(team));
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

FlagTeams flag_teams(std::span<const Spawn> spawns) {
    FlagTeams teams;
    for (const Spawn& s : spawns) {
        if (!s.team || !serves_ctf(s)) continue;
        const std::string_view trimmed = trim_unicode_space(*s.team);
        if (trimmed.empty()) continue;
        auto [it, fresh] = teams.try_emplace(flag_team_key(trimmed));
        if (fresh) it->second.name = std::string(trimmed);
        it->second.positions.push_back(s.pos);
    }
    return teams;
}

std::vector<std::vector<std::uint32_t>> flag_clusters(std::span<const Vec3> positions) {
    const std::size_t m = positions.size();
    std::vector<std::uint32_t> parent(m);
    std::iota(parent.begin(), parent.end(), 0u);
    // Every linked pair joins its two sets, the smaller root becoming the
    // parent, so a set's root is its lowest-numbered position and the sets do
    // not depend on the order the pairs are met in. Candidate pairs come from
    // the cells; positions that are not finite link to nothing.
    std::map<CellKey, std::vector<std::uint32_t>> cells;
    for (std::uint32_t i = 0; i < m; ++i)
        if (trace::finite(positions[i])) cells[cell_key(positions[i])].push_back(i);
    for (std::uint32_t i = 0; i < m; ++i) {
        if (!trace::finite(positions[i])) continue;
        const auto [cx, cy, cz] = cell_key(positions[i]);
        for (double dz = -1; dz <= 1; ++dz)
            for (double dy = -1; dy <= 1; ++dy)
                for (double dx = -1; dx <= 1; ++dx) {
                    const auto it = cells.find({cx + dx, cy + dy, cz + dz});
                    if (it == cells.end()) continue;
                    for (std::uint32_t j : it->second) {
                        if (j <= i || !linked(positions[i], positions[j])) continue;
                        const std::uint32_t a = find_root(parent, i);
                        const std::uint32_t b = find_root(parent, j);
                        if (a == b) continue;
                        if (a < b)
                            parent[b] = a;
                        else
                            parent[a] = b;
                    }
                }
    }
    std::map<std::uint32_t, std::vector<std::uint32_t>> by_root;
    for (std::uint32_t i = 0; i < m; ++i) by_root[find_root(parent, i)].push_back(i);
    std::vector<std::vector<std::uint32_t>> out;
    out.reserve(by_root.size());
    for (auto& [root, members] : by_root) out.push_back(std::move(members));
    return out;
}

std::vector<Vec3> largest_flag_cluster(std::span<const Vec3> positions) {
    const auto clusters = flag_clusters(positions);
    const std::vector<std::uint32_t>* best = nullptr;
    for (const auto& c : clusters)
        if (best == nullptr || c.size() > best->size()) best = &c;
    std::vector<Vec3> out;
    if (best != nullptr)
        for (std::uint32_t i : *best) out.push_back(positions[i]);
    return out;
}

FlagStandPoint flag_stand_point(const trace::SimWorld& world, const PlayerHull& hull, std::span<const Vec3> cluster) {
    if (cluster.empty()) return {};
    // The horizontal middle, and the lowest and highest spawn.
    float sx = 0.0f, sz = 0.0f;
    float floor = std::numeric_limits<float>::infinity();
    float top = -std::numeric_limits<float>::infinity();
    for (const Vec3& p : cluster) {
        sx += p.x;
        sz += p.z;
        if (p.y < floor) floor = p.y;
        if (p.y > top) top = p.y;
    }
    const float k = static_cast<float>(cluster.size());
    const float cx = sx / k;
    const float cz = sz / k;

    auto horizontal_sq = [&](Vec3 p) {
        const float dx = p.x - cx;
        const float dz = p.z - cz;
        return dx * dx + dz * dz;
    };
    Vec3 nearest = cluster[0];
    float nearest_d = horizontal_sq(nearest);
    for (const Vec3& p : cluster.subspan(1)) {
        const float d = horizontal_sq(p);
        if (d < nearest_d) {
            nearest = p;
            nearest_d = d;
        }
    }

    const Vec3 up{0.0f, hull.eye, 0.0f};
    const auto ground = trace::trace_ray(world, {cx, top + hull.eye, cz}, {0.0f, -1.0f, 0.0f},
                                         hull.eye + (top - floor) + kProbeBelow);
    auto suits = [&]() {
        if (!ground) return false;
        if (!(ground->normal.y >= kGroundMinNormalY)) return false;
        const Vec3 p = ground->point;
        if (!(floor - kGroundBand <= p.y && p.y <= top + kGroundBand)) return false;
        const Vec3 lifted = p + Vec3{0.0f, 2.0f * hull.skin, 0.0f};
        if (trace::trace_box(world, hull.half, lifted, lifted, hull.skin).start_solid) return false;
        const Vec3 a = nearest + up;
        const Vec3 b = p + up;
        const float d = trace::length(b - a);
        if (d <= 1.0f) return true;
        const auto sight = trace::trace_ray(world, a, b - a, d);
        return !sight || sight->distance >= d - 1.0f;
    };
    if (suits()) return {ground->point, true};
    return {nearest, false};
}

Site flag_stand_site(const std::string& team, Vec3 p) {
    Site s;
    s.name = team;
    s.team = team;
    s.kind = SiteKind::Flag;
    s.gametypes = game_type::capture_the_flag;
    s.lo = {p.x - kStandHalf, p.y, p.z - kStandHalf};
    s.hi = {p.x + kStandHalf, p.y + kStandHeight, p.z + kStandHalf};
    return s;
}

void synthesize_flag_stands(Level& level, const trace::SimWorld& world, const PlayerHull& hull, BakeStats& stats) {
    for (const Site& s : level.sites)
        if (s.kind == SiteKind::Flag) return;
    const FlagTeams teams = flag_teams(level.sim.spawns);
    if (teams.empty()) return;
    if (teams.size() != 2) {
        std::string names;
        for (const auto& [key, team] : teams) {
            if (!names.empty()) names += ", ";
            names += team.name;
        }
        stats.notes.push_back(fmt::format("no flag stands synthesized: {} spawn teams ({})", teams.size(), names));
        return;
    }
    std::string lines;
    for (const auto& [key, team] : teams) {
        const std::span<const Vec3> grouped =
            std::span<const Vec3>(team.positions).first(std::min(team.positions.size(), kFlagClusterSpawnLimit));
        if (grouped.size() < team.positions.size())
            stats.notes.push_back(fmt::format("flag stand of {} grouped from its first {} of {} spawns", team.name,
                                              grouped.size(), team.positions.size()));
        const std::vector<Vec3> cluster = largest_flag_cluster(grouped);
        const FlagStandPoint stand = flag_stand_point(world, hull, cluster);
        level.sites.push_back(flag_stand_site(team.name, stand.point));
        if (!lines.empty()) lines += "; ";
        lines += fmt::format("{} {} of {}/{} spawns at {:.0f} {:.0f} {:.0f}", team.name,
                             stand.centroid ? "centroid" : "nearest spawn", cluster.size(), team.positions.size(),
                             stand.point.x, stand.point.y, stand.point.z);
    }
    stats.site_boxes = level.sites.size();
    stats.notes.push_back("synthesized flag stands: " + lines);
}

}  // namespace zemt::bake
