// Halo 2 cache files: the header checks, stored and zlib chunks, the tag
// index with its names, string ids and name lookup, opening a map with its
// shared caches, and resolving tags into them. The first fixtures are laid
// out byte by byte, as (offset, bytes) pairs.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
namespace fs = std::filesystem;
using halo2test::Bytes;
using halo2test::error_of;
using platform::testutil::TempDir;

// A file of `size` zero bytes with the given runs written over it.
Bytes spelled(std::size_t size, std::initializer_list<std::pair<std::size_t, Bytes>> runs) {
    Bytes b(size, 0);
    for (const auto& [at, bytes] : runs) halo2test::put_bytes(b, at, bytes);
    return b;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }


const Bytes kMagic = {0x64, 0x61, 0x65, 0x68};  // "daeh"
const Bytes kVersion13 = {0x0D, 0x00, 0x00, 0x00};

TEST(Halo2Cache, AnUnchunkedFileComesBackUnchanged) {
    const Bytes file = spelled(896, {{0, kMagic}, {4, kVersion13}, {28, {0x00, 0x00}}, {100, {1, 2, 3, 4, 5, 6, 7}},
                                     {895, {0xEE}}});
    auto out = h2::read_halo2_cache(file);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(*out, file);
    // Flags bit 0 set but no chunk: unchanged too.
    Bytes flagged = file;
    halo2test::put_bytes(flagged, 28, Bytes{0x01, 0x00});
    auto same = h2::read_halo2_cache(flagged);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, flagged);
}

// The header, then the chunk table at 896: chunk 0 a zlib stream of bytes
// 0 to 63 at 912, chunk 1 stored, size -5, at offset 100 (its data is the
// file's bytes 102 to 106).
Bytes two_chunk_file() {
    Bytes body64(64);
    for (int i = 0; i < 64; ++i) body64[i] = static_cast<std::uint8_t>(i);
    // zlib header 78 01, one final stored deflate block of 0x40 bytes, the
    // Adler-32 of bytes 0..63 (0xAAE007E1) big-endian.
    Bytes zlib = {0x78, 0x01, 0x01, 0x40, 0x00, 0xBF, 0xFF};
    zlib.insert(zlib.end(), body64.begin(), body64.end());
    zlib.insert(zlib.end(), {0xAA, 0xE0, 0x07, 0xE1});
    return spelled(912 + 75, {{0, kMagic},
                              {4, kVersion13},
                              {28, {0x01, 0x00}},
                              {100, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7}},
                              {784, {0x80, 0x03, 0x00, 0x00}},  // chunk table at 896
                              {788, {0x02, 0x00, 0x00, 0x00}},  // two chunks
                              {896, {0x4B, 0x00, 0x00, 0x00, 0x90, 0x03, 0x00, 0x00}},  // 75 bytes at 912
                              {904, {0xFB, 0xFF, 0xFF, 0xFF, 0x64, 0x00, 0x00, 0x00}},  // -5 at 100
                              {912, zlib}});
}

TEST(Halo2Cache, ZlibAndStoredChunksFollowTheHeader) {
    const Bytes file = two_chunk_file();
    auto out = h2::read_halo2_cache(file);
    ASSERT_TRUE(out) << out.error().to_string();
    Bytes want(file.begin(), file.begin() + 896);
    for (int i = 0; i < 64; ++i) want.push_back(static_cast<std::uint8_t>(i));
    want.insert(want.end(), {0xF2, 0xF3, 0xF4, 0xF5, 0xF6});
    EXPECT_EQ(*out, want);
}

TEST(Halo2Cache, HeaderAndChunkFailures) {
    const Bytes good = two_chunk_file();
    const std::size_t length = good.size();
    auto with = [&](std::size_t at, Bytes bytes) {
        Bytes b = good;
        halo2test::put_bytes(b, at, bytes);
        return b;
    };
    Bytes corrupt = good;
    corrupt[912 + 7 + 64] ^= 0xFF;  // the Adler-32
    const auto short_stream = Bytes(good.begin(), good.end() - 4);
    const std::pair<Bytes, std::string> cases[] = {
        {Bytes(good.begin(), good.begin() + 895), "a cache file is at least 896 bytes, this one is 895"},
        {with(0, text("head")), "not a Halo cache file: no `head` at offset 0"},
        {with(4, {0x0C, 0, 0, 0}), "cache version 12, this reader knows the Master Chief Collection's 13"},
        // The stored chunk at offset L - 6: its five bytes from L - 4 run one past the end.
        {with(908, {static_cast<std::uint8_t>(length - 6), static_cast<std::uint8_t>((length - 6) >> 8), 0, 0}),
         "chunk 1 runs past the end of the file"},
        {with(896, {0x4C, 0, 0, 0}), "chunk 0 runs past the end of the file"},
        {corrupt, "chunk 0: corrupt deflate stream"},
        {with(896, {0x00, 0, 0, 0}), "chunk 0: incomplete deflate stream"},
        // The chunk table moved to L - 7: its first entry's offset is cut off.
        {with(784, {0xD4, 0x03, 0, 0}), "truncated: 4 bytes wanted at 984 of " + std::to_string(length)},
    };
    for (const auto& [file, want] : cases) EXPECT_EQ(error_of(h2::read_halo2_cache(file)), want);
    EXPECT_EQ(error_of(h2::read_halo2_cache(Bytes(short_stream.begin(), short_stream.end()))),
              "chunk 0 runs past the end of the file");
}

// One zlib chunk of a body of `n` bytes (pattern: 0 zeros, 1 counting
// bytes, 2 noise) at compression `level`, with `tail` bytes after the stream
// inside its range; `cut` bytes of the stream's end left out.
halo2test::CacheFile one_stream(std::size_t n, int pattern, int level, std::size_t tail = 0, std::size_t cut = 0) {
    Bytes body = spelled(896 + n, {{0, kMagic}, {4, kVersion13}});
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        body[896 + i] = pattern == 0 ? 0 : pattern == 1 ? static_cast<std::uint8_t>(i) : static_cast<std::uint8_t>(x >> 24);
    }
    halo2test::CacheFile c = halo2test::chunked_cache(body, {{halo2test::ChunkKind::Zlib, n}}, level);
    // Grow or cut the chunk's range at the end of the file.
    const std::uint32_t size = halo2test::get_u32(c.file, 896) + static_cast<std::uint32_t>(tail) -
                               static_cast<std::uint32_t>(cut);
    halo2test::put_u32(c.file, 896, size);
    c.file.resize(c.file.size() - cut);
    c.file.insert(c.file.end(), tail, 0x5A);
    return c;
}

TEST(Halo2Cache, ZlibChunksOfEverySizeInflateWhole) {
    // Around the inflater's 1 MiB rounds, highly compressible (one round
    // can fill several) and stored deflate blocks (level 0), and bytes
    // after the stream's end, which are ignored.
    const std::tuple<std::size_t, int, int, std::size_t> cases[] = {
        {0, 1, 6, 0},           {1, 1, 6, 0},        {(1u << 20) - 1, 1, 6, 0}, {1u << 20, 1, 6, 0},
        {(1u << 20) + 1, 2, 6, 0}, {3u << 20, 0, 9, 0}, {300000, 2, 0, 0},        {5000, 2, 6, 17},
    };
    for (const auto& [n, pattern, level, tail] : cases) {
        const halo2test::CacheFile c = one_stream(n, pattern, level, tail);
        auto out = h2::read_halo2_cache(c.file);
        ASSERT_TRUE(out) << n << ": " << out.error().to_string();
        EXPECT_TRUE(*out == c.inflated) << n;
    }
    // A stream without its check, or cut inside its data, ended early.
    EXPECT_EQ(error_of(h2::read_halo2_cache(one_stream(3u << 20, 0, 9, 0, 4).file)), "chunk 0: incomplete deflate stream");
    EXPECT_EQ(error_of(h2::read_halo2_cache(one_stream(300000, 2, 0, 0, 1000).file)),
              "chunk 0: incomplete deflate stream");
}

TEST(Halo2Cache, ChunksReadAheadOnThePoolComeBackInOrder) {
    // 40 chunks, more than one window of those inflated ahead: zlib and
    // stored ones of noise, and one zlib chunk of 17 MiB of zeros, past
    // what a chunk may give ahead of its turn.
    std::vector<halo2test::Chunk> chunks;
    std::size_t n = 0;
    for (std::size_t i = 0; i < 40; ++i) {
        const std::size_t size = i == 21 ? std::size_t{17} << 20 : 3000 + 700 * i;
        chunks.push_back({i % 7 == 3 ? halo2test::ChunkKind::Stored : halo2test::ChunkKind::Zlib, size});
        n += size;
    }
    Bytes body = spelled(896 + n, {{0, kMagic}, {4, kVersion13}});
    std::uint32_t x = 99;
    std::size_t at = 896;
    for (std::size_t i = 0; i < chunks.size(); ++i)
        for (std::size_t k = 0; k < chunks[i].size; ++k, ++at) {
            x = x * 1103515245 + 12345;
            body[at] = i == 21 ? 0 : static_cast<std::uint8_t>(x >> 24);
        }
    const halo2test::CacheFile c = halo2test::chunked_cache(body, chunks, 6);
    const std::uint32_t table = halo2test::get_u32(c.file, 784);
    // The last byte of chunk i's stream (its Adler-32) changed, or its range
    // grown past the file's end.
    const auto broken = [&](std::size_t i, bool past_end) {
        Bytes file = c.file;
        const std::uint32_t size = halo2test::get_u32(file, table + 8 * i), offset = halo2test::get_u32(file, table + 8 * i + 4);
        if (past_end)
            halo2test::put_u32(file, table + 8 * i, static_cast<std::uint32_t>(file.size()));
        else
            file[offset + size - 1] ^= 0xFF;
        return file;
    };
    Bytes twice = broken(25, false);
    twice[halo2test::get_u32(twice, table + 8 * 20 + 4) + halo2test::get_u32(twice, table + 8 * 20) - 1] ^= 0xFF;
    Bytes late = broken(33, false);
    halo2test::put_u32(late, table + 8 * 18, static_cast<std::uint32_t>(late.size()));
    for (const unsigned threads : {1u, 8u}) {
        platform::pool::with_threads(threads, [&] {
            auto out = h2::read_halo2_cache(c.file);
            ASSERT_TRUE(out) << out.error().to_string();
            EXPECT_TRUE(*out == c.inflated) << threads;
            EXPECT_EQ(error_of(h2::read_halo2_cache(broken(21, false))), "chunk 21: corrupt deflate stream");
            EXPECT_EQ(error_of(h2::read_halo2_cache(twice)), "chunk 20: corrupt deflate stream");
            EXPECT_EQ(error_of(h2::read_halo2_cache(late)), "chunk 18 runs past the end of the file");
            EXPECT_EQ(error_of(h2::read_halo2_cache(broken(39, true))), "chunk 39 runs past the end of the file");
        });
    }
}

TEST(Halo2Cache, TheReservationFollowsTheChunkTableNotTheHeader) {
    // A header claiming 4 GiB less one byte over one stored chunk of 5 bytes.
    Bytes file = two_chunk_file();
    halo2test::put_bytes(file, 8, Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    halo2test::put_bytes(file, 788, Bytes{0x01, 0x00, 0x00, 0x00});
    halo2test::put_bytes(file, 896, Bytes{0xFB, 0xFF, 0xFF, 0xFF, 0x64, 0x00, 0x00, 0x00});
    auto out = h2::read_halo2_cache(file);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(out->size(), 901u);
    EXPECT_LE(out->capacity(), 901u);
    // The tag index reader then compares the claim with what was read.
    EXPECT_EQ(error_of(h2::read_tag_index("x.map", file)), "the cache says it is 4294967295 bytes, 901 were read");
}

// A whole (unchunked) cache of 1200 bytes with a tag index at 896 holding
// three entries: a scenario "rncs" (scnr on reading), an empty slot and a
// shared bitmap, their names and three string ids.
Bytes indexed_file() {
    return spelled(1200, {
        {0, kMagic}, {4, kVersion13},
        {8, {0xB0, 0x04, 0x00, 0x00}},    // total size 1200
        {16, {0x80, 0x03, 0x00, 0x00}},   // tag index at 896
        {20, {0x00, 0x01, 0x00, 0x00}},   // extent 256
        {32, {0x03, 0x00, 0x00, 0x00}},   // three tag names
        {36, {0x4C, 0x04, 0x00, 0x00}},   // name buffer at 1100
        {40, {0x1A, 0x00, 0x00, 0x00}},   // of 26 bytes
        {44, {0x38, 0x04, 0x00, 0x00}},   // name offsets at 1080
        {48, {0x03, 0x00, 0x00, 0x00}},   // three string ids
        {52, {0x90, 0x04, 0x00, 0x00}},   // string buffer at 1168
        {56, {0x0A, 0x00, 0x00, 0x00}},   // of 10 bytes
        {60, {0xA8, 0x04, 0x00, 0x00}},   // string offsets at 1192 (the third past the end)
        {144, text("zanzibar")},
        {208, text("scenarios\\multi\\zanzibar\\zanzibar")},
        {720, {0x80, 0x03, 0x00, 0x80}},  // the tag index's address 0x80000380
        // The tag index: G = T = 0x800003A0 (offset 928), N = 3.
        {896, {0xA0, 0x03, 0x00, 0x80, 0xEF, 0xBE, 0xAD, 0xDE, 0xA0, 0x03, 0x00, 0x80}},
        {920, {0x03, 0x00, 0x00, 0x00}},
        {928, {0x72, 0x6E, 0x63, 0x73, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x04, 0x00, 0x80, 0x40, 0x00, 0x00, 0x00}},
        {944, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {960, {0x6D, 0x74, 0x69, 0x62, 0x02, 0x00, 0x03, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {1080, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x00}},
        {1100, text("levels\\zanzibar")}, {1116, text("ui\\Cursor")},
        {1168, text("default")}, {1176, text("x")},
        {1192, {0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}},
    });
}

TEST(Halo2Cache, TagIndexEntriesNamesAndStringIds) {
    auto c = h2::read_tag_index("/maps/zanzibar.map", indexed_file());
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(c->name, "zanzibar");
    EXPECT_EQ(c->header_name, "zanzibar");
    EXPECT_EQ(c->scenario_path, "scenarios\\multi\\zanzibar\\zanzibar");
    EXPECT_EQ(c->address_delta, -2147483648LL);
    ASSERT_EQ(c->entries.size(), 3u);
    EXPECT_EQ(c->entries[0], (h2::TagEntry{"levels\\zanzibar", 0x73636E72, 0, 0x80000400, 0x40}));
    EXPECT_EQ(c->entries[1], (h2::TagEntry{"", 0xFFFFFFFF, -1, 0, 0}));
    EXPECT_EQ(c->entries[2], (h2::TagEntry{"ui\\Cursor", 0x6269746D, 2, 0, 0}));
    EXPECT_EQ(h2::group_text(c->entries[0].group), "scnr");
    EXPECT_EQ(h2::group_text(c->entries[2].group), "bitm");
    EXPECT_FALSE(c->entries[0].shared());
    EXPECT_TRUE(c->entries[2].shared());
    // The third string id's table entry lies past the end: the list holds
    // the two before it, and the third reads as empty as any past the list.
    EXPECT_EQ(c->string_ids, (std::vector<std::string>{"default", "x"}));
    // Looked up with ASCII letters folded; the empty slot is not in the lookup.
    EXPECT_EQ(h2::find_tag_by_name(*c, "scnr", "LEVELS\\Zanzibar"), 0u);
    EXPECT_EQ(h2::find_tag_by_name(*c, "bitmap", "ui\\cursor"), 2u);  // bytes past the fourth are ignored
    EXPECT_EQ(h2::find_tag_by_name(*c, "scnr", "ui\\cursor"), std::nullopt);
    EXPECT_EQ(c->name_lookup.size(), 2u);
    // The scenario's data lies at 1024; the tag index's own address at 896.
    EXPECT_EQ(h2::translate_address(*c, 0x80000400), 1024u);
    EXPECT_EQ(h2::translate_address(*c, 0x80000380), 896u);
    EXPECT_EQ(error_of(h2::translate_address(*c, 0x800004B0)), "pointer 0x800004b0 lands outside the cache");
    EXPECT_EQ(error_of(h2::translate_address(*c, 0x7FFFFFFF)), "pointer 0x7fffffff lands outside the cache");
}

TEST(Halo2Cache, TagIndexFailures) {
    const Bytes good = indexed_file();
    auto with = [&](std::initializer_list<std::pair<std::size_t, Bytes>> runs) {
        Bytes b = good;
        for (const auto& [at, bytes] : runs) halo2test::put_bytes(b, at, bytes);
        return b;
    };
    const std::pair<Bytes, std::string> cases[] = {
        {with({{8, {0xB1, 0x04, 0, 0}}}), "the cache says it is 1201 bytes, 1200 were read"},
        {with({{16, {0xB0, 0x04, 0, 0}}}), "the tag index does not fit the cache"},
        {with({{20, {0xB1, 0x04, 0, 0}}}), "the tag index does not fit the cache"},
        {with({{920, {0x01, 0x00, 0x10, 0x00}}}), "1048577 tags is more than a cache holds"},
        // The index's own fields run past the end.
        {with({{16, {0xAC, 0x04, 0, 0}}}), "truncated: 4 bytes wanted at 1200 of 1200"},
        // Ninety entries: the table runs past the end at entry 17 (1200).
        {with({{920, {0x5A, 0, 0, 0}}}), "truncated: 4 bytes wanted at 1200 of 1200"},
        // The table placed before the buffer: T - G + I + 32 = -32.
        {with({{904, {0xE0, 0xFF, 0xFF, 0x7F}}}), "truncated: 4 bytes wanted at -32 of 1200"},
        // A name offset table that lies past the end.
        {with({{44, {0xB0, 0x04, 0, 0}}}), "truncated: 4 bytes wanted at 1200 of 1200"},
    };
    for (const auto& [file, want] : cases) EXPECT_EQ(error_of(h2::read_tag_index("x.map", file)), want);
    // A smaller total size is accepted.
    EXPECT_TRUE(h2::read_tag_index("x.map", with({{8, {0x00, 0x04, 0, 0}}})));
}

TEST(Halo2Cache, NamesPastTheTableOrOutOfRangeAreEmpty) {
    halo2test::CacheBuilder b;
    b.add_tag("bitm", "Levels\\A", halo2test::Record(8));
    b.add_tag("bitm", "levels\\a", halo2test::Record(8));  // the same name but for case
    b.add_tag("bitm", "levels\\b", halo2test::Record(8));
    b.add_tag("bitm", "levels\\c", halo2test::Record(8));
    Bytes body = b.body();
    const std::uint32_t table = halo2test::get_u32(body, 44);
    halo2test::put_u32(body, table + 8, 0xFFFFFFFF);   // tag 2: a negative offset
    halo2test::put_u32(body, 32, 3);                   // tag 3 lies past the name count
    auto c = h2::read_tag_index("names.map", halo2test::whole_cache(body).file);
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(c->entries[0].name, "Levels\\A");
    EXPECT_EQ(c->entries[1].name, "levels\\a");
    EXPECT_EQ(c->entries[2].name, "");
    EXPECT_EQ(c->entries[3].name, "");
    // The first of the two that differ in case is found for either.
    EXPECT_EQ(h2::find_tag_by_name(*c, "bitm", "levels\\a"), 0u);
    EXPECT_EQ(h2::find_tag_by_name(*c, "bitm", "LEVELS\\A"), 0u);
    EXPECT_EQ(h2::find_tag_by_name(*c, "bitm", ""), std::nullopt);
    EXPECT_EQ(c->name_lookup.size(), 1u);
}

TEST(Halo2Cache, TagCountAtTheLimitIsRead) {
    halo2test::CacheBuilder b;
    Bytes body = b.body();
    const std::uint32_t index = halo2test::get_u32(body, 16);
    // 1048576 entries of zeros (tags of group 0 with data in a shared cache)
    // after the index; names and string ids none.
    body.resize(index + 32 + 16 * std::size_t{1048576}, 0);
    halo2test::put_u32(body, index + 24, 1048576);
    halo2test::put_u32(body, 8, static_cast<std::uint32_t>(body.size()));
    halo2test::put_u32(body, 32, 0);
    auto c = h2::read_tag_index("many.map", halo2test::whole_cache(body).file);
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(c->entries.size(), 1048576u);
    EXPECT_TRUE(c->entries.back().shared());
}

TEST(Halo2Cache, ChunkedCachesOfTheWriterReadBack) {
    halo2test::CacheBuilder b;
    b.scenario_path = "scenarios\\multi\\x\\x";
    for (int i = 0; i < 50; ++i) b.add_tag("shad", "shaders\\s" + std::to_string(i), halo2test::Record(300).u32(0, i));
    for (const auto& file : {halo2test::zlib_cache(b.body(), 4096),
                             halo2test::chunked_cache(b.body(), {{halo2test::ChunkKind::Stored, 1000},
                                                                 {halo2test::ChunkKind::Zlib, 3000},
                                                                 {halo2test::ChunkKind::Stored, 0}})}) {
        auto out = h2::read_halo2_cache(file.file);
        ASSERT_TRUE(out) << out.error().to_string();
        EXPECT_EQ(*out, file.inflated);
        auto c = h2::read_tag_index("x.map", file.file);
        ASSERT_TRUE(c) << c.error().to_string();
        ASSERT_EQ(c->entries.size(), 50u);
        auto at = h2::translate_address(*c, c->entries[49].address);
        ASSERT_TRUE(at);
        EXPECT_EQ(halo2test::get_u32(c->bytes, *at), 49u);
    }
}

// ---- Opening a map and resolving its tags ----

halo2test::CacheFile map_with(std::vector<halo2test::Tag> extra) {
    halo2test::CacheBuilder b;
    b.add_tag("scnr", "scenarios\\multi\\m\\m", halo2test::Record(64).u32(0, 0x5C4E));
    for (halo2test::Tag& t : extra) b.add_entry(std::move(t));
    return halo2test::whole_cache(b.body());
}

halo2test::CacheFile shared_with(std::vector<std::pair<std::string, std::string>> tags, std::uint32_t first) {
    halo2test::CacheBuilder b;
    for (std::size_t i = 0; i < tags.size(); ++i)
        b.add_tag(tags[i].first, tags[i].second, halo2test::Record(16).u32(0, first + static_cast<std::uint32_t>(i)));
    return halo2test::whole_cache(b.body());
}

std::uint32_t word_at(const platform::Result<h2::TagView>& v) {
    return v ? halo2test::get_u32(v->cache->bytes, v->offset) : 0xDEAD;
}

TEST(Halo2Cache, AMapWithoutSharedTagsOpensNoSharedCache) {
    TempDir dir;
    halo2test::write_file(dir / "m.map", map_with({}).file);
    auto c = h2::open_halo2_caches(dir.path(), "m");
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_TRUE(c->shared.empty());
    EXPECT_EQ(c->textures, std::nullopt);
    EXPECT_EQ(c->map.name, "m");
    EXPECT_EQ(word_at(h2::resolve_tag(*c, 0)), 0x5C4Eu);
    halo2test::write_file(dir / "textures.dat", Bytes{1});
    auto with_textures = h2::open_halo2_caches(dir.path(), "m");
    ASSERT_TRUE(with_textures);
    EXPECT_EQ(with_textures->textures, dir / "textures.dat");
}

TEST(Halo2Cache, SharedTagsAreFoundAtTheirPositionThenByName) {
    TempDir dir;
    // Tag 1 shared; tag 2 shared under a group of three letters and a space.
    halo2test::write_file(dir / "m.map", map_with({{"bitm", "ui\\cursor", 1, 0, 0}, {"obj", "objects\\crate", 2, 0, 0}}).file);
    // Only mainmenu.map: position 1 there holds another tag, the bitmap is
    // found by group and name at position 2.
    halo2test::write_file(dir / "mainmenu.map",
                          shared_with({{"scnr", "ui\\main"}, {"bitm", "ui\\other"}, {"bitm", "UI\\Cursor"}}, 100).file);
    auto c = h2::open_halo2_caches(dir.path(), "m");
    ASSERT_TRUE(c) << c.error().to_string();
    ASSERT_EQ(c->shared.size(), 1u);
    EXPECT_EQ(c->shared[0].name, "mainmenu");
    EXPECT_EQ(word_at(h2::resolve_tag(*c, 1)), 102u);
    EXPECT_EQ(error_of(h2::resolve_tag(*c, 2)), "[obj] objects\\crate is shared and no shared cache holds it");
    EXPECT_EQ(error_of(h2::resolve_tag(*c, 3)), "tag 3 is not in m");

    // With shared.map too, its tag at the same position (same group and
    // name, byte for byte) wins, and it is searched first.
    halo2test::write_file(dir / "shared.map", shared_with({{"scnr", "x"}, {"bitm", "ui\\cursor"}}, 200).file);
    auto both = h2::open_halo2_caches(dir.path(), "m");
    ASSERT_TRUE(both) << both.error().to_string();
    ASSERT_EQ(both->shared.size(), 2u);
    EXPECT_EQ(both->shared[0].name, "shared");
    EXPECT_EQ(word_at(h2::resolve_tag(*both, 1)), 201u);
}

TEST(Halo2Cache, ResolvingFailures) {
    TempDir dir;
    halo2test::CacheBuilder b;
    b.add_tag("scnr", "s", halo2test::Record(16));
    b.add_empty_slot();
    b.add_entry({"bitm", "far", 2, 0x7FFFFFF0, 16});
    halo2test::write_file(dir / "m.map", halo2test::whole_cache(b.body()).file);
    auto c = h2::open_halo2_caches(dir.path(), "m");
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(error_of(h2::resolve_tag(*c, 1)), "tag 1 is not in m");  // the position exists, its index is negative
    EXPECT_EQ(error_of(h2::resolve_tag(*c, 2)), "pointer 0x7ffffff0 lands outside the cache");
    EXPECT_EQ(error_of(h2::resolve_tag(*c, 70000)), "tag 70000 is not in m");
}

TEST(Halo2Cache, OpeningFailures) {
    TempDir dir;
    const fs::path maps = dir / "maps";
    const std::string folder = maps.string();
    halo2test::write_file(maps / "m.map", map_with({{"bitm", "ui\\cursor", 1, 0, 0}}).file);
    halo2test::write_file(maps / "plain.map", map_with({}).file);
    halo2test::write_file(maps / "bad.map", Bytes(100, 0));
    fs::create_directories(maps / "folder.map");
    halo2test::write_file(dir / "outside.map", map_with({}).file);
    const auto missing = [&](std::string_view map) {
        return std::string(map) + ": no such map in " + folder + ". `zemt list --halo2 <dir>` names the ones there are";
    };
    // Names that would leave the folder are not maps of it.
    const std::string outside = (dir / "outside").string();
    const std::pair<std::string, std::string> cases[] = {
        {"nothing", missing("nothing")},
        {"folder", missing("folder")},
        {"../outside", missing("../outside")},
        {outside, missing(outside)},
        {"..\\outside", missing("..\\outside")},
        {"bad", (maps / "bad.map").string() + ": a cache file is at least 896 bytes, this one is 100"},
        {"m", "m refers to tags in shared.map, which is not in " + folder},
    };
    for (const auto& [map, want] : cases) EXPECT_EQ(error_of(h2::open_halo2_caches(maps, map)), want) << map;

    // A shared cache that does not read fails the map.
    halo2test::write_file(maps / "single_player_shared.map", Bytes(896, 0));
    EXPECT_EQ(error_of(h2::open_halo2_caches(maps, "m")),
              "single_player_shared.map (shared tags): " + (maps / "single_player_shared.map").string() +
                  ": not a Halo cache file: no `head` at offset 0");
    // A map without shared tags never looks at them.
    EXPECT_TRUE(h2::open_halo2_caches(maps, "plain"));
    EXPECT_EQ(error_of(h2::open_cache_file(maps / "gone.map")),
              (maps / "gone.map").string() + ": No such file or directory");
}

}  // namespace
