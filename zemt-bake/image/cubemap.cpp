// Float cube maps: builders, resampling, lookup, mean, SH9, halving, the
// prefiltered chain as a BC6H cube, and the strip picture.

#include "platform/saturating.hpp"
#include "zemt-bake/image/cubemap.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/publish.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt/bc/image.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define ZEMT_CUBE_AVX2 1
#endif

namespace zemt::bake {

namespace {

using Vec = std::array<float, 3>;

std::uint64_t face_floats(std::uint32_t size) { return std::uint64_t{size} * size * 3; }

float texel_centre(std::uint32_t i, std::uint32_t n) {
    return (static_cast<float>(i) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
}

Vec normalised(Vec v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / len, v[1] / len, v[2] / len};
}

float dot(Vec a, Vec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(Vec a, Vec b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// floor(v) as an integer, saturating at the 32-bit limits, NaN as 0.
std::int64_t floor_to_int(float v) {
    return platform::saturating_cast<std::int32_t>(std::floor(v));
}

// Fills every texel of `out` from fn(face, direction of the texel centre,
// normalised); faces and rows on the pool.
template <typename F>
void fill_cube(CubeFaces& out, F&& fn) {
    const std::uint32_t n = out.size;
    platform::pool::for_each(std::size_t{6} * n, [&](std::size_t job) {
        const auto face = static_cast<std::uint32_t>(job / n);
        const auto r = static_cast<std::uint32_t>(job % n);
        float* row = out.faces[face].data() + static_cast<std::size_t>(r) * n * 3;
        const float t = texel_centre(r, n);
        for (std::uint32_t c = 0; c < n; ++c) {
            const Vec d = normalised(cube_face_direction(face, texel_centre(c, n), t));
            const Vec v = fn(d);
            std::memcpy(row + static_cast<std::size_t>(c) * 3, v.data(), sizeof v);
        }
    });
}

}  // namespace

platform::Result<CubeFaces> cube_from_float_faces(std::array<std::vector<float>, 6> faces, std::uint32_t size) {
    const std::uint64_t want = face_floats(size);
    for (const auto& f : faces)
        if (f.size() != want) return platform::failf("a cube face has {} floats, not {}", f.size(), want);
    CubeFaces cube;
    cube.size = size;
    cube.faces = std::move(faces);
    return cube;
}

platform::Result<CubeFaces> cube_from_rgba8_faces(std::array<std::span<const std::uint8_t>, 6> faces,
                                                  std::uint32_t size) {
    // The 256 linear values of the sRGB bytes.
    std::array<float, 256> linear{};
    for (int i = 0; i < 256; ++i) {
        const float c = static_cast<float>(i) / 255.0f;
        linear[static_cast<std::size_t>(i)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    const std::uint64_t want = std::uint64_t{size} * size * 4;
    for (std::size_t f = 0; f < 6; ++f)
        if (faces[f].size() != want) return platform::failf("a cube face has {} bytes, not {}", faces[f].size(), want);
    std::array<std::vector<float>, 6> out;
    platform::pool::for_each(6, [&](std::size_t f) {
        const std::size_t texels = faces[f].size() / 4;
        out[f].resize(texels * 3);
        for (std::size_t i = 0; i < texels; ++i)
            for (int c = 0; c < 3; ++c) out[f][3 * i + static_cast<std::size_t>(c)] = linear[faces[f][4 * i + static_cast<std::size_t>(c)]];
    });
    return cube_from_float_faces(std::move(out), size);
}

CubeFaces empty_cube(std::uint32_t size) {
    CubeFaces cube;
    cube.size = size;
    for (auto& f : cube.faces) f.assign(face_floats(size), 0.0f);
    return cube;
}

std::array<float, 3> sample_cube(const CubeFaces& cube, std::array<float, 3> direction) {
    const std::uint32_t n = cube.size;
    if (n == 0) return {0.0f, 0.0f, 0.0f};
    const CubeFacePoint p = cube_face_point(direction);
    const float nf = static_cast<float>(n);
    const float px = nf * (p.s * 0.5f + 0.5f) - 0.5f;
    const float py = nf * (p.t * 0.5f + 0.5f) - 0.5f;
    const float fx = px - std::floor(px), fy = py - std::floor(py);
    const std::int64_t x0 = floor_to_int(px), y0 = floor_to_int(py);
    const std::int64_t last = static_cast<std::int64_t>(n) - 1;
    const auto cx = [&](std::int64_t x) { return static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, last)); };
    const std::size_t c0 = cx(x0), c1 = cx(x0 + 1), r0 = cx(y0), r1 = cx(y0 + 1);
    const float* face = cube.faces[p.face].data();
    const auto at = [&](std::size_t c, std::size_t r) { return face + (r * n + c) * 3; };
    const float* t00 = at(c0, r0);
    const float* t10 = at(c1, r0);
    const float* t01 = at(c0, r1);
    const float* t11 = at(c1, r1);
    const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    Vec out;
    for (int c = 0; c < 3; ++c) out[static_cast<std::size_t>(c)] = t00[c] * w00 + t10[c] * w10 + t01[c] * w01 + t11[c] * w11;
    return out;
}

namespace {

// Eight lookups at once, each lane doing sample_cube's float operations in
// its order (no fused multiply-adds), so every lane gives sample_cube's bits.
// A batch with a lane whose texel position is not a modest finite number
// (NaN, infinities, a zero direction) is looked up lane by lane instead.
// Colours land in r, g and b.
#ifdef ZEMT_CUBE_AVX2
const bool cube_has_avx2 = __builtin_cpu_supports("avx2");

[[gnu::target("avx2")]] void sample_cube8(const CubeFaces& cube, __m256 dx, __m256 dy, __m256 dz, float* r, float* g,
                                          float* b) {
    const std::uint32_t n = cube.size;
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 ax = _mm256_andnot_ps(sign, dx), ay = _mm256_andnot_ps(sign, dy), az = _mm256_andnot_ps(sign, dz);
    const __m256 xmajor = _mm256_and_ps(_mm256_cmp_ps(ax, ay, _CMP_GE_OQ), _mm256_cmp_ps(ax, az, _CMP_GE_OQ));
    const __m256 ymajor = _mm256_andnot_ps(xmajor, _mm256_cmp_ps(ay, az, _CMP_GE_OQ));
    const __m256 zmajor = _mm256_andnot_ps(_mm256_or_ps(xmajor, ymajor), _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
    const __m256 zero = _mm256_setzero_ps();
    const __m256 xpos = _mm256_cmp_ps(dx, zero, _CMP_GT_OQ), ypos = _mm256_cmp_ps(dy, zero, _CMP_GT_OQ),
                 zpos = _mm256_cmp_ps(dz, zero, _CMP_GT_OQ);
    const __m256 ndx = _mm256_xor_ps(dx, sign), ndy = _mm256_xor_ps(dy, sign), ndz = _mm256_xor_ps(dz, sign);
    // Faces: +x (-z, -y) / ax, -x (z, -y) / ax, +y (x, z) / ay, -y (x, -z) / ay,
    // +z (x, -y) / az, -z (-x, -y) / az.
    const __m256 major = _mm256_blendv_ps(_mm256_blendv_ps(az, ay, ymajor), ax, xmajor);
    const __m256 snum = _mm256_blendv_ps(_mm256_blendv_ps(_mm256_blendv_ps(ndx, dx, zpos), dx, ymajor),
                                         _mm256_blendv_ps(dz, ndz, xpos), xmajor);
    const __m256 tnum = _mm256_blendv_ps(ndy, _mm256_blendv_ps(ndz, dz, ypos), ymajor);
    const __m256 s = _mm256_div_ps(snum, major), t = _mm256_div_ps(tnum, major);
    const __m256i one_i = _mm256_set1_epi32(1);
    const __m256i face = _mm256_add_epi32(
        _mm256_and_si256(_mm256_castps_si256(_mm256_andnot_ps(xpos, xmajor)), one_i),
        _mm256_add_epi32(_mm256_and_si256(_mm256_castps_si256(ymajor), _mm256_set1_epi32(2)),
                         _mm256_add_epi32(_mm256_and_si256(_mm256_castps_si256(_mm256_andnot_ps(ypos, ymajor)), one_i),
                                          _mm256_add_epi32(_mm256_and_si256(_mm256_castps_si256(zmajor), _mm256_set1_epi32(4)),
                                                           _mm256_and_si256(_mm256_castps_si256(_mm256_andnot_ps(zpos, zmajor)),
                                                                            one_i)))));
    const __m256 nf = _mm256_set1_ps(static_cast<float>(n));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 px = _mm256_sub_ps(_mm256_mul_ps(nf, _mm256_add_ps(_mm256_mul_ps(s, half), half)), half);
    const __m256 py = _mm256_sub_ps(_mm256_mul_ps(nf, _mm256_add_ps(_mm256_mul_ps(t, half), half)), half);
    // |p| below 2^22 (which also refuses NaN): the floor converts exactly.
    const __m256 limit = _mm256_set1_ps(4194304.0f);
    const __m256 fine = _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, px), limit, _CMP_LT_OQ),
                                      _mm256_cmp_ps(_mm256_andnot_ps(sign, py), limit, _CMP_LT_OQ));
    if (_mm256_movemask_ps(fine) != 0xFF) {
        alignas(32) float x[8], y[8], z[8];
        _mm256_store_ps(x, dx);
        _mm256_store_ps(y, dy);
        _mm256_store_ps(z, dz);
        for (int l = 0; l < 8; ++l) {
            const Vec c = sample_cube(cube, {x[l], y[l], z[l]});
            r[l] = c[0], g[l] = c[1], b[l] = c[2];
        }
        return;
    }
    const __m256 flx = _mm256_floor_ps(px), fly = _mm256_floor_ps(py);
    const __m256 fx = _mm256_sub_ps(px, flx), fy = _mm256_sub_ps(py, fly);
    const __m256i x0 = _mm256_cvttps_epi32(flx), y0 = _mm256_cvttps_epi32(fly);
    const __m256i lo = _mm256_setzero_si256(), hi = _mm256_set1_epi32(static_cast<int>(n) - 1);
    const __m256i c0 = _mm256_min_epi32(_mm256_max_epi32(x0, lo), hi);
    const __m256i c1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(x0, one_i), lo), hi);
    const __m256i r0 = _mm256_min_epi32(_mm256_max_epi32(y0, lo), hi);
    const __m256i r1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(y0, one_i), lo), hi);
    const __m256i ni = _mm256_set1_epi32(static_cast<int>(n)), three = _mm256_set1_epi32(3);
    const __m256i row0 = _mm256_mullo_epi32(r0, ni), row1 = _mm256_mullo_epi32(r1, ni);
#define ZEMT_CUBE_AT(c, row) _mm256_mullo_epi32(_mm256_add_epi32(row, c), three)
    alignas(32) std::int32_t o[4][8], fc[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(o[0]), ZEMT_CUBE_AT(c0, row0));
    _mm256_store_si256(reinterpret_cast<__m256i*>(o[1]), ZEMT_CUBE_AT(c1, row0));
    _mm256_store_si256(reinterpret_cast<__m256i*>(o[2]), ZEMT_CUBE_AT(c0, row1));
    _mm256_store_si256(reinterpret_cast<__m256i*>(o[3]), ZEMT_CUBE_AT(c1, row1));
#undef ZEMT_CUBE_AT
    _mm256_store_si256(reinterpret_cast<__m256i*>(fc), face);
    alignas(32) float tex[4][3][8];
    for (int l = 0; l < 8; ++l) {
        const float* f = cube.faces[static_cast<std::size_t>(fc[l])].data();
        for (int k = 0; k < 4; ++k) {
            const float* p = f + o[k][l];
            tex[k][0][l] = p[0];
            tex[k][1][l] = p[1];
            tex[k][2][l] = p[2];
        }
    }
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
    const __m256 w00 = _mm256_mul_ps(gx, gy), w10 = _mm256_mul_ps(fx, gy), w01 = _mm256_mul_ps(gx, fy),
                 w11 = _mm256_mul_ps(fx, fy);
    float* outs[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        __m256 v = _mm256_mul_ps(_mm256_load_ps(tex[0][c]), w00);
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_load_ps(tex[1][c]), w10));
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_load_ps(tex[2][c]), w01));
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_load_ps(tex[3][c]), w11));
        _mm256_storeu_ps(outs[c], v);
    }
}

// The normalised direction (x, y, z) / sqrt(x * x + y * y + z * z), as normalised().
[[gnu::target("avx2")]] inline void normalise8(__m256& x, __m256& y, __m256& z) {
    const __m256 len = _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)), _mm256_mul_ps(z, z)));
    x = _mm256_div_ps(x, len);
    y = _mm256_div_ps(y, len);
    z = _mm256_div_ps(z, len);
}

[[gnu::target("avx2")]] void sample_cube8_arrays(const CubeFaces& cube, const float* x, const float* y, const float* z,
                                                 float* r, float* g, float* b) {
    sample_cube8(cube, _mm256_loadu_ps(x), _mm256_loadu_ps(y), _mm256_loadu_ps(z), r, g, b);
}

// Largest face size whose texel offsets fit 32-bit lanes.
constexpr std::uint32_t kBatchFaceLimit = 16384;
#endif

}  // namespace

void sample_cube_batch(const CubeFaces& cube, std::span<const std::array<float, 3>> directions,
                       std::span<std::array<float, 3>> out) {
    const std::size_t count = std::min(directions.size(), out.size());
    std::size_t i = 0;
#ifdef ZEMT_CUBE_AVX2
    if (cube_has_avx2 && cube.size > 0 && cube.size <= kBatchFaceLimit) {
        for (; i + 8 <= count; i += 8) {
            alignas(32) float x[8], y[8], z[8], r[8], g[8], b[8];
            for (int l = 0; l < 8; ++l) {
                x[l] = directions[i + l][0];
                y[l] = directions[i + l][1];
                z[l] = directions[i + l][2];
            }
            sample_cube8_arrays(cube, x, y, z, r, g, b);
            for (int l = 0; l < 8; ++l) out[i + l] = {r[l], g[l], b[l]};
        }
    }
#endif
    for (; i < count; ++i) out[i] = sample_cube(cube, directions[i]);
}

#ifdef ZEMT_CUBE_AVX2
namespace {

// render_cube's rows eight texels at a time.
// One row of render_cube (job: face * size + row), eight texels at a time.
[[gnu::target("avx2")]] void render_row_avx2(const CubeFaces& source, CubeFaces& out, std::size_t job) {
    const std::uint32_t n = out.size;
    {
        const auto face = static_cast<std::uint32_t>(job / n);
        const auto r = static_cast<std::uint32_t>(job % n);
        float* row = out.faces[face].data() + static_cast<std::size_t>(r) * n * 3;
        const float t = texel_centre(r, n);
        std::uint32_t c = 0;
        const __m256 nf = _mm256_set1_ps(static_cast<float>(n));
        const __m256 half = _mm256_set1_ps(0.5f), two = _mm256_set1_ps(2.0f), one = _mm256_set1_ps(1.0f);
        const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256 tv = _mm256_set1_ps(t), ntv = _mm256_set1_ps(-t);
        const __m256 pos = _mm256_set1_ps(1.0f), neg = _mm256_set1_ps(-1.0f);
        for (; c + 8 <= n; c += 8) {
            const __m256 ci = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(c)), lane);
            const __m256 s = _mm256_sub_ps(_mm256_mul_ps(_mm256_div_ps(_mm256_add_ps(ci, half), nf), two), one);
            const __m256 ns = _mm256_xor_ps(s, _mm256_set1_ps(-0.0f));
            __m256 x, y, z;
            switch (face) {
                case 0: x = pos, y = ntv, z = ns; break;
                case 1: x = neg, y = ntv, z = s; break;
                case 2: x = s, y = pos, z = tv; break;
                case 3: x = s, y = neg, z = ntv; break;
                case 4: x = s, y = ntv, z = pos; break;
                default: x = ns, y = ntv, z = neg; break;
            }
            normalise8(x, y, z);
            alignas(32) float rr[8], gg[8], bb[8];
            sample_cube8(source, x, y, z, rr, gg, bb);
            for (int l = 0; l < 8; ++l) {
                float* p = row + static_cast<std::size_t>(c + static_cast<std::uint32_t>(l)) * 3;
                p[0] = rr[l], p[1] = gg[l], p[2] = bb[l];
            }
        }
        for (; c < n; ++c) {
            const Vec v = sample_cube(source, normalised(cube_face_direction(face, texel_centre(c, n), t)));
            std::memcpy(row + static_cast<std::size_t>(c) * 3, v.data(), sizeof v);
        }
    }
}

void render_cube_avx2(const CubeFaces& source, CubeFaces& out) {
    const std::uint32_t n = out.size;
    platform::pool::for_each(std::size_t{6} * n, [&](std::size_t job) { render_row_avx2(source, out, job); });
}

}  // namespace
#endif

CubeFaces render_cube(const CubeFaces& source, std::uint32_t size) {
    CubeFaces out = empty_cube(size);
#ifdef ZEMT_CUBE_AVX2
    if (cube_has_avx2 && source.size > 0 && source.size <= kBatchFaceLimit && size < (1u << 24)) {
        render_cube_avx2(source, out);
        return out;
    }
#endif
    fill_cube(out, [&](Vec d) { return sample_cube(source, d); });
    return out;
}

std::array<float, 3> mean_point(const CubeFaces& cube) {
    // Each channel's sum is one loop in texel order, the three on the pool.
    std::uint64_t texels = 0;
    for (const auto& f : cube.faces) texels += f.size() / 3;
    if (texels == 0) return {0.0f, 0.0f, 0.0f};
    const std::vector<double> sums = platform::pool::map<double>(3, [&](std::size_t c) {
        double sum = 0.0;
        for (const auto& f : cube.faces)
            for (std::size_t i = 0; i + 2 < f.size(); i += 3) sum += f[i + c];
        return sum;
    });
    const double n = static_cast<double>(texels);
    return {static_cast<float>(sums[0] / n), static_cast<float>(sums[1] / n), static_cast<float>(sums[2] / n)};
}

namespace {

// The k-th of the nine basis functions at a unit direction.
double sh9_basis(std::size_t k, double x, double y, double z) {
    switch (k) {
        case 0: return 0.282095;
        case 1: return 0.488603 * y;
        case 2: return 0.488603 * z;
        case 3: return 0.488603 * x;
        case 4: return 1.092548 * x * y;
        case 5: return 1.092548 * y * z;
        case 6: return 0.315392 * (3 * z * z - 1);
        case 7: return 1.092548 * x * z;
        default: return 0.546274 * (x * x - y * y);
    }
}

}  // namespace

std::array<float, 27> cube_sh9(const CubeFaces& cube) {
    const std::uint32_t n = cube.size;
    const double texel_area = 4.0 / (static_cast<double>(n) * n);
    // A texel's solid-angle weight depends only on its place on the face: one
    // table for the six faces, its rows on the pool.
    std::vector<double> weights(static_cast<std::size_t>(n) * n);
    platform::pool::for_each(n, [&](std::size_t r) {
        const float t = texel_centre(static_cast<std::uint32_t>(r), n);
        for (std::uint32_t c = 0; c < n; ++c) {
            const float s = texel_centre(c, n);
            weights[r * n + c] = texel_area / std::pow(1.0 + double{s} * s + double{t} * t, 1.5);
        }
    });
    // Every sum is one loop in texel order; the nine coefficients (three
    // channels each) and the total weight are ten such loops on the pool.
    const std::vector<std::array<double, 3>> sums = platform::pool::map<std::array<double, 3>>(10, [&](std::size_t k) {
        std::array<double, 3> sum{0.0, 0.0, 0.0};
        for (std::uint32_t f = 0; f < 6; ++f)
            for (std::uint32_t r = 0; r < n; ++r) {
                const float t = texel_centre(r, n);
                const std::size_t row = static_cast<std::size_t>(r) * n;
                if (k == 9) {
                    for (std::uint32_t c = 0; c < n; ++c) sum[0] += weights[row + c];
                    continue;
                }
                const float* texels = cube.faces[f].data() + row * 3;
                for (std::uint32_t c = 0; c < n; ++c) {
                    const float s = texel_centre(c, n);
                    const double w = weights[row + c];
                    const Vec d = normalised(cube_face_direction(f, s, t));
                    const double basis = sh9_basis(k, d[0], d[1], d[2]);
                    const float* texel = texels + static_cast<std::size_t>(c) * 3;
                    for (int ch = 0; ch < 3; ++ch) sum[static_cast<std::size_t>(ch)] += texel[ch] * basis * w;
                }
            }
        return sum;
    });
    const double total = sums[9][0];
    std::array<float, 27> out{};
    if (total > 0.0) {
        const double scale = 12.566371 / total;
        for (std::size_t k = 0; k < 9; ++k)
            for (std::size_t ch = 0; ch < 3; ++ch)
                out[3 * k + ch] = static_cast<float>(sums[k][ch] * scale);
    }
    return out;
}

CubeFaces shrink_cube(const CubeFaces& cube, std::uint32_t limit) {
    CubeFaces out = cube;
    if (limit == 0) return out;
    while (out.size > limit) out = render_cube(out, out.size / 2);
    return out;
}

std::size_t nearest_pyramid_entry(std::span<const std::uint32_t> sizes, std::uint64_t want) {
    std::size_t pick = 0;
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const std::uint64_t s = sizes[k];
        const std::uint64_t diff = s > want ? s - want : want - s;
        if (diff < best) best = diff, pick = k;
    }
    return pick;
}

#ifdef ZEMT_CUBE_AVX2
namespace {

// The lobe's samples as three arrays padded to a multiple of eight with
// (0, 0, 1); count is the number of real samples.
struct LobeLanes {
    std::vector<float> x, y, z;
    std::size_t count = 0;
};

LobeLanes lobe_lanes(const std::vector<Vec>& lobe) {
    LobeLanes l;
    l.count = lobe.size();
    const std::size_t padded = (lobe.size() + 7) / 8 * 8;
    l.x.assign(padded, 0.0f);
    l.y.assign(padded, 0.0f);
    l.z.assign(padded, 1.0f);
    for (std::size_t i = 0; i < lobe.size(); ++i) l.x[i] = lobe[i][0], l.y[i] = lobe[i][1], l.z[i] = lobe[i][2];
    return l;
}

// One prefiltered texel of normal n: the scalar loop's directions eight
// samples at a time, the weighted sum taken sample by sample in order.
[[gnu::target("avx2")]] Vec prefilter_texel_avx2(const CubeFaces& source, const LobeLanes& lobe, Vec n) {
    const Vec up = std::fabs(n[2]) < 0.999f ? Vec{0.0f, 0.0f, 1.0f} : Vec{1.0f, 0.0f, 0.0f};
    Vec t = cross(up, n);
    const float len = std::sqrt(dot(t, t));
    if (len > 0.0f && std::isfinite(len)) {
        t = {t[0] / len, t[1] / len, t[2] / len};
    } else {
        t = {0.0f, 0.0f, 0.0f};
    }
    const Vec b = cross(n, t);
    const __m256 t0 = _mm256_set1_ps(t[0]), t1 = _mm256_set1_ps(t[1]), t2 = _mm256_set1_ps(t[2]);
    const __m256 b0 = _mm256_set1_ps(b[0]), b1 = _mm256_set1_ps(b[1]), b2 = _mm256_set1_ps(b[2]);
    const __m256 n0 = _mm256_set1_ps(n[0]), n1 = _mm256_set1_ps(n[1]), n2 = _mm256_set1_ps(n[2]);
    const __m256 two = _mm256_set1_ps(2.0f), zero = _mm256_setzero_ps();
    Vec sum{0.0f, 0.0f, 0.0f};
    float weight = 0.0f;
    for (std::size_t i = 0; i < lobe.count; i += 8) {
        const __m256 l0 = _mm256_loadu_ps(lobe.x.data() + i), l1 = _mm256_loadu_ps(lobe.y.data() + i),
                     l2 = _mm256_loadu_ps(lobe.z.data() + i);
        __m256 hx = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(t0, l0), _mm256_mul_ps(b0, l1)), _mm256_mul_ps(n0, l2));
        __m256 hy = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(t1, l0), _mm256_mul_ps(b1, l1)), _mm256_mul_ps(n1, l2));
        __m256 hz = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(t2, l0), _mm256_mul_ps(b2, l1)), _mm256_mul_ps(n2, l2));
        normalise8(hx, hy, hz);
        const __m256 nh2 = _mm256_mul_ps(
            two, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0, hx), _mm256_mul_ps(n1, hy)), _mm256_mul_ps(n2, hz)));
        __m256 dx = _mm256_sub_ps(_mm256_mul_ps(nh2, hx), n0);
        __m256 dy = _mm256_sub_ps(_mm256_mul_ps(nh2, hy), n1);
        __m256 dz = _mm256_sub_ps(_mm256_mul_ps(nh2, hz), n2);
        normalise8(dx, dy, dz);
        const __m256 nl = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0, dx), _mm256_mul_ps(n1, dy)), _mm256_mul_ps(n2, dz));
        const int lit = _mm256_movemask_ps(_mm256_cmp_ps(nl, zero, _CMP_GT_OQ));
        if (lit == 0) continue;
        alignas(32) float w[8], r[8], g[8], bl[8];
        _mm256_store_ps(w, nl);
        sample_cube8(source, dx, dy, dz, r, g, bl);
        const std::size_t lanes = std::min<std::size_t>(8, lobe.count - i);
        for (std::size_t l = 0; l < lanes; ++l) {
            if (!((lit >> l) & 1)) continue;
            sum[0] += r[l] * w[l];
            sum[1] += g[l] * w[l];
            sum[2] += bl[l] * w[l];
            weight += w[l];
        }
    }
    if (weight > 0.0f) return Vec{sum[0] / weight, sum[1] / weight, sum[2] / weight};
    return sample_cube(source, n);
}

}  // namespace
#endif

namespace {

// Levels 1 to levels - 1 of the prefiltered chain of the cube (level 0 is
// the cube itself), without a copy of the cube: the box pyramid's first
// entry is the cube in place.
std::vector<CubeFaces> prefiltered_levels(const CubeFaces& cube, std::uint32_t levels, std::uint32_t samples) {
    std::vector<CubeFaces> out;
    if (levels <= 1) return out;
    // The box pyramid down to 1 x 1, each entry rendered from the one before.
    std::vector<CubeFaces> halves;
    const auto entry = [&](std::size_t k) -> const CubeFaces& { return k == 0 ? cube : halves[k - 1]; };
    std::vector<std::uint32_t> sizes{cube.size};
    while (entry(sizes.size() - 1).size >= 2) {
        const CubeFaces& last = entry(sizes.size() - 1);
        halves.push_back(render_cube(last, last.size / 2));
        sizes.push_back(halves.back().size);
    }
    for (std::uint32_t j = 1; j < levels; ++j) {
        const std::uint32_t size = bc::mip_extent(cube.size, j);
        const float roughness = static_cast<float>(j) / static_cast<float>(levels - 1);
        const CubeFaces& source = entry(nearest_pyramid_entry(sizes, std::uint64_t{size} * 2));
        // The lobe's samples in the tangent frame: (sin t cos p, sin t sin p, cos t).
        const float alpha = std::max(roughness * roughness, 0.001f);
        std::vector<Vec> lobe(samples);
        for (std::uint32_t i = 0; i < samples; ++i) {
            const float phi = 6.2831855f * (static_cast<float>(i) + 0.5f) / static_cast<float>(samples);
            std::uint32_t rev = i;
            rev = (rev << 16) | (rev >> 16);
            rev = ((rev & 0x00FF00FFu) << 8) | ((rev & 0xFF00FF00u) >> 8);
            rev = ((rev & 0x0F0F0F0Fu) << 4) | ((rev & 0xF0F0F0F0u) >> 4);
            rev = ((rev & 0x33333333u) << 2) | ((rev & 0xCCCCCCCCu) >> 2);
            rev = ((rev & 0x55555555u) << 1) | ((rev & 0xAAAAAAAAu) >> 1);
            const float xi = static_cast<float>(rev) * 2.3283064e-10f;  // 2^-32
            const float cos_t = std::sqrt(std::max((1.0f - xi) / ((alpha * alpha - 1.0f) * xi + 1.0f), 0.0f));
            const float sin_t = std::sqrt(std::max(1.0f - cos_t * cos_t, 0.0f));
            lobe[i] = {sin_t * std::cos(phi), sin_t * std::sin(phi), cos_t};
        }
        CubeFaces level = empty_cube(size);
#ifdef ZEMT_CUBE_AVX2
        if (cube_has_avx2 && source.size > 0 && source.size <= kBatchFaceLimit) {
            const LobeLanes lanes = lobe_lanes(lobe);
            fill_cube(level, [&](Vec n) { return prefilter_texel_avx2(source, lanes, n); });
            out.push_back(std::move(level));
            continue;
        }
#endif
        fill_cube(level, [&](Vec n) {
            const Vec up = std::fabs(n[2]) < 0.999f ? Vec{0.0f, 0.0f, 1.0f} : Vec{1.0f, 0.0f, 0.0f};
            Vec t = cross(up, n);
            const float len = std::sqrt(dot(t, t));
            if (len > 0.0f && std::isfinite(len)) {
                t = {t[0] / len, t[1] / len, t[2] / len};
            } else {
                t = {0.0f, 0.0f, 0.0f};
            }
            const Vec b = cross(n, t);
            Vec sum{0.0f, 0.0f, 0.0f};
            float weight = 0.0f;
            for (const Vec& l : lobe) {
                const Vec h = normalised({t[0] * l[0] + b[0] * l[1] + n[0] * l[2], t[1] * l[0] + b[1] * l[1] + n[1] * l[2],
                                          t[2] * l[0] + b[2] * l[1] + n[2] * l[2]});
                const float nh2 = 2.0f * dot(n, h);
                const Vec dir = normalised({nh2 * h[0] - n[0], nh2 * h[1] - n[1], nh2 * h[2] - n[2]});
                const float nl = dot(n, dir);
                if (!(nl > 0.0f)) continue;
                const Vec c = sample_cube(source, dir);
                for (int k = 0; k < 3; ++k) sum[static_cast<std::size_t>(k)] += c[static_cast<std::size_t>(k)] * nl;
                weight += nl;
            }
            if (weight > 0.0f) return Vec{sum[0] / weight, sum[1] / weight, sum[2] / weight};
            return sample_cube(source, n);
        });
        out.push_back(std::move(level));
    }
    return out;
}

}  // namespace

std::vector<CubeFaces> prefilter_cube_levels(const CubeFaces& cube, std::uint32_t levels, std::uint32_t samples) {
    std::vector<CubeFaces> out;
    if (levels == 0) return out;
    out.push_back(cube);
    for (CubeFaces& level : prefiltered_levels(cube, levels, samples)) out.push_back(std::move(level));
    return out;
}

namespace {

platform::Result<Image> encode_cube_levels(std::span<const CubeFaces* const> levels) {
    if (levels.empty()) return platform::fail("a cubemap needs at least one level");
    const std::uint32_t size0 = levels[0]->size;
    if (size0 == 0) return platform::fail("a cubemap of size 0 has no texels to encode");
    if (levels.size() > std::numeric_limits<std::uint8_t>::max())
        return platform::failf("a cubemap of {} levels has more than an image can count", levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::uint32_t want = bc::mip_extent(size0, static_cast<std::uint32_t>(i));
        if (levels[i]->size != want) return platform::failf("level {} is {} where {} was expected", i, levels[i]->size, want);
    }
    auto faces = platform::pool::map<std::vector<std::uint8_t>>(levels.size() * 6, [&](std::size_t k) {
        const CubeFaces& level = *levels[k / 6];
        return encode_bc6h(level.faces[k % 6], level.size, level.size);
    });
    Image img;
    img.width = size0;
    img.height = size0;
    img.encoding = ImageEncoding::Bc6h;
    img.color = ColorSpace::Linear;
    img.mips = static_cast<std::uint8_t>(levels.size());
    img.layers = 6;
    std::size_t total = 0;
    for (const auto& f : faces) total += f.size();
    img.bytes.resize(total);
    std::size_t at = 0;
    for (const auto& f : faces) {
        std::memcpy(img.bytes.data() + at, f.data(), f.size());
        at += f.size();
    }
    return img;
}

}  // namespace

platform::Result<Image> cube_levels_image(std::span<const CubeFaces> levels) {
    std::vector<const CubeFaces*> at;
    at.reserve(levels.size());
    for (const CubeFaces& level : levels) at.push_back(&level);
    return encode_cube_levels(at);
}

platform::Result<Image> cube_mip_images(const CubeFaces& cube, std::uint32_t samples) {
    const auto levels = static_cast<std::uint32_t>(std::bit_width(std::max(cube.size, 1u)));
    const std::vector<CubeFaces> rest = prefiltered_levels(cube, levels, samples);
    std::vector<const CubeFaces*> at{&cube};
    for (const CubeFaces& level : rest) at.push_back(&level);
    return encode_cube_levels(at);
}

platform::Status cube_strip_image(const CubeFaces& cube, const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool png = ext == ".png";
    if (!png && ext != ".jpg" && ext != ".jpeg")
        return platform::failf("the sky strip {} names no image format this build writes (.png, .jpg or .jpeg)",
                               path.string());
    const std::uint32_t n = cube.size;
    const std::uint64_t width = std::uint64_t{n} * 6;
    if (width > std::numeric_limits<std::uint32_t>::max())
        return platform::failf("a sky strip of {} x {} texels is too wide", width, n);
    RgbaImage strip;
    strip.width = static_cast<std::uint32_t>(width);
    strip.height = n;
    strip.pixels.assign(width * n * 4, 255);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t r = 0; r < n; ++r)
            for (std::uint32_t c = 0; c < n; ++c) {
                const float* t = cube.faces[f].data() + (static_cast<std::size_t>(r) * n + c) * 3;
                std::uint8_t* p = strip.pixels.data() + ((static_cast<std::size_t>(r) * width) + f * n + c) * 4;
                for (int k = 0; k < 3; ++k) {
                    const float v = t[k] > 0.0f ? t[k] : 0.0f;  // NaN and negatives as 0
                    p[k] = platform::saturating_cast<std::uint8_t>(std::round(std::min(std::pow(v, 0.45454544f), 1.0f) * 255.0f));
                }
            }
    ZEMT_TRY(const Image file, png ? encode_image_payload(strip) : encode_jpeg(strip));
    return platform::publish_file(path, [&](const std::filesystem::path& temp) -> platform::Status {
        ZEMT_TRY(auto out, platform::File::open(temp, platform::Access::Truncate));
        ZEMT_TRY_VOID(out.write_all_at(0, file.bytes));
        return {};
    });
}

}  // namespace zemt::bake
