// RLE chunks: one-byte payloads, in-place and nested command buffers, and
// every command form.

#include <gtest/gtest.h>

#include "trovex/tests/oodle_common.hpp"

using namespace trovex;
using namespace trovex::testing;
using namespace trovex::testenc;

namespace {
template <PointerKind K = PointerKind::Output>
Result<uint64_t> rle(Buffers& buf, uint64_t n, uint64_t dst, uint64_t size, uint64_t scratch_cursor = 0) {
    return decode_rle_chunk<K>(buf.b, 0, n, dst, size, scratch_cursor);
}
}  // namespace

TEST(OodleRle, WorkedPayloads) {
    struct Case {
        Bytes payload;
        Bytes expect;
    };
    Bytes fifteen_zero = {0x41, 0x42};
    fifteen_zero.resize(17, 0);
    Bytes fifteen_7a = {0x41, 0x42};
    fifteen_7a.resize(17, 0x7A);
    const Case cases[] = {
        {{0x00, 0x41, 0x42, 0xFD}, fifteen_zero},
        {{0x00, 0x7A, 0x41, 0x42, 0xFD, 0x01}, fifteen_7a},
        {{0x00, 0x00, 0x09}, Bytes(128, 0)},
        // The word 0x1081: one literal, then two fill bytes.
        {{0x00, 0x55, 0x81, 0x10}, {0x55, 0, 0}},
        // 0x00: fifteen literals and no run.
        {{0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x00}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // The word 0x0201: 128 literals.
        {[] {
             Bytes p = {0x00};
             for (int i = 0; i < 128; ++i) p.push_back(uint8_t(i));
             p.push_back(0x01);
             p.push_back(0x02);
             return p;
         }(),
         [] {
             Bytes e;
             for (int i = 0; i < 128; ++i) e.push_back(uint8_t(i));
             return e;
         }()},
    };
    for (const Case& c : cases) {
        Buffers buf(c.payload, c.expect.size() + 4);
        auto r = rle(buf, c.payload.size(), 2, c.expect.size());
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(*r, c.payload.size());
        EXPECT_EQ(buf.out(2, c.expect.size()), c.expect);
    }
}

TEST(OodleRle, OneBytePayloadFillsTheDestination) {
    for (uint8_t v : {uint8_t(0x00), uint8_t(0x9C)}) {
        Buffers buf({v}, 5000);
        auto r = rle(buf, 1, 0, 4321);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, 1u);
        EXPECT_EQ(buf.out(0, 4321), Bytes(4321, v));
        EXPECT_EQ(buf.output[4321], 0xEE);
    }
}

TEST(OodleRle, Failures) {
    struct Case {
        Bytes payload;
        uint64_t size;
        const char* message;
    };
    const Case cases[] = {
        {{}, 4, "Expected 0 != 0"},
        // Fifteen literals with two bytes left, once the output has room.
        {{0x00, 0x41, 0x42, 0x00}, 20, "Expected 15 <= 2"},
        // A 0x01 that is the buffer's last byte: the cursors cross.
        {{0x00, 0x01}, 4, "Expected Input[2] == Input[1]"},
        // Fewer bytes than the header says, and more.
        {{0x00, 0x41, 0x42, 0xFD}, 18, "Expected Output[17] == Output[18]"},
        {{0x00, 0x41, 0x42, 0xFD}, 16, "Expected 17 <= 16"},
        // A long run larger than the output.
        {{0x00, 0x00, 0x09}, 100, "Expected 128 <= 100"},
        // Long literals: tested against the command end first.
        {{0x00, 0x00, 0x02}, 1000, "Expected 64 <= 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Buffers buf(c.payload, 64);
        auto r = rle(buf, c.payload.size(), 0, c.size);
        EXPECT_ROOT_ERROR(r, c.message);
        if (!r) {
            EXPECT_EQ(r.error().root().context().value_or(""), kIndexContext);
        }
    }
}

TEST(OodleRle, NestedCommandsLandAfterTheStretchBeingFilled) {
    // outer RLE (15 bytes) <- middle RLE (16 zero bytes, in Scratch from 0)
    //                      <- stored commands {0x00, 0x14}: a run of 16, in Scratch from 16.
    const Bytes middle_commands = {0x00, 0x14};
    Bytes middle = compressed_chunk(3, stored_chunk(middle_commands), 16);
    Bytes outer = compressed_chunk(3, middle, 15);
    Buffers buf(outer, 32);
    uint64_t size = 0;
    auto r = decode_entropy_chunk<PointerKind::Output>(buf.b, 0, 0, outer.size(), size, kNoLimit);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(size, 15u);
    EXPECT_EQ(buf.out(0, 16), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEE}));
    EXPECT_EQ((Bytes(buf.scratch.begin() + 16, buf.scratch.begin() + 18)), middle_commands);
}

TEST(OodleRle, RawTailFollowsTheNestedChunk) {
    // Commands split: literals in a nested stored chunk, the command byte raw after it.
    Bytes payload = stored_chunk(Bytes{0x61, 0x62});
    payload.push_back(0xFD);  // two literals, fifteen fill bytes
    Buffers buf(payload, 32);
    auto r = rle(buf, payload.size(), 0, 17);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    Bytes expect = {0x61, 0x62};
    expect.resize(17, 0);
    EXPECT_EQ(buf.out(0, 17), expect);
    // A two-byte command whose word would start before the Scratch buffer.
    Bytes bad = stored_chunk(Bytes{0x10});
    Buffers b2(bad, 32);
    EXPECT_ROOT_ERROR(rle(b2, bad.size(), 0, 4), "oob Scratch[18446744073709551615]..1");
}

TEST(OodleRle, DestinationOutsideItsBuffer) {
    Bytes payload = {0x00, 0x41, 0x42, 0xFD};
    Buffers buf(payload, 10);
    // Output: the copy or fill that passes the end fails; bytes before it stay.
    auto r = rle(buf, payload.size(), 0, 17);
    EXPECT_ROOT_ERROR(r, "(Pointer { index: 2 }, 15)");
    EXPECT_EQ(buf.out(0, 2), (Bytes{0x41, 0x42}));
    // Scratch and Temp: an internal fault.
    EXPECT_FAULT(rle<PointerKind::Scratch>(buf, payload.size(), kWorkBufferSize - 5, 17, kWorkBufferSize), "");
    EXPECT_FAULT(rle<PointerKind::Temp>(buf, payload.size(), kWorkBufferSize - 5, 17), "");
    Buffers one({0x33}, 10);
    EXPECT_ROOT_ERROR(rle(one, 1, 5, 6), "(Pointer { index: 5 }, 6)");
}
