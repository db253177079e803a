// The RPak reader: the header's checks in order, the tables and page
// offsets, body reads across chunk borders for raw, hand-built and
// Kraken-encoded bodies, the chunk cells under threads, the GUID hash, and
// the hostile headers that must fail before any large allocation.

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/apex/rpak.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"
#include "zemt-bake/tests/apex_support/test_common.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;
using namespace testing;
using fixture::Row;

std::filesystem::path write(const platform::testutil::TempDir& dir, const std::string& name,
                            std::span<const std::byte> bytes) {
    std::filesystem::path p = dir / name;
    fixture::write_file(p, bytes);
    return p;
}

std::string open_error(const std::filesystem::path& p, std::uint64_t limit = kLimit) {
    auto r = open_rpak(p, limit);
    return r ? std::string("opened") : r.error().to_string();
}

// ---- The header, laid out from its table ------------------------------------

struct HeaderCase {
    const char* what;
    std::size_t size;
    std::vector<Row> rows;
    std::string expected;
};

TEST(ApexRpakHeader, ChecksInOrder) {
    platform::testutil::TempDir dir;
    const Row magic{0, {0x52, 0x50, 0x61, 0x6B}};
    const Row v8{4, {0x08, 0x00}};
    const Row body128{48, {0x80, 0, 0, 0, 0, 0, 0, 0}};
    const std::vector<HeaderCase> cases = {
        {"127 bytes", 127, {magic, v8, body128}, "not an rpak: 127 bytes"},
        {"empty file", 0, {}, "not an rpak: 0 bytes"},
        {"bad magic", 128, {{0, {0x52, 0x50, 0x61, 0x6C}}, v8, body128}, "not an rpak: bad magic"},
        {"version 7", 128, {magic, {4, {0x07, 0x00}}, body128}, "rpak v7, this build reads v8"},
        {"a patch", 128, {magic, v8, {80, {0x02, 0x00}}, body128},
         "rpak is a patch over 2 other paks, which this build does not apply"},
        {"RTech and zstd", 128, {magic, v8, {6, {0x00, 0x81}}, body128},
         "rpak is RTech-compressed, which this build does not read"},
        {"zstd", 128, {magic, v8, {6, {0x00, 0x80}}, body128}, "rpak is zstd-compressed, which this build does not read"},
        {"patch before flags", 128, {magic, v8, {6, {0x00, 0x81}}, {80, {0x01, 0x00}}, body128},
         "rpak is a patch over 1 other paks, which this build does not apply"},
        {"decompressed under 128", 128, {magic, v8, {48, {0x7F}}}, "rpak claims 127 decompressed bytes"},
        {"Oodle body past the file", 130, {magic, v8, {6, {0x00, 0x02}}, {24, {0x03}}, {48, {0x90}}},
         "rpak claims 3 compressed bytes it does not have"},
        {"Oodle sum overflowing", 128,
         {magic, v8, {6, {0x00, 0x02}}, {24, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, body128},
         "rpak claims 18446744073709551615 compressed bytes it does not have"},
        // 0xFFFFFFFF assets ask the table read for about 340 GB of a body of
        // nothing: it fails without reserving it.
        {"0xFFFFFFFF assets, empty body", 128, {magic, v8, body128, {88, {0xFF, 0xFF, 0xFF, 0xFF}}},
         "rpak offset 0 is past the body"},
        {"0xFFFFFFFF assets, 16-byte body", 144, {magic, v8, {48, {0x90}}, {88, {0xFF, 0xFF, 0xFF, 0xFF}}},
         "rpak offset 16 is past the body"},
        {"a raw body past the file", 130, {magic, v8, {48, {0x90}}, {72, {0x04}}}, "rpak chunk 0 runs past the file"},
        {"a page that ends at the body's end", 140, {magic, v8, {48, {0x8C}}, {78, {0x01}}}, "opened"},
        {"a page past the body", 140, {magic, v8, {48, {0x8C}}, {78, {0x01}}, {136, {0x01}}},
         "rpak pages run 1 B past its 12 B body"},
    };
    for (const HeaderCase& c : cases) {
        Bytes b(c.size);
        for (const Row& r : c.rows)
            for (std::size_t i = 0; i < r.bytes.size(); ++i)
                if (r.offset + i < b.size()) b[r.offset + i] = std::byte(r.bytes[i]);
        auto p = write(dir, "h.rpak", b);
        EXPECT_EQ(open_error(p), c.expected) << c.what;
    }
}

TEST(ApexRpakHeader, ExactlyTheHeaderOpensEmpty) {
    platform::testutil::TempDir dir;
    Bytes b = fixture::from_rows(128, {{0, {0x52, 0x50, 0x61, 0x6B}}, {4, {0x08, 0x00}}, {6, {0x00, 0x00}},
                                       {48, {0x80, 0, 0, 0, 0, 0, 0, 0}}});
    auto pak = open_rpak(write(dir, "e.rpak", b), kLimit);
    ASSERT_TRUE(pak) << pak.error().to_string();
    ASSERT_EQ(pak->chunks.size(), 1u);
    EXPECT_EQ(pak->chunks[0].span, (trovex::SeekChunk{0, 0, 0, 0}));
    EXPECT_TRUE(pak->assets.empty());
    EXPECT_TRUE(pak->pages.empty());
    EXPECT_TRUE(pak->starpak_names.empty());
    EXPECT_EQ(pak->name, "e.rpak");
    EXPECT_EQ(pak->compressed_length, 0u);
    // A zero-length read succeeds anywhere, even past the body.
    auto r = read_rpak_bytes(*pak, 5000, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 0u);
    EXPECT_EQ(read_rpak_bytes(*pak, 0, 1).error().to_string(), "rpak offset 0 is past the body");
    EXPECT_EQ(read_rpak_chunk(*pak, 1).error().to_string(), "rpak has no chunk 1");
}

// One page and one asset, every byte of the body spelled out.
TEST(ApexRpakHeader, TablesLaidOutByteByByte) {
    platform::testutil::TempDir dir;
    // Body: name block "s.starpak\0" (10), one page entry (12), one asset (80),
    // then the page's 8 bytes: 110 bytes, decompressed_size 238 = 0xEE.
    Bytes file = fixture::from_rows(
        238, {
                 {0, {0x52, 0x50, 0x61, 0x6B}},
                 {4, {0x08, 0x00}},
                 {48, {0xEE}},
                 {72, {0x0A, 0x00}},  // starpak_names_size 10
                 {78, {0x01, 0x00}},  // one page
                 {88, {0x01, 0, 0, 0}},  // one asset
                 {128, {'s', '.', 's', 't', 'a', 'r', 'p', 'a', 'k', 0}},
                 // page entry: segment 3, 4 bytes not read, size 8
                 {138, {0x03, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0x08, 0, 0, 0}},
                 // asset entry at body offset 22 (file 150)
                 {150, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},  // guid
                 {158, {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}},  // not read
                 {166, {0x00, 0, 0, 0, 0x02, 0, 0, 0}},                    // header pointer (0, 2)
                 {174, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // data pointer null
                 {182, {0x00, 0x30, 0, 0, 0, 0, 0, 0}},                    // starpak offset 0x3000
                 {190, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // optional: -1
                 {206, {0x38, 0, 0, 0}},                                   // word_38
                 {214, {0x40, 0x00}},                                      // word_40
                 {218, {0x44, 0, 0, 0}},                                   // word_44
                 {222, {0x07, 0xBB, 0xBB, 0xBB}},                          // version 7
                 {226, {'w', 'r', 'a', 'p'}},                              // type
                 {230, {'h', 'i', '!', 0, 'x', 'y', 'z', 'w'}},            // page 0
             });
    auto pak = open_rpak(write(dir, "t.rpak", file), kLimit);
    ASSERT_TRUE(pak) << pak.error().to_string();
    EXPECT_EQ(pak->starpak_names, std::vector<std::string>{"s.starpak"});
    ASSERT_EQ(pak->pages.size(), 1u);
    EXPECT_EQ(pak->pages[0], (RpakPage{102, 3, 8}));
    ASSERT_EQ(pak->assets.size(), 1u);
    const RpakAsset& a = pak->assets[0];
    EXPECT_EQ(a.guid, 0x1122334455667788u);
    EXPECT_EQ(a.header, (PagePointer{0, 2}));
    EXPECT_TRUE(a.data.is_null());
    EXPECT_EQ(a.starpak_offset, 0x3000);
    EXPECT_EQ(a.optional_starpak_offset, -1);
    EXPECT_EQ(a.word_38, 0x38u);
    EXPECT_EQ(a.word_40, 0x40u);
    EXPECT_EQ(a.word_44, 0x44u);
    EXPECT_EQ(a.version, 7u);
    EXPECT_EQ(asset_type_text(a), "wrap");
    EXPECT_EQ(a.type, asset_type_code("wrap"));
    auto text = rpak_read_cstr(*pak, a.header);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "!");
    auto bytes = rpak_read_at(*pak, PagePointer{0, 4}, 4);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(to_bytes(bytes->bytes()), fixture::text("xyzw"));
    EXPECT_TRUE(bytes->is_borrowed());
    RpakAsset odd = a;
    odd.type = 0xFF414141;
    EXPECT_EQ(asset_type_text(odd), "????");
}

// ---- Tables through the writer ------------------------------------------------

TEST(ApexRpakTables, PagesStartAfterTheSkippedBlocks) {
    platform::testutil::TempDir dir;
    for (std::uint32_t count_64 : {0u, 2u}) {
        fixture::PakSpec spec;
        spec.starpak_names = {"paks\\Win64\\a.starpak", "b.starpak"};
        spec.optional_starpak_names = {"paks/Win64/c_opt.starpak"};
        spec.segments = {{1, 2, 300}, {4, 5, 600}};
        spec.count_54 = 3;
        spec.count_60 = 2;
        spec.count_64 = count_64;
        spec.count_68 = 5;
        spec.count_74 = 7;
        spec.count_78 = 9;
        spec.tail_words = {11, 0xFFFFFFFFFFFFFFFFull};
        spec.add_page(fixture::text("first page"), 1);
        spec.add_page(fixture::text("second"), 0);
        fixture::AssetSpec asset;
        asset.guid = 42;
        asset.header = {1, 0};
        asset.type = asset_type_code("txtr");
        asset.version = 10;
        spec.assets.push_back(asset);
        const Bytes body = fixture::pak_body(spec);
        auto pak = open_rpak(write(dir, "p.rpak", fixture::rpak_file(spec)), kLimit);
        ASSERT_TRUE(pak) << pak.error().to_string();
        EXPECT_EQ(pak->starpak_names, (std::vector<std::string>{"a.starpak", "b.starpak"}));
        EXPECT_EQ(pak->optional_starpak_names, std::vector<std::string>{"c_opt.starpak"});
        EXPECT_EQ(pak->segments, (std::vector<RpakSegment>{{1, 2, 300}, {4, 5, 600}}));
        EXPECT_EQ(pak->tail_words, (std::vector<std::uint64_t>{11, 0xFFFFFFFFFFFFFFFFull}));
        // names 31 + 25, segments 32, pages 24, count_54 24, asset 80, tail 16,
        // count_60 8, count_74 7, count_78 9, and count_64's 8 + 5 only when set.
        const std::uint64_t first = 56 + 32 + 24 + 24 + 80 + 16 + 8 + 7 + 9 + (count_64 ? 8 + 5 : 0);
        ASSERT_EQ(pak->pages.size(), 2u);
        EXPECT_EQ(pak->pages[0], (RpakPage{first, 1, 10}));
        EXPECT_EQ(pak->pages[1], (RpakPage{first + 10, 0, 6}));
        EXPECT_EQ(body.size(), first + 16);
        auto second = rpak_read_at(*pak, PagePointer{1, 0}, 6);
        ASSERT_TRUE(second);
        EXPECT_EQ(to_bytes(second->bytes()), fixture::text("second"));
        ASSERT_EQ(pak->assets.size(), 1u);
        EXPECT_EQ(pak->assets[0].guid, 42u);
        EXPECT_EQ(pak->header.count_68, 5u);
    }
}

TEST(ApexRpakTables, NameBlocks) {
    // a, NUL, NUL, paks\Win64\b.starpak (no NUL at its end)
    Bytes block = fixture::text(std::string("a\0\0paks\\Win64\\b.starpak", 23));
    EXPECT_EQ(parse_name_list(block), (std::vector<std::string>{"a", "b.starpak"}));
    EXPECT_TRUE(parse_name_list({}).empty());
    Bytes odd = fixture::text(std::string("x/\xFF" "y\0dir/", 9));
    EXPECT_EQ(parse_name_list(odd), (std::vector<std::string>{"\xEF\xBF\xBDy", ""}));
}

// ---- Page pointers and texts -------------------------------------------------

TEST(ApexRpakReads, PagePointersAndTexts) {
    platform::testutil::TempDir dir;
    fixture::PakSpec spec;
    spec.add_page(fixture::text("0123456789"));
    Bytes long_text(1500, std::byte{'q'});
    spec.add_page(long_text);
    spec.add_page(fixture::text(std::string("ok\0rest", 7)));
    auto pak = open_rpak(write(dir, "r.rpak", fixture::rpak_file(spec)), kLimit);
    ASSERT_TRUE(pak) << pak.error().to_string();

    auto at_end = rpak_read_at(*pak, PagePointer{0, 10}, 0);
    ASSERT_TRUE(at_end);
    EXPECT_EQ(at_end->size(), 0u);
    EXPECT_EQ(rpak_read_at(*pak, PagePointer{0, 11}, 0).error().to_string(),
              "page pointer reaches 11 into a 10 B page");
    EXPECT_EQ(rpak_read_at(*pak, PagePointer{3, 0}, 1).error().to_string(), "page pointer names page 3 of 3");
    EXPECT_EQ(rpak_read_at(*pak, PagePointer{0xFFFFFFFF, 0}, 1).error().to_string(),
              "a null page pointer was followed");
    EXPECT_EQ(rpak_read_cstr(*pak, PagePointer{0, 0xFFFFFFFF}).error().to_string(),
              "a null page pointer was followed");
    // The read's end is bounded by the body only: page 0's pointer reads into page 1.
    auto over = rpak_read_at(*pak, PagePointer{0, 8}, 4);
    ASSERT_TRUE(over);
    EXPECT_EQ(to_bytes(over->bytes()), fixture::text("89qq"));

    auto cut = rpak_read_cstr(*pak, PagePointer{1, 0});
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, std::string(1024, 'q'));
    auto tail = rpak_read_cstr(*pak, PagePointer{1, 1000});
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, std::string(500, 'q'));
    auto ok = rpak_read_cstr(*pak, PagePointer{2, 0});
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "ok");
    auto empty = rpak_read_cstr(*pak, PagePointer{2, 7});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
}

// ---- Bodies in chunks --------------------------------------------------------

// Three restart blocks: 0x40000 raw bytes, 0x40000 bytes of 0x5A, 1000 raw bytes.
struct ThreeBlocks {
    Bytes body;
    Bytes stream;
};

const ThreeBlocks& three_blocks() {
    static const ThreeBlocks t = [] {
        ThreeBlocks t;
        Bytes a = fixture::pattern(0x40000, 1);
        Bytes c = fixture::pattern(1000, 2);
        t.body = a;
        t.body.resize(0x80000, std::byte{0x5A});
        t.body.insert(t.body.end(), c.begin(), c.end());
        for (const Bytes& b : {fixture::kraken_uncompressed_block(a, true), fixture::kraken_memset_block(0x5A, true),
                               fixture::kraken_uncompressed_block(c, true)})
            t.stream.insert(t.stream.end(), b.begin(), b.end());
        return t;
    }();
    return t;
}

TEST(ApexRpakChunks, ReadsAcrossChunkBordersMatchTheBody) {
    platform::testutil::TempDir dir;
    const ThreeBlocks& t = three_blocks();
    const fixture::PakSpec none;
    Bytes raw = fixture::rpak_header(none, 0, t.body.size(), t.body.size());
    raw.insert(raw.end(), t.body.begin(), t.body.end());
    const Bytes kraken_stream = fixture::kraken_spans(t.body, 0x40000);

    auto built = open_rpak(write(dir, "built.rpak", fixture::rpak_file_with_stream(none, t.stream, t.body.size())),
                           kLimit);
    auto plain = open_rpak(write(dir, "raw.rpak", raw), kLimit);
    auto kraken = open_rpak(write(dir, "kraken.rpak", fixture::rpak_file_with_stream(none, kraken_stream, t.body.size())),
                            kLimit);
    ASSERT_TRUE(built) << built.error().to_string();
    ASSERT_TRUE(plain) << plain.error().to_string();
    ASSERT_TRUE(kraken) << kraken.error().to_string();

    // The hand-built stream's spans, from its block layout.
    ASSERT_EQ(built->chunks.size(), 3u);
    EXPECT_EQ(built->chunks[0].span, (trovex::SeekChunk{0, 0x40002, 0, 0x40000}));
    EXPECT_EQ(built->chunks[1].span, (trovex::SeekChunk{0x40002, 0x40008, 0x40000, 0x80000}));
    EXPECT_EQ(built->chunks[2].span, (trovex::SeekChunk{0x40008, 0x40008 + 1002, 0x80000, 0x80000 + 1000}));
    EXPECT_EQ(kraken->chunks.size(), 3u);
    ASSERT_EQ(plain->chunks.size(), 1u);

    const std::uint64_t n = t.body.size();
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t border : {std::uint64_t{0}, std::uint64_t{0x40000}, std::uint64_t{0x80000}, n})
        for (std::uint64_t d = 0; d <= 24; ++d) {
            if (border >= d) offsets.push_back(border - d);
            if (border + d < n) offsets.push_back(border + d);
        }
    const std::vector<std::uint64_t> lengths = {1, 2, 3, 5, 8, 13, 24, 25, 49, 0x40000, 0x40001, 0x80000};
    for (const Rpak* pak : {&*built, &*plain, &*kraken}) {
        for (std::uint64_t o : offsets)
            for (std::uint64_t len : lengths) {
                if (o + len > n) continue;
                auto r = read_rpak_bytes(*pak, o, len);
                ASSERT_TRUE(r) << pak->name << " " << o << "+" << len << ": " << r.error().to_string();
                ASSERT_EQ(to_bytes(r->bytes()), slice(t.body, o, len)) << pak->name << " " << o << "+" << len;
                // Borrowed inside one chunk, owned across chunks.
                std::size_t c = 0;
                while (!(pak->chunks[c].span.output_start <= o && o < pak->chunks[c].span.output_end)) ++c;
                EXPECT_EQ(r->is_borrowed(), o + len <= pak->chunks[c].span.output_end);
            }
        auto whole = read_rpak_bytes(*pak, 0, n);
        ASSERT_TRUE(whole);
        EXPECT_EQ(to_bytes(whole->bytes()), t.body);
        EXPECT_EQ(read_rpak_bytes(*pak, n - 1, 2).error().to_string(), fmt::format("rpak offset {} is past the body", n));
        EXPECT_EQ(read_rpak_bytes(*pak, n, 1).error().to_string(), fmt::format("rpak offset {} is past the body", n));
        EXPECT_EQ(read_rpak_bytes(*pak, 5, UINT64_MAX).error().to_string(),
                  fmt::format("rpak read of {} B at 5 runs past its chunk", UINT64_MAX));
    }
}

// Reads at page pointers give the body's bytes whatever the chunk layout:
// spans of one power-of-two size (each chunk found from the offset alone),
// spans of two sizes (found by search), restart blocks and a raw body; before the
// chunks are decoded and after, a read inside a chunk borrowed and one across
// chunks owned; two paks read in turn on one thread.
TEST(ApexRpakReads, PageReadsMatchTheBodyOnEveryChunkLayout) {
    platform::testutil::TempDir dir;
    fixture::PakSpec spec;
    const std::uint32_t page = spec.add_page(fixture::text_like(0xC0000 + 1000, 3));
    const Bytes body = fixture::pak_body(spec);
    std::vector<Rpak> paks;
    const auto add = [&](const char* name, const Bytes& file) {
        auto pak = open_rpak(write(dir, name, file), kLimit);
        ASSERT_TRUE(pak) << name << ": " << pak.error().to_string();
        paks.push_back(std::move(*pak));
    };
    add("pow2.rpak", fixture::rpak_file_with_stream(spec, fixture::kraken_spans(body, 0x40000), body.size()));
    Bytes mixed = fixture::kraken_spans(std::span(body).first(0x80000), 0x80000);
    const Bytes rest = fixture::kraken_spans(std::span(body).subspan(0x80000), 0x40000);
    mixed.insert(mixed.end(), rest.begin(), rest.end());
    add("mixed.rpak", fixture::rpak_file_with_stream(spec, mixed, body.size()));
    add("blocks.rpak", fixture::rpak_file(spec, {.form = fixture::BodyForm::Uncompressed}));
    add("raw.rpak", fixture::rpak_file(spec));
    ASSERT_EQ(paks.size(), 4u);
    EXPECT_EQ(paks[0].chunk_shift, 18);
    EXPECT_EQ(paks[1].chunk_shift, Rpak::kNoChunkShift);
    const RpakPage& p0 = paks[0].pages.at(page);
    // Offsets in the page: its ends and either side of the chunks' borders.
    const auto in_page = [&](std::uint64_t body) { return static_cast<std::uint32_t>(body - p0.body_offset); };
    std::vector<std::uint32_t> offsets = {0,       1, in_page(0x40000) - 3, in_page(0x40000), in_page(0x60000),
                                          in_page(0x80000) - 1, 0x5FFF0, 0x7FFF0, p0.size - 96, p0.size - 1};
    for (std::uint32_t k = 0; k < 40; ++k) offsets.push_back((k * 2654435761u) % (p0.size - 96));
    for (int round = 0; round < 2; ++round)
        for (const std::uint32_t o : offsets)
            for (Rpak& pak : paks) {
                const RpakPage& pg = pak.pages.at(page);
                const std::uint64_t length = std::min<std::uint64_t>(96, pg.size - o);
                auto r = rpak_read_at(pak, PagePointer{page, o}, length);
                ASSERT_TRUE(r) << pak.name << " " << o << ": " << r.error().to_string();
                ASSERT_EQ(to_bytes(r->bytes()), slice(body, pg.body_offset + o, length)) << pak.name << " " << o;
                const std::uint64_t at = pg.body_offset + o;
                std::size_t c = 0;
                while (!(pak.chunks[c].span.output_start <= at && at < pak.chunks[c].span.output_end)) ++c;
                EXPECT_EQ(r->is_borrowed(), at + length <= pak.chunks[c].span.output_end) << pak.name << " " << o;
            }
    for (Rpak& pak : paks) {
        EXPECT_EQ(rpak_read_at(pak, PagePointer{page, p0.size + 1}, 1).error().to_string(),
                  fmt::format("page pointer reaches {} into a {} B page", p0.size + 1, p0.size));
        EXPECT_EQ(rpak_read_at(pak, PagePointer{page + 1, 0}, 1).error().to_string(),
                  fmt::format("page pointer names page {} of {}", page + 1, page + 1));
        EXPECT_TRUE(rpak_read_at(pak, PagePointer{page, p0.size}, 0));
    }
}

TEST(ApexRpakChunks, CellsDoNotDependOnTheThreadCount) {
    platform::testutil::TempDir dir;
    const Bytes body = fixture::text_like(8 * 0x40000 + 777, 5);
    const auto path = write(dir, "k.rpak", fixture::rpak_file_with_stream({}, fixture::kraken_spans(body, 0x40000), body.size()));
    auto one = open_rpak(path, kLimit);
    auto eight = open_rpak(path, kLimit);
    ASSERT_TRUE(one && eight);
    ASSERT_EQ(one->chunks.size(), 9u);
    const Rpak* a[] = {&*one};
    const Rpak* b[] = {&*eight};
    platform::pool::with_threads(1, [&] { ASSERT_TRUE(decode_all_rpaks(a, kLimit)); });
    platform::pool::with_threads(8, [&] { ASSERT_TRUE(decode_all_rpaks(b, kLimit)); });
    Bytes joined;
    for (std::size_t i = 0; i < one->chunks.size(); ++i) {
        const Bytes* x = one->cells[i].get();
        const Bytes* y = eight->cells[i].get();
        ASSERT_TRUE(x && y);
        EXPECT_EQ(*x, *y);
        joined.insert(joined.end(), x->begin(), x->end());
    }
    EXPECT_EQ(joined, body);
}

TEST(ApexRpakChunks, RacingThreadsShareOneCell) {
    platform::testutil::TempDir dir;
    const Bytes body = fixture::text_like(3 * 0x40000, 9);
    const auto path = write(dir, "race.rpak", fixture::rpak_file_with_stream({}, fixture::kraken_spans(body, 0x40000), body.size()));
    for (int round = 0; round < 10; ++round) {
        auto pak = open_rpak(path, kLimit);
        ASSERT_TRUE(pak);
        std::latch start(8);
        std::vector<const std::byte*> seen(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                auto r = read_rpak_chunk(*pak, 1);
                seen[t] = r ? r->data() : nullptr;
            });
        for (auto& th : threads) th.join();
        const Bytes* cell = pak->cells[1].get();
        ASSERT_TRUE(cell);
        EXPECT_EQ(*cell, slice(body, 0x40000, 0x40000));
        for (const std::byte* p : seen) EXPECT_EQ(p, cell->data());
    }
}

// A Kraken pak whose chunk 1 has its compressed payload zeroed: the seek walk
// (headers only) still finds the spans, the decode of chunk 1 fails.
struct Damaged {
    Bytes body;
    Bytes good;
    Bytes bad;
    trovex::SeekChunk span;
};

Damaged damaged_pak(const std::filesystem::path& scratch) {
    Damaged d;
    d.body = fixture::text_like(3 * 0x40000, 3);
    d.good = fixture::rpak_file_with_stream({}, fixture::kraken_spans(d.body, 0x40000), d.body.size());
    fixture::write_file(scratch, d.good);
    auto pak = open_rpak(scratch, kLimit);
    d.span = pak.value().chunks.at(1).span;
    d.bad = d.good;
    for (std::uint64_t i = 128 + d.span.input_start + 5; i < 128 + d.span.input_end; ++i) d.bad[i] = std::byte{0};
    return d;
}

TEST(ApexRpakChunks, ADamagedSpanFailsAndDecodesOnALaterRead) {
    platform::testutil::TempDir dir;
    const Damaged d = damaged_pak(dir / "scratch.rpak");
    const auto path = write(dir, "d.rpak", d.bad);
    auto pak = open_rpak(path, kLimit);
    ASSERT_TRUE(pak) << pak.error().to_string();
    auto r = read_rpak_bytes(*pak, 0x40000 + 10, 5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain().at(0), "rpak chunk 1 at raw byte 262144");
    EXPECT_TRUE(r.error().to_string().starts_with("rpak chunk 1 at raw byte 262144: oodle: ")) << r.error().to_string();
    EXPECT_EQ(pak->cells[1].get(), nullptr);
    // The other chunks are unaffected.
    auto first = read_rpak_bytes(*pak, 0, 10);
    ASSERT_TRUE(first);
    EXPECT_EQ(to_bytes(first->bytes()), slice(d.body, 0, 10));
    // The failure was not kept: once the file holds the good bytes, it decodes.
    auto f = platform::File::open(path, platform::Access::ReadWrite);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write_all_at(0, d.good));
    auto again = read_rpak_bytes(*pak, 0x40000 + 10, 5);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(to_bytes(again->bytes()), slice(d.body, 0x40000 + 10, 5));
}

TEST(ApexRpakChunks, DecodeAllReportsTheFirstFailureInPakAndChunkOrder) {
    platform::testutil::TempDir dir;
    const Damaged d = damaged_pak(dir / "scratch.rpak");
    const auto good = write(dir, "good.rpak", d.good);
    const auto bad_a = write(dir, "bad_a.rpak", d.bad);
    Bytes worse = d.bad;  // chunk 2 damaged as well
    auto pak = open_rpak(good, kLimit);
    const trovex::SeekChunk s2 = pak->chunks.at(2).span;
    for (std::uint64_t i = 128 + s2.input_start + 5; i < 128 + s2.input_end; ++i) worse[i] = std::byte{0};
    const auto bad_b = write(dir, "bad_b.rpak", worse);
    for (unsigned threads : {1u, 8u}) {
        auto p0 = open_rpak(good, kLimit);
        auto p1 = open_rpak(bad_a, kLimit);
        auto p2 = open_rpak(bad_b, kLimit);
        ASSERT_TRUE(p0 && p1 && p2);
        const Rpak* paks[] = {&*p0, &*p2, &*p1};
        platform::Status s;
        platform::pool::with_threads(threads, [&] { s = decode_all_rpaks(paks, kLimit); });
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().chain().at(0), "decode " + bad_b.string()) << threads;
        EXPECT_EQ(s.error().chain().at(1), "rpak chunk 1 at raw byte 262144") << threads;
    }
}

// ---- Memory limits -----------------------------------------------------------

TEST(ApexRpakHostile, BodiesOverTheLimitAreRefusedBeforeDecoding) {
    platform::testutil::TempDir dir;
    // A few memset blocks that claim 1 TiB of body.
    Bytes stream;
    for (int i = 0; i < 4; ++i) {
        Bytes b = fixture::kraken_memset_block(0, true);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    const std::uint64_t tib = 1ull << 40;
    auto p = write(dir, "tib.rpak", fixture::rpak_file_with_stream({}, stream, tib));
    EXPECT_EQ(open_error(p), fmt::format("rpak claims {} decompressed bytes, more than the {} B this bake may use", tib, kLimit));
    // A raw body too: its single chunk would be one buffer of that size.
    Bytes raw = fixture::rpak_header({}, 0, 0, tib);
    EXPECT_EQ(open_error(write(dir, "raw.rpak", raw)),
              fmt::format("rpak claims {} decompressed bytes, more than the {} B this bake may use", tib, kLimit));

    // Paks that fit one by one but not together: nothing more is decoded
    // (the opening decoded chunk 0 for the tables).
    const ThreeBlocks& t = three_blocks();
    const auto three = write(dir, "three.rpak", fixture::rpak_file_with_stream({}, t.stream, t.body.size()));
    const std::uint64_t one = t.body.size();
    auto a = open_rpak(three, one);
    auto b = open_rpak(three, one);
    ASSERT_TRUE(a && b);
    const Rpak* both[] = {&*a, &*b};
    auto s = decode_all_rpaks(both, 2 * one - 1);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string(),
              fmt::format("the map's paks unpack to {} B, more than the {} B this bake may use", 2 * one, 2 * one - 1));
    EXPECT_EQ(a->cells[1].get(), nullptr);
    EXPECT_EQ(b->cells[2].get(), nullptr);
    EXPECT_TRUE(decode_all_rpaks(both, 2 * one));
    EXPECT_NE(b->cells[2].get(), nullptr);
}

// ---- Asset GUIDs -------------------------------------------------------------

TEST(ApexRpakGuid, TheHashOfNames) {
    EXPECT_EQ(asset_guid(""), 0u);
    EXPECT_EQ(asset_guid("abc"), 0xFDF50FA9352635DDull);
    EXPECT_EQ(asset_guid("ABC"), asset_guid("abc"));
    EXPECT_EQ(asset_guid("a\\b"), asset_guid("a/b"));
    EXPECT_EQ(asset_guid("Texture\\Models\\Wall_01.RPAK"), asset_guid("texture/models/wall_01.rpak"));
    // Four letters end no word early: the next (empty) word closes the name.
    EXPECT_NE(asset_guid("abcd"), asset_guid("abc"));
    EXPECT_NE(asset_guid("abcd"), asset_guid("abcde"));
    // A NUL ends the name.
    EXPECT_EQ(asset_guid(std::string_view("ab\0cd", 5)), asset_guid("ab"));
    EXPECT_NE(asset_guid("a/b"), asset_guid("a_b"));
}

}  // namespace
}  // namespace zemt::bake::apex
