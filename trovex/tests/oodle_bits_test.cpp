// The bit readers, the unary runs and the symbol ranges.

#include <gtest/gtest.h>

#include "trovex/decoder/bit_reader.hpp"
#include "trovex/tests/oodle_common.hpp"

using namespace trovex;
using namespace trovex::testing;
using testenc::Bytes;
using testenc::MsbWriter;

namespace {
// A forward reader started on [start, limit).
BitReader forward(const DecoderBuffers& b, uint64_t start, uint64_t limit) {
    BitReader r = BitReader::at(start, limit);
    EXPECT_TRUE(r.refill(b).has_value());
    return r;
}
}  // namespace

TEST(OodleBits, ForwardReaderPastItsLimitReadsZeros) {
    Buffers buf({0xAB, 0xCD, 0xEF, 0x12, 0x34});
    BitReader r = forward(buf.b, 0, 2);
    EXPECT_EQ(r.take(16), 0xABCDu);
    ASSERT_TRUE(r.refill(buf.b).has_value());
    EXPECT_EQ(r.take(24), 0u);  // 0xEF lies at the limit: zero
    // A limit past the end of Input: the load at the buffer's end fails.
    BitReader far = BitReader::at(3, 100);
    auto e = far.refill(buf.b);
    EXPECT_ROOT_ERROR(e, "Pointer { index: 5 }");
}

TEST(OodleBits, BackwardReaderBelowItsLimitReadsZerosEvenPastIndexZero) {
    Buffers buf({0x11, 0x22, 0x33, 0x44});
    BitReader r = BitReader::at(4, 2);
    ASSERT_TRUE(r.refill_backwards(buf.b).has_value());
    // Bytes 3 and 2 load; byte 1 is below the limit and loads as zero.
    EXPECT_EQ(r.take(24), 0x443300u);
    EXPECT_EQ(r.position, 1u);
    // Past index 0 the position wraps; it still lies below the region and
    // loads zeros, so a region that starts at index 0 decodes like any other.
    ASSERT_TRUE(r.refill_backwards(buf.b).has_value());
    EXPECT_EQ(r.take(24), 0u);
    ASSERT_TRUE(r.refill_backwards(buf.b).has_value());
    EXPECT_EQ(r.position, ~uint64_t(0) - 4);
    // A region end past the Input buffer fails at the first load.
    BitReader far = BitReader::at(9, 0);
    EXPECT_ROOT_ERROR(far.refill_backwards(buf.b), "Pointer { index: 8 }");
}

TEST(OodleBits, RefillWithTooManyPendingBitsIsAFault) {
    Buffers buf({1, 2, 3});
    BitReader r{0, 3, 0, 25};
    EXPECT_FAULT(r.refill(buf.b), "assertion failed: self.bitpos <= 24");
}

TEST(OodleBits, WideReads) {
    Buffers buf({0xFF, 0x00, 0xFF, 0x80, 0x01, 0x02});
    BitReader r = forward(buf.b, 0, 6);
    const BitReader before = r;
    auto zero = r.read_bits_wide(buf.b, 0);
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(*zero, 0u);
    EXPECT_EQ(r.window, before.window);
    auto v = r.read_bits_wide(buf.b, 25);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, (0xFF00FFu << 1) | 1u);
    EXPECT_EQ(r.take(7), 0u);
    EXPECT_EQ(r.take(8), 0x01u);
}

TEST(OodleBits, LengthCodes) {
    {
        // Window exactly 2^19: twelve zeros, then nineteen bits.
        Buffers buf({0x00, 0x08, 0x00, 0x00, 0x00, 0x00});
        BitReader r{3, 6, 1u << 19, 0};
        auto v = r.read_length_code(buf.b);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, (1u << 18) - 64);
        BitReader low{3, 6, (1u << 19) - 1, 0};
        EXPECT_FAULT(low.read_length_code(buf.b), "assertion failed: n <= 12");
    }
    {
        // z = 0: seven bits, the first being the one.
        Buffers buf({0xFF, 0xFF, 0xFF, 0xFF});
        BitReader r = forward(buf.b, 0, 4);
        EXPECT_EQ(*r.read_length_code(buf.b), 127u - 64);
    }
}

TEST(OodleBits, DistanceCodes) {
    // v = 239: eighteen bits and no extra twelve.
    Buffers buf({0x80, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0xFF});
    BitReader r = forward(buf.b, 0, 7);
    auto d = r.read_distance_code(buf.b, 239);
    ASSERT_TRUE(d.has_value());
    const uint32_t x = 0x80004u >> 2;  // the first eighteen bits
    EXPECT_EQ(*d, (((1u << 18) + x) << 4) + 15 - 248);
    // v = 240: four bits, a refill, then twelve.
    BitReader r2 = forward(buf.b, 0, 7);
    auto d2 = r2.read_distance_code(buf.b, 240);
    ASSERT_TRUE(d2.has_value());
    EXPECT_EQ(*d2, (((1u << 4) + 0x8u) << 12) + 0x000u + 0x7EFF00u);
    // A failed load comes back wrapped in a link of its own.
    BitReader far = BitReader::at(0, 100);
    far.window = 0xFFFFFFFF;
    far.bitpos = 0;
    far.position = 7;
    auto e = far.read_bits_wide(buf.b, 8);
    ASSERT_FALSE(e.has_value());
    EXPECT_FALSE(e.error().message().has_value());
    EXPECT_FALSE(e.error().context().has_value());
    ASSERT_NE(e.error().source(), nullptr);
    EXPECT_EQ(root_message(e.error()), "Pointer { index: 7 }");
}

TEST(OodleBits, UnaryRunsAndWhereTheyLeaveTheCursor) {
    struct Case {
        Bytes bytes;
        uint32_t offset;
        uint64_t n;
        Bytes codes;
        uint64_t pos;
        uint32_t bit_offset;
    };
    const Case cases[] = {
        // 1010 0001: codes 0, 1, 4; the last ends on bit 0, so the cursor moves on.
        {{0xA1, 0xFF}, 0, 3, {0, 1, 4}, 1, 0},
        // 0001 1000 with the last wanted code ending on bit 3: offset 5 in the same byte.
        {{0x18, 0xFF}, 0, 2, {3, 0}, 0, 5},
        // A run across zero bytes, with the first two bits already used.
        {{0xC0, 0x00, 0x20}, 2, 1, {6 + 8 + 2}, 2, 3},
        // Only the wanted codes are stored.
        {{0xFF}, 0, 2, {0, 0}, 0, 2},
    };
    for (const Case& c : cases) {
        Buffers buf(c.bytes);
        Bytes out(8, 0xEE);
        BitCursor cur{0, c.bytes.size(), c.offset};
        ASSERT_TRUE(read_unary_runs(buf.b, out, c.n, cur).has_value());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.n), c.codes);
        EXPECT_EQ(out[c.n], 0xEE);
        EXPECT_EQ(cur.position, c.pos);
        EXPECT_EQ(cur.bit_offset, c.bit_offset);
    }
}

TEST(OodleBits, UnaryRunsThatReachTheEnd) {
    Buffers buf({0x00, 0x00, 0x01});
    Bytes out(4);
    BitCursor at_end{3, 3, 0};
    EXPECT_ROOT_ERROR(read_unary_runs(buf.b, out, 1, at_end), "Expected Input[3] < Input[3]");
    BitCursor short_end{0, 2, 0};
    auto e = read_unary_runs(buf.b, out, 1, short_end);
    EXPECT_ROOT_ERROR(e, "Expected Input[2] < Input[2]");
    EXPECT_EQ(e.error().context().value_or(""), kIndexContext);
    // The byte at end - 1 can be used.
    BitCursor fits{0, 3, 0};
    ASSERT_TRUE(read_unary_runs(buf.b, out, 1, fits).has_value());
    EXPECT_EQ(out[0], 23);
}

TEST(OodleBits, UnaryRunOfTwoHundredFiftySixSpillsIntoTheNextCode) {
    // 32 zero bytes, then 1100 0000: codes 256 and 0; the first code's carry
    // adds one to the second, as the word-wise store does.
    Bytes bytes(32, 0);
    bytes.push_back(0xC0);
    Buffers buf(bytes);
    Bytes out(2);
    BitCursor cur{0, bytes.size(), 0};
    ASSERT_TRUE(read_unary_runs(buf.b, out, 2, cur).has_value());
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
}

TEST(OodleBits, SymbolRanges) {
    {
        Buffers buf({0, 0, 0});
        BitReader r = forward(buf.b, 0, 3);
        uint8_t lengths[512] = {};
        auto one = read_symbol_ranges(buf.b, 10, 0, lengths, r);
        ASSERT_TRUE(one.has_value());
        EXPECT_EQ(*one, (std::vector<SymbolRange>{{0, 10}}));
    }
    {
        // extra 1: a gap of class 1 and bits 01: 2^2 - 1 + 1 = 4.
        MsbWriter w;
        w.put(1, 2);
        Bytes bytes = w.finish();
        bytes.resize(4);
        Buffers buf(bytes);
        BitReader r = forward(buf.b, 0, 4);
        uint8_t lengths[512] = {};
        lengths[5] = 1;
        auto ranges = read_symbol_ranges(buf.b, 5, 1, lengths, r);
        ASSERT_TRUE(ranges.has_value());
        EXPECT_EQ(*ranges, (std::vector<SymbolRange>{{4, 5}}));
    }
    {
        // extra 2: a run of 2^1 + 1 = 3, a gap of 2^1 - 1 + 0 = 1, then the rest.
        MsbWriter w;
        w.put(1, 1);
        w.put(0, 1);
        Bytes bytes = w.finish();
        bytes.resize(4);
        Buffers buf(bytes);
        BitReader r = forward(buf.b, 0, 4);
        uint8_t lengths[512] = {};
        lengths[7] = 1;
        lengths[8] = 0;
        auto ranges = read_symbol_ranges(buf.b, 7, 2, lengths, r);
        ASSERT_TRUE(ranges.has_value());
        EXPECT_EQ(*ranges, (std::vector<SymbolRange>{{0, 3}, {4, 4}}));
    }
}

TEST(OodleBits, SymbolRangeChecks) {
    struct Case {
        uint32_t n;
        uint32_t extra;
        std::vector<uint8_t> entries;  // from index n
        Bytes bits;
        const char* message;
    };
    const Bytes ones(5, 0xFF), zeros(5, 0);
    const Case cases[] = {
        {3, 1, {8}, ones, "Expected 8 < 8"},
        {3, 2, {9, 0}, ones, "Expected 9 < 9"},
        {3, 2, {0, 8}, ones, "Expected 8 < 8"},
        // A gap of class 7 with all-one bits reaches 2^8 - 1 + 255 = 510.
        {3, 1, {7}, ones, "Expected 510 < 256"},
        // The runs already use every symbol: the last range would be empty.
        {2, 2, {1, 0}, zeros, "Expected 2 < 2"},
        // A gap of class 2 with bits 011 starts at 10; 247 symbols from there pass 256.
        {247, 1, {2}, {0x60, 0, 0, 0, 0}, "Expected 257 <= 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Buffers buf(c.bits);
        BitReader r = forward(buf.b, 0, 5);
        uint8_t lengths[512] = {};
        for (size_t i = 0; i < c.entries.size(); ++i) lengths[c.n + i] = c.entries[i];
        auto ranges = read_symbol_ranges(buf.b, c.n, c.extra, lengths, r);
        EXPECT_ROOT_ERROR(ranges, c.message);
        if (!ranges) {
            EXPECT_EQ(ranges.error().context().value_or(""), kIndexContext);
        }
    }
}
