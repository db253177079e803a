// The Leviathan codec: sub-chunks built by hand in the literal modes and both
// command layouts, every failure of the stream table and of the runs, and
// round trips through the test encoder in every mode, layout and offset form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

#include "platform/testing.hpp"
#include "trovex/algorithm/leviathan.hpp"
#include "trovex/algorithm/lz.hpp"
#include "trovex/tests/oodle_common.hpp"
#include "trovex/tests/oodle_leviathan_encoder.hpp"
#include "trovex/tests/oodle_stream_common.hpp"

using namespace trovex;
using namespace trovex::testenc;
using namespace trovex::testing;

namespace {

constexpr bool kSanitizedLeviathan = platform::testutil::kSanitizedBuild;

Bytes lstr(const char* s) { return Bytes(s, s + std::strlen(s)); }

// A Leviathan payload from its parts, every entropy stream stored.
struct LeviathanParts {
    bool raw8 = true;
    Bytes raw = lstr("abcdefgh");
    int scale = 0;  // 0: no offset-mode byte
    Bytes packed_offsets, low_bits, packed_lengths;
    std::vector<Bytes> literals = {Bytes{}};  // one stream: one chunk; more: a multi-array block
    Bytes commands;                           // the single layout
    std::vector<Bytes> eight;                 // the eight-stream layout when not empty
    std::optional<uint8_t> layout;            // replaces the layout byte (0x83) of the eight layout
    Bytes region = {0x80};                    // no escapes: B takes one bit
    bool stop_after_literals = false;

    Bytes payload() const {
        Bytes out;
        auto put = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
        if (raw8) put(raw);
        if (scale >= 1) out.push_back(uint8_t(127 + scale));
        put(scale == 0 ? stored_chunk_long(packed_offsets) : stored_chunk(packed_offsets));
        if (scale >= 2) put(stored_chunk(low_bits));
        put(stored_chunk(packed_lengths));
        if (literals.size() == 1) {
            put(stored_chunk(literals[0]));
        } else {
            std::vector<Bytes> chunks;
            for (const Bytes& l : literals) chunks.push_back(stored_chunk(l));
            put(multi_array_direct(chunks));
        }
        if (stop_after_literals) return out;
        if (!eight.empty()) {
            out.push_back(layout.value_or(0x83));
            std::vector<Bytes> chunks;
            for (const Bytes& c : eight) chunks.push_back(stored_chunk(c));
            put(multi_array_direct(chunks));
        } else {
            put(stored_chunk_long(commands));
        }
        put(region);
        return out;
    }
};

struct LeviathanRun {
    Status status;
    Bytes out;
};

// The codec on a payload at Input[0] (dst_start 0); the output's bytes before
// dst are `before`.
LeviathanRun run_leviathan(const Bytes& payload, size_t out_size, uint32_t mode, uint64_t dst = 0,
                           std::optional<uint64_t> dst_count = std::nullopt, const Bytes& before = {}) {
    Buffers buf(payload, out_size);
    std::copy(before.begin(), before.end(), buf.output.begin());
    Status s = decode_leviathan_quantum(buf.b, mode, 0, payload.size(), 0, dst, dst_count.value_or(out_size - dst));
    return {std::move(s), buf.output};
}

}  // namespace

TEST(OodleLeviathan, DeltaSubChunkAtOutputZero) {
    // 8 raw bytes, stored streams, region 0x80. One command: 2 literals, a
    // match of 4 at recent offset 0 (-8). Delta literals add the byte 8 back:
    // the literal at 8 adds output byte 0.
    LeviathanParts p;
    p.literals = {Bytes{1, 2}};
    p.commands = {uint8_t(2 | 2 << 3 | 0 << 5)};
    LeviathanRun r = run_leviathan(p.payload(), 14, 0);
    ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
    EXPECT_EQ(r.out, lstr("abcdefghbdcdef"));
    // Raw literals are taken as they are.
    p.literals = {lstr("XY")};
    r = run_leviathan(p.payload(), 14, 1);
    ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
    EXPECT_EQ(r.out, lstr("abcdefghXYcdef"));
}

TEST(OodleLeviathan, DeltaPos4PicksByPositionFromDst) {
    // dst = 5 inside the output (no raw bytes). A new offset -5 (scale 1, code
    // byte 5) copies 4 bytes; then 2 literals at 9 and 10 come from streams 0
    // and 1 ((p - 5) mod 4), a match of 2 at -5, and the final run takes 13
    // from stream 0 and 14 from stream 1; every literal adds the byte 5 back.
    LeviathanParts p;
    p.raw8 = false;
    p.scale = 1;
    p.packed_offsets = {5};
    p.literals = {Bytes{1, 2}, Bytes{3, 4}, Bytes{}, Bytes{}};
    p.commands = {uint8_t(2 | 0 << 3 | 7 << 5), uint8_t(0 | 2 << 3 | 0 << 5)};
    LeviathanRun r = run_leviathan(p.payload(), 15, 3, 5, 10, Bytes{10, 20, 30, 40, 50});
    ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
    EXPECT_EQ(r.out, (Bytes{10, 20, 30, 40, 50, 10, 20, 30, 40, 51, 13, 20, 30, 42, 55}));
}

TEST(OodleLeviathan, EightCommandStreams) {
    // dst = 11 inside the output. Each command comes from stream (d - dst) mod 8
    // of the position where it starts: 11 and 19 from stream 0, the one at
    // 11 + 13 from stream 5, the one at 27 from stream 0 again.
    //   0x06 at 11: 8 bytes at -8            0x0A at 19: literal 'X', 4 bytes at -8
    //   0x01 at 24: 3 bytes at -8            0x10 at 27: literals "YZ", 2 bytes at -8
    // and the final run is one literal.
    LeviathanParts p;
    p.raw8 = false;
    p.literals = {lstr("XYZW")};
    p.eight = {Bytes{0x06, 0x0A, 0x10}, {}, {}, {}, {}, Bytes{0x01}, {}, {}};
    LeviathanRun r = run_leviathan(p.payload(), 32, 1, 11, 21, lstr("abcdefghijk"));
    ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
    EXPECT_EQ(r.out, lstr("abcdefghijkdefghijkXefghijkYZfgW"));
}

TEST(OodleLeviathan, RunHeadAndOrder1Literals) {
    {
        // DeltaRunHead: the first literal of a run from stream 1, the others
        // from stream 0, all adding the byte 8 back. An explicit run of 3
        // (packed length 0), a match of 2, then the final run of 7.
        LeviathanParts p;
        p.packed_lengths = {0};
        p.literals = {Bytes(8, 1), Bytes{1, 2}};
        p.commands = {uint8_t(0 | 3 << 3 | 0 << 5)};
        LeviathanRun r = run_leviathan(p.payload(), 20, 2);
        ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
        EXPECT_EQ(r.out, lstr("abcdefghbcddehhicdee"));
    }
    {
        // Order1: the stream is the high nibble of the byte before. The first
        // literal follows 'h' (stream 6); after a match ending in 0x31 the final
        // run starts in stream 3, its second literal follows 0x45 (stream 4).
        LeviathanParts p;
        p.raw = {0x61, 0x62, 0x63, 0x31, 0x65, 0x66, 0x67, 0x68};
        p.literals.assign(16, Bytes{});
        p.literals[6] = {0x50};
        p.literals[3] = {0x45};
        p.literals[4] = {0x99};
        p.commands = {uint8_t(1 | 1 << 3 | 0 << 5)};
        LeviathanRun r = run_leviathan(p.payload(), 14, 4);
        ASSERT_TRUE(r.status.has_value()) << r.status.error().display();
        EXPECT_EQ(r.out, (Bytes{0x61, 0x62, 0x63, 0x31, 0x65, 0x66, 0x67, 0x68, 0x50, 0x62, 0x63, 0x31, 0x45, 0x99}));
    }
}

TEST(OodleLeviathan, StreamTableFailures) {
    LeviathanParts ok;
    ok.literals = {Bytes{1, 2}};
    ok.commands = {uint8_t(2 | 2 << 3)};
    auto with = [&](auto edit) {
        LeviathanParts p = ok;
        edit(p);
        return p.payload();
    };
    struct Case {
        const char* name;
        Bytes payload;
        uint32_t mode;
        size_t out;
        const char* message;  // of the codec's own link ("" when it wraps a lower error)
        const char* inner;    // the wrapped error's innermost message, if any
    };
    const Case cases[] = {
        {"mode 6", ok.payload(), 6, 14, "Expected 6 <= 5", nullptr},
        {"mode 15", ok.payload(), 15, 14, "Expected 15 <= 5", nullptr},
        {"payload of 12 bytes", Bytes(12, 0), 0, 14, "Expected 13 <= 12", nullptr},
        {"extra offsets shorter", with([](LeviathanParts& p) {
             p.scale = 2;
             p.packed_offsets = {8};
         }),
         0, 30, "Expected 0 == 1", nullptr},
        {"no byte for the command layout", with([](LeviathanParts& p) { p.stop_after_literals = true; }), 0, 14,
         "Expected Input[17] < Input[17]", nullptr},
        {"command layout 0x80", with([](LeviathanParts& p) {
             p.eight.assign(8, Bytes{});
             p.layout = 0x80;
         }),
         0, 14, "Expected 128 == 131", nullptr},
        // Caps: packed offsets dst_count / 3, lengths dst_count / 5, the rest dst_count.
        {"packed offsets over their cap", with([](LeviathanParts& p) { p.packed_offsets = Bytes(5, 8); }), 0, 14, "",
         "Expected 5 <= 4"},
        {"packed lengths over their cap", with([](LeviathanParts& p) { p.packed_lengths = Bytes(3, 0); }), 0, 14, "",
         "Expected 3 <= 2"},
        {"literals over their cap", with([](LeviathanParts& p) { p.literals = {Bytes(15, 0)}; }), 0, 14, "",
         "Expected 15 <= 14"},
        {"bit region malformed", with([](LeviathanParts& p) { p.region = {0x00}; }), 0, 14, "", "Expected 8192 <= 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LeviathanRun r = run_leviathan(c.payload, c.out, c.mode);
        ASSERT_FALSE(r.status.has_value());
        const TrovexError& e = r.status.error();
        EXPECT_FALSE(e.is_fault()) << e.display();
        EXPECT_EQ(e.message().value_or(""), c.message) << e.display();
        if (c.inner) {
            ASSERT_NE(e.source(), nullptr) << e.display();
            EXPECT_EQ(root_message(e), c.inner) << e.display();
        } else {
            EXPECT_EQ(e.source(), nullptr) << e.display();
        }
    }
}

namespace {

// The run phase on streams laid out in Temp by the test itself; the output
// before dst holds 'a', 'b', ... and the window starts at dst - offset.
struct RunsCase {
    const char* name;
    uint32_t mode;
    std::vector<Bytes> literals;
    Bytes commands;
    std::vector<Bytes> eight;
    std::vector<int32_t> offsets;
    std::vector<uint32_t> lengths;
    uint64_t dst = 16, dst_count = 32, offset = 16;
    std::optional<const char*> message;  // nullopt: a link with no message
    const char* inner = nullptr;
};

Status run_runs(const RunsCase& c, Buffers& buf) {
    LeviathanStreams s;
    uint64_t at = 0;
    auto place = [&](const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), buf.temp.begin() + ptrdiff_t(at));
        ArraySpan span{at, bytes.size()};
        at += bytes.size();
        return span;
    };
    for (size_t k = 0; k < c.literals.size(); ++k) s.literals[k] = place(c.literals[k]);
    if (c.eight.empty()) {
        s.commands[0] = place(c.commands);
        s.command_count = c.commands.size();
    } else {
        s.eight_commands = true;
        for (size_t k = 0; k < 8; ++k) {
            s.commands[k] = place(c.eight[k]);
            s.command_count += c.eight[k].size();
        }
    }
    s.offsets = c.offsets;
    s.lengths = c.lengths;
    for (size_t i = 0; i < c.dst; ++i) buf.output[i] = uint8_t('a' + i % 26);
    return process_leviathan_runs(s, buf.b, c.mode, c.dst, c.dst_count, c.offset);
}

}  // namespace

TEST(OodleLeviathan, RunFailures) {
    const std::vector<Bytes> none16(16);
    const std::vector<Bytes> one_empty = {Bytes{}};
    const std::vector<Bytes> lits = {Bytes(64, 1)};
    const uint8_t explicit_run = 0 | 3 << 3;  // escape length, match of 2 at recent offset 0
    std::vector<RunsCase> cases = {
        {"mode 6", 6, lits, {0x00}, {}, {}, {}, 16, 32, 16, "Invalid mode: 6"},
        {"literal escape with no length left", 1, lits, {explicit_run}, {}, {}, {}, 16, 32, 16, std::nullopt},
        {"Order1 length not positive", 4, std::vector<Bytes>(16, Bytes(64, 1)), {explicit_run}, {}, {}, {0x80000000u},
         16, 32, 16, "Expected 0 < -2147483648"},
        // Low 24 bits of 0x1000000 are 0.
        {"DeltaRunHead explicit length 0", 2, {Bytes(64, 1), Bytes(64, 1)}, {explicit_run}, {}, {}, {0x1000000u}, 16,
         32, 16, "Expected 0 != 0"},
        // The match-zone end is 16 + 32 - 16 = 32.
        {"DeltaRunHead run past the zone", 2, {Bytes(64, 1), Bytes(64, 1)}, {explicit_run}, {}, {}, {17}, 16, 32, 16,
         "Expected 17 <= 16"},
        {"DeltaPos4 explicit run past the zone", 3, std::vector<Bytes>(4, Bytes(64, 1)), {explicit_run}, {}, {}, {17},
         16, 32, 16, "Expected 17 <= 16"},
        {"DeltaPos16 explicit run past the zone", 5, std::vector<Bytes>(16, Bytes(64, 1)), {explicit_run}, {}, {},
         {17}, 16, 32, 16, "Expected 17 <= 16"},
        // Window from 16 - 4 = 12; offset -8 at 16 reaches 8.
        {"match before the window", 1, lits, {0x00}, {}, {}, {}, 16, 32, 4, "Expected Output[12] <= Output[8]"},
        // At 4 with the window at 0 the source wraps below 0.
        {"match before output 0", 1, lits, {0x00}, {}, {}, {}, 4, 32, 4, "", "Expected 18446744073709551614 <= 4096"},
        {"match escape with no length left", 1, lits, {0x07}, {}, {}, {}, 16, 32, 16, "len stream empty"},
        // 100 + 6 against 48 - 16 - 8.
        {"long match past the last 8 bytes", 1, lits, {0x07}, {}, {}, {100}, 16, 32, 16, "Expected 106 <= 24"},
        {"offsets left", 1, lits, {0x00}, {}, {-9}, {}, 16, 32, 16, "Expected 1 == 0"},
        {"lengths left", 1, lits, {0x00}, {}, {}, {5}, 16, 32, 16, "len stream not finished"},
        {"position past the end", 1, lits, {0x02}, {}, {}, {}, 16, 2, 16, "Expected Output[20] == Output[18]"},
        // Index 7 with the offsets used up would copy bytes onto themselves.
        {"offset 0", 1, lits, {uint8_t(0 | 0 << 3 | 7 << 5)}, {}, {}, {}, 16, 32, 16, "match of offset 0 at Output[16]"},
        {"scaled offset 0", 1, lits, {uint8_t(0 | 0 << 3 | 7 << 5)}, {}, {0}, {}, 16, 32, 16,
         "match of offset 0 at Output[16]"},
        // No stream gives more than it holds.
        {"raw run past its stream", 1, {Bytes{1}}, {uint8_t(0 | 2 << 3)}, {}, {}, {}, 16, 32, 16, "Expected 2 <= 1"},
        {"final run past its stream", 0, one_empty, {}, {}, {}, {}, 16, 32, 16, "Expected 32 <= 0"},
        {"run head past its stream", 2, {Bytes(64, 1), Bytes{}}, {uint8_t(0 | 1 << 3)}, {}, {}, {}, 16, 32, 16,
         "Expected 1 <= 0"},
        {"DeltaPos16 literal past its stream", 5, none16, {uint8_t(0 | 1 << 3)}, {}, {}, {}, 16, 32, 16,
         "Expected 1 <= 0"},
        {"Order1 literal past its stream", 4, none16, {uint8_t(0 | 1 << 3)}, {}, {}, {}, 16, 32, 16, "Expected 1 <= 0"},
        // The command at 16 moves to 18, whose stream (2) is empty.
        {"command stream past its end", 1, lits, {}, {Bytes{0x00, 0x00}, {}, {}, {}, {}, {}, {}, {}}, {}, {}, 16, 32,
         16, "Expected 1 <= 0"},
    };
    for (const RunsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Buffers buf(Bytes{});
        Status s = run_runs(c, buf);
        ASSERT_FALSE(s.has_value());
        const TrovexError& e = s.error();
        EXPECT_FALSE(e.is_fault()) << e.display();
        if (!c.message) {
            EXPECT_FALSE(e.message().has_value()) << e.display();
            EXPECT_EQ(e.source(), nullptr) << e.display();
            continue;
        }
        EXPECT_EQ(e.message().value_or(""), std::string(*c.message)) << e.display();
        if (c.inner) {
            EXPECT_EQ(root_message(e), c.inner) << e.display();
        } else {
            EXPECT_EQ(e.source(), nullptr) << e.display();
        }
    }
}

TEST(OodleLeviathan, RecentOffsetsAndLengthsFromBothEnds) {
    // New offsets -9, -12, -20 fill the front of the seven recent offsets;
    // index 2 then moves -9 to the front, index 1 swaps it with -20. A literal
    // escape takes the front of the lengths (3), a match escape the back (4 + 6).
    RunsCase c;
    c.mode = 1;
    c.literals = {lstr("PQRSTUVWXYZ123")};
    c.commands = {
        uint8_t(0 | 1 << 3 | 7 << 5),  // 1 literal, 2 bytes at -9
        uint8_t(0 | 0 << 3 | 7 << 5),  // 2 bytes at -12
        uint8_t(1 | 0 << 3 | 7 << 5),  // 3 bytes at -20
        uint8_t(0 | 3 << 3 | 2 << 5),  // 3 literals, 2 bytes at -9
        uint8_t(7 | 0 << 3 | 1 << 5),  // 10 bytes at -20
    };
    c.offsets = {-9, -12, -20};
    c.lengths = {3, 4};
    c.dst_count = 1 + 2 + 2 + 3 + 3 + 2 + 10 + 10;
    Buffers buf(Bytes{});
    Status s = run_runs(c, buf);
    ASSERT_TRUE(s.has_value()) << s.error().display();
    Bytes want;
    for (size_t i = 0; i < 16; ++i) want.push_back(uint8_t('a' + i));
    auto copy = [&](size_t dist, size_t n) {
        for (size_t i = 0; i < n; ++i) want.push_back(want[want.size() - dist]);
    };
    want.push_back('P');
    copy(9, 2);
    copy(12, 2);
    copy(20, 3);
    want.insert(want.end(), {'Q', 'R', 'S'});
    copy(9, 2);
    copy(20, 10);
    for (char ch : std::string("TUVWXYZ123")) want.push_back(uint8_t(ch));
    EXPECT_EQ(buf.out(0, want.size()), want);
}

namespace {

void expect_leviathan_round_trip(const Bytes& data, const LeviathanOptions& lo) {
    CodecStreamOptions o;
    o.codecs = {DecoderType::Leviathan};
    o.leviathan = lo;
    expect_stream_decodes_to(encode_codec_stream(data, o), data);
}

}  // namespace

TEST(OodleLeviathan, RoundTripModesLayoutsAndOffsetForms) {
    const size_t n = kSanitizedLeviathan ? 0x22000 : 0x48000;
    for (int kind = 1; kind < 3; ++kind) {
        const Bytes data = lz_test_data(n, kind, 11);
        for (int mode = 0; mode <= 5; ++mode) {
            for (bool eight : {false, true}) {
                for (int scale : {0, 1, 2, 77, 128}) {
                    if (kSanitizedLeviathan && scale != 0 && scale != 2 && mode != 1) continue;
                    SCOPED_TRACE(::testing::Message()
                                 << "data " << kind << " mode " << mode << " eight " << eight << " scale " << scale);
                    LeviathanOptions lo;
                    lo.literal_mode = mode;
                    lo.eight_commands = eight;
                    lo.offset_scale = scale;
                    lo.force_lz = true;
                    expect_leviathan_round_trip(data, lo);
                }
            }
        }
    }
}

TEST(OodleLeviathan, RoundTripSizesAndStreams) {
    std::vector<size_t> sizes = {1, 9, 17, 100, 0x20000, 0x20001, 0x40000 + 1};
    if (!kSanitizedLeviathan) sizes.push_back(3 * 1024 * 1024);
    for (size_t n : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            if (kSanitizedLeviathan && n > 0x20001 && kind != 2) continue;
            SCOPED_TRACE(::testing::Message() << "size " << n << " data " << kind);
            LeviathanOptions lo;
            lo.literal_mode = n > 0x40001 ? -1 : -2;  // at 3 MiB the smaller of Delta and Raw
            expect_leviathan_round_trip(lz_test_data(n, kind, uint32_t(n * 3 + kind)), lo);
        }
    }
    // Literal arrays stored in pieces of a multi-array block, and every entropy form.
    const Bytes text = lz_test_data(0x30000, 2, 5);
    for (int mode = 2; mode <= 5; ++mode) {
        SCOPED_TRACE(mode);
        LeviathanOptions lo;
        lo.literal_mode = mode;
        lo.stored_arrays = true;
        lo.force_lz = true;
        expect_leviathan_round_trip(text, lo);
    }
    for (EntropyChoice e : {EntropyChoice::Stored, EntropyChoice::Huffman, EntropyChoice::Tans}) {
        LeviathanOptions lo;
        lo.literal_mode = -1;
        lo.entropy = e;
        lo.eight_commands = true;
        expect_leviathan_round_trip(text, lo);
    }
}

// Hand-built Delta and Raw runs that no encoder writes (lengths of 0 to 2 and
// with the high bit set, offsets used up, recent offsets of every index, runs
// up to the last bytes, windows from before output 0): the over-copied run
// loop ends as the exact one does, with the same bytes or the same error.
TEST(OodleLeviathan, FastRunsAsExactOnHandBuiltStreams) {
    std::mt19937 rng(29);
    int succeeded = 0;
    for (int round = 0; round < 600; ++round) {
        RunsCase c{"random", uint32_t(round & 1), {Bytes(6000)}, {}, {}, {}, {}, 64, 2048 + rng() % 64, 64};
        for (auto& v : c.literals[0]) v = uint8_t(rng());
        const size_t commands = 20 + rng() % 200;
        for (size_t i = 0; i < commands; ++i) {
            uint8_t cmd = uint8_t(rng());
            // Mostly new offsets, literal runs of 0 to 2 and short matches.
            if (rng() % 4) cmd = uint8_t((cmd & 0x1F & ~0x18) | (rng() % 3) << 3 | 7 << 5);
            c.commands.push_back(cmd);
            if ((cmd >> 5) == 7) c.offsets.push_back(-int32_t(8 + rng() % 60));
        }
        // Lengths of every size; in a third of the rounds one more or fewer
        // than the commands take.
        size_t lengths = 0;
        for (uint8_t v : c.commands) lengths += (((v >> 3) & 3) == 3) + ((v & 7) == 7);
        if (round % 3 == 0) lengths = lengths + 1 - 2 * (rng() % 2);
        for (size_t k = 0; k < lengths; ++k) {
            const uint32_t pick = rng() % 16;
            c.lengths.push_back(pick < 3                        ? pick
                                : pick == 3 && round % 4 == 0   ? 0x80000000u | rng()
                                : pick < 15                     ? 3 + rng() % 20
                                                                : rng() % 300);
        }
        // A window that would start before output 0 (only a caller of the
        // run phase can give one).
        if (round % 11 == 0) c.offset = c.dst + 1 + rng() % 8;
        if (round % 5 == 0 && !c.offsets.empty()) c.offsets.pop_back();
        if (round % 7 == 0) c.offsets.push_back(-int32_t(rng() % 100000));
        SCOPED_TRACE(::testing::Message() << "round " << round);
        std::string text[2];
        Bytes bytes[2];
        for (int over = 0; over < 2; ++over) {
            lz::over_copies = over == 1;
            Buffers buf(Bytes{});
            Status s = run_runs(c, buf);
            lz::over_copies = true;
            text[over] = s ? "ok" : s.error().display();
            if (s) bytes[over] = buf.out(0, c.dst + c.dst_count);
        }
        EXPECT_EQ(text[0], text[1]);
        EXPECT_TRUE(bytes[0] == bytes[1]);
        succeeded += text[0] == "ok";
    }
    EXPECT_GT(succeeded, 50);
}
