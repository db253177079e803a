// Recursive chunks (lists of sub-chunks) and multi-array blocks.

#include <gtest/gtest.h>

#include "trovex/tests/oodle_common.hpp"

using namespace trovex;
using namespace trovex::testing;
using namespace trovex::testenc;

namespace {

template <PointerKind K = PointerKind::Output>
Result<uint64_t> recursive(Buffers& buf, uint64_t n, uint64_t dst, uint64_t size) {
    return decode_recursive_chunk<K>(buf.b, 0, n, dst, size, 0);
}

// A block laid out by hand: header, stored arrays, control word, index and
// length-class chunks, the length bit stream, then two spare bytes.
Bytes block(uint8_t header, const std::vector<Bytes>& stored, uint16_t control, const Bytes& index,
            const std::optional<Bytes>& classes, const Bytes& bits) {
    Bytes out{header};
    for (const Bytes& s : stored) {
        Bytes c = stored_chunk(s);
        out.insert(out.end(), c.begin(), c.end());
    }
    out.push_back(uint8_t(control));
    out.push_back(uint8_t(control >> 8));
    Bytes ic = stored_chunk(index);
    out.insert(out.end(), ic.begin(), ic.end());
    if (classes) {
        Bytes cc = stored_chunk(*classes);
        out.insert(out.end(), cc.begin(), cc.end());
    }
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

struct Multi {
    Result<uint64_t> used;
    std::vector<ArraySpan> spans;
    uint64_t total = 0;
};
Multi multi(Buffers& buf, uint64_t src_end, size_t n, uint64_t dst = 0, uint64_t dst_end = kNoLimit) {
    Multi m{0, std::vector<ArraySpan>(n), 0};
    m.used = decode_multi_array(buf.b, 0, src_end, dst, dst_end, m.spans, m.total);
    return m;
}

}  // namespace

TEST(OodleRecursive, ListOfStoredChunks) {
    Bytes payload = {0x02, 0x80, 0x03, 1, 2, 3, 0x80, 0x04, 4, 5, 6, 7};
    Buffers buf(payload, 16);
    auto r = recursive(buf, payload.size(), 1, 7);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, 12u);
    EXPECT_EQ(buf.out(0, 9), (Bytes{0xEE, 1, 2, 3, 4, 5, 6, 7, 0xEE}));
}

TEST(OodleRecursive, Failures) {
    struct Case {
        Bytes payload;
        uint64_t size;
        const char* message;
    };
    const Case cases[] = {
        {{0x02, 0x80, 0x01, 1, 0x80}, 3, "Expected 6 <= 5"},
        {{0x80, 0, 0, 0, 0, 0}, 3, "Expected 2 <= 0"},
        {{0x81, 0, 0, 0, 0, 0}, 3, "Expected 2 <= 1"},
        // Sub-chunks that fill 7 of 8 bytes.
        {{0x02, 0x80, 0x03, 1, 2, 3, 0x80, 0x04, 4, 5, 6, 7}, 8, "Expected Output[7] == Output[8]"},
        // A sub-chunk may not pass the room left.
        {{0x02, 0x80, 0x03, 1, 2, 3, 0x80, 0x04, 4, 5, 6, 7}, 6, "Expected 4 <= 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Buffers buf(c.payload, 16);
        EXPECT_ROOT_ERROR(recursive(buf, c.payload.size(), 0, c.size), c.message);
    }
    // In Temp, 10 bytes where 12 are expected.
    Bytes payload = {0x02, 0x80, 0x03, 1, 2, 3, 0x80, 0x07, 4, 5, 6, 7, 8, 9, 10};
    Buffers buf(payload, 16);
    EXPECT_ROOT_ERROR(recursive<PointerKind::Temp>(buf, payload.size(), 0, 12), "Expected Temp[10] == Temp[12]");
}

TEST(OodleRecursive, MultiArrayForms) {
    // 0xC0: no stored arrays, one chunk straight into the destination.
    Bytes direct = {0xC0, 0x80, 0x05, 9, 8, 7, 6, 5};
    Buffers buf(direct, 16);
    auto r = recursive(buf, direct.size(), 0, 5);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, direct.size());
    EXPECT_EQ(buf.out(0, 5), (Bytes{9, 8, 7, 6, 5}));
    // 0x82: a block of two stored arrays (its count bits pass the test of 2).
    Bytes two = block(0x82, {{'a', 'b', 'c'}, {'x', 'y', 'z', 'w'}}, 0, {1, 2, 0}, Bytes{1, 2}, {0x00, 0x00});
    // Lengths 3 (class 1, bit 1) and 4 (class 2, bits 00): forward bit 1, backward bits 00.
    two[two.size() - 2] = 0x80;
    Bytes in = two;
    in.insert(in.end(), 4, 0);
    Buffers b2(in, 16);
    auto r2 = recursive(b2, two.size(), 0, 7);
    ASSERT_TRUE(r2.has_value()) << r2.error().to_string();
    EXPECT_EQ(b2.out(0, 7), (Bytes{'a', 'b', 'c', 'x', 'y', 'z', 'w'}));
    // A block short of the destination size.
    Buffers b3(in, 16);
    EXPECT_ROOT_ERROR(recursive(b3, two.size(), 0, 8), "Expected Output[7] == Output[8]");
}

TEST(OodleMultiArray, TwoChunksWithoutStoredArrays) {
    Bytes in = {0x80, 0x80, 0x02, 1, 2, 0x80, 0x03, 3, 4, 5};
    Buffers buf(in);
    Multi m = multi(buf, in.size(), 2, 10);
    ASSERT_TRUE(m.used.has_value()) << m.used.error().to_string();
    EXPECT_EQ(*m.used, 10u);
    EXPECT_EQ(m.total, 5u);
    EXPECT_EQ(m.spans[0], (ArraySpan{10, 2}));
    EXPECT_EQ(m.spans[1], (ArraySpan{12, 3}));
    EXPECT_EQ((Bytes(buf.temp.begin() + 10, buf.temp.begin() + 15)), (Bytes{1, 2, 3, 4, 5}));
}

TEST(OodleMultiArray, LengthBitStreamFromBothEnds) {
    // Bits 0x80 0xC0: classes 1 and 2 give 3 (forward 1) and 7 (backward 11).
    Bytes two = block(0x82, {Bytes(3, 'a'), Bytes(7, 'b')}, 2, {1, 2, 0}, Bytes{1, 2}, {0x80, 0xC0});
    two.insert(two.end(), {0x11, 0x22});
    Buffers buf(two);
    Multi m = multi(buf, two.size() - 2, 1);
    ASSERT_TRUE(m.used.has_value()) << m.used.error().to_string();
    EXPECT_EQ(*m.used, two.size() - 2);
    EXPECT_EQ((Bytes(buf.temp.begin(), buf.temp.begin() + 10)), (Bytes{'a', 'a', 'a', 'b', 'b', 'b', 'b', 'b', 'b', 'b'}));
    // Classes 1, 2, 1: the third length (2) from the forward half only.
    Bytes three = block(0x82, {Bytes{'a', 'a', 'a', 'c', 'c'}, Bytes(7, 'b')}, 2, {1, 2, 1, 0}, Bytes{1, 2, 1},
                        {0x80, 0xC0});
    three.insert(three.end(), {0x11, 0x22});
    Buffers b3(three);
    Multi m3 = multi(b3, three.size() - 2, 1);
    ASSERT_TRUE(m3.used.has_value()) << m3.used.error().to_string();
    EXPECT_EQ((Bytes(b3.temp.begin(), b3.temp.begin() + 12)),
              (Bytes{'a', 'a', 'a', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'c', 'c'}));
    // Class 0 is always one byte and takes no bits: the class-1 piece after two
    // of them still reads the first bit of the stream (0: two bytes).
    Bytes ones = block(0x81, {Bytes{'p', 'q', 'r', 's'}}, 1, {1, 1, 1, 0}, Bytes{0, 0, 1}, {0x00});
    ones.insert(ones.end(), 4, 0xFF);
    Buffers b1(ones);
    Multi m1 = multi(b1, ones.size() - 4, 1);
    ASSERT_TRUE(m1.used.has_value()) << m1.used.error().to_string();
    EXPECT_EQ(m1.spans[0], (ArraySpan{0, 4}));
    EXPECT_EQ((Bytes(b1.temp.begin(), b1.temp.begin() + 4)), (Bytes{'p', 'q', 'r', 's'}));
}

TEST(OodleMultiArray, PackedIndexes) {
    // 0x31: class 3 (8 to 15 bytes) from array 1; the terminator's length (class 0) is skipped.
    // Lengths: j = 0 forward 3 bits 010 -> 10; j = 1 backward: class 0.
    Bytes stored(10, 'k');
    Bytes in = block(0x81, {stored}, 0x8000 | 1, {0x31, 0x00}, std::nullopt, {0x40});
    in.insert(in.end(), 4, 0);
    Buffers buf(in);
    Multi m = multi(buf, in.size() - 4, 1, 3);
    ASSERT_TRUE(m.used.has_value()) << m.used.error().to_string();
    EXPECT_EQ(m.spans[0], (ArraySpan{3, 10}));
    EXPECT_EQ((Bytes(buf.temp.begin() + 3, buf.temp.begin() + 13)), stored);
    // A last index byte 0x20 has a low nibble of 0 and ends the array; 0x02 does not.
    Bytes ok = block(0x81, {Bytes{'a', 'b', 'c'}}, 0x8000 | 1, {0x11, 0x20}, std::nullopt, {0x80});
    ok.insert(ok.end(), 4, 0);
    Buffers b2(ok);
    Multi m2 = multi(b2, ok.size() - 4, 1);
    ASSERT_TRUE(m2.used.has_value()) << m2.used.error().to_string();
    Bytes bad = block(0x81, {Bytes{'a', 'b', 'c'}}, 0x8000 | 1, {0x11, 0x02}, std::nullopt, {0x80});
    bad.insert(bad.end(), 4, 0);
    Buffers b3(bad);
    EXPECT_ROOT_ERROR(multi(b3, bad.size() - 4, 1).used, "Expected 2 == 0");
}

TEST(OodleMultiArray, Failures) {
    struct Case {
        Bytes in;
        size_t n;
        const char* message;
    };
    auto padded = [](Bytes b) {
        b.insert(b.end(), 4, 0);
        return b;
    };
    const std::vector<Case> cases = {
        {{0x80, 0x80, 0x00}, 1, "Expected 4 <= 3"},
        {{0x7F, 0x80, 0x00, 0x00}, 1, "Expected 0 != 0"},
        {{0x81, 0x80, 0x02, 1, 2}, 1, "Expected 3 <= 0"},
        // An index entry 3 in a block of two stored arrays.
        {padded(block(0x82, {Bytes{'a'}, Bytes{'b'}}, 0, {3, 0}, Bytes{0}, {})), 1, "Expected 3 <= 2"},
        // Pieces that leave two bytes of array 2 unused.
        {padded(block(0x82, {Bytes{'a'}, Bytes{'b', 'c', 'd'}}, 0, {1, 2, 0}, Bytes{0, 0}, {})), 1, "Expected 2 == 0"},
        // A piece longer than what its stored array has left.
        {padded(block(0x81, {Bytes{'a', 'b'}}, 1, {1, 0}, Bytes{1}, {0x80})), 1, "Expected 3 <= 2"},
        // A length class above 16.
        {padded(block(0x81, {Bytes(20, 'a')}, 0, {1, 0}, Bytes{17}, {})), 1, "Expected 17 <= 16"},
        // A length bit stream longer than the block.
        {padded(block(0x81, {Bytes(4, 'a')}, 50, {1, 0}, Bytes{2}, {})), 1, "Expected 50 <= 0"},
        // An index stream larger than the stored bytes (peeked against T = 1).
        {padded(block(0x81, {Bytes{'a'}}, 0, {1, 0}, Bytes{0}, {})), 1, "Expected 2 <= 1"},
        // Two output arrays but one terminator: the lengths run out.
        {padded(block(0x81, {Bytes{'a', 'b'}}, 0, {1, 0}, Bytes{}, {})), 2, "Expected 0 < 0"},
        // More output arrays than index entries: the expected class count wraps.
        {padded(block(0x81, {Bytes{'a', 'b'}}, 0, {1, 0}, Bytes{}, {})), 3, "Expected 0 == 18446744073709551615"},
        // The last index entry is not 0.
        {padded(block(0x81, {Bytes{'a', 'b'}}, 0, {1, 1}, Bytes{0}, {})), 1, "Expected 1 == 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Buffers buf(c.in);
        Multi m = multi(buf, c.in.size() >= 8 ? c.in.size() - 4 : c.in.size(), c.n);
        EXPECT_ROOT_ERROR(m.used, c.message);
    }
}

TEST(OodleMultiArray, IndexAndLengthStreamsRunningShortOrLong) {
    // Packed: one terminator for two output arrays; the second finds no entry.
    Bytes none = block(0x81, {Bytes{'a'}}, 0x8000, {0x00}, std::nullopt, {});
    none.insert(none.end(), 4, 0);
    Buffers b1(none);
    EXPECT_ROOT_ERROR(multi(b1, none.size() - 4, 2).used, "Expected 1 < 1");
    // Packed: two terminators for one output array: entries left over.
    Bytes extra = block(0x81, {Bytes{'a', 'b'}}, 0x8000, {0x00, 0x00}, std::nullopt, {});
    extra.insert(extra.end(), 4, 0);
    Buffers b2(extra);
    EXPECT_ROOT_ERROR(multi(b2, extra.size() - 4, 1).used, "Expected 1 == 2");
    // A length bit stream at the very end of Input: the second forward word
    // starts past the buffer.
    Bytes tight = block(0x81, {Bytes(12, 'z')}, 2, {1, 1, 1, 1, 1, 1, 0}, Bytes{1, 1, 1, 1, 1, 1}, {0x00, 0x00});
    Buffers b3(tight);
    const uint64_t vstart = tight.size() - 2;
    EXPECT_ROOT_ERROR(multi(b3, tight.size(), 1).used,
                      fmt::format("oob Input[{}]..{}", vstart + 3, vstart + 7));
}

TEST(OodleMultiArray, PiecesMayNotPassTheDestinationLimit) {
    Bytes in = block(0x81, {Bytes{'p', 'q', 'r', 's'}}, 1, {1, 1, 1, 0}, Bytes{0, 0, 1}, {0x00});
    in.insert(in.end(), 4, 0);
    Buffers buf(in);
    Multi m = multi(buf, in.size() - 4, 1, 10, 11);
    EXPECT_ROOT_ERROR(m.used, "Expected 1 <= 0");
}
