// BC1, BC3, BC4 and BC5 block encoders and the surface drivers of every
// format. Written from the published block formats, read back by block.hpp.

#include <algorithm>
#include <array>
#include <cstring>

#include <emmintrin.h>

#include "zemt/bc/encode.hpp"
#include "zemt/bc/encode_fit.hpp"

namespace zemt::bc {

using encdetail::clamp_int;
using encdetail::round_to_int;

namespace {

constexpr int expand5(int v) { return (v << 3) | (v >> 2); }
constexpr int expand6(int v) { return (v << 2) | (v >> 4); }

// Nearest 5- and 6-bit codes of every 8-bit value.
struct Quant565 {
    std::uint8_t q5[256];
    std::uint8_t q6[256];
};

constexpr Quant565 make_quant565() {
    Quant565 t{};
    for (int v = 0; v < 256; ++v) {
        int best = 0, bd = 1 << 30;
        for (int q = 0; q < 32; ++q) {
            int d = expand5(q) - v;
            d = d < 0 ? -d : d;
            if (d < bd) bd = d, best = q;
        }
        t.q5[v] = static_cast<std::uint8_t>(best);
        best = 0, bd = 1 << 30;
        for (int q = 0; q < 64; ++q) {
            int d = expand6(q) - v;
            d = d < 0 ? -d : d;
            if (d < bd) bd = d, best = q;
        }
        t.q6[v] = static_cast<std::uint8_t>(best);
    }
    return t;
}

constexpr Quant565 kQuant565 = make_quant565();

inline std::uint16_t pack565(const float c[3]) {
    const int r = kQuant565.q5[clamp_int(round_to_int(c[0]), 0, 255)];
    const int g = kQuant565.q6[clamp_int(round_to_int(c[1]), 0, 255)];
    const int b = kQuant565.q5[clamp_int(round_to_int(c[2]), 0, 255)];
    return static_cast<std::uint16_t>(r << 11 | g << 5 | b);
}

inline void unpack565(std::uint16_t c, int out[3]) {
    out[0] = expand5((c >> 11) & 31);
    out[1] = expand6((c >> 5) & 63);
    out[2] = expand5(c & 31);
}

// One BC1 colour half: endpoints, 2-bit indices, the squared error over the
// fitted texels.
struct ColourFit {
    std::uint16_t c0 = 0, c1 = 0;
    std::uint8_t idx[16] = {};
    std::uint32_t err = 0xFFFFFFFFu;
};

// Palette of a colour pair: four colours, or three and transparent black.
inline void colour_palette(std::uint16_t c0, std::uint16_t c1, bool three, int pal[4][3]) {
    int e0[3], e1[3];
    unpack565(c0, e0);
    unpack565(c1, e1);
    for (int ch = 0; ch < 3; ++ch) {
        pal[0][ch] = e0[ch];
        pal[1][ch] = e1[ch];
        if (three) {
            pal[2][ch] = (e0[ch] + e1[ch] + 1) / 2;
            pal[3][ch] = 0;
        } else {
            pal[2][ch] = (2 * e0[ch] + e1[ch] + 1) / 3;
            pal[3][ch] = (e0[ch] + 2 * e1[ch] + 1) / 3;
        }
    }
}

// Indexes the texels in `use` (bit i) against the palette of (c0, c1).
inline void index_colours(const int px[16][4], std::uint32_t use, std::uint16_t c0, std::uint16_t c1,
                          bool three, ColourFit& f) {
    int pal[4][3];
    colour_palette(c0, c1, three, pal);
    const int n = three ? 3 : 4;
    std::uint32_t err = 0;
    for (int i = 0; i < 16; ++i) {
        if (!((use >> i) & 1)) continue;
        int best = 0;
        std::uint32_t bd = 0xFFFFFFFFu;
        for (int k = 0; k < n; ++k) {
            std::uint32_t d = 0;
            for (int ch = 0; ch < 3; ++ch) {
                const int e = px[i][ch] - pal[k][ch];
                d += static_cast<std::uint32_t>(e * e);
            }
            if (d < bd) bd = d, best = k;
        }
        f.idx[i] = static_cast<std::uint8_t>(best);
        err += bd;
    }
    f.c0 = c0;
    f.c1 = c1;
    f.err = err;
}

// For every 8-bit value, the endpoint codes of one channel (5 or 6 bits)
// whose first in-between colour comes nearest to it: (2 e0 + e1 + 1) / 3
// with four colours, (e0 + e1 + 1) / 2 with three (the first pair of the
// least distance, in code order).
struct OneColourPairs {
    std::uint8_t q[2][2][256][2];  // [three][6 bits][value][endpoint]
};

OneColourPairs make_one_colour_pairs() {
    OneColourPairs t{};
    for (int three = 0; three < 2; ++three)
        for (int six = 0; six < 2; ++six) {
            const int codes = six ? 64 : 32;
            for (int v = 0; v < 256; ++v) {
                int bd = 1 << 30;
                for (int q0 = 0; q0 < codes; ++q0)
                    for (int q1 = 0; q1 < codes; ++q1) {
                        const int e0 = six ? expand6(q0) : expand5(q0), e1 = six ? expand6(q1) : expand5(q1);
                        const int m = three ? (e0 + e1 + 1) / 2 : (2 * e0 + e1 + 1) / 3;
                        const int d = m > v ? m - v : v - m;
                        if (d < bd) {
                            bd = d;
                            t.q[three][six][v][0] = static_cast<std::uint8_t>(q0);
                            t.q[three][six][v][1] = static_cast<std::uint8_t>(q1);
                        }
                    }
            }
        }
    return t;
}

const OneColourPairs& one_colour_pairs() {
    static const OneColourPairs t = make_one_colour_pairs();
    return t;
}

// The pair whose first in-between colour is nearest to colour c.
inline void one_colour_pair(const int c[3], bool three, std::uint16_t& c0, std::uint16_t& c1) {
    const auto& q = one_colour_pairs().q[three ? 1 : 0];
    const auto& r = q[0][clamp_int(c[0], 0, 255)];
    const auto& g = q[1][clamp_int(c[1], 0, 255)];
    const auto& b = q[0][clamp_int(c[2], 0, 255)];
    c0 = static_cast<std::uint16_t>(r[0] << 11 | g[0] << 5 | b[0]);
    c1 = static_cast<std::uint16_t>(r[1] << 11 | g[1] << 5 | b[1]);
}

constexpr int kCodeShift[3] = {11, 5, 0};
constexpr int kCodeTop[3] = {31, 63, 31};

inline std::uint16_t with_code(std::uint16_t c, int ch, int code) {
    return static_cast<std::uint16_t>((c & ~(kCodeTop[ch] << kCodeShift[ch])) | code << kCodeShift[ch]);
}

// Steps each endpoint code of the fit one up or down while that lowers the
// error (each of the six codes in turn, at most two rounds), indexing every
// trial in full.
void nudge_endpoints_exhaustive(const int px[16][4], std::uint32_t use, bool three, ColourFit& best) {
    for (int round = 0; round < 2 && best.err > 0; ++round) {
        bool moved = false;
        for (int e = 0; e < 2; ++e)
            for (int ch = 0; ch < 3; ++ch)
                for (int step : {-1, 1}) {
                    std::uint16_t c[2] = {best.c0, best.c1};
                    const int next = ((c[e] >> kCodeShift[ch]) & kCodeTop[ch]) + step;
                    if (next < 0 || next > kCodeTop[ch]) continue;
                    c[e] = with_code(c[e], ch, next);
                    ColourFit f;
                    index_colours(px, use, c[0], c[1], three, f);
                    if (f.err < best.err) {
                        best = f;
                        moved = true;
                    }
                }
        if (!moved) break;
    }
}

// The same steps and choices as nudge_endpoints_exhaustive. A step changes
// one channel of the palette, so the squared distances of every texel to
// every entry are kept per channel for the best pair, and a trial
// recomputes only the stepped channel's part.
void nudge_endpoints(const int px[16][4], std::uint32_t use, bool three, ColourFit& best) {
    if (best.err == 0) return;
    const int n = three ? 3 : 4;
    int texel[3][16];   // the channels of the used texels; 0 elsewhere
    int weight[16];     // 1 for a used texel
    for (int i = 0; i < 16; ++i) {
        weight[i] = static_cast<int>((use >> i) & 1);
        for (int ch = 0; ch < 3; ++ch) texel[ch][i] = weight[i] ? px[i][ch] : 0;
    }
    int part[3][4][16];  // [channel][entry][texel] squared distance
    int whole[4][16];    // their sums over the channels
    int ends[2][3];      // the best pair's expanded endpoints
    auto entries = [&](int e0, int e1, int out[4]) {
        out[0] = e0;
        out[1] = e1;
        if (three) {
            out[2] = (e0 + e1 + 1) / 2;
            out[3] = 0;
        } else {
            out[2] = (2 * e0 + e1 + 1) / 3;
            out[3] = (e0 + 2 * e1 + 1) / 3;
        }
    };
    auto channel_part = [&](int ch, const int pal[4], int out[4][16]) {
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 16; ++i) {
                const int d = texel[ch][i] - pal[k];
                out[k][i] = d * d;
            }
    };
    auto take_pair = [&] {
        unpack565(best.c0, ends[0]);
        unpack565(best.c1, ends[1]);
        for (int ch = 0; ch < 3; ++ch) {
            int pal[4];
            entries(ends[0][ch], ends[1][ch], pal);
            channel_part(ch, pal, part[ch]);
        }
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 16; ++i) whole[k][i] = part[0][k][i] + part[1][k][i] + part[2][k][i];
    };
    take_pair();
    for (int round = 0; round < 2 && best.err > 0; ++round) {
        bool moved = false;
        for (int e = 0; e < 2; ++e)
            for (int ch = 0; ch < 3; ++ch)
                for (int step : {-1, 1}) {
                    std::uint16_t c[2] = {best.c0, best.c1};
                    const int next = ((c[e] >> kCodeShift[ch]) & kCodeTop[ch]) + step;
                    if (next < 0 || next > kCodeTop[ch]) continue;
                    c[e] = with_code(c[e], ch, next);
                    int stepped[2] = {ends[0][ch], ends[1][ch]};
                    stepped[e] = ch == 1 ? expand6(next) : expand5(next);
                    int pal[4];
                    entries(stepped[0], stepped[1], pal);
                    int least[16], which[16];
                    for (int i = 0; i < 16; ++i) {
                        const int d = texel[ch][i] - pal[0];
                        least[i] = whole[0][i] - part[ch][0][i] + d * d;
                        which[i] = 0;
                    }
                    for (int k = 1; k < n; ++k)
                        for (int i = 0; i < 16; ++i) {
                            const int d0 = texel[ch][i] - pal[k];
                            const int d = whole[k][i] - part[ch][k][i] + d0 * d0;
                            which[i] = d < least[i] ? k : which[i];
                            least[i] = d < least[i] ? d : least[i];
                        }
                    std::uint32_t err = 0;
                    for (int i = 0; i < 16; ++i) err += static_cast<std::uint32_t>(least[i] * weight[i]);
                    if (err >= best.err) continue;
                    best.c0 = c[0];
                    best.c1 = c[1];
                    best.err = err;
                    for (int i = 0; i < 16; ++i) best.idx[i] = static_cast<std::uint8_t>(which[i] * weight[i]);
                    moved = true;
                    take_pair();
                }
        if (!moved) break;
    }
}

// Fits the colour pair of the texels in `use`: the principal axis, then
// least-squares refinements of the endpoints for the chosen indices, the
// pair whose in-between colour is the mean (for flat and nearly flat
// blocks, which rounded ends would give one colour), and single code steps
// from the best of them.
template <bool Exhaustive>
ColourFit fit_colours(const int px[16][4], std::uint32_t use, bool three) {
    float pts[64];
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        if (!((use >> i) & 1)) continue;
        for (int ch = 0; ch < 3; ++ch) pts[n * 4 + ch] = static_cast<float>(px[i][ch]);
        pts[n * 4 + 3] = 0.0f;
        ++n;
    }
    ColourFit best;
    if (n == 0) {
        best.err = 0;
        return best;
    }
    float mean[3], axis[3];
    encdetail::principal_axis<3>(pts, n, mean, axis);
    float tmin = 0, tmax = 0;
    for (int i = 0; i < n; ++i) {
        float t = 0;
        for (int ch = 0; ch < 3; ++ch) t += (pts[i * 4 + ch] - mean[ch]) * axis[ch];
        tmin = std::min(tmin, t);
        tmax = std::max(tmax, t);
    }
    float a[3], b[3];
    for (int ch = 0; ch < 3; ++ch) {
        a[ch] = mean[ch] + tmin * axis[ch];
        b[ch] = mean[ch] + tmax * axis[ch];
    }
    index_colours(px, use, pack565(a), pack565(b), three, best);
    const float w4[4] = {0.0f, 1.0f, 1.0f / 3.0f, 2.0f / 3.0f};
    const float w3[4] = {0.0f, 1.0f, 0.5f, 0.0f};
    for (int it = 0; it < 2 && best.err > 0; ++it) {
        float t[16];
        int k = 0;
        for (int i = 0; i < 16; ++i)
            if ((use >> i) & 1) t[k++] = three ? w3[best.idx[i]] : w4[best.idx[i]];
        if (!encdetail::least_squares_endpoints<3>(pts, t, n, a, b)) break;
        ColourFit f;
        index_colours(px, use, pack565(a), pack565(b), three, f);
        if (f.err >= best.err) break;
        best = f;
    }
    if (best.err > 0) {
        int c[3];
        for (int ch = 0; ch < 3; ++ch) c[ch] = round_to_int(mean[ch]);
        std::uint16_t c0, c1;
        one_colour_pair(c, three, c0, c1);
        ColourFit f;
        index_colours(px, use, c0, c1, three, f);
        if (f.err < best.err) best = f;
    }
    if constexpr (Exhaustive)
        nudge_endpoints_exhaustive(px, use, three, best);
    else
        nudge_endpoints(px, use, three, best);
    return best;
}

inline void store_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Writes a BC1 colour half. `order` keeps BC1's meaning of the endpoint
// order: four colours need c0 > c1, three colours c0 <= c1; without it (BC3)
// the order is free.
void write_colour_block(ColourFit f, bool three, bool order, const std::uint32_t transparent,
                        std::uint8_t out[8]) {
    if (order) {
        if (three) {
            if (f.c0 > f.c1) {
                std::swap(f.c0, f.c1);
                for (auto& i : f.idx)
                    if (i < 2) i ^= 1;
            }
        } else if (f.c0 < f.c1) {
            std::swap(f.c0, f.c1);
            for (auto& i : f.idx) i ^= 1;  // 0 <-> 1, 2 <-> 3
        } else if (f.c0 == f.c1) {
            // Equal endpoints read as three-colour mode: index 0 is the colour.
            for (auto& i : f.idx) i = 0;
        }
    }
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t v = ((transparent >> i) & 1) ? 3u : f.idx[i];
        bits |= v << (2 * i);
    }
    store_u16(out, f.c0);
    store_u16(out + 2, f.c1);
    out[4] = static_cast<std::uint8_t>(bits);
    out[5] = static_cast<std::uint8_t>(bits >> 8);
    out[6] = static_cast<std::uint8_t>(bits >> 16);
    out[7] = static_cast<std::uint8_t>(bits >> 24);
}

inline void load_block(const std::uint8_t rgba[64], int px[16][4]) {
    for (int i = 0; i < 16; ++i)
        for (int ch = 0; ch < 4; ++ch) px[i][ch] = rgba[4 * i + ch];
}

// The eight values of a BC4 endpoint pair, as the decoder forms them.
inline void bc4_palette(int a0, int a1, int pal[8]) {
    pal[0] = a0;
    pal[1] = a1;
    if (a0 > a1) {
        for (int k = 1; k <= 6; ++k) pal[k + 1] = ((7 - k) * a0 + k * a1 + 3) / 7;
    } else {
        for (int k = 1; k <= 4; ++k) pal[k + 1] = ((5 - k) * a0 + k * a1 + 2) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
}

struct Bc4Fit {
    int a0 = 0, a1 = 0;
    std::uint8_t idx[16] = {};
    std::uint32_t err = 0xFFFFFFFFu;
};

// Indexes the 16 values against the palette of (a0, a1): each takes the
// first entry of least distance.
inline std::uint32_t bc4_eval(const int v[16], int a0, int a1, std::uint8_t idx[16]) {
    int pal[8];
    bc4_palette(a0, a1, pal);
    std::uint32_t err = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0, bd = 1 << 30;
        for (int k = 0; k < 8; ++k) {
            const int d = (v[i] - pal[k]) * (v[i] - pal[k]);
            if (d < bd) bd = d, best = k;
        }
        idx[i] = static_cast<std::uint8_t>(best);
        err += static_cast<std::uint32_t>(bd);
    }
    return err;
}

// The same as bc4_eval on all 16 values at once (bytes in `packed`): the
// least distance is the least absolute difference, and an entry replaces
// the one before only when strictly nearer, so ties keep the first entry.
inline std::uint32_t bc4_eval_packed(__m128i packed, int a0, int a1, std::uint8_t idx[16]) {
    int pal[8];
    bc4_palette(a0, a1, pal);
    __m128i p = _mm_set1_epi8(static_cast<char>(pal[0]));
    __m128i best = _mm_or_si128(_mm_subs_epu8(packed, p), _mm_subs_epu8(p, packed));
    __m128i which = _mm_setzero_si128();
    for (int k = 1; k < 8; ++k) {
        p = _mm_set1_epi8(static_cast<char>(pal[k]));
        const __m128i d = _mm_or_si128(_mm_subs_epu8(packed, p), _mm_subs_epu8(p, packed));
        const __m128i least = _mm_min_epu8(best, d);
        const __m128i moved = _mm_andnot_si128(_mm_cmpeq_epi8(least, best), _mm_set1_epi8(-1));
        which = _mm_or_si128(_mm_andnot_si128(moved, which), _mm_and_si128(moved, _mm_set1_epi8(static_cast<char>(k))));
        best = least;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(idx), which);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(best, zero), hi = _mm_unpackhi_epi8(best, zero);
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}

// The values of a block, their range, and (for the fast search) the
// number of values at each end of the range and of the range inside 0..255.
struct Bc4Block {
    int v[16];
    __m128i packed;
    int lo = 255, hi = 0, lo_in = 255, hi_in = 0;
    int n_lo = 0, n_hi = 0, n_lo_in = 0, n_hi_in = 0;
};

Bc4Block bc4_values(const int v[16]) {
    Bc4Block b;
    alignas(16) std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) {
        b.v[i] = v[i];
        bytes[i] = static_cast<std::uint8_t>(v[i]);
        b.lo = std::min(b.lo, v[i]);
        b.hi = std::max(b.hi, v[i]);
        if (v[i] > 0 && v[i] < 255) {
            b.lo_in = std::min(b.lo_in, v[i]);
            b.hi_in = std::max(b.hi_in, v[i]);
        }
    }
    b.packed = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    for (int i = 0; i < 16; ++i) {
        b.n_lo += v[i] == b.lo;
        b.n_hi += v[i] == b.hi;
        b.n_lo_in += v[i] == b.lo_in;
        b.n_hi_in += v[i] == b.hi_in;
    }
    return b;
}

inline std::uint32_t square_u(int d) { return static_cast<std::uint32_t>(d * d); }

// The least error any pair can reach that the block's own values bound:
// with eight values (a0 > a1) every entry lies in [a1, a0], so the values
// at the block's ends cost at least their distance to that range; with six
// (a0 <= a1) the entries are [a0, a1] and the exact ends 0 and 255, so the
// ends of the range inside 0..255 cost at least their distance to the
// nearest of those.
inline std::uint32_t bc4_bound(const Bc4Block& b, int a0, int a1) {
    if (a0 > a1) {
        std::uint32_t e = 0;
        if (b.hi > a0) e += static_cast<std::uint32_t>(b.n_hi) * square_u(b.hi - a0);
        if (b.lo < a1) e += static_cast<std::uint32_t>(b.n_lo) * square_u(a1 - b.lo);
        return e;
    }
    if (b.lo_in > b.hi_in) return 0;
    std::uint32_t e = 0;
    if (b.lo_in < a0) e += static_cast<std::uint32_t>(b.n_lo_in) * square_u(std::min(b.lo_in, a0 - b.lo_in));
    if (b.hi_in > a1) e += static_cast<std::uint32_t>(b.n_hi_in) * square_u(std::min(255 - b.hi_in, b.hi_in - a1));
    return e;
}

// Tries the pair (a0, a1); keeps it when its error is below the best.
// `Exhaustive` indexes every pair in full; otherwise a pair whose bound
// already reaches the best error is passed over (it cannot be kept either
// way) and the rest are indexed 16 at a time, giving the same choice.
template <bool Exhaustive>
inline void bc4_try(const Bc4Block& b, int a0, int a1, Bc4Fit& best) {
    std::uint8_t idx[16];
    std::uint32_t e;
    if constexpr (Exhaustive) {
        e = bc4_eval(b.v, a0, a1, idx);
    } else {
        if (bc4_bound(b, a0, a1) >= best.err) return;
        e = bc4_eval_packed(b.packed, a0, a1, idx);
    }
    if (e < best.err) {
        best.err = e;
        best.a0 = a0;
        best.a1 = a1;
        std::memcpy(best.idx, idx, 16);
    }
}

template <bool Exhaustive>
Bc4Fit fit_bc4(const int v[16]) {
    const Bc4Block blk = bc4_values(v);
    const int lo = blk.lo, hi = blk.hi, lo_in = blk.lo_in, hi_in = blk.hi_in;
    Bc4Fit best;
    if (lo == hi) {
        best.a0 = best.a1 = lo;
        best.err = 0;
        return best;
    }
    // Eight interpolated values: a0 > a1, searched around the value range.
    // Clamped at 0 or 255 a pair repeats one tried before; the fast form
    // tries each once (a repeat has the same error, so it is never kept).
    constexpr int kReach = 3;
    for (int dh = -kReach; dh <= kReach; ++dh) {
        if (!Exhaustive && dh > -kReach && clamp_int(hi + dh, 0, 255) == clamp_int(hi + dh - 1, 0, 255)) continue;
        for (int dl = -kReach; dl <= kReach; ++dl) {
            if (!Exhaustive && dl > -kReach && clamp_int(lo + dl, 0, 255) == clamp_int(lo + dl - 1, 0, 255)) continue;
            const int a0 = clamp_int(hi + dh, 0, 255), a1 = clamp_int(lo + dl, 0, 255);
            if (a0 > a1) bc4_try<Exhaustive>(blk, a0, a1, best);
        }
    }
    // The pairs of that search: every a0 in [grid_h0, grid_h1] with every
    // a1 in [grid_l0, grid_l1].
    const int grid_h0 = clamp_int(hi - kReach, 0, 255), grid_h1 = clamp_int(hi + kReach, 0, 255);
    const int grid_l0 = clamp_int(lo - kReach, 0, 255), grid_l1 = clamp_int(lo + kReach, 0, 255);
    // Six values plus exact 0 and 255, for blocks that reach either end.
    if ((lo == 0 || hi == 255) && best.err > 0) {
        if (lo_in > hi_in) {
            bc4_try<Exhaustive>(blk, 0, 255, best);
        } else {
            for (int dh = -kReach; dh <= kReach; ++dh) {
                if (!Exhaustive && dh > -kReach && clamp_int(hi_in + dh, 0, 255) == clamp_int(hi_in + dh - 1, 0, 255))
                    continue;
                for (int dl = -kReach; dl <= kReach; ++dl) {
                    if (!Exhaustive && dl > -kReach &&
                        clamp_int(lo_in + dl, 0, 255) == clamp_int(lo_in + dl - 1, 0, 255))
                        continue;
                    const int a0 = clamp_int(lo_in + dl, 0, 255), a1 = clamp_int(hi_in + dh, 0, 255);
                    if (a0 <= a1) bc4_try<Exhaustive>(blk, a0, a1, best);
                }
            }
        }
    }
    // Least-squares endpoints for the chosen indices of the eight-value form.
    // A pair tried before cannot be kept (the best error only falls), so the
    // fast form passes over the pairs of the search above and of an earlier
    // round.
    int tried[18][2];
    int n_tried = 0;
    auto seen = [&](int x0, int x1) {
        if (x0 >= grid_h0 && x0 <= grid_h1 && x1 >= grid_l0 && x1 <= grid_l1) return true;
        for (int j = 0; j < n_tried; ++j)
            if (tried[j][0] == x0 && tried[j][1] == x1) return true;
        return false;
    };
    for (int it = 0; it < 2 && best.err > 0 && best.a0 > best.a1; ++it) {
        static constexpr float kW8[8] = {0.0f, 1.0f, 1 / 7.0f, 2 / 7.0f, 3 / 7.0f, 4 / 7.0f, 5 / 7.0f, 6 / 7.0f};
        float pts[64], t[16];
        for (int i = 0; i < 16; ++i) {
            pts[i * 4] = static_cast<float>(v[i]);
            t[i] = kW8[best.idx[i]];
        }
        float a[1], b[1];
        if (!encdetail::least_squares_endpoints<1>(pts, t, 16, a, b)) break;
        const int a0 = clamp_int(round_to_int(a[0]), 0, 255), a1 = clamp_int(round_to_int(b[0]), 0, 255);
        const std::uint32_t before = best.err;
        for (int d0 = -1; d0 <= 1; ++d0)
            for (int d1 = -1; d1 <= 1; ++d1) {
                const int x0 = clamp_int(a0 + d0, 0, 255), x1 = clamp_int(a1 + d1, 0, 255);
                if (x0 <= x1) continue;
                if constexpr (!Exhaustive) {
                    if (seen(x0, x1)) continue;
                    tried[n_tried][0] = x0;
                    tried[n_tried][1] = x1;
                    ++n_tried;
                }
                bc4_try<Exhaustive>(blk, x0, x1, best);
            }
        if (best.err >= before) break;
    }
    return best;
}

void write_bc4(const Bc4Fit& f, std::uint8_t out[8]) {
    out[0] = static_cast<std::uint8_t>(f.a0);
    out[1] = static_cast<std::uint8_t>(f.a1);
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint64_t>(f.idx[i]) << (3 * i);
    for (int k = 0; k < 6; ++k) out[2 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
}

// Runs `encode(texels of one block, out)` over every block of the surface.
template <std::size_t TexelBytes, std::size_t BlockBytes, typename F>
void for_each_block(const BlockSurface& s, std::uint8_t* out, F&& encode) {
    std::uint8_t blk[16 * TexelBytes];
    const std::uint32_t bw = s.width / 4, bh = s.height / 4;
    for (std::uint32_t by = 0; by < bh; ++by) {
        for (std::uint32_t bx = 0; bx < bw; ++bx) {
            for (int y = 0; y < 4; ++y) {
                const std::uint8_t* row = s.texels + (static_cast<std::size_t>(by) * 4 + y) * s.stride +
                                          static_cast<std::size_t>(bx) * 4 * TexelBytes;
                std::memcpy(blk + y * 4 * TexelBytes, row, 4 * TexelBytes);
            }
            encode(blk, out);
            out += BlockBytes;
        }
    }
}

}  // namespace

Bc7Settings bc7_opaque_settings() {
    Bc7Settings s;
    for (bool& g : s.mode_groups) g = true;
    for (int m = 0; m < 7; ++m) s.refine_iterations[m] = 2;
    s.refine_iterations[7] = 0;
    s.skip_mode2 = true;
    s.fast_skip_mode1 = 12;
    s.fast_skip_mode3 = 8;
    s.fast_skip_mode7 = 0;
    s.mode45_channel0 = 0;
    s.refine_iterations_channel = 2;
    s.channels = 3;
    return s;
}

Bc7Settings bc7_alpha_settings() {
    Bc7Settings s = bc7_opaque_settings();
    s.refine_iterations[7] = 2;
    s.fast_skip_mode7 = 4;
    s.channels = 4;
    return s;
}

Bc6hSettings bc6h_default_settings() {
    Bc6hSettings s;
    s.slow_mode = true;
    s.fast_mode = false;
    s.refine_iterations_1p = 2;
    s.refine_iterations_2p = 2;
    s.fast_skip_threshold = 10;
    return s;
}

std::size_t bc_surface_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes) {
    return static_cast<std::size_t>(width / 4) * (height / 4) * block_bytes;
}

namespace {

template <bool Exhaustive>
void block_bc1(const std::uint8_t rgba[64], std::uint8_t out[8]) {
    int px[16][4];
    load_block(rgba, px);
    std::uint32_t transparent = 0;
    for (int i = 0; i < 16; ++i)
        if (px[i][3] < 128) transparent |= 1u << i;
    if (transparent == 0) {
        write_colour_block(fit_colours<Exhaustive>(px, 0xFFFF, false), false, true, 0, out);
        return;
    }
    const std::uint32_t use = 0xFFFFu & ~transparent;
    ColourFit f = fit_colours<Exhaustive>(px, use, true);
    if (use == 0) f.c0 = f.c1 = 0;
    write_colour_block(f, true, true, transparent, out);
}

template <bool Exhaustive>
void block_bc3(const std::uint8_t rgba[64], std::uint8_t out[16]) {
    int px[16][4], a[16];
    load_block(rgba, px);
    for (int i = 0; i < 16; ++i) a[i] = px[i][3];
    write_bc4(fit_bc4<Exhaustive>(a), out);
    write_colour_block(fit_colours<Exhaustive>(px, 0xFFFF, false), false, false, 0, out + 8);
}

template <bool Exhaustive>
void block_bc4(const std::uint8_t values[16], std::uint8_t out[8]) {
    int v[16];
    for (int i = 0; i < 16; ++i) v[i] = values[i];
    write_bc4(fit_bc4<Exhaustive>(v), out);
}

}  // namespace

void encode_bc1_block(const std::uint8_t rgba[64], std::uint8_t out[8]) { block_bc1<false>(rgba, out); }
void encode_bc3_block(const std::uint8_t rgba[64], std::uint8_t out[16]) { block_bc3<false>(rgba, out); }
void encode_bc4_block(const std::uint8_t values[16], std::uint8_t out[8]) { block_bc4<false>(values, out); }

namespace encdetail {

void encode_bc1_block_exhaustive(const std::uint8_t rgba[64], std::uint8_t out[8]) { block_bc1<true>(rgba, out); }
void encode_bc3_block_exhaustive(const std::uint8_t rgba[64], std::uint8_t out[16]) { block_bc3<true>(rgba, out); }
void encode_bc4_block_exhaustive(const std::uint8_t values[16], std::uint8_t out[8]) { block_bc4<true>(values, out); }

}  // namespace encdetail

void compress_bc1(const BlockSurface& s, std::uint8_t* out) {
    for_each_block<4, 8>(s, out, [](const std::uint8_t* b, std::uint8_t* o) { encode_bc1_block(b, o); });
}

void compress_bc3(const BlockSurface& s, std::uint8_t* out) {
    for_each_block<4, 16>(s, out, [](const std::uint8_t* b, std::uint8_t* o) { encode_bc3_block(b, o); });
}

void compress_bc4(const BlockSurface& s, std::uint8_t* out) {
    for_each_block<1, 8>(s, out, [](const std::uint8_t* b, std::uint8_t* o) { encode_bc4_block(b, o); });
}

void compress_bc5(const BlockSurface& s, std::uint8_t* out) {
    for_each_block<2, 16>(s, out, [](const std::uint8_t* b, std::uint8_t* o) {
        std::uint8_t r[16], g[16];
        for (int i = 0; i < 16; ++i) {
            r[i] = b[2 * i];
            g[i] = b[2 * i + 1];
        }
        encode_bc4_block(r, o);
        encode_bc4_block(g, o + 8);
    });
}

void compress_bc6h(const BlockSurface& s, const Bc6hSettings& settings, std::uint8_t* out) {
    for_each_block<8, 16>(s, out, [&](const std::uint8_t* b, std::uint8_t* o) {
        std::uint16_t h[48];
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c)
                h[3 * i + c] = static_cast<std::uint16_t>(b[8 * i + 2 * c] | (b[8 * i + 2 * c + 1] << 8));
        encode_bc6h_block(h, settings, o);
    });
}

void compress_bc7(const BlockSurface& s, const Bc7Settings& settings, std::uint8_t* out) {
    for_each_block<4, 16>(s, out, [&](const std::uint8_t* b, std::uint8_t* o) { encode_bc7_block(b, settings, o); });
}

}  // namespace zemt::bc
