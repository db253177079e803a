// VPK directory files and their archive sets: two directories laid out byte
// by byte (version 1 and 2), every header and tree fault with its message,
// key forms, preload and in-directory entries, numbered archives and the
// refusal of reads past an archive's end.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/testing.hpp"
#include "zemt-bake/source/vpk.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace src = zemt::bake::source;
using platform::testutil::TempDir;
using sourcetest::Bytes;
using sourcetest::bytes_of;
using sourcetest::text_of;

// Bytes from (offset, hex or text) rows; each row must start where the one
// before it ended, so the table reads as the file's layout.
struct Row {
    std::size_t offset;
    std::string hex;       // "34 12 AA 55", or empty
    std::string text = {};  // raw characters, used when hex is empty
};
Bytes layout(std::initializer_list<Row> rows) {
    Bytes out;
    for (const Row& r : rows) {
        EXPECT_EQ(r.offset, out.size()) << "row at " << r.offset << " does not follow the one before";
        if (r.hex.empty()) {
            for (char c : r.text) out.push_back(std::byte(static_cast<unsigned char>(c)));
            continue;
        }
        for (std::size_t i = 0; i < r.hex.size(); i += 3)
            out.push_back(std::byte(std::stoul(r.hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string read_text(const src::VpkDir& dir, std::string_view name) {
    auto got = src::read_vpk_file(dir, name);
    if (!got) return "error: " + got.error().to_string();
    if (!*got) return "absent";
    return text_of(**got);
}

src::VpkDirPtr open_ok(const fs::path& p) {
    auto dir = src::open_vpk_dir(p);
    EXPECT_TRUE(dir.has_value()) << (dir ? "" : dir.error().to_string());
    return dir ? *dir : nullptr;
}

// Version 1: one root file, three preload bytes and two after the tree.
Bytes version1_fixture() {
    return layout({
        {0, "34 12 AA 55"},   // signature
        {4, "01 00 00 00"},   // version 1
        {8, "23 00 00 00"},   // tree size 35
        {12, "", std::string("vmt\0", 4)},
        {16, "", std::string(" \0", 2)},  // the root folder
        {18, "", std::string("wall\0", 5)},
        {23, "00 00 00 00"},  // crc
        {27, "03 00"},        // preload 3
        {29, "FF 7F"},        // archive 0x7FFF: after the tree
        {31, "00 00 00 00"},  // offset from the tree's end
        {35, "02 00 00 00"},  // length 2
        {39, "FF FF"},        // terminator
        {41, "", "abc"},      // preload bytes
        {44, "00"},           // end of the root's names
        {45, "00"},           // end of vmt's folders
        {46, "00"},           // end of the tree
        {47, "", "de"},       // data after the tree (12 + 35 = 47)
    });
}

// Version 2: a preload-only root file whose archive index names a missing
// archive, an in-directory file, and files in archives 000 and 005.
Bytes version2_fixture() {
    return layout({
        {0, "34 12 AA 55"},
        {4, "02 00 00 00"},
        {8, "96 00 00 00"},  // tree size 150
        {12, "08 00 00 00"}, // file data section: the 8 bytes after the tree
        {16, "00 00 00 00"},
        {20, "00 00 00 00"},
        {24, "00 00 00 00"},
        {28, "", std::string("vmt\0", 4)},
        {32, "", std::string(" \0", 2)},
        {34, "", std::string("readme\0", 7)},
        {41, "00 00 00 00 05 00 09 00 00 00 00 00 00 00 00 00 FF FF"},  // P 5, archive 9, length 0
        {59, "", "hello"},
        {64, "00"},
        {65, "", std::string("materials/brick\0", 16)},
        {81, "", std::string("wall\0", 5)},
        {86, "00 00 00 00 00 00 FF 7F 02 00 00 00 04 00 00 00 FF FF"},  // in the directory, at 2, 4 bytes
        {104, "", std::string("floor\0", 6)},
        {110, "00 00 00 00 02 00 00 00 03 00 00 00 03 00 00 00 FF FF"},  // P 2, archive 0 at 3, 3 bytes
        {128, "", "fl"},
        {130, "00"},
        {131, "00"},
        {132, "", std::string("vtf\0", 4)},
        {136, "", std::string("materials/brick\0", 16)},
        {152, "", std::string("wall\0", 5)},
        {157, "00 00 00 00 00 00 05 00 01 00 00 00 04 00 00 00 FF FF"},  // archive 5 at 1, 4 bytes
        {175, "00"},
        {176, "00"},
        {177, "00"},
        {178, "", "xxWALLyy"},  // 28 + 150 = 178
    });
}

TEST(SourceVpk, Version1LaidOutByHand) {
    TempDir tmp;
    const fs::path p = tmp / "one_dir.vpk";
    sourcetest::write_file(p, version1_fixture());
    auto dir = open_ok(p);
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->tree_end, 47u);
    ASSERT_EQ(dir->entries.size(), 1u);
    const src::VpkEntry& e = dir->entries.at("wall.vmt");
    EXPECT_EQ(text_of(e.preload), "abc");
    EXPECT_EQ(e.archive, 0x7FFF);
    EXPECT_EQ(e.length, 2u);
    EXPECT_EQ(read_text(*dir, "wall.vmt"), "abcde");
    EXPECT_EQ(read_text(*dir, "WALL.VMT"), "abcde");
}

TEST(SourceVpk, Version2LaidOutByHand) {
    TempDir tmp;
    const Bytes bytes = version2_fixture();
    // The writer lays out the same records byte for byte.
    const std::vector<sourcetest::VpkTreeEntry> records = {
        {"vmt", " ", "readme", bytes_of("hello"), 9, 0, 0},
        {"vmt", "materials/brick", "wall", {}, 0x7FFF, 2, 4},
        {"vmt", "materials/brick", "floor", bytes_of("fl"), 0, 3, 3},
        {"vtf", "materials/brick", "wall", {}, 5, 1, 4},
    };
    EXPECT_EQ(sourcetest::vpk_dir_file(2, records, bytes_of("xxWALLyy")), bytes);

    const fs::path p = tmp / "pak01_dir.vpk";
    sourcetest::write_file(p, bytes);
    sourcetest::write_file(tmp / "pak01_000.vpk", bytes_of("---oor"));
    sourcetest::write_file(tmp / "pak01_005.vpk", bytes_of("#VTF1"));
    auto dir = open_ok(p);
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->tree_end, 178u);
    EXPECT_EQ(dir->entries.size(), 4u);
    EXPECT_EQ(read_text(*dir, "readme.vmt"), "hello");  // archive 9 does not exist and is never opened
    EXPECT_EQ(read_text(*dir, "materials/brick/wall.vmt"), "WALL");
    EXPECT_EQ(read_text(*dir, "materials/brick/floor.vmt"), "floor");
    EXPECT_EQ(read_text(*dir, "materials/brick/wall.vtf"), "VTF1");
    EXPECT_EQ(read_text(*dir, "materials/brick/none.vmt"), "absent");
    EXPECT_TRUE(src::vpk_contains(*dir, "Materials\\Brick\\Wall.VTF"));
    EXPECT_FALSE(src::vpk_contains(*dir, "materials/brick/wall"));
    {
        std::lock_guard lock(dir->archives_lock);
        EXPECT_EQ(dir->archives.size(), 3u);  // 0x7FFF, 0 and 5; never 9
        EXPECT_FALSE(dir->archives.contains(9));
    }
    // A handle once opened stays open: the archive can go from the folder.
    fs::remove(tmp / "pak01_005.vpk");
    EXPECT_EQ(read_text(*dir, "materials/brick/wall.vtf"), "VTF1");
}

TEST(SourceVpk, HeaderAndTreeFaults) {
    using sourcetest::VpkTreeEntry;
    auto v1 = [](std::uint32_t tree_size, const Bytes& tree) {
        Bytes o = sourcetest::vpk_header(1, tree_size);
        sourcetest::append(o, tree);
        return o;
    };
    const VpkTreeEntry wall{"vmt", "materials/brick", "wall", bytes_of("pre"), 0x7FFF, 0, 0};
    const Bytes one_tree = sourcetest::vpk_tree(std::span(&wall, 1));
    // The record of wall starts after "vmt\0materials/brick\0wall\0".
    const std::size_t record = 12 + 4 + 16 + 5;
    auto cut = [&](std::size_t size) {
        Bytes b = v1(0, one_tree);
        b.resize(size);
        return b;
    };
    VpkTreeEntry bad_end = wall;
    bad_end.terminator = 0xFFFE;
    VpkTreeEntry bad_root = bad_end;
    bad_root.dir = " ";

    struct Case {
        const char* what;
        Bytes bytes;
        std::string message;  // after "<path>: "
    };
    const std::vector<Case> cases = {
        {"empty", {}, "truncated vpk tree at 0"},
        {"3 bytes", layout({{0, "34 12 AA"}}), "truncated vpk tree at 0"},
        {"zero signature", layout({{0, "00 00 00 00"}}), "not a vpk (signature 0x0)"},
        {"wrong signature", layout({{0, "35 12 AA 55 01 00 00 00"}}), "not a vpk (signature 0x55aa1235)"},
        {"signature only", layout({{0, "34 12 AA 55"}}), "truncated vpk tree at 4"},
        {"10 bytes", layout({{0, "34 12 AA 55 01 00 00 00 00 00"}}), "truncated vpk tree at 8"},
        {"version 3", layout({{0, "34 12 AA 55 03 00 00 00 00 00 00 00"}}), "vpk version 3 is not supported"},
        {"version 0 of 20 bytes", layout({{0, "34 12 AA 55 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}}),
         "vpk version 0 is not supported"},
        {"version 2 of 12 bytes", layout({{0, "34 12 AA 55 02 00 00 00 00 00 00 00"}}), "truncated vpk tree at 12"},
        {"version 2 of 20 bytes", layout({{0, "34 12 AA 55 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}}),
         "truncated vpk tree at 20"},
        {"version 2 of 27 bytes",
         layout({{0, "34 12 AA 55 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}}),
         "truncated vpk tree at 24"},
        {"tree past the file", layout({{0, "34 12 AA 55 01 00 00 00 64 00 00 00 00"}}),
         "the 100 byte tree runs past the 13 byte file"},
        {"string without NUL", v1(0, bytes_of("vmt")), "unterminated string in vpk tree"},
        {"name without NUL", cut(record - 1), "unterminated string in vpk tree"},
        {"record: crc", cut(record + 3), fmt::format("truncated vpk tree at {}", record)},
        {"record: preload count", cut(record + 5), fmt::format("truncated vpk tree at {}", record + 4)},
        {"record: archive", cut(record + 7), fmt::format("truncated vpk tree at {}", record + 6)},
        {"record: offset", cut(record + 11), fmt::format("truncated vpk tree at {}", record + 8)},
        {"record: length", cut(record + 15), fmt::format("truncated vpk tree at {}", record + 12)},
        {"record: terminator", cut(record + 17), fmt::format("truncated vpk tree at {}", record + 16)},
        {"preload past the end", cut(record + 18 + 2), fmt::format("truncated vpk preload at {}", record + 18)},
        {"bad terminator", v1(0, sourcetest::vpk_tree(std::span(&bad_end, 1))),
         "bad entry terminator for materials/brick/wall.vmt"},
        {"bad terminator in the root", v1(0, sourcetest::vpk_tree(std::span(&bad_root, 1))),
         "bad entry terminator for  /wall.vmt"},
        {"tree one byte shorter than walked", v1(static_cast<std::uint32_t>(one_tree.size() - 1), one_tree),
         "vpk tree overruns its declared size"},
        {"empty tree declared empty", v1(0, Bytes{std::byte{0}}), "vpk tree overruns its declared size"},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        const fs::path p = tmp / "case_dir.vpk";
        sourcetest::write_file(p, c.bytes);
        auto dir = src::open_vpk_dir(p);
        ASSERT_FALSE(dir.has_value()) << c.what;
        EXPECT_EQ(dir.error().to_string(), p.string() + ": " + c.message) << c.what;
    }
    // Accepted: a tree whose closing empty extension ends exactly at the tree end.
    const fs::path p = tmp / "ok_dir.vpk";
    sourcetest::write_file(p, v1(static_cast<std::uint32_t>(one_tree.size()), one_tree));
    auto dir = open_ok(p);
    ASSERT_TRUE(dir);
    EXPECT_EQ(read_text(*dir, "materials/brick/wall.vmt"), "pre");
    // A file that cannot be read at all names it under "read <path>".
    auto missing = src::open_vpk_dir(tmp / "none_dir.vpk");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain().front(), "read " + (tmp / "none_dir.vpk").string());
}

TEST(SourceVpk, KeysAndLookups) {
    using sourcetest::VpkTreeEntry;
    const std::vector<VpkTreeEntry> records = {
        {"vmt", " ", "wall", bytes_of("root"), 0x7FFF, 0, 0},
        {"VMT", "Materials\\Brick", "Wall01", bytes_of("mixed"), 0x7FFF, 0, 0},
        {" ", "a", "b", bytes_of("space extension"), 0x7FFF, 0, 0},
        {"vmt", "x", " ", bytes_of("space name"), 0x7FFF, 0, 0},
        {"txt", "dup", "same", bytes_of("first"), 0x7FFF, 0, 0},
        {"txt", "DUP", "SAME", bytes_of("second"), 0x7FFF, 0, 0},
        {"txt", "empty", "nothing", {}, 3, 0, 0},  // no preload, length 0: present, empty
        {"txt", "bad", "\xff", bytes_of("lossy"), 0x7FFF, 0, 0},
    };
    TempDir tmp;
    const fs::path p = tmp / "keys_dir.vpk";
    sourcetest::write_file(p, sourcetest::vpk_dir_file(1, records));
    auto dir = open_ok(p);
    ASSERT_TRUE(dir);
    std::vector<std::string> keys;
    for (const auto& [k, e] : dir->entries) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a/b. ", "bad/\xEF\xBF\xBD.txt", "dup/same.txt", "empty/nothing.txt",
                                              "materials/brick/wall01.vmt", "wall.vmt", "x/ .vmt"}));
    const std::pair<std::string_view, std::string_view> lookups[] = {
        {"wall.vmt", "root"},
        {"MATERIALS/BRICK/WALL01.VMT", "mixed"},
        {"materials\\brick\\wall01.vmt", "mixed"},
        {"/materials/brick/wall01.vmt", "absent"},  // no slash is removed
        {"./wall.vmt", "absent"},
        {"materials/brick/wall01.vmt ", "absent"},   // nor any space
        {"a/b. ", "space extension"},
        {"dup/same.txt", "second"},                  // the later entry wins
        {"empty/nothing.txt", ""},
    };
    for (const auto& [name, want] : lookups) EXPECT_EQ(read_text(*dir, name), want) << name;
}

TEST(SourceVpk, NumberedArchives) {
    TempDir tmp;
    sourcetest::VpkSetWriter w;
    w.add("maps/a.bsp", "in archive zero", sourcetest::in_archive(0, 3));
    w.add("maps/b.bsp", "in archive seven", sourcetest::in_archive(7));
    w.add("maps/c.bsp", "after the tree", sourcetest::in_directory(2));
    w.add("maps/d.bsp", "all preload", sourcetest::preload_only());
    w.add_record({"bsp", "maps", "e", {}, 1234, 0, 5});

    const fs::path sub = tmp / "x";
    const fs::path p = w.write(sub, "pak01");
    EXPECT_EQ(p, sub / "pak01_dir.vpk");
    EXPECT_TRUE(fs::exists(sub / "pak01_000.vpk"));
    EXPECT_TRUE(fs::exists(sub / "pak01_007.vpk"));
    sourcetest::write_file(sub / "pak01_1234.vpk", bytes_of("wide!"));
    auto dir = open_ok(p);
    ASSERT_TRUE(dir);
    EXPECT_EQ(read_text(*dir, "maps/a.bsp"), "in archive zero");
    EXPECT_EQ(read_text(*dir, "maps/b.bsp"), "in archive seven");
    EXPECT_EQ(read_text(*dir, "maps/c.bsp"), "after the tree");
    EXPECT_EQ(read_text(*dir, "maps/d.bsp"), "all preload");
    EXPECT_EQ(read_text(*dir, "maps/e.bsp"), "wide!");  // four digits when the index needs them

    // The same tree under other file names: only _dir.vpk and _DIR.VPK find archives.
    for (const char* name : {"PAK01_DIR.VPK", "pak01_Dir.vpk", "pak01.vpk"}) {
        const fs::path q = sub / name;
        fs::copy_file(p, q, fs::copy_options::overwrite_existing);
        if (std::string_view(name) == "PAK01_DIR.VPK") {
            fs::copy_file(sub / "pak01_000.vpk", sub / "PAK01_000.vpk", fs::copy_options::overwrite_existing);
            auto up = open_ok(q);
            ASSERT_TRUE(up);
            EXPECT_EQ(read_text(*up, "maps/a.bsp"), "in archive zero");
            continue;
        }
        auto other = open_ok(q);
        ASSERT_TRUE(other);
        EXPECT_EQ(read_text(*other, "maps/c.bsp"), "after the tree") << name;
        EXPECT_EQ(read_text(*other, "maps/d.bsp"), "all preload") << name;
        auto refused = src::read_vpk_file(*other, "Maps/A.bsp");
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().to_string(),
                  fmt::format("{0}: Maps/A.bsp: {0}: entries live in numbered archives, but this is not a *_dir.vpk",
                              q.string()))
            << name;
    }
}

TEST(SourceVpk, ArchiveFaultsAreErrorsUnderTheName) {
    TempDir tmp;
    using sourcetest::VpkTreeEntry;
    const std::vector<VpkTreeEntry> records = {
        {"bin", "big", "huge", {}, 0, 0, 0xFFFFFFFF},     // 4 GiB claimed in a 1 KiB archive
        {"bin", "big", "past", {}, 0, 1000, 25},          // runs 1 byte past its end
        {"bin", "big", "edge", {}, 0, 1000, 24},          // ends exactly at its end
        {"bin", "big", "far", bytes_of("p"), 0x7FFF, 0xFFFFFF00, 16},  // past the directory file
        {"bin", "gone", "x", {}, 2, 0, 1},                // archive 2 does not exist
    };
    const fs::path p = tmp / "set_dir.vpk";
    sourcetest::write_file(p, sourcetest::vpk_dir_file(1, records));
    Bytes kib(1024, std::byte{'k'});
    sourcetest::write_file(tmp / "set_000.vpk", kib);
    auto dir = open_ok(p);
    ASSERT_TRUE(dir);
    const std::string d = p.string(), a0 = (tmp / "set_000.vpk").string();

    auto huge = src::read_vpk_file(*dir, "big/huge.bin");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().chain(),
              (std::vector<std::string>{d + ": big/huge.bin", d + ": archive 0 read 4294967295 bytes at 0", "read " + a0}));
    auto past = src::read_vpk_file(*dir, "BIG/PAST.BIN");
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().chain().at(0), d + ": BIG/PAST.BIN");  // the name as the caller gave it
    EXPECT_EQ(past.error().chain().at(1), d + ": archive 0 read 25 bytes at 1000");
    EXPECT_EQ(read_text(*dir, "big/edge.bin"), std::string(24, 'k'));
    auto far = src::read_vpk_file(*dir, "big/far.bin");
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().chain().at(1),
              fmt::format("{}: archive 32767 read 16 bytes at {}", d, dir->tree_end + 0xFFFFFF00ull));
    auto gone = src::read_vpk_file(*dir, "gone/x.bin");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().chain().at(0), d + ": gone/x.bin");
    EXPECT_EQ(gone.error().chain().at(1), "open " + (tmp / "set_002.vpk").string());
    // Still usable after every error.
    EXPECT_EQ(read_text(*dir, "big/edge.bin"), std::string(24, 'k'));
}

TEST(SourceVpk, ManyThreadsReadOneSet) {
    TempDir tmp;
    sourcetest::VpkSetWriter w;
    std::vector<std::string> want;
    for (int i = 0; i < 64; ++i) {
        std::string body = fmt::format("file {} ", i) + std::string(static_cast<std::size_t>(i) * 37, char('a' + i % 26));
        w.add(fmt::format("d{}/f{}.txt", i % 4, i), body, sourcetest::in_archive(static_cast<std::uint16_t>(i % 3), i % 5));
        want.push_back(std::move(body));
    }
    auto dir = open_ok(w.write(tmp.path(), "mt"));
    ASSERT_TRUE(dir);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < 64; ++i) {
                    const int k = (i + t * 7) % 64;
                    if (read_text(*dir, fmt::format("d{}/f{}.txt", k % 4, k)) != want[k]) ++wrong;
                }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SourceVpk, ReadCstr) {
    const Bytes b = layout({{0, "", std::string("ab\0\xff\x41\0tail", 10)}});
    std::size_t pos = 0;
    EXPECT_EQ(src::vpk_read_cstr(b, pos, "f").value(), "ab");
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(src::vpk_read_cstr(b, pos, "f").value(), "\xEF\xBF\xBD" "A");
    EXPECT_EQ(pos, 6u);
    auto tail = src::vpk_read_cstr(b, pos, "f");
    ASSERT_FALSE(tail);
    EXPECT_EQ(tail.error().to_string(), "f: unterminated string in vpk tree");
    EXPECT_EQ(pos, 6u);
}

}  // namespace
