// Every BC7 mode and every BC6H mode layout, decoded from blocks whose texels
// are worked out from the formats' bit tables; the partition and anchor
// tables entry by entry; the threaded mip decoder against a block-by-block
// reference.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt/bc/block.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/tests/bc_bit_writer.hpp"

namespace {

using namespace zemt::bc;
using zemt::bc::testutil::BitWriter;

// The partition tables of the format, shared by BC6H (the first 32 two-subset
// ones) and BC7: bit i of a two-subset mask is set when texel i is in subset
// 1; a three-subset row gives each texel's subset.
const std::uint16_t kWantPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};
// Each row of four texels left to right, the top row first.
const char* const kWantPartitions3[64] = {
    "0011001102212222", "0001001122112221", "0000200122112211", "0222002200110111",
    "0000000011221122", "0011001100220022", "0022002211111111", "0011001122112211",
    "0000000011112222", "0000111111112222", "0000111122222222", "0012001200120012",
    "0112011201120112", "0122012201220122", "0011011211221222", "0011200122002220",
    "0001001101121122", "0111001120012200", "0000112211221122", "0022002200221111",
    "0111011102220222", "0001000122212221", "0000001101220122", "0000110022102210",
    "0122012200110000", "0012001211222222", "0110122112210110", "0000011012211221",
    "0022110211020022", "0110011020022222", "0011012201220011", "0000200022112221",
    "0000000211221222", "0222002200120011", "0011001200220222", "0120012001200120",
    "0000111122220000", "0120120120120120", "0120201212010120", "0011220011220011",
    "0011112222000011", "0101010122222222", "0000000021212121", "0022112200221122",
    "0022001100220011", "0220122102201221", "0101222222220101", "0000212121212121",
    "0101010101012222", "0222011102220111", "0002111200021112", "0000211221122112",
    "0222011101110222", "0002111211120002", "0110011001102222", "0000000021122112",
    "0110011022222222", "0022001100110022", "0022112211220022", "0000000000002112",
    "0002000100020001", "0222122202221222", "0101222222222222", "0111201122012220",
};
const std::uint8_t kWantAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
    15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6,
    6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
};
const std::uint8_t kWantAnchor3a[64] = {
    3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3,
    3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
    8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15,
    3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3,
};
const std::uint8_t kWantAnchor3b[64] = {
    15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8,
    15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
    15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8,
    15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8,
};

TEST(BcModes, PartitionAndAnchorTablesAreTheFormats) {
    for (int p = 0; p < 64; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(kPartitions2[p], kWantPartitions2[p]);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ((kPartitions3[p] >> (2 * i)) & 3, std::uint32_t(kWantPartitions3[p][i] - '0')) << i;
        EXPECT_EQ(kAnchor2[p], kWantAnchor2[p]);
        EXPECT_EQ(kAnchor3a[p], kWantAnchor3a[p]);
        EXPECT_EQ(kAnchor3b[p], kWantAnchor3b[p]);
    }
}

using Rgba = std::array<std::uint8_t, 4>;

// Index fields of texels 0 to 15: `bits` each, one less at the anchors.
void put_indices(BitWriter& w, std::initializer_list<unsigned> idx, unsigned bits,
                 std::initializer_list<unsigned> anchors) {
    unsigned i = 0;
    for (unsigned v : idx) {
        bool anchor = false;
        for (unsigned a : anchors) anchor |= a == i;
        w.put(v, anchor ? bits - 1 : bits);
        ++i;
    }
}

// Texels by hand, for example: mode 0 texel 1, in subset 0 of partition 14,
// index 7, is endpoint 1 (R 0, G 15, B 8, p-bit 0): G = 15 << 1 = 30, expanded
// from 5 bits as 30 << 3 | 30 >> 2 = 247; B = 16 -> 132. Mode 3 texel 8, the
// anchor of subset 1 (two-subset partition 21 has its anchor at 8), index 0
// in one bit: endpoint (10, 100, 33) with p-bit 0 is 8 bits as it stands,
// (20, 200, 66). Mode 7 texel 1, subset 1 of partition 40, index 1 (weight
// 21) between (7, 22, 31, 12) with p-bit 1 and (24, 9, 0, 27) with p-bit 0:
// R 15 -> 60 and 48 -> 195, (43 * 60 + 21 * 195 + 32) >> 6 = 104; A 25 -> 101
// and 54 -> 219, (43 * 101 + 21 * 219 + 32) >> 6 = 140.
TEST(BcModes, Bc7ModesWithThreeSubsetsAndTheRest) {
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> fields;
        std::array<Rgba, 16> texels;
    };
    const Case cases[] = {
        {"mode 0: three subsets (partition 14 of its 16), 4-bit colours, a p-bit per endpoint, 3-bit indices",
         [](BitWriter& w) {
             w.put(1u << 0, 1);  // mode 0
             w.put(14, 4);       // partition
             w.put(15, 4).put(0, 4).put(3, 4).put(12, 4).put(8, 4).put(1, 4);  // R
             w.put(0, 4).put(15, 4).put(9, 4).put(3, 4).put(8, 4).put(14, 4);  // G
             w.put(7, 4).put(8, 4).put(12, 4).put(1, 4).put(0, 4).put(15, 4);  // B
             w.put(1, 1).put(0, 1).put(0, 1).put(1, 1).put(1, 1).put(1, 1);  // p-bits
             // indices; anchors {0, 3, 15} with one bit less
             put_indices(w, {0, 7, 1, 3, 6, 5, 2, 4, 3, 7, 0, 1, 5, 6, 7, 0}, 3, {0, 3, 15});
         },
         {{{255, 8, 123, 255}, {0, 247, 132, 255}, {71, 135, 174, 255}, {115, 110, 125, 255},
          {36, 213, 131, 255}, {162, 83, 73, 255}, {93, 122, 149, 255}, {73, 197, 151, 255},
          {115, 110, 125, 255}, {206, 57, 24, 255}, {140, 140, 8, 255}, {124, 154, 43, 255},
          {162, 83, 73, 255}, {40, 225, 220, 255}, {24, 239, 255, 255}, {140, 140, 8, 255}}}},
        {"mode 2: three subsets (partition 37), 5-bit colours, no p-bits, 2-bit indices",
         [](BitWriter& w) {
             w.put(1u << 2, 3);  // mode 2
             w.put(37, 6);       // partition
             w.put(31, 5).put(0, 5).put(5, 5).put(26, 5).put(16, 5).put(1, 5);  // R
             w.put(0, 5).put(31, 5).put(17, 5).put(2, 5).put(16, 5).put(30, 5);  // G
             w.put(10, 5).put(20, 5).put(29, 5).put(3, 5).put(0, 5).put(31, 5);  // B
             // indices; anchors {0, 10, 8} with one bit less
             put_indices(w, {0, 3, 1, 2, 2, 1, 3, 0, 1, 0, 0, 3, 3, 2, 0, 1}, 2, {0, 10, 8});
         },
         {{{255, 0, 82, 255}, {214, 16, 24, 255}, {91, 170, 84, 255}, {84, 171, 138, 255},
          {157, 57, 95, 255}, {91, 170, 84, 255}, {0, 255, 165, 255}, {41, 140, 239, 255},
          {91, 170, 84, 255}, {255, 0, 82, 255}, {41, 140, 239, 255}, {8, 247, 255, 255},
          {0, 255, 165, 255}, {157, 57, 95, 255}, {132, 132, 0, 255}, {171, 84, 109, 255}}}},
        {"mode 3: two subsets (partition 21), 7-bit colours, a p-bit per endpoint, 2-bit indices",
         [](BitWriter& w) {
             w.put(1u << 3, 4);  // mode 3
             w.put(21, 6);       // partition
             w.put(127, 7).put(0, 7).put(10, 7).put(90, 7);  // R
             w.put(0, 7).put(127, 7).put(100, 7).put(20, 7);  // G
             w.put(64, 7).put(63, 7).put(33, 7).put(120, 7);  // B
             w.put(1, 1).put(0, 1).put(0, 1).put(1, 1);  // p-bits
             // indices; anchors {0, 8} with one bit less
             put_indices(w, {0, 3, 2, 1, 1, 0, 3, 2, 0, 3, 1, 0, 3, 1, 0, 1}, 2, {0, 8});
         },
         {{{255, 1, 129, 255}, {0, 254, 126, 255}, {84, 171, 127, 255}, {171, 84, 128, 255},
          {73, 148, 123, 255}, {255, 1, 129, 255}, {0, 254, 126, 255}, {84, 171, 127, 255},
          {20, 200, 66, 255}, {181, 41, 241, 255}, {171, 84, 128, 255}, {255, 1, 129, 255},
          {181, 41, 241, 255}, {73, 148, 123, 255}, {20, 200, 66, 255}, {171, 84, 128, 255}}}},
        {"mode 7: two subsets (partition 40), 5-bit colours and alphas, a p-bit per endpoint, 2-bit indices",
         [](BitWriter& w) {
             w.put(1u << 7, 8);  // mode 7
             w.put(40, 6);       // partition
             w.put(31, 5).put(0, 5).put(7, 5).put(24, 5);  // R
             w.put(2, 5).put(29, 5).put(22, 5).put(9, 5);  // G
             w.put(16, 5).put(15, 5).put(31, 5).put(0, 5);  // B
             w.put(31, 5).put(3, 5).put(12, 5).put(27, 5);  // A
             w.put(1, 1).put(0, 1).put(1, 1).put(0, 1);  // p-bits
             // indices; anchors {0, 2} with one bit less
             put_indices(w, {0, 1, 0, 3, 3, 2, 1, 0, 1, 3, 0, 2, 2, 0, 3, 1}, 2, {0, 2});
         },
         {{{255, 20, 134, 255}, {104, 146, 171, 140}, {60, 182, 255, 101}, {195, 73, 0, 219},
          {0, 235, 121, 24}, {84, 164, 125, 100}, {104, 146, 171, 140}, {60, 182, 255, 101},
          {104, 146, 171, 140}, {195, 73, 0, 219}, {255, 20, 134, 255}, {84, 164, 125, 100},
          {151, 109, 84, 180}, {60, 182, 255, 101}, {195, 73, 0, 219}, {171, 91, 130, 179}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        c.fields(w);
        ASSERT_EQ(w.pos, 128u);
        std::uint8_t px[64];
        std::memset(px, 0xEE, sizeof px);
        decode_bc7(w.b.data(), px, 16);
        for (int i = 0; i < 16; ++i) {
            const Rgba got{px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]};
            EXPECT_EQ(got, c.texels[i]) << "texel " << i;
        }
    }
}

// Every BC6H mode, unsigned: a block made from endpoint fields laid out by the
// mode's bit table (values below, deltas as stored), and the half-float bit
// patterns of its 16 texels (R, G, B each). For a delta mode an endpoint is
// (base + sign-extended delta) masked to the base's width; each one is
// unquantised to 16 bits (0 stays 0, the top value gives 0xFFFF, others
// ((x << 16) + 0x8000) >> bits), interpolated with the 3-bit (two regions) or
// 4-bit (one region) weights and finished as (v * 31) >> 6. For example mode
// 0x00 texel 2 (region 0, index 0): r0 962 -> (962 << 16 + 0x8000) >> 10 =
// 61600 -> 61600 * 31 >> 6 = 29837 = 0x748D.
struct Bc6hCase {
    std::uint8_t mode;
    std::array<std::uint8_t, 16> block;
    std::array<std::uint16_t, 48> halves;
};
const Bc6hCase kBc6hCases[] = {
    // mode 0x00: r0 962, g0 372, b0 622, r1 12, g1 26, b1 16, r2 15, g2 31, b2 22, r3 26, g3 13, b3 19; partition 13
    //   indices [2, 7, 0, 7, 2, 3, 6, 0, 7, 0, 7, 1, 2, 5, 6, 2]
    {0x00, {0x5C, 0x78, 0xBA, 0xDC, 0x64, 0x5E, 0x6F, 0xD8, 0x1E, 0xAD, 0x79, 0x5C, 0x33, 0x8E, 0x47, 0xB5},
     {0x74F6, 0x2CE7, 0x4AD6, 0x7601, 0x2C61, 0x4971, 0x748D, 0x2D1B, 0x4B61, 0x7601, 0x2C61, 0x4971,
      0x74F6, 0x2CE7, 0x4AD6, 0x752A, 0x2CCD, 0x4A90, 0x75CD, 0x2C7B, 0x49B7, 0x748D, 0x2D1B, 0x4B61,
      0x73D3, 0x2EAE, 0x49CE, 0x765E, 0x2CFC, 0x4A2B, 0x73D3, 0x2EAE, 0x49CE, 0x7602, 0x2D39, 0x4A1E,
      0x75A7, 0x2D76, 0x4A11, 0x748A, 0x2E34, 0x49E8, 0x742F, 0x2E71, 0x49DB, 0x75A7, 0x2D76, 0x4A11}},
    // mode 0x01: r0 88, g0 51, b0 83, r1 54, g1 53, b1 40, r2 27, g2 52, b2 29, r3 26, g3 5, b3 28; partition 31
    //   indices [0, 7, 2, 7, 0, 0, 3, 3, 7, 5, 2, 3, 5, 7, 2, 4]
    {0x01, {0x05, 0xCB, 0x99, 0xA7, 0xB5, 0xA9, 0x2E, 0xB4, 0x37, 0xED, 0x73, 0x0F, 0x6C, 0xAF, 0xD6, 0x8B},
     {0x55BC, 0x31E4, 0x50E4, 0x4C0C, 0x273C, 0x39A4, 0x6F9E, 0x2AE5, 0x6CB6, 0x6EEC, 0x36BC, 0x6C04,
      0x6FE4, 0x2644, 0x6CFC, 0x55BC, 0x31E4, 0x50E4, 0x51A5, 0x2D65, 0x4715, 0x6F7B, 0x2D36, 0x6C93,
      0x6EEC, 0x36BC, 0x6C04, 0x4EC5, 0x2A3B, 0x402E, 0x5302, 0x2EE4, 0x4A5A, 0x6F7B, 0x2D36, 0x6C93,
      0x6F31, 0x321A, 0x6C49, 0x6EEC, 0x36BC, 0x6C04, 0x5302, 0x2EE4, 0x4A5A, 0x5022, 0x2BBA, 0x4373}},
    // mode 0x02: r0 1586, g0 1381, b0 1374, r1 29, g1 5, b1 4, r2 21, g2 6, b2 2, r3 6, g3 5, b3 0; partition 5
    //   indices [1, 7, 7, 0, 0, 1, 3, 4, 3, 7, 4, 7, 6, 6, 3, 0]
    {0x02, {0x42, 0xC6, 0xB2, 0xBC, 0xEA, 0xAD, 0x2A, 0x4A, 0x2A, 0xA3, 0xF4, 0x03, 0x19, 0x77, 0xDE, 0x1E},
     {0x6008, 0x53B0, 0x5341, 0x5FE0, 0x53F2, 0x5376, 0x606B, 0x53F2, 0x5338, 0x5F64, 0x5402, 0x5357,
      0x600E, 0x53A5, 0x5338, 0x5F89, 0x5400, 0x5353, 0x5FD3, 0x53FB, 0x534A, 0x5FFC, 0x53F9, 0x5345,
      0x5FFB, 0x53C6, 0x5352, 0x606B, 0x53F2, 0x5338, 0x5FFC, 0x53F9, 0x5345, 0x606B, 0x53F2, 0x5338,
      0x6046, 0x53F5, 0x533D, 0x6046, 0x53F5, 0x533D, 0x5FD3, 0x53FB, 0x534A, 0x5F64, 0x5402, 0x5357}},
    // mode 0x06: r0 1234, g0 1239, b0 1140, r1 4, g1 16, b1 3, r2 15, g2 13, b2 6, r3 12, g3 11, b3 7; partition 44
    //   indices [2, 7, 0, 7, 0, 0, 3, 0, 2, 3, 1, 2, 3, 7, 2, 2]
    {0x06, {0x46, 0x9A, 0x6B, 0xE8, 0xA0, 0x1A, 0xDE, 0xD9, 0x7E, 0x86, 0x7D, 0x0E, 0x0C, 0x5A, 0xB4, 0x4B},
     {0x4AD8, 0x4AA3, 0x4521, 0x4AFC, 0x4A14, 0x453C, 0x4AE2, 0x4A7C, 0x4528, 0x4A9B, 0x4BC8, 0x4571,
      0x4ABE, 0x4B0C, 0x450D, 0x4A94, 0x4BC3, 0x4573, 0x4AA8, 0x4BD1, 0x456D, 0x4AAF, 0x4BD5, 0x456A,
      0x4A8D, 0x4BBF, 0x4575, 0x4A8D, 0x4BBF, 0x4575, 0x4AAF, 0x4BD5, 0x456A, 0x4A8D, 0x4BBF, 0x4575,
      0x4A8D, 0x4BBF, 0x4575, 0x4A9B, 0x4BC8, 0x4571, 0x4AA8, 0x4BD1, 0x456D, 0x4AA8, 0x4BD1, 0x456D}},
    // mode 0x0A: r0 355, g0 513, b0 427, r1 0, g1 3, b1 11, r2 10, g2 0, b2 7, r3 8, g3 0, b3 11; partition 18
    //   indices [0, 7, 0, 3, 3, 7, 2, 7, 2, 4, 7, 7, 7, 0, 7, 6]
    {0x0A, {0x6A, 0xAC, 0x00, 0x57, 0x03, 0x60, 0x84, 0xE5, 0x34, 0x54, 0x72, 0x6C, 0xD7, 0xE5, 0x7F, 0xDC},
     {0x1586, 0x1F17, 0x19E2, 0x1586, 0x1F45, 0x1A8C, 0x1586, 0x1F17, 0x19E2, 0x1586, 0x1F2B, 0x1A2A,
      0x1586, 0x1F2B, 0x1A2A, 0x1586, 0x1F45, 0x1A8C, 0x1586, 0x1F24, 0x1A12, 0x1586, 0x1F45, 0x1A8C,
      0x1520, 0x1F17, 0x1A60, 0x1586, 0x1F32, 0x1A45, 0x1586, 0x1F45, 0x1A8C, 0x1586, 0x1F45, 0x1A8C,
      0x150A, 0x1F17, 0x1A8C, 0x1529, 0x1F17, 0x1A4E, 0x150A, 0x1F17, 0x1A8C, 0x1586, 0x1F3F, 0x1A75}},
    // mode 0x0E: r0 136, g0 214, b0 164, r1 19, g1 25, b1 12, r2 11, g2 22, b2 29, r3 0, g3 7, b3 21; partition 60
    //   indices [0, 7, 0, 0, 7, 0, 7, 0, 6, 5, 0, 5, 4, 2, 3, 0]
    {0x0E, {0x0E, 0x51, 0x6B, 0x49, 0x9D, 0x2C, 0x3F, 0xA6, 0x57, 0x80, 0x77, 0xE0, 0x38, 0x5C, 0x94, 0x1A},
     {0x209D, 0x33B5, 0x283F, 0x1DE9, 0x3241, 0x2ABF, 0x210F, 0x33F3, 0x27D7, 0x23B9, 0x3187, 0x271D,
      0x1DE9, 0x3241, 0x2ABF, 0x23B9, 0x3187, 0x271D, 0x210F, 0x35A5, 0x252D, 0x23B9, 0x3187, 0x271D,
      0x22F9, 0x32AF, 0x2691, 0x2299, 0x3343, 0x264B, 0x2359, 0x321B, 0x26D7, 0x202C, 0x3378, 0x28A8,
      0x2359, 0x321B, 0x26D7, 0x1ECB, 0x32BB, 0x29ED, 0x1E5A, 0x327E, 0x2A56, 0x210F, 0x33F3, 0x27D7}},
    // mode 0x12: r0 220, g0 34, b0 68, r1 22, g1 1, b1 21, r2 39, g2 16, b2 31, r3 20, g3 23, b3 29; partition 27
    //   indices [3, 7, 2, 7, 0, 0, 1, 5, 6, 2, 1, 0, 6, 0, 4, 3]
    {0x12, {0x92, 0x7B, 0x91, 0x89, 0xB6, 0x20, 0xBC, 0xEA, 0x4F, 0x6A, 0x7F, 0x0F, 0xA4, 0x56, 0x60, 0x70},
     {0x6F4C, 0x10EA, 0x1EEE, 0x7576, 0x1132, 0x1BDA, 0x64D3, 0x09EA, 0x206C, 0x747E, 0x0C5A, 0x1FBA,
      0x6ACE, 0x10B6, 0x212E, 0x5EB2, 0x08F6, 0x20B2, 0x61C2, 0x0970, 0x208F, 0x7276, 0x110F, 0x1D59,
      0x73F6, 0x1120, 0x1C99, 0x64D3, 0x09EA, 0x206C, 0x61C2, 0x0970, 0x208F, 0x6ACE, 0x10B6, 0x212E,
      0x716D, 0x0BDF, 0x1FDC, 0x5EB2, 0x08F6, 0x20B2, 0x70F7, 0x10FD, 0x1E19, 0x6F4C, 0x10EA, 0x1EEE}},
    // mode 0x16: r0 60, g0 162, b0 70, r1 13, g1 13, b1 27, r2 6, g2 34, b2 27, r3 10, g3 29, b3 0; partition 3
    //   indices [0, 7, 0, 7, 7, 2, 0, 4, 4, 5, 7, 1, 6, 6, 4, 2]
    {0x16, {0x96, 0x47, 0xD1, 0x8C, 0x68, 0xA5, 0xE9, 0x6D, 0x0D, 0x65, 0x70, 0xFC, 0x02, 0xD9, 0xC7, 0xA6},
     {0x1D4E, 0x4EB6, 0x2226, 0x239A, 0x5502, 0x1FBA, 0x1D4E, 0x4EB6, 0x2226, 0x2226, 0x5CC2, 0x2226,
      0x239A, 0x5502, 0x1FBA, 0x1F13, 0x507B, 0x2177, 0x2036, 0x402E, 0x1FBA, 0x2154, 0x50B3, 0x2120,
      0x20F1, 0x5259, 0x20BF, 0x21D4, 0x533C, 0x2068, 0x2226, 0x5CC2, 0x2226, 0x207B, 0x4432, 0x2011,
      0x22B7, 0x541F, 0x2011, 0x21E0, 0x58BD, 0x21CE, 0x2154, 0x50B3, 0x2120, 0x20C1, 0x4837, 0x2068}},
    // mode 0x1A: r0 116, g0 121, b0 183, r1 14, g1 26, b1 59, r2 19, g2 18, b2 24, r3 29, g3 3, b3 32; partition 50
    //   indices [3, 7, 0, 6, 2, 5, 2, 2, 1, 7, 0, 4, 4, 3, 6, 4]
    {0x1A, {0x9A, 0xCE, 0x3C, 0x6F, 0x73, 0x44, 0x9B, 0x1D, 0xA7, 0x4E, 0x7E, 0x58, 0x55, 0x39, 0xC8, 0x99},
     {0x3B4A, 0x39A0, 0x57DC, 0x3F36, 0x37F2, 0x5676, 0x386E, 0x3ADA, 0x58E2, 0x3E41, 0x385A, 0x56CD,
      0x3A56, 0x3A08, 0x5833, 0x3D4D, 0x38C3, 0x5724, 0x3A56, 0x3A08, 0x5833, 0x3D4D, 0x38C3, 0x5724,
      0x3222, 0x3412, 0x6482, 0x3F36, 0x37F2, 0x5676, 0x386E, 0x3ADA, 0x58E2, 0x3C59, 0x392B, 0x577B,
      0x34EE, 0x38D4, 0x54D3, 0x342D, 0x378B, 0x5910, 0x364B, 0x3B25, 0x4D32, 0x3C59, 0x392B, 0x577B}},
    // mode 0x1E: r0 23, g0 61, b0 46, r1 3, g1 48, b1 8, r2 17, g2 12, b2 54, r3 41, g3 24, b3 9; partition 22
    //   indices [2, 7, 0, 3, 6, 2, 3, 7, 2, 1, 7, 1, 7, 0, 2, 6]
    {0x1E, {0xFE, 0xDA, 0x5E, 0x5C, 0x19, 0x18, 0x46, 0xC4, 0xA2, 0xD4, 0x7A, 0xCC, 0xDA, 0xCD, 0x73, 0xC8},
     {0x22A2, 0x7012, 0x4563, 0x06C8, 0x5DF8, 0x1078, 0x2D88, 0x7728, 0x5A18, 0x1D2F, 0x6C87, 0x3B08,
      0x0C3B, 0x6182, 0x1AD2, 0x22A2, 0x7012, 0x4563, 0x1D2F, 0x6C87, 0x3B08, 0x06C8, 0x5DF8, 0x1078,
      0x2EFC, 0x1EC2, 0x5112, 0x2815, 0x739D, 0x4FBD, 0x06C8, 0x5DF8, 0x1078, 0x2815, 0x739D, 0x4FBD,
      0x5068, 0x2F78, 0x1268, 0x21E8, 0x1838, 0x6998, 0x22A2, 0x7012, 0x4563, 0x0C3B, 0x6182, 0x1AD2}},
    // mode 0x03: r0 200, g0 456, b0 480, r1 336, g1 605, b1 282; one region
    //   indices [6, 15, 0, 10, 13, 10, 10, 7, 0, 8, 12, 4, 8, 5, 8, 6]
    {0x03, {0x03, 0x19, 0xE4, 0xC0, 0x83, 0xAA, 0x4B, 0x8D, 0xFC, 0xA0, 0xAD, 0x7A, 0x80, 0x4C, 0x58, 0x68},
     {0x1EF8, 0x3E9B, 0x3071, 0x28BF, 0x4952, 0x2235, 0x1847, 0x3747, 0x3A2F, 0x2358, 0x4366, 0x2A13,
      0x266E, 0x46C8, 0x2594, 0x2358, 0x4366, 0x2A13, 0x2358, 0x4366, 0x2A13, 0x1FFF, 0x3FBC, 0x2EF2,
      0x1847, 0x3747, 0x3A2F, 0x2107, 0x40DD, 0x2D72, 0x2567, 0x45A8, 0x2714, 0x1CA7, 0x3C12, 0x33D1,
      0x2107, 0x40DD, 0x2D72, 0x1DAE, 0x3D33, 0x3251, 0x2107, 0x40DD, 0x2D72, 0x1EF8, 0x3E9B, 0x3071}},
    // mode 0x07: r0 540, g0 1755, b0 782, r1 128, g1 133, b1 237; one region
    //   indices [4, 15, 0, 13, 13, 1, 15, 4, 8, 11, 14, 11, 9, 15, 14, 1]
    {0x07, {0x87, 0xC3, 0x6D, 0x1D, 0x06, 0xA4, 0xD0, 0x76, 0xF8, 0xD0, 0x1D, 0x4F, 0xB8, 0xBE, 0xF9, 0x1E},
     {0x22C8, 0x6C6E, 0x3330, 0x2879, 0x7257, 0x3DBA, 0x20B9, 0x6A4A, 0x2F60, 0x2762, 0x7136, 0x3BB5,
      0x2762, 0x7136, 0x3BB5, 0x2135, 0x6ACB, 0x3046, 0x2879, 0x7257, 0x3DBA, 0x22C8, 0x6C6E, 0x3330,
      0x24D7, 0x6E91, 0x3700, 0x266A, 0x7034, 0x39EA, 0x27FD, 0x71D6, 0x3CD4, 0x266A, 0x7034, 0x39EA,
      0x2553, 0x6F12, 0x37E5, 0x2879, 0x7257, 0x3DBA, 0x27FD, 0x71D6, 0x3CD4, 0x2135, 0x6ACB, 0x3046}},
    // mode 0x0B: r0 2323, g0 1533, b0 3136, r1 253, g1 184, b1 248; one region
    //   indices [5, 15, 0, 8, 6, 5, 14, 14, 10, 0, 4, 3, 13, 1, 9, 2]
    {0x0B, {0x6B, 0xA2, 0xFE, 0x80, 0xE8, 0x0F, 0x57, 0xFC, 0xFB, 0x80, 0x56, 0xEE, 0x0A, 0x34, 0x1D, 0x29},
     {0x464F, 0x2DB5, 0x5EDF, 0x463F, 0x2C3E, 0x5EB5, 0x4657, 0x2E6C, 0x5EF3, 0x464B, 0x2D44, 0x5ED2,
      0x464D, 0x2D89, 0x5EDA, 0x464F, 0x2DB5, 0x5EDF, 0x4641, 0x2C61, 0x5EB9, 0x4641, 0x2C61, 0x5EB9,
      0x4647, 0x2CF5, 0x5ECA, 0x4657, 0x2E6C, 0x5EF3, 0x4650, 0x2DD8, 0x5EE3, 0x4652, 0x2DFB, 0x5EE7,
      0x4643, 0x2C8D, 0x5EBE, 0x4655, 0x2E49, 0x5EF0, 0x4649, 0x2D21, 0x5ECF, 0x4653, 0x2E1E, 0x5EEB}},
    // mode 0x0F: r0 10763, g0 62880, b0 60627, r1 6, g1 7, b1 10; one region
    //   indices [4, 15, 0, 1, 6, 15, 7, 9, 10, 8, 10, 1, 4, 8, 11, 11]
    {0x0F, {0x6F, 0x41, 0xD0, 0xA6, 0x31, 0xEA, 0x5E, 0xBD, 0xF9, 0x10, 0xF6, 0x97, 0x8A, 0x1A, 0x84, 0xBB},
     {0x145E, 0x76FA, 0x72B5, 0x1460, 0x76FC, 0x72B3, 0x145D, 0x76F9, 0x72B6, 0x145D, 0x76F9, 0x72B6,
      0x145E, 0x76FA, 0x72B5, 0x1460, 0x76FC, 0x72B3, 0x145E, 0x76FA, 0x72B4, 0x145F, 0x76FB, 0x72B4,
      0x145F, 0x76FB, 0x72B4, 0x145E, 0x76FB, 0x72B4, 0x145F, 0x76FB, 0x72B4, 0x145D, 0x76F9, 0x72B6,
      0x145E, 0x76FA, 0x72B5, 0x145E, 0x76FB, 0x72B4, 0x145F, 0x76FB, 0x72B4, 0x145F, 0x76FB, 0x72B4}},
};

TEST(BcModes, Bc6hEveryModeLayout) {
    std::uint8_t seen[32] = {};
    for (const Bc6hCase& c : kBc6hCases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << int(c.mode));
        ++seen[c.mode];
        const unsigned bits = (c.block[0] & 2) ? 5 : 2;
        ASSERT_EQ(c.block[0] & ((1u << bits) - 1), c.mode);
        std::uint16_t got[48];
        decode_bc6h_half(c.block.data(), got);
        for (int i = 0; i < 48; ++i) EXPECT_EQ(got[i], c.halves[i]) << "texel " << i / 3 << " channel " << i % 3;
        float f[48];
        decode_bc6h(c.block.data(), f, 12);
        for (int i = 0; i < 48; ++i) EXPECT_EQ(f[i], half_to_float(c.halves[i])) << i;
    }
    for (std::uint8_t m : {0x00, 0x01, 0x02, 0x06, 0x0A, 0x0E, 0x12, 0x16, 0x1A, 0x1E, 0x03, 0x07, 0x0B, 0x0F})
        EXPECT_EQ(seen[m], 1) << int(m);
}


// The reference of one mip, one block after the other on this thread: each
// block's texels from the block decoder, turned into RGBA8 as each format
// asks (BC4 grey with alpha 255, BC5 red and green with blue and alpha 255,
// BC6H through the sRGB encoding with alpha 255), then cropped.
std::vector<std::uint8_t> reference_mip(BcFormat f, std::uint32_t w, std::uint32_t h,
                                        const std::vector<std::uint8_t>& data) {
    const std::uint32_t bx = (w + 3) / 4, by = (h + 3) / 4, bytes = bc_block_bytes(f);
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    for (std::uint32_t r = 0; r < by; ++r) {
        for (std::uint32_t c = 0; c < bx; ++c) {
            const std::uint8_t* block = data.data() + (std::size_t(r) * bx + c) * bytes;
            std::uint8_t px[64];
            switch (f) {
                case BcFormat::Bc1: decode_bc1(block, px, 16); break;
                case BcFormat::Bc2: decode_bc2(block, px, 16); break;
                case BcFormat::Bc3: decode_bc3(block, px, 16); break;
                case BcFormat::Bc7: decode_bc7(block, px, 16); break;
                case BcFormat::Bc4: {
                    std::uint8_t v[16];
                    decode_bc4(block, v, 4, 1);
                    for (int i = 0; i < 16; ++i) {
                        px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = v[i];
                        px[4 * i + 3] = 255;
                    }
                    break;
                }
                case BcFormat::Bc5: {
                    std::uint8_t rr[16], gg[16];
                    decode_bc4(block, rr, 4, 1);
                    decode_bc4(block + 8, gg, 4, 1);
                    for (int i = 0; i < 16; ++i) {
                        px[4 * i] = rr[i];
                        px[4 * i + 1] = gg[i];
                        px[4 * i + 2] = px[4 * i + 3] = 255;
                    }
                    break;
                }
                case BcFormat::Bc6h: {
                    float v[48];
                    decode_bc6h(block, v, 12);
                    for (int i = 0; i < 16; ++i) {
                        for (int k = 0; k < 3; ++k) px[4 * i + k] = linear_to_srgb8(v[3 * i + k]);
                        px[4 * i + 3] = 255;
                    }
                    break;
                }
            }
            for (std::uint32_t y = 0; y < 4; ++y)
                for (std::uint32_t x = 0; x < 4; ++x) {
                    const std::uint32_t tx = 4 * c + x, ty = 4 * r + y;
                    if (tx < w && ty < h) std::memcpy(&out[(std::size_t(ty) * w + tx) * 4], &px[(4 * y + x) * 4], 4);
                }
        }
    }
    return out;
}

TEST(BcModes, ThreadedMipDecodeMatchesABlockByBlockReference) {
    // Random blocks reach every BC7 mode and most BC6H ones; sizes cut edge
    // blocks on both sides, and one mip is a single block row.
    struct Size {
        std::uint32_t w, h;
    };
    for (Size s : {Size{250, 130}, Size{37, 61}, Size{64, 4}, Size{3, 3}}) {
        for (BcFormat f : {BcFormat::Bc1, BcFormat::Bc2, BcFormat::Bc3, BcFormat::Bc4, BcFormat::Bc5,
                           BcFormat::Bc6h, BcFormat::Bc7}) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " format " << int(f));
            std::vector<std::uint8_t> data(std::size_t((s.w + 3) / 4) * ((s.h + 3) / 4) * bc_block_bytes(f));
            std::uint32_t x = 777 + s.w;
            for (auto& b : data) {
                x = x * 1664525u + 1013904223u;
                b = static_cast<std::uint8_t>(x >> 24);
            }
            const std::vector<std::uint8_t> want = reference_mip(f, s.w, s.h, data);
            std::vector<std::uint8_t> got;
            platform::pool::with_threads(6, [&] {
                auto r = decode_bc_mip_rgba8(f, s.w, s.h, data);
                ASSERT_TRUE(r.has_value()) << r.error().to_string();
                got = std::move(*r);
            });
            EXPECT_EQ(got, want);
        }
    }
}

}  // namespace
