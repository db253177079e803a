// The Kraken codec: sub-chunks built by hand, every failure of the stream
// table and the runs, the offset-0 refusals, and round trips through the
// test encoder.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "trovex/algorithm/kraken.hpp"
#include "trovex/tests/oodle_common.hpp"
#include "trovex/tests/oodle_lz_encoders.hpp"
#include "trovex/tests/oodle_stream_common.hpp"

using namespace trovex;
using namespace trovex::testenc;
using namespace trovex::testing;

namespace {

constexpr bool kSanitized = platform::testutil::kSanitizedBuild;

const Bytes kRaw8 = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};

// A sub-chunk payload from its parts, every stream stored; any part may be
// replaced by bytes of the test's own.
struct Parts {
    bool raw8 = true;
    Bytes literals;
    Bytes commands;
    std::vector<int32_t> offsets;
    std::vector<uint32_t> lengths;
    int scale = 0;
    std::optional<Bytes> lit_chunk, cmd_chunk, off_chunk, low_chunk, len_chunk, region;

    Bytes payload() const {
        const OffsetStreams os = offset_streams(offsets, lengths, scale);
        Bytes out;
        auto put = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
        if (raw8) put(kRaw8);
        put(lit_chunk ? *lit_chunk : stored_chunk_long(literals));
        put(cmd_chunk ? *cmd_chunk : stored_chunk(commands));
        if (scale >= 1) out.push_back(uint8_t(127 + scale));
        put(off_chunk ? *off_chunk : (scale == 0 ? stored_chunk_long(os.packed_offsets) : stored_chunk(os.packed_offsets)));
        if (scale >= 2) put(low_chunk ? *low_chunk : stored_chunk(os.low_bits));
        put(len_chunk ? *len_chunk : stored_chunk(os.packed_lengths));
        put(region ? *region : os.region);
        return out;
    }
};

struct KrakenRun {
    Status status;
    Bytes out;
};

// Calls the codec directly on a payload at Input[0], output of `out_size`
// bytes from `dst` with the sub-chunk covering [dst, out_size).
KrakenRun run_kraken(const Bytes& payload, size_t out_size, uint32_t mode = 1, uint64_t dst = 0,
                     std::optional<uint64_t> dst_count = std::nullopt) {
    Buffers buf(payload, out_size);
    Status s = decode_kraken_quantum(buf.b, mode, 0, payload.size(), 0, dst, dst_count.value_or(out_size - dst));
    return {std::move(s), buf.output};
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// A one-block Kraken stream holding one LZ sub-chunk.
Bytes one_sub_chunk_stream(const Bytes& payload, uint32_t mode) {
    const uint32_t h = 0x800000u | mode << 19 | uint32_t(payload.size());
    StreamWriter w;
    w.block(DecoderType::Kraken, true);
    Bytes q = {uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
    q.insert(q.end(), payload.begin(), payload.end());
    w.lz_compressed(q);
    return w.bytes;
}

}  // namespace

TEST(OodleKraken, HandBuiltSubChunks) {
    // At output 0: 8 raw bytes, stored streams, no new offsets and no lengths,
    // so the bit region is the one byte 0x80 (an escape count of 0).
    struct Case {
        uint32_t mode;
        Bytes literals;
        const char* want;
    };
    const Case cases[] = {
        // Delta literals add the bytes 8 back (the first recent offset is -8):
        // 'a' + 1, 'b' + 1; then 16 bytes from 8 back.
        {0, {1, 1}, "abcdefghbccdefghbccdefghbc"},
        {1, {'x', 'y'}, "abcdefghxycdefghxycdefghxy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Parts p;
        p.literals = c.literals;
        p.commands = {uint8_t(2 | 14 << 2 | 0 << 6)};  // 2 literals, match of 16 at recent offset 0
        p.region = Bytes{0x80};
        const Bytes payload = p.payload();
        ASSERT_EQ(payload.size(), 22u);
        ASSERT_EQ(payload[payload.size() - 1], 0x80);
        // Through the whole stream layer.
        Bytes out(26, 0);
        auto r = run_stream(one_sub_chunk_stream(payload, c.mode), out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(out, text(c.want));
    }
}

TEST(OodleKraken, RecentOffsetsAndModes) {
    // New offsets -9 and -12, then index 1 swaps the two most recent (so -9
    // again), then index 2 moves the third (-8) to the front.
    Parts p;
    p.literals = {'X', 'Y', 'Z'};
    p.commands = {
        uint8_t(1 | 1 << 2 | 3 << 6),  // 1 literal, 3 bytes at the new offset -9
        uint8_t(1 | 0 << 2 | 3 << 6),  // 1 literal, 2 bytes at the new offset -12
        uint8_t(0 | 0 << 2 | 1 << 6),  // 2 bytes at -9
        uint8_t(1 | 0 << 2 | 2 << 6),  // 1 literal, 2 bytes at -8
    };
    p.offsets = {-9, -12};
    for (int scale : {0, 1, 2, 5, 128}) {
        SCOPED_TRACE(scale);
        Parts q = p;
        q.scale = scale;
        if (scale == 0) q.offsets = {-9, -12};
        KrakenRun r = run_kraken(q.payload(), 8 + 4 + 3 + 2 + 3);
        ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
        Bytes want = kRaw8;
        auto copy = [&](int dist, int n) {
            for (int i = 0; i < n; ++i) want.push_back(want[want.size() - size_t(dist)]);
        };
        want.push_back('X');
        copy(9, 3);
        want.push_back('Y');
        copy(12, 2);
        copy(9, 2);
        want.push_back('Z');
        copy(8, 2);
        EXPECT_EQ(r.out, want);
    }
}

TEST(OodleKraken, EdgeCases) {
    // No commands: the whole output is the final literal run (a direct call;
    // the sub-chunk loop only hands over payloads shorter than their output).
    {
        Parts p;
        p.literals = {1, 2, 3};
        p.region = Bytes{0x80};
        KrakenRun r = run_kraken(p.payload(), 11);
        ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
        EXPECT_EQ(r.out, (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 1, 2, 3}));
    }
    // A later sub-chunk takes no raw bytes and starts its recent offsets afresh;
    // its payload of exactly 13 bytes passes the size check.
    {
        Parts p;
        p.raw8 = false;
        p.literals = {};
        p.commands = {uint8_t(0 | 6 << 2)};  // 8 bytes from 8 back
        p.region = Bytes{0x80};
        p.len_chunk = stored_chunk_long(Bytes{});
        ASSERT_EQ(p.payload().size(), 13u);
        Buffers buf(p.payload(), 24);
        for (int i = 0; i < 16; ++i) buf.output[size_t(i)] = uint8_t(i);
        Status s = decode_kraken_quantum(buf.b, 1, 0, p.payload().size(), 0, 16, 8);
        ASSERT_TRUE(s.has_value()) << s.error().display();
        EXPECT_EQ(buf.out(16, 8), (Bytes{8, 9, 10, 11, 12, 13, 14, 15}));
    }
}

TEST(OodleKraken, Failures) {
    Parts ok;
    ok.literals = {'x', 'y'};
    ok.commands = {uint8_t(2 | 14 << 2)};
    struct Case {
        const char* name;
        Bytes payload;
        size_t out;
        uint32_t mode;
        std::optional<uint64_t> dst_count;
        const char* message;  // of the codec's own link ("" when it wraps the entropy layer)
        const char* inner;    // the wrapped error's message, if any
    };
    auto with = [&](auto edit) {
        Parts p = ok;
        edit(p);
        return p.payload();
    };
    std::vector<Case> cases = {
        {"mode 2", ok.payload(), 26, 2, {}, "Expected 2 <= 1", nullptr},
        {"mode 15", ok.payload(), 26, 15, {}, "Expected 15 <= 1", nullptr},
        {"payload of 12 bytes", Bytes(12, 0), 26, 1, {}, "Expected 13 <= 12", nullptr},
        {"reserved flag", with([](Parts& p) { p.lit_chunk = Bytes{0xC5, 0, 0}; }), 26, 1, {}, "reserved flag set C5",
         nullptr},
        {"excess bytes", with([](Parts& p) { p.lit_chunk = Bytes{0x85, 0, 0}; }), 26, 1, {},
         "excess bytes not supported", nullptr},
        {"under 3 bytes before the offsets",
         [] {
             Bytes b = kRaw8;
             Bytes tail = {0, 0, 0, 0x80, 0x00, 1, 2};
             b.insert(b.end(), tail.begin(), tail.end());
             return b;
         }(),
         26, 1, {}, "Expected 3 <= 2", nullptr},
        {"extra offsets shorter", with([](Parts& p) {
             p.scale = 2;
             p.commands = {uint8_t(2 | 14 << 2 | 3 << 6)};
             p.offsets = {-8};
             p.low_chunk = stored_chunk(Bytes{});
         }),
         26, 1, {}, "Expected 0 == 1", nullptr},
        {"literal length escape, no lengths", with([](Parts& p) { p.commands = {uint8_t(3 | 14 << 2)}; }), 26, 1, {},
         "len stream empty", nullptr},
        {"match length escape, no lengths", with([](Parts& p) { p.commands = {uint8_t(2 | 15 << 2)}; }), 26, 1, {},
         "len stream empty", nullptr},
        {"offsets left", with([](Parts& p) { p.offsets = {-8}; }), 26, 1, {}, "Expected 1 == 0", nullptr},
        {"lengths left", with([](Parts& p) { p.lengths = {5}; }), 26, 1, {}, "Expected 1 == 0", nullptr},
        {"output left differs", with([](Parts& p) { p.literals = {'x', 'y', 'z'}; }), 26, 1, {}, "Expected 0 == 1",
         nullptr},
        // The match runs past the sub-chunk inside the output: the closing check
        // sees the unsigned difference.
        {"match past the sub-chunk", ok.payload(), 40, 1, 20, "Expected 18446744073709551610 == 0", nullptr},
        {"match before output 0", with([](Parts& p) {
             p.commands = {uint8_t(2 | 14 << 2 | 3 << 6)};
             p.offsets = {-100};
         }),
         26, 1, {}, "", "Expected 18446744073709551542 <= 26"},
        {"literal chunk past the payload", with([](Parts& p) { p.lit_chunk = Bytes{0x00, 0x00, 0x30}; }), 26, 1, {}, "",
         "Expected 48 <= 26"},
        // An offset of 0 copies bytes onto themselves: refused.
        {"scaled code 0", with([](Parts& p) {
             p.scale = 1;
             p.commands = {uint8_t(2 | 14 << 2 | 3 << 6)};
             p.offsets = {0};
         }),
         26, 1, {}, "match of offset 0 at Output[10]", nullptr},
        {"new offset after the offsets ran out", with([](Parts& p) {
             p.commands = {uint8_t(2 | 14 << 2 | 3 << 6), uint8_t(0 | 0 << 2 | 3 << 6)};
             p.offsets = {-8};
         }),
         28, 1, {}, "match of offset 0 at Output[26]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KrakenRun r = run_kraken(c.payload, c.out, c.mode, 0, c.dst_count);
        ASSERT_FALSE(r.status.has_value());
        const TrovexError& e = r.status.error();
        EXPECT_FALSE(e.is_fault()) << e.display();
        EXPECT_FALSE(e.context().has_value()) << e.display();
        EXPECT_EQ(e.message().value_or(""), c.message) << e.display();
        if (c.inner) {
            ASSERT_NE(e.source(), nullptr);
            EXPECT_EQ(root_message(e), c.inner) << e.display();
        } else {
            EXPECT_EQ(e.source(), nullptr) << e.display();
        }
    }
}

TEST(OodleKraken, FailureInsideTheStream) {
    // The codec's error under the index context of the sub-chunk loop and the
    // block context.
    Parts p;
    p.literals = {'x'};
    p.commands = {uint8_t(3 | 14 << 2)};
    const Bytes stream = one_sub_chunk_stream(p.payload(), 1);
    auto r = run_stream(stream, 26);
    ASSERT_FALSE(r.has_value());
    const std::string block = "block header: BlockHeader { decoder_type: Kraken, restart_decoder: true, "
                              "uncompressed: false, use_checksums: false }, input bytes read: " +
                              std::to_string(stream.size());
    expect_chain(r.error(), {{"", block}, {"", "Source index: 3, destination index: 0"}, {"len stream empty", ""}});
}

namespace {

struct RoundTrip {
    size_t size;
    int data;  // 0 random, 1 skewed, 2 text
};

Bytes make_data(size_t n, int kind, uint32_t seed) { return lz_test_data(n, kind, seed); }

void expect_round_trip(const Bytes& data, const StreamOptions& opt) {
    expect_stream_decodes_to(encode_stream(data, opt), data);
}

}  // namespace

TEST(OodleKraken, RoundTripSizes) {
    std::vector<size_t> sizes = {0, 1, 7, 8, 9, 100, 0x20000 - 1, 0x20000, 0x20000 + 1, 0x40000 - 1, 0x40000, 0x40000 + 1};
    if (!kSanitized) sizes.push_back(3 * 1024 * 1024 + 5);
    for (size_t n : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            if (kSanitized && n > 0x20000 && kind != 2) continue;
            SCOPED_TRACE(::testing::Message() << "size " << n << " data " << kind);
            expect_round_trip(make_data(n, kind, uint32_t(n + kind)), StreamOptions{});
        }
    }
}

TEST(OodleKraken, RoundTripForms) {
    const size_t n = kSanitized ? 0x24000 : 0x48000;
    for (int kind = 1; kind < 3; ++kind) {
        const Bytes data = make_data(n, kind, 7);
        for (int literal_mode : {0, 1}) {
            for (int scale : {0, 1, 2, 3, 77, 128}) {
                SCOPED_TRACE(::testing::Message() << "data " << kind << " mode " << literal_mode << " scale " << scale);
                StreamOptions opt;
                opt.kraken.literal_mode = literal_mode;
                opt.kraken.offset_scale = scale;
                opt.kraken.force_lz = true;
                expect_round_trip(data, opt);
            }
        }
        for (EntropyChoice e : {EntropyChoice::Stored, EntropyChoice::Huffman, EntropyChoice::Tans}) {
            StreamOptions opt;
            opt.kraken.entropy = e;
            opt.kraken.force_lz = true;
            expect_round_trip(data, opt);
        }
    }
}

TEST(OodleKraken, RestartFlagChangesNothing) {
    const Bytes data = text_like(kSanitized ? 0x50000 : 0x140000, 9);
    StreamOptions none, all;
    none.restart = RestartPolicy::None;
    all.restart = RestartPolicy::All;
    const Bytes a = encode_stream(data, none), b = encode_stream(data, all);
    ASSERT_NE(a, b);
    Bytes out_a(data.size()), out_b(data.size());
    ASSERT_TRUE(run_stream(a, out_a).has_value());
    ASSERT_TRUE(run_stream(b, out_b).has_value());
    EXPECT_EQ(out_a, data);
    EXPECT_EQ(out_b, data);
}

TEST(OodleKraken, FarMatches) {
    // Distances past 8 MiB take the distance code's long form; matches reach
    // back across blocks into any earlier output.
    if (kSanitized) ZEMT_SKIP_HERE("12 MiB round trip runs in the g++ tree only");
    Bytes data = random_bytes(0x8000, 3);
    Bytes filler(9 * 1024 * 1024, 0);
    data.insert(data.end(), filler.begin(), filler.end());
    Bytes again(data.begin(), data.begin() + 0x8000);
    data.insert(data.end(), again.begin(), again.end());
    StreamOptions opt;
    opt.kraken.parse.window_log = 24;
    const Bytes s = encode_stream(data, opt);
    Bytes out(data.size());
    auto r = run_stream(s, out);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_TRUE(out == data);
    // The repeated random block costs far less than its size.
    StreamOptions near = opt;
    near.kraken.parse.window_log = 20;
    EXPECT_LT(s.size() + 0x4000, encode_stream(data, near).size());
}

// The seeds of fuzz_oodle_stream: three bytes naming the output length, then a
// stream. Each must decode; with ZEMT_OODLE_SEED_DIR set they are written there.
TEST(OodleKraken, FuzzSeeds) {
    std::vector<StreamSeed> seeds;
    auto add = [&](std::string name, Bytes prefix, size_t size, Bytes stream) {
        seeds.push_back({std::move(name), std::move(prefix), size, std::move(stream)});
    };
    // Mode 0: b bytes.
    add("small_raw", {0, 200, 0}, 200, encode_stream(random_bytes(200, 1)));
    add("small_text", {0, 255, 0}, 255, encode_stream(text_like(255, 2)));
    // Mode 1: k * 0x20000 + (c % 5) - 2.
    {
        StreamOptions delta;
        delta.kraken.literal_mode = 0;
        delta.kraken.offset_scale = 3;
        delta.kraken.force_lz = true;
        add("sub_chunk_edge", {1, 1, 3}, 0x20001, encode_stream(text_like(0x20001, 3), delta));
    }
    {
        StreamOptions scaled;
        scaled.kraken.offset_scale = 1;
        scaled.restart = RestartPolicy::All;
        add("block_edge", {1, 2, 1}, 0x3FFFF, encode_stream(skewed(0x3FFFF, 4, 20), scaled));
        add("two_blocks", {1, 4, 2}, 0x80000, encode_stream(text_like(0x80000, 5), scaled));
    }
    {
        // Mode 2: k * 0x4000 + c % 3; LZNA quanta of every kind but compressed.
        StreamWriter w;
        w.block(DecoderType::Lzna, true, false, true);
        w.small_memset(9);
        w.small_raw(random_bytes(0x4000, 6));
        w.small_whole_match(0x4000);
        w.small_whole_match(0x9000);
        add("lzna_quanta", {2, 4, 0}, 0x10000, w.bytes);
    }
    {
        StreamWriter w;
        w.block(DecoderType::Kraken, false, true);
        w.raw(random_bytes(200, 7));
        add("raw_block", {0, 200, 0}, 200, w.bytes);
    }
    {
        StreamWriter w;
        w.block(DecoderType::Kraken, true);
        w.lz_memset(0x55);
        w.block(DecoderType::Leviathan, false, true);
        w.raw(Bytes{1, 2});
        add("fill_then_raw", {1, 2, 4}, 0x40002, w.bytes);
    }
    check_stream_seeds(seeds);
}
