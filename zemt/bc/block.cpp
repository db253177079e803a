// BC block decoder. Written from the published definitions of the BC1 to BC7
// block formats; see block.hpp for the routines.

#include "zemt/bc/block.hpp"

#include "zemt/bc/bc6h_modes.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace zemt::bc {

namespace {

inline std::uint16_t load_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint64_t load_u64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The 128 bits of a block, read from bit 0 upwards.
struct Bits128 {
    unsigned __int128 v;
    unsigned pos = 0;

    explicit Bits128(const std::uint8_t* b)
        : v(static_cast<unsigned __int128>(load_u64(b)) | static_cast<unsigned __int128>(load_u64(b + 8)) << 64) {}

    // Bits [at, at + n), n <= 32, at + n <= 128.
    std::uint32_t peek(unsigned at, unsigned n) const {
        return static_cast<std::uint32_t>(v >> at) & static_cast<std::uint32_t>((std::uint64_t{1} << n) - 1);
    }
    // The next n bits (n <= 32); consumes them.
    std::uint32_t get(unsigned n) {
        std::uint32_t r = static_cast<std::uint32_t>(v) & static_cast<std::uint32_t>((std::uint64_t{1} << n) - 1);
        v >>= n;
        pos += n;
        return r;
    }
    // Starts reading at bit `at` (at < 128).
    void seek(unsigned at) {
        v >>= at;
        pos = at;
    }
};

// RGB565 to 8-bit channels by bit replication.
inline void expand565(std::uint16_t c, int out[3]) {
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    out[0] = (r << 3) | (r >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (b << 3) | (b >> 2);
}

// The colour half of BC1/BC2/BC3. Interpolated colours are rounded to the
// nearest integer. `allow_three` enables BC1's three-colour mode.
void decode_colour(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch,
                   bool allow_three) {
    std::uint16_t c0 = load_u16(block), c1 = load_u16(block + 2);
    int e0[3], e1[3];
    expand565(c0, e0);
    expand565(c1, e1);
    std::uint8_t pal[4][4];
    for (int ch = 0; ch < 3; ++ch) {
        pal[0][ch] = static_cast<std::uint8_t>(e0[ch]);
        pal[1][ch] = static_cast<std::uint8_t>(e1[ch]);
    }
    pal[0][3] = pal[1][3] = 255;
    if (!allow_three || c0 > c1) {
        for (int ch = 0; ch < 3; ++ch) {
            pal[2][ch] = static_cast<std::uint8_t>((2 * e0[ch] + e1[ch] + 1) / 3);
            pal[3][ch] = static_cast<std::uint8_t>((e0[ch] + 2 * e1[ch] + 1) / 3);
        }
        pal[2][3] = pal[3][3] = 255;
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            pal[2][ch] = static_cast<std::uint8_t>((e0[ch] + e1[ch] + 1) / 2);
            pal[3][ch] = 0;
        }
        pal[2][3] = 255;
        pal[3][3] = 0;
    }
    std::uint32_t idx = static_cast<std::uint32_t>(block[4]) | (block[5] << 8) | (block[6] << 16) |
                        (static_cast<std::uint32_t>(block[7]) << 24);
    for (int y = 0; y < 4; ++y) {
        std::uint8_t* row = dst + y * pitch;
        for (int x = 0; x < 4; ++x) {
            std::memcpy(row + 4 * x, pal[idx & 3], 4);
            idx >>= 2;
        }
    }
}

// The eight values of an interpolated single-channel block (BC3 alpha, BC4).
inline void channel_palette(std::uint8_t a0, std::uint8_t a1, std::uint8_t pal[8]) {
    pal[0] = a0;
    pal[1] = a1;
    if (a0 > a1) {
        for (int k = 1; k <= 6; ++k)
            pal[k + 1] = static_cast<std::uint8_t>(((7 - k) * a0 + k * a1 + 3) / 7);
    } else {
        for (int k = 1; k <= 4; ++k)
            pal[k + 1] = static_cast<std::uint8_t>(((5 - k) * a0 + k * a1 + 2) / 5);
        pal[6] = 0;
        pal[7] = 255;
    }
}

void decode_channel(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch,
                    std::size_t stride) {
    std::uint8_t pal[8];
    channel_palette(block[0], block[1], pal);
    std::uint64_t idx = 0;
    for (int i = 7; i >= 2; --i) idx = (idx << 8) | block[i];
    for (int y = 0; y < 4; ++y) {
        std::uint8_t* row = dst + y * pitch;
        for (int x = 0; x < 4; ++x) {
            row[x * stride] = pal[idx & 7];
            idx >>= 3;
        }
    }
}

constexpr std::uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr std::uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr std::uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

inline const std::uint8_t* weights_for(unsigned bits) {
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

inline int interpolate(int a, int b, int w) { return ((64 - w) * a + w * b + 32) >> 6; }

}  // namespace

const std::uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

const std::uint32_t kPartitions3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};

const std::uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
    15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
    6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15,
};

const std::uint8_t kAnchor3a[64] = {
    3,  3,  15, 15, 8,  3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,
    3,  3,  8,  15, 3,  3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,
    8,  15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,
    3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3,
};

const std::uint8_t kAnchor3b[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,
    15, 8,  15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,
    15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,
    15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

void decode_bc1(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch) {
    decode_colour(block, dst, pitch, true);
}

void decode_bc2(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch) {
    decode_colour(block + 8, dst, pitch, false);
    for (int y = 0; y < 4; ++y) {
        std::uint16_t row_bits = load_u16(block + 2 * y);
        for (int x = 0; x < 4; ++x) {
            dst[y * pitch + 4 * x + 3] = static_cast<std::uint8_t>(((row_bits >> (4 * x)) & 15) * 17);
        }
    }
}

void decode_bc3(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch) {
    decode_colour(block + 8, dst, pitch, false);
    decode_channel(block, dst + 3, pitch, 4);
}

void decode_bc4(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch,
                std::size_t stride) {
    decode_channel(block, dst, pitch, stride);
}

// ---------------------------------------------------------------------------
// BC7

namespace {

struct Bc7Mode {
    std::uint8_t subsets, partition_bits, rotation_bits, selector_bits, colour_bits, alpha_bits;
    std::uint8_t endpoint_pbits, shared_pbits, index_bits, index2_bits;
};

constexpr Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0}, {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

inline int expand_bits(int v, int n) {
    v <<= (8 - n);
    return v | (v >> n);
}

}  // namespace

void decode_bc7(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch) {
    if (block[0] == 0) {
        for (int y = 0; y < 4; ++y) std::memset(dst + y * pitch, 0, 16);
        return;
    }
    const unsigned mode_no = static_cast<unsigned>(std::countr_zero(block[0]));
    const Bc7Mode& m = kBc7Modes[mode_no];
    Bits128 bits(block);
    bits.seek(mode_no + 1);
    const unsigned partition = bits.get(m.partition_bits);
    const unsigned rotation = bits.get(m.rotation_bits);
    const unsigned selector = bits.get(m.selector_bits);
    const int n_end = 2 * m.subsets;

    int ep[6][4];
    for (int ch = 0; ch < 3; ++ch)
        for (int e = 0; e < n_end; ++e) ep[e][ch] = static_cast<int>(bits.get(m.colour_bits));
    for (int e = 0; e < n_end; ++e) ep[e][3] = m.alpha_bits ? static_cast<int>(bits.get(m.alpha_bits)) : 255;

    int cbits = m.colour_bits, abits = m.alpha_bits;
    if (m.endpoint_pbits || m.shared_pbits) {
        int pb[6];
        if (m.endpoint_pbits) {
            for (int e = 0; e < n_end; ++e) pb[e] = static_cast<int>(bits.get(1));
        } else {
            for (int s = 0; s < m.subsets; ++s) pb[2 * s] = pb[2 * s + 1] = static_cast<int>(bits.get(1));
        }
        for (int e = 0; e < n_end; ++e) {
            for (int ch = 0; ch < 3; ++ch) ep[e][ch] = (ep[e][ch] << 1) | pb[e];
            if (m.alpha_bits) ep[e][3] = (ep[e][3] << 1) | pb[e];
        }
        ++cbits;
        if (abits) ++abits;
    }
    for (int e = 0; e < n_end; ++e) {
        for (int ch = 0; ch < 3; ++ch) ep[e][ch] = expand_bits(ep[e][ch], cbits);
        if (abits) ep[e][3] = expand_bits(ep[e][3], abits);
    }

    // Subset of every texel and the anchors whose index has one bit less.
    std::uint8_t subset_of[16];
    std::uint32_t anchors = 1;  // bit i: texel i is an anchor of the primary indices
    if (m.subsets == 1) {
        std::memset(subset_of, 0, 16);
    } else if (m.subsets == 2) {
        for (int i = 0; i < 16; ++i) subset_of[i] = (kPartitions2[partition] >> i) & 1;
        anchors |= 1u << kAnchor2[partition];
    } else {
        for (int i = 0; i < 16; ++i) subset_of[i] = (kPartitions3[partition] >> (2 * i)) & 3;
        anchors |= (1u << kAnchor3a[partition]) | (1u << kAnchor3b[partition]);
    }
    std::uint8_t idx1[16], idx2[16] = {};
    for (int i = 0; i < 16; ++i)
        idx1[i] = static_cast<std::uint8_t>(bits.get(m.index_bits - ((anchors >> i) & 1)));
    if (m.index2_bits) {
        for (int i = 0; i < 16; ++i)
            idx2[i] = static_cast<std::uint8_t>(bits.get(m.index2_bits - (i == 0 ? 1 : 0)));
    }

    const std::uint8_t* wc;
    const std::uint8_t* wa;
    const std::uint8_t* ic;
    const std::uint8_t* ia;
    if (m.index2_bits == 0) {
        wc = wa = weights_for(m.index_bits);
        ic = ia = idx1;
    } else if (selector == 0) {
        wc = weights_for(m.index_bits);
        ic = idx1;
        wa = weights_for(m.index2_bits);
        ia = idx2;
    } else {
        wc = weights_for(m.index2_bits);
        ic = idx2;
        wa = weights_for(m.index_bits);
        ia = idx1;
    }
    for (int i = 0; i < 16; ++i) {
        const int* e0 = ep[2 * subset_of[i]];
        const int* e1 = ep[2 * subset_of[i] + 1];
        const int w = wc[ic[i]], wal = wa[ia[i]];
        const std::uint32_t r = static_cast<std::uint32_t>(interpolate(e0[0], e1[0], w));
        const std::uint32_t g = static_cast<std::uint32_t>(interpolate(e0[1], e1[1], w));
        const std::uint32_t b = static_cast<std::uint32_t>(interpolate(e0[2], e1[2], w));
        const std::uint32_t a = static_cast<std::uint32_t>(interpolate(e0[3], e1[3], wal));
        std::uint32_t px = r | g << 8 | b << 16 | a << 24;
        if (rotation != 0) {
            // Alpha trades places with red, green or blue.
            const unsigned shift = 8 * (rotation - 1);
            const std::uint32_t other = (px >> shift) & 0xFF;
            px = (px & ~(0xFFu << shift) & 0x00FFFFFFu) | (a << shift) | (other << 24);
        }
        std::uint8_t* out = dst + (i >> 2) * pitch + 4 * (i & 3);
        out[0] = static_cast<std::uint8_t>(px);
        out[1] = static_cast<std::uint8_t>(px >> 8);
        out[2] = static_cast<std::uint8_t>(px >> 16);
        out[3] = static_cast<std::uint8_t>(px >> 24);
    }
}

// ---------------------------------------------------------------------------
// BC6H (unsigned half-float)

namespace {

using detail::Bc6hLayout;
using detail::Bc6hModeInfo;
using detail::kBc6hLayouts;
using detail::kBc6hModes;

inline int sign_extend(int v, int bits) {
    int shift = 32 - bits;
    return static_cast<int>(static_cast<std::uint32_t>(v) << shift) >> shift;
}

inline int unquantize_unsigned(int v, int bits) {
    if (bits >= 15) return v;
    if (v == 0) return 0;
    if (v == (1 << bits) - 1) return 0xFFFF;
    return ((v << 16) + 0x8000) >> bits;
}

}  // namespace

float half_to_float(std::uint16_t h) {
    std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
    std::uint32_t exp = (h >> 10) & 0x1F;
    std::uint32_t man = h & 0x3FF;
    std::uint32_t out;
    if (exp == 0) {
        if (man == 0) {
            out = sign;
        } else {
            // Subnormal: normalise.
            int e = -1;
            do {
                ++e;
                man <<= 1;
            } while ((man & 0x400) == 0);
            out = sign | static_cast<std::uint32_t>(127 - 15 - e) << 23 | (man & 0x3FF) << 13;
        }
    } else if (exp == 31) {
        out = sign | 0x7F800000u | man << 13;
    } else {
        out = sign | (exp + 127 - 15) << 23 | man << 13;
    }
    return std::bit_cast<float>(out);
}

void decode_bc6h_half(const std::uint8_t* block, std::uint16_t out[48]) {
    Bits128 bits(block);
    unsigned code = bits.peek(0, 2);
    if (code >= 2) code = bits.peek(0, 5);
    int mode_no = -1;
    for (int m = 0; m < 14; ++m) {
        if (kBc6hModes[m].code == code) {
            mode_no = m;
            break;
        }
    }
    if (mode_no < 0) {
        std::memset(out, 0, 48 * sizeof(std::uint16_t));
        return;
    }
    const Bc6hModeInfo& m = kBc6hModes[mode_no];
    const Bc6hLayout& lay = kBc6hLayouts[mode_no];
    int f[12] = {};
    bits.seek(m.mode_bits);
    for (int k = 0; k < lay.count; ++k) f[lay.field[k]] |= static_cast<int>(bits.get(1)) << lay.bit[k];

    const int n_end = 2 * m.regions;
    const int ebits = m.endpoint_bits;
    const int mask = (1 << ebits) - 1;
    int ep[4][3];
    for (int c = 0; c < 3; ++c) ep[0][c] = f[c];
    for (int e = 1; e < n_end; ++e) {
        for (int c = 0; c < 3; ++c) {
            int v = f[3 * e + c];
            if (m.transformed) v = (ep[0][c] + sign_extend(v, m.delta_bits[c])) & mask;
            ep[e][c] = v;
        }
    }
    for (int e = 0; e < n_end; ++e)
        for (int c = 0; c < 3; ++c) ep[e][c] = unquantize_unsigned(ep[e][c], ebits);

    unsigned partition = 0;
    std::uint32_t anchors = 1;
    int index_bits = 4;
    if (m.regions == 2) {
        partition = bits.get(5);
        anchors |= 1u << kAnchor2[partition];
        index_bits = 3;
    }
    const std::uint8_t* w = weights_for(static_cast<unsigned>(index_bits));
    for (int i = 0; i < 16; ++i) {
        unsigned idx = bits.get(static_cast<unsigned>(index_bits) - ((anchors >> i) & 1));
        int s = m.regions == 2 ? (kPartitions2[partition] >> i) & 1 : 0;
        for (int c = 0; c < 3; ++c) {
            int v = interpolate(ep[2 * s][c], ep[2 * s + 1][c], w[idx]);
            out[3 * i + c] = static_cast<std::uint16_t>((v * 31) >> 6);
        }
    }
}

void decode_bc6h(const std::uint8_t* block, float* dst, std::size_t pitch) {
    std::uint16_t h[48];
    decode_bc6h_half(block, h);
    for (int i = 0; i < 16; ++i) {
        float* out = dst + (i >> 2) * pitch + 3 * (i & 3);
        for (int c = 0; c < 3; ++c) out[c] = half_to_float(h[3 * i + c]);
    }
}

}  // namespace zemt::bc
