#include "zemt-bake/iw/lightmaps.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/iw/lightmap_kernels.hpp"

namespace zemt::bake::iw {

namespace {

using kernels::AxisTap;
using kernels::fmax_;
using kernels::fmin_;
using kernels::raw_weight;

Rgba4f bilinear(const std::vector<Rgba4f>& plane, std::uint64_t w, const AxisTap& x, const AxisTap& y) {
    const Rgba4f& a = plane[y.i0 * w + x.i0];
    const Rgba4f& b = plane[y.i0 * w + x.i1];
    const Rgba4f& c = plane[y.i1 * w + x.i0];
    const Rgba4f& d = plane[y.i1 * w + x.i1];
    Rgba4f out;
    for (std::size_t k = 0; k < 4; ++k)
        out[k] = a[k] * (1 - x.t) * (1 - y.t) + b[k] * x.t * (1 - y.t) + c[k] * (1 - x.t) * y.t + d[k] * x.t * y.t;
    return out;
}

float srgb_decode(float g) { return g <= 0.04045f ? g / 12.92f : std::pow((g + 0.055f) / 1.055f, 2.4f); }

// x in -1..1 (NaN as -1) as a byte: round(127 x) + 128, halves away from
// zero. 127 x lies within -127..127, so its integer part converts exactly
// and the remainder v - i is exact too.
std::uint8_t enc_l1(float x) {
    const float v = fmin_(fmax_(x, -1.0f), 1.0f) * 127.0f;
    const auto i = static_cast<std::int32_t>(v);
    const float rest = v - static_cast<float>(i);
    const std::int32_t r = i + (rest >= 0.5f ? 1 : 0) - (rest <= -0.5f ? 1 : 0);
    return static_cast<std::uint8_t>(r + 128);
}

float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3f cross(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// v / |v|, or none when 1 / |v| is not a finite positive number.
std::optional<Vec3f> unit(const Vec3f& v) {
    const float inv = 1.0f / std::sqrt(dot(v, v));
    if (!(std::isfinite(inv) && inv > 0.0f)) return std::nullopt;
    return Vec3f{v[0] * inv, v[1] * inv, v[2] * inv};
}

// Rows of a page one rastering job takes.
constexpr std::uint64_t kRasterBandRows = 64;
// Sides below which texel centres are exact in the AVX2 loops' floats, and
// texel counts below which texel numbers fit their 32-bit lanes.
constexpr std::uint64_t kSimdSideLimit = std::uint64_t{1} << 22;
constexpr std::uint64_t kSimdTexelLimit = std::uint64_t{1} << 31;

bool sane_face(const IrFace& f, std::size_t t) {
    const auto n = f.vertices.size();
    return f.indices[t] < n && f.indices[t + 1] < n && f.indices[t + 2] < n;
}

std::int64_t floor_i64(float v) { return platform::saturating_cast<std::int64_t>(std::floor(v)); }
std::int64_t ceil_i64(float v) { return platform::saturating_cast<std::int64_t>(std::ceil(v)); }

// The sun direction in the tangent frame that barycentric weights b give.
Vec3f texel_frame(const kernels::RasterTriangle& t, const float b[3], const Vec3f& sun) {
    Vec3f nsum{};
    std::array<float, 4> tsum{};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) nsum[k] += b[i] * t.normal[i][k];
        if (t.has_tangent[i]) {
            const auto& tg = t.tangent[i];
            tsum[0] += b[i] * tg[0], tsum[1] += b[i] * tg[1], tsum[2] += b[i] * tg[2];
            tsum[3] += b[i] * tg[3];
        }
    }
    const Vec3f nn = unit(nsum).value_or(Vec3f{0.0f, 0.0f, 1.0f});
    Vec3f tt{tsum[0], tsum[1], tsum[2]};
    const float tn = dot(tt, nn);
    for (int k = 0; k < 3; ++k) tt[k] -= nn[k] * tn;
    tt = t.any_tangent ? unit(tt).value_or(Vec3f{}) : Vec3f{};
    const float sign = tsum[3] < 0.0f ? -1.0f : 1.0f;
    Vec3f bb = cross(nn, tt);
    for (float& c : bb) c *= sign;
    return {dot(tt, sun), dot(bb, sun), dot(nn, sun)};
}

// The texels of the box that no earlier triangle covered and this one
// takes: centres within 0.75 texel of it, or the whole box with the
// centroid's frame when it is degenerate.
void raster_triangle_scalar(const kernels::RasterTriangle& t, const Vec3f& sun, const kernels::RasterPlanes& r,
                            std::int64_t X0, std::int64_t X1, std::int64_t Y0, std::int64_t Y1) {
    const float* px = t.px;
    const float* py = t.py;
    for (std::int64_t y = Y0; y <= Y1; ++y) {
        for (std::int64_t x = X0; x <= X1; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * r.width + static_cast<std::size_t>(x);
            if (r.covered[at]) continue;  // a later triangle's texel
            float b[3] = {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f};
            if (!t.degenerate) {
                const float qx = static_cast<float>(x) + 0.5f, qy = static_cast<float>(y) + 0.5f;
                const float e0 = (qy - py[1]) * (px[2] - px[1]) - (qx - px[1]) * (py[2] - py[1]);
                const float e1 = (px[0] - px[2]) * (qy - py[2]) - (qx - px[2]) * (py[0] - py[2]);
                const float e2 = (qy - py[0]) * (px[1] - px[0]) - (qx - px[0]) * (py[1] - py[0]);
                if (!(t.sgn * e0 >= t.reach[0] && t.sgn * e1 >= t.reach[1] && t.sgn * e2 >= t.reach[2])) continue;
                b[0] = std::clamp(e0 / t.area, 0.0f, 1.0f);
                b[1] = std::clamp(e1 / t.area, 0.0f, 1.0f);
                b[2] = std::clamp(e2 / t.area, 0.0f, 1.0f);
                const float sum = fmax_(b[0] + b[1] + b[2], 1e-6f);
                for (float& w : b) w /= sum;
            }
            r.dir[at] = texel_frame(t, b, sun);
            r.covered[at] = 1;
            r.sunlit[at] = t.lit;
        }
    }
}

// One texel of the converter from its samples: colour, L1 bytes and sun byte.
struct ConvertTexel {
    const Vec3f& sun_colour;
    float scale;
    bool raw;
    void operator()(const PlaneSamples& p, float s, const Vec3f& d, std::uint8_t sunlit, std::array<float, 3>& colour,
                    std::array<std::uint8_t, 9>& l1, std::uint8_t& sun) const {
        const float cx = raw ? p.ambient[3] : 4.08f * p.ambient[3] - 2.08f;
        const float cy = raw ? p.directional[3] : 4.06452f * p.directional[3] - 2.06452f;
        const float nrm = 1.0f / std::sqrt(cx * cx + cy * cy + 1.0f);
        const bool valid = std::isfinite(nrm) && nrm > 0.0f;
        const float h = valid ? nrm : 1.0f;
        const float dx = valid ? cx * nrm : 0.0f, dy = valid ? cy * nrm : 0.0f;
        const float f = raw ? raw_weight(p.ambient[3], p.directional[3]) : h;
        const float q = f / fmax_(h, 0.25f);
        const bool sunny = d[2] > 0.0f && sunlit == 1;
        const float sx = sunny ? s * d[0] : 0.0f, sy = sunny ? s * d[1] : 0.0f, sz = sunny ? s * d[2] : 0.0f;
        for (std::size_t ch = 0; ch < 3; ++ch) {
            const float b = p.directional[ch] * q;
            const float E = sz * sun_colour[ch] + h * b;
            const float F = fmax_(E, 0.0f) + p.ambient[ch];
            float G = fmax_(F, 0.0f);
            if (!raw) G = srgb_decode(G);
            const float ratio = F > 1e-6f ? G * scale / F : 0.0f;
            const float Ix = sx * sun_colour[ch] + b * dx, Iy = sy * sun_colour[ch] + b * dy;
            const float total = p.ambient[ch] + std::sqrt(E * E + Ix * Ix + Iy * Iy);
            colour[ch] = total * ratio;
            std::uint8_t* out = &l1[ch * 3];
            if (total > 1e-6f) {
                out[0] = enc_l1(Ix / total), out[1] = enc_l1(Iy / total), out[2] = enc_l1(E / total);
            } else {
                out[0] = out[1] = out[2] = 128;
            }
        }
        sun = static_cast<std::uint8_t>(fmin_(fmax_(std::round(s * 255.0f), 0.0f), 255.0f));
    }
};

}  // namespace

PlaneSamples sample_lightmap_planes(const LightmapSource& source, float u, float v) {
    const std::uint64_t n = source.width * source.height;
    if (n == 0 || source.ambient.size() < n || source.directional.size() < n) return {};
    const AxisTap x = kernels::axis_tap(u, source.width), y = kernels::axis_tap(v, source.height);
    return {bilinear(source.ambient, source.width, x, y), bilinear(source.directional, source.width, x, y)};
}

float sample_sun_mask(const LightmapSource& source, float u, float v) {
    const std::uint64_t w = source.mask_width, h = source.mask_height;
    if (w * h == 0 || source.sun_mask.size() < w * h) return 0.0f;
    const AxisTap x = kernels::axis_tap(u, w), y = kernels::axis_tap(v, h);
    const auto at = [&](std::uint64_t i, std::uint64_t j) { return source.sun_mask[j * w + i] / 255.0f; };
    return at(x.i0, y.i0) * (1 - x.t) * (1 - y.t) + at(x.i1, y.i0) * x.t * (1 - y.t) + at(x.i0, y.i1) * (1 - x.t) * y.t +
           at(x.i1, y.i1) * x.t * y.t;
}

IwLightmapRaster rasterize_lightmap_texels(std::span<const IrFace> faces, std::span<const std::uint8_t> receives_sun,
                                           std::int32_t page, std::uint64_t width, std::uint64_t height,
                                           const Vec3f& sun, LightmapKernel kernel) {
    IwLightmapRaster r;
    r.width = width, r.height = height;
    const std::uint64_t n = width * height;
    r.dir.assign(n, Vec3f{0.0f, 0.0f, fmax_(sun[2], 0.0f)});
    r.covered.assign(n, 0);
    r.sunlit.assign(n, 1);
    if (n == 0) return r;
    const bool simd = kernel == LightmapKernel::Best && kernels::have_avx2() && width < kSimdSideLimit &&
                      height < kSimdSideLimit && n < kSimdTexelLimit;
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    // A texel holds what the last triangle (in face and index order) to reach
    // it wrote, so the triangles are taken last first and each texel is
    // worked out once, by the first of them to reach it. What a texel gets
    // depends on no other texel: bands of rows are rastered apart on the
    // pool, each taking, in that order, the triangles whose rows reach it.
    // The lists are filed by runs of faces apart on the pool (each run last
    // face first), and a band takes the runs last first: the same order as
    // one walk. When the runs' lists would be too many, one walk files them.
    const std::uint64_t bands = (height + kRasterBandRows - 1) / kRasterBandRows;
    using BandLists = std::vector<std::vector<std::pair<std::size_t, std::size_t>>>;
    const auto file_faces = [&](std::size_t first, std::size_t end, BandLists& band_triangles) {
        for (std::size_t fi = end; fi-- > first;) {
            const IrFace& face = faces[fi];
            if (face.lightmap_mode != kLightmapPage || static_cast<std::int64_t>(face.lightmap_page) != page) continue;
            for (std::size_t tr = face.indices.size() / 3; tr-- > 0;) {
                const std::size_t t = 3 * tr;
                if (!sane_face(face, t)) continue;
                float py[3];
                for (int i = 0; i < 3; ++i) py[i] = face.vertices[face.indices[t + static_cast<std::size_t>(i)]].lightmap_uv[1] * H;
                const float miny = fmin_(py[0], fmin_(py[1], py[2])), maxy = fmax_(py[0], fmax_(py[1], py[2]));
                if (!(std::isfinite(miny) && std::isfinite(maxy))) continue;
                const std::int64_t Y0 = std::max<std::int64_t>(floor_i64(miny - 1.0f), 0);
                const std::int64_t Y1 = std::max<std::int64_t>(std::min<std::int64_t>(ceil_i64(maxy + 1.0f), height - 1), 0);
                if (Y0 > Y1) continue;
                for (std::uint64_t band = static_cast<std::uint64_t>(Y0) / kRasterBandRows;
                     band <= static_cast<std::uint64_t>(Y1) / kRasterBandRows; ++band)
                    band_triangles[band].emplace_back(fi, tr);
            }
        }
    };
    constexpr std::size_t kFacesARun = 512;
    constexpr std::uint64_t kMostRunLists = std::uint64_t{1} << 16;
    const std::size_t run_count = (faces.size() + kFacesARun - 1) / kFacesARun;
    std::vector<BandLists> runs;
    if (run_count > 1 && run_count * bands <= kMostRunLists) {
        runs = platform::pool::map<BandLists>(run_count, [&](std::size_t run) {
            BandLists lists(bands);
            file_faces(run * kFacesARun, std::min(faces.size(), (run + 1) * kFacesARun), lists);
            return lists;
        });
    } else {
        runs.emplace_back(bands);
        file_faces(0, faces.size(), runs[0]);
    }
    const kernels::RasterPlanes planes{r.dir.data(), r.covered.data(), r.sunlit.data(), width, n};
    platform::pool::for_each(static_cast<std::size_t>(bands), [&](std::size_t band) {
        const std::int64_t band_y0 = static_cast<std::int64_t>(band * kRasterBandRows);
        const std::int64_t band_y1 = static_cast<std::int64_t>(std::min<std::uint64_t>((band + 1) * kRasterBandRows, height)) - 1;
        for (std::size_t run = runs.size(); run-- > 0;)
            for (const auto& [fi, tr] : runs[run][band]) {
                const IrFace& face = faces[fi];
                const std::size_t t = 3 * tr;
                const IrVertex* v[3] = {&face.vertices[face.indices[t]], &face.vertices[face.indices[t + 1]],
                                        &face.vertices[face.indices[t + 2]]};
                kernels::RasterTriangle tri;
                float* px = tri.px;
                float* py = tri.py;
                for (int i = 0; i < 3; ++i) px[i] = v[i]->lightmap_uv[0] * W, py[i] = v[i]->lightmap_uv[1] * H;
                const float minx = fmin_(px[0], fmin_(px[1], px[2])), maxx = fmax_(px[0], fmax_(px[1], px[2]));
                const float miny = fmin_(py[0], fmin_(py[1], py[2])), maxy = fmax_(py[0], fmax_(py[1], py[2]));
                if (!(std::isfinite(minx) && std::isfinite(maxx) && std::isfinite(miny) && std::isfinite(maxy))) continue;
                if (!(std::isfinite(px[0]) && std::isfinite(px[1]) && std::isfinite(px[2]) && std::isfinite(py[0]) &&
                      std::isfinite(py[1]) && std::isfinite(py[2])))
                    continue;
                const std::int64_t X0 = std::max<std::int64_t>(floor_i64(minx - 1.0f), 0);
                const std::int64_t X1 = std::max<std::int64_t>(std::min<std::int64_t>(ceil_i64(maxx + 1.0f), width - 1), 0);
                const std::int64_t Y0 = std::max<std::int64_t>(floor_i64(miny - 1.0f), band_y0);
                const std::int64_t Y1 =
                    std::min<std::int64_t>(std::max<std::int64_t>(std::min<std::int64_t>(ceil_i64(maxy + 1.0f), height - 1), 0), band_y1);
                if (X0 > X1 || Y0 > Y1) continue;
                tri.area = (py[2] - py[0]) * (px[1] - px[0]) - (py[1] - py[0]) * (px[2] - px[0]);
                // Finite corners far apart can still overflow the area.
                if (!std::isfinite(tri.area)) continue;
                tri.sgn = tri.area < 0.0f ? -1.0f : 1.0f;
                tri.degenerate = std::fabs(tri.area) < 1e-6f;
                tri.reach[0] = -0.75f * std::hypot(px[2] - px[1], py[2] - py[1]);
                tri.reach[1] = -0.75f * std::hypot(px[0] - px[2], py[0] - py[2]);
                tri.reach[2] = -0.75f * std::hypot(px[1] - px[0], py[1] - py[0]);
                for (int i = 0; i < 3; ++i) {
                    tri.normal[i] = v[i]->normal;
                    if (const auto& tg = v[i]->tangent) {
                        tri.tangent[i] = {tg->x, tg->y, tg->z, tg->w};
                        tri.has_tangent[i] = true;
                        tri.any_tangent = true;
                    }
                }
                tri.lit = fi < receives_sun.size() ? receives_sun[fi] : 1;
                if (simd && !tri.degenerate) kernels::raster_triangle_avx2(tri, sun, planes, X0, X1, Y0, Y1);
                else raster_triangle_scalar(tri, sun, planes, X0, X1, Y0, Y1);
            }
    });
    // Each pass reads only texels covered before it and writes only the
    // others: its rows run apart.
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<std::uint8_t> was = r.covered;
        platform::pool::for_each(static_cast<std::size_t>(height), [&](std::size_t row) {
            const std::uint64_t y = row;
            // Eight covered bytes of a row from column x (x + 8 <= width).
            const auto eight = [&](std::uint64_t r, std::uint64_t x) {
                std::uint64_t v;
                std::memcpy(&v, &was[r * width + x], 8);
                return v;
            };
            const std::uint64_t up = y == 0 ? y : y - 1, down = std::min(y + 1, height - 1);
            for (std::uint64_t x = 0; x < width; ++x) {
                const std::uint64_t at = y * width + x;
                // Runs of eight texels that are all covered, or that have no
                // covered texel in their 3 x 10 block, are passed over at once.
                if (x + 9 <= width && x >= 1) {
                    if (eight(y, x) == 0x0101010101010101ull) {
                        x += 7;
                        continue;
                    }
                    std::uint64_t any = 0;
                    for (const std::uint64_t r : {up, y, down}) any |= eight(r, x - 1) | eight(r, x + 1);
                    if (any == 0) {
                        x += 7;
                        continue;
                    }
                }
                if (was[at]) continue;
                Vec3f sum{};
                unsigned count = 0, lit = 0;
                for (std::uint64_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, height - 1); ++ny)
                    for (std::uint64_t nx = x == 0 ? 0 : x - 1; nx <= std::min(x + 1, width - 1); ++nx) {
                        const std::uint64_t o = ny * width + nx;
                        if (!was[o]) continue;
                        for (int k = 0; k < 3; ++k) sum[k] += r.dir[o][k];
                        ++count;
                        lit += r.sunlit[o];
                    }
                if (count == 0) continue;
                for (float& c : sum) c /= static_cast<float>(count);
                r.dir[at] = sum;
                r.covered[at] = 1;
                r.sunlit[at] = count <= 2 * lit ? 1 : 0;
            }
        }, 16);
    }
    return r;
}

IrLightmapPage convert_lightmap(const LightmapSource& source, const IwLightmapRaster& raster,
                                const Vec3f& sun_colour, std::uint32_t shift, LightmapKernel kernel) {
    IrLightmapPage page;
    page.width = raster.width, page.height = raster.height;
    const std::uint64_t n = raster.width * raster.height;
    page.texels.resize(n);
    std::vector<std::array<std::uint8_t, 9>> l1(n);
    std::vector<std::uint8_t> sun(n);
    const float scale = std::exp2(static_cast<float>(std::min<std::uint32_t>(shift, 8)));
    const float W = static_cast<float>(raster.width), H = static_cast<float>(raster.height);
    const ConvertTexel texel{sun_colour, scale, source.raw_direction};
    // The AVX2 rows read the planes and the mask directly: both must hold
    // their texels (else the samplers answer 0 and the scalar loop runs).
    const std::uint64_t planes = source.width * source.height, mask = source.mask_width * source.mask_height;
    const bool simd = kernel == LightmapKernel::Best && kernels::have_avx2() && raster.width >= 8 && planes != 0 &&
                      source.ambient.size() >= planes && source.directional.size() >= planes && mask != 0 &&
                      source.sun_mask.size() >= mask && raster.dir.size() >= n && raster.sunlit.size() >= n;
    std::vector<AxisTap> plane_columns, mask_columns;
    std::vector<std::uint8_t> exact_mask, exact_planes;
    kernels::ConvertPage rows;
    if (simd) {
        // A column's taps hold down the page, a row's along it.
        plane_columns.resize(raster.width);
        mask_columns.resize(raster.width);
        for (std::uint64_t k = 0; k < raster.width; ++k) {
            const float u = (static_cast<float>(k) + 0.5f) / W;
            plane_columns[k] = kernels::axis_tap(u, source.width);
            mask_columns[k] = kernels::axis_tap(u, source.mask_width);
        }
        // Runs of eight columns whose taps all fall on consecutive texel
        // centres.
        const auto exact_runs = [&](const std::vector<AxisTap>& columns) {
            std::vector<std::uint8_t> runs(raster.width / 8);
            for (std::uint64_t run = 0; run < runs.size(); ++run) {
                bool exact = true;
                for (std::uint64_t l = 0; l < 8; ++l) {
                    const AxisTap& t = columns[8 * run + l];
                    exact = exact && t.t == 0.0f && t.i0 == columns[8 * run].i0 + l;
                }
                runs[run] = exact ? 1 : 0;
            }
            return runs;
        };
        exact_mask = exact_runs(mask_columns);
        exact_planes = exact_runs(plane_columns);
        const bool any_exact = std::find(exact_planes.begin(), exact_planes.end(), 1) != exact_planes.end();
        rows = {source.ambient.data(), source.directional.data(), source.width, source.sun_mask.data(), source.mask_width,
                plane_columns.data(), mask_columns.data(), exact_mask.data(), exact_planes.data(), any_exact,
                raster.dir.data(), raster.sunlit.data(), raster.width, sun_colour, scale, source.raw_direction,
                page.texels.data(), l1.data(), sun.data()};
    }
    // Texels depend on no other: runs of rows go apart on the pool. Each
    // run looks at whether a plane row is plain once, as the row's second
    // tap and then its next row's first.
    constexpr std::uint64_t kRowsARun = 8;
    platform::pool::for_each(static_cast<std::size_t>((raster.height + kRowsARun - 1) / kRowsARun), [&](std::size_t run) {
        std::uint64_t known_row = UINT64_MAX;
        bool known_plain = false;
        const auto plain = [&](std::uint64_t y) {
            if (y != known_row) known_row = y, known_plain = kernels::plain_plane_row(rows, y);
            return known_plain;
        };
        for (std::uint64_t i = run * kRowsARun; i < std::min<std::uint64_t>((run + 1) * kRowsARun, raster.height); ++i) {
            const float v = (static_cast<float>(i) + 0.5f) / H;
            std::uint64_t k = 0;
            if (simd) {
                k = raster.width & ~std::uint64_t{7};
                const AxisTap plane_row = kernels::axis_tap(v, source.height);
                // Its taps on texel centres want both its rows plain.
                const bool plain_rows = rows.any_exact_plane_run && plane_row.t == 0.0f && plain(plane_row.i0) &&
                                        plain(plane_row.i1);
                kernels::convert_row_avx2(rows, i, plane_row, kernels::axis_tap(v, source.mask_height), plain_rows, k);
            }
            for (; k < raster.width; ++k) {
                const std::uint64_t at = i * raster.width + k;
                const float u = (static_cast<float>(k) + 0.5f) / W;
                texel(sample_lightmap_planes(source, u, v), sample_sun_mask(source, u, v), raster.dir[at],
                      raster.sunlit[at], page.texels[at], l1[at], sun[at]);
            }
        }
    });
    page.l1 = std::move(l1);
    page.sun_visibility = std::move(sun);
    return page;
}

Rgbf ground_texel_colour(bool raw_direction, const PlaneSamples& s) {
    float f;
    if (raw_direction) {
        f = raw_weight(s.ambient[3], s.directional[3]);
    } else {
        const float cx = 4.08f * s.ambient[3] - 2.08f, cy = 4.06452f * s.directional[3] - 2.06452f;
        const float n = 1.0f / std::sqrt(cx * cx + cy * cy + 1.0f);
        f = std::isfinite(n) && n > 0.0f ? n : 1.0f;
    }
    return {s.ambient[0] + f * s.directional[0], s.ambient[1] + f * s.directional[1], s.ambient[2] + f * s.directional[2]};
}

Rgbf page_mean_colour(const LightmapSource& source) {
    const std::size_t n = std::min(source.ambient.size(), source.directional.size());
    double sum[3] = {0, 0, 0};
    std::uint64_t count = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const PlaneSamples s{source.ambient[k], source.directional[k]};
        if (s.ambient[0] + s.ambient[1] + s.ambient[2] + s.directional[0] + s.directional[1] + s.directional[2] < 0.02f)
            continue;
        const Rgbf c = ground_texel_colour(source.raw_direction, s);
        for (int ch = 0; ch < 3; ++ch) sum[ch] += c[ch];
        ++count;
    }
    if (count == 0) return {0.3f, 0.3f, 0.3f};
    const double d = static_cast<double>(count);
    return {static_cast<float>(sum[0] / d), static_cast<float>(sum[1] / d), static_cast<float>(sum[2] / d)};
}

IrLightmapPage grey_fallback_page() {
    const std::uint8_t grey[3] = {128, 128, 128};
    auto page = lightmap_page_from_srgb8(1, 1, grey, 0);
    return page ? std::move(*page) : IrLightmapPage{};
}

namespace {

// The ground triangle of a face's triangle t and the cells its box spans
// ([x0, x1] x [y0, y1]), or none when it is left out.
struct GroundPlace {
    GroundTriangle tri;
    std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

std::optional<GroundPlace> ground_place(const IrFace& face, std::uint32_t page, std::size_t t) {
    if (!sane_face(face, t)) return std::nullopt;
    // Every field is written below: the triangle is not zeroed first (a
    // large share of this call's time, over the millions of a large map).
    GroundPlace g;
    GroundTriangle& tri = g.tri;
    tri.page = page;
    for (int i = 0; i < 3; ++i) {
        const IrVertex& v = face.vertices[face.indices[t + static_cast<std::size_t>(i)]];
        tri.pos[static_cast<std::size_t>(i)] = v.position;
        tri.uv[static_cast<std::size_t>(i)] = v.lightmap_uv;
    }
    const float minx = fmin_(tri.pos[0][0], fmin_(tri.pos[1][0], tri.pos[2][0]));
    const float maxx = fmax_(tri.pos[0][0], fmax_(tri.pos[1][0], tri.pos[2][0]));
    const float miny = fmin_(tri.pos[0][1], fmin_(tri.pos[1][1], tri.pos[2][1]));
    const float maxy = fmax_(tri.pos[0][1], fmax_(tri.pos[1][1], tri.pos[2][1]));
    bool finite = std::isfinite(minx) && std::isfinite(maxx) && std::isfinite(miny) && std::isfinite(maxy);
    for (const Vec3f& pos : tri.pos) finite = finite && std::isfinite(pos[0]) && std::isfinite(pos[1]);
    if (!finite) return std::nullopt;
    g.x0 = platform::saturating_cast<std::int32_t>(std::floor(minx / kGroundCellSize));
    g.x1 = platform::saturating_cast<std::int32_t>(std::floor(maxx / kGroundCellSize));
    g.y0 = platform::saturating_cast<std::int32_t>(std::floor(miny / kGroundCellSize));
    g.y1 = platform::saturating_cast<std::int32_t>(std::floor(maxy / kGroundCellSize));
    // Spans of saturated cell numbers overflow 32 bits, their product 64.
    const auto span_x = static_cast<std::uint64_t>(g.x1 - g.x0 + 1), span_y = static_cast<std::uint64_t>(g.y1 - g.y0 + 1);
    if (platform::sat_mul(span_x, span_y) > kGroundCellsPerTriangle) return std::nullopt;
    return g;
}

// Whether a face's triangles are filed: lightmapped on a page that decoded.
bool ground_face(const IrFace& face, std::span<const std::optional<LightmapSource>> pages) {
    return face.lightmap_mode == kLightmapPage && face.lightmap_page < pages.size() && pages[face.lightmap_page];
}

}  // namespace

GroundLightmapIndex build_ground_lightmap_index(std::span<const std::optional<LightmapSource>> pages,
                                                std::span<const IrFace> faces) {
    GroundLightmapIndex index;
    index.pages = pages;
    // Runs of faces are filed apart on the pool: each run keeps its
    // triangles and the cells they touch (numbered within the run, apart by
    // the cell's shard), the runs' triangles are copied into place on the
    // pool, and each shard's cells are joined on the pool in run order, the
    // shards' cells then moved into the index; every cell lists its
    // triangles in face and index order, as one walk would.
    constexpr std::size_t kFacesARun = 256, kShards = 16;
    const auto shard_of = [](std::int32_t cx, std::int32_t cy) {
        const std::uint32_t h = static_cast<std::uint32_t>(cx) * 0x9E3779B1u ^ static_cast<std::uint32_t>(cy) * 0x85EBCA77u;
        return static_cast<std::size_t>(h >> 28);
    };
    static_assert(kShards == 16, "shard_of takes the hash's top four bits");
    const std::size_t run_count = (faces.size() + kFacesARun - 1) / kFacesARun;
    const auto run_faces = [&](std::size_t r) {
        const std::size_t first = r * kFacesARun;
        return faces.subspan(first, std::min(kFacesARun, faces.size() - first));
    };
    using CellEntry = std::pair<std::pair<std::int32_t, std::int32_t>, std::uint32_t>;
    struct Run {
        std::vector<GroundTriangle> triangles;
        std::array<std::vector<CellEntry>, kShards> cells;
    };
    std::vector<Run> runs = platform::pool::map<Run>(run_count, [&](std::size_t r) {
        Run run;
        for (const IrFace& face : run_faces(r)) {
            if (!ground_face(face, pages)) continue;
            for (std::size_t t = 0; t + 2 < face.indices.size(); t += 3) {
                const std::optional<GroundPlace> g = ground_place(face, face.lightmap_page, t);
                if (!g) continue;
                const auto ti = static_cast<std::uint32_t>(run.triangles.size());
                run.triangles.push_back(g->tri);
                for (std::int64_t cy = g->y0; cy <= g->y1; ++cy)
                    for (std::int64_t cx = g->x0; cx <= g->x1; ++cx) {
                        const auto x = static_cast<std::int32_t>(cx), y = static_cast<std::int32_t>(cy);
                        run.cells[shard_of(x, y)].push_back({{x, y}, ti});
                    }
            }
        }
        return run;
    });
    std::vector<std::size_t> first_triangle(run_count);
    std::size_t total = 0;
    for (std::size_t r = 0; r < run_count; ++r) {
        first_triangle[r] = total;
        total += runs[r].triangles.size();
    }
    index.triangles.resize(total);
    using CellMap = decltype(index.cells);
    auto [copied, shards] = platform::pool::join(
        [&] {
            platform::pool::for_each(run_count, [&](std::size_t r) {
                std::copy(runs[r].triangles.begin(), runs[r].triangles.end(),
                          index.triangles.begin() + static_cast<std::ptrdiff_t>(first_triangle[r]));
                runs[r].triangles = {};
            });
            return true;
        },
        [&] {
            return platform::pool::map<CellMap>(kShards, [&](std::size_t s) {
                CellMap cells;
                std::pair<std::int32_t, std::int32_t> last_key{};
                std::vector<std::uint32_t>* last_list = nullptr;
                for (std::size_t r = 0; r < run_count; ++r) {
                    const auto base = static_cast<std::uint32_t>(first_triangle[r]);
                    for (const auto& [key, ti] : runs[r].cells[s]) {
                        // Neighbouring triangles mostly share a cell: the last
                        // cell's list is kept (a map's values stay where they are).
                        if (!last_list || key != last_key) last_key = key, last_list = &cells[key];
                        last_list->push_back(base + ti);
                    }
                    runs[r].cells[s] = {};
                }
                return cells;
            });
        });
    (void)copied;
    std::size_t cell_count = 0;
    for (const CellMap& m : shards) cell_count += m.size();
    index.cells.reserve(cell_count);
    for (CellMap& m : shards) index.cells.merge(m);
    for (const auto& page : pages)
        if (page) {
            index.fallback = page_mean_colour(*page);
            break;
        }
    return index;
}

GroundSample sample_ground_lightmap(const GroundLightmapIndex& index, const Vec3f& point) {
    const GroundSample fallback{index.fallback, 1.0f};
    const std::pair<std::int32_t, std::int32_t> cell{
        platform::saturating_cast<std::int32_t>(std::floor(point[0] / kGroundCellSize)),
        platform::saturating_cast<std::int32_t>(std::floor(point[1] / kGroundCellSize))};
    const auto it = index.cells.find(cell);
    if (it == index.cells.end() || it->second.empty()) return fallback;
    std::optional<float> best_z;
    GroundSample best = fallback;
    for (std::uint32_t ti : it->second) {
        const GroundTriangle& t = index.triangles[ti];
        const float e1x = t.pos[1][0] - t.pos[0][0], e1y = t.pos[1][1] - t.pos[0][1];
        const float e2x = t.pos[2][0] - t.pos[0][0], e2y = t.pos[2][1] - t.pos[0][1];
        const float det = e1x * e2y - e1y * e2x;
        if (!(std::fabs(det) >= 1e-6f)) continue;
        const float dx = point[0] - t.pos[0][0], dy = point[1] - t.pos[0][1];
        const float u = (e2y * dx - dy * e2x) / det;
        const float v = (e1x * dy - dx * e1y) / det;
        const float w = 1.0f - u - v;
        if (!(u >= -1e-4f && v >= -1e-4f && w >= -1e-4f)) continue;
        const float z = w * t.pos[0][2] + u * t.pos[1][2] + v * t.pos[2][2];
        if (!(z <= point[2] + 24.0f) || (best_z && !(z > *best_z))) continue;
        if (t.page >= index.pages.size() || !index.pages[t.page]) continue;
        const LightmapSource& page = *index.pages[t.page];
        const float lu = w * t.uv[0][0] + u * t.uv[1][0] + v * t.uv[2][0];
        const float lv = w * t.uv[0][1] + u * t.uv[1][1] + v * t.uv[2][1];
        best_z = z;
        best.colour = ground_texel_colour(page.raw_direction, sample_lightmap_planes(page, lu, lv));
        best.sun = sample_sun_mask(page, lu, lv);
    }
    return best;
}

}  // namespace zemt::bake::iw
