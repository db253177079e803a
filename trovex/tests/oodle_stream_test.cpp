// The stream layer: decoder state, the fault guard and the display text, block
// and quantum headers, the block loop and the sub-chunk loop, hand-built bytes.

#include <gtest/gtest.h>

#include <cstdlib>

#include "trovex/stream.hpp"
#include "trovex/tests/oodle_common.hpp"
#include "trovex/tests/oodle_lz_encoders.hpp"
#include "trovex/tests/oodle_stream_common.hpp"

using namespace trovex;
using namespace trovex::testenc;
using namespace trovex::testing;

namespace {

const std::string kFresh =
    "block header: BlockHeader { decoder_type: Lzna, restart_decoder: false, uncompressed: false, use_checksums: "
    "false }, input bytes read: ";

std::string header_text(const char* type, bool restart, bool uncompressed, bool checksums = false) {
    return fmt::format("BlockHeader {{ decoder_type: {}, restart_decoder: {}, uncompressed: {}, use_checksums: {} }}",
                       type, restart, uncompressed, checksums);
}

}  // namespace

TEST(OodleStream, NewDecoder) {
    StreamDecoder d = new_stream_decoder();
    EXPECT_EQ(d.scratch.size(), 0x40000u);
    EXPECT_EQ(d.temp.size(), 0x40000u);
    EXPECT_TRUE(std::all_of(d.scratch.begin(), d.scratch.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_FALSE(d.lzna_state.has_value());
    EXPECT_FALSE(d.bitknit_state.has_value());
    EXPECT_EQ(d.input_bytes_read, 0u);
    EXPECT_EQ(d.block_context(), kFresh + "0");
    BlockHeader h;
    h.decoder_type = DecoderType::Kraken;
    h.restart_decoder = true;
    EXPECT_EQ(h.debug(), header_text("Kraken", true, false));
    EXPECT_EQ(quantum_header_text(QuantumCompressed{5}), "Compressed { compressed_size: 5 }");
    EXPECT_EQ(quantum_header_text(QuantumWholeMatch{7}), "WholeMatch { whole_match_distance: 7 }");
    EXPECT_EQ(quantum_header_text(QuantumMemset{65}), "Memset { value: 65 }");
    EXPECT_EQ(quantum_header_text(QuantumUncompressed{}), "Uncompressed");
}

TEST(OodleStream, DisplayText) {
    // A link without message and context contributes its "at" line only; the
    // innermost link comes first.
    TrovexError inner = TrovexError::with_context("inner", "ctx");
    TrovexError mid = wrap_error_source(std::move(inner));
    TrovexError outer = TrovexError::wrap(std::move(mid), std::string("outer ctx"));
    const std::string text = outer.display();
    const auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), 6u) << text;
    EXPECT_EQ(lines[0], "inner");
    EXPECT_TRUE(lines[1].starts_with("at trovex/tests/oodle_stream_test.cpp:")) << lines[1];
    EXPECT_EQ(lines[2], "  (ctx)");
    EXPECT_TRUE(lines[3].starts_with("at trovex/tests/oodle_stream_test.cpp:"));
    EXPECT_TRUE(lines[4].starts_with("at trovex/tests/oodle_stream_test.cpp:"));
    EXPECT_EQ(lines[5], "  (outer ctx)");
    EXPECT_TRUE(text.ends_with("\n"));
    EXPECT_EQ(outer.debug(), "TrovexError(\"" + text + "\")");
    EXPECT_EQ(source_file_name("/home/x/repo/trovex/algorithm/kraken.cpp"), "trovex/algorithm/kraken.cpp");
    EXPECT_EQ(source_file_name("../../trovex/stream.cpp"), "trovex/stream.cpp");
    EXPECT_EQ(source_file_name("/src/trovex/trovex/error.cpp"), "trovex/error.cpp");
    // The named wrappers.
    EXPECT_EQ(with_literal_context(TrovexError::message("m")).context(), "Literal");
    EXPECT_EQ(with_distance_bits_context(TrovexError::message("m")).context(), "DistanceBits");
    EXPECT_EQ(with_distance_lsb_context(TrovexError::message("m")).context(), "DistanceLsb");
    StreamDecoder d = new_stream_decoder();
    EXPECT_TRUE(with_block_context(d, Result<int>(3)).has_value());
    auto w = with_block_context(d, Result<int>(err(TrovexError::message("m"))));
    EXPECT_EQ(w.error().context(), kFresh + "0");
    EXPECT_EQ(*w.error().source()->message(), "m");
}

TEST(OodleStream, UnknownDecoderTypeDisplay) {
    // Decoder type 7 in the first header: the context shows a fresh decoder
    // (Lzna, every flag false) and the two header bytes counted.
    auto r = run_stream({0x0C, 0x07}, 10);
    ASSERT_FALSE(r.has_value());
    const auto lines = split_lines(r.error().display());
    ASSERT_EQ(lines.size(), 5u) << r.error().display();
    EXPECT_EQ(lines[0], "Unknown decoder type 7");
    EXPECT_TRUE(lines[1].starts_with("at trovex/stream.cpp:"));
    EXPECT_EQ(lines[2], "  (" + kFresh + "2)");
    EXPECT_TRUE(lines[3].starts_with("at trovex/stream.cpp:"));
    EXPECT_EQ(lines[4], "  (" + kFresh + "2)");
}

TEST(OodleStream, ReaderOverrunText) {
    const Bytes three = {140, 6, 0};
    InputReader small(three);
    EXPECT_EQ(small.overrun_text(4), "(0, [140, 6, 0], 4)");
    Bytes big(100);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
    InputReader r(big);
    std::string want = "(0, [";
    for (int i = 0; i < 64; ++i) want += fmt::format("{}{}", i ? ", " : "", i);
    want += ", .. 100 bytes], 200)";
    EXPECT_EQ(r.overrun_text(200), want);
    Bytes exactly(64, 1);
    EXPECT_EQ(InputReader(exactly).overrun_text(65).find(".."), std::string::npos);
    // A truncated long stream keeps its error short.
    Bytes stream = {0x4C, 0x06};
    stream.resize(50000, 7);
    auto e = run_stream(stream, 60000);
    ASSERT_FALSE(e.has_value());
    EXPECT_LT(e.error().display().size(), 1000u);
    EXPECT_EQ(root_message(e.error()).substr(0, 9), "(2, [76, ");
}

TEST(OodleStream, ReadHeaderBytes) {
    StreamDecoder d = new_stream_decoder();
    Bytes in = {1, 2, 3};
    InputReader r(in);
    auto a = read_header_bytes<8>(d, r, 3);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(d.input_bytes_read, 3u);
    auto over = read_header_bytes<2>(d, r, 3);
    EXPECT_EQ(*over.error().message(), "Expected 3 <= 2");
    EXPECT_EQ(over.error().context(), kFresh + "3");
    // The count grows before the read, also when the read fails.
    auto past = read_header_bytes<1>(d, r, 1);
    EXPECT_EQ(*past.error().message(), "(3, [1, 2, 3], 1)");
    EXPECT_FALSE(past.error().context().has_value());
    EXPECT_EQ(d.input_bytes_read, 4u);
}

// Part of the quanta worked by hand: fills, raw quanta and whole matches of
// LZNA blocks, whose 2-byte headers carry every kind.
TEST(OodleStream, HandBuiltQuanta) {
    {
        // 0x7FFF then 0x41: a fill.
        Bytes out(5, 0);
        auto r = run_stream({0x0C, 0x05, 0x7F, 0xFF, 0x41}, out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(*r, 5u);
        EXPECT_EQ(out, Bytes(5, 0x41));
    }
    {
        // 0xBFFF: the quantum's bytes raw.
        Bytes out(3, 0);
        auto r = run_stream({0x0C, 0x0B, 0xBF, 0xFF, 9, 8, 7}, out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(out, (Bytes{9, 8, 7}));
    }
    {
        // 0x3FFF then 0x80 0x00: distance 1 over a quantum of 3 bytes, a single
        // move: the byte before the quantum, then the two bytes that stood at
        // its first two positions.
        StreamWriter w;
        w.block(DecoderType::Lzna, false);
        Bytes first(0x4000);
        for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t(i * 7);
        w.small_raw(first);
        w.raw(Bytes{0x3F, 0xFF, 0x80, 0x00});
        Bytes out(0x4003);
        out[0x4000] = 0xA1;
        out[0x4001] = 0xA2;
        out[0x4002] = 0xA3;
        auto r = run_stream(w.bytes, out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(out[0x3FFF], first.back());
        EXPECT_EQ(out[0x4000], first.back());
        EXPECT_EQ(out[0x4001], 0xA1);
        EXPECT_EQ(out[0x4002], 0xA2);
    }
    {
        // 0x1234 then 0x05 0x81: x = 0x85 + (1 << 7), distance x * 0x8000 +
        // 0x1234 + 0x8001 = 8589877, more than was written.
        auto r = run_stream({0x0C, 0x05, 0x7F, 0xFF, 0x00, 0x3F, 0xFF, 0x12, 0x34, 0x05, 0x81}, 0x4001);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(*r.error().message(), "Distance 8589877 invalid - only 16384 bytes buffered");
        EXPECT_EQ(*r.error().context(), "block header: " + header_text("Lzna", false, false) + ", input bytes read: 11");
    }
    {
        // A whole match whose distance equals what was written copies from index 0.
        StreamWriter w;
        w.block(DecoderType::Bitknit, false);
        Bytes first = random_bytes(0x4000, 5);
        w.small_raw(first);
        w.small_whole_match(0x4000);
        Bytes out(0x8000);
        auto r = run_stream(w.bytes, out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin() + 0x4000));
    }
}

TEST(OodleStream, LoopEdges) {
    // Output 0 reads nothing.
    EXPECT_EQ(*run_stream({0xFF}, 0), 0u);
    // Output shorter than the content: the loop stops, the rest is ignored.
    {
        StreamWriter w;
        w.block(DecoderType::Kraken, true, true);
        Bytes body = random_bytes(100, 1);
        w.raw(body);
        Bytes out(40);
        auto r = run_stream(w.bytes, out);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, 40u);
        EXPECT_EQ(out, Bytes(body.begin(), body.begin() + 40));
    }
    // A block header only at multiples of 0x40000; LZNA quanta of 0x4000 in between.
    {
        StreamWriter w;
        w.block(DecoderType::Lzna, false);
        for (int i = 0; i < 16; ++i) w.small_memset(uint8_t(i));
        w.block(DecoderType::Kraken, false, false, true);
        w.lz_memset(0x77);
        Bytes out(0x40000 + 10);
        auto r = run_stream(w.bytes, out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[size_t(i) * 0x4000 + 5], i);
        EXPECT_EQ(out.back(), 0x77);
    }
    // Output longer than the content: the next header read runs past the input.
    {
        StreamWriter w;
        w.block(DecoderType::Bitknit, false);
        w.small_memset(1);
        auto r = run_stream(w.bytes, 0x4001);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(*r.error().message(), "(5, [12, 11, 127, 255, 1], 2)");
    }
}

TEST(OodleStream, WholeMatchDistanceZero) {
    // The variable-length distance wraps at 64 bits; a result of 0 would copy
    // the quantum onto itself.
    const uint64_t x = (uint64_t(1) << 49) - 2;  // x * 0x8000 + 0x7FFF + 0x8001 wraps to 0
    StreamWriter w;
    w.block(DecoderType::Lzna, false);
    w.small_memset(3);
    w.raw(Bytes{0x3F, 0xFF, 0x7F, 0xFF});
    uint64_t rem = x;
    while (rem >= 0x80) {
        const uint8_t b = uint8_t(rem & 0x7F);
        w.bytes.push_back(b);
        rem = (rem - (uint64_t(b) + 0x80)) >> 7;
    }
    w.bytes.push_back(uint8_t(rem + 0x80));
    auto r = run_stream(w.bytes, 0x4010);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(*r.error().message(), "Distance 0 invalid - only 16384 bytes buffered");
}

// Every failure of the block loop and the quantum step: message, context and
// the shape of the chain.
TEST(OodleStream, FramingFailures) {
    const std::string kraken_ctx = "block header: " + header_text("Kraken", false, false) + ", input bytes read: ";
    const std::string lzna_ctx = "block header: " + header_text("Lzna", false, false) + ", input bytes read: ";
    const std::string raw_ctx = "block header: " + header_text("Kraken", false, true) + ", input bytes read: ";
    struct Case {
        const char* name;
        Bytes stream;
        uint64_t out;
        std::vector<Link> chain;  // outermost first
    };
    auto raw_sub = [](Bytes body, uint32_t mode = 0, int64_t used = -1) {
        const uint32_t n = used < 0 ? uint32_t(body.size()) : uint32_t(used);
        const uint32_t h = 0x800000u | mode << 19 | n;
        Bytes out{uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    auto kraken_q = [](Bytes payload) {
        StreamWriter w;
        w.block(DecoderType::Kraken, false);
        w.lz_compressed(payload);
        return w.bytes;
    };
    Bytes kb = kraken_q(raw_sub({1, 2, 3, 4}));
    kb.push_back(0);  // the quantum claims one byte more than its sub-chunks use
    kb[4] += 1;
    const std::vector<Case> cases = {
        {"empty input", {}, 1, {{"", kFresh + "2"}, {"(0, [], 2)", ""}}},
        {"one header byte", {0x0C}, 1, {{"", kFresh + "2"}, {"(0, [12], 2)", ""}}},
        {"bad header", {0x8D, 0x06}, 1, {{"Invalid header 68D", kFresh + "2"}}},
        {"decoder type 7", {0x0C, 0x07}, 1,
         {{"", kFresh + "2"}, {"Unknown decoder type 7", kFresh + "2"}}},
        {"decoder type 0x7F", {0x0C, 0xFF}, 1,
         {{"", kFresh + "2"}, {"Unknown decoder type 7F", kFresh + "2"}}},
        {"short raw block", {0x4C, 0x06, 1, 2}, 3, {{"", raw_ctx + "2"}, {"(2, [76, 6, 1, 2], 3)", ""}}},
        {"short lz quantum header", {0x0C, 0x06, 0x00}, 3, {{"(2, [12, 6, 0], 3)", ""}}},
        {"bad lz quantum header", {0x0C, 0x06, 0x0B, 0xFF, 0xFF}, 3, {{"Invalid header data 786431", kraken_ctx + "5"}}},
        {"short compressed quantum", {0x0C, 0x06, 0x00, 0x00, 0x04, 9}, 3, {{"(5, [12, 6, 0, 0, 4, 9], 5)", ""}}},
        {"match type 3", {0x0C, 0x05, 0xFF, 0xFF}, 3, {{"unexpected match type 65535", lzna_ctx + "4"}}},
        {"short raw quantum", {0x0C, 0x05, 0xBF, 0xFF, 1}, 3,
         {{"", lzna_ctx + "4"}, {"(4, [12, 5, 191, 255, 1], 3)", ""}}},
        {"distance byte missing", {0x0C, 0x05, 0x7F, 0xFF, 0, 0x3F, 0xFF, 0x00, 0x01, 0x05}, 0x4001,
         {{"1, 133, 7", lzna_ctx + "11"}}},
        {"distance past the output", {0x0C, 0x05, 0x3F, 0xFF, 0x80, 0x00}, 3,
         {{"Distance 1 invalid - only 0 bytes buffered", lzna_ctx + "6"}}},
        {"lzna before a restart", {0x0C, 0x05, 0x00, 0x00, 0x00}, 3, {{"Lzna uninitialized", ""}}},
        {"bitknit before a restart", {0x0C, 0x0B, 0x00, 0x00, 0x00}, 3, {{"Bitknit uninitialized", ""}}},
        {"quantum bytes left over", kb, 4, {{"Expected 7 == 8", kraken_ctx + "13"}}},
        {"sub-chunk under 4 bytes", kraken_q({0x80, 0x00, 0x01}), 4,
         {{"", kraken_ctx + "8"}, {"Expected 4 <= 3", "Source index: 0, destination index: 0"}}},
        {"sub-chunk longer than the quantum", kraken_q(raw_sub({1, 2, 3}, 0, 4)), 4,
         {{"", kraken_ctx + "11"}, {"Expected 4 <= 3", "Source index: 3, destination index: 0"}}},
        {"raw sub-chunk with mode 1", kraken_q(raw_sub({1, 2, 3, 4}, 1)), 4,
         {{"", kraken_ctx + "12"},
          {"Bad data. src_used: 4, dst_count: 4, mode: 1", "Source index: 3, destination index: 0"}}},
        {"sub-chunk longer than its output", kraken_q(raw_sub({1, 2, 3, 4, 5})), 4,
         {{"", kraken_ctx + "13"},
          {"Bad data. src_used: 5, dst_count: 4, mode: 0", "Source index: 3, destination index: 0"}}},
        {"entropy sub-chunk of the wrong size", kraken_q(stored_chunk_long(Bytes{1, 2, 3})), 4,
         {{"", kraken_ctx + "11"}, {"Expected 3 == 4", "Source index: 0, destination index: 0"}}},
        {"entropy sub-chunk fails", kraken_q({0x00, 0x00, 0x09, 1}), 9,
         {{"", kraken_ctx + "9"}, {"", "Source index: 0, destination index: 0"}, {"Expected 9 <= 1", "Source index: 0, destination index: 0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_stream(c.stream, c.out);
        ASSERT_FALSE(r.has_value());
        expect_chain(r.error(), c.chain);
    }
}

TEST(OodleStream, LznaRestartOncePerBlock) {
    // The restart fills the slot and is cleared; a later block without restart
    // keeps the state. The one-byte quantum then runs out inside its second
    // state header.
    const Bytes in = {0x8C, 0x05, 0x00, 0x00, 0x00};
    auto r = run_stream(in, 3);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(root_message(r.error()), "Expected 1 <= 0");
    StreamDecoder d = new_stream_decoder();
    Bytes out(3);
    (void)decompress_stream(d, in, out);
    EXPECT_TRUE(d.lzna_state.has_value());
    EXPECT_FALSE(d.header.restart_decoder);
    EXPECT_FALSE(d.bitknit_state.has_value());
}

TEST(OodleStream, PanicSwitch) {
    const Bytes stream = kraken_fault_stream();
    unsetenv("TROVEX_PANIC");
    {
        auto r = run_stream(stream, 32);
        ASSERT_FALSE(r.has_value());
        EXPECT_FALSE(r.error().is_fault());
        EXPECT_EQ(r.error().source(), nullptr);
        const auto lines = split_lines(r.error().display());
        ASSERT_EQ(lines.size(), 3u) << r.error().display();
        EXPECT_EQ(lines[0], "the decoder rejected the stream");
        EXPECT_TRUE(lines[1].starts_with("at trovex/stream.cpp:"));
        EXPECT_EQ(lines[2], "  (block header: " + header_text("Kraken", true, false) + ", input bytes read: " +
                                std::to_string(stream.size()) + ")");
    }
    setenv("TROVEX_PANIC", "", 1);
    EXPECT_THROW((void)run_stream(stream, 32), DecoderFault);
    // Error values pass the guard unchanged either way.
    auto plain = run_stream({0x8D, 0x06}, 1);
    EXPECT_EQ(*plain.error().message(), "Invalid header 68D");
    unsetenv("TROVEX_PANIC");
    EXPECT_FALSE(run_stream(stream, 32).has_value());
}
