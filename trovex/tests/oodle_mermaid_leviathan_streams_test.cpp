// Streams whose blocks change codec: Kraken, Mermaid and Leviathan blocks
// decode one after another with matches reaching back across them, whole and
// span by span as the seek walk cuts them; and the fuzz seeds of both codecs.

#include <gtest/gtest.h>


#include "platform/testing.hpp"
#include "trovex/seek.hpp"
#include "trovex/tests/oodle_leviathan_encoder.hpp"
#include "trovex/tests/oodle_stream_common.hpp"

using namespace trovex;
using namespace trovex::testenc;
using namespace trovex::testing;

namespace {

constexpr bool kSanitizedStreams = platform::testutil::kSanitizedBuild;

// Blocks alternate between text-like and skewed data, so later blocks find
// matches in blocks of another codec.
Bytes mixed_data(size_t blocks, uint32_t seed) {
    Bytes out;
    for (size_t k = 0; k < blocks; ++k) {
        Bytes b = k % 2 ? skewed(0x40000, seed + uint32_t(k), 30) : text_like(0x40000, seed);
        out.insert(out.end(), b.begin(), b.end());
    }
    out.resize(out.size() - 0x1234);
    return out;
}

CodecStreamOptions three_codecs() {
    CodecStreamOptions o;
    o.codecs = {DecoderType::Kraken, DecoderType::Mermaid, DecoderType::Leviathan};
    o.stream.restart = RestartPolicy::Alternate;
    o.mermaid.literal_mode = -1;
    o.leviathan.literal_mode = -2;
    o.leviathan.eight_commands = true;
    o.leviathan.offset_scale = 3;
    return o;
}

// The decoder type of every block of a stream of LZ blocks (compressed, fill
// or raw quanta), read from the headers.
std::vector<uint8_t> block_types(const Bytes& stream, size_t size) {
    std::vector<uint8_t> out;
    size_t at = 0;
    for (size_t written = 0; written < size; written += 0x40000) {
        const size_t len = std::min<size_t>(0x40000, size - written);
        const uint8_t b0 = stream.at(at), b1 = stream.at(at + 1);
        out.push_back(b1 & 0x7F);
        at += 2;
        if (b0 & 0x40) {
            at += len;
            continue;
        }
        const uint32_t v = uint32_t(stream.at(at)) << 16 | uint32_t(stream.at(at + 1)) << 8 | stream.at(at + 2);
        at += 3 + ((v & 0x3FFFF) == 0x3FFFF ? 1 : (v & 0x3FFFF) + 1);
    }
    EXPECT_EQ(at, stream.size());
    return out;
}

}  // namespace

TEST(OodleMermaidLeviathanStreams, MixedCodecsWholeAndBySpans) {
    const Bytes data = mixed_data(kSanitizedStreams ? 4 : 7, 21);
    const CodecStreamOptions o = three_codecs();
    const Bytes whole = encode_codec_stream(data, o);
    // The blocks take the three codecs in turn.
    const std::vector<uint8_t> types = block_types(whole, data.size());
    ASSERT_EQ(types.size(), (data.size() + 0x3FFFF) / 0x40000);
    for (size_t k = 0; k < types.size(); ++k) EXPECT_EQ(types[k], uint8_t(o.codecs[k % 3])) << k;
    Bytes out(data.size(), 0);
    auto r = run_stream(whole, out);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_TRUE(out == data);
    EXPECT_LT(whole.size(), data.size() / 2);

    // Pieces of three blocks (one of each codec), each a stream of its own: the
    // walk finds one span per piece and each span decodes alone into its part.
    CodecStreamOptions first = o;
    first.stream.restart = RestartPolicy::First;
    const Bytes pieces = encode_codec_span_stream(data, 3 * 0x40000, first);
    auto spans = seek_walk(pieces, data.size());
    ASSERT_TRUE(spans.has_value()) << spans.error().display();
    ASSERT_EQ(spans->size(), (data.size() + 3 * 0x40000 - 1) / (3 * 0x40000));
    Bytes by_span(data.size(), 0);
    for (const SeekChunk& s : *spans) {
        StreamDecoder d = new_stream_decoder();
        auto in = std::span<const uint8_t>(pieces).subspan(s.input_start, s.input_end - s.input_start);
        auto part = std::span<uint8_t>(by_span).subspan(s.output_start, s.output_end - s.output_start);
        auto one = decompress_stream(d, in, part);
        ASSERT_TRUE(one.has_value()) << one.error().display();
    }
    EXPECT_TRUE(by_span == data);
}

// The Mermaid and Leviathan seeds of fuzz_oodle_stream: three bytes naming the
// output length (mode 0: b bytes; 1: k * 0x20000 + c % 5 - 2; 2: k * 0x4000 +
// c % 3), then a stream. Each must decode; with ZEMT_OODLE_SEED_DIR set they
// are written there.
TEST(OodleMermaidLeviathanStreams, FuzzSeeds) {
    struct Seed {
        std::string name;
        Bytes prefix;
        Bytes data;
        CodecStreamOptions opt;
    };
    auto mermaid = [](int literal_mode, int near_form, bool far_only) {
        CodecStreamOptions o;
        o.codecs = {DecoderType::Mermaid};
        o.mermaid.literal_mode = literal_mode;
        o.mermaid.near_form = near_form;
        o.mermaid.far_only = far_only;
        o.mermaid.force_lz = true;
        return o;
    };
    auto leviathan = [](int literal_mode, bool eight, int scale) {
        CodecStreamOptions o;
        o.codecs = {DecoderType::Leviathan};
        o.leviathan.literal_mode = literal_mode;
        o.leviathan.eight_commands = eight;
        o.leviathan.offset_scale = scale;
        o.leviathan.force_lz = true;
        return o;
    };
    std::vector<Seed> seeds = {
        {"mermaid_small", {0, 255, 0}, text_like(255, 31), mermaid(-1, -1, false)},
        // A second half of one byte.
        {"mermaid_halves", {2, 4, 1}, text_like(0x10001, 32), mermaid(0, 1, false)},
        {"mermaid_far", {2, 8, 0}, skewed(0x20000, 33, 20), mermaid(1, 0, true)},
        {"mermaid_sub_chunks", {1, 1, 3}, skewed(0x20001, 34, 12), mermaid(1, 0, false)},
        {"leviathan_small", {0, 200, 0}, text_like(200, 35), leviathan(-2, false, 0)},
        {"leviathan_order1", {2, 1, 0}, text_like(0x4000, 36), leviathan(4, false, 1)},
        {"leviathan_run_head", {2, 2, 0}, text_like(0x8000, 37), leviathan(2, true, 0)},
        {"leviathan_delta_pos4", {2, 3, 1}, skewed(0xC001, 38, 16), leviathan(3, false, 2)},
        {"leviathan_delta_pos16", {2, 3, 2}, text_like(0xC002, 39), leviathan(5, true, 128)},
        {"leviathan_delta_eight", {2, 4, 2}, text_like(0x10002, 40), leviathan(0, true, 77)},
        {"leviathan_raw", {1, 1, 2}, skewed(0x20000, 41, 30), leviathan(1, false, 0)},
    };
    {
        Seed mixed{"mixed_codecs", {1, 3, 2}, Bytes(), three_codecs()};
        for (int k = 0; k < 3; ++k) {
            const Bytes b = k == 1 ? skewed(0x20000, 42, 20) : text_like(0x20000, 43);
            mixed.data.insert(mixed.data.end(), b.begin(), b.end());
        }
        mixed.data.insert(mixed.data.end(), mixed.data.begin(), mixed.data.end());  // 0x60000, repeating
        seeds.push_back(std::move(mixed));
    }
    std::vector<StreamSeed> streams;
    for (const Seed& s : seeds) {
        SCOPED_TRACE(s.name);
        const Bytes stream = encode_codec_stream(s.data, s.opt);
        expect_stream_decodes_to(stream, s.data);
        streams.push_back({s.name, s.prefix, s.data.size(), stream});
    }
    check_stream_seeds(streams);
}
