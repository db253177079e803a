#include "zemt-bake/apex/doorlight.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"

namespace zemt::bake::apex {

namespace {

constexpr float kReach = 256.0f;

std::uint32_t door_order_key(float f) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(f);
    return (b & 0x80000000u) ? ~b : b | 0x80000000u;
}

std::int64_t door_cell(float v) { return platform::saturating_cast<std::int64_t>(std::floor(v / kReach)); }

using Cell = std::pair<std::int64_t, std::int64_t>;
struct CellHash {
    std::size_t operator()(const Cell& c) const {
        const std::uint64_t h = std::uint64_t(c.first) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(c.second) * 0xC2B2AE3D27D4EB4Full;
        return std::size_t(h ^ (h >> 31));
    }
};

// The number of cells from lo to hi (hi >= lo), or none past `limit`: the
// difference of two saturated cells may not fit in 64 bits.
std::optional<std::uint64_t> cell_span(std::int64_t lo, std::int64_t hi, std::uint64_t limit) {
    if (hi < lo) return 0;
    const std::uint64_t d = std::uint64_t(hi) - std::uint64_t(lo);  // modular: exact for hi >= lo
    if (d >= limit) return std::nullopt;
    return d + 1;
}

// The valid doors by the 256-unit cell of their sample, each cell's doors in
// door order. Cells are kept in a flat table over the doors' cell box when
// that box is small (every lookup then costs an index), else in a hash map.
class DoorBuckets {
public:
    explicit DoorBuckets(std::span<const DoorSample> samples) {
        std::vector<Cell> cells;
        for (std::uint64_t d = 0; d < samples.size(); ++d) {
            if (!samples[d].valid) continue;
            valid_.push_back(d);
            cells.push_back({door_cell(samples[d].centre[0]), door_cell(samples[d].centre[1])});
        }
        if (valid_.empty()) return;
        x_lo_ = x_hi_ = cells[0].first;
        y_lo_ = y_hi_ = cells[0].second;
        for (const Cell& c : cells) {
            x_lo_ = std::min(x_lo_, c.first);
            x_hi_ = std::max(x_hi_, c.first);
            y_lo_ = std::min(y_lo_, c.second);
            y_hi_ = std::max(y_hi_, c.second);
        }
        // The table is kept proportional to the doors: a few doors far apart
        // use the map.
        const std::uint64_t cap = std::min<std::uint64_t>(kMaxFlatCells, std::max<std::uint64_t>(65536, 256 * valid_.size()));
        const auto w = cell_span(x_lo_, x_hi_, cap), h = cell_span(y_lo_, y_hi_, cap);
        if (w && h && *w * *h <= cap) {
            height_ = *h;
            start_.assign(std::size_t(*w * *h + 1), 0);
            for (const Cell& c : cells) ++start_[flat(c.first, c.second) + 1];
            for (std::size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
            doors_.resize(valid_.size());
            std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
            for (std::size_t i = 0; i < cells.size(); ++i) doors_[next[flat(cells[i].first, cells[i].second)]++] = valid_[i];
            flat_ = true;
            return;
        }
        for (std::size_t i = 0; i < cells.size(); ++i) map_[cells[i]].push_back(valid_[i]);
    }

    const std::vector<std::uint64_t>& valid() const { return valid_; }

    // Calls fn(door) for the doors of cells x0..x0+sx-1 by y0..y0+sy-1, x
    // outer, y inner, each cell's doors in door order. In the table a column's
    // cells follow one another, so each column is one run of doors.
    template <class Fn>
    void for_each_in(std::int64_t x0, std::uint64_t sx, std::int64_t y0, std::uint64_t sy, Fn&& fn) const {
        if (flat_) {
            const std::int64_t ya = std::max(y0, y_lo_);
            const std::int64_t yb = std::min(y0 + std::int64_t(sy - 1), y_hi_);
            if (ya > yb) return;
            const std::int64_t xa = std::max(x0, x_lo_), xb = std::min(x0 + std::int64_t(sx - 1), x_hi_);
            if (xa > xb) return;
            // Counted from xa: a column at the largest cell must not step past it.
            for (std::uint64_t n = 0, columns = std::uint64_t(xb) - std::uint64_t(xa); n <= columns; ++n) {
                const std::int64_t x = xa + std::int64_t(n);
                const std::size_t end = start_[flat(x, yb) + 1];
                for (std::size_t k = start_[flat(x, ya)]; k < end; ++k) fn(doors_[k]);
            }
            return;
        }
        for (std::uint64_t i = 0; i < sx; ++i)
            for (std::uint64_t j = 0; j < sy; ++j) {
                const auto it = map_.find({x0 + std::int64_t(i), y0 + std::int64_t(j)});
                if (it == map_.end()) continue;
                for (std::uint64_t d : it->second) fn(d);
            }
    }

private:
    static constexpr std::uint64_t kMaxFlatCells = 1u << 20;
    std::size_t flat(std::int64_t x, std::int64_t y) const {
        return std::size_t((std::uint64_t(x) - std::uint64_t(x_lo_)) * height_ + (std::uint64_t(y) - std::uint64_t(y_lo_)));
    }
    std::vector<std::uint64_t> valid_;
    bool flat_ = false;
    std::int64_t x_lo_ = 0, x_hi_ = 0, y_lo_ = 0, y_hi_ = 0;
    std::uint64_t height_ = 0;
    std::vector<std::size_t> start_;
    std::vector<std::uint64_t> doors_;
    std::unordered_map<Cell, std::vector<std::uint64_t>, CellHash> map_;
};

}  // namespace

std::optional<std::array<float, 3>> barycentric_2d(const Point2& p, const std::array<Point2, 3>& t) {
    const Point2 &a = t[0], &b = t[1], &c = t[2];
    const float d = (c[1] - a[1]) * (b[0] - a[0]) - (c[0] - a[0]) * (b[1] - a[1]);
    if (!(std::fabs(d) >= 1e-9f)) return std::nullopt;
    const float w1 = ((c[1] - a[1]) * (p[0] - a[0]) - (c[0] - a[0]) * (p[1] - a[1])) / d;
    const float w2 = ((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])) / d;
    return std::array<float, 3>{1.0f - w1 - w2, w1, w2};
}

Point2 closest_point_on_triangle_2d(const Point2& p, const std::array<Point2, 3>& t) {
    Point2 best{};
    std::uint32_t best_key = 0;
    for (int e = 0; e < 3; ++e) {
        const Point2& s = t[std::size_t(e)];
        const Point2& f = t[std::size_t((e + 1) % 3)];
        const float ex = f[0] - s[0], ey = f[1] - s[1];
        const float len = std::max(ex * ex + ey * ey, 1e-12f);
        float u = ((p[0] - s[0]) * ex + (p[1] - s[1]) * ey) / len;
        u = std::clamp(u, 0.0f, 1.0f);
        const Point2 q{s[0] + u * ex, s[1] + u * ey};
        const float dx = q[0] - p[0], dy = q[1] - p[1];
        const std::uint32_t key = door_order_key(dx * dx + dy * dy);
        if (e == 0 || key < best_key) {
            best = q;
            best_key = key;
        }
    }
    return best;
}

void test_door_sample(std::uint64_t door, const DoorSample& sample, const std::array<Vec3f, 3>& c,
                      const std::array<Point2, 3>& uv, std::uint32_t page, std::vector<FloorCandidate>& out) {
    const float min_x = std::min({c[0][0], c[1][0], c[2][0]}) - kReach, max_x = std::max({c[0][0], c[1][0], c[2][0]}) + kReach;
    const float min_y = std::min({c[0][1], c[1][1], c[2][1]}) - kReach, max_y = std::max({c[0][1], c[1][1], c[2][1]}) + kReach;
    const float base = std::min({c[0][2], c[1][2], c[2][2]});
    const Point2 p = sample.centre;
    if (!(p[0] >= min_x && p[0] <= max_x && p[1] >= min_y && p[1] <= max_y && sample.height >= base)) return;
    const std::array<Point2, 3> t{Point2{c[0][0], c[0][1]}, Point2{c[1][0], c[1][1]}, Point2{c[2][0], c[2][1]}};
    auto w = barycentric_2d(p, t);
    if (!w) return;
    float distance = 0.0f;
    if (!((*w)[0] >= -0.0001f && (*w)[1] >= -0.0001f && (*w)[2] >= -0.0001f)) {
        const Point2 q = closest_point_on_triangle_2d(p, t);
        w = barycentric_2d(q, t);
        if (!w) return;
        distance = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]));
        if (distance > kReach) return;
    }
    const float floor = (*w)[0] * c[0][2] + (*w)[1] * c[1][2] + (*w)[2] * c[2][2];
    if (sample.height < floor) return;
    out.push_back(FloorCandidate{door, t, uv, distance, floor, page});
}

std::uint64_t light_doors_from_floor(const IrModel& world, std::span<IrModel> doors) {
    std::vector<DoorSample> samples(doors.size());
    for (std::size_t d = 0; d < doors.size(); ++d) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        Vec3f lo{inf, inf, inf}, hi{-inf, -inf, -inf};
        bool any = false;
        for (const IrFace& f : doors[d].faces)
            for (const IrVertex& v : f.vertices) {
                any = true;
                for (std::size_t a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], v.position[a]);
                    hi[a] = std::max(hi[a], v.position[a]);
                }
            }
        samples[d] = {any, {(lo[0] + hi[0]) / 2.0f, (lo[1] + hi[1]) / 2.0f}, (lo[2] + hi[2]) / 2.0f};
    }
    const DoorBuckets buckets(samples);
    const std::vector<std::uint64_t>& valid = buckets.valid();
    if (valid.empty()) return 0;

    const std::vector<std::vector<FloorCandidate>> per_part = platform::pool::map<std::vector<FloorCandidate>>(
        world.faces.size(), [&](std::size_t i) {
            std::vector<FloorCandidate> out;
            const IrFace& f = world.faces[i];
            if (f.lightmap_mode != kLightmapPage) return out;
            for (std::size_t k = 0; k + 3 <= f.indices.size(); k += 3) {
                const std::uint32_t i0 = f.indices[k], i1 = f.indices[k + 1], i2 = f.indices[k + 2];
                if (i0 >= f.vertices.size() || i1 >= f.vertices.size() || i2 >= f.vertices.size()) continue;
                const std::array<Vec3f, 3> c{f.vertices[i0].position, f.vertices[i1].position, f.vertices[i2].position};
                const float ux = c[1][0] - c[0][0], uy = c[1][1] - c[0][1], uz = c[1][2] - c[0][2];
                const float vx = c[2][0] - c[0][0], vy = c[2][1] - c[0][1], vz = c[2][2] - c[0][2];
                const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
                if (nz == 0.0f || !(std::sqrt(nx * nx + ny * ny + nz * nz) / 2.0f <= std::fabs(nz))) continue;
                const std::array<Point2, 3> uv{f.vertices[i0].lightmap_uv, f.vertices[i1].lightmap_uv,
                                               f.vertices[i2].lightmap_uv};
                const float min_x = std::min({c[0][0], c[1][0], c[2][0]}), max_x = std::max({c[0][0], c[1][0], c[2][0]});
                const float min_y = std::min({c[0][1], c[1][1], c[2][1]}), max_y = std::max({c[0][1], c[1][1], c[2][1]});
                const std::int64_t x0 = door_cell(min_x - kReach), x1 = door_cell(max_x + kReach);
                const std::int64_t y0 = door_cell(min_y - kReach), y1 = door_cell(max_y + kReach);
                const auto sx = cell_span(x0, x1, 64), sy = cell_span(y0, y1, 64);
                if (sx && sy && *sx * *sy <= 64) {
                    buckets.for_each_in(x0, *sx, y0, *sy, [&](std::uint64_t d) {
                        test_door_sample(d, samples[d], c, uv, f.lightmap_page, out);
                    });
                } else {
                    for (std::uint64_t d : valid) test_door_sample(d, samples[d], c, uv, f.lightmap_page, out);
                }
            }
            return out;
        });

    std::vector<std::optional<FloorCandidate>> chosen(doors.size());
    for (const auto& list : per_part)
        for (const FloorCandidate& c : list) {
            auto& cur = chosen[c.door];
            if (!cur || c.distance < cur->distance || (c.distance == cur->distance && c.floor_height > cur->floor_height))
                cur = c;
        }
    std::uint64_t lit = 0;
    for (std::size_t d = 0; d < doors.size(); ++d) {
        if (!chosen[d]) continue;
        ++lit;
        const FloorCandidate& c = *chosen[d];
        const Point2 &a = c.corners[0], &b = c.corners[1], &e = c.corners[2];
        const float det = (e[1] - a[1]) * (b[0] - a[0]) - (e[0] - a[0]) * (b[1] - a[1]);
        for (IrFace& f : doors[d].faces) {
            f.lightmap_mode = kLightmapPage;
            f.lightmap_page = c.page;
            for (IrVertex& v : f.vertices) {
                float w0 = 1, w1 = 1, w2 = 1;
                if (!(std::fabs(det) < 1e-9f)) {
                    const float px = v.position[0], py = v.position[1];
                    w1 = ((e[1] - a[1]) * (px - a[0]) - (e[0] - a[0]) * (py - a[1])) / det;
                    w2 = ((b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])) / det;
                    w0 = 1.0f - w1 - w2;
                    w0 = std::max(w0, 0.0f);
                    w1 = std::max(w1, 0.0f);
                    w2 = std::max(w2, 0.0f);
                    if (!(w0 + w1 + w2 > 0.0f)) w0 = w1 = w2 = 1.0f;
                }
                const float sum = w0 + w1 + w2;
                v.lightmap_uv = {(w0 * c.corner_uv[0][0] + w1 * c.corner_uv[1][0] + w2 * c.corner_uv[2][0]) / sum,
                                 (w0 * c.corner_uv[0][1] + w1 * c.corner_uv[1][1] + w2 * c.corner_uv[2][1]) / sum};
            }
        }
    }
    return lit;
}

}  // namespace zemt::bake::apex
