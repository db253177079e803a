// Every chunk kind round-trips data through its test encoder and the decoder,
// in each destination form, from the smallest sizes up to the chunk maximum.

#include <gtest/gtest.h>

#include <random>

#include "trovex/decoder/huffman.hpp"
#include "trovex/decoder/tans.hpp"
#include "trovex/tests/oodle_common.hpp"

using namespace trovex;
using namespace trovex::testing;
using namespace trovex::testenc;

namespace {

constexpr size_t kPad = 16;  // readers may look past a chunk's end inside Input

// Decodes one chunk into destination K at `at` and compares with `expect`.
template <PointerKind K>
void expect_chunk_decodes(const Bytes& chunk, const Bytes& expect, uint64_t at = 0) {
    Bytes in = chunk;
    in.insert(in.end(), kPad, 0xA5);
    Buffers buf(in, std::max<size_t>(expect.size() + at + 64, 4096));
    uint64_t decoded = 12345;
    const uint64_t sc = K == PointerKind::Scratch ? at : 0;
    auto r = decode_entropy_chunk<K>(buf.b, at, 0, chunk.size(), decoded, kNoLimit, sc);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, chunk.size());
    ASSERT_EQ(decoded, expect.size());
    const std::vector<uint8_t>* dst = K == PointerKind::Output    ? &buf.output
                                      : K == PointerKind::Scratch ? &buf.scratch
                                                                  : &buf.temp;
    ASSERT_GE(dst->size(), at + expect.size());
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), dst->begin() + at)) << "decoded bytes differ";
}

template <typename F>
void all_forms(const Bytes& chunk, const Bytes& expect, F&&) {
    expect_chunk_decodes<PointerKind::Output>(chunk, expect, 3);
    expect_chunk_decodes<PointerKind::Scratch>(chunk, expect, 100);
    expect_chunk_decodes<PointerKind::Temp>(chunk, expect, 0);
}
void all_forms(const Bytes& chunk, const Bytes& expect) { all_forms(chunk, expect, 0); }

Bytes data_of(int kind, size_t n, uint32_t seed) {
    switch (kind) {
        case 0: return text_like(n, seed);
        case 1: return skewed(n, seed);
        case 2: return random_bytes(n, seed);
        case 3: return skewed(n, seed, 2);
        default: return skewed(n, seed, 9);
    }
}

}  // namespace

TEST(OodleRoundTrip, StoredChunksOfEverySize) {
    for (size_t n : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(262143)}) {
        SCOPED_TRACE(n);
        Bytes data = random_bytes(n, uint32_t(n));
        Bytes chunk = stored_chunk(data);
        EXPECT_EQ(chunk.size(), n + (n <= 4095 ? 2 : 3));
        if (n + 100 <= kWorkBufferSize) all_forms(chunk, data);
        else expect_chunk_decodes<PointerKind::Output>(chunk, data);
    }
}

TEST(OodleRoundTrip, TansPayloadsAllTableSizesAndForms) {
    int decoded = 0;
    for (uint32_t l_bits = 8; l_bits <= 11; ++l_bits) {
        for (int form : {0, 1}) {
            for (int kind = 0; kind < 5; ++kind) {
                if (form == 0 && kind != 3 && kind != 4) continue;  // explicit lists hold at most 9 symbols
                for (size_t n : {size_t(5), size_t(6), size_t(10), size_t(11), size_t(97), size_t(4000)}) {
                    SCOPED_TRACE(::testing::Message() << "l_bits " << l_bits << " form " << form << " kind " << kind
                                                      << " n " << n);
                    Bytes data = data_of(kind, n, uint32_t(n * 31 + kind));
                    TansOptions opt;
                    opt.l_bits = l_bits;
                    opt.form = form;
                    opt.q = kind % 3;
                    Bytes payload;
                    try {
                        payload = tans_payload(data, opt);
                    } catch (const std::exception& e) {
                        continue;  // this data cannot take the asked form
                    }
                    if (payload.size() < 8) continue;
                    Bytes in = payload;
                    in.insert(in.end(), kPad, 0);
                    Buffers buf(in, n + 8);
                    auto r = decode_tans_chunk<PointerKind::Output>(buf.b, 0, payload.size(), 2, n);
                    ASSERT_TRUE(r.has_value()) << r.error().to_string();
                    EXPECT_EQ(*r, payload.size());
                    EXPECT_EQ(buf.out(2, n), data);
                    ++decoded;
                }
            }
        }
    }
    EXPECT_EQ(decoded, 168);  // no case of the table was skipped
}

TEST(OodleRoundTrip, TansChunksUpToTheChunkMaximum) {
    for (size_t n : {size_t(200), size_t(131072), size_t(262144)}) {
        SCOPED_TRACE(n);
        Bytes data = text_like(n, 7);
        Bytes payload = tans_payload(data);
        ASSERT_LT(payload.size(), n);
        Bytes chunk = compressed_chunk(1, payload, n);
        if (n + 100 <= kWorkBufferSize) all_forms(chunk, data);
        else expect_chunk_decodes<PointerKind::Output>(chunk, data);
    }
}

TEST(OodleRoundTrip, HuffmanPayloadsEveryFormAndMode) {
    int decoded = 0;
    struct Case {
        HuffForm form;
        unsigned low;
    };
    for (Case c : {Case{HuffForm::Gamma, 0}, Case{HuffForm::List, 0}, Case{HuffForm::Rice, 0}, Case{HuffForm::Rice, 1},
                   Case{HuffForm::Rice, 2}, Case{HuffForm::Rice, 3}}) {
        for (unsigned mode : {1u, 2u}) {
            for (int kind = 0; kind < 5; ++kind) {
                for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(6), size_t(7), size_t(13),
                                 size_t(100), size_t(5000)}) {
                    SCOPED_TRACE(::testing::Message() << "form " << int(c.form) << " L " << c.low << " mode " << mode
                                                      << " kind " << kind << " n " << n);
                    Bytes data = data_of(kind, n, uint32_t(n + kind));
                    HuffOptions opt;
                    opt.mode = mode;
                    opt.form = c.form;
                    opt.low_bits = c.low;
                    Bytes payload;
                    try {
                        payload = huffman_payload(data, opt);
                    } catch (const std::exception&) {
                        continue;  // e.g. 256 symbols in the list form
                    }
                    Bytes in = payload;
                    in.insert(in.end(), kPad, 0x5A);
                    Buffers buf(in, n + 8);
                    auto r = decode_huffman_chunk<PointerKind::Output>(buf.b, 0, payload.size(), 1, n, mode);
                    ASSERT_TRUE(r.has_value()) << r.error().to_string();
                    EXPECT_EQ(*r, payload.size());
                    EXPECT_EQ(buf.out(1, n), data);
                    ++decoded;
                }
            }
        }
    }
    EXPECT_GE(decoded, 450);  // only tiny type-4 halves and 256-symbol lists are skipped
}

TEST(OodleRoundTrip, HuffmanChunksUpToTheChunkMaximum) {
    for (size_t n : {size_t(300), size_t(131072), size_t(262144)}) {
        for (unsigned mode : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << n << " mode " << mode);
            Bytes data = text_like(n, 9);
            HuffOptions opt;
            opt.mode = mode;
            Bytes payload = huffman_payload(data, opt);
            ASSERT_LT(payload.size(), n);
            Bytes chunk = compressed_chunk(mode == 1 ? 2 : 4, payload, n);
            if (n + 100 <= kWorkBufferSize) all_forms(chunk, data);
            else expect_chunk_decodes<PointerKind::Output>(chunk, data);
        }
    }
}

TEST(OodleRoundTrip, UniformRandomPayloadsAtTheChunkMaximum) {
    // Incompressible data cannot stand in a compressed chunk, but the payloads decode.
    const size_t n = 262144;
    Bytes data = random_bytes(n, 77);
    {
        Bytes payload = tans_payload(data);
        Bytes in = payload;
        in.insert(in.end(), kPad, 0);
        Buffers buf(in, n);
        auto r = decode_tans_chunk<PointerKind::Output>(buf.b, 0, payload.size(), 0, n);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(buf.out(0, n), data);
    }
    {
        HuffOptions opt;
        opt.mode = 2;
        Bytes payload = huffman_payload(data, opt);
        Buffers buf(payload, n);
        auto r = decode_huffman_chunk<PointerKind::Output>(buf.b, 0, payload.size(), 0, n, 2);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(buf.out(0, n), data);
    }
}

TEST(OodleRoundTrip, RleChunksInPlaceAndNested) {
    auto runs = [](size_t n, uint32_t seed) {
        std::mt19937 rng(seed);
        Bytes out;
        while (out.size() < n) {
            const uint32_t kind = rng() % 4;
            const size_t len = kind == 0 ? rng() % 300 : (kind == 1 ? rng() % 20000 : rng() % 40);
            const uint8_t v = uint8_t(rng() % 4 == 0 ? 0 : rng());
            for (size_t i = 0; i < len && out.size() < n; ++i) out.push_back(kind == 3 ? uint8_t(rng()) : v);
        }
        return out;
    };
    for (RleNest nest : {RleNest::None, RleNest::Stored, RleNest::Huffman}) {
        for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(17), size_t(128), size_t(5000), size_t(100000),
                         size_t(262144)}) {
            SCOPED_TRACE(::testing::Message() << "nest " << int(nest) << " n " << n);
            Bytes data = runs(n, uint32_t(n) + 3);
            Bytes payload;
            try {
                payload = rle_payload(data, nest);
            } catch (const std::exception&) {
                continue;  // command buffer too large for a short nested chunk
            }
            Bytes in = payload;
            in.insert(in.end(), kPad, 0);
            Buffers buf(in, n + 8);
            auto r = decode_rle_chunk<PointerKind::Output>(buf.b, 0, payload.size(), 4, n);
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            EXPECT_EQ(*r, payload.size());
            EXPECT_EQ(buf.out(4, n), data);
            if (payload.size() < n && n + 100 < kWorkBufferSize / 2) {
                Bytes chunk = compressed_chunk(3, payload, n);
                all_forms(chunk, data);
            }
        }
    }
}

TEST(OodleRoundTrip, RecursiveListOfMixedChunks) {
    Bytes a = text_like(3000, 1), b2 = skewed(2000, 2), c = random_bytes(700, 3);
    std::vector<Bytes> chunks = {compressed_chunk(1, tans_payload(a), a.size()),
                                 compressed_chunk(2, huffman_payload(b2), b2.size()), stored_chunk(c)};
    Bytes payload = recursive_list_payload(chunks);
    Bytes expect = a;
    expect.insert(expect.end(), b2.begin(), b2.end());
    expect.insert(expect.end(), c.begin(), c.end());
    all_forms(compressed_chunk(5, payload, expect.size()), expect);

    // A recursive chunk inside a recursive chunk.
    Bytes inner = compressed_chunk(5, payload, expect.size());
    Bytes d = text_like(500, 4);
    Bytes outer = recursive_list_payload({inner, compressed_chunk(1, tans_payload(d), d.size())});
    Bytes expect2 = expect;
    expect2.insert(expect2.end(), d.begin(), d.end());
    all_forms(compressed_chunk(5, outer, expect2.size()), expect2);
}

TEST(OodleRoundTrip, MultiArrayBlocksIntoTempAndAsRecursiveChunks) {
    for (bool packed : {false, true}) {
        for (unsigned F : {1u, 2u, 5u}) {
            for (size_t narrays : {size_t(1), size_t(2), size_t(4), size_t(16)}) {
                SCOPED_TRACE(::testing::Message() << "packed " << packed << " F " << F << " N " << narrays);
                std::vector<Bytes> arrays;
                Bytes all;
                for (size_t i = 0; i < narrays; ++i) {
                    arrays.push_back(text_like(300 + 97 * i, uint32_t(i + F)));
                    all.insert(all.end(), arrays.back().begin(), arrays.back().end());
                }
                MultiOptions opt;
                opt.stored_arrays = F;
                opt.packed = packed;
                opt.max_piece_class = packed ? 6 : 7;
                opt.seed = uint32_t(F * 10 + narrays);
                opt.compress_stored = narrays == 1;
                Bytes block = multi_array_block(arrays, opt);
                Bytes in = block;
                in.insert(in.end(), kPad, 0);
                Buffers buf(in);
                std::vector<ArraySpan> spans(narrays);
                uint64_t total = 0;
                auto r = decode_multi_array(buf.b, 0, block.size(), 50, kNoLimit, spans, total);
                ASSERT_TRUE(r.has_value()) << r.error().to_string();
                EXPECT_EQ(*r, block.size());
                EXPECT_EQ(total, all.size());
                uint64_t at = 50;
                for (size_t i = 0; i < narrays; ++i) {
                    EXPECT_EQ(spans[i], (ArraySpan{at, arrays[i].size()}));
                    EXPECT_TRUE(std::equal(arrays[i].begin(), arrays[i].end(), buf.temp.begin() + at));
                    at += arrays[i].size();
                }
                if (narrays == 1 && block.size() < all.size()) all_forms(compressed_chunk(5, block, all.size(), true), all);
            }
        }
    }
}

TEST(OodleRoundTrip, MultiArrayWithoutStoredArrays) {
    Bytes a = text_like(1000, 5), c = random_bytes(10, 6);
    Bytes block = multi_array_direct({compressed_chunk(1, tans_payload(a), a.size()), stored_chunk(c)});
    Buffers buf(block);
    ArraySpan spans[2];
    uint64_t total = 0;
    auto r = decode_multi_array(buf.b, 0, block.size(), 7, kNoLimit, spans, total);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, block.size());
    EXPECT_EQ(total, 1010u);
    EXPECT_EQ(spans[0], (ArraySpan{7, 1000}));
    EXPECT_EQ(spans[1], (ArraySpan{1007, 10}));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), buf.temp.begin() + 7));
    EXPECT_TRUE(std::equal(c.begin(), c.end(), buf.temp.begin() + 1007));
}

TEST(OodleRoundTrip, OffsetAndLengthStreams) {
    std::mt19937 rng(42);
    for (int32_t scale : {0, 1, 2, 7, 128}) {
        for (size_t count : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(50), size_t(1000)}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << " count " << count);
            std::vector<int32_t> offsets(count);
            for (auto& o : offsets) {
                const uint32_t r = rng() % 10;
                if (scale == 0) o = -int32_t(r == 0 ? 0x7EFF00 + 70000 + rng() % 100000 : 8 + rng() % (r < 5 ? 100 : 200000));
                else o = -int32_t(r == 0 ? 0 : rng() % (r < 5 ? 64 : (1u << 20)));
            }
            std::vector<uint32_t> lengths(count + rng() % 5);
            for (auto& l : lengths) {
                const uint32_t r = rng() % 8;
                l = r == 0 ? 258 + rng() % 5000 : 3 + rng() % 250;
            }
            OffsetStreams os = offset_streams(offsets, lengths, scale);
            // The region sits in Input after a prefix; the packed bytes in Scratch.
            Bytes in(8, 0x33);
            in.insert(in.end(), os.region.begin(), os.region.end());
            const uint64_t start = 8, end = in.size();
            in.insert(in.end(), 8, 0x44);
            Buffers buf(in);
            std::copy(os.packed_offsets.begin(), os.packed_offsets.end(), buf.scratch.begin() + 1000);
            std::copy(os.low_bits.begin(), os.low_bits.end(), buf.scratch.begin() + 3000);
            std::copy(os.packed_lengths.begin(), os.packed_lengths.end(), buf.scratch.begin() + 5000);
            std::vector<int32_t> got_off(count);
            std::vector<uint32_t> got_len(lengths.size());
            std::optional<uint64_t> low;
            if (scale >= 2) low = 3000;
            auto r = unpack_offsets_and_lengths<PointerKind::Scratch>(buf.b, start, end, 1000, low, scale, 5000,
                                                                       got_off, got_len);
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            EXPECT_EQ(got_off, offsets);
            EXPECT_EQ(got_len, lengths);
        }
    }
}
