#pragma once
// The fourteen BC6H modes: their header codes, region counts, endpoint and
// delta widths, and where each endpoint bit sits in the 128-bit block. One
// table serves the decoder and the encoder.

#include <array>
#include <cstdint>
#include <string_view>

namespace zemt::bc::detail {

// Endpoint fields: component c (R 0, G 1, B 2) of endpoint e (0..3) is field
// 3e + c.
struct Bc6hModeInfo {
    std::uint8_t code;  // the mode bits as read, 2 or 5 of them
    std::uint8_t mode_bits;
    std::uint8_t regions;
    bool transformed;
    std::uint8_t endpoint_bits;
    std::uint8_t delta_bits[3];
    // The endpoint bits in stream order as the format's tables write them:
    // "r0[9:0]" puts bit 0 first; "r0[10:15]" puts bit 15 first, down to 10.
    std::string_view layout;
};

inline constexpr Bc6hModeInfo kBc6hModes[14] = {
    {0x00, 2, 2, true, 10, {5, 5, 5},
     "g2[4] b2[4] b3[4] r0[9:0] g0[9:0] b0[9:0] r1[4:0] g3[4] g2[3:0] g1[4:0] b3[0] g3[3:0] "
     "b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0x01, 2, 2, true, 7, {6, 6, 6},
     "g2[5] g3[4] g3[5] r0[6:0] b3[0] b3[1] b2[4] g0[6:0] b2[5] b3[2] g2[4] b0[6:0] b3[3] b3[5] "
     "b3[4] r1[5:0] g2[3:0] g1[5:0] g3[3:0] b1[5:0] b2[3:0] r2[5:0] r3[5:0]"},
    {0x02, 5, 2, true, 11, {5, 4, 4},
     "r0[9:0] g0[9:0] b0[9:0] r1[4:0] r0[10] g2[3:0] g1[3:0] g0[10] b3[0] g3[3:0] b1[3:0] "
     "b0[10] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0x06, 5, 2, true, 11, {4, 5, 4},
     "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10] g3[4] g2[3:0] g1[4:0] g0[10] g3[3:0] b1[3:0] "
     "b0[10] b3[1] b2[3:0] r2[3:0] b3[0] b3[2] r3[3:0] g2[4] b3[3]"},
    {0x0A, 5, 2, true, 11, {4, 4, 5},
     "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10] b2[4] g2[3:0] g1[3:0] g0[10] b3[0] g3[3:0] "
     "b1[4:0] b0[10] b2[3:0] r2[3:0] b3[1] b3[2] r3[3:0] b3[4] b3[3]"},
    {0x0E, 5, 2, true, 9, {5, 5, 5},
     "r0[8:0] b2[4] g0[8:0] g2[4] b0[8:0] b3[4] r1[4:0] g3[4] g2[3:0] g1[4:0] b3[0] g3[3:0] "
     "b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0x12, 5, 2, true, 8, {6, 5, 5},
     "r0[7:0] g3[4] b2[4] g0[7:0] b3[2] g2[4] b0[7:0] b3[3] b3[4] r1[5:0] g2[3:0] g1[4:0] "
     "b3[0] g3[3:0] b1[4:0] b3[1] b2[3:0] r2[5:0] r3[5:0]"},
    {0x16, 5, 2, true, 8, {5, 6, 5},
     "r0[7:0] b3[0] b2[4] g0[7:0] g2[5] g2[4] b0[7:0] g3[5] b3[4] r1[4:0] g3[4] g2[3:0] "
     "g1[5:0] g3[3:0] b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0x1A, 5, 2, true, 8, {5, 5, 6},
     "r0[7:0] b3[1] b2[4] g0[7:0] b2[5] g2[4] b0[7:0] b3[5] b3[4] r1[4:0] g3[4] g2[3:0] "
     "g1[4:0] b3[0] g3[3:0] b1[5:0] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0x1E, 5, 2, false, 6, {6, 6, 6},
     "r0[5:0] g3[4] b3[0] b3[1] b2[4] g0[5:0] g2[5] b2[5] b3[2] g2[4] b0[5:0] g3[5] b3[3] "
     "b3[5] b3[4] r1[5:0] g2[3:0] g1[5:0] g3[3:0] b1[5:0] b2[3:0] r2[5:0] r3[5:0]"},
    {0x03, 5, 1, false, 10, {10, 10, 10},
     "r0[9:0] g0[9:0] b0[9:0] r1[9:0] g1[9:0] b1[9:0]"},
    {0x07, 5, 1, true, 11, {9, 9, 9},
     "r0[9:0] g0[9:0] b0[9:0] r1[8:0] r0[10] g1[8:0] g0[10] b1[8:0] b0[10]"},
    {0x0B, 5, 1, true, 12, {8, 8, 8},
     "r0[9:0] g0[9:0] b0[9:0] r1[7:0] r0[10:11] g1[7:0] g0[10:11] b1[7:0] b0[10:11]"},
    {0x0F, 5, 1, true, 16, {4, 4, 4},
     "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10:15] g1[3:0] g0[10:15] b1[3:0] b0[10:15]"},
};

// A mode's layout expanded to one (field, bit) pair per stream bit.
struct Bc6hLayout {
    std::uint8_t count = 0;
    std::uint8_t field[82] = {};
    std::uint8_t bit[82] = {};
};

constexpr Bc6hLayout expand_bc6h_layout(std::string_view s) {
    Bc6hLayout out{};
    std::size_t i = 0;
    auto num = [&](std::size_t& p) {
        int v = 0;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') v = v * 10 + (s[p++] - '0');
        return v;
    };
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        const int c = s[i] == 'r' ? 0 : s[i] == 'g' ? 1 : 2;
        ++i;
        const int e = s[i] - '0';
        i += 2;
        const int a = num(i);
        int b = a;
        if (s[i] == ':') {
            ++i;
            b = num(i);
        }
        ++i;
        const int step = a >= b ? 1 : -1;
        for (int k = b;; k += step) {
            out.field[out.count] = static_cast<std::uint8_t>(3 * e + c);
            out.bit[out.count] = static_cast<std::uint8_t>(k);
            ++out.count;
            if (k == a) break;
        }
    }
    return out;
}

constexpr std::array<Bc6hLayout, 14> make_bc6h_layouts() {
    std::array<Bc6hLayout, 14> out{};
    for (int m = 0; m < 14; ++m) out[m] = expand_bc6h_layout(kBc6hModes[m].layout);
    return out;
}

inline constexpr std::array<Bc6hLayout, 14> kBc6hLayouts = make_bc6h_layouts();

constexpr bool bc6h_layouts_complete() {
    for (int m = 0; m < 14; ++m)
        if (kBc6hModes[m].mode_bits + kBc6hLayouts[m].count != (kBc6hModes[m].regions == 2 ? 77 : 65))
            return false;
    return true;
}
static_assert(bc6h_layouts_complete(), "BC6H endpoint layout does not cover the header bits");

}  // namespace zemt::bc::detail
