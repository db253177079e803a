// The bake's Oodle adapter: whole and parallel decodes into a buffer, their
// error texts, span failures in span order whatever the thread count, and the
// fault switch through the pool.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "trovex/stream.hpp"
#include "zemt-bake/archive/oodle.hpp"
// The streams come from the decoder tests' own encoders.
#include "trovex/tests/oodle_encoders.cpp"
#include "trovex/tests/oodle_leviathan_encoder.cpp"
#include "trovex/tests/oodle_lz_encoders.cpp"
#include "trovex/tests/oodle_mermaid_encoder.cpp"
#include "trovex/tests/oodle_stream_common.hpp"

using namespace zemt::bake;
using trovex::testenc::Bytes;
namespace enc = trovex::testenc;

namespace {

constexpr bool kSanitized = platform::testutil::kSanitizedBuild;

std::span<const std::byte> as_bytes(const Bytes& b) { return std::as_bytes(std::span<const uint8_t>(b)); }

bool same(const std::vector<std::byte>& a, const Bytes& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// A stream of `count` spans of 0x40000 bytes; the spans in `bad` hold a
// Kraken sub-chunk whose payload is too short ("Expected 13 <= 4").
Bytes spans_with_failures(std::vector<int> bad, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        enc::StreamWriter w;
        w.block(trovex::DecoderType::Kraken, true);
        if (std::find(bad.begin(), bad.end(), i) != bad.end()) w.lz_compressed(Bytes{0x88, 0x00, 0x04, 1, 2, 3, 4});
        else w.lz_memset(uint8_t(i));
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    return out;
}

}  // namespace

TEST(OodleAdapter, EmptyAndErrors) {
    EXPECT_TRUE(oodle_decompress({}, {}).has_value());
    EXPECT_TRUE(oodle_decompress_parallel({}, {}).has_value());
    auto v = oodle_decompress_parallel_to_vec({}, 0);
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(v->empty());
    // A stream that ends early: the stream layer's display text inside "oodle: ".
    enc::StreamWriter w;
    w.block(trovex::DecoderType::Kraken, true);
    w.lz_memset(7);
    auto r = oodle_decompress_to_vec(as_bytes(w.bytes), 0x40001);
    ASSERT_FALSE(r.has_value());
    trovex::StreamDecoder d = trovex::new_stream_decoder();
    Bytes out(0x40001);
    auto direct = trovex::decompress_stream(d, w.bytes, out);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(r.error().to_string(), "oodle: " + direct.error().display());
    EXPECT_TRUE(r.error().to_string().starts_with("oodle: (6, [140, 6, 7, 255, 255, 7], 2)\nat trovex/stream.cpp:"));
    // In parallel the walk meets the missing header first: its bare error.
    auto early = oodle_decompress_parallel_to_vec(as_bytes(w.bytes), 0x40001);
    ASSERT_FALSE(early.has_value());
    EXPECT_TRUE(early.error().to_string().starts_with("oodle seek walk: at trovex/seek.cpp:")) << early.error().to_string();
    // One failing span in parallel: the sequential text under the span's context.
    const Bytes one = spans_with_failures({0}, 1);
    auto seq = oodle_decompress_to_vec(as_bytes(one), 0x40000);
    auto p = oodle_decompress_parallel_to_vec(as_bytes(one), 0x40000);
    ASSERT_FALSE(seq.has_value());
    ASSERT_FALSE(p.has_value());
    EXPECT_TRUE(seq.error().to_string().starts_with("oodle: Expected 13 <= 4\nat trovex/algorithm/kraken.cpp:"));
    EXPECT_EQ(p.error().to_string(), "oodle seek chunk at raw byte 0: " + seq.error().to_string());
    // The walk's own failure.
    const Bytes bad = {0x8D, 0x06};
    auto walked = oodle_decompress_parallel_to_vec(as_bytes(bad), 5);
    ASSERT_FALSE(walked.has_value());
    EXPECT_TRUE(walked.error().to_string().starts_with("oodle seek walk: invalid block header 68D\nat trovex/seek.cpp:"))
        << walked.error().to_string();
}

TEST(OodleAdapter, OneSpanMatchesWhole) {
    const Bytes data = enc::text_like(0x50000, 3);
    const Bytes s = enc::encode_stream(data);
    auto whole = oodle_decompress_to_vec(as_bytes(s), data.size());
    auto par = oodle_decompress_parallel_to_vec(as_bytes(s), data.size());
    ASSERT_TRUE(whole.has_value()) << whole.error().to_string();
    ASSERT_TRUE(par.has_value()) << par.error().to_string();
    EXPECT_TRUE(same(*whole, data));
    EXPECT_TRUE(same(*par, data));
}

TEST(OodleAdapter, EarlierFailingSpanReported) {
    // Spans 3 and 6 of 8 fail; the error names span 3 with 1 and with 8 threads.
    const Bytes s = spans_with_failures({3, 6}, 8);
    const uint64_t size = 0x40000 * 8;
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        platform::pool::with_threads(threads, [&] {
            auto r = oodle_decompress_parallel_to_vec(as_bytes(s), size);
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().to_string().starts_with("oodle seek chunk at raw byte 786432: oodle: Expected 13 <= 4\n"))
                << r.error().to_string();
        });
    }
}

TEST(OodleAdapter, SpanStreamsAnyThreadCount) {
    // 256 KiB spans of 16 distinct pieces, each its own stream; 64 MiB in the
    // g++ tree.
    const size_t spans = kSanitized ? 32 : 256;
    std::vector<Bytes> pieces, encoded;
    for (int i = 0; i < 16; ++i) {
        pieces.push_back(i % 2 ? enc::text_like(0x40000, uint32_t(i)) : enc::skewed(0x40000, uint32_t(i), 30));
        encoded.push_back(enc::encode_stream(pieces.back()));
    }
    Bytes stream, data;
    for (size_t i = 0; i < spans; ++i) {
        stream.insert(stream.end(), encoded[i % 16].begin(), encoded[i % 16].end());
        data.insert(data.end(), pieces[i % 16].begin(), pieces[i % 16].end());
    }
    auto walked = trovex::seek_walk(stream, data.size());
    ASSERT_TRUE(walked.has_value());
    EXPECT_EQ(walked->size(), spans);
    for (unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        platform::pool::with_threads(threads, [&] {
            auto r = oodle_decompress_parallel_to_vec(as_bytes(stream), data.size());
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            EXPECT_TRUE(same(*r, data));
        });
    }
}

TEST(OodleAdapter, KrakenMermaidLeviathanSpans) {
    // Blocks taking the three LZ codecs in turn: one stream decoded whole, and
    // spans of three blocks (each a stream of its own) decoded in parallel with
    // 1 and 8 threads; the same bytes.
    Bytes data;
    for (int i = 0; i < (kSanitized ? 6 : 14); ++i) {
        const Bytes b = i % 2 ? enc::text_like(0x40000, uint32_t(i / 4)) : enc::skewed(0x40000, uint32_t(i), 24);
        data.insert(data.end(), b.begin(), b.end());
    }
    data.resize(data.size() - 777);
    enc::CodecStreamOptions opt;
    opt.codecs = {trovex::DecoderType::Kraken, trovex::DecoderType::Mermaid, trovex::DecoderType::Leviathan};
    opt.mermaid.literal_mode = -1;
    opt.leviathan.literal_mode = -2;
    const Bytes stream = enc::encode_codec_span_stream(data, 3 * 0x40000, opt);
    auto whole = oodle_decompress_to_vec(as_bytes(enc::encode_codec_stream(data, opt)), data.size());
    ASSERT_TRUE(whole.has_value()) << whole.error().to_string();
    EXPECT_TRUE(same(*whole, data));
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        platform::pool::with_threads(threads, [&] {
            auto r = oodle_decompress_parallel_to_vec(as_bytes(stream), data.size());
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            EXPECT_TRUE(same(*r, data));
        });
    }
}

TEST(OodleAdapter, MatchAcrossASpanStart) {
    // Restart blocks in a stream encoded whole: the second span's matches
    // reach into the first, which a span decoded alone does not have.
    const Bytes data = enc::text_like(0x80000, 11);
    enc::StreamOptions opt;
    opt.restart = enc::RestartPolicy::All;
    const Bytes s = enc::encode_stream(data, opt);
    auto whole = oodle_decompress_to_vec(as_bytes(s), data.size());
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(same(*whole, data));
    auto r = oodle_decompress_parallel_to_vec(as_bytes(s), data.size());
    ASSERT_FALSE(r.has_value());
    const std::string text = r.error().to_string();
    EXPECT_TRUE(text.starts_with("oodle seek chunk at raw byte 262144: oodle: ")) << text;
}

TEST(OodleAdapter, FaultLeavesTheParallelCall) {
    const Bytes s = trovex::testing::kraken_fault_stream();
    setenv("TROVEX_PANIC", "1", 1);
    EXPECT_THROW((void)oodle_decompress_parallel_to_vec(as_bytes(s), 32), trovex::DecoderFault);
    unsetenv("TROVEX_PANIC");
    auto r = oodle_decompress_parallel_to_vec(as_bytes(s), 32);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().to_string().starts_with("oodle seek chunk at raw byte 0: oodle: the decoder rejected the stream\n"));
}
