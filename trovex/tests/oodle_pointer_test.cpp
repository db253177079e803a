// The bounded cursor, the block and match copies, and the check family.

#include <gtest/gtest.h>

#include <cstring>

#include "trovex/tests/oodle_common.hpp"

using namespace trovex;
using namespace trovex::testing;

namespace {
using testenc::Bytes;
Bytes seq(size_t n) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i + 1);
    return v;
}
}  // namespace

TEST(OodlePointer, PrintedForms) {
    EXPECT_EQ((Pointer{PointerKind::Output, 4096}).display(), "Output[4096]");
    EXPECT_EQ((Pointer{PointerKind::Scratch, 17}).display(), "Scratch[17]");
    EXPECT_EQ((Pointer{PointerKind::Temp, 4096}).debug(), "Pointer { index: 4096 }");
    EXPECT_EQ(show_debug_pair(4096, 16), "(Pointer { index: 4096 }, 16)");
}

TEST(OodlePointer, ByteReadsAndWritesAtTheBufferEnd) {
    Buffers buf(seq(10), 8);
    auto last = read_byte_at<PointerKind::Input>(buf.b, 9);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, 10);
    EXPECT_ROOT_ERROR(read_byte_at<PointerKind::Input>(buf.b, 10), "Pointer { index: 10 }");
    EXPECT_TRUE(write_byte_at<PointerKind::Output>(buf.b, 7, 0x42).has_value());
    EXPECT_EQ(buf.output[7], 0x42);
    EXPECT_ROOT_ERROR(write_byte_at<PointerKind::Output>(buf.b, 8, 1), "Setting byte at Output[8]");
    // Errors of the cursor carry a message and no context.
    auto e = read_byte_at<PointerKind::Input>(buf.b, 10);
    EXPECT_FALSE(e.error().context().has_value());
}

TEST(OodlePointer, NumberReadsAndWrites) {
    Buffers buf({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 8);
    EXPECT_EQ(*read_uint_le<PointerKind::Input>(buf.b, 0, 4), 0x04030201u);
    EXPECT_EQ(*read_uint_be<PointerKind::Input>(buf.b, 0, 4), 0x01020304u);
    EXPECT_EQ(*read_uint_be<PointerKind::Input>(buf.b, 5, 3), 0x060708u);
    EXPECT_EQ(*read_uint_le<PointerKind::Input>(buf.b, 0, 8), 0x0807060504030201ull);
    EXPECT_ROOT_ERROR(read_uint_be<PointerKind::Input>(buf.b, 5, 4), "oob Input[5]..9");
    EXPECT_ROOT_ERROR(read_uint_le<PointerKind::Input>(buf.b, 8, 1), "oob Input[8]..9");
    ASSERT_TRUE(write_uint_le<PointerKind::Output>(buf.b, 3, 0x1122334455ull, 5).has_value());
    EXPECT_EQ(buf.out(3, 5), (Bytes{0x55, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_ROOT_ERROR(write_uint_le<PointerKind::Output>(buf.b, 4, 0, 5), "Writing 5 bytes to Output[4]");
}

TEST(OodlePointer, RangesAndFills) {
    Buffers buf(seq(16), 16, 32);
    EXPECT_ROOT_ERROR(range_for_read<PointerKind::Input>(buf.b, 10, 7), "(Pointer { index: 10 }, 7)");
    EXPECT_ROOT_ERROR(range_for_write<PointerKind::Output>(buf.b, 10, 7), "(Pointer { index: 10 }, 7)");
    EXPECT_FAULT(range_for_write<PointerKind::Scratch>(buf.b, 30, 3), "");
    EXPECT_FAULT(fill_at<PointerKind::Temp>(buf.b, 33, 0, 1), "");
    // A range whose end wraps around is out of its buffer.
    EXPECT_ROOT_ERROR(range_for_read<PointerKind::Input>(buf.b, 2, ~uint64_t(0)), "(Pointer { index: 2 }, 18446744073709551615)");
    ASSERT_TRUE(fill_at<PointerKind::Output>(buf.b, 4, 3, 0x77).has_value());
    EXPECT_EQ(buf.out(3, 5), (Bytes{0xEE, 0x77, 0x77, 0x77, 0xEE}));
}

TEST(OodlePointer, BlockCopiesTestDestinationFirst) {
    Buffers buf(seq(16), 16, 32);
    // Zero bytes at the very end of the destination: nothing to do, success.
    EXPECT_TRUE(copy_input_to_output(buf.b, 16, 0, 0).has_value());
    // Destination past the end fails naming the destination, before the (also bad) source.
    EXPECT_ROOT_ERROR(copy_input_to_output(buf.b, 10, 100, 8), "(Pointer { index: 10 }, 8)");
    EXPECT_ROOT_ERROR(copy_input_to_output(buf.b, 0, 12, 8), "(Pointer { index: 12 }, 8)");
    EXPECT_FAULT(copy_input_to_scratch(buf.b, 30, 100, 8), "");
    EXPECT_FAULT(copy_input_to_temp(buf.b, 30, 0, 8), "");
    EXPECT_ROOT_ERROR(copy_input_to_temp(buf.b, 0, 12, 8), "(Pointer { index: 12 }, 8)");
    EXPECT_ROOT_ERROR(copy_scratch_to_temp(buf.b, 0, 30, 8), "(Pointer { index: 30 }, 8)");
    ASSERT_TRUE(copy_input_to_scratch(buf.b, 2, 4, 6).has_value());
    EXPECT_TRUE(std::equal(buf.input.begin() + 4, buf.input.begin() + 10, buf.scratch.begin() + 2));
    ASSERT_TRUE(copy_scratch_to_output(buf.b, 0, 2, 6).has_value());
    EXPECT_EQ(buf.out(0, 6), (Bytes{5, 6, 7, 8, 9, 10}));
    ASSERT_TRUE(copy_input_to_temp(buf.b, 1, 0, 3).has_value());
    ASSERT_TRUE(copy_temp_to_output(buf.b, 10, 1, 3).has_value());
    EXPECT_EQ(buf.out(10, 3), (Bytes{1, 2, 3}));
}

TEST(OodlePointer, MoveWithinScratch) {
    Buffers buf(seq(4), 4, 32);
    for (size_t i = 0; i < 32; ++i) buf.scratch[i] = uint8_t(i);
    // Equal indices do nothing at all, whatever the range.
    EXPECT_TRUE(move_within_scratch(buf.b, 1000, 1000, 1u << 30).has_value());
    ASSERT_TRUE(move_within_scratch(buf.b, 2, 0, 6).has_value());  // overlapping, as through a copy
    EXPECT_EQ((Bytes(buf.scratch.begin(), buf.scratch.begin() + 8)), (Bytes{0, 1, 0, 1, 2, 3, 4, 5}));
    EXPECT_FAULT(move_within_scratch(buf.b, 30, 0, 4), "");
    EXPECT_FAULT(move_within_scratch(buf.b, 0, 30, 4), "");
}

TEST(OodlePointer, MatchCopies) {
    {
        // Distance 4, twelve bytes: the 8-byte steps, not a period-4 repetition.
        Buffers buf({}, 32);
        const char* text = "ABCDEFGHIJKLMNOP";
        std::memcpy(buf.output.data(), text, 16);
        ASSERT_TRUE(copy_match(buf.b, 4, 0, 12).has_value());
        EXPECT_EQ(std::string(buf.output.begin(), buf.output.begin() + 16), "ABCDABCDEFGHEFGH");
    }
    {
        // Distance 8, twenty bytes: the eight bytes before the destination repeat.
        Buffers buf({}, 40);
        for (int i = 0; i < 8; ++i) buf.output[i] = uint8_t('a' + i);
        ASSERT_TRUE(copy_match(buf.b, 8, 0, 20).has_value());
        EXPECT_EQ(std::string(buf.output.begin(), buf.output.begin() + 28), "abcdefghabcdefghabcdefghabcd");
    }
    {
        Buffers buf(seq(2), 16);
        for (int i = 0; i < 16; ++i) buf.output[i] = uint8_t(i);
        ASSERT_TRUE(copy_match(buf.b, 5, 5, 11).has_value());  // destination = source
        ASSERT_TRUE(copy_match(buf.b, 0, 10, 6).has_value());  // forward source, no overlap
        EXPECT_EQ(buf.out(0, 6), (Bytes{10, 11, 12, 13, 14, 15}));
        auto far = copy_match(buf.b, 0, 12, 5);
        EXPECT_ROOT_ERROR(far, "Expected 17 <= 16");
        EXPECT_EQ(far.error().context().value_or(""), kIndexContext);
        auto near = copy_match(buf.b, 14, 10, 4);
        EXPECT_ROOT_ERROR(near, "4, Output[10], Output[14], 16");
        EXPECT_FALSE(near.error().context().has_value());
    }
}

TEST(OodlePointer, DeltaLiteralGroups) {
    struct Case {
        uint64_t n, dst, match;
        uint64_t written;  // bytes changed from dst on
    };
    for (Case c : {Case{9, 32, 16, 16}, Case{8, 32, 16, 8}, Case{9, 32, 17, 16}, Case{1, 32, 0, 8}}) {
        SCOPED_TRACE(::testing::Message() << c.n << " " << c.dst << " " << c.match);
        Buffers buf({}, 64);
        for (int i = 0; i < 64; ++i) buf.output[i] = uint8_t(i);
        for (int i = 0; i < 32; ++i) buf.scratch[i] = 100;
        Bytes before = buf.output;
        ASSERT_TRUE(copy_delta_literals<PointerKind::Scratch>(buf.b, c.dst, 0, c.match, c.n).has_value());
        for (uint64_t i = 0; i < 64; ++i) {
            const bool in_run = i >= c.dst && i < c.dst + c.written;
            if (!in_run) {
                EXPECT_EQ(buf.output[i], before[i]) << i;
            }
        }
        for (uint64_t i = 0; i < std::min(c.n, c.dst - c.match); ++i)
            EXPECT_EQ(buf.output[c.dst + i], uint8_t(100 + before[c.match + i])) << i;
        EXPECT_EQ(buf.output[c.dst], uint8_t(100 + c.match));
    }
    {
        // Distance 15: two 8-byte groups; the second sees what the first wrote.
        Buffers buf({}, 64);
        for (int i = 0; i < 64; ++i) buf.output[i] = uint8_t(i);
        for (int i = 0; i < 32; ++i) buf.scratch[i] = 1;
        ASSERT_TRUE(copy_delta_literals<PointerKind::Scratch>(buf.b, 20, 0, 5, 9).has_value());
        for (int i = 0; i < 15; ++i) EXPECT_EQ(buf.output[20 + i], uint8_t(5 + i + 1)) << i;
        // Match byte 20 was rewritten by the first group (to 5 + 1), so byte 35 is 1 + 6.
        EXPECT_EQ(buf.output[35], 7);
    }
    {
        // Near the end of Output the write stops at the last byte.
        Buffers buf({}, 24);
        for (int i = 0; i < 24; ++i) buf.output[i] = 0;
        for (int i = 0; i < 32; ++i) buf.temp[i] = 3;
        ASSERT_TRUE(copy_delta_literals<PointerKind::Temp>(buf.b, 20, 0, 0, 4).has_value());
        EXPECT_EQ(buf.out(20, 4), (Bytes{3, 3, 3, 3}));
        EXPECT_FAULT(copy_delta_literals<PointerKind::Temp>(buf.b, 25, 0, 0, 4), "");
    }
}

TEST(OodlePointer, SubLiteralStreamsByOutputPosition) {
    Buffers buf({}, 64);
    for (int i = 0; i < 64; ++i) buf.output[i] = uint8_t(i);
    std::array<uint64_t, 16> pos{};
    for (size_t c = 0; c < 16; ++c) {
        pos[c] = 100 + 10 * c;
        buf.temp[pos[c]] = uint8_t(c * 2);
    }
    uint64_t dst = 35;
    ASSERT_TRUE(write_sub_literal_ctx16(buf.b, pos, dst, -3).has_value());
    EXPECT_EQ(buf.output[35], uint8_t(6 + 32));
    EXPECT_EQ(dst, 36u);
    EXPECT_EQ(pos[3], 131u);
    EXPECT_EQ(pos[2], 120u);
    EXPECT_EQ(pos[4], 140u);
    // A failure leaves the positions and the destination alone.
    uint64_t far = 64;
    EXPECT_ROOT_ERROR(write_sub_literal_ctx16(buf.b, pos, far, -3), "Setting byte at Output[64]");
    EXPECT_EQ(far, 64u);
    EXPECT_EQ(pos[0], 100u);
    std::array<uint64_t, 4> p4 = {100, 110, 120, 130};
    uint64_t d4 = 7;
    ASSERT_TRUE(write_sub_literal_ctx4(buf.b, p4, d4, -7).has_value());
    EXPECT_EQ(buf.output[7], uint8_t(6 + 0));
    EXPECT_EQ(p4[3], 131u);
}

TEST(OodleChecks, MessagesAndContexts) {
    Buffers buf({});
    const DecoderBuffers& b = buf.b;
    struct Case {
        Status status;
        const char* message;
    };
    Case cases[] = {
        {b.expect_equal(9, 10), "Expected 9 == 10"},
        {b.expect_at_most(5, 4), "Expected 5 <= 4"},
        {b.expect_less(4, 4), "Expected 4 < 4"},
        {b.expect_zero(7), "Expected 7 == 0"},
        {b.expect_256(255), "Expected 255 == 256"},
        {b.expect_at_most_16(200), "Expected 200 <= 16"},
        {b.expect_at_least_2(-1), "Expected 2 <= -1"},
        {b.expect_same_position(3, 4), "Expected Input[3] == Input[4]"},
    };
    for (auto& c : cases) {
        ASSERT_FALSE(c.status.has_value()) << c.message;
        EXPECT_EQ(c.status.error().message().value_or(""), c.message);
        EXPECT_EQ(c.status.error().context().value_or(""), kIndexContext);
        EXPECT_EQ(c.status.error().source(), nullptr);
    }
    EXPECT_TRUE(b.expect_at_least_2(2).has_value());
    EXPECT_TRUE(b.expect_at_most_16(16).has_value());
    EXPECT_TRUE(b.expect_256(256).has_value());

    Case plain[] = {
        {expect_equal(1, 2), "Expected 1 == 2"},
        {expect_equal_i32(-5, 256), "Expected -5 == 256"},
        {expect_same_output_position(5, 6), "Expected Output[5] == Output[6]"},
        {expect_131(130), "Expected 130 == 131"},
    };
    for (auto& c : plain) {
        ASSERT_FALSE(c.status.has_value());
        EXPECT_EQ(c.status.error().message().value_or(""), c.message);
        EXPECT_FALSE(c.status.error().context().has_value());
    }
    auto lit = expect_less_literal(3, 3);
    EXPECT_EQ(lit.error().context().value_or(""), "Literal");
    EXPECT_EQ(expect_less_distance_bits(9, 2).error().context().value_or(""), "DistanceBits");
    EXPECT_EQ(expect_less_distance_lsb(9, 2).error().context().value_or(""), "DistanceLsb");
}

TEST(OodleChecks, SlicesAndChunkTypes) {
    Buffers buf({});
    std::array<int, 512> table{};
    table[511] = 7;
    auto all = buf.b.first_of_512(std::span<int, 512>(table), 512);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 512u);
    EXPECT_EQ(all->data(), table.data());  // a view, not a copy
    EXPECT_ROOT_ERROR(buf.b.first_of_512(std::span<int, 512>(table), 513),
                      "Error getting 0..Idx(513) from slice with length 512");

    Bytes bytes = {1, 2, 3, 4, 5};
    auto tail = block_slice(bytes, 3, 2, "block header: x, input bytes read: 0");
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(tail->size(), 2u);
    EXPECT_EQ((*tail)[0], 4);
    auto wrap = block_slice(bytes, 3, ~uint64_t(0), "block header: x, input bytes read: 0");
    ASSERT_FALSE(wrap.has_value());
    EXPECT_EQ(wrap.error().message().value_or(""),
              "Error getting 3..Len(18446744073709551615) from slice with length 5");
    EXPECT_EQ(wrap.error().context().value_or(""), "block header: x, input bytes read: 0");

    Result<uint64_t> ok = 5;
    EXPECT_EQ(*with_chunk_type(std::move(ok), 3), 5u);
    Status failed = buf.b.expect_equal(9, 10);
    auto typed = with_chunk_type(std::move(failed), 3);
    EXPECT_EQ(typed.error().message().value_or(""), "Expected 9 == 10 for chunk type 3");
    EXPECT_EQ(typed.error().context().value_or(""), kIndexContext);
    Status bare = err(with_index_context(buf.b, TrovexError::message("x")));
    EXPECT_EQ(with_chunk_type(std::move(bare), 1).error().message().value_or(""), " for chunk type 1");
}

TEST(OodleErrors, ChainsFaultsAndThePanicSwitch) {
    Buffers buf({});
    TrovexError inner = TrovexError::message("Pointer { index: 9 }");
    TrovexError outer = with_index_context(buf.b, wrap_error_source(std::move(inner)));
    EXPECT_FALSE(outer.message().has_value());
    ASSERT_NE(outer.source(), nullptr);
    EXPECT_EQ(outer.root().message().value_or(""), "Pointer { index: 9 }");
    EXPECT_EQ(outer.to_string(), "(Source index: 11, destination index: 22): Pointer { index: 9 }");
    EXPECT_EQ(outer.to_platform().to_string(), "Source index: 11, destination index: 22: Pointer { index: 9 }");
    TrovexError copy = outer.clone();
    EXPECT_EQ(copy.to_string(), outer.to_string());

    // Faults pass every wrapper unchanged.
    TrovexError fault = TrovexError::fault("assertion failed: n <= 12");
    TrovexError wrapped = with_index_context(buf.b, std::move(fault));
    EXPECT_TRUE(wrapped.is_fault());
    EXPECT_EQ(wrapped.message().value_or(""), "assertion failed: n <= 12");
    EXPECT_EQ(wrapped.source(), nullptr);

    set_panic_enabled(true);
    EXPECT_THROW((void)move_within_scratch(buf.b, 0, kWorkBufferSize, 1), DecoderFault);
    set_panic_enabled(false);
    EXPECT_FAULT(move_within_scratch(buf.b, 0, kWorkBufferSize, 1), "");
}
