// BC6H block encoder (unsigned half floats). Written from the published
// BC6H block format: the 14 modes with their endpoint bit layouts, the
// 32 two-region partitions and anchors of block.hpp, and the decoder's
// unquantisation and interpolation, which the encoder repeats exactly.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "zemt/bc/bc6h_modes.hpp"
#include "zemt/bc/block.hpp"
#include "zemt/bc/encode.hpp"
#include "zemt/bc/encode_fit.hpp"

namespace zemt::bc {

using encdetail::clamp_int;
using encdetail::round_to_int;

namespace {

using detail::Bc6hLayout;
using detail::Bc6hModeInfo;
using detail::kBc6hLayouts;
using detail::kBc6hModes;

constexpr std::uint8_t kW3h[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr std::uint8_t kW4h[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

inline int unquantize(int q, int bits) {
    if (bits >= 15) return q;
    if (q == 0) return 0;
    if (q == (1 << bits) - 1) return 0xFFFF;
    return ((q << 16) + 0x8000) >> bits;
}

// The field of `bits` bits whose unquantised value lies nearest to v.
inline int quantize(float v, int bits) {
    const int max = (1 << bits) - 1;
    const float x = std::clamp(v, 0.0f, 65535.0f);
    const int q0 = clamp_int(static_cast<int>(x * static_cast<float>(1 << bits) * (1.0f / 65536.0f)), 0, max);
    const int target = round_to_int(x);
    int best = q0, bd = std::abs(unquantize(q0, bits) - target);
    for (int q = std::max(q0 - 1, 0); q <= std::min(q0 + 1, max); ++q) {
        const int d = std::abs(unquantize(q, bits) - target);
        if (d < bd) bd = d, best = q;
    }
    return best;
}

struct Texels {
    int h[16][3];      // the half bit patterns, 0..0x7BFF
    float f[16][3];    // their values
    float u[16][4];    // the same as interpolation targets (h * 64 / 31)
};

// A candidate: mode, partition, endpoint fields (after the anchor swaps),
// texel indices and the squared error over the half bit patterns.
struct Bc6hCandidate {
    int mode = -1;
    int partition = 0;
    int q[4][3] = {};
    std::uint8_t idx[16] = {};
    double err = 1e300;
};

// The value of an unsigned half bit pattern below 0x7C00 (no infinities or
// NaNs): its bits moved into a float's places and scaled by 2^112, exact for
// normal and subnormal halves alike.
inline float unsigned_half_value(std::uint16_t h) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(h) << 13) * 0x1p112f;
}

inline int region_of(int regions, int partition, int i) {
    return regions == 2 ? (kPartitions2[partition] >> i) & 1 : 0;
}

#if defined(__x86_64__)
const bool bc6h_has_avx2 = __builtin_cpu_supports("avx2");

// The nearest of L (8 or 16) palette entries to a texel and its distance,
// eight entries at a time: each lane's (e0 * e0 + e1 * e1) + e2 * e2 is the
// four-lane form's, and the first entry of the least distance wins.
[[gnu::target("avx2")]] int nearest_entry_avx2(const float* p0, const float* p1, const float* p2, int L,
                                               const float f[3], float& bd) {
    const __m256 f0 = _mm256_set1_ps(f[0]), f1 = _mm256_set1_ps(f[1]), f2 = _mm256_set1_ps(f[2]);
    __m256 d[2];
    for (int k = 0; k < L; k += 8) {
        const __m256 e0 = _mm256_sub_ps(f0, _mm256_load_ps(p0 + k));
        const __m256 e1 = _mm256_sub_ps(f1, _mm256_load_ps(p1 + k));
        const __m256 e2 = _mm256_sub_ps(f2, _mm256_load_ps(p2 + k));
        d[k / 8] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e0, e0), _mm256_mul_ps(e1, e1)), _mm256_mul_ps(e2, e2));
    }
    __m256 least = L == 16 ? _mm256_min_ps(d[0], d[1]) : d[0];
    least = _mm256_min_ps(least, _mm256_permute2f128_ps(least, least, 1));
    least = _mm256_min_ps(least, _mm256_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
    least = _mm256_min_ps(least, _mm256_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
    bd = _mm256_cvtss_f32(least);
    for (int j = 0; j < L / 8; ++j) {
        const int hit = _mm256_movemask_ps(_mm256_cmp_ps(d[j], least, _CMP_EQ_OQ));
        if (hit != 0) return 8 * j + std::countr_zero(static_cast<unsigned>(hit));
    }
    return 0;
}
#endif

// Indices and error of endpoint fields q under a mode. The error is the
// squared difference of the decoded floats, summed in texel and channel
// order, so the choice matches what the image is judged by. Once the sum
// reaches `bound` the rest is left: the error returned is then at least
// `bound` (the terms are not negative, so the full sum is no smaller) and
// only the anchors' indices are set, which is all a losing candidate's
// next round reads.
double index_bc6h(const Texels& t, int mode, int partition, const int q[4][3], std::uint8_t idx[16],
                  double bound = std::numeric_limits<double>::infinity()) {
    const Bc6hModeInfo& m = kBc6hModes[mode];
    const int L = m.regions == 2 ? 8 : 16;
    const std::uint8_t* w = m.regions == 2 ? kW3h : kW4h;
    // The palette by region and channel, entries side by side.
    alignas(32) float pal[2][3][16];
    for (int r = 0; r < m.regions; ++r)
        for (int c = 0; c < 3; ++c) {
            const int a = unquantize(q[2 * r][c], m.endpoint_bits);
            const int b = unquantize(q[2 * r + 1][c], m.endpoint_bits);
            for (int k = 0; k < L; ++k)
                pal[r][c][k] = unsigned_half_value(static_cast<std::uint16_t>(
                    ((((64 - w[k]) * a + w[k] * b + 32) >> 6) * 31) >> 6));
        }
    // The nearest entry to texel i and its distance.
    auto nearest = [&](int i, float& bd) -> int {
        const int r = region_of(m.regions, partition, i);
#if defined(__x86_64__)
        if (bc6h_has_avx2) return nearest_entry_avx2(pal[r][0], pal[r][1], pal[r][2], L, t.f[i], bd);
#endif
        // Four entries at a time, each (e0 * e0 + e1 * e1) + e2 * e2 as a
        // channel loop sums it; the first entry of the least distance wins
        // (the distances are finite: both sides are finite halves, so the
        // least of all lanes is the one a scan for a smaller value keeps).
#if defined(__SSE2__)
        const __m128 f0 = _mm_set1_ps(t.f[i][0]), f1 = _mm_set1_ps(t.f[i][1]), f2 = _mm_set1_ps(t.f[i][2]);
        __m128 d[4];
        for (int k = 0; k < L; k += 4) {
            const __m128 e0 = _mm_sub_ps(f0, _mm_load_ps(pal[r][0] + k));
            const __m128 e1 = _mm_sub_ps(f1, _mm_load_ps(pal[r][1] + k));
            const __m128 e2 = _mm_sub_ps(f2, _mm_load_ps(pal[r][2] + k));
            d[k / 4] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e0, e0), _mm_mul_ps(e1, e1)), _mm_mul_ps(e2, e2));
        }
        __m128 least = d[0];
        for (int j = 1; j < L / 4; ++j) least = _mm_min_ps(least, d[j]);
        least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
        least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
        bd = _mm_cvtss_f32(least);
        for (int j = 0; j < L / 4; ++j) {
            const int hit = _mm_movemask_ps(_mm_cmpeq_ps(d[j], least));
            if (hit != 0) return 4 * j + std::countr_zero(static_cast<unsigned>(hit));
        }
        return 0;
#else
        float d[16];
        for (int k = 0; k < L; ++k) {
            const float e0 = t.f[i][0] - pal[r][0][k], e1 = t.f[i][1] - pal[r][1][k], e2 = t.f[i][2] - pal[r][2][k];
            d[k] = e0 * e0 + e1 * e1 + e2 * e2;
        }
        bd = d[0];
        int bk = 0;
        for (int k = 1; k < L; ++k)
            if (d[k] < bd) bd = d[k], bk = k;
        return bk;
#endif
    };
    double err = 0;
    for (int i = 0; i < 16; ++i) {
        float bd;
        idx[i] = static_cast<std::uint8_t>(nearest(i, bd));
        err += bd;
        if (err >= bound) {
            if (m.regions == 2 && kAnchor2[partition] > i) {
                const int a = kAnchor2[partition];
                idx[a] = static_cast<std::uint8_t>(nearest(a, bd));
            }
            return err;
        }
    }
    return err;
}

// Puts each region's anchor index below half the index range by swapping
// that region's endpoints.
void fix_anchors(int mode, int partition, int q[4][3], std::uint8_t idx[16]) {
    const Bc6hModeInfo& m = kBc6hModes[mode];
    const int L = m.regions == 2 ? 8 : 16;
    for (int r = 0; r < m.regions; ++r) {
        const int anchor = r == 0 ? 0 : kAnchor2[partition];
        if (idx[anchor] < L / 2) continue;
        for (int c = 0; c < 3; ++c) std::swap(q[2 * r][c], q[2 * r + 1][c]);
        for (int i = 0; i < 16; ++i)
            if (region_of(m.regions, partition, i) == r) idx[i] = static_cast<std::uint8_t>(L - 1 - idx[i]);
    }
}

// Pulls every delta of a transformed mode into its signed range; true when
// nothing had to move.
bool fit_deltas(int mode, int q[4][3]) {
    const Bc6hModeInfo& m = kBc6hModes[mode];
    if (!m.transformed) return true;
    bool ok = true;
    for (int e = 1; e < 2 * m.regions; ++e)
        for (int c = 0; c < 3; ++c) {
            const int lo = -(1 << (m.delta_bits[c] - 1)), hi = (1 << (m.delta_bits[c] - 1)) - 1;
            const int d = q[e][c] - q[0][c];
            if (d < lo || d > hi) {
                q[e][c] = q[0][c] + clamp_int(d, lo, hi);
                ok = false;
            }
        }
    return ok;
}

bool deltas_fit(int mode, const int q[4][3]) {
    const Bc6hModeInfo& m = kBc6hModes[mode];
    if (!m.transformed) return true;
    for (int e = 1; e < 2 * m.regions; ++e)
        for (int c = 0; c < 3; ++c) {
            const int d = q[e][c] - q[0][c];
            if (d < -(1 << (m.delta_bits[c] - 1)) || d > (1 << (m.delta_bits[c] - 1)) - 1) return false;
        }
    return true;
}

// Encodes float endpoints (in the interpolation domain) under one mode.
// A candidate whose error reaches `bound` comes back with an error of at
// least `bound` and indices that are not all set: it loses to the one that
// set the bound.
// `first_round`, when given, is set when the deltas fitted in the first
// round (the fields then are the quantised endpoints after the anchor swaps).
Bc6hCandidate evaluate(const Texels& t, int mode, int partition, const float ep[4][3],
                       double bound = std::numeric_limits<double>::infinity(), bool* first_round = nullptr) {
    const Bc6hModeInfo& m = kBc6hModes[mode];
    Bc6hCandidate c;
    c.mode = mode;
    c.partition = partition;
    if (first_round) *first_round = false;
    for (int e = 0; e < 2 * m.regions; ++e)
        for (int ch = 0; ch < 3; ++ch) c.q[e][ch] = quantize(ep[e][ch], m.endpoint_bits);
    for (int round = 0; round < 3; ++round) {
        c.err = index_bc6h(t, mode, partition, c.q, c.idx, bound);
        fix_anchors(mode, partition, c.q, c.idx);
        if (fit_deltas(mode, c.q)) {
            if (first_round) *first_round = round == 0;
            return c;
        }
    }
    c.err = index_bc6h(t, mode, partition, c.q, c.idx, bound);
    fix_anchors(mode, partition, c.q, c.idx);
    if (!deltas_fit(mode, c.q)) c.err = 1e300;
    return c;
}

// Principal-axis endpoints of the texels of one region.
void fit_region(const Texels& t, int regions, int partition, int r, float a[3], float b[3]) {
    float pts[64];
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        if (region_of(regions, partition, i) != r) continue;
        for (int c = 0; c < 4; ++c) pts[n * 4 + c] = t.u[i][c];
        ++n;
    }
    float mean[3], axis[3];
    encdetail::principal_axis<3>(pts, n, mean, axis);
    float tmin = 0, tmax = 0;
    for (int i = 0; i < n; ++i) {
        float s = 0;
        for (int c = 0; c < 3; ++c) s += (pts[i * 4 + c] - mean[c]) * axis[c];
        tmin = std::min(tmin, s);
        tmax = std::max(tmax, s);
    }
    for (int c = 0; c < 3; ++c) {
        a[c] = mean[c] + tmin * axis[c];
        b[c] = mean[c] + tmax * axis[c];
    }
}

// Least-squares endpoints for a candidate's indices, tried under the same
// mode while the error falls.
void refine(const Texels& t, Bc6hCandidate& c, int iterations) {
    const Bc6hModeInfo& m = kBc6hModes[c.mode];
    const std::uint8_t* w = m.regions == 2 ? kW3h : kW4h;
    for (int it = 0; it < iterations && c.err > 0; ++it) {
        float ep[4][3];
        bool ok = true;
        for (int r = 0; r < m.regions && ok; ++r) {
            float pts[64], wt[16];
            int n = 0;
            for (int i = 0; i < 16; ++i) {
                if (region_of(m.regions, c.partition, i) != r) continue;
                for (int ch = 0; ch < 4; ++ch) pts[n * 4 + ch] = t.u[i][ch];
                wt[n] = static_cast<float>(w[c.idx[i]]) * (1.0f / 64.0f);
                ++n;
            }
            ok = encdetail::least_squares_endpoints<3>(pts, wt, n, ep[2 * r], ep[2 * r + 1]);
        }
        if (!ok) break;
        Bc6hCandidate r = evaluate(t, c.mode, c.partition, ep, c.err);
        if (r.err >= c.err) break;
        c = r;
    }
}

// Spread of the texels of one region off their principal line, plus the
// spread along it over 7 index steps: the partition ranking estimate.
float region_estimate(const Texels& t, int partition, int r) {
    float mean[3] = {};
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        if (region_of(2, partition, i) != r) continue;
        for (int c = 0; c < 3; ++c) mean[c] += t.u[i][c];
        ++n;
    }
    if (n <= 1) return 0.0f;
    for (float& v : mean) v /= static_cast<float>(n);
    float cov[3][3] = {};
    for (int i = 0; i < 16; ++i) {
        if (region_of(2, partition, i) != r) continue;
        float d[3];
        for (int c = 0; c < 3; ++c) d[c] = t.u[i][c] - mean[c];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) cov[a][b] += d[a] * d[b];
    }
    const float total = cov[0][0] + cov[1][1] + cov[2][2];
    if (!(total > 0.0f)) return 0.0f;
    int big = 0;
    for (int a = 1; a < 3; ++a)
        if (cov[a][a] > cov[big][big]) big = a;
    float v[3] = {cov[big][0], cov[big][1], cov[big][2]};
    for (int it = 0; it < 4; ++it) {
        float w[3], mx = 0;
        for (int a = 0; a < 3; ++a) {
            w[a] = cov[a][0] * v[0] + cov[a][1] * v[1] + cov[a][2] * v[2];
            mx = std::max(mx, std::fabs(w[a]));
        }
        if (!(mx > 0.0f)) return total;
        for (int a = 0; a < 3; ++a) v[a] = w[a] / mx;
    }
    float vv = 0, vcv = 0;
    for (int a = 0; a < 3; ++a) {
        vv += v[a] * v[a];
        vcv += v[a] * (cov[a][0] * v[0] + cov[a][1] * v[1] + cov[a][2] * v[2]);
    }
    const float along = vv > 0 ? std::min(vcv / vv, total) : 0.0f;
    return (total - along) + along / 49.0f;
}

void write_bc6h(const Bc6hCandidate& c, std::uint8_t out[16]) {
    std::memset(out, 0, 16);
    const Bc6hModeInfo& m = kBc6hModes[c.mode];
    const Bc6hLayout& lay = kBc6hLayouts[c.mode];
    unsigned pos = 0;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i, ++pos)
            if ((v >> i) & 1) out[pos >> 3] |= static_cast<std::uint8_t>(1u << (pos & 7));
    };
    put(m.code, m.mode_bits);
    int f[12] = {};
    for (int e = 0; e < 2 * m.regions; ++e)
        for (int ch = 0; ch < 3; ++ch) {
            int v = c.q[e][ch];
            if (m.transformed && e > 0) v = (v - c.q[0][ch]) & ((1 << m.delta_bits[ch]) - 1);
            f[3 * e + ch] = v;
        }
    for (int k = 0; k < lay.count; ++k) put(static_cast<std::uint32_t>(f[lay.field[k]] >> lay.bit[k]) & 1u, 1);
    const int ibits = m.regions == 2 ? 3 : 4;
    if (m.regions == 2) put(static_cast<std::uint32_t>(c.partition), 5);
    for (int i = 0; i < 16; ++i) {
        const bool anchor = i == 0 || (m.regions == 2 && i == kAnchor2[c.partition]);
        put(c.idx[i], ibits - (anchor ? 1 : 0));
    }
}

inline int clean_half(std::uint16_t h) {
    if (h & 0x8000) return 0;
    if ((h & 0x7C00) == 0x7C00) return (h & 0x03FF) ? 0 : 0x7BFF;
    return h;
}

}  // namespace

void encode_bc6h_block(const std::uint16_t rgb_half[48], const Bc6hSettings& st, std::uint8_t out[16]) {
    Texels t;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            t.h[i][c] = clean_half(rgb_half[3 * i + c]);
            t.f[i][c] = half_to_float(static_cast<std::uint16_t>(t.h[i][c]));
            t.u[i][c] = static_cast<float>(t.h[i][c]) * (64.0f / 31.0f);
        }
        t.u[i][3] = 0.0f;
    }
    // One region: modes 11 to 14 (codes 0x03, 0x07, 0x0B, 0x0F).
    Bc6hCandidate best;
    {
        float ep[4][3];
        fit_region(t, 1, 0, 0, ep[0], ep[1]);
        Bc6hCandidate one;
        for (int mode = 10; mode < 14; ++mode) {
            Bc6hCandidate c = evaluate(t, mode, 0, ep, one.err);
            if (c.err < one.err) one = c;
        }
        refine(t, one, st.refine_iterations_1p);
        best = one;
    }
    // A one-region result within 0.001 per channel and texel is kept.
    const bool two = (st.slow_mode || st.fast_mode) && st.fast_skip_threshold > 0 && best.err > 48.0 * 1e-6;
    if (two) {
        // Rank the 32 partitions by their estimate; the best two ranked are
        // fitted and tried under every mode tried. (Trying more of them under
        // the 10-bit mode and keeping the two of least error there chose
        // worse blocks: that mode's deltas misjudge the partitions the other
        // modes suit.)
        float est[32];
        int order[32];
        for (int p = 0; p < 32; ++p) {
            est[p] = region_estimate(t, p, 0) + region_estimate(t, p, 1);
            order[p] = p;
        }
        std::stable_sort(order, order + 32, [&](int a, int b) { return est[a] < est[b]; });
        static constexpr int kAllTwo[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        static constexpr int kFastTwo[2] = {0, 9};
        const int* modes = st.slow_mode ? kAllTwo : kFastTwo;
        const int n_modes = st.slow_mode ? 10 : 2;
        const int keep = std::min<int>(st.fast_skip_threshold, 2);
        Bc6hCandidate twob;
        for (int j = 0; j < keep; ++j) {
            const int p = order[j];
            float ep[4][3];
            fit_region(t, 2, p, 0, ep[0], ep[1]);
            fit_region(t, 2, p, 1, ep[2], ep[3]);
            // A mode whose endpoint bits an earlier mode of this partition
            // shares gives that mode's candidate again when the earlier one's
            // deltas fitted in its first round and fit this mode's too: the
            // same fields, indices and error, which cannot beat the bound it
            // set or lost to, so it is not evaluated again.
            struct Tried {
                int bits;
                int q[4][3];
            };
            Tried tried[10];
            int n_tried = 0;
            for (int mi = 0; mi < n_modes; ++mi) {
                const int mode = modes[mi];
                const int bits = kBc6hModes[mode].endpoint_bits;
                bool again = false;
                for (int k = 0; k < n_tried && !again; ++k)
                    again = tried[k].bits == bits && deltas_fit(mode, tried[k].q);
                if (again) continue;
                bool first_round = false;
                Bc6hCandidate c = evaluate(t, mode, p, ep, twob.err, &first_round);
                if (first_round) {
                    tried[n_tried].bits = bits;
                    std::memcpy(tried[n_tried].q, c.q, sizeof c.q);
                    ++n_tried;
                }
                if (c.err < twob.err) twob = c;
            }
        }
        if (twob.mode >= 0) {
            refine(t, twob, st.refine_iterations_2p);
            if (twob.err < best.err) best = twob;
        }
    }
    write_bc6h(best, out);
}

}  // namespace zemt::bc
