// Hand-made blocks whose texels are worked out from the format definitions.

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "zemt/bc/block.hpp"
#include "zemt/tests/bc_bit_writer.hpp"

namespace {

using namespace zemt::bc;
using zemt::bc::testutil::BitWriter;
using Rgba = std::array<std::uint8_t, 4>;

struct Rgba4x4 {
    std::uint8_t px[4 * 16];
    Rgba at(int i) const { return {px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]}; }
};

template <typename F>
Rgba4x4 run(F f, const std::uint8_t* block) {
    Rgba4x4 out;
    std::memset(out.px, 0xEE, sizeof out.px);
    f(block, out.px, 16);
    return out;
}

// Eight-byte BC1 colour block with the given endpoints and 2-bit indices.
std::array<std::uint8_t, 8> colour_block(std::uint16_t c0, std::uint16_t c1, const int idx[16]) {
    std::array<std::uint8_t, 8> b{};
    b[0] = c0 & 0xFF;
    b[1] = c0 >> 8;
    b[2] = c1 & 0xFF;
    b[3] = c1 >> 8;
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint32_t>(idx[i]) << (2 * i);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return b;
}

const int kIdx0123[16] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

TEST(BcBlock, Bc1FourColourInterpolatesThirds) {
    // Red 0xF800 (255, 0, 0) above blue 0x001F (0, 0, 255): four colours.
    auto b = colour_block(0xF800, 0x001F, kIdx0123);
    auto out = run(decode_bc1, b.data());
    EXPECT_EQ(out.at(0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(out.at(1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(out.at(2), (Rgba{170, 0, 85, 255}));  // (2*255 + 0) / 3 = 170, 255 / 3 = 85
    EXPECT_EQ(out.at(3), (Rgba{85, 0, 170, 255}));
    EXPECT_EQ(out.at(15), (Rgba{255, 0, 0, 255}));
}

TEST(BcBlock, Bc1ThreeColourModeHasTransparentBlack) {
    // First colour not above the second: the midpoint and transparent black.
    auto b = colour_block(0x001F, 0xF800, kIdx0123);
    auto out = run(decode_bc1, b.data());
    EXPECT_EQ(out.at(0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(out.at(1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(out.at(2), (Rgba{128, 0, 128, 255}));  // (255 + 0) / 2 rounded
    EXPECT_EQ(out.at(3), (Rgba{0, 0, 0, 0}));
    // Equal endpoints are three-colour mode too.
    auto e = colour_block(0x07E0, 0x07E0, kIdx0123);
    EXPECT_EQ(run(decode_bc1, e.data()).at(3), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(run(decode_bc1, e.data()).at(2), (Rgba{0, 255, 0, 255}));
}

TEST(BcBlock, Bc1ExpandsEndpointBitsByReplication) {
    // 0x8410: r = 16 -> 132, g = 32 -> 130, b = 16 -> 132.
    auto b = colour_block(0x8410, 0x0000, kIdx0123);
    EXPECT_EQ(run(decode_bc1, b.data()).at(0), (Rgba{132, 130, 132, 255}));
}

TEST(BcBlock, Bc2ExplicitAlphaAndAlwaysFourColours) {
    std::array<std::uint8_t, 16> b{};
    b[0] = 0x50;  // texel 0 alpha 0 (x17 = 0), texel 1 alpha 5 (85)
    b[1] = 0x0F;  // texel 2 alpha 15 (255), texel 3 alpha 0
    b[7] = 0xA0;  // texel 15 alpha 10 (170)
    auto c = colour_block(0x001F, 0xF800, kIdx0123);  // would be three-colour in BC1
    std::memcpy(b.data() + 8, c.data(), 8);
    auto out = run(decode_bc2, b.data());
    EXPECT_EQ(out.at(0), (Rgba{0, 0, 255, 0}));
    EXPECT_EQ(out.at(1), (Rgba{255, 0, 0, 85}));
    EXPECT_EQ(out.at(2), (Rgba{85, 0, 170, 255}));  // (2*0 + 255) / 3 and (2*255) / 3
    EXPECT_EQ(out.at(3), (Rgba{170, 0, 85, 0}));    // index 3 is a colour, not transparent
    EXPECT_EQ(out.at(15)[3], 170);
}

// Eight-byte interpolated channel block with 3-bit indices.
std::array<std::uint8_t, 8> channel_block(std::uint8_t a0, std::uint8_t a1, const int idx[16]) {
    std::array<std::uint8_t, 8> b{};
    b[0] = a0;
    b[1] = a1;
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint64_t>(idx[i]) << (3 * i);
    for (int i = 0; i < 6; ++i) b[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return b;
}

TEST(BcBlock, Bc3AlphaEightAndSixValueModes) {
    const int idx[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 7};
    std::array<std::uint8_t, 16> b{};
    auto a = channel_block(200, 100, idx);  // a0 > a1: six interpolated values in sevenths
    std::memcpy(b.data(), a.data(), 8);
    auto c = colour_block(0xFFFF, 0x0000, kIdx0123);
    std::memcpy(b.data() + 8, c.data(), 8);
    auto out = run(decode_bc3, b.data());
    // (6*200 + 100)/7 = 185.7 -> 186; (5*200 + 2*100)/7 = 171.4 -> 171; ...
    const int expect[8] = {200, 100, 186, 171, 157, 143, 129, 114};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out.at(i)[3], expect[i]) << i;
    EXPECT_EQ(out.at(0), (Rgba{255, 255, 255, 200}));

    auto a2 = channel_block(100, 200, idx);  // a0 <= a1: four values in fifths, then 0 and 255
    std::memcpy(b.data(), a2.data(), 8);
    out = run(decode_bc3, b.data());
    const int expect2[8] = {100, 200, 120, 140, 160, 180, 0, 255};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out.at(i)[3], expect2[i]) << i;
}

TEST(BcBlock, Bc4WritesWithStride) {
    int idx[16] = {};
    idx[5] = 1;
    auto b = channel_block(200, 7, idx);
    std::uint8_t dst[4 * 8];
    std::memset(dst, 0xEE, sizeof dst);
    decode_bc4(b.data(), dst, 8, 2);  // every other byte
    EXPECT_EQ(dst[0], 200);
    EXPECT_EQ(dst[1], 0xEE);
    EXPECT_EQ(dst[8 + 2], 7);  // texel 5 = row 1, column 1
    EXPECT_EQ(dst[8 * 3 + 6], 200);
    EXPECT_EQ(dst[8 * 3 + 7], 0xEE);
}

TEST(BcBlock, PartitionAnchorsLieInTheirSubsets) {
    for (int p = 0; p < 64; ++p) {
        EXPECT_EQ((kPartitions2[p] >> 0) & 1, 0) << p;
        EXPECT_EQ((kPartitions2[p] >> kAnchor2[p]) & 1, 1) << p;
        EXPECT_EQ((kPartitions3[p] >> 0) & 3, 0u) << p;
        EXPECT_EQ((kPartitions3[p] >> (2 * kAnchor3a[p])) & 3, 1u) << p;
        EXPECT_EQ((kPartitions3[p] >> (2 * kAnchor3b[p])) & 3, 2u) << p;
        int seen = 0;
        for (int i = 0; i < 16; ++i) seen |= 1 << ((kPartitions3[p] >> (2 * i)) & 3);
        EXPECT_EQ(seen, 7) << p;
    }
    EXPECT_EQ(kPartitions2[0], 0xCCCC);  // columns 2 and 3
    // Three-subset partition 0: 0 0 1 1 / 0 0 1 1 / 0 2 2 1 / 2 2 2 2.
    const int p0[16] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2};
    for (int i = 0; i < 16; ++i) EXPECT_EQ((kPartitions3[0] >> (2 * i)) & 3, std::uint32_t(p0[i]));
}

TEST(BcBlock, Bc7Mode6EndpointsWithPbitsAndFourBitIndices) {
    BitWriter w;
    w.put(1u << 6, 7);                    // mode 6
    w.put(0x7F, 7).put(0x00, 7);          // R0, R1
    w.put(0x40, 7).put(0x40, 7);          // G0, G1
    w.put(0x00, 7).put(0x7F, 7);          // B0, B1
    w.put(0x7F, 7).put(0x00, 7);          // A0, A1
    w.put(1, 1).put(0, 1);                // p-bits of the two endpoints
    // Indices: texel 0 (anchor) 3 bits, the rest 4 bits.
    w.put(0, 3).put(15, 4).put(8, 4);
    for (int i = 3; i < 16; ++i) w.put(i == 15 ? 1 : 0, 4);
    ASSERT_EQ(w.pos, 128u);
    auto out = run(decode_bc7, w.b.data());
    // Endpoint 0 = (0x7F<<1|1, 0x40<<1|1, 0<<1|1, 0x7F<<1|1) = (255, 129, 1, 255);
    // endpoint 1 = (0, 128, 254, 0).
    EXPECT_EQ(out.at(0), (Rgba{255, 129, 1, 255}));
    EXPECT_EQ(out.at(1), (Rgba{0, 128, 254, 0}));
    // Index 8, weight 34: ((64-34)*a + 34*b + 32) >> 6.
    // R (30*255 + 32)>>6 = 120; G (30*129 + 34*128 + 32)>>6 = 128; B (30 + 34*254 + 32)>>6 = 135.
    EXPECT_EQ(out.at(2), (Rgba{120, 128, 135, 120}));
    // Index 1, weight 4: R (60*255 + 32)>>6 = 239; G (60*129+4*128+32)>>6 = 129; B (60+1016+32)>>6 = 17.
    EXPECT_EQ(out.at(15), (Rgba{239, 129, 17, 239}));
}

TEST(BcBlock, Bc7Mode5RotationAndSeparateAlphaIndices) {
    auto make = [](unsigned rotation) {
        BitWriter w;
        w.put(1u << 5, 6);                    // mode 5
        w.put(rotation, 2);
        w.put(127, 7).put(0, 7);              // R0, R1
        w.put(64, 7).put(64, 7);              // G0, G1
        w.put(0, 7).put(127, 7);              // B0, B1
        w.put(255, 8).put(0, 8);              // A0, A1
        w.put(0, 1).put(3, 2).put(1, 2);      // colour indices of texels 0, 1, 2
        for (int i = 3; i < 16; ++i) w.put(0, 2);
        w.put(0, 1).put(2, 2).put(3, 2);      // alpha indices of texels 0, 1, 2
        for (int i = 3; i < 16; ++i) w.put(0, 2);
        EXPECT_EQ(w.pos, 128u);
        return w.b;
    };
    auto b = make(0);
    auto out = run(decode_bc7, b.data());
    // 7-bit endpoints expand as v<<1 | v>>6: 127 -> 255, 64 -> 129.
    EXPECT_EQ(out.at(0), (Rgba{255, 129, 0, 255}));
    // Colour index 3 (weight 64), alpha index 2 (weight 43): (21*255 + 32)>>6 = 84.
    EXPECT_EQ(out.at(1), (Rgba{0, 129, 255, 84}));
    // Colour index 1 (weight 21): R (43*255 + 32)>>6 = 171, B (21*255 + 32)>>6 = 84; alpha 3 -> 0.
    EXPECT_EQ(out.at(2), (Rgba{171, 129, 84, 0}));
    // Rotation 1 swaps alpha and red; 3 swaps alpha and blue.
    auto r1 = make(1);
    EXPECT_EQ(run(decode_bc7, r1.data()).at(1), (Rgba{84, 129, 255, 0}));
    auto r3 = make(3);
    EXPECT_EQ(run(decode_bc7, r3.data()).at(2), (Rgba{171, 129, 0, 84}));
}

TEST(BcBlock, Bc7Mode4IndexSelectorSwapsIndexSets) {
    auto make = [](unsigned selector) {
        BitWriter w;
        w.put(1u << 4, 5).put(0, 2).put(selector, 1);
        w.put(31, 5).put(0, 5);               // R: 31 -> 255, 0
        w.put(0, 5).put(0, 5);
        w.put(0, 5).put(0, 5);
        w.put(63, 6).put(0, 6);               // A: 63 -> 255, 0
        // 2-bit set: texel 1 index 1. 3-bit set: texel 1 index 4.
        w.put(0, 1).put(1, 2);
        for (int i = 2; i < 16; ++i) w.put(0, 2);
        w.put(0, 2).put(4, 3);
        for (int i = 2; i < 16; ++i) w.put(0, 3);
        EXPECT_EQ(w.pos, 128u);
        return w.b;
    };
    auto s0 = make(0);
    // Selector 0: colour takes the 2-bit index 1 (weight 21): (43*255+32)>>6 = 171;
    // alpha the 3-bit index 4 (weight 37): (27*255+32)>>6 = 108.
    EXPECT_EQ(run(decode_bc7, s0.data()).at(1), (Rgba{171, 0, 0, 108}));
    auto s1 = make(1);
    EXPECT_EQ(run(decode_bc7, s1.data()).at(1), (Rgba{108, 0, 0, 171}));
}

TEST(BcBlock, Bc7Mode1PartitionSharedPbitsAndAnchor) {
    BitWriter w;
    w.put(0b10, 2);   // mode 1
    w.put(13, 6);     // partition 13: texels 8..15 are subset 1
    // Six-bit colour endpoints: subset 0 (e0, e1), subset 1 (e0, e1), per channel.
    w.put(63, 6).put(0, 6).put(0, 6).put(0, 6);    // R
    w.put(0, 6).put(0, 6).put(63, 6).put(32, 6);   // G
    w.put(0, 6).put(0, 6).put(0, 6).put(0, 6);     // B
    w.put(1, 1).put(0, 1);                          // shared p-bits of subsets 0 and 1
    // Indices (3 bits; anchors texel 0 and texel 15 two bits).
    for (int i = 0; i < 16; ++i) {
        unsigned n = (i == 0 || i == 15) ? 2 : 3;
        unsigned v = i == 15 ? 3 : (i == 9 ? 7 : 0);
        w.put(v, n);
    }
    ASSERT_EQ(w.pos, 128u);
    auto out = run(decode_bc7, w.b.data());
    // Subset 0, e0: R = 63<<1|1 = 127 (7 bits) -> 255; G, B = 0<<1|1 = 1 -> 2. Alpha 255.
    EXPECT_EQ(out.at(0), (Rgba{255, 2, 2, 255}));
    EXPECT_EQ(out.at(7), (Rgba{255, 2, 2, 255}));
    // Subset 1, e0: G = 63<<1|0 = 126 -> 253; e1: G = 32<<1 = 64 -> 129.
    EXPECT_EQ(out.at(8), (Rgba{0, 253, 0, 255}));
    EXPECT_EQ(out.at(9), (Rgba{0, 129, 0, 255}));  // index 7, weight 64
    // Texel 15, anchor of subset 1, index 3 in two bits: weight 27:
    // (37*253 + 27*129 + 32)>>6 = 201.
    EXPECT_EQ(out.at(15), (Rgba{0, 201, 0, 255}));
}

TEST(BcBlock, Bc7ReservedModeIsTransparentBlack) {
    std::uint8_t b[16] = {};
    b[5] = 0xFF;
    auto out = run(decode_bc7, b);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out.at(i), (Rgba{0, 0, 0, 0}));
}

TEST(BcBlock, HalfToFloat) {
    EXPECT_EQ(half_to_float(0x0000), 0.0f);
    EXPECT_EQ(half_to_float(0x3C00), 1.0f);
    EXPECT_EQ(half_to_float(0x4000), 2.0f);
    EXPECT_EQ(half_to_float(0x7BFF), 65504.0f);
    EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(half_to_float(0x0200), std::ldexp(1.0f, -15));
    EXPECT_EQ(half_to_float(0x41DF), 2.935546875f);
    EXPECT_TRUE(std::isinf(half_to_float(0x7C00)));
}

float bc6_texel(const std::uint8_t* block, int texel, int channel) {
    float out[48];
    decode_bc6h(block, out, 12);
    return out[(texel >> 2) * 12 + 3 * (texel & 3) + channel];
}

TEST(BcBlock, Bc6hOneRegionUntransformed) {
    // Mode 0x03: ten-bit endpoints stored whole; 4-bit indices.
    BitWriter w;
    w.put(0x03, 5);
    w.put(0, 10).put(0, 10).put(0, 10);           // endpoint 0
    w.put(1023, 10).put(1023, 10).put(512, 10);   // endpoint 1
    w.put(0, 3).put(15, 4).put(8, 4);
    ASSERT_EQ(w.pos, 76u);
    // 1023 unquantises to 0xFFFF, then (0xFFFF*31)>>6 = 0x7BFF (65504).
    EXPECT_EQ(bc6_texel(w.b.data(), 0, 0), 0.0f);
    EXPECT_EQ(bc6_texel(w.b.data(), 1, 0), 65504.0f);
    // 512 unquantises to (512<<16 + 0x8000)>>10 = 32800; (32800*31)>>6 = 15887 = 0x3E0F.
    EXPECT_EQ(bc6_texel(w.b.data(), 1, 2), half_to_float(0x3E0F));
    // Index 8 (weight 34): (34*65535 + 32)>>6 = 34815, (34815*31)>>6 = 16863 = 0x41DF.
    EXPECT_EQ(bc6_texel(w.b.data(), 2, 0), 2.935546875f);
}

TEST(BcBlock, Bc6hSixteenBitModeReadsReversedHighBitsAndSignedDeltas) {
    // Mode 0x0F: r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10:15] g1[3:0] g0[10:15] b1[3:0] b0[10:15];
    // the high bits of each base stand highest first.
    BitWriter w;
    w.put(0x0F, 5);
    w.put(0, 10).put(0, 10).put(0, 10);
    w.put(0xF, 4);               // r1 delta -1
    w.put(0b100000, 6);          // r0[15] first, r0[10] last: r0 = 1024
    w.put(0, 4).put(0, 6);       // g1, g0 high
    w.put(1, 4).put(0, 6);       // b1 delta +1, b0 high
    w.put(0, 3).put(15, 4);      // texel 0 endpoint 0, texel 1 endpoint 1
    // r0 = 1024: (1024*31)>>6 = 496; r1 = 1023: (1023*31)>>6 = 495.
    EXPECT_EQ(bc6_texel(w.b.data(), 0, 0), half_to_float(496));
    EXPECT_EQ(bc6_texel(w.b.data(), 1, 0), half_to_float(495));
    EXPECT_EQ(bc6_texel(w.b.data(), 1, 2), half_to_float(0));  // (1*31)>>6 = 0
}

TEST(BcBlock, Bc6hTwoRegionsTransformedWithPartition) {
    // Mode 0x00: r0 at bits 5..14, g0 15..24, b0 25..34, r2 delta at 65..69,
    // partition at 77..81; indices from 82.
    BitWriter w;
    w.set_at(0, 0, 2);
    w.set_at(5, 512, 10).set_at(15, 512, 10).set_at(25, 512, 10);
    w.set_at(65, 0x1F, 5);  // r2 = 512 + (-1)
    w.set_at(77, 0, 5);     // partition 0: columns 2 and 3 are region 1
    // 512 -> 32800 -> 15887; 511 -> 32736 -> 15856.
    EXPECT_EQ(bc6_texel(w.b.data(), 0, 0), half_to_float(15887));
    EXPECT_EQ(bc6_texel(w.b.data(), 2, 0), half_to_float(15856));
    EXPECT_EQ(bc6_texel(w.b.data(), 2, 1), half_to_float(15887));
    EXPECT_EQ(bc6_texel(w.b.data(), 13, 0), half_to_float(15887));
    EXPECT_EQ(bc6_texel(w.b.data(), 15, 0), half_to_float(15856));
}

TEST(BcBlock, Bc6hReservedModeIsZero) {
    BitWriter w;
    w.put(0x13, 5).put(0x3FF, 10);
    for (int t = 0; t < 16; ++t) EXPECT_EQ(bc6_texel(w.b.data(), t, 0), 0.0f);
}

}  // namespace
