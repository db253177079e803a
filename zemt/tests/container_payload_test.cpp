#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <zstd.h>

#include "platform/pool.hpp"
#include "zemt/payload.hpp"
#include "zemt/tests/container_testdata.hpp"

using namespace zemt;

namespace {

constexpr std::size_t MiB = 1024 * 1024;

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::byte>(v >> (8 * i));
}

// A payload built by hand: chunk data, then the given entries and their count.
Bytes hand_payload(const Bytes& data, const std::vector<ChunkEntry>& entries) {
    Bytes out = data;
    encode_chunk_table(entries, out);
    return out;
}

Bytes zstd_frame(const Bytes& contents) {
    Bytes out(ZSTD_compressBound(contents.size()));
    std::size_t n = ZSTD_compress(out.data(), out.size(), contents.data(), contents.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

std::string error_of(const platform::Result<Bytes>& r) { return r ? std::string("<ok>") : r.error().to_string(); }
std::string error_of(const platform::Result<ByteBuffer>& r) {
    return r ? std::string("<ok>") : r.error().to_string();
}

// decode_payload_buffer against decode_payload on the same stored bytes: the
// same error, or both succeed with the same contents. Before the buffer is
// decoded, a block of its size is filled with 0xA5 and freed, so that a byte
// the decoder left unwritten would most likely show as a difference.
void expect_buffer_decode_as_filled(const Bytes& stored, std::uint64_t expected) {
    if (expected > 0 && expected < (std::uint64_t{1} << 32)) {
        ByteBuffer dirty(static_cast<std::size_t>(expected));
        std::memset(dirty.data(), 0xA5, dirty.size());
        volatile std::byte seen = dirty.data()[dirty.size() / 2];
        (void)seen;
    }
    auto filled = decode_payload(stored, expected);
    auto unfilled = decode_payload_buffer(stored, expected);
    ASSERT_EQ(error_of(unfilled), error_of(filled));
    if (!filled) return;
    ASSERT_EQ(unfilled->size(), filled->size());
    EXPECT_TRUE(std::equal(filled->begin(), filled->end(), unfilled->data())) << "contents differ";
}

}  // namespace

TEST(Payload, RoundTripsWithAnyThreadCountAndStoresTheSameBytes) {
    const std::size_t sizes[] = {0, 1, 4 * MiB - 1, 4 * MiB, 4 * MiB + 1, 100 * MiB};
    for (bool random : {true, false}) {
        for (std::size_t size : sizes) {
            SCOPED_TRACE(testing::Message() << (random ? "random " : "compressible ") << size);
            const Bytes contents = random ? testdata::noise(size, size + 3) : testdata::level_like(size);
            Bytes first;
            for (unsigned threads : {1u, 8u}) {
                platform::pool::with_threads(threads, [&] {
                    Bytes stored = encode_payload(contents);
                    if (threads == 1) {
                        first = stored;
                    } else {
                        EXPECT_TRUE(stored == first) << "stored bytes differ with " << threads << " threads";
                    }
                    auto back = decode_payload(stored, contents.size());
                    ASSERT_TRUE(back) << back.error().to_string();
                    EXPECT_TRUE(*back == contents);
                    expect_buffer_decode_as_filled(stored, contents.size());
                });
            }
            auto table = parse_chunk_table(first, contents.size());
            ASSERT_TRUE(table);
            EXPECT_EQ(table->chunks.size(), chunk_count_for(size));
            for (const ChunkEntry& c : table->chunks) {
                if (random) {
                    EXPECT_EQ(c.codec, 0) << "noise must be kept raw";
                } else if (c.raw >= 1024) {
                    EXPECT_EQ(c.codec, 1) << "level-like data must compress";
                }
            }
            if (random) {
                EXPECT_EQ(first.size(), raw_payload_size(size));
            } else if (size > 1) {
                EXPECT_LT(first.size(), size);
            }
        }
    }
}

TEST(Payload, EmptyContentsAreAZeroCount) {
    Bytes stored = encode_payload({});
    EXPECT_EQ(stored, Bytes(4, std::byte{0}));
    auto back = decode_payload(stored, 0);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->empty());
    EXPECT_EQ(error_of(decode_payload(stored, 5)), "chunks hold 0 B where the section claims 5 B");
}

TEST(Payload, ChunksAreCutAtFourMiB) {
    for (auto [size, want] : std::vector<std::pair<std::size_t, std::vector<std::uint32_t>>>{
             {4 * MiB, {4194304}}, {4 * MiB + 1, {4194304, 1}}, {8 * MiB + 5, {4194304, 4194304, 5}}}) {
        const Bytes contents = testdata::level_like(size);
        auto table = parse_chunk_table(encode_payload(contents), size);
        ASSERT_TRUE(table);
        std::vector<std::uint32_t> raws;
        for (auto& c : table->chunks) raws.push_back(c.raw);
        EXPECT_EQ(raws, want);
    }
}

TEST(Payload, AnIncompressibleChunkIsKeptRawBesideACompressedOne) {
    Bytes contents = testdata::level_like(4 * MiB);
    Bytes tail = testdata::noise(1000);
    contents.insert(contents.end(), tail.begin(), tail.end());
    Bytes stored = encode_payload(contents);
    auto table = parse_chunk_table(stored, contents.size());
    ASSERT_TRUE(table);
    ASSERT_EQ(table->chunks.size(), 2u);
    EXPECT_EQ(table->chunks[0].codec, 1);
    EXPECT_EQ(table->chunks[1], (ChunkEntry{1000, 1000, 0}));
    // The raw chunk's bytes lie unchanged right before the table.
    EXPECT_EQ(std::memcmp(stored.data() + table->data_len - 1000, tail.data(), 1000), 0);
    EXPECT_EQ(table->data_len, stored.size() - 2 * 12 - 4);
}

TEST(Payload, ChunkTableLayout) {
    Bytes t = encode_chunk_table(std::vector<ChunkEntry>{{0x01020304, 0x0a0b0c0d, 1}});
    const unsigned char want[] = {4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a, 1, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(t.size(), sizeof want);
    EXPECT_EQ(std::memcmp(t.data(), want, sizeof want), 0);
}

TEST(Payload, DamagedTablesAreRefusedWithTheirMessages) {
    const Bytes ten(10, std::byte{7});
    const Bytes twelve(12, std::byte{7});
    Bytes many(100, std::byte{0});
    put_u32(many, 96, 1000);
    Bytes all_ones(16, std::byte{0});
    put_u32(all_ones, 12, 0xffffffffu);
    struct Case {
        const char* name;
        Bytes stored;
        std::uint64_t expected;
        std::string message;
    };
    const Case cases[] = {
        {"three bytes", Bytes(3, std::byte{0}), 0, "section is too short to hold a chunk count"},
        {"count past the room", many, 0, "section claims 1000 chunks it has no room for"},
        {"huge count", all_ones, 0, "section claims 4294967295 chunks it has no room for"},
        {"codec 2", hand_payload(ten, {{10, 10, 2}}), 10, "unknown section codec 2"},
        {"raw too large", hand_payload(ten, {{10, 4194305, 1}}), 4194305,
         "a chunk claims 4194305 B where a chunk holds at most 4194304"},
        {"raw chunk of other length", hand_payload(ten, {{10, 12, 0}}), 12, "a raw chunk claims 12 B of 10 B"},
        {"chunks past the data", hand_payload(ten, {{6, 6, 0}, {6, 6, 0}}), 12, "chunks run past the section"},
        {"raw sum short", hand_payload(twelve, {{12, 12, 0}}), 13, "chunks hold 12 B where the section claims 13 B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_chunk_table(c.stored, c.expected);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().to_string(), c.message);
        EXPECT_EQ(error_of(decode_payload(c.stored, c.expected)), c.message);
        EXPECT_EQ(error_of(decode_payload_buffer(c.stored, c.expected)), c.message);
    }
}

TEST(Payload, SpareBytesBeforeTheTableAreIgnored) {
    Bytes data = testdata::noise(20);
    Bytes with_gap = data;
    with_gap.resize(30, std::byte{0x55});
    auto back = decode_payload(hand_payload(with_gap, {{20, 20, 0}}), 20);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_TRUE(*back == data);
}

TEST(Payload, ZstdFramesOfTheWrongLengthFail) {
    Bytes contents = testdata::level_like(100);
    Bytes frame = zstd_frame(contents);
    const auto stored = static_cast<std::uint32_t>(frame.size());
    EXPECT_EQ(error_of(decode_payload(hand_payload(frame, {{stored, 120, 1}}), 120)),
              "100 B where 120 were promised");
    std::string longer = error_of(decode_payload(hand_payload(frame, {{stored, 80, 1}}), 80));
    EXPECT_EQ(longer.rfind("zstd: ", 0), 0u) << longer;
    EXPECT_GT(longer.size(), 6u);
}

TEST(Payload, ACompressedChunkIsOneFrame) {
    // Two frames of 1,000 B back to back under one entry of 2,000 B: the
    // first frame alone is decoded, and it holds half of what was promised.
    const Bytes a = testdata::level_like(1000), b = testdata::level_like(1000);
    Bytes both = zstd_frame(a);
    const Bytes second = zstd_frame(b);
    both.insert(both.end(), second.begin(), second.end());
    const auto stored = static_cast<std::uint32_t>(both.size());
    EXPECT_EQ(error_of(decode_payload(hand_payload(both, {{stored, 2000, 1}}), 2000)),
              "1000 B where 2000 were promised");
    // A whole frame followed by bytes that are no frame: still not one frame.
    Bytes tail = zstd_frame(a);
    tail.resize(tail.size() + 7, std::byte{0});
    const auto tail_len = static_cast<std::uint32_t>(tail.size());
    const std::string err = error_of(decode_payload(hand_payload(tail, {{tail_len, 1000, 1}}), 1000));
    EXPECT_EQ(err.rfind("zstd: ", 0), 0u) << err;
    // The same first frame alone decodes.
    Bytes one = zstd_frame(a);
    auto back = decode_payload(hand_payload(one, {{static_cast<std::uint32_t>(one.size()), 1000, 1}}), 1000);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_TRUE(*back == a);
}

TEST(Payload, ACompressedChunkIsPlainZstdLevelThreeOfItsBytes) {
    // Every compressed chunk's stored bytes are what one-shot zstd at level 3
    // with default parameters makes of its raw bytes.
    const Bytes contents = testdata::level_like(9 * MiB + 12345);
    const Bytes stored = encode_payload(contents);
    auto table = parse_chunk_table(stored, contents.size());
    ASSERT_TRUE(table);
    ASSERT_EQ(table->chunks.size(), 3u);
    std::size_t src = 0, raw = 0;
    for (const ChunkEntry& c : table->chunks) {
        ASSERT_EQ(c.codec, 1);
        const Bytes piece(contents.begin() + static_cast<std::ptrdiff_t>(raw),
                          contents.begin() + static_cast<std::ptrdiff_t>(raw + c.raw));
        const Bytes expect = zstd_frame(piece);
        const Bytes got(stored.begin() + static_cast<std::ptrdiff_t>(src),
                        stored.begin() + static_cast<std::ptrdiff_t>(src + c.stored));
        EXPECT_TRUE(got == expect) << "chunk at " << raw << " differs from zstd level 3";
        src += c.stored;
        raw += c.raw;
    }
}

TEST(Payload, DamagedChunksGiveErrorsNeverCrashes) {
    const Bytes contents = testdata::level_like(9 * MiB);
    const Bytes good = encode_payload(contents);
    auto table = parse_chunk_table(good, contents.size());
    ASSERT_TRUE(table);
    // Flip bytes across the chunk data and the table; decoding must either
    // fail cleanly or give the full length.
    std::uint64_t x = 12345;
    int failures = 0;
    for (int round = 0; round < 60; ++round) {
        Bytes bad = good;
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        std::size_t at = static_cast<std::size_t>(x >> 11) % bad.size();
        if (round % 3 == 0) at = bad.size() - 1 - static_cast<std::size_t>(x >> 20) % 40;  // the table
        bad[at] ^= static_cast<std::byte>(1u << (round % 8));
        auto r = decode_payload(bad, contents.size());
        if (r) {
            EXPECT_EQ(r->size(), contents.size());
        } else {
            ++failures;
        }
        expect_buffer_decode_as_filled(bad, contents.size());
    }
    EXPECT_GT(failures, 0);
    // The first failing chunk is the one reported, whatever the thread count.
    Bytes bad = good;
    std::size_t second = table->chunks[0].stored;
    for (std::size_t i = 0; i < 64; ++i) bad[second + 20 + i] = std::byte{0xff};
    for (std::size_t i = 0; i < 64; ++i) bad[20 + i] = std::byte{0x00};
    std::string one, eight;
    platform::pool::with_threads(1, [&] { one = error_of(decode_payload(bad, contents.size())); });
    platform::pool::with_threads(8, [&] { eight = error_of(decode_payload(bad, contents.size())); });
    EXPECT_NE(one, "<ok>");
    EXPECT_EQ(one, eight);
    platform::pool::with_threads(8, [&] { EXPECT_EQ(error_of(decode_payload_buffer(bad, contents.size())), one); });
}

TEST(Payload, TheUnfilledBufferIsGivenOnlyWhenEveryChunkWroteAllOfItsBytes) {
    // Chunks that decode to fewer bytes than they promise, or to no frame at
    // all, beside good ones before and after: the buffer decoder fails as the
    // filled one does, and gives no buffer with the unwritten bytes.
    const Bytes a = testdata::level_like(3000), b = testdata::level_like(2000), c = testdata::noise(500);
    const Bytes fa = zstd_frame(a), fb = zstd_frame(b);
    auto len = [](const Bytes& x) { return static_cast<std::uint32_t>(x.size()); };
    auto cat = [](std::initializer_list<const Bytes*> parts) {
        Bytes out;
        for (const Bytes* p : parts) out.insert(out.end(), p->begin(), p->end());
        return out;
    };
    Bytes garbage(40, std::byte{0x33});
    struct Case {
        const char* name;
        Bytes stored;
        std::uint64_t expected;
        std::string message;  // empty: decodes
    };
    const Case cases[] = {
        {"all good", hand_payload(cat({&fa, &c, &fb}), {{len(fa), 3000, 1}, {500, 500, 0}, {len(fb), 2000, 1}}), 5500, ""},
        {"middle chunk short", hand_payload(cat({&fa, &fb, &c}), {{len(fa), 3000, 1}, {len(fb), 2100, 1}, {500, 500, 0}}),
         5600, "2000 B where 2100 were promised"},
        {"last chunk short", hand_payload(cat({&c, &fa}), {{500, 500, 0}, {len(fa), 3001, 1}}), 3501,
         "3000 B where 3001 were promised"},
        {"first chunk no frame", hand_payload(cat({&garbage, &fb}), {{40, 1000, 1}, {len(fb), 2000, 1}}), 3000, "zstd: "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (unsigned threads : {1u, 8u}) {
            platform::pool::with_threads(threads, [&] {
                auto r = decode_payload_buffer(k.stored, k.expected);
                if (k.message.empty()) {
                    ASSERT_TRUE(r) << r.error().to_string();
                    Bytes want = cat({&a, &c, &b});
                    ASSERT_EQ(r->size(), want.size());
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), r->data()));
                } else {
                    ASSERT_FALSE(r);
                    EXPECT_EQ(r.error().to_string().rfind(k.message, 0), 0u) << r.error().to_string();
                }
                expect_buffer_decode_as_filled(k.stored, k.expected);
            });
        }
    }
    // No contents: an empty buffer.
    auto empty = decode_payload_buffer(encode_chunk_table({}), 0);
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(empty->span().size(), 0u);
}
