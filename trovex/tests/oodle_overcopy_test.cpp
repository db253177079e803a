// The LZ codecs' over-copies against their exact copies: Kraken, Mermaid and
// Leviathan streams decode to the same bytes, or fail with the same error, with
// the over-copies on and off: streams of distances 8 to 15 (8-byte pieces) and
// of text and skewed data, and damaged copies of them, whose offsets, lengths
// and commands take every fallback (distances under 8, which turn the
// over-copies off for their sub-chunk, copies near the ends of their buffers).

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "trovex/algorithm/lz.hpp"
#include "trovex/tests/oodle_leviathan_encoder.hpp"
#include "trovex/tests/oodle_stream_common.hpp"

namespace trovex::testing {
namespace {

using testenc::CodecStreamOptions;

struct Outcome {
    bool ok = false;
    Bytes out;
    std::string text;  // the count decoded, or the error's display text
};

Outcome decode_with(const Bytes& stream, size_t size, bool over) {
    lz::over_copies = over;
    Bytes out(size, 0xEE);
    auto r = run_stream(stream, out);
    lz::over_copies = true;
    if (r) return {true, std::move(out), std::to_string(*r)};
    return {false, {}, r.error().display()};
}

// On success both forms give the same bytes; on failure the same error (the
// failing sub-chunk's bytes past the failure are not compared).
void expect_same_outcome(const Bytes& stream, size_t size, const std::string& what) {
    const Outcome over = decode_with(stream, size, true), exact = decode_with(stream, size, false);
    ASSERT_EQ(over.ok, exact.ok) << what << "\nover: " << over.text << "\nexact: " << exact.text;
    EXPECT_EQ(over.text, exact.text) << what;
    if (over.ok) {
        EXPECT_TRUE(over.out == exact.out) << what;
    }
}

// Repeats of short random blocks (8 to 15 bytes, some changed on the way):
// mostly matches 8 to 15 bytes back, which over-copy in 8-byte pieces.
Bytes short_periods(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        const size_t period = 8 + rng() % 8;
        Bytes block(period);
        for (auto& v : block) v = uint8_t(rng() % 7);
        const size_t repeats = 2 + rng() % 12;
        for (size_t r = 0; r < repeats && out.size() < n; ++r)
            for (size_t k = 0; k < period && out.size() < n; ++k)
                out.push_back(rng() % 29 == 0 ? uint8_t(rng()) : block[k]);
    }
    return out;
}

struct Form {
    std::string name;
    CodecStreamOptions opt;
};

std::vector<Form> forms() {
    std::vector<Form> v;
    auto add = [&](std::string name, DecoderType codec, auto&& set) {
        Form f{std::move(name), {}};
        f.opt.codecs = {codec};
        f.opt.stream.kraken.parse.chain_depth = 8;
        set(f.opt);
        v.push_back(std::move(f));
    };
    for (int mode : {0, 1}) {
        add("Kraken literal mode " + std::to_string(mode), DecoderType::Kraken,
            [&](CodecStreamOptions& o) { o.stream.kraken.literal_mode = mode; });
        add("Mermaid literal mode " + std::to_string(mode), DecoderType::Mermaid,
            [&](CodecStreamOptions& o) { o.mermaid.literal_mode = mode; });
    }
    add("Mermaid far only", DecoderType::Mermaid, [](CodecStreamOptions& o) { o.mermaid.far_only = true; });
    for (int mode : {0, 1, 2, 4})
        add("Leviathan literal mode " + std::to_string(mode), DecoderType::Leviathan,
            [&](CodecStreamOptions& o) { o.leviathan.literal_mode = mode; });
    for (int mode : {0, 1})
        add("Leviathan eight command streams, literal mode " + std::to_string(mode), DecoderType::Leviathan,
            [&](CodecStreamOptions& o) {
                o.leviathan.literal_mode = mode;
                o.leviathan.eight_commands = true;
            });
    return v;
}

TEST(OodleOverCopies, StreamsDecodeAsWithExactCopies) {
    const size_t n = 0x50003;
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"short periods", short_periods(n, 5)}, {"text", lz_test_data(n, 2, 6)}, {"skewed", lz_test_data(n, 1, 7)}};
    for (const Form& f : forms()) {
        for (const auto& [name, data] : inputs) {
            const Bytes stream = testenc::encode_codec_stream(data, f.opt);
            const std::string what = f.name + ", " + name;
            expect_stream_decodes_to(stream, data);
            expect_same_outcome(stream, data.size(), what);
        }
    }
}

// Damaged streams: a changed byte, a changed run of bytes, or a cut; both forms
// fail with the same error or decode the same bytes.
TEST(OodleOverCopies, DamagedStreamsFailAsWithExactCopies) {
    std::mt19937 rng(11);
    const Bytes data = short_periods(0x24000, 12);
    {
        for (const Form& f : forms()) {
            const Bytes stream = testenc::encode_codec_stream(data, f.opt);
            for (int trial = 0; trial < 150; ++trial) {
                Bytes bad = stream;
                const size_t at = 8 + rng() % (bad.size() - 8);
                switch (trial % 3) {
                    case 0: bad[at] ^= uint8_t(1u << (rng() % 8)); break;
                    case 1:
                        for (size_t k = at; k < std::min(bad.size(), at + 1 + rng() % 16); ++k) bad[k] = uint8_t(rng());
                        break;
                    default: bad.resize(at); break;
                }
                expect_same_outcome(bad, data.size(), f.name + ", trial " + std::to_string(trial));
            }
        }
    }
}

}  // namespace
}  // namespace trovex::testing
