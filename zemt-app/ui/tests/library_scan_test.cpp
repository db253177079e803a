// The library scan on small trees: which files count, their entries (name,
// title, engine, size, error), the sort, the pictures chosen and cut for the
// cards, the folders and the filter; then the real baked levels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/ui/tests/inspect_fixture.hpp"
#include "zemt-app/ui/library.hpp"
#include "zemt-app/ui/lower_case.hpp"
#include "zemt-app/ui/picture.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"

namespace zemt::app::ui {
namespace {

namespace fs = std::filesystem;
using inspecttest::add_stills;
using inspecttest::flat_png;
using inspecttest::still;
using inspecttest::write_level;

Level named_level(std::string name, std::string title, MapKind kind = MapKind::Q3) {
    Level l = leveltest::minimal_level();
    l.sim.name = std::move(name);
    l.sim.meta.title = std::move(title);
    l.sim.meta.kind = kind;
    return l;
}

void write_text(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// One line per entry: name | title | engine | bytes | error-or-dash | thumbnail size.
std::string describe(const LibraryEntry& e) {
    std::string thumb = e.thumbnail ? std::to_string(e.thumbnail->width) + "x" + std::to_string(e.thumbnail->height) : "-";
    return e.name + "|" + e.title + "|" + e.engine + "|" + std::to_string(e.bytes) + "|" + (e.error ? "error" : "-") +
           "|" + thumb;
}

TEST(LibraryScan, FoldersAreTheOutputFolderThenTheLibraryListWithoutEmptyTexts) {
    struct Case {
        std::string output;
        std::vector<std::string> library;
        std::vector<fs::path> expected;
    };
    const Case cases[] = {
        {"", {"", "D:/maps"}, {"D:/maps"}},
        {"/out", {"/a", "/a", ""}, {"/out", "/a", "/a"}},
        {"", {}, {}},
        {"/out", {}, {"/out"}},
    };
    for (const Case& c : cases) {
        Settings s;
        s.output_dir = c.output;
        s.library = c.library;
        EXPECT_EQ(library_folders(s), c.expected) << c.output;
    }
}

TEST(LibraryScan, SmallTreeListsTheRightFilesSortedByNameThenPath) {
    platform::testutil::TempDir dir;
    const fs::path root = dir.path() / "lib";
    fs::create_directories(root / "x");
    fs::create_directories(root / "y");
    write_level(root / "y" / "two.zemt", named_level("B", "Bee"));
    write_level(root / "x" / "one.zemt", named_level("B", "B"));
    write_text(root / "A.zemt", "not a level at all");  // listed under its stem with the open failure
    write_text(root / "a..b.zemt", "nor this one");     // stem keeps everything before the last dot
    write_text(root / "B.ZEMT", "capitals do not count");
    write_text(root / ".zemt", "a dot and the extension is no extension");
    write_text(root / "x" / "notes.txt", "");
    fs::create_directory_symlink(root, root / "x" / "up");         // a link to an ancestor
    fs::create_symlink(root / "missing.zemt", root / "dangling.zemt");  // a dangling link
    const std::vector<fs::path> folders{root};
    const auto entries = library_scan(folders);
    std::vector<std::string> got;
    for (const auto& e : entries) got.push_back(describe(e));
    const auto size = [&](const fs::path& p) { return std::to_string(fs::file_size(p)); };
    const std::vector<std::string> expected{
        "A|||" + size(root / "A.zemt") + "|error|-",
        "B|B|q3|" + size(root / "x" / "one.zemt") + "|-|-",
        "B|Bee|q3|" + size(root / "y" / "two.zemt") + "|-|-",
        "a..b|||" + size(root / "a..b.zemt") + "|error|-",
    };
    EXPECT_EQ(got, expected);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].path, root / "x" / "one.zemt");
    EXPECT_EQ(entries[2].path, root / "y" / "two.zemt");
    // The open failure's whole chain, outermost first.
    auto open = LevelFile::open(root / "A.zemt");
    ASSERT_FALSE(open);
    EXPECT_EQ(*entries[0].error, open.error().to_string());
}

TEST(LibraryScan, AFolderGivenTwiceOrInsideAnotherListsItsLevelsTwiceSideBySide) {
    platform::testutil::TempDir dir;
    const fs::path root = dir.path() / "lib";
    fs::create_directories(root / "sub");
    write_level(root / "sub" / "m.zemt", named_level("m", ""));
    write_level(root / "k.zemt", named_level("k", ""));
    const std::vector<fs::path> folders{root, root / "sub", root};
    const auto entries = library_scan(folders);
    std::vector<std::string> got;
    for (const auto& e : entries) got.push_back(e.name + ":" + e.path.lexically_relative(root).string());
    EXPECT_EQ(got, (std::vector<std::string>{"k:k.zemt", "k:k.zemt", "m:sub/m.zemt", "m:sub/m.zemt", "m:sub/m.zemt"}));
}

TEST(LibraryScan, NoFoldersOrNoLevelsGiveAnEmptyList) {
    platform::testutil::TempDir dir;
    fs::create_directories(dir.path() / "empty");
    EXPECT_TRUE(library_scan({}).empty());
    const std::vector<fs::path> folders{dir.path() / "empty", dir.path() / "nowhere"};
    EXPECT_TRUE(library_scan(folders).empty());
}

TEST(LibraryScan, AFifoNamedLikeALevelGetsItsErrorAndTheScanEnds) {
    platform::testutil::TempDir dir;
    const fs::path fifo = dir.path() / "x.zemt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<fs::path> folders{dir.path()};
    const auto entries = library_scan(folders);  // never waits for a writer
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "x");
    ASSERT_TRUE(entries[0].error);
    EXPECT_NE(entries[0].error->find(fifo.string() + " is not a regular file"), std::string::npos) << *entries[0].error;
    EXPECT_FALSE(entries[0].thumbnail);
}

// A PNG whose header claims w × h (its IHDR checksum made right), over the
// pixels of a 1 × 1 image.
Image claimed_png(std::uint32_t w, std::uint32_t h) {
    Image img = flat_png(1, 1, 9, 9, 9);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) img.bytes[at + static_cast<std::size_t>(i)] = std::byte(v >> (24 - 8 * i));
    };
    put(16, w);
    put(20, h);
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= std::to_integer<std::uint32_t>(img.bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    img.width = w;
    img.height = h;
    return img;
}

TEST(LibraryScan, TheCardPictureIsTheNarrowestStillElseTheMinimapCutTo320Wide) {
    struct Case {
        const char* what;
        std::vector<std::array<std::uint32_t, 2>> stills;
        std::optional<std::array<std::uint32_t, 2>> minimap;
        std::string expected;  // "WxH" or "-"
        std::array<std::uint8_t, 3> colour{};
    };
    const Case cases[] = {
        {"512 and 1920 stills", {{1920, 1080}, {512, 288}}, std::nullopt, "320x180"},
        {"equal widths: the first", {{400, 200}, {400, 400}}, std::nullopt, "320x160"},
        {"321 x 1", {{321, 1}}, std::nullopt, "320x1"},
        {"exactly 320 wide", {{320, 77}}, std::nullopt, "320x77"},
        {"narrow stays", {{64, 36}}, std::nullopt, "64x36"},
        {"no stills, a minimap", {}, std::array<std::uint32_t, 2>{640, 640}, "320x320"},
        {"stills win over the minimap", {{96, 54}}, std::array<std::uint32_t, 2>{640, 640}, "96x54"},
        {"neither", {}, std::nullopt, "-"},
    };
    platform::testutil::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        Level l = named_level("pic", "");
        std::vector<Shot> shots;
        std::uint8_t shade = 10;
        for (const auto& s : c.stills) {
            shots.push_back(still(ShotPreset::Thumb, flat_png(s[0], s[1], shade, 7, 7)));
            shade = static_cast<std::uint8_t>(shade + 40);
        }
        if (!shots.empty()) add_stills(l, shots);
        if (c.minimap) {
            Minimap m;
            m.bounds = Rect{};
            m.image = flat_png((*c.minimap)[0], (*c.minimap)[1], 1, 2, 3);
            l.minimap = m;
        }
        const fs::path p = dir.path() / (std::to_string(n++) + ".zemt");
        write_level(p, l);
        const LibraryEntry e = load_library_entry(p);
        EXPECT_FALSE(e.error) << c.what << ": " << *e.error;
        const std::string got =
            e.thumbnail ? std::to_string(e.thumbnail->width) + "x" + std::to_string(e.thumbnail->height) : "-";
        EXPECT_EQ(got, c.expected) << c.what;
        if (e.thumbnail) {
            EXPECT_EQ(e.thumbnail->name, "pic");
            EXPECT_EQ(e.thumbnail->rgba.size(), e.thumbnail->width * e.thumbnail->height * 4) << c.what;
        }
    }
}

TEST(LibraryScan, TheShrunkStillKeepsItsFlatColour) {
    platform::testutil::TempDir dir;
    Level l = named_level("flat", "");
    add_stills(l, {still(ShotPreset::Thumb, flat_png(1920, 1080, 200, 40, 90))});
    write_level(dir.path() / "f.zemt", l);
    const LibraryEntry e = load_library_entry(dir.path() / "f.zemt");
    ASSERT_TRUE(e.thumbnail);
    ASSERT_EQ(e.thumbnail->width, 320u);
    ASSERT_EQ(e.thumbnail->height, 180u);
    for (std::size_t i = 0; i < e.thumbnail->rgba.size(); i += 4) {
        ASSERT_EQ(e.thumbnail->rgba[i], 200);
        ASSERT_EQ(e.thumbnail->rgba[i + 1], 40);
        ASSERT_EQ(e.thumbnail->rgba[i + 2], 90);
        ASSERT_EQ(e.thumbnail->rgba[i + 3], 255);
    }
}

TEST(LibraryScan, AStillClaimingHugeSizeGivesNoThumbnailAndTheScanEnds) {
    platform::testutil::TempDir dir;
    Level l = named_level("huge", "");
    add_stills(l, {still(ShotPreset::Thumb, claimed_png(60000, 60000))});
    write_level(dir.path() / "h.zemt", l);
    const std::vector<fs::path> folders{dir.path()};
    const auto entries = library_scan(folders);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "huge");
    EXPECT_FALSE(entries[0].error);
    EXPECT_FALSE(entries[0].thumbnail);
}

TEST(LibraryScan, TheFilterJoinsNameTitleAndEngineBySingleBlanks) {
    auto entry = [](std::string name, std::string title, std::string engine) {
        LibraryEntry e;
        e.name = std::move(name);
        e.title = std::move(title);
        e.engine = std::move(engine);
        return e;
    };
    const std::vector<LibraryEntry> entries{
        entry("de_dust2", "", "csgo"),          // 0
        entry("q3dust", "dust storm", "q3"),    // 1
        entry("ÄRENA", "Große Halle", "q3"),   // 2
        entry("plain", "", ""),                 // 3
    };
    struct Case {
        std::string filter;
        std::vector<std::size_t> expected;
    };
    const Case cases[] = {
        {"", {0, 1, 2, 3}},
        {"Dust", {0, 1}},
        {"dust dust", {1}},          // the name's end, a blank, the title's start
        {"q3 ", {}},                 // a trailing blank: the engine ends the text
        {"storm ", {1}},             // followed by the blank before the engine
        {"ärena", {2}},
        {"große", {2}},
        {"plain  ", {3}},            // name, blank, empty title, blank
        {" dust", {1}},              // the title after the name's blank
        {"  dust", {}},
        {"csgo", {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(library_filter_next(entries, lower_case(c.filter)), c.expected) << c.filter;
}

TEST(LibraryScan, RealLevelsEachListedWithNameEngineAndSizeAndADamagedGeometryStillReads) {
    const auto levels = platform::testutil::baked_test_levels(3);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked test levels (ZEMT_TEST_LEVELS)");
    const fs::path folder = levels.front().parent_path();
    const std::vector<fs::path> folders{folder};
    const auto entries = library_scan(folders);
    std::size_t found = 0;
    for (const auto& path : levels) {
        for (const auto& e : entries) {
            if (e.path != path) continue;
            ++found;
            auto file = LevelFile::open(path);
            ASSERT_TRUE(file);
            auto meta = read_meta_and_sim(*file);
            ASSERT_TRUE(meta);
            EXPECT_EQ(e.name, meta->first);
            // The test levels are OpenArena's maps and the synthetic Apex, Call
            // of Duty 4, Modern Warfare 2, Black Ops, Source, Counter-Strike 2,
            // Deadlock and Star Wars Battlefront II, Reflex and Halo 2 installs'
            // maps.
            const std::string file_name = path.filename().string();
            const std::map<std::string, const char*> engines = {{"mp_rr_fixture.zemt", "apex"},
                                                                {"mp_zemt_cod4.zemt", "cod4"},
                                                                {"mp_zemt_mw2.zemt", "mw2"},
                                                                {"bo1-mp_fixture.zemt", "bo1"},
                                                                {"source-css.zemt", "css"},
                                                                {"source-tf2.zemt", "tf2"},
                                                                {"source-csgo.zemt", "csgo"},
                                                                {"de_zemt.zemt", "source2"},
                                                                {"dl_zemt.zemt", "deadlock"},
                                                                {"swbf2-syn1.zemt", "swbf2"},
                                                                {"swbf2-syn2.zemt", "swbf2"},
                                                                {"reflex-ctf1.zemt", "reflex"},
                                                                {"reflex-dm1.zemt", "reflex"},
                                                                {"reflex-ws1.zemt", "reflex"},
                                                                {"halo2_fixture_a.zemt", "halo2"}};
            const auto named = engines.find(file_name);
            const char* engine = named == engines.end() ? "q3" : named->second;
            EXPECT_EQ(e.engine, engine) << path;
            EXPECT_EQ(e.bytes, fs::file_size(path));
            EXPECT_FALSE(e.error) << *e.error;
        }
    }
    EXPECT_EQ(found, levels.size());
    // Spoil the geometry payload of a copy: the entry never decodes it.
    platform::testutil::TempDir dir;
    const fs::path copy = dir.path() / "spoilt.zemt";
    fs::copy_file(levels.front(), copy);
    std::uint64_t at = 0, len = 0;
    {
        auto file = LevelFile::open(copy);
        ASSERT_TRUE(file);
        const SectionEntry* geometry = file->find(section_kind_tag(SectionKind::Geometry));
        ASSERT_NE(geometry, nullptr);
        at = geometry->offset;
        len = geometry->stored;
    }
    ASSERT_GT(len, 8u);
    {
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        const std::string junk(std::min<std::uint64_t>(len, 64), '\xEE');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const LibraryEntry e = load_library_entry(copy);
    EXPECT_FALSE(e.error) << *e.error;
    EXPECT_EQ(e.engine, "q3");
    EXPECT_EQ(e.bytes, fs::file_size(copy));
}

}  // namespace
}  // namespace zemt::app::ui
