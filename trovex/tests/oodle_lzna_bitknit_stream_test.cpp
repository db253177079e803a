// LZNA and BitKnit in whole streams: round trips through the test encoders of
// random, skewed and text data at the quantum and block edges, models carried
// across quanta and blocks and reset at restart blocks, streams that mix both
// codecs with Kraken, and the fuzz seeds.

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "trovex/tests/oodle_lzna_bitknit_encoders.hpp"
#include "trovex/tests/oodle_stream_common.hpp"

using namespace trovex;
using namespace trovex::testenc;
using namespace trovex::testing;

namespace {

constexpr bool kAdaptiveSanitized = platform::testutil::kSanitizedBuild;

Bytes adaptive_data(int kind, size_t n, uint32_t seed) {
    switch (kind) {
        case 0: return random_bytes(n, seed);
        case 1: return skewed(n, seed, 12);
        default: return text_like(n, seed);
    }
}

const char* adaptive_kind_name(int kind) { return kind == 0 ? "random" : kind == 1 ? "skewed" : "text"; }

// The quanta of an LZNA or BitKnit stream by kind, from its framing alone.
struct AdaptiveQuanta {
    size_t compressed = 0, raw = 0, memset = 0, other = 0;
    std::vector<size_t> block_offsets;
};

AdaptiveQuanta adaptive_quanta(const Bytes& s, size_t size) {
    AdaptiveQuanta q;
    size_t at = 0, written = 0;
    DecoderType type = DecoderType::Lzna;
    bool raw_block = false;
    while (written < size) {
        if (written % kBlockSize == 0) {
            q.block_offsets.push_back(at);
            raw_block = (s.at(at) & 0x40) != 0;
            type = DecoderType(s.at(at + 1) & 0x7F);
            at += 2;
        }
        const size_t len = std::min<size_t>(quantum_size(type), size - written);
        if (raw_block) {
            at += len;
        } else if (is_lz_codec(type)) {
            const uint32_t v = uint32_t(s.at(at)) << 16 | uint32_t(s.at(at + 1)) << 8 | s.at(at + 2);
            at += 3;
            if ((v & 0x3FFFF) == 0x3FFFF) at += 1;
            else at += (v & 0x3FFFF) + 1;
            ++q.other;
        } else {
            const uint32_t v = uint32_t(s.at(at)) << 8 | s.at(at + 1);
            at += 2;
            if ((v & 0x3FFF) != 0x3FFF) {
                at += (v & 0x3FFF) + 1;
                ++q.compressed;
            } else if (v >> 14 == 1) {
                at += 1;
                ++q.memset;
            } else if (v >> 14 == 2) {
                at += len;
                ++q.raw;
            } else {
                ++q.other;
                at += 2;
            }
        }
        written += len;
    }
    EXPECT_EQ(at, s.size());
    return q;
}

void adaptive_round_trip(const Bytes& data, const Bytes& stream) {
    Bytes out(data.size(), 0xEE);
    auto r = run_stream(stream, out);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r, data.size());
    ASSERT_TRUE(out == data) << "decoded bytes differ";
}

}  // namespace

// Random, skewed and text data of every size that meets an edge, for each
// codec, from the cost-weighing parse and from the greedy one.
TEST(OodleAdaptiveStream, RoundTrips) {
    std::vector<size_t> sizes = {1, 8, 9, 0x3FFF, 0x4000, 0x4001, 0x40001};
    if (!kAdaptiveSanitized) sizes.push_back(2u << 20);
    size_t runs = 0;
    for (bool weigh : {true, false}) {
    for (DecoderType type : {DecoderType::Lzna, DecoderType::Bitknit}) {
        for (int kind = 0; kind < 3; ++kind) {
            for (size_t n : sizes) {
                SCOPED_TRACE(::testing::Message() << decoder_type_name(type) << " " << adaptive_kind_name(kind) << " "
                                                  << n << (weigh ? " weighed" : " greedy"));
                const Bytes data = adaptive_data(kind, n, uint32_t(n * 3 + kind));
                AdaptiveStreamOptions opt;
                opt.block_types = {type};
                opt.quantum.weigh_costs = weigh;
                // Random bytes, and a few bytes of any kind, do not shrink:
                // force them through the codec wherever a quantum fits.
                opt.force_compressed = kind == 0 || n < 0x100;
                const Bytes stream = encode_adaptive_stream(data, opt);
                adaptive_round_trip(data, stream);
                const AdaptiveQuanta q = adaptive_quanta(stream, n);
                // A quantum that can be coded is: under 9 bytes at output 0
                // (5 for BitKnit) nothing can be.
                // Random quanta of 0x3000 bytes and more code larger than
                // 0x3FFF bytes and stay raw.
                if (n >= 9 && (kind != 0 || n < 0x3000)) {
                    EXPECT_GT(q.compressed, 0u);
                }
                if (kind != 0 && n >= 0x4000) {
                    EXPECT_LT(stream.size() * 10, data.size() * 9);
                }
                ++runs;
            }
        }
    }
    }
    EXPECT_EQ(runs, 2 * 2 * 3 * sizes.size());
}

// The cost-weighing parse drops the matches that cost more than their bytes
// under the models of the moment: on skewed bytes, where short matches turn up
// by chance, LZNA's stream is clearly the smaller one; each choice is local
// (the models adapt to what is taken), so elsewhere it is held to within half
// a percent of the greedy stream.
TEST(OodleAdaptiveStream, WeighedParseIsSmaller) {
    for (DecoderType type : {DecoderType::Lzna, DecoderType::Bitknit}) {
        for (int kind : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << decoder_type_name(type) << " " << adaptive_kind_name(kind));
            const Bytes data = kind == 1 ? skewed(0x40000, 21, 40) : text_like(0x40000, 22);
            AdaptiveStreamOptions opt;
            opt.block_types = {type};
            const Bytes weighed = encode_adaptive_stream(data, opt);
            opt.quantum.weigh_costs = false;
            const Bytes greedy = encode_adaptive_stream(data, opt);
            adaptive_round_trip(data, weighed);
            adaptive_round_trip(data, greedy);
            EXPECT_LT(weighed.size() * 1000, greedy.size() * 1005);
            if (kind == 1 && type == DecoderType::Lzna) {
                EXPECT_LT(weighed.size() * 100, greedy.size() * 97);
            }
        }
    }
}

TEST(OodleAdaptiveStream, LiteralsAndRepeatsOnly) {
    // Every byte a literal (or a single-byte repeat): the literal models alone
    // carry the data, through several adaptations of each.
    const Bytes data = skewed(0x14000, 9, 6);
    for (DecoderType type : {DecoderType::Lzna, DecoderType::Bitknit}) {
        for (bool repeats : {false, true}) {
            SCOPED_TRACE(::testing::Message() << decoder_type_name(type) << " repeats " << repeats);
            AdaptiveStreamOptions opt;
            opt.block_types = {type};
            opt.quantum.matches = false;
            opt.quantum.single_byte_repeats = repeats;
            const Bytes stream = encode_adaptive_stream(data, opt);
            adaptive_round_trip(data, stream);
            EXPECT_EQ(adaptive_quanta(stream, data.size()).compressed, 5u);
        }
    }
}

// Models carry from quantum to quantum and block to block, and reset at
// restart blocks: streams encoded under each restart rule decode, and the
// same streams with one restart flag turned over do not.
TEST(OodleAdaptiveStream, ModelsResetExactlyAtRestarts) {
    const size_t n = kAdaptiveSanitized ? 0x80000 : 0xC0000;
    const Bytes data = text_like(n, 21);
    for (DecoderType type : {DecoderType::Lzna, DecoderType::Bitknit}) {
        for (RestartPolicy policy : {RestartPolicy::First, RestartPolicy::All, RestartPolicy::Alternate}) {
            SCOPED_TRACE(::testing::Message() << decoder_type_name(type) << " policy " << int(policy));
            AdaptiveStreamOptions opt;
            opt.block_types = {type};
            opt.restart = policy;
            const Bytes stream = encode_adaptive_stream(data, opt);
            adaptive_round_trip(data, stream);
            const AdaptiveQuanta q = adaptive_quanta(stream, n);
            ASSERT_GE(q.block_offsets.size(), 2u);
            // Block 1 restarts under All only; turning its flag over changes
            // the models its quanta are read with.
            Bytes flipped = stream;
            flipped[q.block_offsets[1]] ^= 0x80;
            Bytes out(n);
            auto r = run_stream(flipped, out);
            EXPECT_TRUE(!r.has_value() || out != data) << "the restart flag made no difference";
        }
    }
    // Without any restart no quantum can be compressed.
    AdaptiveStreamOptions none;
    none.restart = RestartPolicy::None;
    const Bytes stream = encode_adaptive_stream(data, none);
    adaptive_round_trip(data, stream);
    EXPECT_EQ(adaptive_quanta(stream, n).compressed, 0u);
}

TEST(OodleAdaptiveStream, RestartWaitsForTheFirstCompressedQuantum) {
    // A restart block that opens with fills and raw quanta resets the model
    // only at its first compressed quantum; the flag is cleared by that reset.
    Bytes data = text_like(0x10000, 4);
    std::fill(data.begin(), data.begin() + 0x4000, uint8_t(7));
    for (DecoderType type : {DecoderType::Lzna, DecoderType::Bitknit}) {
        AdaptiveStreamOptions opt;
        opt.block_types = {type};
        const Bytes stream = encode_adaptive_stream(data, opt);
        const AdaptiveQuanta q = adaptive_quanta(stream, data.size());
        EXPECT_EQ(q.memset, 1u);
        EXPECT_EQ(q.compressed, 3u);
        StreamDecoder d = new_stream_decoder();
        Bytes out(data.size());
        auto r = decompress_stream(d, stream, out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_TRUE(out == data);
        EXPECT_FALSE(d.header.restart_decoder);
        EXPECT_EQ(d.lzna_state.has_value(), type == DecoderType::Lzna);
        EXPECT_EQ(d.bitknit_state.has_value(), type == DecoderType::Bitknit);
    }
}

// Blocks of LZNA, BitKnit and Kraken in turn: each adaptive codec keeps its
// models across the blocks of the others.
TEST(OodleAdaptiveStream, MixedCodecsKeepBothSlots) {
    const size_t n = kAdaptiveSanitized ? 0x110000 : 0x1C0000;
    for (int kind = 1; kind < 3; ++kind) {
        SCOPED_TRACE(adaptive_kind_name(kind));
        const Bytes data = adaptive_data(kind, n, 77);
        AdaptiveStreamOptions opt;
        opt.block_types = {DecoderType::Lzna, DecoderType::Bitknit, DecoderType::Kraken};
        opt.kraken.parse.chain_depth = 8;
        const Bytes stream = encode_adaptive_stream(data, opt);
        StreamDecoder d = new_stream_decoder();
        Bytes out(n);
        auto r = decompress_stream(d, stream, out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_TRUE(out == data);
        EXPECT_TRUE(d.lzna_state.has_value());
        EXPECT_TRUE(d.bitknit_state.has_value());
        const AdaptiveQuanta q = adaptive_quanta(stream, n);
        EXPECT_GT(q.compressed, 32u);
        EXPECT_GT(q.other, 0u);
        // The second LZNA block (block 3) does not restart: its models come
        // from block 0 across a BitKnit and a Kraken block.
        Bytes restarted = stream;
        restarted[q.block_offsets.at(3)] |= 0x80;
        auto rr = run_stream(restarted, out);
        EXPECT_TRUE(!rr.has_value() || out != data);
    }
}

// The seeds of fuzz_oodle_stream for the adaptive codecs: three bytes naming
// the output length, then a stream. Each must decode; with
// ZEMT_OODLE_SEED_DIR set they are written there.
TEST(OodleAdaptiveStream, FuzzSeeds) {
    std::vector<StreamSeed> seeds;
    auto add = [&](std::string name, Bytes prefix, size_t size, Bytes stream) {
        seeds.push_back({std::move(name), std::move(prefix), size, std::move(stream)});
    };
    auto one_codec = [](DecoderType type, RestartPolicy restart = RestartPolicy::First) {
        AdaptiveStreamOptions opt;
        opt.block_types = {type};
        opt.restart = restart;
        return opt;
    };
    // Mode 0: b bytes.
    add("lzna_text", {0, 200, 0}, 200, encode_adaptive_stream(text_like(200, 1), one_codec(DecoderType::Lzna)));
    add("bitknit_text", {0, 250, 0}, 250, encode_adaptive_stream(text_like(250, 2), one_codec(DecoderType::Bitknit)));
    {
        AdaptiveStreamOptions lit = one_codec(DecoderType::Lzna);
        lit.quantum.matches = false;
        add("lzna_literals", {0, 100, 0}, 100, encode_adaptive_stream(skewed(100, 3, 5), lit));
    }
    {
        // The quanta worked by hand at output 0.
        StreamWriter lzna, bitknit;
        lzna.block(DecoderType::Lzna, true);
        lzna.small_compressed(Bytes{0x41, 0x10, 0x00, 0x00, 0x00, 0x3D, 0xA0, 0xB0, 0xC0});
        add("lzna_by_hand", {0, 9, 0}, 9, lzna.bytes);
        bitknit.block(DecoderType::Bitknit, true);
        bitknit.small_compressed(Bytes{0x45, 0x23, 0x01, 0x00, 0xCD, 0xAB, 0x88, 0x77, 0x22, 0x11});
        add("bitknit_by_hand", {0, 5, 0}, 5, bitknit.bytes);
    }
    // Mode 2: k * 0x4000 + c % 3.
    add("lzna_compressed_quanta", {2, 3, 1}, 0xC001,
        encode_adaptive_stream(skewed(0xC001, 4, 20), one_codec(DecoderType::Lzna, RestartPolicy::All)));
    add("bitknit_compressed_quanta", {2, 4, 2}, 0x10002,
        encode_adaptive_stream(text_like(0x10002, 5), one_codec(DecoderType::Bitknit)));
    {
        // Half random, half text: one quantum that still fits its 0x3FFF bytes.
        AdaptiveStreamOptions forced = one_codec(DecoderType::Bitknit);
        forced.force_compressed = true;
        Bytes half = random_bytes(0x2000, 6);
        const Bytes text = text_like(0x2000, 6);
        half.insert(half.end(), text.begin(), text.end());
        add("bitknit_half_random", {2, 1, 0}, 0x4000, encode_adaptive_stream(half, forced));
        forced.block_types = {DecoderType::Lzna};
        add("lzna_half_random", {2, 1, 0}, 0x4000, encode_adaptive_stream(half, forced));
    }
    // Mode 1: k * 0x20000 + (c % 5) - 2; three blocks of three codecs.
    {
        AdaptiveStreamOptions mixed;
        mixed.block_types = {DecoderType::Bitknit, DecoderType::Kraken, DecoderType::Lzna};
        // Each of the three whole blocks text for 0x6000 bytes, then a fill.
        Bytes data(0xC0001, 9);
        for (size_t b = 0; b + 0x40000 <= data.size(); b += 0x40000) {
            const Bytes text = text_like(0x6000, uint32_t(7 + b));
            std::copy(text.begin(), text.end(), data.begin() + b);
            std::fill(data.begin() + b + 0x6000, data.begin() + b + 0x40000, uint8_t(b >> 18));
        }
        add("adaptive_mixed", {1, 6, 3}, 0xC0001, encode_adaptive_stream(data, mixed));
    }
    for (const StreamSeed& s : seeds) EXPECT_GT(adaptive_quanta(s.stream, s.size).compressed, 0u) << s.name;
    check_stream_seeds(seeds);
}
