#include "zemt-bake/bake/spawn_fixups.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/bake/deathmatch.hpp"
#include "zemt-trace/trace.hpp"

namespace zemt::bake {

namespace {

struct Freed {
    bool stuck = false;
    std::optional<Vec3> pos;  // the position kept: the old one when not stuck
};

Freed free_point(const trace::SimWorld& world, const PlayerHull& hull, Vec3 p) {
    if (!point_is_stuck(world, hull, p)) return {false, p};
    return {true, find_free_spot(world, hull, p)};
}

template <class T>
std::vector<Freed> free_all(const trace::SimWorld& world, const PlayerHull& hull, const std::vector<T>& items) {
    return platform::pool::map<Freed>(items.size(), [&](std::size_t i) { return free_point(world, hull, items[i].pos); });
}

std::string whole_units(Vec3 p) { return fmt::format("{:.0f} {:.0f} {:.0f}", p.x, p.y, p.z); }

}  // namespace

std::string_view spawn_kind_name(SpawnKind kind) {
    switch (kind) {
        case SpawnKind::Deathmatch: return "Deathmatch";
        case SpawnKind::Start: return "Start";
        case SpawnKind::UrbanTerror: return "UrbanTerror";
        case SpawnKind::Team: return "Team";
    }
    return "Deathmatch";
}

bool point_is_stuck(const trace::SimWorld& world, const PlayerHull& hull, Vec3 p) {
    const Vec3 up{p.x, p.y + 2.0f * hull.skin, p.z};
    return trace::trace_box(world, hull.half, p, up, hull.skin).start_solid;
}

std::optional<Vec3> freed_point(const trace::SimWorld& world, const PlayerHull& hull, Vec3 p) {
    return free_point(world, hull, p).pos;
}

void fix_spawns(Sim& sim, const trace::SimWorld& world, const PlayerHull& hull, BakeStats& stats) {
    if (sim.spawns.empty()) return;
    const std::vector<Freed> freed = free_all(world, hull, sim.spawns);
    std::vector<Spawn> kept;
    kept.reserve(sim.spawns.size());
    std::vector<std::string> dropped;
    std::uint64_t moved = 0;
    for (std::size_t i = 0; i < sim.spawns.size(); ++i) {
        const Spawn& s = sim.spawns[i];
        if (!freed[i].pos) {
            dropped.push_back(fmt::format("{} at {}", spawn_kind_name(s.kind), whole_units(s.pos)));
            continue;
        }
        Spawn k = s;
        k.pos = *freed[i].pos;
        if (freed[i].stuck) ++moved;
        kept.push_back(std::move(k));
    }
    if (kept.empty()) {
        stats.notes.push_back(fmt::format(
            "all {} spawn points start inside solid and none could be freed; kept as they are", sim.spawns.size()));
        return;
    }
    sim.spawns = std::move(kept);
    stats.spawns_freed = moved;
    stats.spawn_points = sim.spawns.size();
    stats.spawns_dropped = std::move(dropped);
}

void fix_teleport_dests(Sim& sim, const trace::SimWorld& world, const PlayerHull& hull, BakeStats& stats) {
    const std::vector<Freed> freed = free_all(world, hull, sim.teleport_dests);
    std::vector<std::string> stuck;
    for (std::size_t i = 0; i < sim.teleport_dests.size(); ++i) {
        TeleportDest& d = sim.teleport_dests[i];
        if (!freed[i].stuck) continue;
        if (freed[i].pos) {
            d.pos = *freed[i].pos;
            ++stats.teleports_freed;
        } else {
            stuck.push_back(whole_units(d.pos));
        }
    }
    if (stuck.empty()) return;
    std::string list;
    for (const std::string& s : stuck) {
        if (!list.empty()) list += ", ";
        list += s;
    }
    stats.notes.push_back(fmt::format("{} teleporter destinations start inside solid and could not be freed: {}",
                                      stuck.size(), list));
}

}  // namespace zemt::bake
