#include "platform/saturating.hpp"
#include "zemt-bake/bake/sun_visibility.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/fault.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/bake/played_area.hpp"
#include "zemt-bake/image/bcenc.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {

namespace {

using trace::operator+;
using trace::operator-;
using trace::operator*;

constexpr float kMinTwiceArea = 0.001f;
// A row gives up its uncovered texels after this many texels per column whose
// weighted normal does not normalise (real maps have next to none).
constexpr std::uint64_t kFailedVisitsPerColumn = 64;
constexpr float kSunTilt = 0.026f;
constexpr float kHalfSqrt2 = 0.70710677f;
constexpr int kDilationPasses = 5;
constexpr std::uint8_t kLitAbove = 7;
constexpr std::size_t kRayChunk = 1024;  // texels or cells per pool task
constexpr std::uint64_t kSlabTexels = std::uint64_t{1} << 20;  // texel records alive at once
// A light grid's picture is nx wide and ny * nz high; a level takes none wider or taller.
constexpr std::uint64_t kMaxPictureSide = 16384;

// Twice the signed area of p0, p1, q, with the winding of the triangle's area.
inline float edge(float p0x, float p0y, float p1x, float p1y, float qx, float qy) {
    return (qy - p0y) * (p1x - p0x) - (qx - p0x) * (p1y - p0y);
}

// The first texel column (or row) of a box edge: floor, held to 0..limit.
std::uint32_t first_cell(float v, std::uint32_t limit) {
    const double f = std::floor(static_cast<double>(v));
    if (!(f > 0.0)) return 0;
    return f >= limit ? limit : static_cast<std::uint32_t>(f);
}
// One past the last: ceil, held to 0..limit.
std::uint32_t end_cell(float v, std::uint32_t limit) {
    const double c = std::ceil(static_cast<double>(v));
    if (!(c > 0.0)) return 0;
    return c >= limit ? limit : static_cast<std::uint32_t>(c);
}

// A triangle's corners in texel space and twice its signed area.
struct TexelTriangle {
    const Vertex* v[3];
    float ax, ay, bx, by, cx, cy, area;
};

// Triangle t of the list, or false when it covers nothing: a vertex past the
// list, twice its area under the least in magnitude, or corners that are not
// finite (which make the area not finite).
bool texel_triangle(std::span<const Vertex> vertices, std::span<const std::uint32_t> indices, std::size_t t,
                    float fw, float fh, TexelTriangle& out) {
    const std::uint32_t ia = indices[3 * t], ib = indices[3 * t + 1], ic = indices[3 * t + 2];
    if (ia >= vertices.size() || ib >= vertices.size() || ic >= vertices.size()) return false;
    const Vertex& va = vertices[ia];
    const Vertex& vb = vertices[ib];
    const Vertex& vc = vertices[ic];
    out.v[0] = &va;
    out.v[1] = &vb;
    out.v[2] = &vc;
    out.ax = va.lm_uv.x * fw, out.ay = va.lm_uv.y * fh;
    out.bx = vb.lm_uv.x * fw, out.by = vb.lm_uv.y * fh;
    out.cx = vc.lm_uv.x * fw, out.cy = vc.lm_uv.y * fh;
    out.area = edge(out.ax, out.ay, out.bx, out.by, out.cx, out.cy);
    return std::fabs(out.area) >= kMinTwiceArea && std::isfinite(out.area);
}

// Whether the weighted normal cannot normalise at any texel: every corner
// normal zero (each product is then zero, or not a number where a weight is
// infinite), or a corner normal that is not finite (its products are then
// infinite or not a number wherever the weights are not negative).
bool never_normalises(const TexelTriangle& t) {
    bool zero = true;
    for (const Vertex* v : t.v) {
        if (!trace::finite(v->normal)) return true;
        zero = zero && v->normal.x == 0.0f && v->normal.y == 0.0f && v->normal.z == 0.0f;
    }
    return zero;
}

// Weight e (0 for corner a, 1 for b, 2 for c) at the centre (qx, qy).
inline float weight(const TexelTriangle& t, int e, float qx, float qy) {
    switch (e) {
        case 0: return edge(t.bx, t.by, t.cx, t.cy, qx, qy) / t.area;
        case 1: return edge(t.cx, t.cy, t.ax, t.ay, qx, qy) / t.area;
        default: return edge(t.ax, t.ay, t.bx, t.by, qx, qy) / t.area;
    }
}

// Narrows the columns lo..hi (not empty) of the row at qy to those where
// weight e is not negative: a prefix or a suffix of them, found by bisection.
void span_of_weight(const TexelTriangle& t, int e, float qy, std::uint32_t& lo, std::uint32_t& hi,
                    std::uint64_t& probes) {
    auto holds = [&](std::uint32_t col) {
        ++probes;
        return weight(t, e, static_cast<float>(col) + 0.5f, qy) >= 0.0f;
    };
    const bool first = holds(lo);
    const bool last = hi - lo == 1 ? first : holds(hi - 1);
    if (first && last) return;
    if (!first && !last) {
        hi = lo;
        return;
    }
    // Columns l and r disagree; the change lies between them.
    std::uint32_t l = lo, r = hi - 1;
    while (r - l > 1) {
        const std::uint32_t m = l + (r - l) / 2;
        (holds(m) == first ? l : r) = m;
    }
    if (first)
        hi = r;
    else
        lo = r;
}

// The texel centre (qx, qy) for the triangle: when its weights are none
// negative and the weighted normal normalises, the texel takes the weighted
// position and that normal and true is returned; otherwise it is left as it was.
inline bool cover_texel(const TexelTriangle& t, float qx, float qy, SunTexel& texel) {
    const float wa = weight(t, 0, qx, qy);
    const float wb = weight(t, 1, qx, qy);
    const float wc = weight(t, 2, qx, qy);
    if (!(wa >= 0.0f && wb >= 0.0f && wc >= 0.0f)) return false;
    const Vertex& va = *t.v[0];
    const Vertex& vb = *t.v[1];
    const Vertex& vc = *t.v[2];
    Vec3 n = va.normal * wa + vb.normal * wb + vc.normal * wc;
    if (!trace::normalize(n)) return false;
    texel.covered = 1;
    texel.position = va.pos * wa + vb.pos * wb + vc.pos * wc;
    texel.normal = n;
    return true;
}

// The first open entry at or after i of a list of links (an entry is open
// when it links to itself), halving the paths it walks.
inline std::uint32_t open_at(std::uint32_t* links, std::uint32_t i) {
    while (links[i] != i) {
        links[i] = links[links[i]];
        i = links[i];
    }
    return i;
}

// The rows [first, end) of each band of a plane.
template <typename F>
void for_each_band(std::uint32_t height, F&& fn) {
    const std::uint32_t rows = sunvis_band_rows(height, platform::pool::threads());
    const std::size_t bands = (std::size_t{height} + rows - 1) / rows;
    platform::pool::for_each(bands, [&](std::size_t b) {
        const std::uint32_t first = static_cast<std::uint32_t>(b * rows);
        fn(first, std::min(height, first + rows));
    });
}

std::uint32_t escaped_rays(const trace::SimWorld& world, Vec3 start, const std::array<Vec3, 4>& rays, Vec3 lo,
                           Vec3 hi) {
    std::uint32_t n = 0;
    for (const Vec3& r : rays)
        if (!trace::ray_blocked(world, start, r, ray_exit_distance(start, r, lo, hi))) ++n;
    return n;
}

void lightmap_plane(Level& level, trace::SimWorld& world, Vec3 d, const Aabb& area, BakeStats& stats) {
    Lightmap& lm = level.lightmaps.front();
    const std::uint32_t w = lm.color.width;
    const std::uint32_t h = lm.color.height;
    SunPlane plane;
    {
        ColliderSwitch guard(world);
        disable_sun_blockers(level.sim, guard);
        plane = sun_plane_values(w, h, level.geometry.vertices, level.geometry.indices, d, area.lo, area.hi, world);
    }
    if (plane.rows_given_up != 0)
        stats.notes.push_back(fmt::format(
            "sun visibility: {} rows of the lightmap met {} texels each whose normal does not normalise, so the "
            "texels still uncovered there were left uncovered",
            plane.rows_given_up, std::uint64_t{kFailedVisitsPerColumn} * w));
    if (sun_plane_dropped(plane.covered, plane.lit)) {
        stats.notes.push_back(fmt::format(
            "sun visibility: only {} of {} texels see the sun; something occludes the whole map, so the plane is not "
            "kept",
            plane.lit, plane.covered));
        return;
    }
    const std::uint64_t texels = std::uint64_t{w} * h;
    if (plane.values.size() != texels) {
        stats.notes.emplace_back("sun visibility plane is the wrong size");
        return;
    }
    auto image = encode_block_mips(grey_picture(w, h, plane.values), TextureUse::Data, false, false);
    if (!image) {
        stats.notes.push_back("sun visibility did not encode: " + image.error().to_string());
        return;
    }
    const std::size_t bytes = image->bytes.size();
    lm.sun_visibility = std::move(*image);
    stats.notes.push_back(fmt::format("sun visibility: {}/{} texels lit-traced, mean {}, {} bytes", plane.covered,
                                      texels, plane.mean, bytes));
}

void light_grid_plane(Level& level, trace::SimWorld& world, const std::array<Vec3, 4>& rays, const Aabb& area,
                      BakeStats& stats) {
    LightGrid& grid = *level.lighting.light_grid;
    const GridDims dims = grid.dims;
    const std::uint64_t cells = std::uint64_t{dims.x} * dims.y * dims.z;
    if (cells / dims.x > kMaxPictureSide || dims.x > kMaxPictureSide) {
        stats.notes.emplace_back("light grid sun visibility plane is the wrong size");
        return;
    }
    std::vector<std::uint8_t> values(cells, 0);
    {
        ColliderSwitch guard(world);
        disable_sun_blockers(level.sim, guard);
        cell_sun_visibility(grid.origin, grid.step, dims, rays, area.lo, area.hi, world, values);
    }
    std::uint64_t lit = 0;
    std::uint64_t sum = 0;
    for (std::uint8_t v : values) {
        if (v > kLitAbove) ++lit;
        sum += v;
    }
    if (lit == 0) {
        stats.notes.emplace_back("light grid sun visibility: no cell sees the sun, so the plane is not kept");
        return;
    }
    const std::uint32_t width = dims.x;
    const std::uint32_t height = static_cast<std::uint32_t>(cells / dims.x);
    if (values.size() != std::uint64_t{width} * height) {
        stats.notes.emplace_back("light grid sun visibility plane is the wrong size");
        return;
    }
    auto image = encode_image_payload(grey_picture(width, height, values));
    if (!image) {
        stats.notes.push_back("light grid sun visibility did not encode: " + image.error().to_string());
        return;
    }
    const std::size_t bytes = image->bytes.size();
    grid.sun_visibility = std::move(*image);
    stats.notes.push_back(fmt::format("light grid sun visibility: {}/{} cells lit-traced, mean {}, {} bytes", lit,
                                      cells, sum / cells, bytes));
}

}  // namespace

std::uint32_t sunvis_band_rows(std::uint32_t height, unsigned threads) {
    const std::uint64_t bands = std::uint64_t{std::max(threads, 1u)} * 4;
    const std::uint64_t rows = (std::uint64_t{height} + bands - 1) / bands;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(rows, 4));
}

SunRasterCounts sunvis_rasterize(std::uint32_t width, std::uint32_t height, std::span<const Vertex> vertices,
                                 std::span<const std::uint32_t> indices, std::span<SunTexel> texels) {
    return sunvis_rasterize_rows(width, height, 0, height, vertices, indices, texels);
}

// The rule is "the last triangle over a texel centre whose normal normalises
// there wins", so the triangles are walked from the last one back and a texel
// is settled by the first that covers it: no texel is written twice, and a
// per-row list of the columns still open lets a triangle skip the settled
// ones. Along one row each barycentric weight is a monotonic function of the
// column (every float operation in it is monotonic in the column, and where an
// infinity meets a zero the NaN falls only where the weight changes sign), so
// the columns where a weight is not negative are a prefix or a suffix of any
// run of columns, and a triangle's columns on a row are one span found by
// bisection. A row costs its texels plus a few probes per triangle over it.
SunRasterCounts sunvis_rasterize_rows(std::uint32_t width, std::uint32_t height, std::uint32_t first_row,
                                      std::uint32_t end_row, std::span<const Vertex> vertices,
                                      std::span<const std::uint32_t> indices, std::span<SunTexel> texels) {
    if (first_row > end_row || end_row > height || texels.size() != std::uint64_t{end_row - first_row} * width)
        platform::fault("the sun texels do not match the plane");
    const std::size_t triangles = indices.size() / 3;
    const float fw = static_cast<float>(width);
    const float fh = static_cast<float>(height);
    // The triangles that can cover a texel of these rows, in index order, with their rows.
    struct Rows {
        std::uint32_t t, r0, r1;
    };
    std::vector<Rows> list;
    for (std::size_t t = 0; t < triangles; ++t) {
        TexelTriangle tri;
        if (!texel_triangle(vertices, indices, t, fw, fh, tri) || never_normalises(tri)) continue;
        const std::uint32_t r0 = std::max(first_cell(std::min({tri.ay, tri.by, tri.cy}), height), first_row);
        const std::uint32_t r1 = std::min(end_cell(std::max({tri.ay, tri.by, tri.cy}), height), end_row);
        if (r0 >= r1) continue;
        list.push_back({static_cast<std::uint32_t>(t), r0, r1});
    }
    const std::uint32_t band_rows = sunvis_band_rows(end_row - first_row, platform::pool::threads());
    std::vector<SunRasterCounts> band_counts((std::size_t{end_row - first_row} + band_rows - 1) / band_rows);
    for_each_band(end_row - first_row, [&](std::uint32_t band0, std::uint32_t band1) {
        const std::uint32_t row0 = first_row + band0, row1 = first_row + band1;
        const std::uint32_t rows = row1 - row0;
        SunRasterCounts& counts = band_counts[band0 / band_rows];
        // open[r * (width + 1) + c]: towards the first column at or after c still
        // uncovered in row r (width when none); rows_open likewise for rows.
        std::vector<std::uint32_t> open(std::size_t{rows} * (std::size_t{width} + 1));
        for (std::uint32_t r = 0; r < rows; ++r)
            for (std::uint32_t c = 0; c <= width; ++c) open[std::size_t{r} * (width + 1) + c] = c;
        std::vector<std::uint32_t> rows_open(std::size_t{rows} + 1);
        for (std::uint32_t r = 0; r <= rows; ++r) rows_open[r] = r;
        std::vector<std::uint32_t> settled(rows, 0);
        std::vector<std::uint64_t> failed(rows, 0);
        const std::uint64_t fail_cap = std::uint64_t{kFailedVisitsPerColumn} * width;
        for (std::size_t k = list.size(); k-- > 0;) {
            const Rows& item = list[k];
            if (item.r1 <= row0 || item.r0 >= row1) continue;
            TexelTriangle tri;
            texel_triangle(vertices, indices, item.t, fw, fh, tri);
            const std::uint32_t c0 = first_cell(std::min({tri.ax, tri.bx, tri.cx}), width);
            const std::uint32_t c1 = end_cell(std::max({tri.ax, tri.bx, tri.cx}), width);
            if (c0 >= c1) continue;
            const std::uint32_t r_end = std::min(item.r1, row1) - row0;
            for (std::uint32_t r = open_at(rows_open.data(), std::max(item.r0, row0) - row0); r < r_end;
                 r = open_at(rows_open.data(), r + 1)) {
                std::uint32_t* row_open = open.data() + std::size_t{r} * (width + 1);
                std::uint32_t lo = open_at(row_open, c0);
                if (lo >= c1) continue;
                const std::uint32_t row = row0 + r;
                const float qy = static_cast<float>(row) + 0.5f;
                std::uint32_t hi = c1;
                for (int e = 0; e < 3 && lo < hi; ++e) span_of_weight(tri, e, qy, lo, hi, counts.probes);
                SunTexel* out = texels.data() + std::size_t{row - first_row} * width;
                for (std::uint32_t col = open_at(row_open, lo); col < hi; col = open_at(row_open, col + 1)) {
                    ++counts.visits;
                    const float qx = static_cast<float>(col) + 0.5f;
                    if (cover_texel(tri, qx, qy, out[col])) {
                        row_open[col] = col + 1;
                        if (++settled[r] == width) rows_open[r] = r + 1;
                    } else if (++failed[r] >= fail_cap) {
                        // A row that met this many texels whose normal does not
                        // normalise keeps the rest of its texels uncovered.
                        rows_open[r] = r + 1;
                        ++counts.rows_given_up;
                        break;
                    }
                }
            }
        }
    });
    SunRasterCounts total;
    for (const SunRasterCounts& c : band_counts) {
        total.visits += c.visits;
        total.probes += c.probes;
        total.rows_given_up += c.rows_given_up;
    }
    return total;
}

void sunvis_dilate(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> values_in,
                   std::span<const std::uint8_t> covered_in, std::span<std::uint8_t> values_out,
                   std::span<std::uint8_t> covered_out) {
    const std::uint64_t n = std::uint64_t{width} * height;
    if (values_in.size() != n || covered_in.size() != n || values_out.size() != n || covered_out.size() != n)
        platform::fault("the sun visibility buffers do not match the plane");
    for_each_band(height, [&](std::uint32_t row0, std::uint32_t row1) {
        for (std::uint32_t y = row0; y < row1; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t i = std::size_t{y} * width + x;
                if (covered_in[i]) {
                    values_out[i] = values_in[i];
                    covered_out[i] = 1;
                    continue;
                }
                int best = -1;
                const std::uint32_t y0 = y == 0 ? 0 : y - 1, y1 = std::min(y + 1, height - 1);
                const std::uint32_t x0 = x == 0 ? 0 : x - 1, x1 = std::min(x + 1, width - 1);
                for (std::uint32_t ny = y0; ny <= y1; ++ny)
                    for (std::uint32_t nx = x0; nx <= x1; ++nx) {
                        const std::size_t j = std::size_t{ny} * width + nx;
                        if (j != i && covered_in[j]) best = std::max(best, static_cast<int>(values_in[j]));
                    }
                if (best >= 0) {
                    values_out[i] = static_cast<std::uint8_t>(best);
                    covered_out[i] = 1;
                } else {
                    values_out[i] = values_in[i];
                    covered_out[i] = 0;
                }
            }
        }
    });
}

void disable_sun_blockers(const Sim& sim, ColliderSwitch& guard) {
    for (std::size_t i = 0; i < sim.colliders.size(); ++i) {
        const Collider& c = sim.colliders[i];
        bool off = (c.flags & (collider_flag::sky | collider_flag::nodraw)) != 0;
        if (!off && c.breakable && *c.breakable < sim.breakables.size())
            off = sim.breakables[*c.breakable].kind == BreakableKind::Glass;
        if (off) guard.off(static_cast<std::uint32_t>(i));
    }
}

std::optional<Vec3> level_sun_direction(const Level& level) {
    for (const LightingProfile& p : level.lighting.profiles) {
        if (!p.sun) continue;
        const Vec3 d = p.sun->dir;
        const float inv = 1.0f / std::sqrt(trace::dot(d, d));
        if (!(std::isfinite(inv) && inv > 0.0f)) return std::nullopt;
        const Vec3 n = d * inv;
        if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

std::array<Vec3, 4> sun_rays(Vec3 d) {
    const Vec3 a = std::fabs(d.y) > 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    Vec3 u = trace::cross(a, d);
    trace::normalize(u);
    const Vec3 v = trace::cross(d, u);
    std::array<Vec3, 4> rays{};
    const float signs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (int k = 0; k < 4; ++k) {
        Vec3 r = d + (u * signs[k][0] + v * signs[k][1]) * (kSunTilt * kHalfSqrt2);
        trace::normalize(r);
        rays[k] = r;
    }
    return rays;
}

std::uint8_t sun_byte(std::uint32_t escaped) {
    const float v = std::round(static_cast<float>(escaped) * 0.25f * 255.0f);
    return platform::saturating_cast<std::uint8_t>(v);
}

void texel_sun_visibility(std::span<const SunTexel> texels, Vec3 d, const std::array<Vec3, 4>& rays, Vec3 lo,
                          Vec3 hi, const trace::SimWorld& world, std::span<std::uint8_t> out) {
    if (out.size() != texels.size()) platform::fault("the sun visibility bytes do not match the texels");
    const std::size_t chunks = (texels.size() + kRayChunk - 1) / kRayChunk;
    platform::pool::for_each(chunks, [&](std::size_t c) {
        const std::size_t end = std::min(texels.size(), (c + 1) * kRayChunk);
        for (std::size_t i = c * kRayChunk; i < end; ++i) {
            const SunTexel& t = texels[i];
            if (!t.covered) continue;
            if (!(trace::dot(t.normal, d) > 0.0f)) {
                out[i] = 0;
                continue;
            }
            out[i] = sun_byte(escaped_rays(world, t.position + t.normal, rays, lo, hi));
        }
    });
}

void cell_sun_visibility(Vec3 origin, Vec3 step, GridDims dims, const std::array<Vec3, 4>& rays, Vec3 lo, Vec3 hi,
                         const trace::SimWorld& world, std::span<std::uint8_t> out) {
    const std::uint64_t cells = std::uint64_t{dims.x} * dims.y * dims.z;
    if (out.size() != cells) platform::fault("the sun visibility bytes do not match the light grid");
    const std::size_t chunks = (out.size() + kRayChunk - 1) / kRayChunk;
    platform::pool::for_each(chunks, [&](std::size_t c) {
        const std::size_t end = std::min(out.size(), (c + 1) * kRayChunk);
        for (std::size_t i = c * kRayChunk; i < end; ++i) {
            const std::uint64_t x = i % dims.x;
            const std::uint64_t y = (i / dims.x) % dims.y;
            const std::uint64_t z = i / (std::uint64_t{dims.x} * dims.y);
            const Vec3 start = {origin.x + step.x * static_cast<float>(x),
                                origin.y + step.y * static_cast<float>(y) + 1.0f,
                                origin.z + step.z * static_cast<float>(z)};
            out[i] = sun_byte(escaped_rays(world, start, rays, lo, hi));
        }
    });
}

SunPlane sun_plane_values(std::uint32_t width, std::uint32_t height, std::span<const Vertex> vertices,
                          std::span<const std::uint32_t> indices, Vec3 d, Vec3 lo, Vec3 hi,
                          const trace::SimWorld& world) {
    const std::size_t n = std::size_t{width} * height;
    std::vector<std::uint8_t> values(n, 255);
    std::vector<std::uint8_t> covered(n, 0);
    const std::array<Vec3, 4> rays = sun_rays(d);
    SunPlane plane;
    // Each texel's record depends only on the triangles over it, so slabs of
    // rows give the records of the whole plane.
    const std::uint32_t slab_rows =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(kSlabTexels / std::max<std::uint32_t>(width, 1), 1));
    std::vector<SunTexel> slab;
    for (std::uint32_t first = 0; first < height; first += std::min(slab_rows, height - first)) {
        const std::uint32_t end = first + std::min(slab_rows, height - first);
        const std::size_t at = std::size_t{first} * width;
        slab.assign(std::size_t{end - first} * width, SunTexel{});
        plane.rows_given_up += sunvis_rasterize_rows(width, height, first, end, vertices, indices, slab).rows_given_up;
        texel_sun_visibility(slab, d, rays, lo, hi, world, std::span(values).subspan(at, slab.size()));
        for (std::size_t i = 0; i < slab.size(); ++i) covered[at + i] = slab[i].covered ? 1 : 0;
    }
    slab = {};

    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!covered[i]) continue;
        ++plane.covered;
        sum += values[i];
        if (values[i] > kLitAbove) ++plane.lit;
    }
    plane.mean = sum / std::max<std::uint64_t>(plane.covered, 1);

    std::vector<std::uint8_t> values2(n), covered2(n);
    for (int pass = 0; pass < kDilationPasses; ++pass) {
        sunvis_dilate(width, height, values, covered, values2, covered2);
        values.swap(values2);
        covered.swap(covered2);
    }
    plane.values = std::move(values);
    return plane;
}

bool sun_plane_dropped(std::uint64_t covered, std::uint64_t lit) {
    return covered > 0 && static_cast<double>(covered) * 0.01 > static_cast<double>(lit);
}

void sun_visibility_stage(Level& level, trace::SimWorld& world, BakeStats& stats, StageProgress& progress) {
    progress("sun visibility", 0.0f);
    const std::optional<Vec3> d = level_sun_direction(level);
    if (d && !level.sim.colliders.empty()) {
        const Aabb area = played_area_bounds(level.sim);
        if (!level.lightmaps.empty() && !level.lightmaps.front().sun_visibility &&
            level.lightmaps.front().color.width != 0 && level.lightmaps.front().color.height != 0)
            lightmap_plane(level, world, *d, area, stats);
        const std::optional<LightGrid>& grid = level.lighting.light_grid;
        if (grid && !grid->sun_visibility && grid->dims.x != 0 && grid->dims.y != 0 &&
            std::uint64_t{grid->dims.x} * grid->dims.y * grid->dims.z != 0)
            light_grid_plane(level, world, sun_rays(*d), area, stats);
    }
    progress("sun visibility", 1.0f);
}

}  // namespace zemt::bake
