// Rooms of the probe graph and the packed acoustics records.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "zemt-bake/bake/acoustics.hpp"

namespace zemt::bake {

std::pair<float, float> room_curves(bool open, float reach) {
    if (open) return {0.35f, 0.85f};
    if (reach < 6.0f) return {0.45f, 0.55f};
    if (reach < 15.0f) return {0.06f * reach + 0.4f, 0.5f};
    if (reach < 30.0f) return {0.05f * reach + 0.9f, 0.4f};
    return {2.2f, 0.35f};
}

void group_lattice_rooms(AcousticLattice& lat) {
    const std::size_t n = lat.probes.size();
    lat.rooms.clear();
    if (n == 0) {
        index_probes(lat);
        return;
    }
    auto edges_of = [&](std::size_t k) {
        const std::size_t b = std::min<std::size_t>(lat.probes[k].first_edge, lat.edges.size());
        const std::size_t e = k + 1 < n ? std::min<std::size_t>(lat.probes[k + 1].first_edge, lat.edges.size())
                                        : lat.edges.size();
        return std::span<const AcousticEdge>(lat.edges.data() + b, std::max(b, e) - b);
    };

    // Join open, wide edges between alike probes.
    std::vector<std::uint32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0u);
    auto find = [&](std::uint32_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    for (std::size_t a = 0; a < n; ++a) {
        for (const AcousticEdge& e : edges_of(a)) {
            if (e.obstructed || e.door) continue;
            const std::uint32_t t = e.to;
            if (t >= n) continue;
            const LatticeProbe& pa = lat.probes[a];
            const LatticeProbe& pt = lat.probes[t];
            if (std::fabs(pa.enclosure - pt.enclosure) > 0.35f) continue;
            const float lo = std::fmax(std::fmin(pa.reach, pt.reach), 1.0f);
            if (lo * 2.5f < std::fmax(pa.reach, pt.reach)) continue;
            const std::uint32_t ra = find(static_cast<std::uint32_t>(a));
            const std::uint32_t rt = find(t);
            if (ra != rt) parent[ra] = rt;
        }
    }
    std::vector<std::uint32_t> group(n);
    std::vector<std::uint32_t> size(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        group[k] = find(static_cast<std::uint32_t>(k));
        ++size[group[k]];
    }

    // Groups of three or fewer go to the large neighbouring group they have
    // most edges to; sizes stay as first counted.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tally;  // (group, count) in order of first appearance
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t g = group[k];
        if (size[g] > 3) continue;
        tally.clear();
        for (const AcousticEdge& e : edges_of(k)) {
            if (e.to >= n) continue;
            const std::uint32_t h = group[e.to];
            if (h == g || size[h] < 4) continue;
            auto it = std::find_if(tally.begin(), tally.end(), [&](const auto& t) { return t.first == h; });
            if (it == tally.end())
                tally.emplace_back(h, 1u);
            else
                ++it->second;
        }
        if (tally.empty()) continue;
        auto best = tally.begin();
        for (auto it = tally.begin(); it != tally.end(); ++it)
            if (it->second > best->second) best = it;
        group[k] = best->first;
    }

    // Rooms in the order of their first probe.
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> room_of_group(n, kNone);
    std::vector<std::uint32_t> room_of_probe(n);
    std::uint32_t rooms = 0;
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t& r = room_of_group[group[k]];
        if (r == kNone) r = rooms++;
        room_of_probe[k] = r;
        lat.probes[k].room = static_cast<std::uint16_t>(r);
    }
    std::vector<float> enc(rooms, 0.0f), reach(rooms, 0.0f);
    std::vector<std::uint32_t> count(rooms, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t r = room_of_probe[k];
        enc[r] += lat.probes[k].enclosure;
        reach[r] += lat.probes[k].reach;
        ++count[r];
    }
    lat.rooms.resize(rooms);
    for (std::uint32_t r = 0; r < rooms; ++r) {
        AcousticRoom& room = lat.rooms[r];
        room.enclosure = enc[r] / static_cast<float>(count[r]);
        room.distance = reach[r] / static_cast<float>(count[r]);
        room.open = room.enclosure < 0.45f;
        auto [a, b] = room_curves(room.open, room.distance);
        room.decay = a;
        room.damping = b;
    }
    index_probes(lat);
}

AcousticLattice group_acoustic_rooms(const trace::SimWorld& world, std::span<const DoorTeamEntry> doors,
                                     std::span<const Vec3> spawns, const PlayerHull& hull, Vec3 lo, Vec3 hi,
                                     const StageReport& progress) {
    AcousticLattice lat = build_acoustic_lattice(world, doors, spawns, hull, lo, hi, progress);
    group_lattice_rooms(lat);
    return lat;
}

static std::uint8_t byte_of(float v) {
    const float r = std::round(v);  // halves away from zero
    if (!(r > 0.0f)) return 0;      // NaN too
    if (r >= 255.0f) return 255;
    return static_cast<std::uint8_t>(r);
}

Acoustics pack_acoustics(const AcousticLattice& lat) {
    Acoustics a;
    a.probes.reserve(lat.probes.size());
    for (const LatticeProbe& p : lat.probes) {
        AcousticProbe q;
        q.pos = p.pos;
        q.first_edge = p.first_edge;
        q.room = p.room;
        q.enclosure = byte_of(p.enclosure * 255.0f);
        q.distance = byte_of(p.reach);
        a.probes.push_back(q);
    }
    a.edges = lat.edges;
    a.rooms = lat.rooms;
    return a;
}

}  // namespace zemt::bake
