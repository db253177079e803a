// Entropy chunk headers, dispatch, the header peek and the nesting bound.

#include <gtest/gtest.h>

#include "trovex/tests/oodle_common.hpp"

using namespace trovex;
using namespace trovex::testing;
using namespace trovex::testenc;

namespace {

struct Decoded {
    Result<uint64_t> used;
    uint64_t size;
};

template <PointerKind K = PointerKind::Output>
Decoded decode(Buffers& buf, uint64_t src_end, uint64_t capacity = kNoLimit, uint64_t dst = 0) {
    uint64_t size = 999;
    auto r = decode_entropy_chunk<K>(buf.b, dst, 0, src_end, size, capacity, dst);
    return {std::move(r), size};
}

}  // namespace

TEST(OodleFraming, StoredChunks) {
    {
        Buffers buf({0x80, 0x00});
        auto d = decode(buf, 2);
        ASSERT_TRUE(d.used.has_value());
        EXPECT_EQ(*d.used, 2u);
        EXPECT_EQ(d.size, 0u);
    }
    {
        Buffers buf({0x00, 0x00, 0x05, 1, 2, 3, 4, 5});
        auto d = decode(buf, 8);
        ASSERT_TRUE(d.used.has_value());
        EXPECT_EQ(*d.used, 8u);
        EXPECT_EQ(d.size, 5u);
        EXPECT_EQ(buf.out(0, 6), (Bytes{1, 2, 3, 4, 5, 0xEE}));
    }
    {
        // A payload that ends exactly at src_end is accepted, in every form.
        Bytes in = {0x80, 0x03, 7, 8, 9};
        Buffers buf(in);
        EXPECT_TRUE(decode<PointerKind::Scratch>(buf, 5, kNoLimit, 40).used.has_value());
        EXPECT_EQ((Bytes(buf.scratch.begin() + 40, buf.scratch.begin() + 43)), (Bytes{7, 8, 9}));
        EXPECT_TRUE(decode<PointerKind::Temp>(buf, 5).used.has_value());
        EXPECT_EQ((Bytes(buf.temp.begin(), buf.temp.begin() + 3)), (Bytes{7, 8, 9}));
    }
}

TEST(OodleFraming, HeaderFailures) {
    struct Case {
        Bytes in;
        uint64_t src_end;
        uint64_t capacity;
        const char* message;
    };
    Bytes big(4200, 0);
    big[0] = 0x8F;
    big[1] = 0xFF;
    const Case cases[] = {
        {{0x80}, 1, kNoLimit, "Expected 2 <= 1"},
        {{0x04, 0x00, 0x00, 0}, 4, kNoLimit, "Expected 262144 == 0"},
        {{0x08, 0x00, 0x00, 0}, 4, kNoLimit, "Expected 524288 == 0"},
        {{0x00, 0x00}, 2, kNoLimit, "Expected 3 <= 2"},
        // Capacity is tested before the input length.
        {{0x8F, 0xFF}, 2, 4094, "Expected 4095 <= 4094"},
        {{0x80, 0x05, 1, 2}, 4, kNoLimit, "Expected 5 <= 2"},
        // Compressed headers that do not fit.
        {{0x90, 0x00}, 2, kNoLimit, "Expected 3 <= 2"},
        {{0x10, 0x00}, 2, kNoLimit, "Expected 5 <= 2"},
        // Long form with src_size = dst_size = 5: dst_size - 1 = 4 in the top bits of w.
        {{0x10, 0x00, 0x10, 0x00, 0x05}, 5, kNoLimit, "Expected 5 < 5"},
        // Short tANS header with a payload of 4 past the input.
        {{0x90, 0x00, 0x04, 1}, 4, kNoLimit, "Expected 4 <= 1"},
        // dst_size above capacity (short form: src 1, dst 2).
        {{0x90, 0x04, 0x01, 0}, 4, 1, "Expected 3 <= 1"},
        // Types 6 and 7 are refused once their sizes pass, with the type alone.
        {{0xE0, 0x04, 0x01, 0}, 4, kNoLimit, "6"},
        {{0xF0, 0x04, 0x01, 0}, 4, kNoLimit, "7"},
        // A type-6 chunk whose payload runs past src_end fails on its size instead.
        {{0xE0, 0x04, 0x05, 0}, 4, kNoLimit, "Expected 5 <= 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Buffers buf(c.in);
        auto d = decode(buf, c.src_end, c.capacity);
        EXPECT_ROOT_ERROR(d.used, c.message);
        if (!d.used) {
            EXPECT_EQ(d.used.error().root().context().value_or(""), kIndexContext);
        }
    }
}

TEST(OodleFraming, HeaderBytesOutsideInput) {
    // src_end past the Input buffer: the first byte's read error comes back unwrapped.
    Buffers none(Bytes{});
    auto first = decode(none, 10);
    EXPECT_ROOT_ERROR(first.used, "Pointer { index: 0 }");
    EXPECT_EQ(first.used.error().source(), nullptr);
    // The 3 or 5 header bytes past the buffer: "oob" inside a link with the index context.
    Buffers two({0x10, 0x00});
    auto longer = decode(two, 10);
    EXPECT_ROOT_ERROR(longer.used, "oob Input[1]..5");
    EXPECT_EQ(longer.used.error().context().value_or(""), kIndexContext);
}

TEST(OodleFraming, ShortAndLongSizeLimits) {
    Buffers tiny({0x90, 0x00, 0x00});
    auto one = peek_entropy_chunk_size(tiny.b, 0, 3, kNoLimit);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, 1u);  // tANS, src_size 0, dst_size 1
    Buffers shortmax({0x9F, 0xFC, 0x00});
    EXPECT_EQ(*peek_entropy_chunk_size(shortmax.b, 0, 3, kNoLimit), 1024u);  // src 0, dst - src - 1 = 1023
    Buffers shortfull({0x9F, 0xFF, 0xFF});
    auto sf = peek_entropy_chunk_size(shortfull.b, 0, 3, kNoLimit);
    EXPECT_ROOT_ERROR(sf, "Expected 1023 <= 0");
    Bytes lf = {0x1F, 0xFF, 0xFC, 0x00, 0x00};
    Buffers longmax(lf);
    EXPECT_EQ(*peek_entropy_chunk_size(longmax.b, 0, 5, kNoLimit), 262144u);
}

TEST(OodleFraming, PeekChecks) {
    struct Case {
        Bytes in;
        uint64_t src_end, capacity;
        const char* message;
    };
    const Case cases[] = {
        {{0xF0}, 1, kNoLimit, "Expected 7 < 6"},  // refused before the sizes are read
        {{0xE0}, 1, kNoLimit, "Expected 6 < 6"},
        {{0x04, 0x00, 0x00}, 3, kNoLimit, "Expected 262144 == 0"},
        {{0x80, 0x09}, 20, 8, "Expected 9 <= 8"},
        {{0x80, 0x09}, 5, kNoLimit, "Expected 9 <= 3"},
        {{0x90, 0x04, 0x02, 0, 0}, 5, 1, "Expected 4 <= 1"},
        {{0x90, 0x04, 0x02}, 4, kNoLimit, "Expected 2 <= 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Buffers buf(c.in);
        EXPECT_ROOT_ERROR(peek_entropy_chunk_size(buf.b, 0, c.src_end, c.capacity), c.message);
    }
    Buffers ok({0x80, 0x09});
    EXPECT_EQ(*peek_entropy_chunk_size(ok.b, 0, 11, 9), 9u);
}

TEST(OodleFraming, DecoderFailuresAreWrappedWithTheIndexContext) {
    // A tANS chunk too short for its decoder: the decoder's error inside one more link.
    Buffers buf({0x90, 0x04, 0x02, 0, 0});
    auto d = decode(buf, 5);
    ASSERT_FALSE(d.used.has_value());
    EXPECT_FALSE(d.used.error().message().has_value());
    EXPECT_EQ(d.used.error().context().value_or(""), kIndexContext);
    EXPECT_EQ(root_message(d.used.error()), "Expected 8 <= 2");
}

TEST(OodleFraming, StoredCopyFailuresAreWrapped) {
    Bytes chunk = stored_chunk(Bytes(10, 7));
    Buffers buf(chunk, 8);
    auto d = decode(buf, chunk.size());
    EXPECT_ROOT_ERROR(d.used, "(Pointer { index: 0 }, 10)");
    EXPECT_EQ(d.used.error().context().value_or(""), kIndexContext);
    EXPECT_EQ(d.size, 10u);  // set before the copy
    EXPECT_FAULT(decode<PointerKind::Temp>(buf, chunk.size(), kNoLimit, kWorkBufferSize - 4).used, "");
}

TEST(OodleFraming, ConsumedCountMustMatchThePayload) {
    // A recursive list whose two sub-chunks leave one payload byte unread.
    Bytes payload = {0x02};
    for (uint8_t v : compressed_chunk(3, Bytes{0x41}, 20)) payload.push_back(v);
    for (uint8_t v : stored_chunk(Bytes{0x42})) payload.push_back(v);
    payload.push_back(0x99);
    Bytes chunk = compressed_chunk(5, payload, 21);
    Buffers buf(chunk);
    auto d = decode(buf, chunk.size());
    ASSERT_FALSE(d.used.has_value());
    EXPECT_EQ(d.used.error().message().value_or(""), "Expected 8 == 9 for chunk type 5");
    EXPECT_EQ(d.used.error().context().value_or(""), kIndexContext);
}

TEST(OodleFraming, ScratchFormHandsTheRleDecoderItsCursorPlusSize) {
    // An RLE chunk of 40 bytes whose commands come from a nested stored chunk:
    // four literals, then the command 0x1904 (4 literals and a run of 36).
    const Bytes buffer = {0x41, 0x42, 0x43, 0x44, 0x04, 0x19};
    Bytes chunk = compressed_chunk(3, stored_chunk(buffer), 40);
    Buffers buf(chunk);
    auto d = decode<PointerKind::Scratch>(buf, chunk.size(), kNoLimit, 100);
    ASSERT_TRUE(d.used.has_value()) << d.used.error().to_string();
    EXPECT_EQ(d.size, 40u);
    EXPECT_EQ((Bytes(buf.scratch.begin() + 140, buf.scratch.begin() + 146)), buffer);
    Bytes expect = {0x41, 0x42, 0x43, 0x44};
    expect.resize(40, 0);
    EXPECT_EQ((Bytes(buf.scratch.begin() + 100, buf.scratch.begin() + 140)), expect);
}

TEST(OodleFraming, NestingIsBoundedForEveryChunkKind) {
    // Innermost: an RLE run of 196736 zero bytes from three payload bytes.
    const uint64_t run = (0xF00 - 0x8FF) * 128;
    auto nest_recursive = [&](int wrappers) {
        Bytes chunk = compressed_chunk(3, Bytes{0x00, 0x00, 0x0F}, run, true);
        for (int i = 0; i < wrappers; ++i) {
            Bytes payload = {0xC0};
            payload.insert(payload.end(), chunk.begin(), chunk.end());
            chunk = compressed_chunk(5, payload, run, true);
        }
        return chunk;
    };
    {
        Bytes chunk = nest_recursive(int(kMaxChunkNesting) - 1);
        Buffers buf(chunk, run + 16);
        auto d = decode(buf, chunk.size());
        ASSERT_TRUE(d.used.has_value()) << d.used.error().to_string();
        EXPECT_EQ(d.size, run);
        EXPECT_EQ(buf.output[run - 1], 0);
    }
    {
        Bytes chunk = nest_recursive(int(kMaxChunkNesting));
        Buffers buf(chunk, run + 16);
        auto d = decode(buf, chunk.size());
        EXPECT_ROOT_ERROR(d.used, "entropy chunks nest deeper than 16 levels");
    }
    // RLE chunks whose commands are an RLE chunk, thousands deep: an error, not a stack overflow.
    {
        Bytes chunk = {0x80, 0x00};
        for (int i = 0; i < 20000; ++i) chunk = compressed_chunk(3, chunk, 262144, true);
        for (int form = 0; form < 3; ++form) {
            Buffers buf(chunk, 300000);
            uint64_t size = 0;
            Result<uint64_t> r = form == 0   ? decode_entropy_chunk<PointerKind::Output>(buf.b, 0, 0, chunk.size(), size, kNoLimit)
                                 : form == 1 ? decode_entropy_chunk<PointerKind::Scratch>(buf.b, 0, 0, chunk.size(), size, kNoLimit, 0)
                                             : decode_entropy_chunk<PointerKind::Temp>(buf.b, 0, 0, chunk.size(), size, kNoLimit);
            EXPECT_ROOT_ERROR(r, "entropy chunks nest deeper than 16 levels");
            EXPECT_EQ(buf.b.nesting, 0u);
        }
    }
}
