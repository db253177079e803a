#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt/file.hpp"
#include "zemt/tests/container_testdata.hpp"
#include "zemt/tests/container_testlevel.hpp"

using namespace zemt;
using namespace zemt::testlevel;

namespace {

Bytes prefix16(std::uint32_t count) {
    Bytes p;
    for (auto b : kLevelMagic) p.push_back(static_cast<std::byte>(b));
    for (int i = 0; i < 4; ++i) p.push_back(std::byte{0});
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::byte>(count >> (8 * i)));
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout and identity

TEST(LevelLayout, WriterFloorLeavesRoomForTwoTables) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 4096}, {23, 4096}, {24, 8192}, {55, 8192}, {56, 12288}, {1015, 131072}, {1016, 135168}};
    for (auto [n, floor] : cases) {
        EXPECT_EQ(payload_floor_for(n), floor) << n;
        EXPECT_GE(floor - 64, 2 * 64 * n + 1024) << n;
    }
}

TEST(LevelLayout, EntryAndHeaderBytes) {
    SectionEntry e = entry("geometry", 0x0102030405060708ull, 0x11, 0x22);
    e.version = 0x0203;
    e.digest[0] = 0xaa;
    e.digest[15] = 0xbb;
    Bytes b;
    encode_section_entry(e, b);
    ASSERT_EQ(b.size(), 64u);
    EXPECT_EQ(std::memcmp(b.data(), "geometry\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(b[16], std::byte{0x03});
    EXPECT_EQ(b[17], std::byte{0x02});
    EXPECT_EQ(b[18], std::byte{1});
    EXPECT_EQ(b[24], std::byte{0x08});
    EXPECT_EQ(b[31], std::byte{0x01});
    EXPECT_EQ(b[32], std::byte{0x11});
    EXPECT_EQ(b[40], std::byte{0x22});
    EXPECT_EQ(b[48], std::byte{0xaa});
    EXPECT_EQ(b[63], std::byte{0xbb});
    EXPECT_EQ(decode_section_entry(std::span<const std::byte, 64>(b.data(), 64)), e);

    LevelHeader h{0x1111, 0x2222, 3, 128, 8192, 0};
    Bytes hb;
    encode_level_header(h, hb);
    ASSERT_EQ(hb.size(), 64u);
    EXPECT_EQ(std::memcmp(hb.data(), "ZEMT\0\0\0\0", 8), 0);
    EXPECT_EQ(hb[16], std::byte{0x11});
    EXPECT_EQ(hb[25], std::byte{0x22});
    EXPECT_EQ(hb[32], std::byte{3});
    EXPECT_EQ(hb[40], std::byte{128});
    EXPECT_EQ(hb[49], std::byte{0x20});
}

TEST(LevelLayout, TagRules) {
    struct Case {
        std::array<std::uint8_t, 16> tag;
        TagFault fault;
    };
    auto t = [](std::string_view s) {
        std::array<std::uint8_t, 16> a{};
        std::memcpy(a.data(), s.data(), s.size());
        return a;
    };
    std::array<std::uint8_t, 16> zero_then_letter = t("abc");
    zero_then_letter[5] = 'x';
    const Case cases[] = {
        {t("geometry"), TagFault::None},
        {t("zemt.shots"), TagFault::None},
        {t("abcdefghijklmnop"), TagFault::None},  // 16 bytes, no zero
        {t("a_b-c.9"), TagFault::None},
        {t(""), TagFault::Empty},
        {zero_then_letter, TagFault::Malformed},
        {t("Geometry"), TagFault::Malformed},
        {t("a/b"), TagFault::Malformed},
        {t("a b"), TagFault::Malformed},
    };
    for (const Case& c : cases) EXPECT_EQ(check_section_tag(c.tag), c.fault) << section_tag_str(c.tag);
    EXPECT_FALSE(make_section_tag("abcdefghijklmnopq"));
    EXPECT_FALSE(make_section_tag(""));
    EXPECT_FALSE(make_section_tag("Shots"));
    EXPECT_TRUE(make_section_tag("abcdefghijklmnop"));
    EXPECT_EQ(section_tag_str(t("abcdefghijklmnop")), "abcdefghijklmnop");
    std::array<std::uint8_t, 16> high = t("ab");
    high[1] = 0xc3;
    EXPECT_EQ(section_tag_str(high), "");
    EXPECT_TRUE(is_extension_tag(t("zemt.shots")));
    EXPECT_FALSE(is_extension_tag(t("sim")));
}

TEST(LevelLayout, EmptyLevelIdentityAndTableDigest) {
    platform::testutil::TempDir dir;
    write_level(dir / "empty.zemt", {});
    auto level = LevelFile::open(dir / "empty.zemt");
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_EQ(level->header().payload_floor, 4096u);
    EXPECT_EQ(level->header().table_offset, 64u);
    EXPECT_EQ(level->header().section_count, 0u);
    EXPECT_EQ(level->identity(), blake3_u64(prefix16(0)));
    Bytes digest_input = prefix16(0);
    digest_input.resize(16 + 4032, std::byte{0});
    EXPECT_EQ(level->header().table_digest, blake3_u64(digest_input));
}

TEST(LevelLayout, IdentityCoversOnlyIdentitySectionsInTagOrder) {
    auto e = [](std::string_view tag, std::uint16_t flags, std::uint8_t d) {
        SectionEntry s = entry(tag, 4096, 10, 20, flags);
        s.digest.fill(d);
        return s;
    };
    const std::vector<SectionEntry> base = {e("sites", 1, 1), e("sim", 1, 2)};
    // "sim" sorts before "sites": fed first.
    Bytes manual = prefix16(2);
    for (const SectionEntry* s : {&base[1], &base[0]}) {
        manual.insert(manual.end(), reinterpret_cast<const std::byte*>(s->tag.data()),
                      reinterpret_cast<const std::byte*>(s->tag.data()) + 16);
        Bytes rest(2 + 6 + 8, std::byte{0});
        rest[8] = std::byte{20};
        manual.insert(manual.end(), rest.begin(), rest.end());
        manual.insert(manual.end(), reinterpret_cast<const std::byte*>(s->digest.data()),
                      reinterpret_cast<const std::byte*>(s->digest.data()) + 16);
    }
    EXPECT_EQ(level_identity(base), blake3_u64(manual));

    std::vector<SectionEntry> reordered = {base[1], base[0]};
    EXPECT_EQ(level_identity(reordered), level_identity(base));

    std::vector<SectionEntry> with_shots = base;
    with_shots.push_back(e("zemt.shots", 0, 9));
    EXPECT_EQ(level_identity(with_shots), level_identity(base));
    with_shots.back().digest.fill(7);
    EXPECT_EQ(level_identity(with_shots), level_identity(base));
    with_shots.back().flags = 1;
    EXPECT_NE(level_identity(with_shots), level_identity(base));

    std::vector<SectionEntry> bumped = base;
    bumped[0].version = 1;
    EXPECT_NE(level_identity(bumped), level_identity(base));
    EXPECT_EQ(identity_hex(0x00ab), "00000000000000ab");
}

TEST(LevelLayout, SameSectionsInAnotherOrderKeepTheIdentityNotTheTableDigest) {
    platform::testutil::TempDir dir;
    const Section a{"geometry", bytes_of("vertices"), 3, true};
    const Section b{"sim", bytes_of("colliders and doors"), 8, true};
    write_level(dir / "ab.zemt", {a, b});
    write_level(dir / "ba.zemt", {b, a});
    auto ab = LevelFile::open(dir / "ab.zemt");
    auto ba = LevelFile::open(dir / "ba.zemt");
    ASSERT_TRUE(ab && ba);
    EXPECT_EQ(ab->identity(), ba->identity());
    EXPECT_NE(ab->header().table_digest, ba->header().table_digest);
}

// ---------------------------------------------------------------------------
// Opening

TEST(LevelOpen, ReadsSectionsBack) {
    platform::testutil::TempDir dir;
    const Bytes big = testdata::level_like(9 * 1024 * 1024);
    write_level(dir / "a.zemt", {{"meta", bytes_of("meta!"), 0, true},
                                 {"geometry", big, 3, true},
                                 {"zemt.shots", bytes_of("stills"), 2, false}});
    auto level = LevelFile::open(dir / "a.zemt");
    ASSERT_TRUE(level) << level.error().to_string();
    ASSERT_EQ(level->entries().size(), 3u);
    const SectionEntry* geo = level->find("geometry");
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->version, 3);
    auto contents = fetch_section_payload(*level, *geo);
    ASSERT_TRUE(contents) << contents.error().to_string();
    EXPECT_TRUE(*contents == big);
    EXPECT_EQ(level->find("textures"), nullptr);
    EXPECT_EQ(level->find("Bad/Tag"), nullptr);

    auto ext = read_extension_sections(*level);
    ASSERT_TRUE(ext) << ext.error().to_string();
    ASSERT_EQ(ext->size(), 1u);
    EXPECT_EQ((*ext)[0], (ExtensionSection{"zemt.shots", bytes_of("stills"), 2, false}));
}

TEST(LevelOpen, ExtensionSectionsSkipTheWriterOwnedOnesAndKeepTableOrder) {
    platform::testutil::TempDir dir;
    write_level(dir / "a.zemt", {{"zemt.shots", bytes_of("s"), 0, false},
                                 {"zemt.assets", bytes_of("store"), 0, false},
                                 {"meta", bytes_of("m"), 0, true},
                                 {"zemt.blobs", bytes_of("b"), 0, false},
                                 {"zemt.packs", bytes_of("p"), 0, false},
                                 {"game.notes", bytes_of("n"), 4, true}});
    auto level = LevelFile::open(dir / "a.zemt");
    ASSERT_TRUE(level) << level.error().to_string();
    auto ext = read_extension_sections(*level);
    ASSERT_TRUE(ext);
    ASSERT_EQ(ext->size(), 2u);
    EXPECT_EQ((*ext)[0].tag, "zemt.shots");
    EXPECT_EQ((*ext)[1], (ExtensionSection{"game.notes", bytes_of("n"), 4, true}));
}

TEST(LevelOpen, DamagedSectionFailsWhenReadWithItsTag) {
    platform::testutil::TempDir dir;
    auto entries = write_level(dir / "a.zemt", {{"zemt.shots", bytes_of("stills"), 0, false}});
    {
        auto f = platform::File::open(dir / "a.zemt", platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        // Make the count claim a chunk with codec 9.
        Bytes bad = encode_chunk_table(std::vector<ChunkEntry>{{6, 6, 9}});
        ASSERT_TRUE(f->write_all_at(entries[0].offset + entries[0].stored - bad.size(), bad));
    }
    auto level = LevelFile::open(dir / "a.zemt");
    ASSERT_TRUE(level) << "damage inside a section is not a structural fault";
    auto r = fetch_section_payload(*level, level->entries()[0]);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "`.zemt` zemt.shots section: unknown section codec 9");
    auto unfilled = fetch_section_buffer(*level, level->entries()[0]);
    ASSERT_FALSE(unfilled);
    EXPECT_EQ(unfilled.error().to_string(), r.error().to_string());
    auto ext = read_extension_sections(*level);
    ASSERT_FALSE(ext);
    EXPECT_EQ(ext.error().to_string(), r.error().to_string());
}

// A large section is read in pieces on the pool; a file cut short after it
// was opened gives the error of reading the whole range in one read, which
// names the whole range, with any thread count.
TEST(LevelOpen, ASectionCutShortAfterOpeningGivesTheWholeRangesReadError) {
    platform::testutil::TempDir dir;
    const Bytes big = testdata::noise(20 * 1024 * 1024 + 123, 77);  // kept raw: about 20 MiB stored
    auto entries = write_level(dir / "a.zemt", {{"meta", bytes_of("m"), 0, true}, {"x.big", big, 0, false}});
    ASSERT_EQ(entries.size(), 2u);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        write_level(dir / "a.zemt", {{"meta", bytes_of("m"), 0, true}, {"x.big", big, 0, false}});
        auto level = LevelFile::open(dir / "a.zemt");
        ASSERT_TRUE(level) << level.error().to_string();
        const SectionEntry* e = level->find("x.big");
        ASSERT_NE(e, nullptr);
        ASSERT_GT(e->stored, 16u * 1024 * 1024);
        platform::pool::with_threads(threads, [&] {
            auto whole = fetch_section_payload(*level, *e);
            ASSERT_TRUE(whole) << whole.error().to_string();
            EXPECT_TRUE(*whole == big);
            // Cut inside the section's second piece, after the open.
            std::filesystem::resize_file(dir / "a.zemt", e->offset + 9 * 1024 * 1024);
            Bytes one_read(static_cast<std::size_t>(e->stored));
            auto direct = level->read_exact_at(e->offset, one_read);
            ASSERT_FALSE(direct);
            const std::string want = "`.zemt` x.big section: " + direct.error().to_string();
            auto r = fetch_section_payload(*level, *e);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().to_string(), want);
            auto b = fetch_section_buffer(*level, *e);
            ASSERT_FALSE(b);
            EXPECT_EQ(b.error().to_string(), want);
            EXPECT_NE(want.find(std::to_string(e->stored)), std::string::npos) << want;
        });
    }
}

TEST(LevelOpen, MissingAndShortFiles) {
    platform::testutil::TempDir dir;
    const auto missing = dir / "none.zemt";
    EXPECT_EQ(open_error(missing).rfind("open " + missing.string() + ": ", 0), 0u) << open_error(missing);
    RawLevel ten;
    ten.file_len = 10;
    ten.write(dir / "ten.zemt");
    const std::string e = open_error(dir / "ten.zemt");
    EXPECT_EQ(e.rfind("read " + (dir / "ten.zemt").string() + ": ", 0), 0u) << e;
}

namespace {

constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
constexpr std::uint64_t MiB = 1024ull * 1024;

struct OpenCase {
    const char* name;
    RawLevel level;
    std::string message;  // "" : opens
};

RawLevel with_header(std::uint32_t count, std::uint64_t table_offset, std::uint64_t floor) {
    RawLevel l;
    l.header.section_count = count;
    l.header.table_offset = table_offset;
    l.header.payload_floor = floor;
    l.file_len = std::max<std::uint64_t>(floor, 64);
    return l;
}

// A table whose entries are zero tags would fail the tag tests; fill one
// with valid, non-overlapping zero-length sections instead.
RawLevel with_sections(std::uint32_t count, std::uint64_t table_offset, std::uint64_t floor) {
    RawLevel l = with_header(count, table_offset, floor);
    for (std::uint32_t i = 0; i < count; ++i)
        l.entries.push_back(entry(fmt::format("s{}", i), floor, 0, 0));
    return l;
}

RawLevel one(SectionEntry e, std::uint64_t file_len) {
    RawLevel l = with_header(1, 64, 4096);
    l.entries = {e};
    l.file_len = file_len;
    return l;
}

RawLevel two(SectionEntry a, SectionEntry b, std::uint64_t file_len) {
    RawLevel l = with_header(2, 64, 4096);
    l.entries = {a, b};
    l.file_len = file_len;
    return l;
}

std::vector<OpenCase> open_cases() {
    std::vector<OpenCase> c;
    RawLevel magic = with_header(0, 64, 4096);
    magic.magic[5] = 1;
    c.push_back({"magic with a non-zero tail", magic, "not a .zemt: bad magic"});
    RawLevel other = with_header(0, 64, 4096);
    other.magic = {'Z', 'E', 'M', 'X', 0, 0, 0, 0};
    c.push_back({"other magic", other, "not a .zemt: bad magic"});
    RawLevel version = with_header(0, 64, 4096);
    version.header.format_version = 1;
    c.push_back({"version 1", version, "`.zemt` version 1, this build reads 0: re-bake the map"});
    c.push_back({"count 1025", with_header(1025, 64, 131136),
                 "`.zemt` claims 1025 sections where the format carries 1024"});
    c.push_back({"count 1024 at the largest floor", with_sections(1024, 64, 131136), ""});
    c.push_back({"largest floor", with_header(0, 64, 131136), ""});
    c.push_back({"floor past the largest", with_header(0, 64, 131200),
                 "`.zemt` payload floor 131200 is not a table boundary"});
    c.push_back({"floor not a multiple of 64", with_header(0, 64, 4100),
                 "`.zemt` payload floor 4100 is not a table boundary"});
    c.push_back({"floor below 64", with_header(0, 64, 0), "`.zemt` payload floor 0 is not a table boundary"});
    c.push_back({"floor 64, empty", with_header(0, 64, 64), ""});
    c.push_back({"table larger than the region", with_header(64, 64, 4096),
                 "`.zemt` section table of 64 does not fit the reserved region"});
    c.push_back({"table filling the region", with_sections(63, 64, 4096), ""});
    c.push_back({"table at the end of the region", with_sections(1, 4032, 4096), ""});
    c.push_back({"table running past the region", with_sections(2, 4032, 4096),
                 "`.zemt` section table at 4032 is outside the reserved region"});
    c.push_back({"table below 64", with_sections(1, 0, 4096),
                 "`.zemt` section table at 0 is outside the reserved region"});
    c.push_back({"table off the grid", with_sections(1, 100, 4096),
                 "`.zemt` section table at 100 is outside the reserved region"});
    RawLevel short_floor = with_header(0, 64, 8192);
    short_floor.file_len = 8191;
    c.push_back({"floor past the file", short_floor, "`.zemt` reserved region does not fit in the file"});
    c.push_back({"empty table, file of the floor", with_header(0, 64, 4096), ""});

    SectionEntry empty_tag = entry("", 4096, 0, 0);
    c.push_back({"empty tag", one(empty_tag, 4096), "`.zemt` section 0: a section tag is empty"});
    SectionEntry bad_tag = entry("Sim", 4096, 0, 0);
    c.push_back({"capital in a tag", two(entry("meta", 4096, 0, 0), bad_tag, 4096),
                 "`.zemt` section 1: a section tag is malformed"});
    SectionEntry gap_tag = entry("ab", 4096, 0, 0);
    gap_tag.tag[3] = 'c';
    c.push_back({"byte after the zero", one(gap_tag, 4096), "`.zemt` section 0: a section tag is malformed"});
    c.push_back({"stored past 8 GiB", one(entry("zemt.big", 4096, 8 * GiB + 1, 0, 0), 4096),
                 "`.zemt` section zemt.big claims 8589934593 B stored"});
    c.push_back({"stored at 8 GiB", one(entry("zemt.big", 4096, 8 * GiB, 0, 0), 4096 + 8 * GiB), ""});
    c.push_back({"section below the floor", one(entry("meta", 4095, 1, 1), 4096 + 1),
                 "`.zemt` section meta runs outside the file"});
    c.push_back({"section past the end", one(entry("meta", 4096, 11, 11), 4096 + 10),
                 "`.zemt` section meta runs outside the file"});
    c.push_back({"section overflowing", one(entry("meta", ~0ull - 2, 8, 8), 4096 + 10),
                 "`.zemt` section meta runs outside the file"});
    c.push_back({"section ending at the end", one(entry("meta", 4096, 10, 10), 4096 + 10), ""});
    c.push_back({"core section out of the identity", one(entry("sim", 4096, 10, 10, 0), 4096 + 10),
                 "`.zemt` core section sim is left out of the level's identity"});
    c.push_back({"extension section out of the identity", one(entry("zemt.shots", 4096, 10, 10, 0), 4096 + 10), ""});
    c.push_back({"core unpacked at its limit", one(entry("geometry", 4096, 200'000'000, 2'147'483'647), 4096 + 200'000'000), ""});
    c.push_back({"core unpacked past its limit", one(entry("geometry", 4096, 200'000'000, 2'147'483'648), 4096 + 200'000'000),
                 "`.zemt` section geometry claims 2147483648 bytes"});
    c.push_back({"extension of 3 GB in 200 MB", one(entry("zemt.shots", 4096, 200'000'000, 3'000'000'000, 0), 4096 + 200'000'000), ""});
    c.push_back({"core of 3 GB in 200 MB", one(entry("geometry", 4096, 200'000'000, 3'000'000'000), 4096 + 200'000'000),
                 "`.zemt` section geometry claims 3000000000 bytes"});
    c.push_back({"extension of 3 GB in 100 MB", one(entry("zemt.shots", 4096, 100'000'000, 3'000'000'000, 0), 4096 + 100'000'000),
                 "`.zemt` claims 3000000000 B unpacked from a 100004096 B file"});
    c.push_back({"extension unpacked at 8 GiB", one(entry("zemt.shots", 4096, 600'000'000, 8 * GiB, 0), 4096 + 600'000'000), ""});
    c.push_back({"extension unpacked past 8 GiB", one(entry("zemt.shots", 4096, 600'000'000, 8 * GiB + 1, 0), 4096 + 600'000'000),
                 "`.zemt` section zemt.shots claims 8589934593 bytes"});
    c.push_back({"repeated tag", two(entry("meta", 4096, 5, 5), entry("meta", 4101, 5, 5), 4106),
                 "`.zemt` repeats section meta"});
    c.push_back({"overlapping sections", two(entry("meta", 4096, 6, 6), entry("sim", 4101, 5, 5), 4106),
                 "`.zemt` section sim overlaps another section"});
    c.push_back({"touching sections", two(entry("meta", 4096, 5, 5), entry("sim", 4101, 5, 5), 4106), ""});
    c.push_back({"empty sections at one offset", two(entry("meta", 4096, 0, 0), entry("sim", 4096, 0, 0), 4096), ""});
    c.push_back({"empty section inside another", two(entry("meta", 4096, 10, 10), entry("sim", 4100, 0, 0), 4106),
                 "`.zemt` section sim overlaps another section"});
    // Unpacked total: at most 16 x used + 256 MiB.
    c.push_back({"total unpacked at its cap", one(entry("zemt.x", 4096, 10, 16 * 4106 + 256 * MiB, 0), 4106), ""});
    c.push_back({"total unpacked past its cap", one(entry("zemt.x", 4096, 10, 16 * 4106 + 256 * MiB + 1, 0), 4106),
                 fmt::format("`.zemt` claims {} B unpacked from a 4106 B file", 16 * 4106 + 256 * MiB + 1)});
    // Three extension sections within their own limit but past 16 GiB in all.
    RawLevel many = with_header(3, 64, 4096);
    many.entries = {entry("zemt.a", 4096, 1100 * MiB, 8 * GiB, 0), entry("zemt.b", 4096 + 1100 * MiB, 1, 8 * GiB, 0),
                    entry("zemt.c", 4097 + 1100 * MiB, 1, 1, 0)};
    many.file_len = 4098 + 1100 * MiB;
    RawLevel at_cap = many;
    at_cap.entries[2].unpacked = 0;
    c.push_back({"total unpacked at 16 GiB", at_cap, ""});
    c.push_back({"total unpacked past 16 GiB", many,
                 fmt::format("`.zemt` claims {} B unpacked from a {} B file", 16 * GiB + 1, 4098 + 1100 * MiB)});
    // Unreferenced bytes: 1 MiB below 16 MiB of used space, a sixteenth above.
    c.push_back({"1 MiB unreferenced", one(entry("meta", 4096, 10, 10), 4106 + MiB), ""});
    c.push_back({"1 MiB + 1 unreferenced", one(entry("meta", 4096, 10, 10), 4106 + MiB + 1),
                 fmt::format("`.zemt` carries {} B no section refers to", MiB + 1)});
    c.push_back({"a sixteenth unreferenced", one(entry("zemt.x", 4096, 32 * MiB - 4096, 0, 0), 32 * MiB + 2 * MiB), ""});
    c.push_back({"a sixteenth + 1 unreferenced", one(entry("zemt.x", 4096, 32 * MiB - 4096, 0, 0), 32 * MiB + 2 * MiB + 1),
                 fmt::format("`.zemt` carries {} B no section refers to", 2 * MiB + 1)});
    return c;
}

}  // namespace

TEST(LevelOpen, StructuralTestsNameThePathAndTheFault) {
    platform::testutil::TempDir dir;
    for (OpenCase& c : open_cases()) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "case.zemt";
        c.level.write(path);
        const std::string got = open_error(path);
        if (c.message.empty()) {
            EXPECT_EQ(got, "<ok>");
        } else {
            EXPECT_EQ(got, path.string() + ": " + c.message);
        }
        std::filesystem::remove(path);
    }
}

TEST(LevelOpen, TableAtAnyBoundaryIsRead) {
    platform::testutil::TempDir dir;
    RawLevel l = with_header(2, 4096 - 128, 4096);
    l.entries = {entry("meta", 4096, 5, 5), entry("zemt.shots", 4101, 3, 3, 0)};
    l.file_len = 4104;
    l.write(dir / "a.zemt");
    auto level = LevelFile::open(dir / "a.zemt");
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_EQ(level->entries(), l.entries);
    EXPECT_EQ(level->file_len(), 4104u);
}

TEST(LevelOpen, DamagedHeadersAndTablesGiveErrorsNeverCrashes) {
    platform::testutil::TempDir dir;
    const auto good_path = dir / "good.zemt";
    auto entries = write_level(good_path, {{"meta", bytes_of("meta"), 0, true},
                                           {"geometry", testdata::level_like(300'000), 3, true},
                                           {"zemt.shots", testdata::noise(5000), 0, false}});
    auto good = platform::read_file(good_path, 1 << 30);
    ASSERT_TRUE(good);
    const std::size_t table_end = 64 + 64 * entries.size();
    std::uint64_t x = 99;
    int opened = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes bad = *good;
        for (int flips = 0; flips < 1 + round % 4; ++flips) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            const std::size_t at = static_cast<std::size_t>(x >> 33) % table_end;
            bad[at] = static_cast<std::byte>(x >> 7);
        }
        const auto path = dir / "bad.zemt";
        ASSERT_TRUE(platform::write_file_atomic(path, bad));
        auto level = LevelFile::open(path);
        if (!level) {
            ++refused;
            EXPECT_EQ(level.error().to_string().rfind(path.string() + ": ", 0), 0u) << level.error().to_string();
            continue;
        }
        ++opened;
        // What opens can be read section by section without surprises.
        for (const SectionEntry& e : level->entries()) {
            EXPECT_LE(e.end(), level->file_len());
            auto r = fetch_section_payload(*level, e);
            if (r) {
                EXPECT_EQ(r->size(), e.unpacked);
            }
            auto unfilled = fetch_section_buffer(*level, e);
            ASSERT_EQ(static_cast<bool>(unfilled), static_cast<bool>(r));
            if (r) {
                EXPECT_TRUE(std::equal(r->begin(), r->end(), unfilled->data()));
            } else {
                EXPECT_EQ(unfilled.error().to_string(), r.error().to_string());
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(opened, 0);
}
