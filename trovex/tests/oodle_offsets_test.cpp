// Offset and length stream unpacking over a bit region read from both ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "trovex/tests/oodle_common.hpp"

using namespace trovex;
using namespace trovex::testing;
using namespace trovex::testenc;

namespace {

struct Unpacked {
    Status status;
    std::vector<int32_t> offsets;
    std::vector<uint32_t> lengths;
};

// The region is Input from index 0; packed bytes in Scratch (offsets at 0,
// low bits at 100, lengths at 200).
Unpacked unpack(const Bytes& region, const Bytes& offs, const Bytes& lens, int32_t scale, const Bytes& low = {},
                bool with_low = false) {
    Bytes in = region;
    in.resize(in.size() + 4, 0);
    Buffers buf(in);
    std::copy(offs.begin(), offs.end(), buf.scratch.begin());
    std::copy(low.begin(), low.end(), buf.scratch.begin() + 100);
    std::copy(lens.begin(), lens.end(), buf.scratch.begin() + 200);
    Unpacked u{{}, std::vector<int32_t>(offs.size()), std::vector<uint32_t>(lens.size())};
    std::optional<uint64_t> lb;
    if (with_low) lb = 100;
    u.status = unpack_offsets_and_lengths<PointerKind::Scratch>(buf.b, 0, region.size(), 0, lb, scale, 200, u.offsets,
                                                                u.lengths);
    return u;
}

}  // namespace

TEST(OodleOffsets, WorkedRegions) {
    Unpacked empty = unpack({0x80}, {}, {}, 1);
    EXPECT_TRUE(empty.status.has_value()) << empty.status.error().to_string();
    EXPECT_ROOT_ERROR(unpack({0x00}, {}, {}, 1).status, "Expected 8192 <= 0");
    Unpacked one = unpack({0x80, 0x80}, {8}, {}, 1);
    ASSERT_TRUE(one.status.has_value()) << one.status.error().to_string();
    EXPECT_EQ(one.offsets, (std::vector<int32_t>{-9}));
    EXPECT_ROOT_ERROR(unpack({0x80}, {8}, {}, 1).status, "Expected Input[1] == Input[0]");
    EXPECT_ROOT_ERROR(unpack({0x80, 0x80, 0x80}, {8}, {}, 1).status, "Expected Input[1] == Input[2]");
    // Lengths: 5 gives 8; an escape that was not coded fails the escape count.
    EXPECT_ROOT_ERROR(unpack({0x80}, {}, {5, 255}, 1).status, "Expected 1 == 0");
    Unpacked l = unpack({0x80}, {}, {5, 254}, 1);
    ASSERT_TRUE(l.status.has_value());
    EXPECT_EQ(l.lengths, (std::vector<uint32_t>{8, 257}));
}

TEST(OodleOffsets, ScaledCodes) {
    struct Case {
        uint8_t code;
        uint32_t bits;  // the x read for it
        int32_t offset;
    };
    for (Case c : {Case{0, 0, 0}, Case{8, 0, -8}, Case{8, 1, -9}, Case{15, 0, -22}, Case{15, 1, -23}}) {
        OffsetStreams os = offset_streams({c.offset}, {}, 1);
        ASSERT_EQ(os.packed_offsets, Bytes{c.code});
        Unpacked u = unpack(os.region, os.packed_offsets, {}, 1);
        ASSERT_TRUE(u.status.has_value()) << u.status.error().to_string();
        EXPECT_EQ(u.offsets[0], c.offset);
    }
    // Scale 3, low-bit byte 2: -8 (code 8, bit 0 on the forward reader) becomes -26.
    Unpacked s3 = unpack({0x00, 0x80}, {8}, {}, 3, {2}, true);
    ASSERT_TRUE(s3.status.has_value()) << s3.status.error().to_string();
    EXPECT_EQ(s3.offsets[0], -26);
    EXPECT_ROOT_ERROR(unpack(Bytes(8, 0xFF), {216}, {}, 1).status, "Expected 27 <= 26");
    // 215 reads 26 bits.
    OffsetStreams big = offset_streams({-int32_t((15u << 26) - 8 + 12345)}, {}, 1);
    ASSERT_EQ(big.packed_offsets, Bytes{215});
    Unpacked ub = unpack(big.region, big.packed_offsets, {}, 1);
    ASSERT_TRUE(ub.status.has_value()) << ub.status.error().to_string();
    EXPECT_EQ(ub.offsets[0], -int32_t((15u << 26) - 8 + 12345));
    // A scale of 2 or more without low bits is an internal fault.
    EXPECT_FAULT(unpack({0x80, 0x00}, {8}, {}, 3).status, "");
}

TEST(OodleOffsets, EscapesAndTheirCount) {
    // 255 with an escape of 0 gives 258; escapes alternate readers, the first on A.
    OffsetStreams os = offset_streams({}, {258, 300, 4000}, 0);
    Unpacked u = unpack(os.region, {}, os.packed_lengths, 0);
    ASSERT_TRUE(u.status.has_value()) << u.status.error().to_string();
    EXPECT_EQ(u.lengths, (std::vector<uint32_t>{258, 300, 4000}));
    // An escape count of 513: the gamma code 1000000010 on the backward reader.
    MsbWriter w;
    w.put_zeros(9);
    w.put(514, 10);
    Bytes b = w.finish();
    std::reverse(b.begin(), b.end());
    Bytes region;
    for (int i = 0; i < 2000; ++i) region.push_back(0xFF);
    for (uint8_t v : b) region.push_back(v);
    EXPECT_ROOT_ERROR(unpack(region, {}, {}, 0).status, "Expected 513 <= 512");
}

TEST(OodleOffsets, DistanceCodesForTheClassicForm) {
    std::vector<int32_t> offs = {-8, -9, -100, -70000, -int32_t(0x7EFF00 + 0x12345)};
    OffsetStreams os = offset_streams(offs, {3, 4}, 0);
    Unpacked u = unpack(os.region, os.packed_offsets, os.packed_lengths, 0);
    ASSERT_TRUE(u.status.has_value()) << u.status.error().to_string();
    EXPECT_EQ(u.offsets, offs);
    EXPECT_EQ(u.lengths, (std::vector<uint32_t>{3, 4}));
}

TEST(OodleOffsets, StartBytesOfAComeBeforeThoseOfB) {
    // The region [0, 6) over an Input of 2 bytes. Reader A loads bytes 0, 1
    // and 2 first, so the first byte refused is Input[2]; B's bytes 5, 4 and 3
    // are never reached. With B's loads first (or the two interleaved) the
    // refused byte would be Input[5].
    struct Case {
        uint64_t input_size, end;
        const char* refused;
    };
    const Case cases[] = {
        {2, 6, "Pointer { index: 2 }"},
        {0, 2, "Pointer { index: 0 }"},
        // A's three bytes inside: B's first load, at the region's last byte.
        {4, 6, "Pointer { index: 5 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        Buffers buf(Bytes(c.input_size, 0x80));
        std::vector<int32_t> offsets;
        std::vector<uint32_t> lengths;
        auto st = unpack_offsets_and_lengths<PointerKind::Scratch>(buf.b, 0, c.end, 0, std::nullopt, 1, 200,
                                                                   offsets, lengths);
        EXPECT_ROOT_ERROR(st, c.refused);
        EXPECT_EQ(st.error().context().value_or(""), kIndexContext);
    }
}

// Long lists, so that most codes are read in the stretch where both readers
// are sure of room and the rest by the room-tested and bounded reads: every
// form and width comes back as written, the lengths and escapes behind them
// too; a scaled code of too wide a width anywhere in the list (on either
// reader) is refused as in a one-code list.
TEST(OodleOffsets, LongListsAsWritten) {
    std::mt19937 rng(39);
    for (int round = 0; round < 90; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const int32_t scale = round % 3 == 0 ? 0 : round % 3 == 1 ? 1 : 2 + int32_t(rng() % 5);
        const size_t n = 40 + rng() % 4000;
        std::vector<int32_t> offs(n);
        for (int32_t& o : offs) {
            // Distances of every code width: up to 22 bits, and for the
            // classic form some past 0x7EFF00 (its long codes).
            const uint32_t bits = rng() % 23;
            uint32_t d = 8 + (rng() & ((1u << bits) - 1));
            if (scale == 0 && rng() % 8 == 0) d = 0x7EFF00u + (1u << 16) + rng() % (1u << 22);
            if (scale != 0 && rng() % 16 == 0) d = rng() % 8;
            o = -int32_t(d);
        }
        std::vector<uint32_t> lens(rng() % 600);
        for (uint32_t& l : lens) l = rng() % 4 == 0 ? 258 + rng() % 5000 : 3 + rng() % 250;
        if (lens.size() > 500) lens.resize(500);
        OffsetStreams os = offset_streams(offs, lens, scale);
        auto run = [&](const Bytes& packed) {
            Bytes in = os.region;
            in.resize(in.size() + 4, 0);
            Buffers buf(in);
            std::copy(packed.begin(), packed.end(), buf.scratch.begin());
            std::copy(os.low_bits.begin(), os.low_bits.end(), buf.scratch.begin() + 0x10000);
            std::copy(os.packed_lengths.begin(), os.packed_lengths.end(), buf.scratch.begin() + 0x20000);
            Unpacked u{{}, std::vector<int32_t>(n), std::vector<uint32_t>(lens.size())};
            std::optional<uint64_t> lb;
            if (scale >= 2) lb = 0x10000;
            u.status = unpack_offsets_and_lengths<PointerKind::Scratch>(buf.b, 0, os.region.size(), 0, lb, scale,
                                                                        0x20000, u.offsets, u.lengths);
            return u;
        };
        Unpacked u = run(os.packed_offsets);
        ASSERT_TRUE(u.status.has_value()) << u.status.error().to_string();
        EXPECT_TRUE(u.offsets == offs);
        EXPECT_TRUE(u.lengths == lens);
        if (scale != 0) {
            Bytes wide = os.packed_offsets;
            const uint8_t c = uint8_t(216 + rng() % 40);
            wide[rng() % n] = c;
            EXPECT_ROOT_ERROR(run(wide).status, fmt::format("Expected {} <= 26", c >> 3));
        }
    }
}
