// tANS weight descriptions, decoding tables and the five-state decode.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <random>

#include "trovex/decoder/tans.hpp"
#include "trovex/tests/oodle_common.hpp"

using namespace trovex;
using namespace trovex::testing;
using namespace trovex::testenc;

namespace {

Result<TansTableDesc> read_desc(const Bytes& bits, uint32_t l_bits) {
    static Buffers* buf = nullptr;
    delete buf;
    Bytes in = bits;
    in.resize(in.size() + 8, 0);
    buf = new Buffers(in);
    BitReader r = BitReader::at(0, in.size());
    return read_tans_table(r, buf->b, l_bits);
}

// An explicit list: (symbol, delta) pairs, then the last symbol.
Bytes explicit_list(std::vector<std::pair<uint32_t, uint32_t>> listed, uint32_t last, uint32_t mdb) {
    MsbWriter w;
    w.put(0, 1);
    w.put(listed.size() - 1, 3);
    w.put(mdb, 4);
    for (auto [s, d] : listed) {
        w.put(s, 8);
        w.put(d, mdb);
    }
    w.put(last, 8);
    return w.finish();
}

// A coded set of symbols 0 and 1 with q = 0: the first weight code v1, the
// second as (unary, bits).
Bytes coded_pair(uint32_t v1, uint32_t u2, uint32_t bits2) {
    MsbWriter w;
    w.put(1, 1);
    w.put(0, 3);
    w.put(1, 8);
    w.put(0, 2);  // extra range count 0
    const uint32_t u1 = v1 == 0 ? 0 : (v1 < 3 ? 1 : 2);
    w.unary(u1);
    w.unary(u2);
    w.put(v1 - ((1u << u1) - 1), u1);
    w.put(bits2, u2);
    return w.finish();
}

}  // namespace

TEST(OodleTansDesc, ExplicitListWeights) {
    auto d = read_desc(explicit_list({{'A', 100}}, 'B', 8), 8);
    ASSERT_TRUE(d.has_value()) << d.error().to_string();
    EXPECT_EQ(d->singles_used, 0u);
    ASSERT_EQ(d->multis_used, 2u);
    EXPECT_EQ(d->multis[0], ('A' << 16) + 100u);
    EXPECT_EQ(d->multis[1], ('B' << 16) + 156u);
    // Listed out of symbol order, with weights 1: sorted afterwards.
    auto s = read_desc(explicit_list({{'z', 1}, {'c', 0}, {'m', 3}}, 'a', 2), 8);
    ASSERT_TRUE(s.has_value()) << s.error().to_string();
    ASSERT_EQ(s->singles_used, 2u);
    EXPECT_EQ(s->singles[0], 'c');
    EXPECT_EQ(s->singles[1], 'z');
    ASSERT_EQ(s->multis_used, 2u);
    EXPECT_EQ(s->multis[0], ('a' << 16) + 250u);
    EXPECT_EQ(s->multis[1], ('m' << 16) + 4u);
    // A first weight of 128 leaves 128: accepted.
    auto half = read_desc(explicit_list({{'A', 128}}, 'B', 8), 8);
    ASSERT_TRUE(half.has_value());
    EXPECT_EQ(half->multis[1], ('B' << 16) + 128u);
}

TEST(OodleTansDesc, ExplicitListFaults) {
    struct Case {
        Bytes bits;
        uint32_t l_bits;
        const char* message;
    };
    const Case cases[] = {
        {explicit_list({{'A', 129}}, 'B', 8), 8, "assertion failed: l - total_weights >= weight"},
        {explicit_list({{'A', 100}, {'C', 55}}, 'B', 8), 8, "assertion failed: l - total_weights >= weight"},
        {explicit_list({{'A', 1}}, 'B', 12), 11, "assertion failed: max_delta_bits <= l_bits"},
        {explicit_list({{'A', 1}}, 'B', 0), 8, "assertion failed: max_delta_bits > 0"},
        {explicit_list({{'A', 0}}, 'B', 4), 8, "assertion failed: weight != 0"},
        {explicit_list({{'A', 3}, {'A', 1}}, 'B', 4), 8, "65"},
        {explicit_list({{'A', 3}}, 'A', 4), 8, "65"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FAULT(read_desc(c.bits, c.l_bits), c.message);
    }
}

TEST(OodleTansDesc, CodedSetFoldsSmallCodesAroundTheAverage) {
    // With the starting average 6, codes 0, 1, 2, 3 give weights 2, 1, 3, 4; the
    // second symbol takes the rest of 256 (its code computed from the updated average).
    struct Case {
        uint32_t v1, weight1, bits2;
    };
    for (Case c : {Case{0, 2, 126}, Case{1, 1, 127}, Case{2, 3, 125}, Case{3, 4, 124}}) {
        SCOPED_TRACE(c.v1);
        auto d = read_desc(coded_pair(c.v1, 7, c.bits2), 8);
        ASSERT_TRUE(d.has_value()) << d.error().to_string();
        if (c.weight1 == 1) {
            ASSERT_EQ(d->singles_used, 1u);
            EXPECT_EQ(d->singles[0], 0);
            EXPECT_EQ(d->multis[0], (1u << 16) + 255u);
        } else {
            ASSERT_EQ(d->multis_used, 2u);
            EXPECT_EQ(d->multis[0], c.weight1);
            EXPECT_EQ(d->multis[1], (1u << 16) + 256 - c.weight1);
        }
    }
    // Weights that sum to l - 1.
    auto low = read_desc(coded_pair(0, 7, 125), 8);
    EXPECT_ROOT_ERROR(low, "Expected 255 == 256");
    // One symbol only.
    MsbWriter w;
    w.put(1, 1);
    w.put(0, 3);
    w.put(0, 8);
    EXPECT_FAULT(read_desc(w.finish(), 8), "assertion failed: num_symbols >= 2");
}

TEST(OodleTansDesc, CodedSetOfAllSymbolsReadsNoRangeBits) {
    Bytes data(256 * 8 + 5);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    TansOptions opt;
    opt.l_bits = 11;
    opt.form = 1;
    Bytes payload = tans_payload(data, opt);
    const uint64_t size = payload.size();
    payload.resize(size + 8, 0);
    Buffers buf(payload, data.size());
    auto r = decode_tans_chunk<PointerKind::Output>(buf.b, 0, size, 0, data.size());
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(buf.out(0, data.size()), data);
}

TEST(OodleTansTable, SinglesFillTheTopInSymbolOrder) {
    TansTableDesc d;
    d.singles[0] = 5;
    d.singles[1] = 200;
    d.singles_used = 2;
    d.multis[0] = (100u << 16) + 254;
    d.multis_used = 1;
    auto t = build_tans_table(d, 8);
    ASSERT_TRUE(t.has_value());
    ASSERT_EQ(t->size(), 256u);
    EXPECT_EQ((*t)[254], (TansEntry{255, 0, 8, 5}));
    EXPECT_EQ((*t)[255], (TansEntry{255, 0, 8, 200}));
    for (int i = 0; i < 254; ++i) EXPECT_EQ((*t)[i].symbol, 100);
}

TEST(OodleTansTable, TwoHalvesOverFourSubTables) {
    TansTableDesc d;
    d.multis[0] = ('a' << 16) + 128;
    d.multis[1] = ('b' << 16) + 128;
    d.multis_used = 2;
    auto t = build_tans_table(d, 8);
    ASSERT_TRUE(t.has_value());
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 64; ++i) {
            const TansEntry& e = (*t)[64 * j + i];
            const bool first = i < 32;
            EXPECT_EQ(e.symbol, first ? 'a' : 'b');
            EXPECT_EQ(e.bit_count, 1);
            EXPECT_EQ(e.mask, 1u);
            // y = 128 + 32 j + (i mod 32): base = 2 y - 256
            EXPECT_EQ(e.state_base, 2 * (128 + 32 * j + i % 32) - 256);
        }
    }
}

TEST(OodleTansTable, EveryStateStaysBelowTheTableSize) {
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        const uint32_t l_bits = 8 + round % 4;
        Bytes data = skewed(600 + rng() % 4000, rng(), 2 + rng() % 200);
        TansOptions opt;
        opt.l_bits = l_bits;
        opt.form = 1;
        Bytes payload = tans_payload(data, opt);
        Buffers buf(payload);
        BitReader r = BitReader::at(0, payload.size());
        ASSERT_TRUE(r.refill(buf.b).has_value());
        r.take(3);
        auto d = read_tans_table(r, buf.b, l_bits);
        ASSERT_TRUE(d.has_value()) << d.error().to_string();
        auto t = build_tans_table(*d, l_bits);
        ASSERT_TRUE(t.has_value());
        for (const TansEntry& e : *t) {
            EXPECT_LT(uint32_t(e.state_base) + e.mask, 1u << l_bits);
            EXPECT_EQ(e.mask, (1u << e.bit_count) - 1);
        }
    }
}

namespace {
// The table entry by entry as the description gives it: singles at the top,
// then each weight's entries over the four sub-tables, each entry testing its
// sub-table's room and then its bit width. The message of the first fault.
struct PlainTable {
    std::vector<TansEntry> table;
    std::string fault;
};
PlainTable plain_tans_table(const TansTableDesc& desc, uint32_t l_bits) {
    const uint32_t l = 1u << l_bits;
    PlainTable p;
    p.table.assign(l, TansEntry{});
    const uint32_t slots = l - desc.singles_used;
    for (uint32_t k = 0; k < desc.singles_used; ++k)
        p.table[slots + k] = TansEntry{l - 1, 0, uint8_t(l_bits), desc.singles[k]};
    const uint32_t sa = slots >> 2, r = slots & 3;
    uint32_t start[5] = {0, sa + (r > 0), 0, 0, slots};
    start[2] = start[1] + sa + (r > 1);
    start[3] = start[2] + sa + (r > 2);
    uint32_t cursor[4] = {start[0], start[1], start[2], start[3]};
    uint32_t S = 0;
    for (uint32_t m = 0; m < desc.multis_used; ++m) {
        const uint32_t symbol = desc.multis[m] >> 16, w = desc.multis[m] & 0xFFFF;
        uint32_t y = w;
        for (uint32_t j = 0; j < 4; ++j) {
            const uint32_t yj = (w + ((S - j - 1) & 3)) >> 2;
            for (uint32_t t = 0; t < yj; ++t, ++y) {
                if (cursor[j] >= start[j + 1]) return {{}, "tANS sub-table overflows"};
                const uint32_t lg = uint32_t(std::bit_width(y)) - 1;
                if (lg > l_bits) return {{}, "tANS weight exceeds the table"};
                const uint32_t bc = l_bits - lg;
                p.table[cursor[j]++] = TansEntry{(1u << bc) - 1, uint16_t((y << bc) - l), uint8_t(bc), uint8_t(symbol)};
            }
        }
        S += w;
    }
    for (uint32_t j = 0; j < 4; ++j)
        if (cursor[j] != start[j + 1]) return {{}, "tANS sub-tables not filled"};
    return p;
}
}  // namespace

// Random descriptions, most of them weighing more or less than the table (so
// that a sub-table overflows or a weight is too wide): the table and the fault
// are those of the entry-by-entry fill.
TEST(OodleTansTable, FillsAsEntryByEntry) {
    std::mt19937 rng(21);
    std::map<std::string, int> seen;
    for (int round = 0; round < 3000; ++round) {
        const uint32_t l_bits = 8 + round % 4, l = 1u << l_bits;
        TansTableDesc d;
        const uint32_t target = round % 3 == 0 ? l : l / 2 + rng() % (2 * l);
        uint32_t total = 0;
        for (uint32_t sym = 0; sym < 256 && total < target; ++sym) {
            if (rng() % 3 == 0) continue;
            const uint32_t w = rng() % 5 == 0 ? 1 : std::min<uint32_t>(2 + rng() % (rng() % 4 == 0 ? l : 40), target - total);
            if (w <= 1) d.singles[d.singles_used++] = uint8_t(sym);
            else d.multis[d.multis_used++] = (sym << 16) + w;
            total += std::max<uint32_t>(w, 1);
        }
        if (round % 50 == 0) d.multis[d.multis_used++] = (255u << 16) + (2 * l + 5);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const PlainTable want = plain_tans_table(d, l_bits);
        ++seen[want.fault];
        auto got = build_tans_table(d, l_bits);
        // The decoder's packed form holds the same entries and fails alike.
        auto packed = build_packed_tans_table(d, l_bits);
        if (want.fault.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().to_string();
            EXPECT_TRUE(*got == want.table);
            ASSERT_TRUE(packed.has_value()) << packed.error().to_string();
            ASSERT_EQ(packed->size(), want.table.size());
            for (size_t i = 0; i < packed->size(); ++i) {
                const TansEntry& e = want.table[i];
                EXPECT_EQ((*packed)[i], uint64_t(e.bit_count) | uint64_t(e.symbol) << 8 | uint64_t(e.state_base) << 16);
                EXPECT_EQ(e.mask, (1u << e.bit_count) - 1);
            }
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_TRUE(got.error().is_fault());
            EXPECT_EQ(got.error().message().value_or(""), want.fault);
            ASSERT_FALSE(packed.has_value());
            EXPECT_EQ(packed.error().message().value_or(""), want.fault);
        }
    }
    // Every outcome occurs.
    EXPECT_GT(seen[""], 0);
    EXPECT_GT(seen["tANS sub-table overflows"], 0);
    EXPECT_GT(seen["tANS weight exceeds the table"], 0);
    EXPECT_GT(seen["tANS sub-tables not filled"], 0);
}

namespace {
// Header bits (reserved 0, l_bits - 8), then an explicit list for 'A' and 'B':
// 35 bits, so the streams start at byte 5.
Bytes header_and_list(uint32_t l_bits) {
    MsbWriter w;
    w.put(0, 1);
    w.put(l_bits - 8, 2);
    w.put(0, 1);
    w.put(0, 3);
    w.put(8, 4);
    w.put('A', 8);
    w.put(100, 8);
    w.put('B', 8);
    return w.finish();
}
Result<uint64_t> decode_payload(const Bytes& payload, uint64_t dst_size, Buffers** keep = nullptr) {
    static Buffers* buf = nullptr;
    delete buf;
    // The stream loads may look past the chunk inside Input: the chunk is not its end.
    Bytes in = payload;
    in.resize(in.size() + 8, 0);
    buf = new Buffers(in, 64);
    if (keep) *keep = buf;
    return decode_tans_chunk<PointerKind::Output>(buf->b, 0, payload.size(), 0, dst_size);
}
}  // namespace

TEST(OodleTansChunk, FiveBytesAreTheInitialStates) {
    // With l_bits 8 the states are whole bytes: 0, 2 and 4 from the front of the
    // stream area, 1 and 3 from its back.
    Bytes payload = header_and_list(8);
    for (uint8_t v : {0x10, 0x30, 0x50, 0x40, 0x20}) payload.push_back(v);
    Buffers* buf = nullptr;
    auto r = decode_payload(payload, 5, &buf);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, payload.size());
    EXPECT_EQ(buf->out(0, 6), (Bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0xEE}));
}

TEST(OodleTansChunk, Failures) {
    EXPECT_ROOT_ERROR(decode_payload(Bytes(7, 0), 10), "Expected 8 <= 7");
    EXPECT_ROOT_ERROR(decode_payload(Bytes(8, 0), 4), "Expected 5 <= 4");
    Bytes reserved(8, 0);
    reserved[0] = 0x80;
    auto rb = decode_payload(reserved, 10);
    EXPECT_ROOT_ERROR(rb, "reserved bit");
    EXPECT_EQ(rb.error().context().value_or(""), kIndexContext);
    {
        // A description that ends in the chunk's last byte: 8 listed symbols, 19 bytes.
        MsbWriter w;
        w.put(0, 3);
        w.put(0, 1);
        w.put(7, 3);
        w.put(8, 4);
        for (uint32_t s = 0; s < 8; ++s) {
            w.put(s, 8);
            w.put(1, 8);
        }
        w.put(9, 8);
        Bytes payload = w.finish();
        ASSERT_EQ(payload.size(), 19u);
        EXPECT_ROOT_ERROR(decode_payload(payload, 10), "Expected Input[19] < Input[19]");
    }
    {
        // Streams that leave a byte between them: the consumption check.
        Bytes payload = header_and_list(8);
        for (uint8_t v : {1, 2, 3, 4, 5, 6}) payload.push_back(v);
        EXPECT_FAULT(decode_payload(payload, 5), "");
    }
    {
        // l_bits 9, a first state of 0x1FF: the final states do not fit bytes.
        Bytes payload = header_and_list(9);
        for (uint8_t v : {0xFF, 0x01, 0, 0, 0, 0, 0}) payload.push_back(v);
        EXPECT_FAULT(decode_payload(payload, 5), "1FF");
    }
    {
        // The five final bytes outside the destination buffer.
        Bytes payload = header_and_list(8);
        for (uint8_t v : {1, 3, 5, 4, 2}) payload.push_back(v);
        const uint64_t size = payload.size();
        payload.resize(size + 8, 0);
        Buffers buf(payload, 8);
        EXPECT_ROOT_ERROR(decode_tans_chunk<PointerKind::Output>(buf.b, 0, size, 4, 5),
                          "Writing 5 bytes to Output[4]");
    }
}

TEST(OodleTansChunk, StepOrderAlternatesStreamsEveryFiveBytes) {
    // Sizes around the ten-byte rhythm of forward and backward steps.
    for (size_t n = 5; n <= 26; ++n) {
        Bytes data = text_like(n, uint32_t(n));
        TansOptions opt;
        opt.l_bits = 9;
        Bytes payload = tans_payload(data, opt);
        const uint64_t size = payload.size();
        payload.resize(size + 8, 0);
        Buffers buf(payload, n);
        auto r = decode_tans_chunk<PointerKind::Temp>(buf.b, 0, size, 0, n);
        ASSERT_TRUE(r.has_value()) << n << ": " << r.error().to_string();
        EXPECT_EQ(Bytes(buf.temp.begin(), buf.temp.begin() + n), data) << n;
    }
}

namespace {
// Two explicit lists, worked through the table build and the five-state loop
// by hand from their bit fields:
//   l_bits 8: 'a' weight 1 (a single, at entry 255), then 'b' 31, 'c' 41,
//   'd' 51, 'e' 61 (deltas 30, 10, 10, 10 in 5 bits) and the last symbol 'f'
//   taking the rest, 71; 84 bits, so the streams start at byte 11.
//   l_bits 10: 'p' weight 1, 'q' 100, 'r' 200, 's' 300 (7-bit deltas), 't' 423;
//   79 bits, streams from byte 10. Its final states are below 256.
const Bytes kList8 = {0x08, 0xAC, 0x21, 0x62, 0xF3, 0x1A, 0x99, 0x14, 0xCA, 0xA6, 0x60};
const Bytes kList10 = {0x46, 0xEE, 0x00, 0x5C, 0x71, 0xB9, 0x64, 0x73, 0xC8, 0xE8};
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes text_bytes(const char* s, const Bytes& tail) {
    Bytes out(s, s + std::strlen(s));
    return cat(out, tail);
}
}  // namespace

TEST(OodleTansChunk, FixedPayloadsDecodeToTheirWorkedBytes) {
    struct Case {
        const char* name;
        Bytes payload;
        Bytes expect;  // the step bytes, then the five final states
    };
    const Case cases[] = {
        {"l_bits 8, 22 bytes: two forward and two backward rounds, then two",
         cat(kList8, {0xF6, 0xAB, 0xF7, 0xA8, 0xD6, 0xAE, 0x3D, 0x8A, 0xDF, 0x5C, 0x14}),
         text_bytes("fdedfcedeceeeeeffcfefe", {0x26, 0x8A, 0xCD, 0x19, 0x63})},
        {"l_bits 8, 14 bytes with the single 'a'",
         cat(kList8, {0xB6, 0xF5, 0xA1, 0xBF, 0xEA, 0x44, 0x15, 0x12, 0xF0, 0xF9, 0x8A}),
         text_bytes("fcffecaccfffdc", {0x55, 0xE5, 0x0B, 0xE9, 0x81})},
        {"l_bits 10, 12 bytes", cat(kList10, {0x4D, 0xB2, 0x4C, 0x2A, 0x15, 0xFC, 0x7A, 0x8A, 0xD7, 0x10}),
         text_bytes("sqrttqttrqtt", {0xE6, 0x04, 0x82, 0x55, 0x7F})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes in = c.payload;
        in.resize(in.size() + 8, 0);  // the last refills look past the chunk
        Buffers buf(in, 64);
        auto r = decode_tans_chunk<PointerKind::Output>(buf.b, 0, c.payload.size(), 3, c.expect.size());
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(*r, c.payload.size());
        EXPECT_EQ(buf.out(3, c.expect.size()), c.expect);
        EXPECT_EQ(buf.output[2], 0xEE);
        EXPECT_EQ(buf.output[3 + c.expect.size()], 0xEE);
    }
}

TEST(OodleTansChunk, AStepRefillsBeforeItWrites) {
    // The second fixed payload above, with an Input that ends at the chunk and
    // an Output of 12 bytes. Step 12 is forward step 2, which refills first:
    // its load at Input[19] runs past the 22-byte Input, and that read error
    // is what the decode reports, not the write at Output[12] that follows it.
    const Bytes payload = cat(kList8, {0xB6, 0xF5, 0xA1, 0xBF, 0xEA, 0x44, 0x15, 0x12, 0xF0, 0xF9, 0x8A});
    Buffers buf(payload, 12);
    auto r = decode_tans_chunk<PointerKind::Output>(buf.b, 0, payload.size(), 0, 19);
    EXPECT_ROOT_ERROR(r, "oob Input[19]..23");
    EXPECT_EQ(r.error().context().value_or(""), kIndexContext);
    EXPECT_EQ(buf.out(0, 12), text_bytes("fcffecaccfff", {}));
    // With room in the Input the write is the first failure.
    Bytes in = payload;
    in.resize(in.size() + 8, 0);
    Buffers roomy(in, 12);
    EXPECT_ROOT_ERROR(decode_tans_chunk<PointerKind::Output>(roomy.b, 0, payload.size(), 0, 19),
                      "Setting byte at Output[12]");
    // A destination that starts at the buffer's end: the first refill still
    // comes before the first write.
    Buffers at_end(payload, 12);
    EXPECT_ROOT_ERROR(decode_tans_chunk<PointerKind::Output>(at_end.b, 0, payload.size(), 12, 19),
                      "Setting byte at Output[12]");
}

// The whole rounds (plain and, where the processor has them, BMI2 forms) leave
// every byte, position and error as the bounded loop alone does: random
// payloads of every table size, some cut short inside Input, some with bytes
// changed, decoded into destinations that fit, end early or run past Output.
TEST(OodleTansChunk, FastRoundsAsTheBoundedLoop) {
    std::mt19937 rng(37);
    std::map<std::string, int> seen;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const uint32_t l_bits = 8 + round % 4;
        const size_t n = 64 + rng() % (round % 5 == 0 ? 20000 : 700);
        const unsigned symbols = round % 3 == 0 ? 2 + rng() % 8 : 2 + rng() % 120;
        Bytes data = skewed(n, rng(), symbols);
        TansOptions opt;
        opt.l_bits = l_bits;
        Bytes payload = tans_payload(data, opt);
        const int kind = int(rng() % 4);
        if (kind == 1) {
            for (int k = 0; k < 3; ++k) payload[rng() % payload.size()] ^= uint8_t(1 + rng() % 255);
        }
        Bytes in = payload;
        // kind 2: the Input ends at the chunk; otherwise room past it.
        if (kind != 2) in.resize(in.size() + (rng() % 2 ? 8 : 1), 0);
        // kind 3: the Output ends before the destination does.
        const size_t out_size = kind == 3 ? n - 1 - rng() % (n / 2) : n + 16;
        std::string want_msg;
        Bytes want_out;
        for (int form = 0; form <= 2; ++form) {
            tans_rounds_form = form;
            Buffers buf(in, out_size);
            auto r = decode_tans_chunk<PointerKind::Output>(buf.b, 0, payload.size(), 0, n);
            tans_rounds_form = 2;
            const std::string msg = r ? std::string("ok") : r.error().display();
            const Bytes got = buf.out(0, out_size);
            if (form == 0) {
                want_msg = msg;
                want_out = got;
                ++seen[r ? "ok" : root_message(r.error())];
                if (r && kind == 0) {
                    EXPECT_EQ(buf.out(0, n), data);
                }
            } else {
                EXPECT_EQ(msg, want_msg) << "form " << form;
                EXPECT_TRUE(got == want_out) << "form " << form;
            }
        }
    }
    EXPECT_GT(seen["ok"], 100);
    EXPECT_GT(seen.size(), 3u);
}
