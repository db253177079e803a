#include "zemt-bake/assemble/assemble_post.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "zemt-bake/assemble/lights.hpp"
#include "zemt-bake/bake/deathmatch.hpp"
#include "zemt-bake/bake/flag_stands.hpp"
#include "zemt-bake/bake/played_area.hpp"
#include "zemt-bake/bake/sky_visibility.hpp"
#include "zemt-bake/bake/spawn_fixups.hpp"
#include "zemt-bake/bake/sun_visibility.hpp"
#include "zemt-trace/index.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {

namespace {

std::string grid_text(const trace::SimGrid& g) {
    return fmt::format("{:.0f}u cells, {}x{}x{}", g.cell, g.nx, g.ny, g.nz);
}

// The probes' box; none without probes.
std::optional<std::pair<Vec3, Vec3>> probe_span(const AcousticLattice& lattice) {
    if (lattice.probes.empty()) return std::nullopt;
    Vec3 lo = lattice.probes.front().pos;
    Vec3 hi = lo;
    for (const LatticeProbe& p : lattice.probes) {
        lo = trace::vmin(lo, p.pos);
        hi = trace::vmax(hi, p.pos);
    }
    return std::pair{lo, hi};
}

}  // namespace

PlayerHull player_hull(const Options& options) {
    PlayerHull h;
    h.half = {options.player_half[0], options.player_half[1], options.player_half[2]};
    h.skin = options.skin;
    h.eye = options.player_eye;
    return h;
}

std::string sim_index_note(const trace::SimIndex& index) {
    if (index.fine.empty() && index.coarse.empty()) return "sim index: none, every trace scans every collider";
    std::string note = fmt::format("sim index: {}, {} entries, {} everywhere", grid_text(index.fine),
                                   index.fine.entries.size() + index.coarse.entries.size(), index.everywhere.size());
    if (index.coarse.cell > 0.0f) note += "; coarse " + grid_text(index.coarse);
    return note;
}

std::string acoustics_summary(const AcousticLattice& lattice, Vec3 lo, Vec3 hi) {
    std::string span;
    if (const auto box = probe_span(lattice)) {
        span = corner_text(box->first) + ".." + corner_text(box->second);
    } else {
        constexpr float most = std::numeric_limits<float>::infinity();
        span = corner_text({-most, -most, -most}) + ".." + corner_text({most, most, most});
    }
    return fmt::format("acoustic lattice {:.0f}u over {} columns in {}..{}; probes span {}", lattice.step,
                       lattice.columns, corner_text(lo), corner_text(hi), span);
}

std::vector<std::uint32_t> door_teams_without_edges(std::span<const DoorTeamEntry> doors,
                                                    std::span<const AcousticEdge> edges) {
    std::vector<std::uint32_t> teams;
    teams.reserve(doors.size());
    for (const DoorTeamEntry& d : doors) teams.push_back(d.team);
    std::sort(teams.begin(), teams.end());
    teams.erase(std::unique(teams.begin(), teams.end()), teams.end());
    std::vector<bool> crossed(std::size_t{1} << 16, false);
    for (const AcousticEdge& e : edges)
        if (e.door) crossed[*e.door] = true;
    std::vector<std::uint32_t> out;
    for (std::uint32_t t : teams)
        if (!crossed[static_cast<std::uint16_t>(t)]) out.push_back(t);
    return out;
}

void run_acoustics(Level& level, const trace::SimWorld& world, const PlayerHull& hull, BakeStats& stats,
                   StageProgress& progress) {
    const std::vector<DoorTeamEntry> doors = door_teams(level.sim);
    if (doors.size() > kDoorTeamJoinLimit)
        stats.notes.push_back(fmt::format("door teams: {} doors, the first {} joined by their boxes, each later one a "
                                          "team of its own seeding no probe",
                                          doors.size(), kDoorTeamJoinLimit));
    std::vector<Vec3> spawns;
    spawns.reserve(level.sim.spawns.size());
    for (const Spawn& s : level.sim.spawns) spawns.push_back(s.pos);
    const Aabb area = played_area_bounds(level.sim);
    const AcousticLattice lattice = group_acoustic_rooms(
        world, doors, spawns, hull, area.lo, area.hi,
        [&](std::string_view label, float fraction) { progress(label, fraction); });

    stats.acoustic_probes = lattice.probes.size();
    stats.acoustic_edges = lattice.edges.size();
    stats.acoustic_rooms = lattice.rooms.size();
    if (lattice.skipped) {
        stats.notes.push_back("no acoustic lattice: " + *lattice.skipped);
        level.acoustics = pack_acoustics(lattice);
        return;
    }
    stats.notes.push_back(acoustics_summary(lattice, area.lo, area.hi));
    for (std::uint32_t t : door_teams_without_edges(doors, lattice.edges))
        stats.notes.push_back(fmt::format("door team {} has no acoustic edge through it", t));
    if (lattice.probes.empty()) stats.notes.emplace_back("no acoustic probes landed");
    if (lattice.unseeded_spawns > 0)
        stats.notes.push_back(fmt::format("acoustics: {} spawn points, probes seeded at the first {}",
                                          spawns.size(), kMaxSpawnSeeds));
    if (lattice.unseeded_ladders > 0)
        stats.notes.push_back(fmt::format("acoustics: {} ladders, probes seeded at the first {}", lattice.ladders,
                                          kMaxLadderSeeds));
    level.acoustics = pack_acoustics(lattice);
}

MinimapStat minimap_row(const MinimapStats& s) {
    MinimapStat row;
    row.state = s.trimmed ? MinimapState::Trimmed : MinimapState::Made;
    row.width = s.width;
    row.height = s.height;
    row.bytes = s.png_bytes;
    row.triangles = s.triangles;
    const std::uint64_t edge = std::uint64_t{std::max(s.width, s.height)} * std::max(s.supersample, 1u);
    row.raster = static_cast<std::uint32_t>(std::min<std::uint64_t>(edge, std::numeric_limits<std::uint32_t>::max()));
    row.overlays = s.overlays;
    return row;
}

void run_post_passes(Level& level, std::vector<RgbaImage> previews, const Options& options, BakeStats& stats,
                     StageProgress& progress, const PostPassObserver& observer) {
    const PlayerHull hull = player_hull(options);
    auto after = [&](std::string_view pass, const trace::SimWorld& world) {
        if (observer) observer(pass, world, level);
    };

    {
        progress("sim world", 0.0f);
        trace::SimWorld world = trace::build_sim_world(level.sim);
        stats.notes.push_back(sim_index_note(world.shared->index));
        for (const Light& l : emissive_surface_lights(level, world)) level.lighting.lights.push_back(l);
        stats.lights_derived = level.lighting.lights.size();
        after("lights", world);

        progress("spawns", 0.0f);
        fix_spawns(level.sim, world, hull, stats);
        after("spawns", world);
        fix_teleport_dests(level.sim, world, hull, stats);
        after("teleport destinations", world);
        progress("spawns", 1.0f);

        sky_visibility_stage(level, world, stats, progress);
        after("sky visibility", world);
        sun_visibility_stage(level, world, stats, progress);
        after("sun visibility", world);

        run_acoustics(level, world, hull, stats, progress);
        after("acoustics", world);
        synthesize_ffa_spawns(level.sim, world, hull, stats, progress);
        after("free-for-all spawns", world);
        synthesize_flag_stands(level, world, hull, stats);
        after("flag stands", world);
    }  // the world goes: the minimap does not trace

    progress("minimap", 0.0f);
    auto minimap = raster_minimap(level, std::move(previews), options.minimap,
                                  [&](float fraction) { progress("minimap", fraction); });
    if (!minimap) {
        stats.notes.push_back("no minimap: " + minimap.error().to_string());
    } else if (*minimap) {
        level.minimap = std::move((*minimap)->minimap);
        stats.minimap = minimap_row((*minimap)->stats);
    }
    progress("minimap", 1.0f);
}

}  // namespace zemt::bake
