#include "zemt-bake/iw/lightmaps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"

namespace zemt::bake::iw {

namespace {

// std::fmax and std::fmin, inline: a NaN operand gives the other operand.
inline float fmax_(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (a < b ? b : a); }
inline float fmin_(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (b < a ? b : a); }

struct Taps {
    std::uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    float tx = 0.0f, ty = 0.0f;
};

std::uint64_t clamp_index(std::int64_t i, std::uint64_t n) {
    if (i < 0) return 0;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(i), n - 1);
}

// The four texels and weights of a bilinear sample of an n x m grid.
Taps taps(float u, float v, std::uint64_t w, std::uint64_t h) {
    const float x = u * static_cast<float>(w) - 0.5f, y = v * static_cast<float>(h) - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const std::int64_t ix = platform::saturating_cast<std::int32_t>(fx);
    const std::int64_t iy = platform::saturating_cast<std::int32_t>(fy);
    return Taps{clamp_index(ix, w), clamp_index(ix + 1, w), clamp_index(iy, h), clamp_index(iy + 1, h), x - fx, y - fy};
}

Rgba4f bilinear(const std::vector<Rgba4f>& plane, std::uint64_t w, const Taps& t) {
    const Rgba4f& a = plane[t.y0 * w + t.x0];
    const Rgba4f& b = plane[t.y0 * w + t.x1];
    const Rgba4f& c = plane[t.y1 * w + t.x0];
    const Rgba4f& d = plane[t.y1 * w + t.x1];
    Rgba4f out;
    for (std::size_t k = 0; k < 4; ++k)
        out[k] = a[k] * (1 - t.tx) * (1 - t.ty) + b[k] * t.tx * (1 - t.ty) + c[k] * (1 - t.tx) * t.ty + d[k] * t.tx * t.ty;
    return out;
}

float srgb_to_linear(float g) { return g <= 0.04045f ? g / 12.92f : std::pow((g + 0.055f) / 1.055f, 2.4f); }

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

// Directional weight of the baked light when the alphas hold it raw.
float raw_weight(float aa, float da) {
    return fmin_(1.0f, (std::exp2(-(aa * aa + da * da + 0.5f)) * 0.6f + 0.4f) * 0.82426405f * 1.5f);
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

bool sane_face(const IrFace& f, std::size_t t) {
    const auto n = f.vertices.size();
    return f.indices[t] < n && f.indices[t + 1] < n && f.indices[t + 2] < n;
}

std::int64_t floor_i64(float v) { return platform::saturating_cast<std::int64_t>(std::floor(v)); }
std::int64_t ceil_i64(float v) { return platform::saturating_cast<std::int64_t>(std::ceil(v)); }

}  // namespace

PlaneSamples sample_lightmap_planes(const LightmapSource& source, float u, float v) {
    const std::uint64_t n = source.width * source.height;
    if (n == 0 || source.ambient.size() < n || source.directional.size() < n) return {};
    const Taps t = taps(u, v, source.width, source.height);
    return {bilinear(source.ambient, source.width, t), bilinear(source.directional, source.width, t)};
}

float sample_sun_mask(const LightmapSource& source, float u, float v) {
    const std::uint64_t w = source.mask_width, h = source.mask_height;
    if (w * h == 0 || source.sun_mask.size() < w * h) return 0.0f;
    const Taps t = taps(u, v, w, h);
    const auto at = [&](std::uint64_t x, std::uint64_t y) { return source.sun_mask[y * w + x] / 255.0f; };
    return at(t.x0, t.y0) * (1 - t.tx) * (1 - t.ty) + at(t.x1, t.y0) * t.tx * (1 - t.ty) +
           at(t.x0, t.y1) * (1 - t.tx) * t.ty + at(t.x1, t.y1) * t.tx * t.ty;
}

IwLightmapRaster rasterize_lightmap_texels(std::span<const IrFace> faces, std::span<const std::uint8_t> receives_sun,
                                           std::int32_t page, std::uint64_t width, std::uint64_t height,
                                           const Vec3f& sun) {
    IwLightmapRaster r;
    r.width = width, r.height = height;
    const std::uint64_t n = width * height;
    r.dir.assign(n, Vec3f{0.0f, 0.0f, fmax_(sun[2], 0.0f)});
    r.covered.assign(n, 0);
    r.sunlit.assign(n, 1);
    if (n == 0) return r;
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    // A texel holds what the last triangle (in face and index order) to reach
    // it wrote, so the triangles are taken last first and each texel is
    // worked out once, by the first of them to reach it. What a texel gets
    // depends on no other texel: bands of rows are rastered apart on the
    // pool, each taking, in that order, the triangles whose rows reach it.
    const std::uint64_t bands = (height + kRasterBandRows - 1) / kRasterBandRows;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> band_triangles(bands);
    for (std::size_t fi = faces.size(); fi-- > 0;) {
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
    platform::pool::for_each(static_cast<std::size_t>(bands), [&](std::size_t band) {
        const std::int64_t band_y0 = static_cast<std::int64_t>(band * kRasterBandRows);
        const std::int64_t band_y1 = static_cast<std::int64_t>(std::min<std::uint64_t>((band + 1) * kRasterBandRows, height)) - 1;
        for (const auto& [fi, tr] : band_triangles[band]) {
            const IrFace& face = faces[fi];
            const std::uint8_t lit = fi < receives_sun.size() ? receives_sun[fi] : 1;
            const std::size_t t = 3 * tr;
            const IrVertex* v[3] = {&face.vertices[face.indices[t]], &face.vertices[face.indices[t + 1]],
                                    &face.vertices[face.indices[t + 2]]};
            float px[3], py[3];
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
            const float A = (py[2] - py[0]) * (px[1] - px[0]) - (py[1] - py[0]) * (px[2] - px[0]);
            // Finite corners far apart can still overflow the area.
            if (!std::isfinite(A)) continue;
            const float sgn = A < 0.0f ? -1.0f : 1.0f;
            const bool degenerate = std::fabs(A) < 1e-6f;
            const float len0 = std::hypot(px[2] - px[1], py[2] - py[1]);
            const float len1 = std::hypot(px[0] - px[2], py[0] - py[2]);
            const float len2 = std::hypot(px[1] - px[0], py[1] - py[0]);
            bool any_tangent = false;
            for (int i = 0; i < 3; ++i) any_tangent = any_tangent || v[i]->tangent.has_value();
            for (std::int64_t y = Y0; y <= Y1; ++y) {
                for (std::int64_t x = X0; x <= X1; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
                    if (r.covered[at]) continue;  // a later triangle's texel
                    float b[3] = {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f};
                    if (!degenerate) {
                        const float qx = static_cast<float>(x) + 0.5f, qy = static_cast<float>(y) + 0.5f;
                        const float e0 = (qy - py[1]) * (px[2] - px[1]) - (qx - px[1]) * (py[2] - py[1]);
                        const float e1 = (px[0] - px[2]) * (qy - py[2]) - (qx - px[2]) * (py[0] - py[2]);
                        const float e2 = (qy - py[0]) * (px[1] - px[0]) - (qx - px[0]) * (py[1] - py[0]);
                        if (!(sgn * e0 >= -0.75f * len0 && sgn * e1 >= -0.75f * len1 && sgn * e2 >= -0.75f * len2))
                            continue;
                        b[0] = std::clamp(e0 / A, 0.0f, 1.0f);
                        b[1] = std::clamp(e1 / A, 0.0f, 1.0f);
                        b[2] = std::clamp(e2 / A, 0.0f, 1.0f);
                        const float sum = fmax_(b[0] + b[1] + b[2], 1e-6f);
                        for (float& w : b) w /= sum;
                    }
                    Vec3f nsum{};
                    std::array<float, 4> tsum{};
                    for (int i = 0; i < 3; ++i) {
                        for (int k = 0; k < 3; ++k) nsum[k] += b[i] * v[i]->normal[k];
                        if (const auto& tg = v[i]->tangent) {
                            tsum[0] += b[i] * tg->x, tsum[1] += b[i] * tg->y, tsum[2] += b[i] * tg->z;
                            tsum[3] += b[i] * tg->w;
                        }
                    }
                    const Vec3f nn = unit(nsum).value_or(Vec3f{0.0f, 0.0f, 1.0f});
                    Vec3f tt{tsum[0], tsum[1], tsum[2]};
                    const float tn = dot(tt, nn);
                    for (int k = 0; k < 3; ++k) tt[k] -= nn[k] * tn;
                    tt = any_tangent ? unit(tt).value_or(Vec3f{}) : Vec3f{};
                    const float sign = tsum[3] < 0.0f ? -1.0f : 1.0f;
                    Vec3f bb = cross(nn, tt);
                    for (float& c : bb) c *= sign;
                    r.dir[at] = {dot(tt, sun), dot(bb, sun), dot(nn, sun)};
                    r.covered[at] = 1;
                    r.sunlit[at] = lit;
                }
            }
        }
    });
    // Each pass reads only texels covered before it and writes only the
    // others: its rows run apart.
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<std::uint8_t> was = r.covered;
        platform::pool::for_each(static_cast<std::size_t>(height), [&](std::size_t row) {
            const std::uint64_t y = row;
            for (std::uint64_t x = 0; x < width; ++x) {
                const std::uint64_t at = y * width + x;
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
                                const Vec3f& sun_colour, std::uint32_t shift) {
    IrLightmapPage page;
    page.width = raster.width, page.height = raster.height;
    const std::uint64_t n = raster.width * raster.height;
    page.texels.resize(n);
    std::vector<std::array<std::uint8_t, 9>> l1(n);
    std::vector<std::uint8_t> sun(n);
    const float scale = std::exp2(static_cast<float>(std::min<std::uint32_t>(shift, 8)));
    const float W = static_cast<float>(raster.width), H = static_cast<float>(raster.height);
    const bool raw = source.raw_direction;
    // Texels depend on no other: rows run apart on the pool.
    platform::pool::for_each(static_cast<std::size_t>(raster.height), [&](std::size_t row) {
        const std::uint64_t i = row;
        for (std::uint64_t k = 0; k < raster.width; ++k) {
            const std::uint64_t at = i * raster.width + k;
            const float u = (static_cast<float>(k) + 0.5f) / W, v = (static_cast<float>(i) + 0.5f) / H;
            const PlaneSamples p = sample_lightmap_planes(source, u, v);
            const float s = sample_sun_mask(source, u, v);
            const float cx = raw ? p.ambient[3] : 4.08f * p.ambient[3] - 2.08f;
            const float cy = raw ? p.directional[3] : 4.06452f * p.directional[3] - 2.06452f;
            const float nrm = 1.0f / std::sqrt(cx * cx + cy * cy + 1.0f);
            const bool valid = std::isfinite(nrm) && nrm > 0.0f;
            const float h = valid ? nrm : 1.0f;
            const float dx = valid ? cx * nrm : 0.0f, dy = valid ? cy * nrm : 0.0f;
            const float f = raw ? raw_weight(p.ambient[3], p.directional[3]) : h;
            const float q = f / fmax_(h, 0.25f);
            const Vec3f& d = raster.dir[at];
            const bool sunny = d[2] > 0.0f && raster.sunlit[at] == 1;
            const float sx = sunny ? s * d[0] : 0.0f, sy = sunny ? s * d[1] : 0.0f, sz = sunny ? s * d[2] : 0.0f;
            for (std::size_t ch = 0; ch < 3; ++ch) {
                const float b = p.directional[ch] * q;
                const float E = sz * sun_colour[ch] + h * b;
                const float F = fmax_(E, 0.0f) + p.ambient[ch];
                float G = fmax_(F, 0.0f);
                if (!raw) G = srgb_to_linear(G);
                const float ratio = F > 1e-6f ? G * scale / F : 0.0f;
                const float Ix = sx * sun_colour[ch] + b * dx, Iy = sy * sun_colour[ch] + b * dy;
                const float total = p.ambient[ch] + std::sqrt(E * E + Ix * Ix + Iy * Iy);
                page.texels[at][ch] = total * ratio;
                std::uint8_t* out = &l1[at][ch * 3];
                if (total > 1e-6f) {
                    out[0] = enc_l1(Ix / total), out[1] = enc_l1(Iy / total), out[2] = enc_l1(E / total);
                } else {
                    out[0] = out[1] = out[2] = 128;
                }
            }
            sun[at] = static_cast<std::uint8_t>(fmin_(fmax_(std::round(s * 255.0f), 0.0f), 255.0f));
        }
    }, 8);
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

GroundLightmapIndex build_ground_lightmap_index(std::span<const std::optional<LightmapSource>> pages,
                                                std::span<const IrFace> faces) {
    GroundLightmapIndex index;
    index.pages = pages;
    for (const IrFace& face : faces) {
        if (face.lightmap_mode != kLightmapPage) continue;
        const std::uint32_t p = face.lightmap_page;
        if (p >= pages.size() || !pages[p]) continue;
        for (std::size_t t = 0; t + 2 < face.indices.size(); t += 3) {
            if (!sane_face(face, t)) continue;
            GroundTriangle tri;
            tri.page = p;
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
            if (!finite) continue;
            const std::int64_t cx0 = platform::saturating_cast<std::int32_t>(std::floor(minx / kGroundCellSize));
            const std::int64_t cx1 = platform::saturating_cast<std::int32_t>(std::floor(maxx / kGroundCellSize));
            const std::int64_t cy0 = platform::saturating_cast<std::int32_t>(std::floor(miny / kGroundCellSize));
            const std::int64_t cy1 = platform::saturating_cast<std::int32_t>(std::floor(maxy / kGroundCellSize));
            // Spans of saturated cell numbers overflow 32 bits, their product 64.
            const auto span_x = static_cast<std::uint64_t>(cx1 - cx0 + 1), span_y = static_cast<std::uint64_t>(cy1 - cy0 + 1);
            if (platform::sat_mul(span_x, span_y) > kGroundCellsPerTriangle) continue;
            const auto ti = static_cast<std::uint32_t>(index.triangles.size());
            index.triangles.push_back(tri);
            for (std::int64_t cy = cy0; cy <= cy1; ++cy)
                for (std::int64_t cx = cx0; cx <= cx1; ++cx)
                    index.cells[{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)}].push_back(ti);
        }
    }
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
