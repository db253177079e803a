// Free-for-all spawns: free spots, thinning, cells and the spread; the
// reachability flood; the pass with its three parallel filters.

#include "zemt-bake/bake/deathmatch.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/bake/played_area.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-trace/bvh.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {

using trace::operator+;
using trace::operator/;

namespace {

bool total_less(float a, float b) { return std::strong_order(a, b) < 0; }

float distance_sq(Vec3 a, Vec3 b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return dx * dx + dy * dy + dz * dz;
}

Vec3 lifted(Vec3 p, float dy) { return {p.x, p.y + dy, p.z}; }

void add_counts(SpawnTraceCounts* into, const SpawnTraceCounts& c) {
    if (!into) return;
    into->scans += c.scans;
    into->boxes += c.boxes;
    into->rays += c.rays;
    into->water += c.water;
    into->touches += c.touches;
}

std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A filter's item: the kept point (or spawn) and the traces it took.
template <typename T>
struct Kept {
    std::optional<T> value;
    SpawnTraceCounts counts;
};

// Runs keep(i, counts) over [0, n) on the pool and joins the kept values in
// index order.
template <typename T, typename F>
std::vector<T> parallel_filter(std::size_t n, SpawnTraceCounts* counts, F&& keep) {
    auto items = platform::pool::map<Kept<T>>(n, [&](std::size_t i) {
        Kept<T> k;
        k.value = keep(i, k.counts);
        return k;
    }, 16);
    std::vector<T> out;
    for (auto& k : items) {
        add_counts(counts, k.counts);
        if (k.value) out.push_back(std::move(*k.value));
    }
    return out;
}

}  // namespace

// ---- free spots, thinning, cells, spread ----

bool box_fits(const trace::SimWorld& world, const PlayerHull& hull, Vec3 p) {
    const Vec3 q = lifted(p, 2.0f * hull.skin);
    return !trace::trace_box(world, hull.half, q, q, hull.skin).start_solid;
}

std::vector<Vec3> free_spot_candidates(Vec3 p) {
    std::vector<Vec3> out;
    out.reserve(192);
    for (int c = 2; c <= 64; c += 2) out.push_back(lifted(p, static_cast<float>(c)));
    for (float r : {8.0f, 16.0f, 24.0f, 32.0f, 48.0f})
        for (int k = 0; k < 8; ++k) {
            const float a = static_cast<float>(k) * std::numbers::pi_v<float> / 4.0f;
            const float cx = p.x + r * std::cos(a), cz = p.z + r * std::sin(a);
            for (float h : {0.0f, 8.0f, 16.0f, 32.0f}) out.push_back({cx, p.y + h, cz});
        }
    return out;
}

std::optional<Vec3> find_free_spot(const trace::SimWorld& world, const PlayerHull& hull, Vec3 p,
                                   SpawnTraceCounts* counts) {
    const std::vector<Vec3> candidates = free_spot_candidates(p);
    std::vector<std::pair<float, std::uint32_t>> order;
    order.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i)
        order.emplace_back(distance_sq(candidates[i], p), static_cast<std::uint32_t>(i));
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
    const float lift = 2.0f * hull.skin;
    std::uint64_t boxes = 0;
    std::optional<Vec3> found;
    for (const auto& [d, i] : order) {
        const Vec3 start = lifted(candidates[i], lift);
        ++boxes;
        if (trace::trace_box(world, hull.half, start, start, hull.skin).start_solid) continue;
        ++boxes;
        const trace::TraceHit floor = trace::trace_box(world, hull.half, start, lifted(start, -512.0f), hull.skin);
        if (floor.start_solid || floor.fraction >= 1.0f) continue;
        const Vec3 s = floor.end;
        const Vec3 again = lifted(s, lift);
        ++boxes;
        if (trace::trace_box(world, hull.half, again, again, hull.skin).start_solid) continue;
        found = s;
        break;
    }
    if (counts) counts->boxes += boxes;
    return found;
}

std::vector<Vec3> subsample_points(std::vector<Vec3> points, std::size_t cap) {
    const std::size_t n = points.size();
    if (cap >= n) return points;
    const double ratio = static_cast<double>(n) / static_cast<double>(cap);
    std::vector<Vec3> out;
    out.reserve(cap);
    for (std::size_t i = 0; i < cap; ++i) {
        const double v = std::trunc(static_cast<double>(i) * ratio);
        // Saturating: the product never leaves [0, n), but no cast may wrap.
        const std::size_t k = v >= static_cast<double>(n) ? n - 1 : static_cast<std::size_t>(std::fmax(v, 0.0));
        out.push_back(points[std::min(k, n - 1)]);
    }
    return out;
}

PointCell point_cell(Vec3 p, float s) { return {trace::floor_i32(p.x / s), trace::floor_i32(p.z / s)}; }

PointCells build_point_cells(std::span<const Vec3> points, float s) {
    PointCells cells;
    for (std::size_t i = 0; i < points.size(); ++i)
        cells[point_cell(points[i], s)].push_back(static_cast<std::uint32_t>(i));
    return cells;
}

std::vector<Vec3> farthest_point_spread(std::span<const Vec3> points, Vec3 centre, std::size_t k, float spacing) {
    std::vector<Vec3> picks;
    const std::size_t n = points.size();
    if (n == 0) return picks;
    std::size_t first = 0;
    float far = distance_sq(points[0], centre);
    for (std::size_t j = 1; j < n; ++j) {
        const float d = distance_sq(points[j], centre);
        if (total_less(far, d)) {
            far = d;
            first = j;
        }
    }
    picks.push_back(points[first]);
    std::vector<float> d(n);
    for (std::size_t j = 0; j < n; ++j) d[j] = distance_sq(points[j], points[first]);
    const float limit = spacing * spacing;
    while (picks.size() < k) {
        std::size_t j = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (total_less(d[j], d[i])) j = i;
        if (limit > d[j]) break;
        const Vec3 pick = points[j];
        picks.push_back(pick);
        for (std::size_t i = 0; i < n; ++i) {
            const float e = distance_sq(points[i], pick);
            if (!std::isnan(e)) d[i] = std::fmin(d[i], e);
        }
    }
    return picks;
}

// ---- reachability ----

bool walk_test(const trace::SimWorld& world, const PlayerHull& hull, Vec3 a, Vec3 b, SpawnTraceCounts* counts) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float h = std::sqrt(dx * dx + dz * dz);
    const float dy = b.y - a.y;
    if (dy < -220.0f || dy > h + 18.0f) return false;
    if (h < 1.0f) return std::fabs(dy) <= 18.0f;
    const std::uint32_t n = std::max(f32_to_u32_saturating(std::fmax(std::ceil(h * 0.03125f), 1.0f)), 1u);
    const float nf = static_cast<float>(n);
    const float sx = dx / nf, sz = dz / nf;
    const float lift = 18.0f + 2.0f * hull.skin;
    Vec3 w = a;
    std::uint64_t boxes = 0;
    bool ok = true;
    for (std::uint32_t i = 1; i <= n; ++i) {
        const float fi = static_cast<float>(i);
        const Vec3 from{w.x, w.y + lift, w.z};
        const Vec3 to{a.x + fi * sx, w.y + lift, a.z + fi * sz};
        ++boxes;
        const trace::TraceHit move = trace::trace_box(world, hull.half, from, to, hull.skin);
        if (move.start_solid || move.fraction < 1.0f) {
            ok = false;
            break;
        }
        const Vec3 e = move.end;
        ++boxes;
        const trace::TraceHit drop = trace::trace_box(world, hull.half, e, lifted(e, -(220.0f + lift)), hull.skin);
        if (drop.start_solid || drop.fraction >= 1.0f || !drop.normal || drop.normal->y < 0.7f) {
            ok = false;
            break;
        }
        w = drop.end;
    }
    if (counts) counts->boxes += boxes;
    return ok && std::fabs(w.y - b.y) <= 32.0f;
}

namespace {

std::uint64_t pack_pair(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t lo = std::min(a, b), hi = std::max(a, b);
    return (static_cast<std::uint64_t>(lo) << 32) | hi;
}

// The standable points near the player box's ladders: each ladder's points,
// ascending, and for each point the ladders it is on. Every point of a ladder
// is linked to every other one of it; the links are kept as these groups, so
// a ladder with many points nearby costs its points, not their pairs.
struct LadderGroups {
    std::vector<std::vector<std::uint32_t>> members;  // ladders with two or more points
    std::vector<std::uint32_t> starts;                // per point, into of
    std::vector<std::uint32_t> of;                    // group numbers, point after point
};

LadderGroups ladder_groups(const trace::SimWorld& world, std::span<const Vec3> points) {
    LadderGroups g;
    for (std::uint32_t c = 0; c < world.collider_count(); ++c) {
        const trace::SimCollider& col = world.collider(c);
        if (!col.ladder) continue;
        const Vec3 lo = col.lo, hi = col.hi;
        std::vector<std::uint32_t> in;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Vec3 p = points[i];
            if (lo.x - 48.0f <= p.x && p.x <= hi.x + 48.0f && lo.z - 48.0f <= p.z && p.z <= hi.z + 48.0f &&
                lo.y - 32.0f <= p.y && p.y <= hi.y + 24.0f)
                in.push_back(static_cast<std::uint32_t>(i));
        }
        if (in.size() >= 2) g.members.push_back(std::move(in));
    }
    g.starts.assign(points.size() + 1, 0);
    for (const auto& m : g.members)
        for (std::uint32_t p : m) ++g.starts[p + 1];
    for (std::size_t i = 0; i < points.size(); ++i) g.starts[i + 1] += g.starts[i];
    g.of.resize(g.starts.back());
    std::vector<std::uint32_t> fill(g.starts.begin(), g.starts.end() - 1);
    for (std::size_t k = 0; k < g.members.size(); ++k)
        for (std::uint32_t p : g.members[k]) g.of[fill[p]++] = static_cast<std::uint32_t>(k);
    return g;
}

}  // namespace

std::vector<Vec3> reachable_candidates(std::span<const Spawn> spawns, std::span<const Vec3> standable, float step,
                                       const trace::SimWorld& open_world, const PlayerHull& hull,
                                       SpawnTraceCounts* counts) {
    const std::size_t n = standable.size();
    const PointCells cells = build_point_cells(standable, step);
    auto gather = [&](Vec3 p, std::vector<std::uint32_t>& out) {
        out.clear();
        const PointCell c = point_cell(p, step);
        for (std::int32_t dx = -1; dx <= 1; ++dx)
            for (std::int32_t dz = -1; dz <= 1; ++dz) {
                auto it = cells.find({wrap_add(c.first, dx), wrap_add(c.second, dz)});
                if (it != cells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
            }
    };

    // Anchors: per spawn (freed when stuck), the nearest point horizontally
    // within 1.5 steps and 64 units of height.
    SpawnTraceCounts local;
    std::vector<std::uint32_t> anchors;
    std::vector<std::uint32_t> near;
    const float reach = 1.5f * step;
    for (const Spawn& s : spawns) {
        Vec3 p = s.pos;
        ++local.boxes;
        if (!box_fits(open_world, hull, p)) {
            auto freed = find_free_spot(open_world, hull, p, &local);
            if (!freed) continue;
            p = *freed;
        }
        gather(p, near);
        std::optional<std::uint32_t> best;
        float best_d = 0.0f;
        for (std::uint32_t q : near) {
            const Vec3 Q = standable[q];
            const float hx = Q.x - p.x, hz = Q.z - p.z;
            const float hd = std::sqrt(hx * hx + hz * hz);
            if (!(hd <= reach && std::fabs(Q.y - p.y) <= 64.0f)) continue;
            if (!best || hd < best_d) {
                best = q;
                best_d = hd;
            }
        }
        if (best) anchors.push_back(*best);
    }
    std::sort(anchors.begin(), anchors.end());
    anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
    if (anchors.empty()) {
        add_counts(counts, local);
        return {standable.begin(), standable.end()};
    }

    const LadderGroups ladders = ladder_groups(open_world, standable);
    std::vector<std::uint8_t> ladder_done(ladders.members.size(), 0);

    // The flood: every point is marked once, when it is first reached, and
    // expanded once. Which points are reached, and by which pairs, does not
    // depend on the order of expansion, so the flood goes in waves: the walk
    // tests of every point of a wave run on the pool, and the wave's results
    // are merged on this thread in wave order.
    std::vector<std::uint8_t> visited(n, 0), anchor(n, 0);
    for (std::uint32_t a : anchors) {
        visited[a] = 1;
        anchor[a] = 1;
    }
    const float radius = 1.6f * step;
    const float radius_sq = radius * radius;
    struct Expansion {
        std::vector<std::uint32_t> joined;  // the points a walk from this one reaches, ascending
        SpawnTraceCounts counts;
    };
    std::vector<std::uint64_t> edges;
    std::vector<std::uint32_t> wave = anchors, next;
    while (!wave.empty()) {
        auto expanded = platform::pool::map<Expansion>(wave.size(), [&](std::size_t k) {
            Expansion e;
            const std::uint32_t a = wave[k];
            const Vec3 A = standable[a];
            std::vector<std::uint32_t> around;
            gather(A, around);
            std::sort(around.begin(), around.end());
            for (std::uint32_t b : around) {
                if (b == a) continue;
                if (distance_sq(A, standable[b]) > radius_sq) continue;
                if (walk_test(open_world, hull, A, standable[b], &e.counts)) e.joined.push_back(b);
            }
            return e;
        });
        next.clear();
        for (std::size_t k = 0; k < wave.size(); ++k) {
            const std::uint32_t a = wave[k];
            add_counts(&local, expanded[k].counts);
            for (std::uint32_t b : expanded[k].joined) {
                edges.push_back(pack_pair(a, b));
                if (!visited[b]) {
                    visited[b] = 1;
                    next.push_back(b);
                }
            }
            // A ladder joins all its points to each other: once one of them
            // is reached, all are.
            for (std::uint32_t j = ladders.starts[a]; j < ladders.starts[a + 1]; ++j) {
                const std::uint32_t g = ladders.of[j];
                if (ladder_done[g]) continue;
                ladder_done[g] = 1;
                for (std::uint32_t b : ladders.members[g])
                    if (!visited[b]) {
                        visited[b] = 1;
                        next.push_back(b);
                    }
            }
        }
        std::swap(wave, next);
    }
    add_counts(counts, local);

    // Degrees over the distinct pairs. A reached ladder joins each of its
    // points to all the others, so on a ladder of three or more points every
    // point has two neighbours at least; a ladder of two adds its one pair.
    std::vector<std::uint8_t> joined_twice(n, 0);
    for (std::size_t g = 0; g < ladders.members.size(); ++g) {
        if (!ladder_done[g]) continue;
        const auto& m = ladders.members[g];
        if (m.size() >= 3)
            for (std::uint32_t p : m) joined_twice[p] = 1;
        else
            edges.push_back(pack_pair(m[0], m[1]));
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<std::uint64_t> degree(n, 0);
    for (std::uint64_t e : edges) {
        ++degree[static_cast<std::uint32_t>(e >> 32)];
        ++degree[static_cast<std::uint32_t>(e)];
    }
    std::vector<Vec3> out;
    for (std::size_t i = 0; i < n; ++i)
        if (visited[i] && (degree[i] > 1 || joined_twice[i] || anchor[i])) out.push_back(standable[i]);
    return out;
}

// ---- the pass ----

bool is_ffa_spawn(const Spawn& s) {
    if (s.kind != SpawnKind::Deathmatch && s.kind != SpawnKind::Start) return false;
    return !s.gametypes || (*s.gametypes & game_type::free_for_all) != 0;
}

float ffa_lattice_step(Vec3 lo, Vec3 hi) {
    const float area = (hi.x - lo.x) * (hi.z - lo.z);
    return std::fmax(128.0f, std::sqrt(std::fmax(area, 1.0f) * 2.0f / 40000.0f));
}

std::uint32_t ffa_spawn_target(std::size_t roomy, float step) {
    const float k = static_cast<float>(roomy) * step * step * 0.5f * (1.0f / 1024.0f) / 120.0f;
    return std::clamp(f32_to_u32_saturating(std::round(k)), 12u, 64u);
}

std::string corner_text(Vec3 v) {
    return fmt::format("[{}, {}, {}]", trace::trunc_i32(v.x), trace::trunc_i32(v.y), trace::trunc_i32(v.z));
}

namespace {

bool boxes_touch(Vec3 lo, Vec3 hi, Vec3 olo, Vec3 ohi) {
    return lo.x <= ohi.x && olo.x <= hi.x && lo.y <= ohi.y && olo.y <= hi.y && lo.z <= ohi.z && olo.z <= hi.z;
}

// Whether the box lo..hi reaches into the volume: it overlaps the volume's
// box and, for every plane, its corner deepest along -normal is inside.
bool touches_hurt_volume(Vec3 lo, Vec3 hi, const HurtVolume& v) {
    if (!boxes_touch(lo, hi, v.lo, v.hi)) return false;
    for (const Plane& p : v.planes) {
        const Vec3 c{p.normal.x > 0.0f ? lo.x : hi.x, p.normal.y > 0.0f ? lo.y : hi.y,
                     p.normal.z > 0.0f ? lo.z : hi.z};
        if (!(trace::dot(p.normal, c) - p.distance <= 0.0f)) return false;
    }
    return true;
}

// Boxes found by the boxes they touch: a tree over the finite ones, the
// others in a list, so that a test over every box of a level with many hurt
// volumes or triggers costs the boxes near the point, not all of them.
class TouchIndex {
public:
    explicit TouchIndex(std::span<const Aabb> boxes) {
        std::vector<Aabb> kept;
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Aabb& b = boxes[i];
            if (trace::finite(b.lo) && trace::finite(b.hi)) {
                kept.push_back(b);
                ids.push_back(static_cast<std::uint32_t>(i));
            } else {
                loose_.push_back(static_cast<std::uint32_t>(i));
            }
        }
        all_ = boxes.size();
        trace::Bvh8 t = trace::build_bvh8(kept, 4);
        nodes_ = std::move(t.nodes);
        items_.reserve(t.order.size());
        for (std::uint32_t k : t.order) items_.push_back(ids[k]);
    }

    // Whether `hit` answers true for some box i that boxes_touch(lo, hi)
    // could let through (every box when the query box is not finite).
    template <typename F>
    bool any(Vec3 lo, Vec3 hi, F&& hit) const {
        if (!(trace::finite(lo) && trace::finite(hi))) {
            for (std::size_t i = 0; i < all_; ++i)
                if (hit(static_cast<std::uint32_t>(i))) return true;
            return false;
        }
        for (std::uint32_t i : loose_)
            if (hit(i)) return true;
        if (nodes_.empty()) return false;
        bool found = false;
        trace::walk_bvh8(
            nodes_.data(), [&](const trace::Bvh8Node& n) { return found ? 0 : trace::overlap_children(n, lo, hi); },
            [&](std::uint32_t first, std::uint32_t count) {
                for (std::uint32_t k = first; k < first + count && !found; ++k) found = hit(items_[k]);
            });
        return found;
    }

private:
    std::vector<trace::Bvh8Node> nodes_;
    std::vector<std::uint32_t> items_, loose_;
    std::size_t all_ = 0;
};

// The hurt volumes and the triggers a standing point must keep clear of.
struct StandClear {
    TouchIndex hurt, triggers;
};

std::vector<Aabb> hurt_boxes(const Sim& sim) {
    std::vector<Aabb> out;
    out.reserve(sim.hurt_volumes.size());
    for (const HurtVolume& v : sim.hurt_volumes) out.push_back({v.lo, v.hi});
    return out;
}

std::vector<Aabb> trigger_boxes(const trace::SimWorld& open) {
    std::vector<Aabb> out;
    out.reserve(open.triggers.size());
    for (const trace::SimTrigger& t : open.triggers) out.push_back({t.lo, t.hi});
    return out;
}

std::optional<Vec3> standable_point(const Sim& sim, const trace::SimWorld& open, const PlayerHull& hull, Vec3 p,
                                    const StandClear& clear, SpawnTraceCounts& counts) {
    const float feet = p.y - hull.eye;
    if (sim.kill_y + 64.0f > feet) return std::nullopt;
    const float lift = 2.0f * hull.skin;
    const Vec3 from{p.x, feet + lift, p.z};
    const Vec3 to{p.x, feet + lift - 64.0f, p.z};
    ++counts.boxes;
    const trace::TraceHit hit = trace::trace_box(open, hull.half, from, to, hull.skin);
    if (hit.start_solid || hit.fraction >= 1.0f || !hit.normal || hit.normal->y < 0.7f) return std::nullopt;
    if (hit.collider && *hit.collider < sim.colliders.size() &&
        (sim.colliders[*hit.collider].flags & collider_flag::sky) != 0)
        return std::nullopt;
    const Vec3 f = hit.end;
    ++counts.boxes;
    if (!box_fits(open, hull, f)) return std::nullopt;
    ++counts.water;
    if (trace::point_in_water(open, lifted(f, hull.half.y))) return std::nullopt;
    const Vec3 lo{f.x - hull.half.x, f.y, f.z - hull.half.z};
    const Vec3 hi{f.x + hull.half.x, f.y + 2.0f * hull.half.y, f.z + hull.half.z};
    // Any volume or trigger that touches keeps the point out, whichever it is.
    if (clear.hurt.any(lo, hi, [&](std::uint32_t i) {
            ++counts.touches;
            return touches_hurt_volume(lo, hi, sim.hurt_volumes[i]);
        }))
        return std::nullopt;
    if (clear.triggers.any(lo, hi, [&](std::uint32_t i) {
            ++counts.touches;
            const trace::SimTrigger& t = open.triggers[i];
            if (!boxes_touch(lo, hi, t.lo, t.hi)) return false;
            return !(open.gametype && t.gametypes && (*open.gametype & *t.gametypes) == 0);
        }))
        return std::nullopt;
    return f;
}

}  // namespace

std::vector<Vec3> standable_points(const Sim& sim, const trace::SimWorld& open_world, const PlayerHull& hull,
                                   std::span<const Vec3> samples, SpawnTraceCounts* counts) {
    const StandClear clear{TouchIndex(hurt_boxes(sim)), TouchIndex(trigger_boxes(open_world))};
    return parallel_filter<Vec3>(samples.size(), counts, [&](std::size_t i, SpawnTraceCounts& c) {
        return standable_point(sim, open_world, hull, samples[i], clear, c);
    });
}

std::vector<Vec3> roomy_points(const trace::SimWorld& open_world, const PlayerHull& hull,
                               std::span<const Vec3> candidates, SpawnTraceCounts* counts) {
    return parallel_filter<Vec3>(candidates.size(), counts,
                                 [&](std::size_t i, SpawnTraceCounts& c) -> std::optional<Vec3> {
                                     LatticeProbe probe;
                                     probe.pos = lifted(candidates[i], hull.eye);
                                     measure_enclosure(open_world, probe);
                                     c.rays += 26;
                                     if (probe.reach >= 2.5f) return candidates[i];
                                     return std::nullopt;
                                 });
}

float ffa_facing(const trace::SimWorld& open_world, const PlayerHull& hull, Vec3 q, SpawnTraceCounts* counts) {
    const Vec3 o = lifted(q, hull.eye);
    float d[16];
    for (int i = 0; i < 16; ++i) {
        const float a = static_cast<float>(i) * 22.5f * 0.017453292f;
        auto hit = trace::trace_ray(open_world, o, Vec3{-std::sin(a), 0.0f, -std::cos(a)}, 1024.0f);
        d[i] = hit ? hit->distance : 1024.0f;
    }
    if (counts) counts->rays += 16;
    int best = 0;
    float best_w = 0.0f;
    for (int i = 0; i < 16; ++i) {
        const float w = d[i] + 0.25f * (d[(i + 15) % 16] + d[(i + 1) % 16]);
        if (i == 0 || total_less(best_w, w)) {
            best = i;
            best_w = w;
        }
    }
    return std::fmod(static_cast<float>(best) * 22.5f, 360.0f);
}

std::vector<Spawn> place_ffa_spawns(const trace::SimWorld& level_world, const trace::SimWorld& open_world,
                                    const PlayerHull& hull, std::span<const Vec3> picks, SpawnTraceCounts* counts) {
    return parallel_filter<Spawn>(picks.size(), counts, [&](std::size_t i, SpawnTraceCounts& c) -> std::optional<Spawn> {
        const Vec3 q = picks[i];
        ++c.boxes;
        if (!box_fits(level_world, hull, q)) return std::nullopt;
        Spawn s;
        s.pos = q;
        s.yaw = ffa_facing(open_world, hull, q, &c);
        s.kind = SpawnKind::Deathmatch;
        s.gametypes = game_type::free_for_all;
        return s;
    });
}

void synthesize_ffa_spawns(Sim& sim, const trace::SimWorld& world, const PlayerHull& hull, BakeStats& stats,
                           StageProgress& progress, SpawnTraceCounts* counts) {
    if (sim.spawns.empty()) {
        stats.notes.emplace_back("no spawns to anchor synthesized free-for-all spawns to");
        return;
    }
    if (std::count_if(sim.spawns.begin(), sim.spawns.end(), is_ffa_spawn) > 5) return;
    progress.report(kDeathmatchStage, 0.0f);

    const std::vector<DoorTeamEntry> teams = door_teams(sim);
    const trace::SimWorld open = world_without_doors(world, teams);

    const Aabb area = played_area_bounds(sim);
    const float step = ffa_lattice_step(area.lo, area.hi);
    if (auto why = floor_lattice_refusal(area.lo, area.hi, step)) {
        stats.notes.push_back("no free-for-all spawns synthesized: " + *why);
        return;
    }

    SpawnTraceCounts local;
    std::vector<Vec3> samples = sample_floor_lattice(
        open, hull, step, area.lo, area.hi, [&](float f) { progress.report(kDeathmatchStage, 0.35f * f); },
        &local.scans);
    samples = subsample_points(std::move(samples), 200000);

    std::vector<Vec3> standable = standable_points(sim, open, hull, samples, &local);
    progress.report(kDeathmatchStage, 0.5f);
    std::stable_sort(standable.begin(), standable.end(), [](Vec3 a, Vec3 b) {
        if (auto c = std::strong_order(a.x, b.x); c != 0) return c < 0;
        if (auto c = std::strong_order(a.z, b.z); c != 0) return c < 0;
        return std::strong_order(a.y, b.y) < 0;
    });

    std::vector<Vec3> candidates = reachable_candidates(sim.spawns, standable, step, open, hull, &local);
    candidates = subsample_points(std::move(candidates), 40000);
    progress.report(kDeathmatchStage, 0.75f);

    const std::vector<Vec3> roomy = roomy_points(open, hull, candidates, &local);
    stats.ffa_room_points = roomy.size();

    constexpr float inf = std::numeric_limits<float>::infinity();
    Vec3 rlo{inf, inf, inf}, rhi{-inf, -inf, -inf};
    for (const Vec3& p : roomy) {
        rlo = trace::vmin(rlo, p);
        rhi = trace::vmax(rhi, p);
    }
    const Vec3 room_lo = trace::vmin(rlo, rhi), room_hi = trace::vmax(rlo, rhi);
    const std::string detail = fmt::format(
        "{} floor samples at {:.0f}u over {}..{}, {} standable, {} reachable, {} with room over {}..{}",
        samples.size(), step, corner_text(area.lo), corner_text(area.hi), standable.size(), candidates.size(),
        roomy.size(), corner_text(room_lo), corner_text(room_hi));
    auto finish = [&](std::string note) {
        stats.notes.push_back(std::move(note));
        add_counts(counts, local);
    };

    if (roomy.size() <= 3) return finish("no free-for-all spawns synthesized: " + detail);

    const std::uint32_t target = ffa_spawn_target(roomy.size(), step);
    Vec3 centre{};
    for (const Spawn& s : sim.spawns) centre = centre + s.pos;
    centre = centre / static_cast<float>(sim.spawns.size());
    std::vector<Vec3> picks = farthest_point_spread(roomy, centre, target, 384.0f);
    if (picks.size() <= 3) picks = farthest_point_spread(roomy, centre, target, 192.0f);
    if (picks.size() < 4) return finish("no free-for-all layout spread over them: " + detail);

    std::vector<Spawn> made = place_ffa_spawns(world, open, hull, picks, &local);
    progress.report(kDeathmatchStage, 1.0f);
    if (made.size() < 4) return finish("every candidate free-for-all spawn was buried with the doors shut");

    float nearest = 0.0f;
    bool first = true;
    for (std::size_t i = 0; i < made.size(); ++i)
        for (std::size_t j = i + 1; j < made.size(); ++j) {
            const float d = std::sqrt(distance_sq(made[i].pos, made[j].pos));
            if (first || total_less(d, nearest)) {
                nearest = d;
                first = false;
            }
        }
    finish(fmt::format("synthesized {} free-for-all spawns, nearest pair {:.0f}u: {}", made.size(), nearest, detail));
    stats.spawns_made = made.size();
    sim.spawns.insert(sim.spawns.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    stats.spawn_points = sim.spawns.size();
}

}  // namespace zemt::bake
