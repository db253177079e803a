// Door teams, the open-door world and the jittered floor lattice.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/bake/acoustics.hpp"
#include "zemt-trace/trace.hpp"

namespace zemt::bake {

std::vector<DoorTeamEntry> door_teams(const Sim& sim, std::uint64_t* pairs_tested) {
    const std::size_t n = sim.doors.size();
    std::vector<DoorTeamEntry> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].lo = sim.doors[i].lo;
        out[i].hi = sim.doors[i].hi;
    }
    for (std::size_t c = 0; c < sim.colliders.size(); ++c) {
        const auto& link = sim.colliders[c].door;
        if (link && *link < n) out[*link].colliders.push_back(static_cast<std::uint32_t>(c));
    }
    // Union-find whose roots are always the smallest index of their set.
    std::vector<std::uint32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0u);
    auto find = [&](std::uint32_t x) {
        while (parent[x] != x) x = parent[x];
        return x;
    };
    // Overlapping or at most 2 units apart; NaN compares false and never joins.
    auto near = [](float lo_a, float hi_a, float lo_b, float hi_b) {
        return lo_a - 2.0f <= hi_b && lo_b - 2.0f <= hi_a;
    };
    const std::size_t joined = std::min(n, kDoorTeamJoinLimit);
    std::uint64_t pairs = 0;
    for (std::size_t i = 0; i < joined; ++i) {
        const DoorTeamEntry& a = out[i];
        for (std::size_t j = i + 1; j < joined; ++j) {
            const DoorTeamEntry& b = out[j];
            ++pairs;
            if (!(near(a.lo.x, a.hi.x, b.lo.x, b.hi.x) && near(a.lo.y, a.hi.y, b.lo.y, b.hi.y) &&
                  near(a.lo.z, a.hi.z, b.lo.z, b.hi.z)))
                continue;
            std::uint32_t ri = find(static_cast<std::uint32_t>(i));
            std::uint32_t rj = find(static_cast<std::uint32_t>(j));
            if (ri == rj) continue;
            if (ri < rj)
                parent[rj] = ri;
            else
                parent[ri] = rj;
        }
    }
    for (std::size_t i = 0; i < n; ++i) out[i].team = find(static_cast<std::uint32_t>(i));
    if (pairs_tested) *pairs_tested += pairs;
    return out;
}

trace::SimWorld world_without_doors(const trace::SimWorld& world, std::span<const DoorTeamEntry> doors) {
    // Door colliders have private copies in the world, so switching them off
    // leaves the shared collider list shared.
    trace::SimWorld copy = world;
    for (const DoorTeamEntry& d : doors)
        for (std::uint32_t c : d.colliders) trace::set_collider_enabled(copy, c, false);
    return copy;
}

float lattice_hash(std::uint32_t n) {
    std::uint32_t x = n;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<float>(x & 0xFFFFu) / 65535.0f - 0.5f;
}

// f32 to i32 as the lattice counts convert: saturating, NaN giving 0.
static std::int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::int32_t lattice_columns(float extent, float step) {
    return saturate_i32(std::fmax(std::ceil(extent / step), 1.0f));
}

std::optional<std::string> floor_lattice_refusal(Vec3 lo, Vec3 hi, float step) {
    auto text = [](Vec3 v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); };
    const bool finite = std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) &&
                        std::isfinite(hi.y) && std::isfinite(hi.z) && std::isfinite(hi.x - lo.x) &&
                        std::isfinite(hi.y - lo.y) && std::isfinite(hi.z - lo.z) && std::isfinite(step) && step > 0.0f;
    if (!finite) return fmt::format("the played area {}..{} is not finite", text(lo), text(hi));
    const std::uint64_t nx = static_cast<std::uint32_t>(std::max(lattice_columns(hi.x - lo.x, step), 0));
    const std::uint64_t nz = static_cast<std::uint32_t>(std::max(lattice_columns(hi.z - lo.z, step), 0));
    const std::uint64_t columns = nx * nz * 2;  // below 2^63: each factor is below 2^31
    if (columns > kMaxFloorColumns)
        return fmt::format("the played area {}..{} would take {} columns of {} units, more than {}", text(lo), text(hi),
                           columns, step, kMaxFloorColumns);
    return std::nullopt;
}

namespace {

struct StripResult {
    std::vector<Vec3> points;
    std::uint64_t traces = 0;
};

void scan_point(const trace::SimWorld& w, const PlayerHull& hull, float x, float z, float top, float lo_y,
                StripResult& out) {
    float y = top;
    int traces = 0;
    int floors = 0;
    while (y >= lo_y) {
        trace::TraceHit hit = trace::trace_box(w, hull.half, Vec3{x, y, z}, Vec3{x, y - 4096.0f, z}, hull.skin);
        ++traces;
        if (hit.start_solid) {
            // Under a brush, jump to just below its box; under a hull or a
            // mesh, whose box may reach far past the local solid, step 16.
            float limit = y;
            if (hit.collider && *hit.collider < w.collider_count()) {
                const trace::SimCollider& c = w.collider(*hit.collider);
                if (c.shape_kind == trace::LevelShapeKind::Planes) limit = c.lo.y - 2.0f * hull.half.y - 1.0f;
            }
            y = std::fmin(y - 16.0f, limit);
            if (traces >= kMaxScanTraces) break;
            continue;
        }
        if (hit.fraction >= 1.0f || hit.end.y < lo_y) break;
        out.points.push_back(Vec3{x, hit.end.y + hull.eye, z});
        ++floors;
        y = hit.end.y - 8.0f;
        if (traces >= kMaxScanTraces || floors >= kMaxScanFloors) break;
    }
    out.traces += static_cast<std::uint64_t>(traces);
}

}  // namespace

std::vector<Vec3> sample_floor_lattice(const trace::SimWorld& open_world, const PlayerHull& hull, float step,
                                       Vec3 lo, Vec3 hi, const std::function<void(float)>& report,
                                       std::uint64_t* traces) {
    const std::int32_t nx = lattice_columns(hi.x - lo.x, step);
    const std::int32_t nz = lattice_columns(hi.z - lo.z, step);
    const float top = hi.y + 2.0f * hull.half.y;
    const std::size_t strips = 2 * static_cast<std::size_t>(std::max(nx, 0));
    std::vector<Vec3> out;
    std::uint64_t total = 0;
    constexpr std::size_t kBatch = 8;
    for (std::size_t first = 0; first < strips; first += kBatch) {
        const std::size_t count = std::min(kBatch, strips - first);
        auto results = platform::pool::map<StripResult>(count, [&](std::size_t k) {
            const std::size_t strip = first + k;
            const std::uint32_t layer = strip < static_cast<std::size_t>(nx) ? 0u : 1u;
            const std::uint32_t ix = static_cast<std::uint32_t>(strip - layer * static_cast<std::size_t>(nx));
            const float t = layer == 0 ? 0.25f : 0.75f;
            StripResult r;
            for (std::int32_t iz = 0; iz < nz; ++iz) {
                const std::uint32_t row = layer + static_cast<std::uint32_t>(iz);
                const float jx = lattice_hash((row * 0x85EBCA77u) ^ (ix * 0x9E3779B1u));
                const float jz = lattice_hash((row * 0x9E3779B1u) ^ (ix * 0x85EBCA77u));
                const float x = lo.x + step * (static_cast<float>(ix) + t + 0.3f * jx);
                const float z = lo.z + step * (static_cast<float>(iz) + t + 0.3f * jz);
                scan_point(open_world, hull, x, z, top, lo.y, r);
            }
            return r;
        });
        for (auto& r : results) {
            out.insert(out.end(), r.points.begin(), r.points.end());
            total += r.traces;
        }
        if (report) report(static_cast<float>(first + count) / static_cast<float>(strips));
    }
    if (traces) *traces += total;
    return out;
}

}  // namespace zemt::bake
