// The probe lattice: floor probes and seeds, their edges and enclosure.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/memory.hpp"
#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/bake/acoustics.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {

using namespace zemt::trace;  // the vector operators

LatticePlan plan_lattice(Vec3 lo, Vec3 hi) {
    LatticePlan p;
    const float dx = hi.x - lo.x;
    const float dz = hi.z - lo.z;
    p.step = std::fmax(std::sqrt(std::fmax(dx * dz, 1.0f) * 2.0f / 60000.0f), 96.0f);
    p.nx = lattice_columns(dx, p.step);
    p.nz = lattice_columns(dz, p.step);
    p.samples = static_cast<std::int64_t>(p.nx) * p.nz * 2;
    if (p.samples > 24000) {
        p.pilot = true;
        p.pilot_step = 4.0f * p.step;
        p.pilot_columns = static_cast<std::int64_t>(lattice_columns(dx, p.pilot_step)) *
                          lattice_columns(dz, p.pilot_step) * 2;
    }
    return p;
}

float refine_lattice_step(const LatticePlan& plan, std::size_t pilot_points) {
    if (!plan.pilot) return plan.step;
    const float estimate = static_cast<float>(pilot_points) /
                           static_cast<float>(std::max<std::int64_t>(plan.pilot_columns, 1)) *
                           static_cast<float>(plan.samples);
    if (estimate > static_cast<float>(kThinTarget))
        return plan.step * std::sqrt(estimate / static_cast<float>(kThinTarget)) * 1.05f;
    return plan.step;
}

bool keep_thinned_point(std::uint32_t k, std::size_t n) {
    if (n <= kThinTarget) return true;
    return static_cast<float>(kThinTarget) / static_cast<float>(n) >
           lattice_hash((k * 0x9E3779B1u) ^ 0xA9728941u) + 0.5f;
}

// ---- the cell grid ----

static std::int32_t cell_of(float v) {
    const float f = std::floor(v / kProbeCell);
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

static ProbeCell cell_of(Vec3 p) { return {cell_of(p.x), cell_of(p.y), cell_of(p.z)}; }

void index_probes(AcousticLattice& lattice) {
    lattice.grid.clear();
    for (std::size_t i = 0; i < lattice.probes.size(); ++i)
        lattice.grid[cell_of(lattice.probes[i].pos)].push_back(static_cast<std::uint32_t>(i));
}

static float distance_sq(Vec3 a, Vec3 b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return dx * dx + dy * dy + dz * dz;
}

// A key whose integer order is the IEEE total order of the float.
static std::int32_t total_order_key(float f) {
    std::int32_t i = std::bit_cast<std::int32_t>(f);
    return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
}

static std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

void probes_near(const AcousticLattice& lattice, Vec3 q, std::vector<std::uint32_t>& out) {
    out.clear();
    const ProbeCell c = cell_of(q);
    for (std::int32_t i = -1; i <= 1; ++i)
        for (std::int32_t j = -1; j <= 1; ++j)
            for (std::int32_t k = -1; k <= 1; ++k) {
                auto it = lattice.grid.find({wrap_add(c.x, i), wrap_add(c.y, j), wrap_add(c.z, k)});
                if (it != lattice.grid.end()) out.insert(out.end(), it->second.begin(), it->second.end());
            }
    std::stable_sort(out.begin(), out.end(), [&](std::uint32_t a, std::uint32_t b) {
        return total_order_key(distance_sq(q, lattice.probes[a].pos)) <
               total_order_key(distance_sq(q, lattice.probes[b].pos));
    });
}

// ---- edges ----

std::vector<EdgeCandidate> probe_edge_candidates(const AcousticLattice& lattice, const AcousticContext& ctx,
                                                 std::uint32_t p, std::vector<std::uint32_t>& scratch,
                                                 std::uint64_t* rays, std::uint64_t* boxes,
                                                 std::uint64_t* neighbours) {
    std::vector<EdgeCandidate> out;
    if (p >= lattice.probes.size()) return out;
    const Vec3 P = lattice.probes[p].pos;
    probes_near(lattice, P, scratch);
    if (neighbours) *neighbours += scratch.size();
    std::uint64_t nrays = 0, nboxes = 0;
    std::uint32_t edges = 0;
    const Vec3 lift{0.0f, 12.0f - ctx.hull.eye, 0.0f};
    for (std::uint32_t n : scratch) {
        if (n == p) continue;
        const Vec3 N = lattice.probes[n].pos;
        const float d = length(N - P);
        if (d > kProbeCell) break;  // every later neighbour is farther
        EdgeCandidate cand{n, d, std::nullopt};
        std::optional<std::uint16_t> door;
        bool narrow = false;
        if (d >= 1.0f) {
            ++nrays;
            auto sight = trace::trace_ray(ctx.open, P, N - P, d);
            if (sight && sight->distance < d - 1.0f) {
                out.push_back(cand);
                continue;
            }
            // The open-door ray was clear: a hit here is a door collider.
            ++nrays;
            auto shut = trace::trace_ray(ctx.input, P, N - P, d);
            if (shut && shut->distance < d - 1.0f && shut->collider && *shut->collider < ctx.input.collider_count()) {
                const auto& link = ctx.input.collider(*shut->collider).door;
                if (link && *link < ctx.doors.size())
                    door = static_cast<std::uint16_t>(ctx.doors[*link].team & 0xFFFFu);
            }
            const Vec3 u = (N - P) / d;
            const float s = std::fmin(d / 4.0f, 36.0f);
            const Vec3 a = P + u * s + lift;
            const Vec3 b = N - u * s + lift;
            const Vec3 half{36.0f, 36.0f, 36.0f};
            ++nboxes;
            trace::TraceHit h = trace::trace_box(ctx.open, half, a, b, ctx.hull.skin);
            if (h.start_solid) {
                ++nboxes;
                trace::TraceHit back = trace::trace_box(ctx.open, half, b, a, ctx.hull.skin);
                narrow = back.fraction < 1.0f || back.start_solid;
            } else {
                narrow = h.fraction < 1.0f;
            }
        }
        AcousticEdge e;
        e.to = n;
        e.length = d * 0.03125f;
        e.door = door;
        e.obstructed = narrow;
        cand.edge = e;
        out.push_back(cand);
        // Linking counts every candidate that has an edge and stops at the
        // 14th: what lies beyond it is never looked at, so it is neither
        // traced nor kept (a crowd of probes in one cell would otherwise
        // keep every pair).
        if (++edges == kMaxLinks) break;
    }
    if (rays) *rays += nrays;
    if (boxes) *boxes += nboxes;
    return out;
}

void link_probe_edges(AcousticLattice& lattice, std::span<const std::vector<EdgeCandidate>> candidates) {
    const std::size_t n = lattice.probes.size();
    std::vector<std::vector<AcousticEdge>> lists(n);
    std::unordered_set<std::uint64_t> linked;
    auto pair_key = [](std::uint32_t a, std::uint32_t b) {
        if (a > b) std::swap(a, b);
        return (static_cast<std::uint64_t>(a) << 32) | b;
    };
    for (std::size_t p = 0; p < n && p < candidates.size(); ++p) {
        std::uint32_t count = 0;
        for (const EdgeCandidate& c : candidates[p]) {
            if (count >= kMaxLinks) break;
            if (c.neighbour >= n) continue;
            const std::uint64_t key = pair_key(static_cast<std::uint32_t>(p), c.neighbour);
            if (linked.contains(key)) {
                ++count;
                continue;
            }
            if (!c.edge) continue;
            linked.insert(key);
            lists[p].push_back(*c.edge);
            AcousticEdge mirror = *c.edge;
            mirror.to = static_cast<std::uint32_t>(p);
            lists[c.neighbour].push_back(mirror);
            ++count;
        }
    }
    lattice.edges.clear();
    std::size_t total = 0;
    for (const auto& l : lists) total += l.size();
    lattice.edges.reserve(total);
    for (std::size_t p = 0; p < n; ++p) {
        lattice.probes[p].first_edge = static_cast<std::uint32_t>(lattice.edges.size());
        lattice.edges.insert(lattice.edges.end(), lists[p].begin(), lists[p].end());
    }
}

// ---- enclosure ----

void measure_enclosure(const trace::SimWorld& open_world, LatticeProbe& probe) {
    std::uint32_t hits = 0;
    float sum = 0.0f;
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b)
            for (int c = -1; c <= 1; ++c) {
                if (a == 0 && b == 0 && c == 0) continue;
                Vec3 dir{static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)};
                dir = dir / length(dir);
                auto hit = trace::trace_ray(open_world, probe.pos, dir, 1440.0f);
                if (hit) {
                    ++hits;
                    sum += hit->distance / 32.0f;
                } else {
                    sum += 45.0f;
                }
            }
    probe.enclosure = static_cast<float>(hits) / 26.0f;
    probe.reach = sum / 26.0f;
}

// ---- the whole lattice ----

static void report(const StageReport& progress, std::string_view label, float f) {
    if (progress) progress(label, f);
}

AcousticLattice build_acoustic_lattice(const trace::SimWorld& world, std::span<const DoorTeamEntry> doors,
                                       std::span<const Vec3> spawns, const PlayerHull& hull, Vec3 lo, Vec3 hi,
                                       const StageReport& progress) {
    AcousticLattice lat;
    const trace::SimWorld open = world_without_doors(world, doors);
    report(progress, "acoustic lattice", 0.0f);

    const LatticePlan plan = plan_lattice(lo, hi);
    // The pilot's and the final step are at least the plan's, so this bounds
    // every lattice below.
    if (auto why = floor_lattice_refusal(lo, hi, plan.step)) {
        lat.skipped = std::move(why);
        return lat;
    }
    float step = plan.step;
    if (plan.pilot) {
        auto pilot = sample_floor_lattice(
            open, hull, plan.pilot_step, lo, hi, [&](float f) { report(progress, "acoustic lattice", 0.2f * f); },
            &lat.boxes);
        step = refine_lattice_step(plan, pilot.size());
    }
    std::vector<Vec3> points = sample_floor_lattice(
        open, hull, step, lo, hi, [&](float f) { report(progress, "acoustic lattice", 0.2f + 0.8f * f); },
        &lat.boxes);
    if (points.size() > kThinTarget) {
        std::vector<Vec3> kept;
        kept.reserve(kThinTarget + kThinTarget / 8);
        for (std::size_t k = 0; k < points.size(); ++k)
            if (keep_thinned_point(static_cast<std::uint32_t>(k), points.size())) kept.push_back(points[k]);
        points = std::move(kept);
    }
    lat.step = step;
    lat.columns = static_cast<std::uint64_t>(static_cast<std::int64_t>(lattice_columns(hi.x - lo.x, step)) *
                                             lattice_columns(hi.z - lo.z, step) * 2);

    // Seeds: beside each door team, above ladders, at spawns; each placed at
    // the first of five heights where a small box fits.
    std::vector<Vec3> seeds;
    std::unordered_set<std::uint32_t> teams;
    for (const DoorTeamEntry& d : doors) {
        // A door past those that join teams (a team of its own) seeds none:
        // a crowd of them would crowd the probes of one cell.
        if (d.team >= kDoorTeamJoinLimit) continue;
        if (!teams.insert(d.team).second) continue;
        const Vec3 c = (d.lo + d.hi) * 0.5f;
        const float ex = d.hi.x - d.lo.x;
        const float ez = d.hi.z - d.lo.z;
        const Vec3 off = ex < ez ? Vec3{ex / 2.0f + 32.0f, 0.0f, 0.0f} : Vec3{0.0f, 0.0f, ez / 2.0f + 32.0f};
        seeds.push_back(c + off);
        seeds.push_back(c - off);
    }
    for (std::uint32_t i = 0; i < world.collider_count(); ++i) {
        const trace::SimCollider& c = world.collider(i);
        if (!c.ladder) continue;
        if (++lat.ladders > kMaxLadderSeeds) continue;
        seeds.push_back(Vec3{(c.lo.x + c.hi.x) / 2.0f, c.hi.y + 24.0f, (c.lo.z + c.hi.z) / 2.0f});
    }
    lat.unseeded_ladders = lat.ladders - std::min<std::uint64_t>(lat.ladders, kMaxLadderSeeds);
    const std::size_t seeded = std::min(spawns.size(), kMaxSpawnSeeds);
    lat.unseeded_spawns = spawns.size() - seeded;
    for (const Vec3& s : spawns.first(seeded)) seeds.push_back(s + Vec3{0.0f, hull.eye, 0.0f});
    static constexpr float kSeedHeights[] = {0.0f, 16.0f, 32.0f, -16.0f, 48.0f};
    for (const Vec3& s : seeds) {
        for (float dy : kSeedHeights) {
            const Vec3 p{s.x, s.y + dy, s.z};
            ++lat.boxes;
            if (!trace::trace_box(open, Vec3{4.0f, 4.0f, 4.0f}, p, p, hull.skin).start_solid) {
                points.push_back(p);
                break;
            }
        }
    }

    // The probes, their cells, their edge candidates and edges (at most
    // kMaxLinks a probe, and as many again linked from others, in the lists
    // and in the lattice) grow with the points landed and the seeds the map
    // gives (doors, ladders, spawns): they are held from the memory plan
    // before they are made, and a refusal leaves the lattice out.
    {
        constexpr std::uint64_t kProbeBytes = sizeof(LatticeProbe) + 4 * sizeof(std::uint32_t) +
                                              3 * sizeof(std::vector<int>) + 2 * kMaxLinks * sizeof(EdgeCandidate) +
                                              4 * kMaxLinks * sizeof(AcousticEdge) + kMaxLinks * 32;
        auto share = platform::reserve_memory("acoustic probes",
                                              fmt::format("{} probes and their edges", points.size()),
                                              platform::sat_mul(points.size(), kProbeBytes));
        if (!share) {
            lat.skipped = share.error().to_string();
            return lat;
        }
        lat.held = std::make_shared<platform::MemoryReservation>(std::move(*share));
    }
    lat.probes.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) lat.probes[i].pos = points[i];
    index_probes(lat);

    // Edges, in batches of 256 probes.
    const AcousticContext ctx{open, world, doors, hull};
    const std::size_t n = lat.probes.size();
    std::vector<std::vector<EdgeCandidate>> candidates(n);
    report(progress, "acoustic edges", 0.0f);
    struct Counted {
        std::vector<EdgeCandidate> c;
        std::uint64_t rays = 0, boxes = 0, neighbours = 0;
    };
    for (std::size_t first = 0; first < n; first += kProbeBatch) {
        const std::size_t count = std::min(kProbeBatch, n - first);
        auto batch = platform::pool::map<Counted>(count, [&](std::size_t k) {
            thread_local std::vector<std::uint32_t> scratch;
            Counted r;
            r.c = probe_edge_candidates(lat, ctx, static_cast<std::uint32_t>(first + k), scratch, &r.rays, &r.boxes,
                                        &r.neighbours);
            return r;
        });
        for (std::size_t k = 0; k < count; ++k) {
            candidates[first + k] = std::move(batch[k].c);
            lat.rays += batch[k].rays;
            lat.boxes += batch[k].boxes;
            lat.neighbours += batch[k].neighbours;
        }
        report(progress, "acoustic edges", static_cast<float>(first + count) / static_cast<float>(n));
    }
    link_probe_edges(lat, candidates);
    candidates.clear();

    // Enclosure, in batches of 256 probes.
    report(progress, "acoustic enclosure", 0.0f);
    for (std::size_t first = 0; first < n; first += kProbeBatch) {
        const std::size_t count = std::min(kProbeBatch, n - first);
        platform::pool::for_each(count, [&](std::size_t k) { measure_enclosure(open, lat.probes[first + k]); });
        lat.rays += 26 * count;
        report(progress, "acoustic enclosure",
               static_cast<float>(first + count) / static_cast<float>(std::max<std::size_t>(n, 1)));
    }
    return lat;
}

}  // namespace zemt::bake
