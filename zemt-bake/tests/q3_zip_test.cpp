// The zip reader against archives written here from the format's definition.

#include <gtest/gtest.h>

#include "platform/log.hpp"
#include "platform/memory.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace zb = zemt::bake;
using namespace q3test;

namespace {

zb::Pk3ArchivePtr open_bytes(const Bytes& zip, std::string label = "mem.zip") {
    auto a = zb::pk3_open(std::move(label), zb::Pk3BytesBacking{zip});
    EXPECT_TRUE(a) << a.error().to_string();
    return a ? *a : nullptr;
}

std::string open_error(const Bytes& zip) {
    auto a = zb::pk3_open("mem.zip", zb::Pk3BytesBacking{zip});
    return a ? std::string("opened") : a.error().to_string();
}

std::string read_error(const zb::Pk3Archive& a, std::string_view name) {
    auto r = zb::pk3_read_entry(a, name);
    return r ? std::string("read ") + std::to_string(r->size()) + " bytes" : r.error().to_string();
}

std::uint32_t le32_at(const Bytes& b, std::size_t at) {
    return std::to_integer<std::uint32_t>(b[at]) | (std::to_integer<std::uint32_t>(b[at + 1]) << 8) |
           (std::to_integer<std::uint32_t>(b[at + 2]) << 16) | (std::to_integer<std::uint32_t>(b[at + 3]) << 24);
}

std::string big_text(std::size_t n) {
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i * 7 + i / 13) % 26));
    return s;
}

}  // namespace

TEST(Q3Zip, ReadsStoredDeflateAndLzmaEntriesFromMemoryAndFile) {
    const std::string text = big_text(200000);
    Bytes zip = make_zip({stored("Scripts/Base.shader", "textures/a { }"), deflated("maps/q3dm1.bsp", text),
                          lzma("levelshots\\q3dm1.tga", text)});
    platform::testutil::TempDir dir;
    const auto path = dir / "pak0.pk3";
    ASSERT_TRUE(platform::write_file_atomic(path, zip));
    auto from_file = zb::open_zip(path);
    ASSERT_TRUE(from_file) << from_file.error().to_string();
    EXPECT_EQ((*from_file)->label, path.string());
    for (const auto& a : {open_bytes(zip), *from_file}) {
        ASSERT_TRUE(a);
        EXPECT_EQ(a->entries.size(), 3u);
        for (auto [name, want] : {std::pair<const char*, std::string>{"scripts/base.shader", "textures/a { }"},
                                  {"MAPS\\Q3DM1.BSP", text},
                                  {"/levelshots/./q3dm1.tga", text}}) {
            auto r = zb::pk3_read_entry(*a, name);
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(to_string(*r), want) << name;
        }
        EXPECT_TRUE(zb::pk3_contains(*a, "Maps/Q3DM1.bsp"));
        EXPECT_FALSE(zb::pk3_contains(*a, "maps/q3dm2.bsp"));
        EXPECT_EQ(read_error(*a, "maps/Q3DM2.bsp"), a->label + ": no entry maps/Q3DM2.bsp");
    }
}

TEST(Q3Zip, OpenRefusesBrokenArchivesWithTheirMessages) {
    Bytes one = make_zip({stored("a.txt", "hello")});
    const std::size_t end_at = one.size() - 22;

    Bytes total_ffff = make_zip({stored("a.txt", "hello")}, {.total_entries = 0xFFFF});
    Bytes offset_ffff = one;
    put_at32(offset_ffff, end_at + 16, 0xFFFFFFFF);
    Bytes locator = make_zip({stored("a.txt", "hello")}, {.zip64_locator = true});
    Bytes past = one;
    put_at32(past, end_at + 12, 1000);
    const std::uint32_t dir_at = static_cast<std::uint32_t>(end_at - (46 + 5 + 7));
    Bytes bad_sig = one;
    bad_sig[dir_at] = std::byte{0};
    Bytes more_entries = make_zip({stored("a.txt", "hello")}, {.total_entries = 2});
    // The directory claims only the first 40 bytes of its record.
    Bytes cut_field = one;
    put_at32(cut_field, end_at + 12, 40);
    Bytes cut_name = one;
    put_at32(cut_name, end_at + 12, 48);
    Bytes no_end(100, std::byte{'x'});

    struct Case {
        const char* what;
        Bytes zip;
        std::string message;
    } cases[] = {
        {"21 bytes", Bytes(21, std::byte{0x50}), "mem.zip: 21 bytes is too short to be a zip"},
        {"no end record", no_end, "mem.zip: no zip end-of-central-directory"},
        {"65535 entries", total_ffff, "mem.zip: zip64 is not supported"},
        {"offset 0xFFFFFFFF", offset_ffff, "mem.zip: zip64 is not supported"},
        {"zip64 locator", locator, "mem.zip: zip64 is not supported"},
        {"directory past the file", past,
         fmt::format("mem.zip: the central directory at {}+1000 runs past the {} byte file", dir_at, one.size())},
        {"bad record signature", bad_sig, "mem.zip: bad central directory entry"},
        {"more entries than records", more_entries,
         "mem.zip: the end record claims 2 entries, the central directory holds 1"},
        {"field past the directory", cut_field, "truncated zip at 42"},
        {"name past the directory", cut_name, "mem.zip: truncated entry name"},
    };
    for (const auto& c : cases) EXPECT_EQ(open_error(c.zip), c.message) << c.what;

    // 65534 entries are walked rather than refused (and run out of records here).
    EXPECT_EQ(open_error(make_zip({stored("a.txt", "hello")}, {.total_entries = 0xFFFE})),
              "mem.zip: the end record claims 65534 entries, the central directory holds 1");
}

TEST(Q3Zip, EndRecordSearchAndDirectoryRules) {
    // A bare end record is an empty archive.
    Bytes empty = make_zip({});
    ASSERT_EQ(empty.size(), 22u);
    auto a = open_bytes(empty);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->entries.empty());
    EXPECT_EQ(read_error(*a, "x"), "mem.zip: no entry x");

    // A comment after the end record; a second end record signature inside
    // the comment is the one nearest the end and is taken.
    Bytes with_comment = make_zip({stored("a.txt", "hello")}, {.comment = std::string(60000, 'c')});
    a = open_bytes(with_comment);
    ASSERT_TRUE(a);
    EXPECT_EQ(to_string(*zb::pk3_read_entry(*a, "a.txt")), "hello");
    std::string fake = "PK\x05\x06" + std::string(18, '\0');  // zero entries, empty directory
    Bytes two_ends = make_zip({stored("a.txt", "hello")}, {.comment = "x" + fake});
    a = open_bytes(two_ends);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->entries.empty());

    // Fewer entries in the end record than records: only the first is indexed.
    Bytes two = make_zip({stored("a.txt", "A"), stored("b.txt", "B")}, {.total_entries = 1});
    a = open_bytes(two);
    ASSERT_TRUE(a);
    EXPECT_TRUE(zb::pk3_contains(*a, "a.txt"));
    EXPECT_FALSE(zb::pk3_contains(*a, "b.txt"));

    // Same key twice: the later record wins. Folders are not indexed, an
    // empty name is; invalid UTF-8 is indexed under its replaced form.
    Bytes dupes = make_zip({stored("Textures/Wall.tga", "first"), stored("textures\\wall.TGA", "second"),
                            stored("textures/", ""), stored("", "nameless"), stored("bad\xFFname", "x")});
    a = open_bytes(dupes);
    ASSERT_TRUE(a);
    EXPECT_EQ(to_string(*zb::pk3_read_entry(*a, "textures/wall.tga")), "second");
    EXPECT_FALSE(zb::pk3_contains(*a, "textures/"));
    EXPECT_FALSE(zb::pk3_contains(*a, "textures"));
    EXPECT_EQ(to_string(*zb::pk3_read_entry(*a, "")), "nameless");
    EXPECT_TRUE(zb::pk3_contains(*a, "bad\xEF\xBF\xBDname"));
    EXPECT_EQ(a->entries.size(), 3u);
}

TEST(Q3Zip, EncryptedEntriesAreSkippedWithOneWarning) {
    ZipEntry secret = stored("Secret.txt", "xyz");
    secret.flags = 1;
    Bytes zip = make_zip({secret, stored("open.txt", "abc")});
    LogCapture log;
    auto a = open_bytes(zip);
    ASSERT_TRUE(a);
    EXPECT_EQ(read_error(*a, "Secret.txt"), "mem.zip: no entry Secret.txt");
    EXPECT_EQ(to_string(*zb::pk3_read_entry(*a, "open.txt")), "abc");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "zemt_bake::q3::pk3 mem.zip: Secret.txt is encrypted; skipped");
}

TEST(Q3Zip, EntryReadFailuresAndSizeRules) {
    const std::string text = big_text(5000);
    ZipEntry bzip2 = stored("b.bin", "data");
    bzip2.method = 12;
    ZipEntry lzma8 = stored("short.lzma", "12345678");
    lzma8.method = 14;
    ZipEntry lzma9 = stored("empty.lzma", "123456789");
    lzma9.method = 14;
    lzma9.data[4] = std::byte{0x5D};
    ZipEntry broken_deflate = stored("broken.gz", "\xFF\xFF\xFF\xFF\xFF\xFF");
    broken_deflate.method = 8;
    ZipEntry cut_deflate = deflated("cut.txt", text);
    cut_deflate.data.resize(cut_deflate.data.size() / 2);
    ZipEntry broken_lzma = lzma("broken.lzma", text);
    for (std::size_t i = 20; i < broken_lzma.data.size(); ++i) broken_lzma.data[i] = std::byte{0xFF};
    ZipEntry short_stored = stored("short.txt", "abc");
    short_stored.size = 10;  // stored: the compressed size rules
    ZipEntry deflate_fewer = deflated("fewer.txt", "abc");
    deflate_fewer.size = 100;
    ZipEntry deflate_more = deflated("more.txt", text);
    deflate_more.size = 100;
    ZipEntry claims_4g = deflated("huge.bsp", "tiny");
    claims_4g.size = 0xFFFFFFFF;
    ZipEntry claims_512m = deflated("half.bsp", "tiny");
    claims_512m.size = 512u << 20;
    ZipEntry lzma_more = lzma("lzmore.txt", text);
    lzma_more.size = 100;
    ZipEntry local_extra = deflated("extra.txt", "with a local extra field");
    local_extra.local_extra = "0123456789";
    Bytes zip = make_zip({bzip2, lzma8, lzma9, broken_deflate, cut_deflate, broken_lzma, short_stored, deflate_fewer,
                          deflate_more, claims_4g, claims_512m, lzma_more, local_extra});
    auto a = open_bytes(zip);
    ASSERT_TRUE(a);
    struct Case {
        const char* name;
        std::string want;
    } cases[] = {
        {"B.bin", "mem.zip: B.bin uses zip method 12"},
        {"short.lzma", "mem.zip: short.lzma has a truncated lzma header"},
        {"empty.lzma", "mem.zip: empty.lzma: the lzma stream is truncated"},
        {"broken.gz", "mem.zip: inflate broken.gz: bad deflate data: invalid block type"},
        {"cut.txt", "mem.zip: inflate cut.txt: the deflate stream ends before its final block"},
        {"broken.lzma", "mem.zip: broken.lzma: the lzma stream is corrupt"},
        {"short.txt", "mem.zip: short.txt is damaged: it holds 3 bytes where the directory records 10"},
        {"fewer.txt", "mem.zip: fewer.txt is damaged: it holds 3 bytes where the directory records 100"},
        {"more.txt", "mem.zip: inflate more.txt: the stream inflates past the entry's recorded 100 bytes"},
        {"huge.bsp",
         "mem.zip: huge.bsp claims 4294967295 bytes (6 stored), over the 1073741824 bytes one entry may have"},
        {"half.bsp", "mem.zip: half.bsp is damaged: it holds 4 bytes where the directory records 536870912"},
        {"lzmore.txt", "mem.zip: lzmore.txt: the stream decodes past its recorded 100 bytes"},
        {"extra.txt", "read 24 bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(*a, c.name), c.want) << c.name;
    EXPECT_EQ(to_string(*zb::pk3_read_entry(*a, "extra.txt")), "with a local extra field");

    // A failed read leaves the archive usable.
    EXPECT_FALSE(zb::pk3_read_entry(*a, "fewer.txt"));
    EXPECT_EQ(to_string(*zb::pk3_read_entry(*a, "extra.txt")), "with a local extra field");
}

// An entry's bytes are held against the size and CRC-32 its directory
// record gives: a flipped byte in a stored entry, a stored or deflated entry
// whose recorded size is not what it holds, and a deflate stream cut short
// each fail naming the archive and the entry; the archive's other entries
// still read.
TEST(Q3Zip, DamagedEntriesAreRefusedByName) {
    const std::string text = big_text(3000);
    const Bytes zip = make_zip({stored("maps/a.bsp", "IBSP stored bytes"), deflated("maps/b.bsp", text),
                                stored("c.txt", "intact")});
    // Local header of maps/a.bsp at 0: 30 bytes, the 10-byte name, then data.
    ASSERT_EQ(to_string(Bytes(zip.begin() + 40, zip.begin() + 44)), "IBSP");
    const std::size_t dir_at = zip.size() - 22 - 3 * 46 - (10 + 7) - (10 + 7) - (5 + 7);
    ASSERT_EQ(dir_at, static_cast<std::size_t>(le32_at(zip, zip.size() - 22 + 16)));
    const std::size_t b_record = dir_at + 46 + 10 + 7;

    Bytes flipped = zip;
    flipped[40 + 5] ^= std::byte{0x01};  // "stored" becomes "rtored"
    Bytes stored_size = zip;
    put_at32(stored_size, dir_at + 24, 4 * 17);  // four times what it holds
    Bytes deflated_size = zip;
    put_at32(deflated_size, b_record + 24, 4 * 3000);
    Bytes deflated_crc = zip;
    put_at32(deflated_crc, b_record + 16, 0x12345678);

    struct Case {
        const char* what;
        const Bytes& zip;
        const char* entry;
        std::string message;
    } cases[] = {
        {"flipped byte", flipped, "maps/a.bsp",
         fmt::format("mem.zip: maps/a.bsp is damaged: its CRC-32 is {:08x} where the directory records {:08x}",
                     crc_of(to_bytes("IBSP rtored bytes")), crc_of(to_bytes("IBSP stored bytes")))},
        {"stored size", stored_size, "maps/a.bsp",
         "mem.zip: maps/a.bsp is damaged: it holds 17 bytes where the directory records 68"},
        {"deflated size", deflated_size, "MAPS/B.BSP",
         "mem.zip: MAPS/B.BSP is damaged: it holds 3000 bytes where the directory records 12000"},
        {"deflated crc", deflated_crc, "maps/b.bsp",
         fmt::format("mem.zip: maps/b.bsp is damaged: its CRC-32 is {:08x} where the directory records 12345678",
                     crc_of(to_bytes(text)))},
    };
    for (const auto& c : cases) {
        auto a = open_bytes(c.zip);
        ASSERT_TRUE(a) << c.what;
        EXPECT_EQ(read_error(*a, c.entry), c.message) << c.what;
        EXPECT_EQ(to_string(*zb::pk3_read_entry(*a, "c.txt")), "intact") << c.what;
    }

    // The same through an archive file: its path names it.
    platform::testutil::TempDir dir;
    const auto path = dir / "pak0.pk3";
    ASSERT_TRUE(platform::write_file_atomic(path, flipped));
    auto f = zb::open_zip(path);
    ASSERT_TRUE(f);
    EXPECT_TRUE(read_error(**f, "maps/a.bsp").starts_with(path.string() + ": maps/a.bsp is damaged: its CRC-32 is "))
        << read_error(**f, "maps/a.bsp");
    auto good = zb::pk3_read_entry(**f, "maps/b.bsp");
    ASSERT_TRUE(good) << good.error().to_string();
    EXPECT_EQ(to_string(*good), text);
}

TEST(Q3Zip, LocalHeaderAndDataRangeFailures) {
    Bytes zip = make_zip({stored("a.txt", "hello"), stored("b.txt", "world")});
    Bytes bad_local = zip;
    bad_local[0] = std::byte{'Q'};
    auto a = open_bytes(bad_local);
    ASSERT_TRUE(a);
    EXPECT_EQ(read_error(*a, "A.txt"), "mem.zip: bad local header for A.txt");
    EXPECT_EQ(to_string(*zb::pk3_read_entry(*a, "b.txt")), "world");

    // A compressed size that runs past the in-memory archive.
    Bytes long_data = zip;
    const std::size_t dir_at = zip.size() - 22 - 2 * (46 + 5 + 7);
    put_at32(long_data, dir_at + 20, 5000);
    a = open_bytes(long_data);
    ASSERT_TRUE(a);
    EXPECT_EQ(read_error(*a, "a.txt"), "mem.zip: a.txt runs past the file: truncated zip at 35+5000");

    // The same through a file: the length is checked against the file before
    // anything is allocated.
    platform::testutil::TempDir dir;
    const auto path = dir / "long.pk3";
    ASSERT_TRUE(platform::write_file_atomic(path, long_data));
    auto f = zb::open_zip(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(read_error(**f, "a.txt"),
              fmt::format("{0}: a.txt runs past the file: {0}: read 5000 bytes at 35: unexpected end of file",
                          path.string()));
    // The archive file removed after opening: reads fail, nothing crashes.
    ASSERT_TRUE(platform::remove_file(path));
    EXPECT_EQ(read_error(**f, "b.txt"), fmt::format("open {}: No such file or directory", path.string()));
    // A missing archive fails at its metadata.
    auto missing = zb::open_zip(dir / "none.pk3");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), fmt::format("stat {}: No such file or directory", (dir / "none.pk3").string()));
}

TEST(Q3Zip, Utf8LossyReplacesEachBadSequence) {
    EXPECT_EQ(zb::utf8_lossy(std::string_view("plain")), "plain");
    EXPECT_EQ(zb::utf8_lossy(std::string_view("caf\xC3\xA9")), "caf\xC3\xA9");
    EXPECT_EQ(zb::utf8_lossy(std::string_view("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
    // A cut three-byte sequence is one replacement; an overlong form is two.
    EXPECT_EQ(zb::utf8_lossy(std::string_view("\xE2\x82" "x")), "\xEF\xBF\xBD" "x");
    EXPECT_EQ(zb::utf8_lossy(std::string_view("\xC0\xAF")), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(zb::utf8_lossy(std::string_view("\xED\xA0\x80")), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Two names that read one stored stream: each read takes its own share of
// the plan (the stored bytes and what they unpack to), so while one read's
// bytes are held a second read is refused; the share kept is the bytes'
// and is given back with them.
TEST(Q3Zip, EachReadOfASharedStreamIsHeldFromThePlan) {
    const std::string text = big_text(3 << 20);
    const auto one = open_bytes(make_zip({deflated("a.shader", text)}));
    ASSERT_TRUE(one);
    const zb::Pk3Entry entry = one->entries.at("a.shader");
    const zb::Pk3Archive shared{"mem.zip", one->backing, {{"a.shader", entry}, {"b.shader", entry}}};
    struct Plan {
        Plan() { platform::set_memory_plan(5 << 20); }
        ~Plan() { platform::set_memory_plan(0); }
    } plan;
    platform::MemoryReservation held;
    auto a = zb::pk3_read_entry(shared, "a.shader", &held);
    ASSERT_TRUE(a) << a.error().to_string();
    EXPECT_EQ(held.bytes(), text.size());
    EXPECT_EQ(platform::memory_reserved(), text.size());
    auto b = zb::pk3_read_entry(shared, "b.shader");
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message(), "the bake ran out of memory (it plans with 5 MiB)");
    EXPECT_TRUE(b.error().to_string().starts_with("mem.zip: b.shader need ")) << b.error().to_string();
    EXPECT_NE(b.error().to_string().find(" beside the bytes already held: "), std::string::npos)
        << b.error().to_string();
    held.release();
    auto again = zb::pk3_read_entry(shared, "b.shader");
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(to_string(*again), text);
    EXPECT_EQ(platform::memory_reserved(), 0u);
}
