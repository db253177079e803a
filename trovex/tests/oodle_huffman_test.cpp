// Huffman table descriptions, the lookup table and the three-stream decode.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "trovex/decoder/huffman.hpp"
#include "trovex/tests/oodle_common.hpp"

using namespace trovex;
using namespace trovex::testing;
using namespace trovex::testenc;

namespace {

struct Desc {
    uint8_t sorted[1280] = {};
    std::array<uint64_t, 12> cursors = CODE_SLOT_STARTS;
    uint64_t count(unsigned L) const { return cursors[L] - CODE_SLOT_STARTS[L]; }
};

// Reads a description from bytes the way the chunk body starts: three bytes in
// the window, then the selector bits.
Result<int32_t> read_desc(const Bytes& bits, Desc& d, Buffers** keep = nullptr) {
    static Buffers* buf = nullptr;
    delete buf;
    Bytes in = bits;
    in.resize(in.size() + 16, 0);
    buf = new Buffers(in);
    if (keep) *keep = buf;
    BitReader r{3, in.size(), uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8, 0};
    if (r.take_bit() == 0) return read_huffman_lengths_gamma(buf->b, r, d.sorted, d.cursors);
    r.take_bit();
    return read_huffman_lengths_rice(buf->b, r, d.sorted, d.cursors);
}

void gamma(MsbWriter& w, uint32_t g) { w.put(g, 2 * (unsigned(std::bit_width(g)) - 2) + 2); }
void length_code(MsbWriter& w, uint32_t v, unsigned L) {
    w.put_zeros(v >> L);
    w.put(1, 1);
    w.put(v & ((1u << L) - 1), L);
}

}  // namespace

TEST(OodleHuffmanDesc, GammaFormWithAllSymbolsOfLengthEight) {
    // The first length is coded around 8, and a stays 32 when every length is 8.
    MsbWriter w;
    w.put(0b01, 2);  // selector 0, gamma form
    w.put(0, 2);     // L = 0
    w.put(1, 1);     // the first run starts at symbol 0
    gamma(w, 257);   // 256 symbols
    for (int i = 0; i < 256; ++i) length_code(w, 0, 0);
    Desc d;
    auto n = read_desc(w.finish(), d);
    ASSERT_TRUE(n.has_value()) << n.error().to_string();
    EXPECT_EQ(*n, 256);
    EXPECT_EQ(d.count(8), 256u);
    EXPECT_EQ(d.sorted[254], 0);
    EXPECT_EQ(d.sorted[254 + 255], 255);
    Buffers buf({});
    HuffmanLut lut;
    ASSERT_TRUE(build_huffman_lut(buf.b, d.cursors, d.sorted, lut).has_value());
}

TEST(OodleHuffmanDesc, GammaFormFailures) {
    auto two_symbols = [](uint32_t last_gap) {
        // Symbols 0 and 1 of length 1: a = 32 gives 8, so v = 13; then a = 25 gives 6, v = 9.
        MsbWriter w;
        w.put(0b01, 2);
        w.put(0, 2);
        w.put(1, 1);
        gamma(w, 3);
        length_code(w, 13, 0);
        length_code(w, 9, 0);
        gamma(w, last_gap + 1);
        return w.finish();
    };
    {
        Desc d;
        auto ok = read_desc(two_symbols(254), d);  // the last gap reaches exactly 256
        ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
        EXPECT_EQ(*ok, 2);
        EXPECT_EQ(d.count(1), 2u);
    }
    struct Case {
        Bytes bits;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({two_symbols(255), "Expected 257 == 256"});
    {
        MsbWriter w;  // one used symbol
        w.put(0b01, 2);
        w.put(0, 2);
        w.put(0, 1);
        gamma(w, 6);
        gamma(w, 2);
        length_code(w, 0, 0);
        gamma(w, 251);
        cases.push_back({w.finish(), "Expected 2 <= 1"});
    }
    {
        MsbWriter w;  // a gamma value that starts with eight zero bits
        w.put(0b01, 2);
        w.put(0, 2);
        w.put(0, 1);
        w.put_zeros(8);
        w.put(0xFF, 8);
        cases.push_back({w.finish(), "Expected 0 != 0"});
    }
    {
        MsbWriter w;  // a run that passes 256
        w.put(0b01, 2);
        w.put(0, 2);
        w.put(0, 1);
        gamma(w, 251);  // s = 250
        gamma(w, 8);    // 7 symbols
        cases.push_back({w.finish(), "Expected 257 <= 256"});
    }
    {
        MsbWriter w;  // L = 0: twenty zeros still pass the threshold, the length then is 18
        w.put(0b01, 2);
        w.put(0, 2);
        w.put(1, 1);
        gamma(w, 3);
        length_code(w, 20, 0);
        cases.push_back({w.finish(), "Expected 18 <= 11"});
    }
    {
        MsbWriter w;  // twenty-one zeros do not
        w.put(0b01, 2);
        w.put(0, 2);
        w.put(1, 1);
        gamma(w, 3);
        w.put_zeros(21);
        w.put(1, 1);
        cases.push_back({w.finish(), "Expected 2048 <= 1024"});
    }
    {
        MsbWriter w;  // a length below 1: v = 15 gives d = -8, length 0
        w.put(0b01, 2);
        w.put(0, 2);
        w.put(1, 1);
        gamma(w, 3);
        length_code(w, 15, 0);
        cases.push_back({w.finish(), "Expected 1 <= 0"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Desc d;
        auto n = read_desc(c.bits, d);
        EXPECT_ROOT_ERROR(n, c.message);
        if (!n) {
            EXPECT_EQ(n.error().root().context().value_or(""), kIndexContext);
        }
    }
}

TEST(OodleHuffmanDesc, ListForm) {
    {
        MsbWriter w;  // one symbol: stored at slot 0, no cursor moves
        w.put(0b00, 2);
        w.put(1, 8);
        w.put(0x7A, 8);
        Desc d;
        auto n = read_desc(w.finish(), d);
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(*n, 1);
        EXPECT_EQ(d.sorted[0], 0x7A);
        EXPECT_EQ(d.cursors, CODE_SLOT_STARTS);
    }
    {
        MsbWriter w;  // w = 0: every symbol has length 1
        w.put(0b00, 2);
        w.put(2, 8);
        w.put(0, 3);
        w.put(0x10, 8);
        w.put(0x05, 8);
        Desc d;
        auto n = read_desc(w.finish(), d);
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(*n, 2);
        EXPECT_EQ(d.count(1), 2u);
        EXPECT_EQ(d.sorted[0], 0x10);  // listed order, not symbol order
        EXPECT_EQ(d.sorted[1], 0x05);
    }
    {
        MsbWriter w;
        w.put(0b00, 2);
        w.put(0, 8);
        Desc d;
        EXPECT_ROOT_ERROR(read_desc(w.finish(), d), "Expected 0 != 0");
    }
    {
        MsbWriter w;
        w.put(0b00, 2);
        w.put(3, 8);
        w.put(5, 3);
        Desc d;
        EXPECT_ROOT_ERROR(read_desc(w.finish(), d), "Expected 5 <= 4");
    }
    {
        MsbWriter w;  // a 4-bit length field of 15 means length 16: an internal fault
        w.put(0b00, 2);
        w.put(2, 8);
        w.put(4, 3);
        w.put(0x41, 8);
        w.put(15, 4);
        Desc d;
        EXPECT_FAULT(read_desc(w.finish(), d), "16");
    }
}

TEST(OodleHuffmanDesc, RiceForm) {
    {
        // n = 256 reads no extra count; all lengths 8 (zigzag 0): one range {0, 256}.
        MsbWriter w;
        w.put(0b10, 2);
        w.put(0, 2);
        w.put(255, 8);
        for (int i = 0; i < 256; ++i) w.unary(0);
        Desc d;
        auto n = read_desc(w.finish(), d);
        ASSERT_TRUE(n.has_value()) << n.error().to_string();
        EXPECT_EQ(*n, 256);
        EXPECT_EQ(d.count(8), 256u);
        EXPECT_EQ(d.sorted[254 + 17], 17);
    }
    {
        // A length that wraps to 0 modulo 256 is refused: e = 15 gives d = -8, 7 - 8 + 1 = 0.
        MsbWriter w;
        w.put(0b10, 2);
        w.put(0, 2);
        w.put(255, 8);
        w.unary(15);
        for (int i = 0; i < 255; ++i) w.unary(0);
        Desc d;
        auto n = read_desc(w.finish(), d);
        EXPECT_ROOT_ERROR(n, "Expected 1 <= 0");
    }
    {
        // A length above 11: e = 10 gives d = 5, 7 + 5 + 1 = 13.
        MsbWriter w;
        w.put(0b10, 2);
        w.put(0, 2);
        w.put(255, 8);
        w.unary(10);
        for (int i = 0; i < 255; ++i) w.unary(0);
        Desc d;
        EXPECT_ROOT_ERROR(read_desc(w.finish(), d), "Expected 13 <= 11");
    }
    {
        // Low bits that would run into the last byte of the input.
        MsbWriter w;
        w.put(0b10, 2);
        w.put(3, 2);
        w.put(255, 8);
        for (int i = 0; i < 256; ++i) w.unary(0);
        Bytes bits = w.finish();
        Buffers buf(bits);
        Desc d;
        BitReader r{3, bits.size(), uint32_t(bits[0]) << 24 | uint32_t(bits[1]) << 16 | uint32_t(bits[2]) << 8, 0};
        r.take(2);
        auto n = read_huffman_lengths_rice(buf.b, r, d.sorted, d.cursors);
        EXPECT_ROOT_ERROR(n, "Expected 97 < 1");  // 97 bytes of low bits, 1 byte left
    }
}

TEST(OodleHuffmanLut, CanonicalTables) {
    Buffers buf({});
    {
        Desc d;
        d.sorted[0] = 'a';
        d.sorted[1] = 'b';
        d.cursors[1] = 2;
        HuffmanLut lut;
        ASSERT_TRUE(build_huffman_lut(buf.b, d.cursors, d.sorted, lut).has_value());
        for (int k = 0; k < 2048; ++k) {
            EXPECT_EQ(lut.code_lengths[k], 1);
            EXPECT_EQ(lut.code_symbols[k], (k & 1) ? 'b' : 'a');
        }
    }
    {
        // Lengths 1, 2, 3, 3: a = 0, b = 10, c = 110, d = 111, first stream bit in bit 0.
        Desc d;
        d.sorted[0] = 'a';
        d.sorted[2] = 'b';
        d.sorted[6] = 'c';
        d.sorted[7] = 'd';
        d.cursors[1] = 1;
        d.cursors[2] = 3;
        d.cursors[3] = 8;
        HuffmanLut lut;
        ASSERT_TRUE(build_huffman_lut(buf.b, d.cursors, d.sorted, lut).has_value());
        EXPECT_EQ(lut.code_symbols[0b000], 'a');
        EXPECT_EQ(lut.code_symbols[0b001], 'b');
        EXPECT_EQ(lut.code_lengths[0b001], 2);
        EXPECT_EQ(lut.code_symbols[0b011], 'c');
        EXPECT_EQ(lut.code_symbols[0b111], 'd');
        EXPECT_EQ(lut.code_lengths[0b111], 3);
    }
}

namespace {
// The table the plain way: the codes' slots in canonical order, filled run by
// run in a table indexed by the code bits first bit highest, then every entry
// taken from the slot of its 11 bits reversed. Empty text: success.
std::string plain_lut(const Desc& d, HuffmanLut& lut) {
    uint8_t len[2064] = {}, sym[2064] = {};
    uint64_t at = 0;
    for (unsigned L = 1; L <= 11; ++L) {
        const uint64_t step = uint64_t(1) << (11 - L);
        for (uint64_t j = 0; j < d.count(L); ++j, at += step) {
            if (at + step > (L == 11 ? 2064u : 2048u)) return "overfull";
            for (uint64_t k = 0; k < step; ++k) {
                len[at + k] = uint8_t(L);
                sym[at + k] = d.sorted[CODE_SLOT_STARTS[L] + j];
            }
        }
    }
    if (at != 2048) return "incomplete";
    for (uint32_t k = 0; k < 2048; ++k) {
        uint32_t r = 0;
        for (unsigned bit = 0; bit < 11; ++bit)
            if (k & (1u << bit)) r |= 1u << (10 - bit);
        lut.code_lengths[k] = len[r];
        lut.code_symbols[k] = sym[r];
    }
    return "";
}
}  // namespace

// Random complete codes (every length from 1 to 11 used in some) give the
// plain table; random incomplete or overfull ones fail.
TEST(OodleHuffmanLut, FillsAsSlotBySlot) {
    std::mt19937 rng(17);
    Buffers buf({});
    int complete = 0;
    for (int round = 0; round < 400; ++round) {
        Desc d;
        for (auto& v : d.sorted) v = uint8_t(rng());
        // Kraft sum in units of 2^-11: split the space among lengths at random.
        uint64_t left = round % 4 == 3 ? 2048 - 1 - rng() % 64 : 2048 + (round % 4 == 2 ? 1 + rng() % 64 : 0);
        for (unsigned L = 1; L <= 11 && left; ++L) {
            const uint64_t unit = uint64_t(1) << (11 - L);
            const uint64_t most = std::min<uint64_t>(left / unit, 1280 - CODE_SLOT_STARTS[L]);
            uint64_t c = L == 11 ? std::min<uint64_t>(left, 1280 - 1022) : rng() % (most / 2 + 2);
            c = std::min(c, most);
            d.cursors[L] = CODE_SLOT_STARTS[L] + c;
            left -= c * unit;
        }
        SCOPED_TRACE(::testing::Message() << "round " << round);
        HuffmanLut want{}, got{};
        const std::string outcome = plain_lut(d, want);
        auto r = build_huffman_lut(buf.b, d.cursors, d.sorted, got);
        if (outcome.empty()) {
            ++complete;
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            EXPECT_EQ(0, std::memcmp(want.code_lengths, got.code_lengths, 2048));
            EXPECT_EQ(0, std::memcmp(want.code_symbols, got.code_symbols, 2048));
        } else {
            EXPECT_FALSE(r.has_value());
        }
    }
    EXPECT_GT(complete, 100);
}

TEST(OodleHuffmanLut, IncompleteAndOverfullCodes) {
    Buffers buf({});
    HuffmanLut lut;
    {
        Desc d;
        d.cursors[11] = 1022 + 2;
        auto r = build_huffman_lut(buf.b, d.cursors, d.sorted, lut);
        EXPECT_ROOT_ERROR(r, "Expected 2 == 2048");
        EXPECT_EQ(r.error().context().value_or(""), kIndexContext);
    }
    {
        Desc d;
        d.cursors[1] = 3;
        EXPECT_FAULT(build_huffman_lut(buf.b, d.cursors, d.sorted, lut),
                     "assertion failed: currslot + num_to_set <= 2048");
    }
    {
        Desc d;  // 2046 slots from lengths 1 to 10, then three codes of length 11
        for (unsigned L = 1; L <= 10; ++L) d.cursors[L] = CODE_SLOT_STARTS[L] + 1;
        d.cursors[11] = 1022 + 3;
        EXPECT_ROOT_ERROR(build_huffman_lut(buf.b, d.cursors, d.sorted, lut), "Expected 2049 == 2048");
    }
    {
        Desc d;  // 2048 slots, then 17 codes of length 11 run past 2064
        d.cursors[1] = 2;
        d.cursors[11] = 1022 + 17;
        auto r = build_huffman_lut(buf.b, d.cursors, d.sorted, lut);
        EXPECT_ROOT_ERROR(r, "Error getting 2048..Len(17) from slice with length 2064");
        EXPECT_FALSE(r.error().context().has_value());
    }
}

namespace {
// A list-form description of 'a' (code 0) and 'b' (code 1): 29 bits, 4 bytes.
Bytes ab_description() {
    MsbWriter w;
    w.put(0b00, 2);
    w.put(2, 8);
    w.put(0, 3);
    w.put('a', 8);
    w.put('b', 8);
    return w.finish();
}
Result<uint64_t> decode_ab(Bytes streams, uint64_t n, unsigned mode, Buffers** out = nullptr, size_t pad = 0) {
    static Buffers* buf = nullptr;
    delete buf;
    Bytes in = ab_description();
    in.insert(in.end(), streams.begin(), streams.end());
    const uint64_t size = in.size();
    in.resize(in.size() + pad, 0);
    buf = new Buffers(in, 64);
    if (out) *out = buf;
    return decode_huffman_chunk<PointerKind::Output>(buf->b, 0, size, 0, n, mode);
}
}  // namespace

TEST(OodleHuffmanChunk, ThreeStreamsInTurn) {
    // "aaa": one bit in each of the forward, backward and middle streams.
    Buffers* buf = nullptr;
    auto r = decode_ab({0x01, 0x00, 0x00, 0x00, 0x00}, 3, 1, &buf);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, 9u);
    EXPECT_EQ(buf->out(0, 3), (Bytes{'a', 'a', 'a'}));
    // Output bytes come from the forward, backward and middle streams in turn.
    struct Case {
        Bytes streams;  // split, forward, middle, backward
        const char* text;
    };
    for (const Case& c : {Case{{0x01, 0x00, 0x01, 0x00, 0x00}, "baa"}, Case{{0x01, 0x00, 0x00, 0x00, 0x01}, "aba"},
                          Case{{0x01, 0x00, 0x00, 0x01, 0x00}, "aab"}}) {
        auto rc = decode_ab(c.streams, 3, 1, &buf);
        ASSERT_TRUE(rc.has_value()) << rc.error().to_string();
        EXPECT_EQ(std::string(buf->output.begin(), buf->output.begin() + 3), c.text);
    }
}

TEST(OodleHuffmanChunk, Failures) {
    {
        Bytes in = {0xC0, 0, 0, 0, 0, 0};
        Buffers buf(in);
        auto r = decode_huffman_chunk<PointerKind::Output>(buf.b, 0, in.size(), 0, 4, 1);
        EXPECT_ROOT_ERROR(r, "Bad data");
        EXPECT_EQ(r.error().context().value_or(""), kIndexContext);
    }
    EXPECT_ROOT_ERROR(decode_ab({0x01, 0x00}, 3, 1), "Expected 3 <= 2");
    EXPECT_ROOT_ERROR(decode_ab({0x01, 0x00, 0x00, 0x00, 0x00}, 3, 2), "Expected 6 <= 5");
    // Type 4 split fields: m past the payload, a past it, no room for b.
    EXPECT_ROOT_ERROR(decode_ab({0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 3, 2), "Expected 9 <= 5");
    EXPECT_ROOT_ERROR(decode_ab({0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00}, 3, 2), "Expected 9 <= 3");
    EXPECT_ROOT_ERROR(decode_ab({0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, 3, 2), "Expected 3 <= 0");
    // Middle and backward streams that leave a byte between them.
    EXPECT_ROOT_ERROR(decode_ab({0x01, 0x00, 0x00, 0x00, 0x77, 0x00}, 3, 1), "Expected Input[9] == Input[8]");
    // A forward stream shorter than its split says.
    EXPECT_ROOT_ERROR(decode_ab({0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, 3, 1), "Expected Input[7] == Input[8]");
    // A split past the streams: the middle stream crosses the backward one.
    EXPECT_FAULT(decode_ab({0x64, 0x00, 0x00, 0x00, 0x00}, 3, 1, nullptr, 200),
                 "Pointer { index: 107 } > Pointer { index: 8 }");
}

TEST(OodleHuffmanChunk, OneSymbolFillsItsRange) {
    MsbWriter w;
    w.put(0b00, 2);
    w.put(1, 8);
    w.put('z', 8);
    Bytes in = w.finish();
    Buffers buf(in, 16);
    auto r = decode_huffman_chunk<PointerKind::Output>(buf.b, 0, in.size(), 2, 10, 1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, in.size());
    EXPECT_EQ(buf.out(2, 10), Bytes(10, 'z'));
    auto outside = decode_huffman_chunk<PointerKind::Output>(buf.b, 0, in.size(), 10, 10, 1);
    EXPECT_ROOT_ERROR(outside, "(Pointer { index: 10 }, 10)");
    EXPECT_FAULT(decode_huffman_chunk<PointerKind::Scratch>(buf.b, 0, in.size(), kWorkBufferSize - 4, 10, 1), "");
}

TEST(OodleHuffmanChunk, OddSizesSplitTowardsTheFirstHalf) {
    for (size_t n : {size_t(7), size_t(13), size_t(101)}) {
        Bytes data = text_like(n, uint32_t(n));
        HuffOptions opt;
        opt.mode = 2;
        Bytes payload = huffman_payload(data, opt);
        // Decoding the halves with the other split would not reproduce the data.
        Buffers buf(payload, n);
        auto r = decode_huffman_chunk<PointerKind::Output>(buf.b, 0, payload.size(), 0, n, 2);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(buf.out(0, n), data);
    }
}

namespace {
// A list-form description of eight symbols listed with their code lengths:
// 'A' 1, 'B' 2, 'C' 3, 'D' 4, 'E' 5, 'F' 6, 'G' 7, 'H' 7 (3-bit length
// fields), 101 bits in 13 bytes. Its canonical codes, first bit first, are
// A 0, B 10, C 110, D 1110, E 11110, F 111110, G 1111110, H 1111111; each
// stream holds them from bit 0 of its bytes up.
const Bytes kEightCodes = {0x02, 0x1A, 0x08, 0x42, 0x28, 0x69, 0x11, 0xA2, 0xC4, 0x6A, 0x8F, 0x92, 0x30};
Bytes with_description(const Bytes& body) {
    Bytes out = kEightCodes;
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
}  // namespace

TEST(OodleHuffmanChunk, FixedPayloadsThroughTheFastPhase) {
    // Bytes j = 0, 3, 6, ... come from the forward stream, 1, 4, ... from the
    // backward one and 2, 5, ... from the middle one. The type 2 payload runs
    // six fast steps (36 bytes) and twelve bytes of the final phase; each half
    // of the type 4 payload (31 and 30 bytes) three fast steps and the rest.
    struct Case {
        const char* name;
        unsigned mode;
        Bytes body;  // after the description
        const char* text;
    };
    const Case cases[] = {
        {"type 2, 48 bytes", 1,
         {0x0B, 0x00, 0xEF, 0xF7, 0xFB, 0xFF, 0xFE, 0x75, 0xFB, 0xAE, 0xEF, 0xFB, 0x00, 0xF7, 0xBB, 0xFB, 0xEF,
          0xF7, 0x76, 0xFF, 0xFF, 0xF7, 0xFB, 0x7F, 0x01, 0xDF, 0x7E, 0xDF, 0x6F, 0xFB, 0xEF, 0xDE, 0xDF, 0x7E,
          0xEF},
         "EEDGDGGGDHFDGCHHECBGGBFEDHCCCDFCHDFHBCFFGGFFHFDF"},
        {"type 4, 61 bytes", 2,
         {0x18, 0x00, 0x00, 0x08, 0x00, 0xFB, 0xDF, 0xDB, 0xFB, 0xFF, 0xBF, 0xFD, 0x01, 0xD7, 0xEF, 0xDD, 0x7D,
          0xBF, 0xFD, 0x00, 0xFE, 0xFD, 0xF7, 0xFB, 0xDF, 0x7E, 0xF7, 0x08, 0x00, 0xFF, 0xF7, 0xBD, 0xF7, 0xFF,
          0xFE, 0xFF, 0x3F, 0xDF, 0xDB, 0xFB, 0xEE, 0xF7, 0xFD, 0x1F, 0x00, 0xFD, 0xEB, 0xDF, 0x7F, 0xFB, 0xEF,
          0xFF},
         "CDDHEBDGGEFECEDEHDHBFHFGFGCCHGHHHFEFEFFCEHEEFFHFDFEGHBFHEHHGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes in = with_description(c.body);
        const std::string text = c.text;
        // The chunk alone in Input: every load of both phases stays inside it.
        Buffers buf(in, 100);
        auto r = decode_huffman_chunk<PointerKind::Output>(buf.b, 0, in.size(), 1, text.size(), c.mode);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(*r, in.size());
        EXPECT_EQ(std::string(buf.output.begin() + 1, buf.output.begin() + 1 + text.size()), text);
        EXPECT_EQ(buf.output[0], 0xEE);
        EXPECT_EQ(buf.output[1 + text.size()], 0xEE);
    }
}

TEST(OodleHuffmanChunk, ADescriptionPastThePayloadWrapsTheRemainder) {
    // Two symbols of length 1 (a list with width 0) take 29 bits, but the
    // payload is only its first 2 bytes; the reader loads zeros past it and
    // the streams would start at byte 4. end - p wraps, so the size checks
    // pass and the first split field read is refused by the Input's bounds.
    const Bytes in = {0x00, 0x80};
    struct Case {
        unsigned mode;
        const char* refused;
    };
    for (const Case c : {Case{1, "oob Input[4]..6"}, Case{2, "oob Input[4]..7"}}) {
        SCOPED_TRACE(c.mode);
        Buffers buf(in, 16);
        auto r = decode_huffman_chunk<PointerKind::Output>(buf.b, 0, in.size(), 0, 8, c.mode);
        EXPECT_ROOT_ERROR(r, c.refused);
        EXPECT_EQ(r.error().context().value_or(""), kIndexContext);
    }
}
