// BC7 block encoder. Written from the published BC7 block format (the modes,
// partitions, anchors and interpolation weights the decoder of block.cpp
// reads); the search is described with `Bc7Settings` in encode.hpp.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "zemt/bc/block.hpp"
#include "zemt/bc/encode.hpp"
#include "zemt/bc/encode_fit.hpp"

namespace zemt::bc {
using encdetail::clamp_int;
using encdetail::round_to_int;

namespace {

struct Bc7ModeInfo {
    int subsets, partition_bits, rotation_bits, selector_bits, colour_bits, alpha_bits;
    int endpoint_pbits, shared_pbits, index_bits, index2_bits;
};

constexpr Bc7ModeInfo kModeInfo[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0}, {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

constexpr std::uint8_t kW2[4] = {0, 21, 43, 64};
constexpr std::uint8_t kW3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr std::uint8_t kW4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

inline const std::uint8_t* weights(int bits) { return bits == 2 ? kW2 : bits == 3 ? kW3 : kW4; }

inline int interp(int a, int b, int w) { return ((64 - w) * a + w * b + 32) >> 6; }

// Added to the error of a texel whose alpha lands on the other side of 128
// (alpha-tested textures cut there): a flip weighs as much as an alpha off
// by about 23.
constexpr std::uint32_t kAlphaSidePenalty = 512;

// Sweeps of the endpoint search on the chosen candidate.
constexpr int kPolishPasses = 2;

// Reach of the endpoint-pair search of the separately indexed channel.
constexpr int kScalarReach = 4;

// Endpoint quantisation: for `bits` field bits and a p-bit kind (0 none,
// 1 p-bit 0, 2 p-bit 1), the nearest field of each 8-bit value and the value
// it decodes to.
struct QuantTables {
    std::uint8_t field[9][3][256];
    std::uint8_t value[9][3][256];
};

inline int expand_field(int q, int bits, int kind) {
    int x = q, n = bits;
    if (kind) {
        x = (q << 1) | (kind - 1);
        n = bits + 1;
    }
    if (n >= 8) return x;
    x <<= (8 - n);
    return x | (x >> n);
}

const QuantTables& quant_tables() {
    static const QuantTables t = [] {
        QuantTables q{};
        for (int bits = 4; bits <= 8; ++bits) {
            for (int kind = 0; kind < 3; ++kind) {
                if (kind && bits == 8) continue;
                for (int v = 0; v < 256; ++v) {
                    int best = 0, bd = 1 << 30;
                    for (int f = 0; f < (1 << bits); ++f) {
                        const int d = std::abs(expand_field(f, bits, kind) - v);
                        if (d < bd) bd = d, best = f;
                    }
                    q.field[bits][kind][v] = static_cast<std::uint8_t>(best);
                    q.value[bits][kind][v] = static_cast<std::uint8_t>(expand_field(best, bits, kind));
                }
            }
        }
        return q;
    }();
    return t;
}

// The texels of each subset of every partition, in texel order.
struct PartitionLists {
    std::uint8_t count[2][64][3];
    std::uint8_t texel[2][64][3][16];
};

const PartitionLists& partition_lists() {
    static const PartitionLists t = [] {
        PartitionLists p{};
        for (int part = 0; part < 64; ++part) {
            for (int i = 0; i < 16; ++i) {
                const int s2 = (kPartitions2[part] >> i) & 1;
                p.texel[0][part][s2][p.count[0][part][s2]++] = static_cast<std::uint8_t>(i);
                const int s3 = (kPartitions3[part] >> (2 * i)) & 3;
                p.texel[1][part][s3][p.count[1][part][s3]++] = static_cast<std::uint8_t>(i);
            }
        }
        return p;
    }();
    return t;
}

struct Block {
    int px[16][4];
    float pf[16][4];
    std::uint32_t alpha_loss[16];  // (255 - a)^2 when alpha counts, else 0
};

// One subset encoded: unquantised endpoints, fields, p-bits, decoded
// endpoint values, indices by position in the subset's texel list.
struct SubsetFit {
    float fa[4] = {}, fb[4] = {};
    int q[2][4] = {};
    int p[2] = {};
    int e[2][4] = {};
    std::uint8_t idx[16] = {};
    std::uint32_t err = 0xFFFFFFFFu;
};

// How a mode's subset endpoints are quantised and compared.
struct SubsetKind {
    int colour_bits, alpha_bits;  // alpha_bits 0: no alpha field
    int pbits;                    // 0 none, 1 one per endpoint, 2 one per subset
    int index_bits;
    int nc;                       // channels fitted and compared: 3 or 4
    bool alpha_fixed;             // alpha field held at its largest value (opaque)
};

inline void quantize_endpoint(const QuantTables& qt, const SubsetKind& k, const float f[4], int kind,
                              int q[4], int e[4]) {
    for (int c = 0; c < 3; ++c) {
        const int v = clamp_int(round_to_int(f[c]), 0, 255);
        q[c] = qt.field[k.colour_bits][kind][v];
        e[c] = qt.value[k.colour_bits][kind][v];
    }
    if (k.alpha_bits == 0) {
        q[3] = 0;
        e[3] = 255;
    } else if (k.alpha_fixed) {
        q[3] = (1 << k.alpha_bits) - 1;
        e[3] = expand_field(q[3], k.alpha_bits, kind);
    } else {
        const int v = clamp_int(round_to_int(f[3]), 0, 255);
        q[3] = qt.field[k.alpha_bits][kind][v];
        e[3] = qt.value[k.alpha_bits][kind][v];
    }
}

inline int pbit_loss(const QuantTables& qt, const SubsetKind& k, const float f[4], int kind) {
    int loss = 0;
    for (int c = 0; c < k.nc; ++c) {
        const int bits = c < 3 ? k.colour_bits : k.alpha_bits;
        const int v = clamp_int(round_to_int(f[c]), 0, 255);
        const int d = qt.value[bits][kind][v] - v;
        loss += d * d;
    }
    return loss;
}

// Quantises both endpoints; `pchoice` -1 picks p-bits by their own rounding
// loss, otherwise bit 0 and bit 1 give the p-bits of endpoints 0 and 1.
void quantize_subset(const SubsetKind& k, SubsetFit& s, int pchoice) {
    const QuantTables& qt = quant_tables();
    int p0 = 0, p1 = 0;
    if (k.pbits == 0) {
        quantize_endpoint(qt, k, s.fa, 0, s.q[0], s.e[0]);
        quantize_endpoint(qt, k, s.fb, 0, s.q[1], s.e[1]);
        s.p[0] = s.p[1] = 0;
        return;
    }
    if (k.alpha_fixed) {
        p0 = p1 = 1;
    } else if (pchoice >= 0) {
        p0 = pchoice & 1;
        p1 = k.pbits == 2 ? p0 : (pchoice >> 1) & 1;
    } else if (k.pbits == 1) {
        p0 = pbit_loss(qt, k, s.fa, 2) < pbit_loss(qt, k, s.fa, 1) ? 1 : 0;
        p1 = pbit_loss(qt, k, s.fb, 2) < pbit_loss(qt, k, s.fb, 1) ? 1 : 0;
    } else {
        p0 = p1 = (pbit_loss(qt, k, s.fa, 2) + pbit_loss(qt, k, s.fb, 2) <
                   pbit_loss(qt, k, s.fa, 1) + pbit_loss(qt, k, s.fb, 1))
                      ? 1
                      : 0;
    }
    quantize_endpoint(qt, k, s.fa, p0 + 1, s.q[0], s.e[0]);
    quantize_endpoint(qt, k, s.fb, p1 + 1, s.q[1], s.e[1]);
    s.p[0] = p0;
    s.p[1] = p1;
}

template <int NC>
std::uint32_t index_subset_nc(const Block& b, const std::uint8_t* list, int n, const SubsetKind& k,
                              SubsetFit& s) {
    const int L = 1 << k.index_bits;
    const std::uint8_t* w = weights(k.index_bits);
    const bool alpha_lost = k.alpha_bits == 0;
    int pal[16][4];
    for (int j = 0; j < L; ++j)
        for (int c = 0; c < NC; ++c) pal[j][c] = interp(s.e[0][c], s.e[1][c], w[j]);
    std::uint32_t err = 0;
    auto dist = [&](const int* x, int j) {
        std::uint32_t d = 0;
        for (int c = 0; c < NC; ++c) {
            const int t = x[c] - pal[j][c];
            d += static_cast<std::uint32_t>(t * t);
        }
        if constexpr (NC == 4)
            if ((x[3] >= 128) != (pal[j][3] >= 128)) d += kAlphaSidePenalty;
        return d;
    };
    if (L == 4) {
        for (int i = 0; i < n; ++i) {
            const int* x = b.px[list[i]];
            std::uint32_t bd = dist(x, 0);
            int bj = 0;
            for (int j = 1; j < 4; ++j) {
                const std::uint32_t d = dist(x, j);
                if (d < bd) bd = d, bj = j;
            }
            s.idx[i] = static_cast<std::uint8_t>(bj);
            err += bd + (alpha_lost ? b.alpha_loss[list[i]] : 0);
        }
        return err;
    }
    int d[4] = {};
    int dd = 0;
    for (int c = 0; c < NC; ++c) {
        d[c] = s.e[1][c] - s.e[0][c];
        dd += d[c] * d[c];
    }
    const float scale = dd > 0 ? static_cast<float>(L - 1) / static_cast<float>(dd) : 0.0f;
    for (int i = 0; i < n; ++i) {
        const int* x = b.px[list[i]];
        int t = 0;
        for (int c = 0; c < NC; ++c) t += (x[c] - s.e[0][c]) * d[c];
        const int j0 = clamp_int(round_to_int(static_cast<float>(t) * scale), 0, L - 1);
        std::uint32_t bd = dist(x, j0);
        int bj = j0;
        if (j0 > 0) {
            const std::uint32_t dl = dist(x, j0 - 1);
            if (dl < bd) bd = dl, bj = j0 - 1;
        }
        if (j0 + 1 < L) {
            const std::uint32_t dh = dist(x, j0 + 1);
            if (dh < bd) bd = dh, bj = j0 + 1;
        }
        s.idx[i] = static_cast<std::uint8_t>(bj);
        err += bd + (alpha_lost ? b.alpha_loss[list[i]] : 0);
    }
    return err;
}

// Indexes the subset's texels against its decoded endpoints; returns the
// squared error over k.nc channels (plus the alpha loss of modes without alpha).
inline std::uint32_t index_subset(const Block& b, const std::uint8_t* list, int n, const SubsetKind& k,
                                  SubsetFit& s) {
    return k.nc == 4 ? index_subset_nc<4>(b, list, n, k, s) : index_subset_nc<3>(b, list, n, k, s);
}

void gather(const Block& b, const std::uint8_t* list, int n, float* pts) {
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) pts[i * 4 + c] = b.pf[list[i]][c];
}

// The first fit of a subset: the endpoints of the principal axis spanning
// the texels' projections.
SubsetFit fit_subset(const Block& b, const std::uint8_t* list, int n, const SubsetKind& k) {
    float pts[64];
    gather(b, list, n, pts);
    SubsetFit s;
    float mean[4] = {}, axis[4] = {};
    if (k.nc == 4)
        encdetail::principal_axis<4>(pts, n, mean, axis);
    else
        encdetail::principal_axis<3>(pts, n, mean, axis);
    float tmin = 0, tmax = 0;
    for (int i = 0; i < n; ++i) {
        float t = 0;
        for (int c = 0; c < k.nc; ++c) t += (pts[i * 4 + c] - mean[c]) * axis[c];
        tmin = std::min(tmin, t);
        tmax = std::max(tmax, t);
    }
    for (int c = 0; c < k.nc; ++c) {
        s.fa[c] = mean[c] + tmin * axis[c];
        s.fb[c] = mean[c] + tmax * axis[c];
    }
    if (k.nc == 3) s.fa[3] = s.fb[3] = 255.0f;
    quantize_subset(k, s, -1);
    s.err = index_subset(b, list, n, k, s);
    return s;
}

// Least-squares endpoints for the chosen indices, kept while the error falls;
// then every p-bit choice for the final endpoints.
void refine_subset(const Block& b, const std::uint8_t* list, int n, const SubsetKind& k, SubsetFit& s,
                   int iterations) {
    const std::uint8_t* w = weights(k.index_bits);
    float pts[64];
    gather(b, list, n, pts);
    for (int it = 0; it < iterations && s.err > 0; ++it) {
        float t[16];
        for (int i = 0; i < n; ++i) t[i] = static_cast<float>(w[s.idx[i]]) * (1.0f / 64.0f);
        SubsetFit r = s;
        bool ok = k.nc == 4 ? encdetail::least_squares_endpoints<4>(pts, t, n, r.fa, r.fb)
                            : encdetail::least_squares_endpoints<3>(pts, t, n, r.fa, r.fb);
        if (!ok) break;
        quantize_subset(k, r, -1);
        r.err = index_subset(b, list, n, k, r);
        if (r.err >= s.err) break;
        s = r;
    }
    if (k.pbits != 0 && !k.alpha_fixed && s.err > 0) {
        const int choices = k.pbits == 1 ? 4 : 2;
        for (int pc = 0; pc < choices; ++pc) {
            SubsetFit r = s;
            quantize_subset(k, r, pc);
            r.err = index_subset(b, list, n, k, r);
            if (r.err < s.err) s = r;
        }
    }
}

// Local search over the quantised endpoints of a subset, keeping every move
// that lowers the error, for up to `passes` sweeps (a sweep that keeps
// nothing ends it). A sweep steps each field one unit either way, then moves
// whole endpoints: one endpoint's fields all up or all down, and both
// endpoints together, apart or closer (the moves that change which texels
// take which index). The p-bits stay.
void polish_subset(const Block& b, const std::uint8_t* list, int n, const SubsetKind& k, SubsetFit& s,
                   int passes) {
    const int fields = (k.alpha_bits != 0 && !k.alpha_fixed) ? 4 : 3;
    auto bits_of = [&](int c) { return c < 3 ? k.colour_bits : k.alpha_bits; };
    // Applies step d[e] to every field of endpoint e (or only field `only`);
    // false when a field would leave its range.
    auto moved = [&](const SubsetFit& from, const int d[2], int only, SubsetFit& r) {
        r = from;
        for (int e = 0; e < 2; ++e) {
            if (d[e] == 0) continue;
            const int kind = k.pbits ? from.p[e] + 1 : 0;
            for (int c = 0; c < fields; ++c) {
                if (only >= 0 && c != only) continue;
                const int q = from.q[e][c] + d[e];
                if (q < 0 || q >= (1 << bits_of(c))) return false;
                r.q[e][c] = q;
                r.e[e][c] = expand_field(q, bits_of(c), kind);
            }
        }
        r.err = index_subset(b, list, n, k, r);
        return true;
    };
    static constexpr int kWhole[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, -1}, {-1, -1}, {1, 1}};
    for (int pass = 0; pass < passes && s.err > 0; ++pass) {
        bool kept = false;
        SubsetFit r;
        for (int e = 0; e < 2; ++e)
            for (int c = 0; c < fields; ++c)
                for (int d = -1; d <= 1; d += 2) {
                    const int step[2] = {e == 0 ? d : 0, e == 1 ? d : 0};
                    if (moved(s, step, c, r) && r.err < s.err) {
                        s = r;
                        kept = true;
                        break;  // one direction per field and sweep
                    }
                }
        for (const auto& step : kWhole)
            if (moved(s, step, -1, r) && r.err < s.err) {
                s = r;
                kept = true;
            }
        if (!kept) break;
    }
}

// A whole block candidate.
struct Candidate {
    int mode = -1;
    int partition = 0, rotation = 0, selector = 0;
    SubsetFit sub[3];
    // Modes 4 and 5: the separately indexed channel.
    int scalar_q[2] = {}, scalar_e[2] = {};
    std::uint8_t scalar_idx[16] = {};
    std::uint32_t err = 0xFFFFFFFFu;
};

struct BitWriter128 {
    std::uint8_t* out;
    unsigned pos = 0;
    void put(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i, ++pos)
            if ((v >> i) & 1) out[pos >> 3] |= static_cast<std::uint8_t>(1u << (pos & 7));
    }
};

SubsetKind kind_of(int mode, int channels) {
    const Bc7ModeInfo& m = kModeInfo[mode];
    SubsetKind k;
    k.colour_bits = m.colour_bits;
    k.alpha_bits = m.alpha_bits;
    k.pbits = m.endpoint_pbits ? 1 : m.shared_pbits ? 2 : 0;
    k.index_bits = m.index_bits;
    k.alpha_fixed = m.alpha_bits != 0 && channels != 4;
    k.nc = (m.alpha_bits != 0 && channels == 4) ? 4 : 3;
    return k;
}

// Subset texel list of a candidate.
inline void subset_list(int mode, int partition, int s, const std::uint8_t*& list, int& n) {
    static const std::uint8_t kAll[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const int subsets = kModeInfo[mode].subsets;
    if (subsets == 1) {
        list = kAll;
        n = 16;
        return;
    }
    const PartitionLists& pl = partition_lists();
    const int t = subsets == 2 ? 0 : 1;
    list = pl.texel[t][partition][s];
    n = pl.count[t][partition][s];
}

void write_block(const Candidate& cand, std::uint8_t out[16]) {
    std::memset(out, 0, 16);
    const int mode = cand.mode;
    const Bc7ModeInfo& m = kModeInfo[mode];
    BitWriter128 w{out};
    w.put(1u << mode, mode + 1);
    if (mode == 4 || mode == 5) {
        // Colour indices with texel 0's top bit clear, likewise the channel's.
        SubsetFit s = cand.sub[0];
        int sq[2] = {cand.scalar_q[0], cand.scalar_q[1]};
        std::uint8_t sidx[16];
        std::memcpy(sidx, cand.scalar_idx, 16);
        const int cbits = cand.selector ? m.index2_bits : m.index_bits;
        const int abits = cand.selector ? m.index_bits : m.index2_bits;
        if (s.idx[0] >> (cbits - 1)) {
            for (int c = 0; c < 4; ++c) std::swap(s.q[0][c], s.q[1][c]);
            for (int i = 0; i < 16; ++i) s.idx[i] = static_cast<std::uint8_t>((1 << cbits) - 1 - s.idx[i]);
        }
        if (sidx[0] >> (abits - 1)) {
            std::swap(sq[0], sq[1]);
            for (int i = 0; i < 16; ++i) sidx[i] = static_cast<std::uint8_t>((1 << abits) - 1 - sidx[i]);
        }
        w.put(static_cast<std::uint32_t>(cand.rotation), 2);
        if (mode == 4) w.put(static_cast<std::uint32_t>(cand.selector), 1);
        for (int c = 0; c < 3; ++c)
            for (int e = 0; e < 2; ++e) w.put(static_cast<std::uint32_t>(s.q[e][c]), m.colour_bits);
        for (int e = 0; e < 2; ++e) w.put(static_cast<std::uint32_t>(sq[e]), m.alpha_bits);
        const std::uint8_t* i1 = cand.selector ? sidx : s.idx;
        const std::uint8_t* i2 = cand.selector ? s.idx : sidx;
        for (int i = 0; i < 16; ++i) w.put(i1[i], m.index_bits - (i == 0 ? 1 : 0));
        for (int i = 0; i < 16; ++i) w.put(i2[i], m.index2_bits - (i == 0 ? 1 : 0));
        return;
    }
    // Partitioned and single-subset modes with one index set.
    SubsetFit sub[3];
    int anchor[3] = {0, 0, 0};
    if (m.subsets == 2) {
        anchor[1] = kAnchor2[cand.partition];
    } else if (m.subsets == 3) {
        anchor[1] = kAnchor3a[cand.partition];
        anchor[2] = kAnchor3b[cand.partition];
    }
    std::uint8_t texel_idx[16] = {};
    const int L = 1 << m.index_bits;
    for (int s = 0; s < m.subsets; ++s) {
        sub[s] = cand.sub[s];
        const std::uint8_t* list;
        int n;
        subset_list(mode, cand.partition, s, list, n);
        int apos = 0;
        for (int i = 0; i < n; ++i)
            if (list[i] == anchor[s]) apos = i;
        if (sub[s].idx[apos] >= L / 2) {
            for (int c = 0; c < 4; ++c) std::swap(sub[s].q[0][c], sub[s].q[1][c]);
            std::swap(sub[s].p[0], sub[s].p[1]);
            for (int i = 0; i < n; ++i) sub[s].idx[i] = static_cast<std::uint8_t>(L - 1 - sub[s].idx[i]);
        }
        for (int i = 0; i < n; ++i) texel_idx[list[i]] = sub[s].idx[i];
    }
    w.put(static_cast<std::uint32_t>(cand.partition), m.partition_bits);
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) w.put(static_cast<std::uint32_t>(sub[s].q[e][c]), m.colour_bits);
    if (m.alpha_bits)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) w.put(static_cast<std::uint32_t>(sub[s].q[e][3]), m.alpha_bits);
    if (m.endpoint_pbits)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) w.put(static_cast<std::uint32_t>(sub[s].p[e]), 1);
    if (m.shared_pbits)
        for (int s = 0; s < m.subsets; ++s) w.put(static_cast<std::uint32_t>(sub[s].p[0]), 1);
    for (int i = 0; i < 16; ++i) {
        const bool is_anchor = i == anchor[0] || (m.subsets > 1 && i == anchor[1]) ||
                               (m.subsets > 2 && i == anchor[2]);
        w.put(texel_idx[i], m.index_bits - (is_anchor ? 1 : 0));
    }
}

// Encodes one partition of a mode (subsets fitted, not refined).
Candidate encode_partition(const Block& b, int mode, int partition, const SubsetKind& k) {
    Candidate c;
    c.mode = mode;
    c.partition = partition;
    c.err = 0;
    for (int s = 0; s < kModeInfo[mode].subsets; ++s) {
        const std::uint8_t* list;
        int n;
        subset_list(mode, partition, s, list, n);
        c.sub[s] = fit_subset(b, list, n, k);
        c.err += c.sub[s].err;
    }
    return c;
}

void refine_candidate(const Block& b, Candidate& c, const SubsetKind& k, int iterations) {
    c.err = 0;
    for (int s = 0; s < kModeInfo[c.mode].subsets; ++s) {
        const std::uint8_t* list;
        int n;
        subset_list(c.mode, c.partition, s, list, n);
        refine_subset(b, list, n, k, c.sub[s], iterations);
        c.err += c.sub[s].err;
    }
}

// Error estimates of every partition of a table: for each subset the spread
// off its principal line plus the spread along it over the index steps.
struct Moments {
    // sums of x (4), of the products x_a x_b (10), and the count
    std::int32_t v[15];
};

inline void texel_moments(const int x[4], Moments& m) {
    m.v[0] = x[0], m.v[1] = x[1], m.v[2] = x[2], m.v[3] = x[3];
    m.v[4] = x[0] * x[0], m.v[5] = x[0] * x[1], m.v[6] = x[0] * x[2], m.v[7] = x[0] * x[3];
    m.v[8] = x[1] * x[1], m.v[9] = x[1] * x[2], m.v[10] = x[1] * x[3];
    m.v[11] = x[2] * x[2], m.v[12] = x[2] * x[3], m.v[13] = x[3] * x[3];
    m.v[14] = 1;
}

// Spread of one subset: total and along the principal axis (power iteration).
inline void subset_spread(const Moments& m, int nc, float& total, float& along) {
    total = 0;
    along = 0;
    const int n = m.v[14];
    if (n <= 1) return;
    const float inv = 1.0f / static_cast<float>(n);
    static constexpr int kProd[4][4] = {{4, 5, 6, 7}, {5, 8, 9, 10}, {6, 9, 11, 12}, {7, 10, 12, 13}};
    float cov[4][4];
    for (int a = 0; a < nc; ++a)
        for (int c = 0; c < nc; ++c)
            cov[a][c] = static_cast<float>(m.v[kProd[a][c]]) -
                        static_cast<float>(m.v[a]) * static_cast<float>(m.v[c]) * inv;
    int big = 0;
    for (int a = 0; a < nc; ++a) {
        total += cov[a][a];
        if (cov[a][a] > cov[big][big]) big = a;
    }
    if (!(total > 0.0f)) return;
    float v[4];
    for (int a = 0; a < nc; ++a) v[a] = cov[big][a];
    for (int it = 0; it < 3; ++it) {
        float w[4];
        float mx = 0;
        for (int a = 0; a < nc; ++a) {
            float s = 0;
            for (int c = 0; c < nc; ++c) s += cov[a][c] * v[c];
            w[a] = s;
            mx = std::max(mx, std::fabs(s));
        }
        if (!(mx > 0.0f)) return;
        for (int a = 0; a < nc; ++a) v[a] = w[a] / mx;
    }
    float vv = 0, vcv = 0;
    for (int a = 0; a < nc; ++a) {
        vv += v[a] * v[a];
        float s = 0;
        for (int c = 0; c < nc; ++c) s += cov[a][c] * v[c];
        vcv += v[a] * s;
    }
    along = vv > 0 ? std::min(vcv / vv, total) : 0.0f;
}

struct PartitionSpread {
    float off[64];    // spread off the subsets' lines
    float along[64];  // spread along them
    int count = 0;
};

void spread_two(const Moments tm[16], const Moments& all, int nc, PartitionSpread& out) {
    out.count = 64;
    for (int p = 0; p < 64; ++p) {
        Moments s1{};
        for (std::uint32_t mask = kPartitions2[p]; mask; mask &= mask - 1) {
            const int i = std::countr_zero(mask);
            for (int k = 0; k < 15; ++k) s1.v[k] += tm[i].v[k];
        }
        Moments s0;
        for (int k = 0; k < 15; ++k) s0.v[k] = all.v[k] - s1.v[k];
        float t0, a0, t1, a1;
        subset_spread(s0, nc, t0, a0);
        subset_spread(s1, nc, t1, a1);
        out.off[p] = (t0 - a0) + (t1 - a1);
        out.along[p] = a0 + a1;
    }
}

void spread_three(const Moments tm[16], int nc, int partitions, PartitionSpread& out) {
    out.count = partitions;
    for (int p = 0; p < partitions; ++p) {
        Moments s[3] = {};
        for (int i = 0; i < 16; ++i) {
            const int k3 = (kPartitions3[p] >> (2 * i)) & 3;
            for (int k = 0; k < 15; ++k) s[k3].v[k] += tm[i].v[k];
        }
        float off = 0, along = 0;
        for (auto& m : s) {
            float t, a;
            subset_spread(m, nc, t, a);
            off += t - a;
            along += a;
        }
        out.off[p] = off;
        out.along[p] = along;
    }
}

// The `keep` partitions of lowest estimate among the first `partitions`
// (those the mode can name), ascending (ties to the lower partition number),
// with their estimates and their spreads off the subsets' lines.
int best_partitions(const PartitionSpread& ps, int partitions, int index_bits, int keep, int order[64],
                    float est[64], float bound[64]) {
    const int count = std::min(ps.count, partitions);
    const float steps = static_cast<float>((1 << index_bits) - 1);
    const float along_w = 1.0f / (steps * steps);
    float e[64];
    for (int p = 0; p < count; ++p) e[p] = ps.off[p] + ps.along[p] * along_w;
    int n = 0;
    keep = std::min(keep, count);
    for (int p = 0; p < count; ++p) {
        // Insertion into the sorted prefix of length n (at most keep).
        int at = n;
        while (at > 0 && e[order[at - 1]] > e[p]) --at;
        if (at >= keep) continue;
        if (n < keep) ++n;
        for (int j = n - 1; j > at; --j) order[j] = order[j - 1];
        order[at] = p;
    }
    for (int j = 0; j < n; ++j) {
        est[j] = e[order[j]];
        bound[j] = ps.off[order[j]];
    }
    return n;
}

// The block as modes 4 and 5 see it under a rotation: alpha traded with
// colour channel rotation - 1; no alpha loss (both modes store alpha).
Block rotated_block(const Block& b0, int rotation) {
    Block b = b0;
    if (rotation) {
        for (int i = 0; i < 16; ++i) {
            std::swap(b.px[i][rotation - 1], b.px[i][3]);
            std::swap(b.pf[i][rotation - 1], b.pf[i][3]);
        }
    }
    for (auto& l : b.alpha_loss) l = 0;
    return b;
}

// The colour part of modes 4 and 5 for an index selector.
SubsetKind kind45(int mode, int selector) {
    const Bc7ModeInfo& m = kModeInfo[mode];
    SubsetKind k;
    k.colour_bits = m.colour_bits;
    k.alpha_bits = 0;
    k.pbits = 0;
    k.index_bits = selector ? m.index2_bits : m.index_bits;
    k.nc = 3;
    k.alpha_fixed = false;
    return k;
}

// The separately indexed channel of modes 4 and 5 (alpha, or the colour
// channel a rotation put there) of a rotated block.
struct ScalarChannel {
    const Block& b;
    int bits, levels;
    const std::uint8_t* wt;
    int side;  // the side of 128 counts only where the channel is alpha

    ScalarChannel(const Block& rb, int mode, int selector, int rotation)
        : b(rb),
          bits(kModeInfo[mode].alpha_bits),
          levels(1 << (selector ? kModeInfo[mode].index_bits : kModeInfo[mode].index2_bits)),
          wt(weights(selector ? kModeInfo[mode].index_bits : kModeInfo[mode].index2_bits)),
          side(rotation == 0 ? static_cast<int>(kAlphaSidePenalty) : 0) {}

    // Error and indices of the endpoint fields q0, q1.
    std::uint32_t eval(int q0, int q1, std::uint8_t idx[16]) const {
        const int e0 = expand_field(q0, bits, 0), e1 = expand_field(q1, bits, 0);
        int pal[8];
        for (int j = 0; j < levels; ++j) pal[j] = interp(e0, e1, wt[j]);
        std::uint32_t err = 0;
        for (int i = 0; i < 16; ++i) {
            const int v = b.px[i][3];
            int bj = 0, bd = 1 << 30;
            for (int j = 0; j < levels; ++j) {
                const int d = (v - pal[j]) * (v - pal[j]) + ((v >= 128) != (pal[j] >= 128) ? side : 0);
                if (d < bd) bd = d, bj = j;
            }
            idx[i] = static_cast<std::uint8_t>(bj);
            err += static_cast<std::uint32_t>(bd);
        }
        return err;
    }

    // Every endpoint pair within `reach` units of the best so far, for up to
    // `passes` rounds while a round finds a lower error.
    void search(int reach, int passes, int& q0, int& q1, std::uint8_t idx[16], std::uint32_t& err) const {
        const int top = (1 << bits) - 1;
        for (int pass = 0; pass < passes && err > 0; ++pass) {
            const int c0 = q0, c1 = q1;
            for (int t0 = std::max(0, c0 - reach); t0 <= std::min(top, c0 + reach); ++t0)
                for (int t1 = std::max(0, c1 - reach); t1 <= std::min(top, c1 + reach); ++t1) {
                    if (t0 == c0 && t1 == c1) continue;
                    std::uint8_t ti[16];
                    const std::uint32_t e = eval(t0, t1, ti);
                    if (e < err) {
                        err = e;
                        q0 = t0;
                        q1 = t1;
                        std::memcpy(idx, ti, 16);
                    }
                }
            if (q0 == c0 && q1 == c1) break;
        }
    }
};

// Modes 4 and 5 for one rotation and index selector.
Candidate encode_mode45(const Block& b0, int mode, int rotation, int selector, const Bc7Settings& st) {
    const Bc7ModeInfo& m = kModeInfo[mode];
    const Block b = rotated_block(b0, rotation);
    Candidate c;
    c.mode = mode;
    c.rotation = rotation;
    c.selector = selector;
    const SubsetKind k = kind45(mode, selector);
    const std::uint8_t* list;
    int n;
    subset_list(mode, 0, 0, list, n);
    c.sub[0] = fit_subset(b, list, n, k);
    refine_subset(b, list, n, k, c.sub[0], st.refine_iterations[mode]);
    // The separately indexed channel.
    const QuantTables& qt = quant_tables();
    std::uint32_t serr = 0;
    if (st.channels != 4) {
        c.scalar_q[0] = c.scalar_q[1] = (1 << m.alpha_bits) - 1;
        for (auto& i : c.scalar_idx) i = 0;
    } else {
        const ScalarChannel sc(b, mode, selector, rotation);
        int lo = 255, hi = 0;
        for (int i = 0; i < 16; ++i) lo = std::min(lo, b.px[i][3]), hi = std::max(hi, b.px[i][3]);
        int q0 = qt.field[m.alpha_bits][0][lo], q1 = qt.field[m.alpha_bits][0][hi];
        serr = sc.eval(q0, q1, c.scalar_idx);
        for (int it = 0; it < st.refine_iterations_channel && serr > 0; ++it) {
            float pts[64], t[16];
            for (int i = 0; i < 16; ++i) {
                pts[i * 4] = static_cast<float>(b.px[i][3]);
                t[i] = static_cast<float>(sc.wt[c.scalar_idx[i]]) * (1.0f / 64.0f);
            }
            float fa[1], fb[1];
            if (!encdetail::least_squares_endpoints<1>(pts, t, 16, fa, fb)) break;
            const int n0 = qt.field[m.alpha_bits][0][clamp_int(round_to_int(fa[0]), 0, 255)];
            const int n1 = qt.field[m.alpha_bits][0][clamp_int(round_to_int(fb[0]), 0, 255)];
            std::uint8_t idx[16];
            const std::uint32_t e = sc.eval(n0, n1, idx);
            if (e >= serr) break;
            serr = e;
            q0 = n0;
            q1 = n1;
            std::memcpy(c.scalar_idx, idx, 16);
        }
        sc.search(1, 4, q0, q1, c.scalar_idx, serr);
        c.scalar_q[0] = q0;
        c.scalar_q[1] = q1;
    }
    c.err = c.sub[0].err + serr;
    return c;
}

// A block of one colour, exactly: mode 5 with every colour index at weight
// 21 between two 7-bit endpoints (any 8-bit value lies on one such pair) and
// the 8-bit alpha endpoints equal.
bool solid_block(const Block& b, int channels, Candidate& c) {
    for (int i = 1; i < 16; ++i)
        for (int ch = 0; ch < 4; ++ch)
            if (b.px[i][ch] != b.px[0][ch]) return false;
    c = Candidate{};
    c.mode = 5;
    for (int ch = 0; ch < 3; ++ch) {
        const int v = b.px[0][ch];
        bool found = false;
        for (int q0 = std::max(0, v / 2 - 2); q0 <= std::min(127, v / 2 + 2) && !found; ++q0)
            for (int q1 = std::max(0, q0 - 3); q1 <= std::min(127, q0 + 3) && !found; ++q1)
                if (interp(expand_field(q0, 7, 0), expand_field(q1, 7, 0), kW2[1]) == v) {
                    c.sub[0].q[0][ch] = q0;
                    c.sub[0].q[1][ch] = q1;
                    found = true;
                }
        if (!found) return false;
    }
    for (auto& i : c.sub[0].idx) i = 1;
    const int a = channels == 4 ? b.px[0][3] : 255;
    c.scalar_q[0] = c.scalar_q[1] = a;
    c.err = 0;
    return true;
}

void consider(Candidate& best, const Candidate& c) {
    if (c.err < best.err) best = c;
}

// The chosen candidate's colour endpoints polished field by field.
void polish_candidate(const Block& b, Candidate& c, int channels, int passes) {
    if (c.err == 0 || passes <= 0) return;
    std::uint32_t err = c.err;
    if (c.mode == 4 || c.mode == 5) {
        const Block r = rotated_block(b, c.rotation);
        const std::uint8_t* list;
        int n;
        subset_list(c.mode, 0, 0, list, n);
        err -= c.sub[0].err;
        polish_subset(r, list, n, kind45(c.mode, c.selector), c.sub[0], passes);
        err += c.sub[0].err;
        if (channels == 4) {
            // The separately indexed channel over a wider reach.
            const ScalarChannel sc(r, c.mode, c.selector, c.rotation);
            std::uint32_t serr = sc.eval(c.scalar_q[0], c.scalar_q[1], c.scalar_idx);
            err -= serr;
            sc.search(kScalarReach, 3, c.scalar_q[0], c.scalar_q[1], c.scalar_idx, serr);
            err += serr;
        }
    } else {
        const SubsetKind k = kind_of(c.mode, channels);
        for (int s = 0; s < kModeInfo[c.mode].subsets; ++s) {
            const std::uint8_t* list;
            int n;
            subset_list(c.mode, c.partition, s, list, n);
            err -= c.sub[s].err;
            polish_subset(b, list, n, k, c.sub[s], passes);
            err += c.sub[s].err;
        }
    }
    c.err = err;
}

}  // namespace

void encode_bc7_block(const std::uint8_t rgba[64], const Bc7Settings& st, std::uint8_t out[16]) {
    Block b;
    const bool with_alpha = st.channels == 4;
    bool opaque = true;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) {
            b.px[i][c] = (c == 3 && !with_alpha) ? 255 : rgba[4 * i + c];
            b.pf[i][c] = static_cast<float>(b.px[i][c]);
        }
        const int la = 255 - b.px[i][3];
        b.alpha_loss[i] = static_cast<std::uint32_t>(la * la);
        if (la) opaque = false;
    }
    const int nc = with_alpha ? 4 : 3;
    Candidate best;
    if (solid_block(b, st.channels, best)) {
        write_block(best, out);
        return;
    }
    // A one-subset result within 4 squared units per texel and channel (about
    // 42 dB for the block) is kept without trying the other modes.
    const std::uint32_t good_enough = 16u * 4u * static_cast<std::uint32_t>(nc);

    if (st.mode_groups[3]) {
        const SubsetKind k = kind_of(6, st.channels);
        Candidate c = encode_partition(b, 6, 0, k);
        refine_candidate(b, c, k, st.refine_iterations[6]);
        consider(best, c);
    }
    // With colour alone mode 6 keeps alpha at 255 only with both p-bits 1,
    // so its endpoints are odd: a block near black or another even value
    // it cannot reach. Mode 5 (7-bit colour without p-bits) is tried before
    // the early out, so that no block stops short of what four colours on
    // a line give.
    const int first45 = with_alpha ? clamp_int(st.mode45_channel0, 0, 3) : 0;
    const bool mode5_early = !with_alpha && st.mode_groups[2] && best.err <= good_enough;
    if (mode5_early) consider(best, encode_mode45(b, 5, first45, 0, st));
    auto done = [&] { return best.err <= good_enough; };

    std::uint32_t alpha_loss_all = 0;
    for (auto l : b.alpha_loss) alpha_loss_all += l;

    Moments tm[16], all{};
    bool have_moments = false;
    auto moments = [&] {
        if (have_moments) return;
        for (int i = 0; i < 16; ++i) {
            texel_moments(b.px[i], tm[i]);
            for (int k = 0; k < 15; ++k) all.v[k] += tm[i].v[k];
        }
        have_moments = true;
    };

    // Partitioned modes: rank, encode the best few, refine the best of them.
    auto run_partitioned = [&](int mode, const PartitionSpread& ps, int keep) {
        if (keep <= 0 || done()) return;
        const SubsetKind k = kind_of(mode, st.channels);
        const std::uint32_t floor_loss = k.alpha_bits == 0 ? alpha_loss_all : 0;
        if (floor_loss >= best.err) return;
        int order[64];
        float est[64], bound[64];
        // Mode 0 names 16 partitions and modes 1, 2, 3 and 7 name 64: the
        // three-subset spreads of modes 0 and 2 are shared.
        const int partitions = 1 << kModeInfo[mode].partition_bits;
        const int n = best_partitions(ps, partitions, k.index_bits, keep, order, est, bound);
        Candidate mbest;
        for (int j = 0; j < n; ++j) {
            const float lim = static_cast<float>(std::min(best.err, mbest.err));
            // With colour alone, partitions are encoded in the order of
            // their estimates until one reaches the best error so far.
            if (!with_alpha && static_cast<float>(floor_loss) + est[j] >= lim) break;
            // With alpha every ranked partition is encoded unless its
            // spread off the subsets' lines, error that no endpoints on
            // those lines remove, alone reaches the best error so far.
            if (static_cast<float>(floor_loss) + bound[j] >= lim) continue;
            consider(mbest, encode_partition(b, mode, order[j], k));
        }
        if (mbest.mode < 0) return;
        refine_candidate(b, mbest, k, st.refine_iterations[mode]);
        consider(best, mbest);
    };

    if (st.mode_groups[1] && !done()) {
        moments();
        PartitionSpread ps3;
        spread_two(tm, all, 3, ps3);
        run_partitioned(1, ps3, st.fast_skip_mode1);
        run_partitioned(3, ps3, st.fast_skip_mode3);
        if (with_alpha && !opaque && st.fast_skip_mode7 > 0 && !done()) {
            PartitionSpread ps4;
            spread_two(tm, all, 4, ps4);
            run_partitioned(7, ps4, st.fast_skip_mode7);
        }
    }
    if (st.mode_groups[0] && !done()) {
        moments();
        PartitionSpread ps;
        spread_three(tm, 3, st.skip_mode2 ? 16 : 64, ps);
        run_partitioned(0, ps, 4);
        if (!st.skip_mode2) run_partitioned(2, ps, 8);
    }
    if (st.mode_groups[2] && !done()) {
        const int first = first45;
        const int last = with_alpha && !opaque ? 3 : first;
        for (int rot = first; rot <= last && !done(); ++rot) {
            if (!(mode5_early && rot == first)) consider(best, encode_mode45(b, 5, rot, 0, st));
            consider(best, encode_mode45(b, 4, rot, 1, st));
            if (with_alpha && !opaque) consider(best, encode_mode45(b, 4, rot, 0, st));
        }
    }
    if (best.mode < 0) {
        // Every mode group switched off: mode 6 stands in.
        const SubsetKind k = kind_of(6, st.channels);
        best = encode_partition(b, 6, 0, k);
    }
    // Blocks that stopped early are left as they are.
    if (best.err > good_enough) polish_candidate(b, best, st.channels, kPolishPasses);
    write_block(best, out);
}

}  // namespace zemt::bc
