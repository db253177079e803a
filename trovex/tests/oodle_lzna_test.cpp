// The LZNA codec: the model steps against their worked values and the scalar
// rule, quanta worked by hand, the history fix-up, quanta built step by step
// from the initial models, and every failure with its text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "trovex/algorithm/lzna.hpp"
#include "trovex/tests/oodle_common.hpp"
#include "trovex/tests/oodle_lzna_bitknit_encoders.hpp"
#include "trovex/tests/oodle_stream_common.hpp"

using namespace trovex;
using namespace trovex::testenc;
using namespace trovex::testing;

namespace {

// The block context after the first block's restart was taken.
const std::string kLznaRestartCtx =
    "block header: BlockHeader { decoder_type: Lzna, restart_decoder: false, uncompressed: false, "
    "use_checksums: false }, input bytes read: ";

// The step of a nibble or 3-bit model as the rule states it, one entry at a time.
template <size_t N>
LznaSymbol lzna_scalar_step(uint16_t (&p)[N], uint32_t t, int top) {
    unsigned k = N;
    for (unsigned i = 0; i < N; ++i)
        if (int16_t(p[i]) > int16_t(t)) {
            k = i;
            break;
        }
    const int32_t start = k ? int16_t(p[k - 1]) : 0;
    const int32_t end = k < N ? int16_t(p[k]) : 0x8000;
    for (unsigned i = 0; i < N; ++i) {
        const int target = (int16_t(p[i]) > int16_t(t) ? top : 0) + 8 * int(i);
        const int16_t diff = int16_t(uint16_t(target - p[i]));
        p[i] = uint16_t(p[i] + (diff >> 7));
    }
    return {k - 1, start, end};
}

// A stream whose first quantum is `lead` raw bytes (restart set) and whose
// next quantum is compressed with `payload`, for an output of `total` bytes.
Bytes lzna_after_raw(const Bytes& lead, const Bytes& payload, DecoderType type = DecoderType::Lzna) {
    StreamWriter w;
    w.block(type, true);
    w.small_raw(lead);
    w.small_compressed(payload);
    return w.bytes;
}

Bytes lzna_pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

// Steps of the initial models, as their initial values make them.
void lzna_flag1(RansSteps& s) { s.coded(0x1000, 0x1000, 13); }
void lzna_flag0(RansSteps& s) { s.coded(0, 0x1000, 13); }
void lzna_nib(RansSteps& s, uint32_t sym) { s.coded(sym * 0x800, 0x800, 15); }
void lzna_three(RansSteps& s, uint32_t sym) { s.coded(sym * 0x1000, 0x1000, 15); }
void lzna_bit14(RansSteps& s, uint32_t b) { s.coded(b ? 0x2000 : 0, 0x2000, 14); }

constexpr uint64_t kLznaFinalA = (uint64_t(1) << 32) | 0x11223344;
constexpr uint64_t kLznaFinalB = (uint64_t(1) << 32) | 0x55667788;
const Bytes kLznaFinalBytes = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};

// Runs the decoder directly on output[pos, end) of `out`.
Result<uint64_t> lzna_direct(LznaState& s, const Bytes& payload, Bytes& out, uint64_t pos, uint64_t end) {
    return decode_lzna_quantum(s, payload, out, pos, end);
}

}  // namespace

TEST(OodleLzna, InitialModels) {
    const LznaState s = init_lzna_state();
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(s.decision[0].p[i], i * 0x800);
        EXPECT_EQ(s.literal[3].unmatched[15].p[i], i * 0x800);
        EXPECT_EQ(s.far_distance.first_hi.p[i], i * 0x800);
    }
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(s.far_short_length.p[i], i * 0x1000);
    EXPECT_EQ(s.literal_flag[95], 0x1000);
    EXPECT_EQ(s.near_selector[47], 0x2000);
    EXPECT_EQ(s.far_distance.third[1][30], 0x2000);
    EXPECT_EQ(s.low_distance[1].v, 0x2000);
    for (uint32_t h : s.history) EXPECT_EQ(h, 1u);
}

TEST(OodleLzna, ModelStepsWorkedValues) {
    // Nibble model at its start, t = 0x1234: the first entry above t is 3
    // (0x1800), so the symbol is 2, [0x1000, 0x1800). Entries 1 and 2 fall
    // towards 8 and 16, entry 3 and up rise towards 0x7FD9 + 8i.
    LznaNibbleModel m = init_lzna_state().decision[0];
    const LznaSymbol r = lzna_nibble_step(m, 0x1234);
    EXPECT_EQ(r.symbol, 2u);
    EXPECT_EQ(r.start, 0x1000);
    EXPECT_EQ(r.end, 0x1800);
    const uint16_t want[16] = {0x0,    0x7f0,  0xfe0,  0x18cf, 0x20bf, 0x28b0, 0x30a0, 0x3890,
                               0x4080, 0x4870, 0x5060, 0x5850, 0x6040, 0x6830, 0x7020, 0x7810};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.p[i], want[i]) << i;
    // 3-bit model, t = 0x7FFF: no entry above it, symbol 7 ends at 0x8000 and
    // every entry falls towards 8i.
    Lzna3BitModel t = init_lzna_state().far_short_length;
    const LznaSymbol r3 = lzna_3bit_step(t, 0x7FFF);
    EXPECT_EQ(r3.symbol, 7u);
    EXPECT_EQ(r3.start, 0x7000);
    EXPECT_EQ(r3.end, 0x8000);
    const uint16_t want3[8] = {0x0, 0xfe0, 0x1fc0, 0x2fa0, 0x3f80, 0x4f60, 0x5f40, 0x6f20};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t.p[i], want3[i]) << i;
    // Bit models: a 0 adds (2^n - p) >> r, a 1 takes p >> r.
    uint16_t p = 0x1000;
    lzna_bit_update<13, 5>(p, 0);
    EXPECT_EQ(p, 0x1000 + 0x80);
    p = 0x2000;
    lzna_bit_update<14, 4>(p, 1);
    EXPECT_EQ(p, 0x2000 - 0x200);
}

TEST(OodleLzna, VectorStepsEqualTheScalarRule) {
    std::mt19937 rng(7);
    for (int run = 0; run < 8; ++run) {
        LznaNibbleModel v = init_lzna_state().decision[0], s = v;
        Lzna3BitModel v3 = init_lzna_state().far_short_length, s3 = v3;
        // Skewed values drive entries to both ends of their range.
        std::uniform_int_distribution<uint32_t> any(0, 0x7FFF), low(0, 0x300 << run % 4);
        for (int i = 0; i < 5000; ++i) {
            const uint32_t t = (i + run) % 3 ? low(rng) : any(rng);
            const LznaSymbol a = lzna_nibble_step(v, t), b = lzna_scalar_step(s.p, t, 0x7FD9);
            ASSERT_EQ(a.symbol, b.symbol);
            ASSERT_EQ(a.start, b.start);
            ASSERT_EQ(a.end, b.end);
            ASSERT_TRUE(std::equal(v.p, v.p + 16, s.p)) << "step " << i;
            const uint32_t t3 = 0x7FFF - t;
            const LznaSymbol a3 = lzna_3bit_step(v3, t3), b3 = lzna_scalar_step(s3.p, t3, 0x7FE5);
            ASSERT_EQ(a3.symbol, b3.symbol);
            ASSERT_EQ(a3.start, b3.start);
            ASSERT_EQ(a3.end, b3.end);
            ASSERT_TRUE(std::equal(v3.p, v3.p + 8, s3.p)) << "step " << i;
        }
        // Entry 0 stays 0 and the entries stay strictly increasing below 0x8000.
        EXPECT_EQ(v.p[0], 0);
        for (int i = 1; i < 16; ++i) EXPECT_LT(v.p[i - 1], v.p[i]);
        EXPECT_LT(v.p[15], 0x8000);
    }
}

// The vector steps on tables no stream makes: any 16-bit entries, entry 0
// among them above t (k = 0) and entries negative as signed numbers.
TEST(OodleLzna, VectorStepsEqualTheScalarRuleOnAnyTable) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> word(0, 0xFFFF), value(0, 0x7FFF);
    int first_above = 0;
    for (int i = 0; i < 20000; ++i) {
        LznaNibbleModel v;
        Lzna3BitModel v3;
        for (auto& e : v.p) e = uint16_t(word(rng));
        for (auto& e : v3.p) e = uint16_t(word(rng));
        LznaNibbleModel s = v;
        Lzna3BitModel s3 = v3;
        const uint32_t t = value(rng);
        first_above += int16_t(v.p[0]) > int16_t(t);
        const LznaSymbol a = lzna_nibble_step(v, t), b = lzna_scalar_step(s.p, t, 0x7FD9);
        // With k = 0 the symbol k - 1 wraps to the model's last (15 or 7).
        ASSERT_EQ(a.symbol, b.symbol & 15) << i;
        ASSERT_EQ(a.start, b.start) << i;
        ASSERT_EQ(a.end, b.end) << i;
        ASSERT_TRUE(std::equal(v.p, v.p + 16, s.p)) << i;
        const LznaSymbol a3 = lzna_3bit_step(v3, t), b3 = lzna_scalar_step(s3.p, t, 0x7FE5);
        ASSERT_EQ(a3.symbol, b3.symbol & 7) << i;
        ASSERT_EQ(a3.start, b3.start) << i;
        ASSERT_EQ(a3.end, b3.end) << i;
        ASSERT_TRUE(std::equal(v3.p, v3.p + 8, s3.p)) << i;
    }
    EXPECT_GT(first_above, 1000);
}

// Quanta worked by hand from the format: the bytes and what they decode to.
TEST(OodleLzna, HandWorkedQuanta) {
    const Bytes lead = lzna_pattern(0x4000);
    {
        // 8 bytes that do not start the output: state 0x0123456789ABCDEF as
        // 0x8F and eight bytes, state 0x123456A as 0x3A 12 34 56; no loop; the
        // low 32 bits of each, little-endian.
        const Bytes payload = {0x8F, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x3A, 0x12, 0x34, 0x56};
        Bytes out(0x4008);
        auto r = run_stream(lzna_after_raw(lead, payload), out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(Bytes(out.begin() + 0x4000, out.end()), (Bytes{0xEF, 0xCD, 0xAB, 0x89, 0x6A, 0x45, 0x23, 0x01}));
        EXPECT_TRUE(std::equal(lead.begin(), lead.end(), out.begin()));
    }
    {
        // 9 bytes at output 0: state 2^32 + 1 (0x41 10 00 00 00) gives the raw
        // bit 1 and leaves 2^31, no word read; a zero byte; then the second
        // state 0x0A0B0C0D (0x3D A0 B0 C0) and 0x80000000.
        const Bytes payload = {0x41, 0x10, 0x00, 0x00, 0x00, 0x3D, 0xA0, 0xB0, 0xC0};
        StreamWriter w;
        w.block(DecoderType::Lzna, true);
        w.small_compressed(payload);
        Bytes out(9, 0xEE);
        auto r = run_stream(w.bytes, out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(out, (Bytes{0x00, 0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x00, 0x00, 0x80}));
    }
}

TEST(OodleLzna, ShortQuantaFail) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t out;
        std::string message;
        uint64_t bytes_read;
    };
    StreamWriter start;
    start.block(DecoderType::Lzna, true);
    start.small_compressed(Bytes{0x41, 0x10, 0x00, 0x00, 0x00, 0x00});
    const std::vector<Case> cases = {
        // 5 bytes after 16384: the loop does not run, 16384 is not 16381.
        {"under 8 bytes", lzna_after_raw(lzna_pattern(0x4000), Bytes{0x00, 0x00}), 0x4005, "Expected 16384 == 16381",
         0x4000 + 2 + 2 + 2 + 2},
        // 5 bytes at output 0: the first byte, then 1 against -3 (nothing wraps).
        {"under 9 bytes at output 0", start.bytes, 5, "Expected 1 == -3", 2 + 2 + 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_stream(c.stream, c.out);
        ASSERT_FALSE(r.has_value());
        const std::string ctx = kLznaRestartCtx + std::to_string(c.bytes_read);
        expect_chain(r.error(), {{"", ctx}, {c.message, ""}});
    }
}

TEST(OodleLzna, HistoryFixUps) {
    struct Case {
        uint32_t before[4];
        uint32_t after[4];
    };
    const Case cases[] = {
        {{0xC000, 0xC000, 0xC000, 0xC000}, {4, 0xC000, 0xC000, 0xC000}},
        {{0xC000, 5, 0xC000, 7}, {5, 0xC000, 0xC000, 7}},
        {{0xC001, 0xFFFF, 0xC000, 0xBFFF}, {0xBFFF, 0xC001, 0xFFFF, 0xC000}},
        {{0xBFFF, 0xC000, 1, 2}, {0xBFFF, 0xC000, 1, 2}},
    };
    // An 8-byte quantum reads no model: only the fix-up touches the history.
    const Bytes payload = {0x00, 0x00};
    for (const Case& c : cases) {
        LznaState s = init_lzna_state();
        for (int i = 0; i < 4; ++i) s.history[4 + i] = c.before[i];
        Bytes out(0x10008);
        auto r = lzna_direct(s, payload, out, 0x10000, 0x10008);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(*r, 2u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.history[4 + i], c.after[i]) << i;
    }
}

// Quanta made step by step from the initial models: each decision and what it
// does to the output and the history.
TEST(OodleLzna, DecisionsStepByStep) {
    const size_t pos = 0x100;
    struct Case {
        const char* name;
        uint32_t history[4];
        void (*steps)(RansSteps&);
        Bytes bytes;             // what the decisions write at pos
        uint32_t after[4];       // the history afterwards
    };
    const Bytes lead = lzna_pattern(pos);
    const uint8_t b1 = lead[pos - 1], b5 = lead[pos - 5], b8 = lead[pos - 8], b9 = lead[pos - 9];
    const std::vector<Case> cases = {
        {"literal",
         {1, 1, 1, 1},
         [](RansSteps& s) {
             lzna_flag0(s);
             lzna_nib(s, 0xA);  // upper[m >> 4]: 0xA, not the match byte's high nibble
             lzna_nib(s, 0x5);  // unmatched[0xA]
         },
         {0xA5},
         {1, 1, 1, 1}},
        {"single-byte repeat", {5, 1, 1, 1}, [](RansSteps& s) { lzna_flag1(s), lzna_nib(s, 0); }, {b5}, {5, 1, 1, 1}},
        {"near match, first nibble 0: distance 1 + 2e + v, low set 1",
         {1, 1, 1, 1},
         [](RansSteps& s) {
             lzna_flag1(s), lzna_nib(s, 1);
             lzna_bit14(s, 0);  // selector: set 0, length 3
             lzna_nib(s, 0);    // first: x = 1
             lzna_bit14(s, 1);  // v
             lzna_nib(s, 3);    // e: 1 + 6 + 1 = 8
         },
         {b8, lead[pos - 7], lead[pos - 6]},
         {8, 1, 1, 1}},
        {"near match, count 1: x = 2 + b1, low set 0",
         {1, 1, 1, 1},
         [](RansSteps& s) {
             lzna_flag1(s), lzna_nib(s, 1);
             lzna_bit14(s, 1);  // set 1, length 4
             lzna_nib(s, 1);    // count 1
             lzna_bit14(s, 0);  // x = 2
             lzna_bit14(s, 0);  // v
             lzna_nib(s, 0);    // e: (2 - 1) * 32 + 1 = 33
         },
         {lead[pos - 33], lead[pos - 32], lead[pos - 31], lead[pos - 30]},
         {33, 1, 1, 1}},
        {"far match, short length",
         {1, 1, 1, 1},
         [](RansSteps& s) {
             lzna_flag1(s), lzna_nib(s, 2);
             lzna_three(s, 0);  // length 5
             lzna_nib(s, 0);    // first_lo: x = 1
             lzna_bit14(s, 0);
             lzna_nib(s, 4);    // distance 9
         },
         {b9, lead[pos - 8], lead[pos - 7], lead[pos - 6], lead[pos - 5]},
         {9, 1, 1, 1}},
        {"rep match 0, length 2, leaves the history",
         {5, 7, 9, 11},
         [](RansSteps& s) { lzna_flag1(s), lzna_nib(s, 12); },
         {b5, lead[pos - 4]},
         {5, 7, 9, 11}},
        {"rep match 2, short length 3",
         {5, 7, 9, 11},
         [](RansSteps& s) {
             lzna_flag1(s), lzna_nib(s, 8);
             lzna_three(s, 0);
         },
         {b9, lead[pos - 8], lead[pos - 7]},
         {9, 5, 7, 11}},
        {"rep match 3, long length 11",
         {5, 7, 9, 1},
         [](RansSteps& s) {
             lzna_flag1(s), lzna_nib(s, 11);
             lzna_nib(s, 0);
         },
         Bytes(11, b1),
         {1, 5, 7, 9}},
        {"distance 1 repeats one byte",
         {1, 1, 1, 1},
         [](RansSteps& s) {
             lzna_flag1(s), lzna_nib(s, 1);
             lzna_bit14(s, 1);
             lzna_nib(s, 0);
             lzna_bit14(s, 0);
             lzna_nib(s, 0);
         },
         Bytes(4, b1),
         {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RansSteps steps;
        c.steps(steps);
        const Bytes payload = lzna_payload(steps, kLznaFinalA, kLznaFinalB);
        LznaState s = init_lzna_state();
        for (int i = 0; i < 4; ++i) s.history[4 + i] = c.history[i];
        const size_t end = pos + c.bytes.size() + 8;
        Bytes out = lead;
        out.resize(end, 0xEE);
        auto r = lzna_direct(s, payload, out, pos, end);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(*r, payload.size());
        EXPECT_EQ(Bytes(out.begin() + pos, out.end() - 8), c.bytes);
        EXPECT_EQ(Bytes(out.end() - 8, out.end()), kLznaFinalBytes);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.history[4 + i], c.after[i]) << i;
    }
    {
        // The near match with first nibble 0 took low set 1, the other low set 0.
        RansSteps steps;
        lzna_flag1(steps), lzna_nib(steps, 1), lzna_bit14(steps, 0), lzna_nib(steps, 0), lzna_bit14(steps, 1), lzna_nib(steps, 3);
        LznaState s = init_lzna_state();
        Bytes out = lead;
        out.resize(pos + 11);
        ASSERT_TRUE(lzna_direct(s, lzna_payload(steps, kLznaFinalA, kLznaFinalB), out, pos, pos + 11).has_value());
        const LznaState fresh = init_lzna_state();
        EXPECT_NE(s.low_distance[1].v, fresh.low_distance[1].v);
        EXPECT_EQ(s.low_distance[0].v, fresh.low_distance[0].v);
    }
}

// Every failure of the codec inside a stream: its text and the chain.
TEST(OodleLzna, Failures) {
    const Bytes lead = lzna_pattern(0x4000);
    struct Case {
        const char* name;
        Bytes payload;
        size_t out;
        std::vector<Link> inner;  // below the block context link
    };
    const std::vector<Case> cases = {
        // Both states 0: the literal flag leaves 0, below 2^31, with 2 bytes left.
        {"renormalisation with 2 bytes left", {0x00, 0x00, 0xAB, 0xCD}, 0x4009, {{"", ""}, {"Expected 4 <= 2", ""}}},
        {"state header cut short", {0x20, 0x11}, 0x4008, {{"", ""}, {"Expected 1 <= 0", ""}}},
        {"second state header missing", {0x10, 0x11}, 0x4008, {{"", ""}, {"Expected 1 <= 0", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_stream(lzna_after_raw(lead, c.payload), c.out);
        ASSERT_FALSE(r.has_value());
        std::vector<Link> chain = {
            {"", kLznaRestartCtx + std::to_string(0x4000 + 4 + 2 + c.payload.size())}};
        chain.insert(chain.end(), c.inner.begin(), c.inner.end());
        expect_chain(r.error(), chain);
    }
}

// The checks a well-formed stream never meets are internal faults: the stream
// reports "the decoder rejected the stream", and with TROVEX_PANIC set the
// fault leaves the call.
TEST(OodleLzna, Faults) {
    const Bytes lead = lzna_pattern(0x4000);
    struct Case {
        const char* name;
        Bytes payload;
        size_t out;
        std::string fault;
    };
    auto stepped = [](void (*f)(RansSteps&)) {
        RansSteps s;
        f(s);
        return lzna_payload(s, kLznaFinalA, kLznaFinalB);
    };
    const std::vector<Case> cases = {
        {"state header of 9 bytes", {0x90, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, 0x4008, "9"},
        // x = 2^30, e = 15, v = 1: (2^30 - 1) * 32 + 32 wraps to 0 in 32 bits.
        {"far distance that wraps to 0",
         stepped([](RansSteps& s) {
             lzna_flag1(s), lzna_nib(s, 2), lzna_three(s, 0);
             lzna_nib(s, 15), lzna_nib(s, 15);    // count 30
             lzna_bit14(s, 0), lzna_bit14(s, 0);  // x = 2^30
             s.raw(0, 28);
             lzna_bit14(s, 1), lzna_nib(s, 15);   // v = 1, e = 15
         }),
         0x4010, "match of distance 0 at Output[16384]"},
        {"distance above the position",
         stepped([](RansSteps& s) {
             lzna_flag1(s), lzna_nib(s, 2), lzna_three(s, 0);
             lzna_nib(s, 10);                // count 10: x = 1024..2047
             lzna_bit14(s, 0), lzna_bit14(s, 0);
             s.raw(0, 8);               // x = 1024
             lzna_bit14(s, 0), lzna_nib(s, 0);    // 1023 * 32 + 1 = 32737
         }),
         0x4010, "match distance 32737 above Output[16384]"},
        {"match past the quantum end",
         stepped([](RansSteps& s) {
             lzna_flag1(s), lzna_nib(s, 3);
             lzna_nib(s, 0);                 // length 13
             lzna_nib(s, 0), lzna_bit14(s, 0), lzna_nib(s, 0);
         }),
         0x4009, "match of 13 bytes at Output[16384] passes Output[16393]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = lzna_after_raw(lead, c.payload);
        unsetenv("TROVEX_PANIC");
        auto r = run_stream(stream, c.out);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message().value_or(""), "the decoder rejected the stream");
        EXPECT_EQ(r.error().source(), nullptr);
        setenv("TROVEX_PANIC", "1", 1);
        try {
            (void)run_stream(stream, c.out);
            ADD_FAILURE() << "no fault";
        } catch (const DecoderFault& f) {
            EXPECT_EQ(std::string(f.what()), c.fault);
        }
        unsetenv("TROVEX_PANIC");
    }
    {
        // A most recent distance beyond the position: the match byte lies
        // before the output.
        LznaState s = init_lzna_state();
        s.history[4] = 0x5000;
        Bytes out(0x4010);
        auto r = lzna_direct(s, Bytes{0x00, 0x00}, out, 0x4000, 0x4010);
        EXPECT_FAULT(r, "match byte from distance 20480 before Output[16384]");
    }
}
