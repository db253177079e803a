#include "zemt-bake/iw/lightmap_kernels.hpp"

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/saturating.hpp"

namespace zemt::bake::iw::kernels {

namespace {

// ---- x^2.4f ----
//
// x = 2^e m with m in [1, 2); m = c (1 + r) with c the centre of m's 1/128
// of the binade; x^p = 2^(e p) c^p (1 + r)^p, the last by its binomial
// series to r^3 (|r| < 2^-8: the rest is below 2^-36). In double, with the
// table 2^(e p) c^p, the result is within 2^-36 of the true power.
// std::pow(float) rounds its own double approximation, which on every
// float of the covered range lies within 2^-31 of the true power; where the
// true power is that close to a midpoint between two floats the two
// roundings may part, so a lane whose double lies within 2^-30 (relative)
// of a midpoint is handed to std::pow. That is about one lane in 64; the
// tests compare every float of the range with std::pow.

constexpr int kPowExponents = 7;  // e = -4 .. 2
constexpr int kPowCentres = 128;

struct PowTables {
    alignas(32) double power[kPowExponents * kPowCentres];  // 2^(e p) c^p, by e then c
    alignas(32) double inverse_centre[kPowCentres];
    double coeff[3];  // binomial coefficients C(p, 1..3)
};

const PowTables& pow_tables() {
    static const PowTables t = [] {
        PowTables out;
        const long double p = static_cast<long double>(2.4f);
        for (int j = 0; j < kPowCentres; ++j) {
            const long double c = static_cast<long double>(2 * j + 257) / 256.0L;
            out.inverse_centre[j] = static_cast<double>(1.0L / c);
            for (int e = 0; e < kPowExponents; ++e)
                out.power[e * kPowCentres + j] =
                    static_cast<double>(std::pow(2.0L, static_cast<long double>(e - 4) * p) * std::pow(c, p));
        }
        long double c = 1.0L;
        for (int n = 1; n <= 3; ++n) {
            c = c * (p - static_cast<long double>(n - 1)) / static_cast<long double>(n);
            out.coeff[n - 1] = static_cast<double>(c);
        }
        return out;
    }();
    return t;
}

// Gathers with an explicit source and mask (the plain forms leave g++ 12
// warning of an unset source).
[[gnu::target("avx2")]] inline __m256d gather4(const double* table, __m128i index) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, index, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}

// Four lanes of the form, as doubles. The lanes are in the range.
[[gnu::target("avx2")]] inline __m256d pow24_4(const PowTables& t, __m128 x) {
    const __m128i bits = _mm_castps_si128(x);
    const __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127 - 4));
    const __m128i j = _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(kPowCentres - 1));
    const __m128 m =
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFF)), _mm_set1_epi32(0x3F800000)));
    const __m256d r =
        _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(m), gather4(t.inverse_centre, j)), _mm256_set1_pd(1.0));
    __m256d poly = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(t.coeff[2]), r), _mm256_set1_pd(t.coeff[1]));
    poly = _mm256_add_pd(_mm256_mul_pd(poly, r), _mm256_set1_pd(t.coeff[0]));
    poly = _mm256_add_pd(_mm256_mul_pd(poly, r), _mm256_set1_pd(1.0));
    return _mm256_mul_pd(gather4(t.power, _mm_add_epi32(_mm_slli_epi32(e, 7), j)), poly);
}

// Eight lanes: the form where it answers, std::pow elsewhere.
[[gnu::target("avx2")]] inline __m256 pow24_8(__m256 x) {
    const PowTables& t = pow_tables();
    const __m256 in = _mm256_and_ps(_mm256_cmp_ps(x, _mm256_set1_ps(kPowFormLow), _CMP_GE_OQ),
                                    _mm256_cmp_ps(x, _mm256_set1_ps(kPowFormHigh), _CMP_LT_OQ));
    // Lanes outside take a stand-in inside, answered by std::pow below.
    const __m256 safe = _mm256_blendv_ps(_mm256_set1_ps(1.0f), x, in);
    const __m256d lo = pow24_4(t, _mm256_castps256_ps128(safe)), hi = pow24_4(t, _mm256_extractf128_ps(safe, 1));
    __m256 y = _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
    // A double within 2^22 of its last bits' units of a float midpoint: its
    // low 29 bits within 2^22 of 2^28, which (adding 2^22 + 2^28) is bits
    // 23 to 28 all clear. The low words of the eight doubles in lane order:
    const __m256i words = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(lo), _mm256_castpd_ps(hi), _MM_SHUFFLE(2, 0, 2, 0))),
        _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i near =
        _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_add_epi32(words, _mm256_set1_epi32((1 << 22) + (1 << 28))),
                                            _mm256_set1_epi32(0x1F800000)),
                           _mm256_setzero_si256());
    const int slow = _mm256_movemask_ps(
        _mm256_or_ps(_mm256_castsi256_ps(near), _mm256_andnot_ps(in, _mm256_castsi256_ps(_mm256_set1_epi32(-1)))));
    if (slow) {
        alignas(32) float xs[8], ys[8];
        _mm256_store_ps(xs, x);
        _mm256_store_ps(ys, y);
        for (int l = 0; l < 8; ++l)
            if (slow & (1 << l)) ys[l] = std::pow(xs[l], 2.4f);
        y = _mm256_load_ps(ys);
    }
    return y;
}

// ---- lane helpers: the scalar code's operations, lane by lane ----

// The scalar code's fmax_ and fmin_: a NaN operand gives the other one,
// equal operands give the first.
[[gnu::target("avx2")]] inline __m256 fmax_v(__m256 a, __m256 b) {
    return _mm256_blendv_ps(_mm256_max_ps(b, a), b, _mm256_cmp_ps(a, a, _CMP_UNORD_Q));
}
[[gnu::target("avx2")]] inline __m256 fmin_v(__m256 a, __m256 b) {
    return _mm256_blendv_ps(_mm256_min_ps(b, a), b, _mm256_cmp_ps(a, a, _CMP_UNORD_Q));
}
[[gnu::target("avx2")]] inline __m256 select(__m256 mask, __m256 yes, __m256 no) {
    return _mm256_blendv_ps(no, yes, mask);
}
// A finite positive number.
[[gnu::target("avx2")]] inline __m256 finite_positive(__m256 v) {
    return _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(0.0f), _CMP_GT_OQ),
                         _mm256_cmp_ps(v, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
}
// std::clamp(v, 0, 1).
[[gnu::target("avx2")]] inline __m256 clamp01(__m256 v) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    return select(_mm256_cmp_ps(v, zero, _CMP_LT_OQ), zero, select(_mm256_cmp_ps(one, v, _CMP_LT_OQ), one, v));
}

struct V3 {
    __m256 x, y, z;
};
[[gnu::target("avx2")]] inline __m256 dot3(const V3& a, const V3& b) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a.x, b.x), _mm256_mul_ps(a.y, b.y)), _mm256_mul_ps(a.z, b.z));
}
[[gnu::target("avx2")]] inline __m256 dot3(const V3& a, const Vec3f& b) {
    return _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(a.x, _mm256_set1_ps(b[0])), _mm256_mul_ps(a.y, _mm256_set1_ps(b[1]))),
        _mm256_mul_ps(a.z, _mm256_set1_ps(b[2])));
}
// v / |v| where 1 / |v| is a finite positive number, else `otherwise`.
[[gnu::target("avx2")]] inline V3 unit_or(const V3& v, const V3& otherwise) {
    const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sqrt_ps(dot3(v, v)));
    const __m256 ok = finite_positive(inv);
    return {select(ok, _mm256_mul_ps(v.x, inv), otherwise.x), select(ok, _mm256_mul_ps(v.y, inv), otherwise.y),
            select(ok, _mm256_mul_ps(v.z, inv), otherwise.z)};
}

// enc_l1 of the scalar code: clamp(round(clamp(x, -1, 1) 127) + 128), halves
// away from zero, as 32-bit lanes.
// Against the constants -1 and 1 max and min are the scalar code's fmax_
// and fmin_: a NaN gives the constant, and no zero's sign is at stake.
[[gnu::target("avx2")]] inline __m256i enc_l1_v(__m256 x) {
    const __m256 v = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(1.0f)),
                                   _mm256_set1_ps(127.0f));
    const __m256i i = _mm256_cvttps_epi32(v);
    const __m256 rest = _mm256_sub_ps(v, _mm256_cvtepi32_ps(i));
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(rest, _mm256_set1_ps(0.5f), _CMP_GE_OQ));
    const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(rest, _mm256_set1_ps(-0.5f), _CMP_LE_OQ));
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_sub_epi32(i, up), down), _mm256_set1_epi32(128));
}

// A bilinear sample of four-float texels, as the scalar sampler adds it up.
[[gnu::target("avx2")]] inline __m128 bilinear4(const Rgba4f* row0, const Rgba4f* row1, const AxisTap& x, float ty) {
    const __m128 ax = _mm_set1_ps(1 - x.t), bx = _mm_set1_ps(x.t), ay = _mm_set1_ps(1 - ty), by = _mm_set1_ps(ty);
    const __m128 a = _mm_loadu_ps(row0[x.i0].data()), b = _mm_loadu_ps(row0[x.i1].data());
    const __m128 c = _mm_loadu_ps(row1[x.i0].data()), d = _mm_loadu_ps(row1[x.i1].data());
    __m128 s = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(a, ax), ay), _mm_mul_ps(_mm_mul_ps(b, bx), ay));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_mul_ps(c, ax), by));
    return _mm_add_ps(s, _mm_mul_ps(_mm_mul_ps(d, bx), by));
}

// Eight four-float texels in a row as four registers of eight, one a
// channel.
[[gnu::target("avx2")]] inline void load4x8(const Rgba4f* t, __m256 out[4]) {
    const float* f = t->data();
    const __m256 v0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f)), _mm_loadu_ps(f + 16), 1);
    const __m256 v1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 4)), _mm_loadu_ps(f + 20), 1);
    const __m256 v2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 8)), _mm_loadu_ps(f + 24), 1);
    const __m256 v3 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 12)), _mm_loadu_ps(f + 28), 1);
    const __m256 a0 = _mm256_unpacklo_ps(v0, v1), a1 = _mm256_unpackhi_ps(v0, v1);
    const __m256 a2 = _mm256_unpacklo_ps(v2, v3), a3 = _mm256_unpackhi_ps(v2, v3);
    out[0] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a0), _mm256_castps_pd(a2)));
    out[1] = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a0), _mm256_castps_pd(a2)));
    out[2] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a1), _mm256_castps_pd(a3)));
    out[3] = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a1), _mm256_castps_pd(a3)));
}

// Eight texels' four channels as four registers of eight.
[[gnu::target("avx2")]] inline void transpose8x4(__m128 t[8], __m256 out[4]) {
    __m128 a0 = t[0], a1 = t[1], a2 = t[2], a3 = t[3], b0 = t[4], b1 = t[5], b2 = t[6], b3 = t[7];
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    out[0] = _mm256_set_m128(b0, a0);
    out[1] = _mm256_set_m128(b1, a1);
    out[2] = _mm256_set_m128(b2, a2);
    out[3] = _mm256_set_m128(b3, a3);
}

// Eight texels of three floats (24 in a row) as three registers of eight,
// and back.
[[gnu::target("avx2")]] inline void load3x8(const float* f, __m256& x, __m256& y, __m256& z) {
    const __m256 v0 = _mm256_loadu_ps(f), v1 = _mm256_loadu_ps(f + 8), v2 = _mm256_loadu_ps(f + 16);
    x = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x92), v2, 0x24),
                                 _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    y = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x24), v2, 0x49),
                                 _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
    z = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x49), v2, 0x92),
                                 _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
}
[[gnu::target("avx2")]] inline void store3x8(float* f, __m256 x, __m256 y, __m256 z) {
    const __m256 r = _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    const __m256 g = _mm256_permutevar8x32_ps(y, _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2));
    const __m256 b = _mm256_permutevar8x32_ps(z, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
    _mm256_storeu_ps(f, _mm256_blend_ps(_mm256_blend_ps(r, g, 0x92), b, 0x24));
    _mm256_storeu_ps(f + 8, _mm256_blend_ps(_mm256_blend_ps(r, g, 0x24), b, 0x49));
    _mm256_storeu_ps(f + 16, _mm256_blend_ps(_mm256_blend_ps(r, g, 0x49), b, 0x92));
}

// Four registers of eight bytes-in-32-bit-lanes as 32 bytes: eight of each
// in turn.
[[gnu::target("avx2")]] inline __m256i bytes4x8(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The L1 bytes of eight texels: nine registers (byte c of texel l in lane l
// of register c) written texel after texel, nine bytes each.
[[gnu::target("avx2")]] inline void store_l1x8(std::uint8_t* out, const __m256i v[9]) {
    const __m256i rows03 = bytes4x8(v[0], v[1], v[2], v[3]), rows47 = bytes4x8(v[4], v[5], v[6], v[7]);
    // Within each 16 bytes, the two rows' bytes alternate.
    const __m128i mix = _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    const __m128i a0 = _mm_shuffle_epi8(_mm256_castsi256_si128(rows03), mix);
    const __m128i a1 = _mm_shuffle_epi8(_mm256_extracti128_si256(rows03, 1), mix);
    const __m128i a2 = _mm_shuffle_epi8(_mm256_castsi256_si128(rows47), mix);
    const __m128i a3 = _mm_shuffle_epi8(_mm256_extracti128_si256(rows47, 1), mix);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i t[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                          _mm_unpackhi_epi32(b1, b3)};
    alignas(32) std::int32_t last[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(last), v[8]);
    for (int k = 0; k < 4; ++k) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 18 * k), t[k]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 18 * k + 9), _mm_unpackhi_epi64(t[k], t[k]));
    }
    for (int l = 0; l < 8; ++l) out[9 * l + 8] = static_cast<std::uint8_t>(last[l]);
}

[[gnu::target("avx2")]] bool plain_floats_avx2(const float* f, std::size_t n) {
    __m256i top = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) top = _mm256_max_epu32(top, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + i)));
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), top);
    std::uint32_t most = 0;
    for (const std::uint32_t l : lanes) most = std::max(most, l);
    for (; i < n; ++i) most = std::max(most, std::bit_cast<std::uint32_t>(f[i]));
    return most < 0x7F800000u;
}

const float* byte_fractions() {
    static const std::array<float, 256> t = [] {
        std::array<float, 256> out{};
        for (int b = 0; b < 256; ++b) out[static_cast<std::size_t>(b)] = static_cast<float>(b) / 255.0f;
        return out;
    }();
    return t.data();
}

}  // namespace

bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

float raw_weight(float aa, float da) {
    return fmin_(1.0f, (std::exp2(-(aa * aa + da * da + 0.5f)) * 0.6f + 0.4f) * 0.82426405f * 1.5f);
}

namespace {

[[gnu::target("avx2")]] std::size_t pow24_runs(const float* x, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, pow24_8(_mm256_loadu_ps(x + i)));
    return i;
}

}  // namespace

void pow24_avx2(const float* x, float* out, std::size_t n) {
    std::size_t i = have_avx2() ? pow24_runs(x, out, n) : 0;
    for (; i < n; ++i) out[i] = std::pow(x[i], 2.4f);
}

bool plain_plane_row(const ConvertPage& page, std::uint64_t y) {
    const std::size_t n = 4 * page.plane_width;
    return plain_floats_avx2(page.ambient[y * page.plane_width].data(), n) &&
           plain_floats_avx2(page.directional[y * page.plane_width].data(), n);
}

AxisTap axis_tap(float u, std::uint64_t n) {
    const float x = u * static_cast<float>(n) - 0.5f;
    const float fx = std::floor(x);
    const std::int64_t ix = platform::saturating_cast<std::int32_t>(fx);
    const auto clamp_index = [n](std::int64_t i) -> std::uint64_t {
        if (i < 0) return 0;
        return std::min<std::uint64_t>(static_cast<std::uint64_t>(i), n - 1);
    };
    return AxisTap{clamp_index(ix), clamp_index(ix + 1), x - fx};
}

[[gnu::target("avx2")]] void convert_row_avx2(const ConvertPage& p, std::uint64_t row, const AxisTap& plane_row,
                                              const AxisTap& mask_row, bool plain_rows, std::uint64_t end) {
    const float* frac = byte_fractions();
    const Rgba4f* a0 = p.ambient + plane_row.i0 * p.plane_width;
    const Rgba4f* a1 = p.ambient + plane_row.i1 * p.plane_width;
    const Rgba4f* d0 = p.directional + plane_row.i0 * p.plane_width;
    const Rgba4f* d1 = p.directional + plane_row.i1 * p.plane_width;
    const std::uint8_t* m0 = p.mask + mask_row.i0 * p.mask_width;
    const std::uint8_t* m1 = p.mask + mask_row.i1 * p.mask_width;
    const float my = mask_row.t, omy = 1 - mask_row.t;
    const bool exact_row = plain_rows && plane_row.t == 0.0f;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 colour[3] = {_mm256_set1_ps(p.sun_colour[0]), _mm256_set1_ps(p.sun_colour[1]),
                              _mm256_set1_ps(p.sun_colour[2])};
    for (std::uint64_t k = 0; k < end; k += 8) {
        const std::uint64_t at = row * p.width + k;
        __m256 amb[4], dir[4];
        if (exact_row && p.exact_plane_columns[k / 8]) {
            // Taps on texel centres of plain rows: the sample is the texel.
            load4x8(a0 + p.plane_columns[k].i0, amb);
            load4x8(d0 + p.plane_columns[k].i0, dir);
        } else {
            __m128 amb4[8], dir4[8];
            for (int l = 0; l < 8; ++l) {
                const AxisTap& x = p.plane_columns[k + static_cast<std::uint64_t>(l)];
                amb4[l] = bilinear4(a0, a1, x, plane_row.t);
                dir4[l] = bilinear4(d0, d1, x, plane_row.t);
            }
            transpose8x4(amb4, amb);
            transpose8x4(dir4, dir);
        }
        // The mask: where the taps fall on texel centres (a mask at the
        // raster's size) the sample is the byte itself, else the sum.
        __m256 sv;
        const AxisTap* mc = p.mask_columns + k;
        if (mask_row.t == 0.0f && p.exact_mask_columns[k / 8]) {
            const __m256i b = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m0 + mc[0].i0)));
            sv = _mm256_div_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(255.0f));
        } else {
            alignas(32) float s[8];
            for (int l = 0; l < 8; ++l) {
                const AxisTap& mx = mc[l];
                const float omx = 1 - mx.t;
                s[l] = frac[m0[mx.i0]] * omx * omy + frac[m0[mx.i1]] * mx.t * omy + frac[m1[mx.i0]] * omx * my +
                       frac[m1[mx.i1]] * mx.t * my;
            }
            sv = _mm256_load_ps(s);
        }

        const __m256 cx =
            p.raw ? amb[3] : _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(4.08f), amb[3]), _mm256_set1_ps(2.08f));
        const __m256 cy =
            p.raw ? dir[3] : _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(4.06452f), dir[3]), _mm256_set1_ps(2.06452f));
        const __m256 nrm =
            _mm256_div_ps(_mm256_set1_ps(1.0f),
                          _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(cx, cx), _mm256_mul_ps(cy, cy)),
                                                       _mm256_set1_ps(1.0f))));
        const __m256 valid = finite_positive(nrm);
        const __m256 h = select(valid, nrm, _mm256_set1_ps(1.0f));
        const __m256 dx = select(valid, _mm256_mul_ps(cx, nrm), zero), dy = select(valid, _mm256_mul_ps(cy, nrm), zero);
        __m256 f = h;
        if (p.raw) {
            alignas(32) float aa[8], da[8], fw[8];
            _mm256_store_ps(aa, amb[3]);
            _mm256_store_ps(da, dir[3]);
            for (int l = 0; l < 8; ++l) fw[l] = raw_weight(aa[l], da[l]);
            f = _mm256_load_ps(fw);
        }
        // With biased alphas f is h, a number in (0, 1]: h / max(h, 0.25) is
        // 1, or h / 0.25 = 4 h, both exactly.
        const __m256 q = p.raw ? _mm256_div_ps(f, fmax_v(h, _mm256_set1_ps(0.25f)))
                               : select(_mm256_cmp_ps(h, _mm256_set1_ps(0.25f), _CMP_LT_OQ),
                                        _mm256_mul_ps(h, _mm256_set1_ps(4.0f)), _mm256_set1_ps(1.0f));
        __m256 rx, ry, rz;
        load3x8(p.dir[at].data(), rx, ry, rz);
        const __m256i lit8 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.sunlit + at)));
        const __m256 sunny = _mm256_and_ps(_mm256_cmp_ps(rz, zero, _CMP_GT_OQ),
                                           _mm256_castsi256_ps(_mm256_cmpeq_epi32(lit8, _mm256_set1_epi32(1))));
        const __m256 sx = select(sunny, _mm256_mul_ps(sv, rx), zero), sy = select(sunny, _mm256_mul_ps(sv, ry), zero),
                     sz = select(sunny, _mm256_mul_ps(sv, rz), zero);

        __m256 out[3];
        __m256i bytes[9];
        for (int ch = 0; ch < 3; ++ch) {
            const __m256 b = _mm256_mul_ps(dir[ch], q);
            const __m256 E = _mm256_add_ps(_mm256_mul_ps(sz, colour[ch]), _mm256_mul_ps(h, b));
            const __m256 F = _mm256_add_ps(fmax_v(E, zero), amb[ch]);
            __m256 G = fmax_v(F, zero);
            if (!p.raw) {
                const __m256 base = _mm256_div_ps(_mm256_add_ps(G, _mm256_set1_ps(0.055f)), _mm256_set1_ps(1.055f));
                const __m256 dark = _mm256_cmp_ps(G, _mm256_set1_ps(0.04045f), _CMP_LE_OQ);
                const __m256 lit = pow24_8(base);
                G = _mm256_movemask_ps(dark) ? select(dark, _mm256_div_ps(G, _mm256_set1_ps(12.92f)), lit) : lit;
            }
            const __m256 ratio = select(_mm256_cmp_ps(F, _mm256_set1_ps(1e-6f), _CMP_GT_OQ),
                                        _mm256_div_ps(_mm256_mul_ps(G, _mm256_set1_ps(p.scale)), F), zero);
            const __m256 Ix = _mm256_add_ps(_mm256_mul_ps(sx, colour[ch]), _mm256_mul_ps(b, dx));
            const __m256 Iy = _mm256_add_ps(_mm256_mul_ps(sy, colour[ch]), _mm256_mul_ps(b, dy));
            const __m256 total = _mm256_add_ps(
                amb[ch], _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(E, E), _mm256_mul_ps(Ix, Ix)),
                                                      _mm256_mul_ps(Iy, Iy))));
            out[ch] = _mm256_mul_ps(total, ratio);
            const __m256i has = _mm256_castps_si256(_mm256_cmp_ps(total, _mm256_set1_ps(1e-6f), _CMP_GT_OQ));
            const __m256i mid = _mm256_set1_epi32(128);
            const __m256 vs[3] = {Ix, Iy, E};
            for (int c = 0; c < 3; ++c)
                bytes[3 * ch + c] = _mm256_blendv_epi8(mid, enc_l1_v(_mm256_div_ps(vs[c], total)), has);
        }
        // The sun byte: clamp(round(s 255), 0, 255), halves away from zero.
        const __m256 v = _mm256_mul_ps(sv, _mm256_set1_ps(255.0f));
        const __m256 whole = _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256 rest = _mm256_sub_ps(v, whole);
        __m256 rounded = _mm256_add_ps(
            whole, _mm256_and_ps(_mm256_cmp_ps(rest, _mm256_set1_ps(0.5f), _CMP_GE_OQ), _mm256_set1_ps(1.0f)));
        rounded = _mm256_sub_ps(
            rounded, _mm256_and_ps(_mm256_cmp_ps(rest, _mm256_set1_ps(-0.5f), _CMP_LE_OQ), _mm256_set1_ps(1.0f)));
        const __m256i sun = _mm256_cvttps_epi32(fmin_v(fmax_v(rounded, zero), _mm256_set1_ps(255.0f)));
        store3x8(p.texels[at].data(), out[0], out[1], out[2]);
        store_l1x8(p.l1[at].data(), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p.sun + at), _mm256_castsi256_si128(bytes4x8(sun, sun, sun, sun)));
    }
}

namespace {

// For each 8-bit lane mask, the lanes it sets in order, then the rest: a
// permutation that packs the set lanes to the front.
struct LeftPack {
    alignas(32) std::int32_t order[256][8];
    LeftPack() {
        for (int m = 0; m < 256; ++m) {
            int n = 0;
            for (int l = 0; l < 8; ++l)
                if (m & (1 << l)) order[m][n++] = l;
            for (int l = 0; l < 8; ++l)
                if (!(m & (1 << l))) order[m][n++] = l;
        }
    }
};
const LeftPack& left_pack() {
    static const LeftPack p;
    return p;
}

// Texels a triangle takes, gathered eight at a time so that the frame's
// divisions and roots run on full registers: each one's edge functions and
// place in the planes.
struct TakenTexels {
    alignas(32) float e[3][16];
    alignas(32) std::int32_t at[16];  // texel index
    int count = 0;
};

// A triangle's corner frames, the sun and its sunlit byte, each number
// spread over eight lanes once per triangle.
struct TriangleLanes {
    __m256 area;
    __m256 normal[3][3];
    __m256 tangent[3][4];
    __m256 sun[3];
    bool has_tangent[3];
    bool any_tangent;
    std::uint8_t lit;
};

[[gnu::target("avx2")]] TriangleLanes triangle_lanes(const RasterTriangle& t, const Vec3f& sun) {
    TriangleLanes l;
    l.area = _mm256_set1_ps(t.area);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) l.normal[i][k] = _mm256_set1_ps(t.normal[i][static_cast<std::size_t>(k)]);
        for (int k = 0; k < 4; ++k) l.tangent[i][k] = _mm256_set1_ps(t.tangent[i][static_cast<std::size_t>(k)]);
        l.sun[i] = _mm256_set1_ps(sun[static_cast<std::size_t>(i)]);
        l.has_tangent[i] = t.has_tangent[i];
    }
    l.any_tangent = t.any_tangent;
    l.lit = t.lit;
    return l;
}

// The frames of the first `n` (at most 8) gathered texels, written to the
// planes.
[[gnu::target("avx2")]] inline void write_frames(const TriangleLanes& t, const RasterPlanes& out,
                                                 const TakenTexels& taken, int n) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    __m256 b0 = clamp01(_mm256_div_ps(_mm256_load_ps(taken.e[0]), t.area));
    __m256 b1 = clamp01(_mm256_div_ps(_mm256_load_ps(taken.e[1]), t.area));
    __m256 b2 = clamp01(_mm256_div_ps(_mm256_load_ps(taken.e[2]), t.area));
    const __m256 sum = fmax_v(_mm256_add_ps(_mm256_add_ps(b0, b1), b2), _mm256_set1_ps(1e-6f));
    b0 = _mm256_div_ps(b0, sum), b1 = _mm256_div_ps(b1, sum), b2 = _mm256_div_ps(b2, sum);
    const __m256 b[3] = {b0, b1, b2};
    V3 nsum{zero, zero, zero};
    __m256 tw[4] = {zero, zero, zero, zero};
    for (int i = 0; i < 3; ++i) {
        nsum.x = _mm256_add_ps(nsum.x, _mm256_mul_ps(b[i], t.normal[i][0]));
        nsum.y = _mm256_add_ps(nsum.y, _mm256_mul_ps(b[i], t.normal[i][1]));
        nsum.z = _mm256_add_ps(nsum.z, _mm256_mul_ps(b[i], t.normal[i][2]));
        if (t.has_tangent[i])
            for (int k = 0; k < 4; ++k) tw[k] = _mm256_add_ps(tw[k], _mm256_mul_ps(b[i], t.tangent[i][k]));
    }
    const V3 nn = unit_or(nsum, V3{zero, zero, one});
    const __m256 tn = dot3(V3{tw[0], tw[1], tw[2]}, nn);
    V3 tt{_mm256_sub_ps(tw[0], _mm256_mul_ps(nn.x, tn)), _mm256_sub_ps(tw[1], _mm256_mul_ps(nn.y, tn)),
          _mm256_sub_ps(tw[2], _mm256_mul_ps(nn.z, tn))};
    tt = t.any_tangent ? unit_or(tt, V3{zero, zero, zero}) : V3{zero, zero, zero};
    const __m256 sign = select(_mm256_cmp_ps(tw[3], zero, _CMP_LT_OQ), _mm256_set1_ps(-1.0f), one);
    const V3 bb{_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(nn.y, tt.z), _mm256_mul_ps(nn.z, tt.y)), sign),
                _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(nn.z, tt.x), _mm256_mul_ps(nn.x, tt.z)), sign),
                _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(nn.x, tt.y), _mm256_mul_ps(nn.y, tt.x)), sign)};
    const V3 sun{t.sun[0], t.sun[1], t.sun[2]};
    alignas(32) float d[3][8];
    _mm256_store_ps(d[0], dot3(tt, sun));
    _mm256_store_ps(d[1], dot3(bb, sun));
    _mm256_store_ps(d[2], dot3(nn, sun));
    Vec3f* const dir = out.dir;
    std::uint8_t* const covered = out.covered;
    std::uint8_t* const sunlit = out.sunlit;
    const std::uint8_t lit = t.lit;
    for (int l = 0; l < n; ++l) {
        const auto at = static_cast<std::uint64_t>(taken.at[l]);
        dir[at] = {d[0][l], d[1][l], d[2][l]};
        covered[at] = 1;
        sunlit[at] = lit;
    }
}

}  // namespace

[[gnu::target("avx2")]] void raster_triangle_avx2(const RasterTriangle& t, const Vec3f& sun, const RasterPlanes& out,
                                                  std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
    const LeftPack& pack = left_pack();
    const __m256 lane = _mm256_setr_ps(0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f);
    const __m256i lane_i = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const float* px = t.px;
    const float* py = t.py;
    const __m256 sgn = _mm256_set1_ps(t.sgn);
    const __m256 reach0 = _mm256_set1_ps(t.reach[0]), reach1 = _mm256_set1_ps(t.reach[1]),
                 reach2 = _mm256_set1_ps(t.reach[2]);
    const __m256 dy0 = _mm256_set1_ps(py[2] - py[1]), dy1 = _mm256_set1_ps(py[0] - py[2]),
                 dy2 = _mm256_set1_ps(py[1] - py[0]);
    const __m256 ox0 = _mm256_set1_ps(px[1]), ox1 = _mm256_set1_ps(px[2]), ox2 = _mm256_set1_ps(px[0]);
    TakenTexels taken{};
    const TriangleLanes lanes = triangle_lanes(t, sun);
    for (std::int64_t y = y0; y <= y1; ++y) {
        const float qy = static_cast<float>(y) + 0.5f;
        // The parts of the edge functions that hold along the row.
        const __m256 r0 = _mm256_set1_ps((qy - py[1]) * (px[2] - px[1]));
        const __m256 r1 = _mm256_set1_ps((px[0] - px[2]) * (qy - py[2]));
        const __m256 r2 = _mm256_set1_ps((qy - py[0]) * (px[1] - px[0]));
        const std::uint64_t row = static_cast<std::uint64_t>(y) * out.width;
        for (std::int64_t x = x0; x <= x1; x += 8) {
            const std::int64_t left = x1 - x + 1;
            // Eight covered bytes; past the row's end only at the plane's end.
            std::uint64_t cover = 0;
            const std::uint64_t from = row + static_cast<std::uint64_t>(x);
            if (from + 8 <= out.size)
                std::memcpy(&cover, out.covered + from, 8);
            else
                std::memcpy(&cover, out.covered + from, static_cast<std::size_t>(left < 8 ? left : 8));
            if (left >= 8 && cover == 0x0101010101010101ull) continue;
            const __m256i covered8 = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(cover)));
            __m256 take = _mm256_castsi256_ps(
                _mm256_and_si256(_mm256_cmpeq_epi32(covered8, _mm256_setzero_si256()),
                                 _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(left)), lane_i)));
            const __m256 qx = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_set1_epi32(static_cast<std::int32_t>(x))), lane);
            const __m256 e0 = _mm256_sub_ps(r0, _mm256_mul_ps(_mm256_sub_ps(qx, ox0), dy0));
            const __m256 e1 = _mm256_sub_ps(r1, _mm256_mul_ps(_mm256_sub_ps(qx, ox1), dy1));
            const __m256 e2 = _mm256_sub_ps(r2, _mm256_mul_ps(_mm256_sub_ps(qx, ox2), dy2));
            take = _mm256_and_ps(take, _mm256_cmp_ps(_mm256_mul_ps(sgn, e0), reach0, _CMP_GE_OQ));
            take = _mm256_and_ps(take, _mm256_cmp_ps(_mm256_mul_ps(sgn, e1), reach1, _CMP_GE_OQ));
            take = _mm256_and_ps(take, _mm256_cmp_ps(_mm256_mul_ps(sgn, e2), reach2, _CMP_GE_OQ));
            const int mask = _mm256_movemask_ps(take);
            if (!mask) continue;
            // Pack the taken lanes behind those gathered so far.
            const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(pack.order[mask]));
            const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(from)), lane_i);
            _mm256_storeu_ps(taken.e[0] + taken.count, _mm256_permutevar8x32_ps(e0, order));
            _mm256_storeu_ps(taken.e[1] + taken.count, _mm256_permutevar8x32_ps(e1, order));
            _mm256_storeu_ps(taken.e[2] + taken.count, _mm256_permutevar8x32_ps(e2, order));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(taken.at + taken.count),
                                _mm256_permutevar8x32_epi32(at, order));
            taken.count += __builtin_popcount(static_cast<unsigned>(mask));
            if (taken.count >= 8) {
                write_frames(lanes, out, taken, 8);
                taken.count -= 8;
                for (int k = 0; k < 3; ++k) std::memcpy(taken.e[k], taken.e[k] + 8, 8 * sizeof(float));
                std::memcpy(taken.at, taken.at + 8, 8 * sizeof(std::int32_t));
            }
        }
    }
    if (taken.count) write_frames(lanes, out, taken, taken.count);
}

}  // namespace zemt::bake::iw::kernels
