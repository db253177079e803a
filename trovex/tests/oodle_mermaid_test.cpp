// The Mermaid codec: sub-chunks built by hand, the far-offset reader's worked
// values, every failure of the table and the runs (the internal ones as
// faults), and round trips through the test encoder.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "trovex/algorithm/mermaid.hpp"
#include "trovex/tests/oodle_common.hpp"
#include "trovex/tests/oodle_leviathan_encoder.hpp"
#include "trovex/tests/oodle_stream_common.hpp"

using namespace trovex;
using namespace trovex::testenc;
using namespace trovex::testing;

namespace {

constexpr bool kSanitizedMermaid = platform::testutil::kSanitizedBuild;

void put_le(Bytes& out, uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A Mermaid payload from its parts, every entropy stream stored; any part may
// be replaced by bytes of the test's own.
struct MermaidParts {
    bool raw8 = true;
    Bytes raw = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    Bytes literals;
    Bytes commands;
    std::optional<uint16_t> first_half;  // cmd_stream_2_offs, for sub-chunks over 0x10000
    std::vector<uint16_t> near;          // raw words
    std::optional<std::pair<Bytes, Bytes>> high_low;
    Bytes far;  // T and what follows it, as bytes
    Bytes lengths;
    std::optional<Bytes> near_field;  // replaces the whole 16-bit offset field

    Bytes payload() const {
        Bytes out;
        auto put = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
        if (raw8) put(raw);
        put(stored_chunk(literals));
        put(stored_chunk(commands));
        if (first_half) put_le(out, *first_half, 2);
        if (near_field) {
            put(*near_field);
        } else if (high_low) {
            put_le(out, 0xFFFF, 2);
            put(stored_chunk(high_low->first));
            put(stored_chunk(high_low->second));
        } else {
            put_le(out, near.size(), 2);
            for (uint16_t v : near) put_le(out, v, 2);
        }
        put(far.empty() ? Bytes{0, 0, 0} : far);
        put(lengths);
        return out;
    }
};

struct MermaidRun {
    Status status;
    Bytes out;
};

// Calls the codec on a payload at Input[0]; the sub-chunk covers
// [dst, dst + dst_count) of an output of out_size bytes whose bytes before dst
// are `before` (repeated).
// `pad` bytes follow the payload in Input.
MermaidRun run_mermaid(const Bytes& payload, size_t out_size, uint32_t mode = 1, uint64_t dst = 0,
                       std::optional<uint64_t> dst_count = std::nullopt, const Bytes& before = {}, size_t pad = 0) {
    Bytes input = payload;
    input.insert(input.end(), pad, 0x5A);
    Buffers buf(input, out_size);
    for (size_t i = 0; i < dst && !before.empty(); ++i) buf.output[i] = before[i % before.size()];
    Status s = decode_mermaid_quantum(buf.b, mode, 0, payload.size(), 0, dst, dst_count.value_or(out_size - dst));
    return {std::move(s), buf.output};
}

Bytes str(const char* s) { return Bytes(s, s + std::strlen(s)); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes repeat_back(const Bytes& so_far, size_t distance, size_t n) {
    Bytes out = so_far;
    for (size_t i = 0; i < n; ++i) out.push_back(out[out.size() - distance]);
    return Bytes(out.end() - ptrdiff_t(n), out.end());
}

}  // namespace

TEST(OodleMermaid, HandBuiltSubChunk) {
    // At output 0: 8 raw bytes; raw words 10 and 16; T = 0; the length bytes 0
    // and 9.
    //   34   short: 2 literals "XY", new offset 10, 4 bytes from 10 back ("abcd")
    //   0x98 short: no literals, the recent offset again, 3 bytes ("efg")
    //   0    literal run of 0 + 64
    //   1    near match of 9 + 91 bytes at the next offset, 16
    // and the half closes with the 3 literals left, "pqr".
    Bytes run64;
    for (int i = 0; i < 64; ++i) run64.push_back(uint8_t('A' + i % 26));
    MermaidParts p;
    p.literals = cat({str("XY"), run64, str("pqr")});
    p.commands = {34, 0x98, 0, 1};
    p.near = {10, 16};
    p.lengths = {0, 9};
    const Bytes payload = p.payload();
    const Bytes head = cat({str("abcdefgh"), str("XY"), str("abcd"), str("efg"), run64});
    const Bytes want = cat({head, repeat_back(head, 16, 100), str("pqr")});
    ASSERT_EQ(want.size(), 184u);
    MermaidRun r = run_mermaid(payload, want.size());
    ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
    EXPECT_EQ(r.out, want);

    // Delta literals add the byte at the recent offset: -8 for the first two
    // (so 'a' + 1, 'b' + 1), then -10 for the literal run, -16 at the end.
    MermaidParts q = p;
    q.literals = Bytes(2 + 64 + 3, 1);
    MermaidRun d = run_mermaid(q.payload(), want.size(), 0);
    ASSERT_TRUE(d.status.has_value()) << d.status.error().display();
    Bytes wd = cat({str("abcdefgh"), str("bc"), str("abcd"), str("efg")});
    for (int i = 0; i < 64; ++i) wd.push_back(uint8_t(wd[wd.size() - 10] + 1));
    const Bytes tail = repeat_back(wd, 16, 100);
    wd.insert(wd.end(), tail.begin(), tail.end());
    for (int i = 0; i < 3; ++i) wd.push_back(uint8_t(wd[wd.size() - 16] + 1));
    EXPECT_EQ(d.out, wd);
}

TEST(OodleMermaid, FarOffsets) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint64_t count, bound;
        std::optional<uint64_t> value;  // absent: a fault
        const char* fault;
        uint64_t used;
    };
    const Case cases[] = {
        // 0xC00000 + 2 * 2^22.
        {"fourth byte", {0x00, 0x00, 0xC0, 0x02}, 1, 0x1400000, 0x1400000, nullptr, 4},
        {"fourth byte, bound one less", {0x00, 0x00, 0xC0, 0x02}, 1, 0x13FFFFF, {}, "assertion failed: off <= offset", 0},
        // Below 0xBFFFFF the three bytes stand alone: 0xC00000 is above the bound.
        {"bound below 0xBFFFFF", {0x00, 0x00, 0xC0, 0x02}, 1, 0xBFFFFE, {}, "assertion failed: off <= offset", 0},
        {"bound 0xBFFFFF, value below 0xC00000", {0xFF, 0xFF, 0xBF, 0x07}, 1, 0xBFFFFF, 0xBFFFFF, nullptr, 3},
        {"no fourth byte", {0x00, 0x00, 0xC0}, 1, 0xC00000, {}, "assertion failed: src_cur < src_end", 0},
        {"equal to the bound", {0x05, 0x00, 0x00}, 1, 5, 5, nullptr, 3},
        {"one above the bound", {0x05, 0x00, 0x00}, 1, 4, {}, "assertion failed: off <= offset", 0},
        {"second value short", {0x05, 0x00, 0x00, 0x01, 0x00}, 2, 9, {}, "assertion failed: (src_end - src_cur) >= 3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffers buf(c.bytes);
        MermaidFarOffsets far;
        auto r = decode_far_offsets(far, buf.b, 0, c.bytes.size(), 1, c.count, c.bound);
        if (c.value) {
            ASSERT_TRUE(r.has_value()) << r.error().display();
            EXPECT_EQ(*r, c.used);
            ASSERT_EQ(far.list[1].size(), 1u);
            EXPECT_EQ(far.list[1][0], *c.value);
            EXPECT_TRUE(far.list[0].empty());
        } else {
            EXPECT_FAULT(r, c.fault);
        }
    }
}

TEST(OodleMermaid, HalvesAndTheirLayout) {
    // A sub-chunk at 0x20000 over output that repeats every 0x100 bytes. The
    // first half is one near match (command 1) of 0x10000 bytes at 0x100 back:
    // its length 0x10000 - 91 takes the escape byte 253 and the word 16298. A
    // sub-chunk of exactly 0x10000 bytes has no first-half command count; one of
    // 0x10008 has it, and its second half is one short command that reuses the
    // recent offset the first half left (0x100 back, not the initial 8).
    const Bytes period = random_bytes(0x100, 3);
    for (size_t count : {size_t(0x10000), size_t(0x10008)}) {
        SCOPED_TRACE(count);
        MermaidParts p;
        p.raw8 = false;
        p.commands = {1};
        if (count > 0x10000) {
            p.first_half = 1;
            p.commands.push_back(0x80 | 8 << 3);
        }
        p.near = {0x100};
        p.lengths = {253, uint8_t(16298 & 0xFF), uint8_t(16298 >> 8)};
        ASSERT_EQ(253 + 4 * 16298, 0x10000 - 91);
        MermaidRun r = run_mermaid(p.payload(), 0x20000 + count, 1, 0x20000, count, period);
        ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
        for (size_t i = 0x20000; i < 0x20000 + count; ++i) ASSERT_EQ(r.out[i], period[i % 0x100]) << i;
    }
    // High and low byte chunks: offset 0x01 * 256 + 0x02.
    {
        MermaidParts p;
        p.raw8 = false;
        p.commands = {1};
        p.high_low = {Bytes{0x01}, Bytes{0x02}};
        p.lengths = {uint8_t(200 - 91)};
        MermaidRun r = run_mermaid(p.payload(), 0x1000 + 200, 1, 0x1000, 200, period);
        ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
        for (size_t i = 0x1000; i < 0x1000 + 200; ++i) ASSERT_EQ(r.out[i], r.out[i - 0x102]) << i;
    }
    // A length byte of 251 stands alone; 252 takes the word behind it.
    for (auto [bytes, length] : {std::pair{Bytes{251}, size_t(251)}, std::pair{Bytes{252, 1, 0}, size_t(256)}}) {
        MermaidParts p;
        p.raw8 = false;
        p.commands = {0};
        p.literals = Bytes(length + 64, 7);
        p.lengths = bytes;
        MermaidRun r = run_mermaid(p.payload(), 0x1000 + length + 64, 1, 0x1000, length + 64, period);
        ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
        EXPECT_EQ(r.out[0x1000 + length + 63], 7);
    }
}

TEST(OodleMermaid, Failures) {
    // The baseline: 8 raw bytes, then 12 literals as the closing fill.
    MermaidParts base;
    base.literals = Bytes(12, 'L');
    ASSERT_TRUE(run_mermaid(base.payload(), 20).status.has_value());
    auto with = [&](auto edit) {
        MermaidParts p = base;
        edit(p);
        return p.payload();
    };
    auto cut = [](Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    const Bytes far_one_zero = {0x00, 0x10, 0x00, 0x00, 0x00, 0x00};  // T: one far offset in the first list, 0
    struct Case {
        const char* name;
        Bytes payload;
        size_t out;
        uint32_t mode = 1;
        uint64_t dst = 0;
        std::optional<uint64_t> count = {};
        size_t pad = 0;
        bool fault = false;
        const char* message = "";  // the fault's, or the codec's own link's ("" when it wraps a lower error)
        const char* inner = nullptr;
    };
    const std::vector<Case> cases = {
        {.name = "mode 2", .payload = base.payload(), .out = 20, .mode = 2, .fault = true, .message = "2"},
        {.name = "payload of 9 bytes", .payload = Bytes(9, 0), .out = 20, .fault = true,
         .message = "assertion failed: (src_end - src) >= 10"},
        {.name = "no first-half count", .payload = cut(base.payload(), 8 + 14 + 2), .out = 0x10001, .fault = true,
         .message = "assertion failed: (src_end - src) >= 2"},
        {.name = "first-half count above the commands", .payload = with([](MermaidParts& p) { p.first_half = 1; }),
         .out = 0x10001, .fault = true,
         .message = "assertion failed: self.cmd_stream_2_offs <= self.cmd_stream_2_offs_end"},
        {.name = "no 16-bit offset count", .payload = cut(base.payload(), 8 + 14 + 2), .out = 20, .fault = true,
         .message = "assertion failed: (src_end - src) >= 2"},
        {.name = "high and low chunks of different counts",
         .payload = with([](MermaidParts& p) { p.high_low = {Bytes{1, 1}, Bytes{2}}; }), .out = 20,
         .message = "Expected 1 == 2"},
        {.name = "no T", .payload = cut(base.payload(), 8 + 14 + 2 + 2), .out = 20, .fault = true,
         .message = "assertion failed: (src_end - src) >= 3"},
        // The words lie in the bytes behind the payload; the next check fails.
        {.name = "16-bit offsets past the payload",
         .payload = with([](MermaidParts& p) { p.near_field = Bytes{5, 0}; p.far = {0, 0, 0, 0, 0}; }), .out = 20,
         .pad = 16, .fault = true, .message = "assertion failed: (src_end - src) >= 3"},
        {.name = "far count escape without its word", .payload = with([](MermaidParts& p) { p.far = {0x00, 0xF0, 0xFF}; }),
         .out = 20, .fault = true, .message = "assertion failed: (src_end - src) >= 2"},
        {.name = "far offset without its bytes", .payload = with([](MermaidParts& p) { p.far = {0x00, 0x10, 0x00, 0x00}; }),
         .out = 20, .fault = true, .message = "assertion failed: (src_end - src_cur) >= 3"},
        {.name = "far offset above its bound (0 at output 0)",
         .payload = with([](MermaidParts& p) { p.far = {0x00, 0x10, 0x00, 0x01, 0x00, 0x00}; }), .out = 20,
         .fault = true, .message = "assertion failed: off <= offset"},
        {.name = "short command without a 16-bit offset", .payload = with([](MermaidParts& p) { p.commands = {0x18}; }),
         .out = 20, .fault = true, .message = "16-bit offset queue is empty"},
        {.name = "command 1 without a 16-bit offset",
         .payload = with([](MermaidParts& p) { p.commands = {1}; p.lengths = {0}; }), .out = 200,
         .message = "offset_stream_empty"},
        {.name = "far match without far offsets (T = 0)", .payload = with([](MermaidParts& p) { p.commands = {3}; }),
         .out = 20, .fault = true, .message = "far offset list is used up"},
        {.name = "far match past the half", .payload = with([&](MermaidParts& p) { p.commands = {23}; p.far = far_one_zero; }),
         .out = 20, .fault = true, .message = "assertion failed: (dst_end - dst) >= length"},
        {.name = "literal run past the half", .payload = with([](MermaidParts& p) { p.commands = {0}; p.lengths = {0}; }),
         .out = 20, .fault = true, .message = "assertion failed: (dst_end - dst) >= length"},
        {.name = "literal run longer than the literals",
         .payload = with([](MermaidParts& p) { p.commands = {0}; p.lengths = {0}; }), .out = 100, .fault = true,
         .message = "assertion failed: (lit_stream_end - lit_stream) >= length"},
        {.name = "length stream exhausted", .payload = with([](MermaidParts& p) { p.commands = {0}; }), .out = 100,
         .message = "Expected Input[30] < Input[30]"},
        {.name = "length escape without its word",
         .payload = with([](MermaidParts& p) { p.commands = {0}; p.lengths = {252, 0}; }), .out = 0x200,
         .fault = true, .message = "assertion failed: (src_end - length_stream) >= 3"},
        {.name = "length stream not used up", .payload = with([](MermaidParts& p) { p.lengths = {0}; }), .out = 20,
         .message = "Expected 29 == 30"},
        {.name = "short literals past the literals",
         .payload = with([](MermaidParts& p) { p.literals = {1}; p.commands = {0x80 | 3}; }), .out = 20,
         .message = "Expected 3 <= 1"},
        {.name = "closing fill past the literals", .payload = with([](MermaidParts& p) { p.literals = {1, 2}; }),
         .out = 20, .message = "Expected 12 <= 2"},
        // A near match past the half end (allowed) makes the closing count wrap.
        {.name = "match past the half", .payload = with([](MermaidParts& p) { p.commands = {1}; p.near = {8}; p.lengths = {0}; }),
         .out = 200, .count = 20, .message = "Expected 18446744073709551537 <= 12"},
        {.name = "16-bit offset 0 in a short command",
         .payload = with([](MermaidParts& p) { p.commands = {0x18}; p.near = {0}; }), .out = 20,
         .message = "match of offset 0 at Output[8]"},
        {.name = "16-bit offset 0 in command 1",
         .payload = with([](MermaidParts& p) { p.commands = {1}; p.near = {0}; p.lengths = {0}; }), .out = 200,
         .message = "match of offset 0 at Output[8]"},
        {.name = "far offset 0 at the half's first byte",
         .payload = with([&](MermaidParts& p) { p.raw8 = false; p.commands = {3}; p.far = far_one_zero; }), .out = 84,
         .dst = 64, .message = "match of offset 0 at Output[64]"},
        {.name = "near match before output 0",
         .payload = with([](MermaidParts& p) { p.commands = {0x18}; p.near = {100}; }), .out = 20, .message = "",
         .inner = "Expected 18446744073709551527 <= 20"},
        {.name = "literal chunk past the payload",
         .payload = [] { Bytes b = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00, 0x00, 0x30}; b.resize(20); return b; }(),
         .out = 100, .message = "", .inner = "Expected 48 <= 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MermaidRun r = run_mermaid(c.payload, c.out, c.mode, c.dst, c.count, Bytes{1, 2, 3}, c.pad);
        ASSERT_FALSE(r.status.has_value());
        const TrovexError& e = r.status.error();
        EXPECT_EQ(e.is_fault(), c.fault) << e.display();
        EXPECT_EQ(e.message().value_or(""), c.message) << e.display();
        if (c.inner) {
            ASSERT_NE(e.source(), nullptr) << e.display();
            EXPECT_EQ(root_message(e), c.inner) << e.display();
        } else {
            EXPECT_EQ(e.source(), nullptr) << e.display();
        }
    }
}

TEST(OodleMermaid, InternalChecksRejectTheStream) {
    // A Mermaid sub-chunk of mode 2 inside a stream: the entry reports the
    // decoder's rejection with the block context alone; with TROVEX_PANIC set
    // the fault leaves decompress_stream.
    MermaidParts p;
    p.commands = {1};
    p.near = {8};
    p.lengths = {9};
    const Bytes payload = p.payload();
    ASSERT_LT(payload.size(), 108u);
    const uint32_t h = 0x800000u | 2u << 19 | uint32_t(payload.size());
    StreamWriter w;
    w.block(DecoderType::Mermaid, true);
    Bytes q = {uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
    q.insert(q.end(), payload.begin(), payload.end());
    w.lz_compressed(q);
    unsetenv("TROVEX_PANIC");
    auto r = run_stream(w.bytes, 108);
    ASSERT_FALSE(r.has_value());
    expect_chain(r.error(), {{"the decoder rejected the stream",
                              "block header: BlockHeader { decoder_type: Mermaid, restart_decoder: true, "
                              "uncompressed: false, use_checksums: false }, input bytes read: " +
                                  std::to_string(w.bytes.size())}});
    setenv("TROVEX_PANIC", "1", 1);
    EXPECT_THROW((void)run_stream(w.bytes, 108), DecoderFault);
    unsetenv("TROVEX_PANIC");
    // Mode 1 of the same sub-chunk decodes.
    q[0] = uint8_t((0x800000u | 1u << 19 | uint32_t(payload.size())) >> 16);
    StreamWriter ok;
    ok.block(DecoderType::Mermaid, true);
    ok.lz_compressed(q);
    Bytes out(108);
    auto good = run_stream(ok.bytes, out);
    ASSERT_TRUE(good.has_value()) << good.error().display();
    EXPECT_EQ(out, cat({str("abcdefgh"), repeat_back(str("abcdefgh"), 8, 100)}));
}

namespace {

void expect_codec_round_trip(const Bytes& data, const CodecStreamOptions& opt) {
    expect_stream_decodes_to(encode_codec_stream(data, opt), data);
}

CodecStreamOptions mermaid_stream(int literal_mode, int near_form) {
    CodecStreamOptions o;
    o.codecs = {DecoderType::Mermaid};
    o.mermaid.literal_mode = literal_mode;
    o.mermaid.near_form = near_form;
    o.mermaid.force_lz = true;
    return o;
}

}  // namespace

TEST(OodleMermaid, RoundTripSizes) {
    std::vector<size_t> sizes = {1, 9, 100, 0x10000, 0x10001, 0x20000, 0x40000 + 1};
    if (!kSanitizedMermaid) sizes.push_back(3 * 1024 * 1024);
    for (size_t n : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            if (kSanitizedMermaid && n > 0x20000 && kind != 2) continue;
            for (int mode : {0, 1}) {
                if (n > 0x40001 && mode != kind % 2) continue;  // one mode each at 3 MiB
                SCOPED_TRACE(::testing::Message() << "size " << n << " data " << kind << " mode " << mode);
                expect_codec_round_trip(lz_test_data(n, kind, uint32_t(n + kind)), mermaid_stream(mode, -1));
            }
        }
    }
}

TEST(OodleMermaid, RoundTripForms) {
    const size_t n = kSanitizedMermaid ? 0x24000 : 0x48000;
    for (int kind = 1; kind < 3; ++kind) {
        const Bytes data = lz_test_data(n, kind, 7);
        for (int mode : {0, 1}) {
            for (int form : {0, 1}) {
                for (bool far_only : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "data " << kind << " mode " << mode << " form " << form << " far " << far_only);
                    CodecStreamOptions o = mermaid_stream(mode, form);
                    o.mermaid.far_only = far_only;
                    expect_codec_round_trip(data, o);
                }
            }
        }
        for (EntropyChoice e : {EntropyChoice::Stored, EntropyChoice::Huffman, EntropyChoice::Tans}) {
            CodecStreamOptions o = mermaid_stream(-1, -1);
            o.mermaid.entropy = e;
            expect_codec_round_trip(data, o);
        }
    }
}

TEST(OodleMermaid, FarOffsetsOfBothWidths) {
    // A random block repeated more than 12 MiB later: its far offsets, measured
    // from a half start past 0xBFFFFF, take the fourth byte; the far matches of
    // later halves with nearer sources keep three under the same bound.
    if (kSanitizedMermaid) ZEMT_SKIP_HERE("13 MiB round trip runs in the g++ tree only");
    Bytes data = random_bytes(0x8000, 5);
    const Bytes again = data;
    data.resize(data.size() + 13 * 1024 * 1024, 0);
    data.insert(data.end(), again.begin(), again.end());
    data.insert(data.end(), again.begin(), again.end());
    CodecStreamOptions o = mermaid_stream(1, 0);
    o.mermaid.far_only = true;
    o.stream.kraken.parse.window_log = 24;
    const Bytes s = encode_codec_stream(data, o);
    expect_stream_decodes_to(s, data);
    // The repeated block costs far less than its size only with the far reach.
    CodecStreamOptions near = o;
    near.stream.kraken.parse.window_log = 20;
    EXPECT_LT(s.size() + 0x4000, encode_codec_stream(data, near).size());
}
