// The seek walk: spans at restart blocks of the LZ codecs, the stepping of
// every header form, its failures, and spans that tile every written stream.

#include <gtest/gtest.h>

#include "trovex/seek.hpp"
#include "trovex/tests/oodle_common.hpp"
#include "trovex/tests/oodle_lz_encoders.hpp"
#include "trovex/tests/oodle_stream_common.hpp"

using namespace trovex;
using namespace trovex::testenc;
using namespace trovex::testing;

namespace {

std::vector<SeekChunk> walk(const Bytes& in, uint64_t size) {
    auto r = seek_walk(in, size);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? *r : std::vector<SeekChunk>{};
}

// The spans tile [0, input end) and [0, size) with no gap.
void expect_tiling(const std::vector<SeekChunk>& spans, uint64_t size) {
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().input_start, 0u);
    EXPECT_EQ(spans.front().output_start, 0u);
    EXPECT_EQ(spans.back().output_end, size);
    for (size_t i = 0; i + 1 < spans.size(); ++i) {
        EXPECT_EQ(spans[i].input_end, spans[i + 1].input_start);
        EXPECT_EQ(spans[i].output_end, spans[i + 1].output_start);
        EXPECT_EQ(spans[i + 1].output_start % 0x40000, 0u);
        EXPECT_LT(spans[i].output_start, spans[i].output_end);
    }
}

}  // namespace

TEST(OodleSeek, Spans) {
    // Output 0: one span of zeros whatever the input holds.
    EXPECT_EQ(walk({0xFF, 0xFF}, 0), (std::vector<SeekChunk>{{0, 0, 0, 0}}));
    // One block, one span.
    {
        const Bytes data = text_like(0x30000, 1);
        const Bytes s = encode_stream(data);
        EXPECT_EQ(walk(s, data.size()), (std::vector<SeekChunk>{{0, s.size(), 0, data.size()}}));
    }
    // A restart on the second Kraken block cuts there; the one on the first
    // makes no empty span.
    {
        StreamWriter w;
        w.block(DecoderType::Kraken, true);
        w.lz_memset(1);
        w.block(DecoderType::Kraken, true);
        w.lz_memset(2);
        EXPECT_EQ(walk(w.bytes, 0x40010), (std::vector<SeekChunk>{{0, 6, 0, 0x40000}, {6, 12, 0x40000, 0x40010}}));
    }
    // A Mermaid block without restart stays in the span before it; a
    // Leviathan restart cuts.
    {
        StreamWriter w;
        w.block(DecoderType::Kraken, true);
        w.lz_memset(1);
        w.block(DecoderType::Mermaid, false);
        w.lz_memset(2);
        w.block(DecoderType::Leviathan, true, true);
        w.raw(Bytes(5, 3));
        EXPECT_EQ(walk(w.bytes, 0x80005), (std::vector<SeekChunk>{{0, 12, 0, 0x80000}, {12, 19, 0x80000, 0x80005}}));
    }
    // LZNA and BitKnit never cut, and their block headers come only at
    // multiples of 0x40000: the quanta between begin with quantum headers.
    {
        StreamWriter w;
        for (int b = 0; b < 2; ++b) {
            w.block(b == 0 ? DecoderType::Lzna : DecoderType::Bitknit, true);
            for (int q = 0; q < 15; ++q) w.small_memset(uint8_t(q));
            w.small_compressed(Bytes(9, 0));
        }
        EXPECT_EQ(walk(w.bytes, 0x80000), (std::vector<SeekChunk>{{0, w.bytes.size(), 0, 0x80000}}));
    }
    // Raw quanta, whole matches with both distance forms, raw blocks.
    {
        StreamWriter w;
        w.block(DecoderType::Lzna, false);
        w.small_raw(Bytes(0x4000, 4));
        w.small_whole_match(0x10);
        w.small_whole_match(0x9000);
        w.small_whole_match(0x4000 * 3 + 0x123456);
        const size_t end = w.bytes.size();
        EXPECT_EQ(walk(w.bytes, 0x10000), (std::vector<SeekChunk>{{0, end, 0, 0x10000}}));
    }
}

TEST(OodleSeek, UnterminatedDistance) {
    // A variable-length distance that runs to the input's end leaves the walk
    // there; only the next header read fails.
    StreamWriter w;
    w.block(DecoderType::Lzna, false);
    w.small_memset(1);
    w.raw(Bytes{0x3F, 0xFF, 0x00, 0x01, 0x05, 0x06});
    EXPECT_EQ(walk(w.bytes, 0x8000), (std::vector<SeekChunk>{{0, w.bytes.size(), 0, 0x8000}}));
    auto r = seek_walk(w.bytes, 0x8001);
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().message().has_value());
    EXPECT_FALSE(r.error().context().has_value());
}

TEST(OodleSeek, Failures) {
    struct Case {
        const char* name;
        Bytes in;
        uint64_t size;
        const char* message;  // "" for the bare error
        const char* context;
    };
    Bytes short_by_one;
    {
        StreamWriter w;
        w.block(DecoderType::Kraken, true);
        w.lz_memset(0);
        w.block(DecoderType::Kraken, false);
        w.lz_compressed(Bytes(20, 0));
        short_by_one = w.bytes;
        short_by_one.pop_back();
    }
    const Case cases[] = {
        {"no block header", {}, 1, "", ""},
        {"one header byte", {0x0C}, 1, "", ""},
        {"at a block boundary", {0x0C, 0x06, 0x07, 0xFF, 0xFF, 0x00}, 0x40001, "", ""},
        {"bad block header", {0x8D, 0x06}, 1, "invalid block header 68D", "seek walk at input byte 0"},
        {"unknown type", {0x0C, 0x06, 0x07, 0xFF, 0xFF, 0x00, 0x0C, 0x7F}, 0x40001, "unknown decoder type 7F",
         "seek walk at input byte 6"},
        {"short lz quantum header", {0x0C, 0x06, 0x00, 0x01}, 1, "", ""},
        {"bad lz quantum header", {0x0C, 0x06, 0x0B, 0xFF, 0xFF}, 1, "invalid quantum header 786431",
         "seek walk at input byte 0"},
        {"short small quantum header", {0x0C, 0x05, 0x00}, 1, "", ""},
        {"short whole-match distance", {0x0C, 0x05, 0x3F, 0xFF, 0x80}, 1, "", ""},
        {"match type 3", {0x0C, 0x05, 0x7F, 0xFF, 0x01, 0xFF, 0xFF}, 0x4001, "unexpected match type 65535",
         "seek walk at input byte 5"},
        {"one byte short", short_by_one, 0x40001, "a block runs 1 bytes past the stream",
         "seek walk at input byte 31"},
        {"raw block short", {0x4C, 0x06, 1, 2}, 3, "a block runs 1 bytes past the stream", "seek walk at input byte 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = seek_walk(c.in, c.size);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message().value_or(""), c.message);
        EXPECT_EQ(r.error().context().value_or(""), c.context);
        EXPECT_EQ(r.error().message().has_value(), *c.message != 0);
        EXPECT_EQ(r.error().source(), nullptr);
    }
}

TEST(OodleSeek, WrittenStreamsTile) {
    // Every stream form the writers make tiles, and each span of a span stream
    // decodes alone to its own bytes.
    const Bytes data = text_like(0x40000 * 3 + 77, 5);
    for (RestartPolicy rp : {RestartPolicy::None, RestartPolicy::First, RestartPolicy::All, RestartPolicy::Alternate}) {
        StreamOptions opt;
        opt.restart = rp;
        const Bytes s = encode_stream(data, opt);
        const auto spans = walk(s, data.size());
        expect_tiling(spans, data.size());
        EXPECT_EQ(spans.back().input_end, s.size());
        const size_t want = rp == RestartPolicy::All ? 4 : rp == RestartPolicy::Alternate ? 2 : 1;
        EXPECT_EQ(spans.size(), want);
    }
    const Bytes s = encode_span_stream(data, 0x40000);
    const auto spans = walk(s, data.size());
    ASSERT_EQ(spans.size(), 4u);
    expect_tiling(spans, data.size());
    for (const SeekChunk& c : spans) {
        Bytes piece(s.begin() + c.input_start, s.begin() + c.input_end);
        Bytes out(c.output_end - c.output_start);
        auto r = run_stream(piece, out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + c.output_start));
    }
}
