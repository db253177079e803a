// The BitKnit codec: the initial tables, quanta worked by hand, commands built
// step by step from the initial models, the recent-distance order, the
// adaptation, and every failure with its text and model context.

#include <gtest/gtest.h>

#include <cstdlib>

#include "trovex/algorithm/bitknit.hpp"
#include "trovex/algorithm/cmov.hpp"
#include "trovex/tests/oodle_common.hpp"
#include "trovex/tests/oodle_lzna_bitknit_encoders.hpp"
#include "trovex/tests/oodle_stream_common.hpp"

using namespace trovex;
using namespace trovex::testenc;
using namespace trovex::testing;

namespace {

// The block context after the first block's restart was taken.
const std::string kBitknitCtx =
    "block header: BlockHeader { decoder_type: Bitknit, restart_decoder: false, uncompressed: false, "
    "use_checksums: false }, input bytes read: ";

// The initial cumulative tables.
uint32_t bk_lit_cum(uint32_t i) { return i <= 264 ? i * 32732 / 264 : i + 32468; }
uint32_t bk_lsb_cum(uint32_t i) { return i * 32768 / 40; }
uint32_t bk_bits_cum(uint32_t i) { return i * 32768 / 21; }

// Steps of the initial models.
void bk_lit(RansSteps& s, uint32_t sym) { s.coded(bk_lit_cum(sym), bk_lit_cum(sym + 1) - bk_lit_cum(sym), 15); }
void bk_lsb(RansSteps& s, uint32_t sym) { s.coded(bk_lsb_cum(sym), bk_lsb_cum(sym + 1) - bk_lsb_cum(sym), 15); }
void bk_nbits(RansSteps& s, uint32_t sym) { s.coded(bk_bits_cum(sym), bk_bits_cum(sym + 1) - bk_bits_cum(sym), 15); }

constexpr uint32_t kBkFinalA = 0x11122, kBkFinalB = 0x13344;
const Bytes kBkFinalBytes = {0x22, 0x11, 0x44, 0x33};

Bytes bk_pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + 5 + (i >> 8));
    return b;
}

Bytes bk_stepped(void (*f)(RansSteps&)) {
    RansSteps s;
    f(s);
    return bitknit_payload(s, kBkFinalA, kBkFinalB);
}

Bytes bk_after_raw(const Bytes& lead, const Bytes& payload) {
    StreamWriter w;
    w.block(DecoderType::Bitknit, true);
    w.small_raw(lead);
    w.small_compressed(payload);
    return w.bytes;
}

Result<uint64_t> bk_direct(BitknitState& s, const Bytes& payload, Bytes& out, uint64_t pos) {
    BitknitCursor c = make_bitknit_cursor(s, payload, out, pos);
    return decode_bitknit_quantum(c);
}

}  // namespace

TEST(OodleBitknit, InitialTables) {
    const BitknitState s = init_bitknit_state();
    for (uint32_t d : s.recent_distances) EXPECT_EQ(d, 1u);
    EXPECT_EQ(s.last_match_distance, 1u);
    EXPECT_EQ(s.recent_order, 0xFAC688u);
    for (int j = 0; j < 8; ++j) EXPECT_EQ((s.recent_order >> (3 * j)) & 7, uint32_t(j));
    for (const auto& m : s.literal) {
        // The first 264 symbols share 32732 values (widths 123 or 124), the
        // last 36 own one value each.
        unsigned w123 = 0, w124 = 0;
        for (int i = 0; i < 264; ++i) {
            const int w = m.cum[i + 1] - m.cum[i];
            ASSERT_TRUE(w == 123 || w == 124) << i;
            (w == 123 ? w123 : w124) += 1;
        }
        EXPECT_EQ(123 * w123 + 124 * w124, 32732u);
        for (int i = 264; i < 300; ++i) EXPECT_EQ(m.cum[i + 1] - m.cum[i], 1) << i;
        EXPECT_EQ(m.cum[0], 0);
        EXPECT_EQ(m.cum[300], 32768);
        EXPECT_EQ(m.countdown, 1024);
        EXPECT_EQ(m.freq[299], 1);
        // Lookup entry b holds the symbol that owns b * 64.
        for (unsigned b = 0; b < 512; ++b) {
            const uint32_t s = m.lookup[b];
            ASSERT_LE(m.cum[s], b * 64) << b;
            ASSERT_GT(m.cum[s + 1], b * 64) << b;
        }
    }
    EXPECT_EQ(s.distance_lsb[2].cum[9], 7372);
    EXPECT_EQ(s.distance_lsb[2].cum[40], 32768);
    EXPECT_EQ(s.distance_bits.cum[10], 15603);
    EXPECT_EQ(s.distance_bits.cum[21], 32768);
    for (unsigned b = 0; b < 64; ++b) {
        const uint32_t sym = s.distance_bits.lookup[b];
        EXPECT_LE(s.distance_bits.cum[sym], b * 512);
        EXPECT_GT(s.distance_bits.cum[sym + 1], b * 512);
    }
}

TEST(OodleBitknit, HandWorkedQuanta) {
    {
        // 4 bytes after output 0: set-up word 0x12345 gives n = 5 and a =
        // 0x1234, below 0x10000, so the next word 0xABCD extends it: a =
        // 0x1234ABCD, A = a >> 5 = 0x91A55E (no word needed). The word 0x7788
        // makes B = ((a << 16) | 0x7788) & 0x1FFFFF | 0x200000 = 0x2D7788.
        // The loop does not run: the low 16 bits of A, then of B.
        const Bytes payload = {0x45, 0x23, 0x01, 0x00, 0xCD, 0xAB, 0x88, 0x77};
        const Bytes lead = bk_pattern(0x4000);
        Bytes out(0x4004);
        auto r = run_stream(bk_after_raw(lead, payload), out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(Bytes(out.begin() + 0x4000, out.end()), (Bytes{0x5E, 0xA5, 0x88, 0x77}));
    }
    {
        // The same set-up at output 0: byte 0 is A's low byte 0x5E; A >> 8 =
        // 0x91A5 takes the word 0x1122 (0x91A51122) and the states swap; the
        // closing words are B's 0x7788 and then 0x1122.
        const Bytes payload = {0x45, 0x23, 0x01, 0x00, 0xCD, 0xAB, 0x88, 0x77, 0x22, 0x11};
        StreamWriter w;
        w.block(DecoderType::Bitknit, true);
        w.small_compressed(payload);
        Bytes out(5);
        auto r = run_stream(w.bytes, out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(out, (Bytes{0x5E, 0x88, 0x77, 0x22, 0x11}));
    }
    {
        // A first word below 0x10000 consumes nothing, which the stream refuses.
        StreamWriter w;
        w.block(DecoderType::Bitknit, true);
        w.small_compressed(Bytes{0x34, 0x12, 0x00, 0x00, 0x01, 0x02});
        auto r = run_stream(w.bytes, 20);
        ASSERT_FALSE(r.has_value());
        expect_chain(r.error(), {{"Expected 0 == 6", kBitknitCtx + "10"}});
        BitknitState s = init_bitknit_state();
        Bytes out(20), in = {0xFF, 0xFF, 0x00, 0x00};
        EXPECT_EQ(*bk_direct(s, in, out, 0), 0u);
    }
}

// Commands made step by step from the initial models: what each writes and
// what it does to the recent distances, their order and the last distance.
TEST(OodleBitknit, CommandsStepByStep) {
    const size_t pos = 0x200;
    const Bytes lead = bk_pattern(pos);
    struct Case {
        const char* name;
        bool distinct_slots;  // slots 10..17 instead of all 1
        void (*steps)(RansSteps&);
        Bytes bytes;
        uint32_t order;
        uint32_t slot6, slot7;
        uint32_t last;
    };
    const uint8_t p1 = lead[pos - 1];
    const std::vector<Case> cases = {
        {"literal added to the byte before", false, [](RansSteps& s) { bk_lit(s, 0x10); }, {uint8_t(p1 + 0x10)},
         0xFAC688, 1, 1, 1},
        {"length 2 from recent 0", false,
         [](RansSteps& s) {
             bk_lit(s, 256);
             bk_lsb(s, 0);
         },
         {p1, p1}, 0xFAC688, 1, 1, 1},
        {"recent symbol 3 moves its slot to the front", true,
         [](RansSteps& s) {
             bk_lit(s, 257);
             bk_lsb(s, 3);
         },
         {lead[pos - 13], lead[pos - 12], lead[pos - 11]}, 0xFAC443, 16, 17, 13},
        {"a new distance lands in field 6, the old one in field 7", true,
         [](RansSteps& s) {
             bk_lit(s, 256);
             bk_lsb(s, 9);    // 32 + 9 - 39 = 2
             bk_nbits(s, 0);
             s.raw(0, 0);
         },
         {lead[pos - 2], lead[pos - 1]}, 0xFAC688, 2, 16, 2},
        {"a literal after a match adds the byte at the new last distance", false,
         [](RansSteps& s) {
             bk_lit(s, 256);
             bk_lsb(s, 9);
             bk_nbits(s, 0);
             s.raw(0, 0);
             bk_lit(s, 0x01);
         },
         {lead[pos - 2], lead[pos - 1], uint8_t(lead[pos - 2] + 1)}, 0xFAC688, 2, 1, 2},
        {"symbol 288 with extra bit 1: length 35", false,
         [](RansSteps& s) {
             bk_lit(s, 288);
             s.raw(1, 1);
             bk_lsb(s, 0);
         },
         Bytes(35, p1), 0xFAC688, 1, 1, 1},
        {"symbol 299 with extra bits 0: length 4128", false,
         [](RansSteps& s) {
             bk_lit(s, 299);
             s.raw(0, 12);
             bk_lsb(s, 0);
         },
         Bytes(4128, p1), 0xFAC688, 1, 1, 1},
        {"symbol 299 with extra bits 4095: length 8223", false,
         [](RansSteps& s) {
             bk_lit(s, 299);
             s.raw(4095, 12);
             bk_lsb(s, 0);
         },
         Bytes(8223, p1), 0xFAC688, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RansSteps steps;
        c.steps(steps);
        const Bytes payload = bitknit_payload(steps, kBkFinalA, kBkFinalB);
        BitknitState s = init_bitknit_state();
        if (c.distinct_slots)
            for (uint32_t i = 0; i < 8; ++i) s.recent_distances[i] = 10 + i;
        Bytes out = lead;
        out.resize(pos + c.bytes.size() + 4, 0xEE);
        auto r = bk_direct(s, payload, out, pos);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(*r, payload.size());
        EXPECT_EQ(Bytes(out.begin() + pos, out.end() - 4), c.bytes);
        EXPECT_EQ(Bytes(out.end() - 4, out.end()), kBkFinalBytes);
        EXPECT_EQ(s.recent_order, c.order);
        EXPECT_EQ(s.recent_distances[6], c.slot6);
        EXPECT_EQ(s.recent_distances[7], c.slot7);
        EXPECT_EQ(s.last_match_distance, c.last);
    }
    // The recent order after symbol 3 is 3, 0, 1, 2, 4, 5, 6, 7.
    const uint32_t o = bitknit_order_after_recent(kBitknitInitialOrder, 3);
    const uint32_t want[8] = {3, 0, 1, 2, 4, 5, 6, 7};
    for (int j = 0; j < 8; ++j) EXPECT_EQ((o >> (3 * j)) & 7, want[j]);
}

TEST(OodleBitknit, DistanceBitsFrom16ReadAWord) {
    // Distance symbol 8 with 16 further bits: none from A (16 & 15 = 0), then
    // the word 3: 32 * 2^16 + 32 * 3 + 8 - 39 = 2097217.
    const size_t pos = 2097300;
    const Bytes lead = bk_pattern(pos);
    RansSteps steps;
    bk_lit(steps, 256);
    bk_lsb(steps, 8);
    bk_nbits(steps, 16);
    steps.raw(0, 0);
    steps.word(3);
    const Bytes payload = bitknit_payload(steps, kBkFinalA, kBkFinalB);
    BitknitState s = init_bitknit_state();
    Bytes out = lead;
    out.resize(pos + 6);
    auto r = bk_direct(s, payload, out, pos);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r, payload.size());
    EXPECT_EQ(out[pos], lead[pos - 2097217]);
    EXPECT_EQ(out[pos + 1], lead[pos - 2097216]);
    EXPECT_EQ(s.last_match_distance, 2097217u);
}

TEST(OodleBitknit, AdaptationAfter1024Symbols) {
    BitknitState s = init_bitknit_state();
    // Ten symbols of another model first.
    for (int i = 0; i < 10; ++i) {
        uint32_t a = 0x10000;
        ASSERT_TRUE(bitknit_decode_symbol(s.literal[1], a).has_value());
    }
    BitknitDistanceBitsModel& m = s.distance_bits;
    for (int i = 0; i < 1024; ++i) {
        uint32_t a = 0x10000;  // value 0: symbol 0
        auto sym = bitknit_decode_symbol(m, a);
        ASSERT_TRUE(sym.has_value());
        ASSERT_EQ(*sym, 0u);
        // A = 0 - 0 + 1560 * 2 while the table stands.
        if (i < 1023) {
            ASSERT_EQ(a, 3120u);
            ASSERT_EQ(m.countdown, 1023 - i);
        }
    }
    // Counts: 1 + 1024 * 31 + 1004 = 32749 for symbol 0, 1 for the others.
    // cum[1] = 1560 + (32749 - 1560) / 2 = 17154, cum[2] = 3120 + (32750 -
    // 3120) / 2 = 17935, cum[21] = 32768 + (32769 - 32768) >> 1 = 32768.
    EXPECT_EQ(m.countdown, 1024);
    EXPECT_EQ(m.cum[1], 17154);
    EXPECT_EQ(m.cum[2], 17935);
    EXPECT_EQ(m.cum[21], 32768);
    for (uint16_t f : m.freq) EXPECT_EQ(f, 1);
    // Symbol 0 now owns 0..17153: entries 0..33; symbol 1 entries 34 and 35.
    EXPECT_EQ(m.lookup[33], 0);
    EXPECT_EQ(m.lookup[34], 1);
    EXPECT_EQ(m.lookup[35], 1);
    EXPECT_EQ(m.lookup[36], 2);
    // The other models keep their own countdowns.
    EXPECT_EQ(s.literal[1].countdown, 1014);
    EXPECT_EQ(s.literal[0].countdown, 1024);
    EXPECT_EQ(s.distance_lsb[0].countdown, 1024);
}

// Failures inside a stream: the text and the chain below the block context.
TEST(OodleBitknit, StreamFailures) {
    const Bytes lead = bk_pattern(0x4000);
    struct Case {
        const char* name;
        Bytes stream;
        size_t out;
        std::vector<Link> inner;
    };
    auto at_start = [](Bytes payload) {
        StreamWriter w;
        w.block(DecoderType::Bitknit, true);
        w.small_compressed(payload);
        return w.bytes;
    };
    const std::vector<Case> cases = {
        {"first word cut short", at_start({0x45, 0x23, 0x01}), 10,
         {{"", ""}, {"Can't read 4 bytes from [3] at 0", ""}}},
        {"extension word missing", at_start({0x45, 0x23, 0x01, 0x00}), 10,
         {{"", ""}, {"Can't read 2 bytes from [4] at 4", ""}}},
        {"renormalisation word missing", at_start({0x45, 0x23, 0x01, 0x00, 0xCD, 0xAB, 0x88, 0x77}), 5,
         {{"", ""}, {"Can't read 2 bytes from [8] at 8", ""}}},
        {"distance above the position",
         bk_after_raw(lead, bk_stepped([](RansSteps& s) {
                       bk_lit(s, 256);
                       bk_lsb(s, 8);
                       bk_nbits(s, 10);
                       s.raw(0, 10);  // 32 * 1024 + 8 - 39 = 32737
                   })),
         0x4006, {{"", ""}, {"Expected 32737 <= 16384", ""}}},
        {"match past the output end",
         bk_after_raw(lead, bk_stepped([](RansSteps& s) {
                       bk_lit(s, 262);  // length 8
                       bk_lsb(s, 9);    // distance 2
                       bk_nbits(s, 0);
                       s.raw(0, 0);
                   })),
         0x4006, {{"", ""}, {"Expected 16392 <= 16390", ""}}},
        {"fill past the output end",
         bk_after_raw(lead, bk_stepped([](RansSteps& s) {
                       bk_lit(s, 262);
                       bk_lsb(s, 0);  // distance 1
                   })),
         0x4006, {{"", ""}, {"Error getting 16384..Len(8) from slice with length 16390", ""}}},
        {"closing words do not fit",
         bk_after_raw(lead, bk_stepped([](RansSteps& s) {
                       bk_lit(s, 259);  // length 5 leaves 2 bytes
                       bk_lsb(s, 0);
                   })),
         0x4007, {{"16391 out of bounds", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_stream(c.stream, c.out);
        ASSERT_FALSE(r.has_value());
        std::vector<Link> chain = {{"", kBitknitCtx + std::to_string(c.stream.size())}};
        chain.insert(chain.end(), c.inner.begin(), c.inner.end());
        expect_chain(r.error(), chain);
    }
}

// A step that fails deep inside the loop, with input to spare (the loop
// then reads without input checks), gives the step's error and leaves every
// earlier literal and match written and nothing after them.
TEST(OodleBitknit, FailureAfterARunOfSteps) {
    const size_t pos = 0x200;
    const Bytes lead = bk_pattern(pos);
    for (unsigned before : {0u, 1u, 31u, 32u, 33u, 100u}) {
        SCOPED_TRACE(before);
        RansSteps steps;
        Bytes want;
        uint8_t prev = lead[pos - 1];
        for (unsigned i = 0; i < before; ++i) {
            if (i % 9 == 8) {
                bk_lit(steps, 256);  // length 2 from recent 0: the byte before, twice
                bk_lsb(steps, 0);
                want.insert(want.end(), 2, prev);
            } else {
                const uint8_t v = uint8_t(i * 37 + 1);
                bk_lit(steps, v);
                prev = uint8_t(prev + v);
                want.push_back(prev);
            }
        }
        bk_lit(steps, 256);
        bk_lsb(steps, 8);
        bk_nbits(steps, 10);
        steps.raw(0, 10);  // 32 * 1024 + 8 - 39 = 32737
        // Steps never reached, which leave input to spare.
        for (int i = 0; i < 40; ++i) bk_lit(steps, 0x55);
        const Bytes payload = bitknit_payload(steps, kBkFinalA, kBkFinalB);
        BitknitState s = init_bitknit_state();
        Bytes out = lead;
        out.resize(pos + want.size() + 200, 0xEE);
        auto r = bk_direct(s, payload, out, pos);
        ASSERT_FALSE(r.has_value());
        expect_chain(r.error(), {{"", ""}, {fmt::format("Expected 32737 <= {}", pos + want.size()), ""}});
        EXPECT_EQ(Bytes(out.begin() + pos, out.begin() + pos + want.size()), want);
        EXPECT_EQ(Bytes(out.begin() + pos + want.size(), out.end()), Bytes(200, 0xEE));
    }
}

// Failures of the steps themselves, called directly on cursors and models
// that a stream cannot produce.
TEST(OodleBitknit, StepFailures) {
    BitknitState s = init_bitknit_state();
    Bytes out(20);
    auto cursor = [&](uint64_t pos) { return make_bitknit_cursor(s, {}, out, pos); };
    {
        Bytes none;
        const Bytes setup = {0x45, 0x23, 0x01, 0x00, 0xCD, 0xAB, 0x88, 0x77};
        BitknitCursor c = make_bitknit_cursor(s, setup, none, 0);
        expect_chain(decode_bitknit_quantum(c).error(), {{"Expected 0 < 0", ""}});
    }
    {
        BitknitCursor c = cursor(20);
        expect_chain(bitknit_write_literal(c, 1).error(), {{"", ""}, {"Expected 20 < 20", ""}});
    }
    {
        s.last_match_distance = 10;
        BitknitCursor c = cursor(5);
        expect_chain(bitknit_write_literal(c, 1).error(), {{"", ""}, {"[_; 20][5 - 10]", ""}});
        s.last_match_distance = 1;
    }
    {
        BitknitCursor c = cursor(0);
        expect_chain(bitknit_copy_match(c, 1, 3).error(),
                     {{"", ""}, {"Error getting -1 from slice with length 20", ""}});
        BitknitCursor d = cursor(4);
        expect_chain(bitknit_copy_match(d, 5, 3).error(), {{"", ""}, {"Expected 5 <= 4", ""}});
        BitknitCursor e = cursor(18);
        expect_chain(bitknit_copy_match(e, 1, 3).error(),
                     {{"", ""}, {"Error getting 18..Len(3) from slice with length 20", ""}});
        // A copy that fits: byte by byte in effect, also 4 and 8 at a time.
        for (uint32_t dist : {2u, 3u, 4u, 7u, 8u}) {
            Bytes o = bk_pattern(40);
            Bytes want = o;
            for (size_t i = 0; i < 23; ++i) want[dist + 9 + i] = want[9 + i];
            auto c2 = make_bitknit_cursor(s, {}, o, dist + 9);
            ASSERT_TRUE(bitknit_copy_match(c2, dist, 23).has_value());
            EXPECT_EQ(o, want) << dist;
            EXPECT_EQ(c2.write_pos, dist + 9 + 23);
        }
    }
    {
        Bytes in = {0x05};
        BitknitCursor c = make_bitknit_cursor(s, in, out, 3);
        c.a = 0x1234;
        expect_chain(bitknit_renorm_and_swap(c).error(), {{"", ""}, {"Can't read 2 bytes from [1] at 0", ""}});
        c.a = 0x12345;
        c.b = 7;
        ASSERT_TRUE(bitknit_renorm_and_swap(c).has_value());
        EXPECT_EQ(c.a, 7u);
        EXPECT_EQ(c.b, 0x12345u);
    }
}

// The model checks the invariants rule out, with each model's context.
template <typename M>
void bk_model_failures(M m, const std::string& ctx) {
    const unsigned n = M::kSymbols;
    {
        // A table whose top fell to 0: the search runs to the end.
        M bad = m;
        for (unsigned i = 1; i <= n; ++i) bad.cum[i] = 0;
        uint32_t a = 0x17FFF;
        expect_chain(bitknit_decode_symbol(bad, a).error(),
                     {{"", ctx}, {fmt::format("Expected {} < {}", n + 1, n + 1), ctx}});
    }
    expect_chain(bitknit_adapt_model(m, n).error(), {{"", ctx}, {fmt::format("Expected {} < {}", n, n), ctx}});
    {
        M bad = m;
        bad.cum[5] = 0;  // symbol 4's run would end at 0, before it starts
        const uint32_t start = ((uint32_t(m.cum[4]) - 1) >> M::kShift) + 1;
        expect_chain(bitknit_rebuild_lookup(bad).error(),
                     {{"", ctx}, {fmt::format("{}..0 can't index [{}]", start, M::kLookup), ctx}});
    }
}

TEST(OodleBitknit, ModelFailures) {
    const BitknitState s = init_bitknit_state();
    bk_model_failures(s.literal[0], "Literal");
    bk_model_failures(s.distance_lsb[0], "DistanceLsb");
    bk_model_failures(s.distance_bits, "DistanceBits");
}

// The renormalisation's conditional move picks exactly what the plain select
// picks, for both choices, at the bound and at the edges of both widths.
TEST(OodleBitknit, ConditionalMoveIsThePlainSelect) {
    const uint32_t v32[] = {0, 1, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const uint64_t v64[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000, ~uint64_t(0)};
    for (bool c : {false, true}) {
        for (uint32_t x : v32)
            for (uint32_t y : v32) {
                EXPECT_EQ(cmov_select(c, x, y), c ? x : y);
                EXPECT_EQ(cmov_select(c, int32_t(x), int32_t(y)), c ? int32_t(x) : int32_t(y));
            }
        for (uint64_t x : v64)
            for (uint64_t y : v64) EXPECT_EQ(cmov_select(c, x, y), c ? x : y);
    }
}
