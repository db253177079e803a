#include "zemt-bake/halo2/grid.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/assemble/assemble_colliders.hpp"
#include "zemt-bake/assemble/light_grid_encode.hpp"
#include "zemt-bake/bake/sky_visibility.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/world.hpp"

namespace zemt::bake::halo2 {

namespace {

// Below this the triangle's x-y projection is taken as having no area.
constexpr float kMinDeterminant = 1e-6f;
// How far outside its edges a point still counts as inside a triangle.
constexpr float kInsideSlack = -0.0001f;

// Whole triangles of a face the floor index looks at in one pool job.
constexpr std::size_t kFloorRun = 4096;

// Clamped to [0, 1], NaN as 0.
float unit_clamp(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

}  // namespace

std::uint64_t floor_cell_key(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(y);
}

std::int32_t floor_cell_of(float v) { return platform::saturating_cast<std::int32_t>(std::floor(v / kFloorCell)); }

FloorIndex build_floor_index(std::span<const IrFace> faces, const FloorCells* only) {
    FloorIndex index;
    // The cell rectangle of every triangle kept, in order, and how many
    // entries they make.
    struct Rect {
        std::int32_t x0, y0, x1, y1;
    };
    // Runs of at most kFloorRun whole triangles of the lightmapped faces.
    struct Run {
        const IrFace* face;
        std::size_t first, end;  // index positions in the face
        std::size_t number;      // the run's first triangle among them all
    };
    std::vector<Run> runs;
    std::size_t most = 0;  // whole triangles of lightmapped faces
    for (const IrFace& face : faces) {
        if (face.lightmap_mode != kLightmapPage) continue;
        const std::size_t whole = face.indices.size() / 3 * 3;
        for (std::size_t t = 0; t < whole; t += 3 * kFloorRun) {
            const std::size_t end = std::min(whole, t + 3 * kFloorRun);
            runs.push_back({&face, t, end, most});
            most += (end - t) / 3;
        }
    }
    // Triangle t of a face, when its corners name vertices.
    const auto triangle_at = [](const IrFace& face, std::size_t t, FloorTriangle& tri) {
        tri.page = face.lightmap_page;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t v = face.indices[t + k];
            if (v >= face.vertices.size()) return false;
            tri.position[k] = face.vertices[v].position;
            tri.uv[k] = face.vertices[v].lightmap_uv;
        }
        return true;
    };
    // Every triangle's cell rectangle and cell count on the pool (0 for one
    // left out whatever came before it: not named, not finite, or over
    // 4,096 cells) ...
    constexpr float kTop = std::numeric_limits<float>::max();
    std::vector<Rect> all(most);
    std::vector<std::uint16_t> counts(most, 0);
    platform::pool::for_each(runs.size(), [&](std::size_t r) {
        const Run& run = runs[r];
        std::size_t number = run.number;
        for (std::size_t t = run.first; t < run.end; t += 3, ++number) {
            FloorTriangle tri;
            if (!triangle_at(*run.face, t, tri)) continue;
            float x0 = kTop, y0 = kTop, x1 = -kTop, y1 = -kTop;
            for (const Vec3f& p : tri.position) {
                x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]);
                x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
            }
            if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
            const std::int32_t cx0 = floor_cell_of(x0), cx1 = floor_cell_of(x1);
            const std::int32_t cy0 = floor_cell_of(y0), cy1 = floor_cell_of(y1);
            const std::int64_t nx = std::int64_t{cx1} - cx0 + 1, ny = std::int64_t{cy1} - cy0 + 1;
            if (nx <= 0 || ny <= 0) continue;
            const std::uint64_t cells = platform::sat_mul(static_cast<std::uint64_t>(nx), static_cast<std::uint64_t>(ny));
            if (cells > kFloorTriangleCells) continue;
            all[number] = {cx0, cy0, cx1, cy1};
            counts[number] = static_cast<std::uint16_t>(cells);
        }
    });
    // ... then in order the ones the entry cap keeps, numbered ...
    constexpr std::uint32_t kLeftOut = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> kept_as(most, kLeftOut);
    std::uint64_t entries = 0;
    std::uint32_t kept = 0;
    std::int64_t lo_x = std::numeric_limits<std::int32_t>::max(), lo_y = lo_x, hi_x = std::numeric_limits<std::int32_t>::min(),
                 hi_y = hi_x;
    for (std::size_t n = 0; n < most; ++n) {
        const std::uint64_t cells = counts[n];
        if (cells == 0 || entries + cells > kFloorIndexMostEntries) continue;
        entries += cells;
        kept_as[n] = kept++;
        const Rect& r = all[n];
        lo_x = std::min<std::int64_t>(lo_x, r.x0), hi_x = std::max<std::int64_t>(hi_x, r.x1);
        lo_y = std::min<std::int64_t>(lo_y, r.y0), hi_y = std::max<std::int64_t>(hi_y, r.y1);
    }
    counts = {};
    // ... and the kept ones laid out in that order on the pool.
    std::vector<Rect> rects(kept);
    index.triangles.resize(kept);
    platform::pool::for_each(runs.size(), [&](std::size_t r) {
        const Run& run = runs[r];
        std::size_t number = run.number;
        for (std::size_t t = run.first; t < run.end; t += 3, ++number) {
            const std::uint32_t at = kept_as[number];
            if (at == kLeftOut) continue;
            triangle_at(*run.face, t, index.triangles[at]);
            rects[at] = all[number];
        }
    });
    if (rects.empty()) return index;
    if (only != nullptr) {
        // Only the chosen cells: a table of the set, each triangle's cells
        // in it found by halving, counted, summed and filled from the last
        // triangle back as below.
        std::vector<std::int32_t>& xs = index.set_x_;
        std::vector<std::int32_t>& ys = index.set_y_;
        xs = only->x, ys = only->y;
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        const std::size_t area = xs.size() * ys.size();
        if (area == 0) {
            xs.clear(), ys.clear();
            return index;
        }
        struct Span {
            std::uint32_t x0, x1, y0, y1;  // places in xs and ys, ends past
        };
        std::vector<Span> spans(rects.size());
        const auto places = [](const std::vector<std::int32_t>& v, std::int32_t lo, std::int32_t hi) {
            const auto a = std::lower_bound(v.begin(), v.end(), lo);
            const auto b = std::upper_bound(a, v.end(), hi);
            return std::pair{static_cast<std::uint32_t>(a - v.begin()), static_cast<std::uint32_t>(b - v.begin())};
        };
        platform::pool::for_each((rects.size() + kFloorRun - 1) / kFloorRun, [&](std::size_t run) {
            for (std::size_t t = run * kFloorRun, end = std::min(rects.size(), t + kFloorRun); t < end; ++t) {
                const Rect& r = rects[t];
                const auto [x0, x1] = places(xs, r.x0, r.x1);
                const auto [y0, y1] = places(ys, r.y0, r.y1);
                spans[t] = {x0, x1, y0, y1};
            }
        });
        // The triangles in some chosen cell, in order.
        std::vector<std::uint32_t> listed;
        for (std::size_t t = 0; t < spans.size(); ++t)
            if (spans[t].x0 < spans[t].x1 && spans[t].y0 < spans[t].y1) listed.push_back(static_cast<std::uint32_t>(t));
        std::vector<std::uint32_t>& starts = index.starts_;
        starts.assign(area + 1, 0);
        const std::size_t rows = ys.size();
        for (const std::uint32_t t : listed) {
            const Span& p = spans[t];
            for (std::uint32_t x = p.x0; x < p.x1; ++x)
                for (std::uint32_t y = p.y0; y < p.y1; ++y) ++starts[x * rows + y];
        }
        std::uint32_t sum = 0;
        for (std::size_t c = 0; c < area; ++c) {
            index.touched_ += starts[c] != 0;
            sum += starts[c];
            starts[c] = sum;
        }
        starts[area] = sum;
        index.entries_.resize(sum);
        for (std::size_t k = listed.size(); k-- > 0;) {
            const std::uint32_t t = listed[k];
            const Span& p = spans[t];
            for (std::uint32_t x = p.x0; x < p.x1; ++x)
                for (std::uint32_t y = p.y0; y < p.y1; ++y) index.entries_[--starts[x * rows + y]] = static_cast<std::uint32_t>(t);
        }
        return index;
    }
    index.entries_.resize(static_cast<std::size_t>(entries));

    // A table of the whole rectangle when it has no more cells than four
    // times the entries (and 64 Ki more): counted, summed, then filled from
    // the last triangle back, so each cell's list ends in ascending order.
    const std::uint64_t columns = static_cast<std::uint64_t>(hi_x - lo_x + 1),
                        rows = static_cast<std::uint64_t>(hi_y - lo_y + 1);
    const std::uint64_t area = platform::sat_mul(columns, rows);
    if (area <= platform::sat_add(platform::sat_mul(entries, 4), 65536)) {
        index.x0_ = lo_x, index.y0_ = lo_y;
        index.columns_ = static_cast<std::int64_t>(columns), index.rows_ = static_cast<std::int64_t>(rows);
        std::vector<std::uint32_t>& starts = index.starts_;
        starts.assign(static_cast<std::size_t>(area) + 1, 0);
        const auto each_cell = [&](const Rect& r, auto&& fn) {
            for (std::int64_t x = r.x0; x <= r.x1; ++x) {
                const std::size_t column = static_cast<std::size_t>(x - lo_x) * static_cast<std::size_t>(rows);
                for (std::int64_t y = r.y0; y <= r.y1; ++y) fn(column + static_cast<std::size_t>(y - lo_y));
            }
        };
        for (const Rect& r : rects) each_cell(r, [&](std::size_t c) { ++starts[c]; });
        std::uint32_t sum = 0;
        for (std::size_t c = 0; c < area; ++c) {
            index.touched_ += starts[c] != 0;
            sum += starts[c];
            starts[c] = sum;  // the end of cell c's list
        }
        starts[static_cast<std::size_t>(area)] = sum;
        for (std::size_t t = rects.size(); t-- > 0;)
            each_cell(rects[t], [&](std::size_t c) { index.entries_[--starts[c]] = static_cast<std::uint32_t>(t); });
        return index;
    }

    // Otherwise the touched cells by key: every (key, triangle) pair in
    // triangle order, sorted by key keeping that order.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
    pairs.reserve(static_cast<std::size_t>(entries));
    for (std::size_t t = 0; t < rects.size(); ++t) {
        const Rect& r = rects[t];
        for (std::int64_t x = r.x0; x <= r.x1; ++x)
            for (std::int64_t y = r.y0; y <= r.y1; ++y)
                pairs.emplace_back(floor_cell_key(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)),
                                   static_cast<std::uint32_t>(t));
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i == 0 || pairs[i].first != pairs[i - 1].first) {
            index.keys_.push_back(pairs[i].first);
            index.starts_.push_back(static_cast<std::uint32_t>(i));
        }
        index.entries_[i] = pairs[i].second;
    }
    index.starts_.push_back(static_cast<std::uint32_t>(pairs.size()));
    index.touched_ = index.keys_.size();
    return index;
}

std::span<const std::uint32_t> FloorIndex::cell(std::int32_t x, std::int32_t y) const {
    std::size_t c = 0;
    if (!set_x_.empty()) {
        const auto ix = std::lower_bound(set_x_.begin(), set_x_.end(), x);
        const auto iy = std::lower_bound(set_y_.begin(), set_y_.end(), y);
        if (ix == set_x_.end() || *ix != x || iy == set_y_.end() || *iy != y) return {};
        c = static_cast<std::size_t>(ix - set_x_.begin()) * set_y_.size() + static_cast<std::size_t>(iy - set_y_.begin());
    } else if (keys_.empty()) {
        const std::int64_t dx = std::int64_t{x} - x0_, dy = std::int64_t{y} - y0_;
        if (dx < 0 || dy < 0 || dx >= columns_ || dy >= rows_) return {};
        c = static_cast<std::size_t>(dx) * static_cast<std::size_t>(rows_) + static_cast<std::size_t>(dy);
    } else {
        const std::uint64_t key = floor_cell_key(x, y);
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (it == keys_.end() || *it != key) return {};
        c = static_cast<std::size_t>(it - keys_.begin());
    }
    return std::span<const std::uint32_t>(entries_).subspan(starts_[c], starts_[c + 1] - starts_[c]);
}

Rgbf lightmap_texel_weighted(const IrLightmapPage& page, std::int64_t x, std::int64_t y) {
    if (page.width == 0 || page.height == 0) return {};
    const auto w = static_cast<std::int64_t>(std::min<std::size_t>(page.width, std::numeric_limits<std::int64_t>::max() / 2));
    const auto h = static_cast<std::int64_t>(std::min<std::size_t>(page.height, std::numeric_limits<std::int64_t>::max() / 2));
    x = std::clamp<std::int64_t>(x, 0, w - 1);
    y = std::clamp<std::int64_t>(y, 0, h - 1);
    const std::uint64_t i = platform::sat_add(static_cast<std::uint64_t>(x),
                                              platform::sat_mul(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(y)));
    Rgbf colour = i < page.texels.size() ? page.texels[static_cast<std::size_t>(i)] : Rgbf{};
    if (page.l1) {
        Vec3f d{};
        if (i < page.l1->size()) {
            const auto& record = (*page.l1)[static_cast<std::size_t>(i)];
            for (std::size_t k = 0; k < 3; ++k) d[k] = (static_cast<float>(record[k]) - 128.0f) / 127.0f;
        }
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const float factor = std::max(d[2], 0.0f) + 1.0f - length;
        for (float& c : colour) c *= factor;
    }
    return colour;
}

Rgbf sample_lightmap_bilinear(const IrLightmapPage& page, float u, float v) {
    if (page.width == 0 || page.height == 0) return {};
    const float fx = unit_clamp(u) * static_cast<float>(page.width) - 0.5f;
    const float fy = unit_clamp(v) * static_cast<float>(page.height) - 0.5f;
    const float fx0 = std::floor(fx), fy0 = std::floor(fy);
    const float tx = fx - fx0, ty = fy - fy0;
    const auto x0 = platform::saturating_cast<std::int64_t>(fx0);
    const auto y0 = platform::saturating_cast<std::int64_t>(fy0);
    const Rgbf a = lightmap_texel_weighted(page, x0, y0), b = lightmap_texel_weighted(page, x0 + 1, y0);
    const Rgbf c = lightmap_texel_weighted(page, x0, y0 + 1), d = lightmap_texel_weighted(page, x0 + 1, y0 + 1);
    Rgbf out{};
    for (std::size_t k = 0; k < 3; ++k) {
        const float top = a[k] + (b[k] - a[k]) * tx;
        const float bottom = c[k] + (d[k] - c[k]) * tx;
        out[k] = top + (bottom - top) * ty;
    }
    return out;
}

std::optional<Rgbf> sample_floor(const FloorIndex& index, const Vec3f& q, std::span<const IrLightmapPage> pages) {
    if (index.triangles.empty()) return std::nullopt;
    const std::span<const std::uint32_t> cell = index.cell(floor_cell_of(q[0]), floor_cell_of(q[1]));
    if (cell.empty()) return std::nullopt;
    std::optional<float> best_height;
    Rgbf best{};
    for (const std::uint32_t number : cell) {
        const FloorTriangle& t = index.triangles[number];
        const Vec3f& a = t.position[0];
        const float e1x = t.position[1][0] - a[0], e1y = t.position[1][1] - a[1];
        const float e2x = t.position[2][0] - a[0], e2y = t.position[2][1] - a[1];
        const float det = e1x * e2y - e1y * e2x;
        if (!(std::fabs(det) >= kMinDeterminant)) continue;
        const float dx = q[0] - a[0], dy = q[1] - a[1];
        const float w1 = (e2y * dx - dy * e2x) / det;
        const float w2 = (e1x * dy - dx * e1y) / det;
        const float w0 = 1.0f - w1 - w2;
        if (!(w0 >= kInsideSlack && w1 >= kInsideSlack && w2 >= kInsideSlack)) continue;
        const float h = w0 * t.position[0][2] + w1 * t.position[1][2] + w2 * t.position[2][2];
        if (!(h <= q[2] + kFloorAllowance) || t.page >= pages.size()) continue;
        if (best_height && !(h > *best_height)) continue;
        const float u = w0 * t.uv[0][0] + w1 * t.uv[1][0] + w2 * t.uv[2][0];
        const float v = w0 * t.uv[0][1] + w1 * t.uv[1][1] + w2 * t.uv[2][1];
        best = sample_lightmap_bilinear(pages[t.page], u, v);
        best_height = h;
    }
    if (!best_height) return std::nullopt;
    return best;
}

GridLattice choose_grid_lattice(const Vec3f& extent) {
    GridLattice out;
    float s = kGridFirstStep;
    for (;;) {
        std::array<double, 3> n{};
        for (std::size_t k = 0; k < 3; ++k) n[k] = static_cast<double>(std::floor(extent[k] / s)) + 1.0;
        if (n[0] <= static_cast<double>(kGridMaxX) && n[1] * n[2] <= static_cast<double>(kGridMaxSlice) &&
            n[0] * n[1] * n[2] <= static_cast<double>(kGridMaxPoints)) {
            out.step = s;
            for (std::size_t k = 0; k < 3; ++k) out.dims[k] = static_cast<std::uint32_t>(n[k]);
            return out;
        }
        s *= 1.5f;
    }
}

std::optional<LightGrid> build_halo2_light_grid(const GridScene& scene, std::span<const IrLightmapPage> pages,
                                                const std::optional<GridSun>& sun, BakeStats& report,
                                                GridWork* work) {
    // The box in lattice axes.
    const Vec3f& a = scene.bounds[0];
    const Vec3f& b = scene.bounds[1];
    const Vec3f lo{std::min(a[0], b[0]), std::min(a[2], b[2]), -std::max(a[1], b[1])};
    const Vec3f hi{std::max(a[0], b[0]), std::max(a[2], b[2]), -std::min(a[1], b[1])};
    const Vec3f extent{hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    bool spans = true;
    for (const float e : extent) spans = spans && e > 0.0f && std::isfinite(e);

    const GridLattice lattice = spans ? choose_grid_lattice(extent) : GridLattice{};
    const float s = lattice.step;
    const std::uint32_t nx = lattice.dims[0], ny = lattice.dims[1], nz = lattice.dims[2];
    const std::size_t count = std::size_t{nx} * ny * nz;
    const auto point = [&](std::uint32_t x, std::uint32_t y, std::size_t z) {
        return Vec3f{lo[0] + s * static_cast<float>(x), lo[1] + s * static_cast<float>(y),
                     lo[2] + s * static_cast<float>(z)};
    };

    // The floor index holds only the cells the points below ask for: the
    // cell columns of the lattice's x by the cell rows of its z (the game's
    // -y), each taken from a point as sampling takes it.
    FloorCells asked;
    for (std::uint32_t x = 0; x < nx; ++x) asked.x.push_back(floor_cell_of(point(x, 0, 0)[0]));
    for (std::uint32_t z = 0; z < nz; ++z) asked.y.push_back(floor_cell_of(-point(0, 0, z)[2]));
    const FloorIndex floor = build_floor_index(scene.faces, &asked);
    if (floor.triangles.empty()) {
        report.notes.emplace_back(kNoFloorNote);
        return std::nullopt;
    }
    if (!spans) return std::nullopt;

    // The floor under every point, by z layers on the pool.
    struct Cell {
        bool found = false;
        Rgbf colour{};
    };
    std::vector<Cell> cells(count);
    platform::pool::for_each(nz, [&](std::size_t z) {
        for (std::uint32_t y = 0; y < ny; ++y)
            for (std::uint32_t x = 0; x < nx; ++x) {
                const Vec3f p = point(x, y, z);
                if (const auto c = sample_floor(floor, Vec3f{p[0], -p[2], p[1]}, pages))
                    cells[x + std::size_t{nx} * (y + std::size_t{ny} * z)] = {true, *c};
            }
    });
    if (work != nullptr) work->sampled += count;

    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < count; ++i)
        if (cells[i].found) queue.push_back(i);
    const std::size_t found = queue.size();
    if (found == 0) {
        report.notes.emplace_back(kNoCellNote);
        return std::nullopt;
    }

    Vec3f direction{0.0f, 1.0f, 0.0f};
    Vec3f sun_colour{};
    if (sun) {
        const Vec3f& d = sun->direction;
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length > 0.0f && std::isfinite(length)) direction = {d[0] / length, d[1] / length, d[2] / length};
        const float k = std::max(sun->intensity / 100.0f, 0.0f);
        sun_colour = {sun->colour[0] * k, sun->colour[1] * k, sun->colour[2] * k};
    }

    // Each point's view of the sun, traced in the world of every hull
    // brought into level axes, by z layers on the pool.
    std::vector<float> visible(count, 1.0f);
    if (sun) {
        std::vector<Collider> colliders;
        colliders.reserve(scene.hulls.size());
        for (const IrMeshHull& hull : scene.hulls)
            if (auto c = build_mesh_hulls(hull, InstanceLinks{}, zemt::Vec3{})) colliders.push_back(std::move(*c));
        const trace::SimWorld world = trace::build_sim_world(colliders, {}, {}, {});
        const zemt::Vec3 box_lo{lo[0], lo[1], lo[2]}, box_hi{hi[0], hi[1], hi[2]};
        const zemt::Vec3 ray{direction[0], direction[1], direction[2]};
        platform::pool::for_each(nz, [&](std::size_t z) {
            for (std::uint32_t y = 0; y < ny; ++y)
                for (std::uint32_t x = 0; x < nx; ++x) {
                    const Vec3f p = point(x, y, z);
                    const zemt::Vec3 origin{p[0], p[1], p[2]};
                    const float t = ray_exit_distance(origin, ray, box_lo, box_hi);
                    visible[x + std::size_t{nx} * (y + std::size_t{ny} * z)] =
                        trace::ray_blocked(world, origin, ray, t) ? 0.0f : 1.0f;
                }
        });
        if (work != nullptr) work->traced += count;
    }

    // Every point joined to a found one takes the colour of the nearest in
    // steps along the axes, the first to enter the queue winning ties.
    const std::size_t row = nx, slice = std::size_t{nx} * ny;
    while (!queue.empty()) {
        const std::size_t i = queue.front();
        queue.pop_front();
        const std::size_t x = i % row, y = i / row % ny, z = i / slice;
        const auto spread = [&](bool inside, std::size_t j) {
            if (!inside || cells[j].found) return;
            cells[j] = cells[i];
            queue.push_back(j);
        };
        spread(x > 0, i - 1);
        spread(x + 1 < nx, i + 1);
        spread(y > 0, i - row);
        spread(y + 1 < ny, i + row);
        spread(z > 0, i - slice);
        spread(z + 1 < nz, i + slice);
    }

    const bool traced = sun.has_value();
    const LightGridSampler sampler = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        const std::size_t i = x + std::size_t{nx} * (y + std::size_t{ny} * z);
        LightGridSample out;
        out.direction = direction;
        for (std::size_t k = 0; k < 3; ++k) {
            out.ambient[k] = light_byte(cells[i].found ? cells[i].colour[k] : 0.0f, LightmapEncoding::Gamma8);
            out.directional[k] = light_byte(traced ? sun_colour[k] * visible[i] : 0.0f, LightmapEncoding::Gamma8);
        }
        return out;
    };
    std::optional<LightGrid> grid = encode_light_grid(lo, Vec3f{s, s, s}, {nx, ny, nz}, sampler);
    if (!grid) return std::nullopt;
    grid->gain = 1.0f;
    grid->encoding = LightmapEncoding::Gamma8;

    const float share = static_cast<float>(found) * 100.0f / static_cast<float>(count);
    report.notes.push_back(fmt::format("light grid {}x{}x{} at {:.0f} units: {:.0f}% of cells stand over a lightmapped floor{}",
                                       nx, ny, nz, s, share, traced ? ", sun visibility traced" : ""));
    return grid;
}

}  // namespace zemt::bake::halo2
