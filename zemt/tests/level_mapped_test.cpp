// Levels read from a memory mapping: the same level, the same bytes and the
// same errors as reading by position, with every stored range tested against
// the mapping's end.

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/mapped_file.hpp"
#include "platform/testing.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace zemt {
namespace {

using leveltest::error_text;
using platform::MappedFile;
using platform::testutil::TempDir;

void expect_same_level(const Level& a, const Level& b) {
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(a.meta(), b.meta());
    EXPECT_EQ(a.variants, b.variants);
    EXPECT_EQ(a.sim, b.sim);
    leveltest::expect_same_geometry(a.geometry, b.geometry);
    EXPECT_EQ(a.textures, b.textures);
    EXPECT_EQ(a.lightmaps, b.lightmaps);
    EXPECT_EQ(a.skies, b.skies);
    EXPECT_EQ(a.minimap, b.minimap);
    EXPECT_EQ(a.entities, b.entities);
    EXPECT_EQ(a.cubemaps, b.cubemaps);
    EXPECT_EQ(a.acoustics, b.acoustics);
    EXPECT_EQ(a.lighting, b.lighting);
    EXPECT_EQ(a.props, b.props);
    EXPECT_EQ(a.cameras, b.cameras);
    EXPECT_EQ(a.sites, b.sites);
    EXPECT_EQ(a.extensions, b.extensions);
    ASSERT_EQ(a.blobs.size(), b.blobs.size());
    for (std::size_t i = 0; i < a.blobs.size(); ++i) {
        EXPECT_EQ(a.blobs[i].key, b.blobs[i].key);
        EXPECT_EQ(a.blobs[i].size, b.blobs[i].size);
        EXPECT_EQ(a.blobs[i].kind, b.blobs[i].kind);
        EXPECT_EQ(a.blobs[i].bytes, b.blobs[i].bytes);
    }
}

Bytes file_bytes(const std::filesystem::path& path) {
    auto b = platform::read_file(path, 1 << 26);
    EXPECT_TRUE(b) << error_text(b);
    return b ? *b : Bytes{};
}

void put_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    auto f = platform::File::open(path, platform::Access::Truncate);
    ASSERT_TRUE(f) << error_text(f);
    if (!bytes.empty()) {
        ASSERT_TRUE(f->write_all_at(0, bytes));
    }
}

TEST(LevelMapped, MappedFileCoversTheWholeFileAndMoves) {
    TempDir dir;
    const Bytes data = leveltest::pattern(10'000, 3);
    put_file(dir.path() / "a.bin", data);
    auto m = MappedFile::open(dir.path() / "a.bin");
    ASSERT_TRUE(m) << error_text(m);
    ASSERT_EQ(m->size(), data.size());
    EXPECT_EQ(0, std::memcmp(m->data(), data.data(), data.size()));

    MappedFile moved = std::move(*m);
    EXPECT_TRUE(m->empty());
    EXPECT_EQ(m->bytes().size(), 0u);
    ASSERT_EQ(moved.size(), data.size());
    EXPECT_EQ(moved.bytes()[9'999], data[9'999]);

    // Ranges up to the end are served; past it, the text of a short positional read.
    auto tail = moved.range(9'990, 10);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->size(), 10u);
    const std::string where = (dir.path() / "a.bin").string();
    EXPECT_EQ(error_text(moved.range(9'990, 11)),
              "read " + where + ": unexpected end of file: wanted 11 bytes at offset 9990, got 10");
    EXPECT_EQ(error_text(moved.range(20'000, 1)),
              "read " + where + ": unexpected end of file: wanted 1 bytes at offset 20000, got 0");
    EXPECT_EQ(error_text(moved.range(~std::uint64_t{0}, 2)),
              "read " + where + ": offset 18446744073709551615 + 2 bytes is past any file");
    auto file = platform::File::open(dir.path() / "a.bin", platform::Access::Read);
    ASSERT_TRUE(file);
    std::vector<std::byte> a(11), b(11);
    EXPECT_EQ(error_text(moved.read_exact_at(9'990, a)), error_text(file->read_exact_at(9'990, b)));

    // Move-assigning over a live mapping releases it and takes the other.
    put_file(dir.path() / "b.bin", leveltest::pattern(5, 4));
    auto other = MappedFile::open(dir.path() / "b.bin");
    ASSERT_TRUE(other);
    moved = std::move(*other);
    EXPECT_EQ(moved.size(), 5u);
    EXPECT_EQ(moved.path(), dir.path() / "b.bin");
}

TEST(LevelMapped, MappedFileOfEmptyMissingAndUnmappableFiles) {
    TempDir dir;
    put_file(dir.path() / "empty", {});
    auto e = MappedFile::open(dir.path() / "empty");
    ASSERT_TRUE(e) << error_text(e);
    EXPECT_TRUE(e->empty());
    EXPECT_TRUE(e->range(0, 0));
    EXPECT_FALSE(e->range(0, 1));

    const std::string missing = (dir.path() / "missing").string();
    EXPECT_EQ(error_text(MappedFile::open(missing)), "open " + missing + ": No such file or directory");
    // A device is no regular file: it is refused under the map line.
    EXPECT_EQ(error_text(MappedFile::open("/dev/null")), "map /dev/null: No such device");
}

TEST(LevelMapped, FullLevelReadsTheSameThroughTheMapping) {
    TempDir dir;
    const auto path = dir.path() / "full.zemt";
    const Level level = leveltest::full_level();
    ASSERT_TRUE(write_level_file(path, level));
    auto byread = LevelFile::open(path);
    auto bymap = LevelFile::open_mapped(path);
    ASSERT_TRUE(byread) << error_text(byread);
    ASSERT_TRUE(bymap) << error_text(bymap);
    EXPECT_FALSE(byread->is_mapped());
    EXPECT_TRUE(byread->mapping().empty());
    ASSERT_TRUE(bymap->is_mapped());
    EXPECT_EQ(bymap->mapping().size(), bymap->file_len());
    EXPECT_EQ(bymap->header(), byread->header());
    EXPECT_EQ(bymap->entries(), byread->entries());
    EXPECT_EQ(bymap->file_len(), byread->file_len());

    // Every section unpacks to the same bytes.
    for (const SectionEntry& e : byread->entries()) {
        auto a = fetch_section_payload(*byread, e);
        auto b = fetch_section_payload(*bymap, e);
        ASSERT_TRUE(a && b) << e.tag_str() << ": " << error_text(a) << " / " << error_text(b);
        EXPECT_EQ(*a, *b) << e.tag_str();
        // The same bytes in the buffer that is not zero-filled first.
        for (const LevelFile* f : {&*byread, &*bymap}) {
            auto c = fetch_section_buffer(*f, e);
            ASSERT_TRUE(c) << e.tag_str() << ": " << error_text(c);
            ASSERT_EQ(c->size(), a->size()) << e.tag_str();
            EXPECT_TRUE(std::equal(a->begin(), a->end(), c->data())) << e.tag_str();
        }
    }

    // The whole level, its textures and skies resolved from the embedded store
    // through the mapping, equals the one read by position and the one written.
    auto a = load_level(*byread);
    auto b = load_level(*bymap);
    ASSERT_TRUE(a) << error_text(a);
    ASSERT_TRUE(b) << error_text(b);
    expect_same_level(*b, *a);
    EXPECT_EQ(b->textures, level.textures);
    EXPECT_EQ(b->skies, level.skies);
    EXPECT_EQ(b->sim, level.sim);

    auto ma = read_meta_and_sim(*byread);
    auto mb = read_meta_and_sim(*bymap);
    ASSERT_TRUE(ma && mb);
    EXPECT_EQ(*ma, *mb);

    // A move keeps the mapping alive and usable.
    LevelFile moved = std::move(*bymap);
    auto c = load_level(moved);
    ASSERT_TRUE(c) << error_text(c);
    expect_same_level(*c, *a);
}

TEST(LevelMapped, StoredRangesAreTestedAgainstTheMappingsEnd) {
    TempDir dir;
    const auto path = dir.path() / "l.zemt";
    ASSERT_TRUE(write_level_file(path, leveltest::minimal_level()));
    auto f = LevelFile::open_mapped(path);
    ASSERT_TRUE(f) << error_text(f);
    const std::uint64_t len = f->file_len();

    // The last section's range ends exactly at the end of the file and reads.
    const SectionEntry* last = nullptr;
    for (const SectionEntry& e : f->entries())
        if (e.end() == len) last = &e;
    ASSERT_NE(last, nullptr);
    auto ok = fetch_section_payload(*f, *last);
    ASSERT_TRUE(ok) << error_text(ok);

    // One byte further, a range starting past the end, or one whose end wraps.
    const std::string line = "`.zemt` " + last->tag_str() + " section: `.zemt` ends early";
    struct Case {
        const char* what;
        std::uint64_t offset, stored;
    };
    const Case cases[] = {
        {"one byte longer", last->offset, last->stored + 1},
        {"moved one byte on", last->offset + 1, last->stored},
        {"starts past the end", len + 1, 0},
        {"end wraps around", 16, ~std::uint64_t{0} - 8},
    };
    for (const Case& c : cases) {
        SectionEntry e = *last;
        e.offset = c.offset;
        e.stored = c.stored;
        EXPECT_EQ(error_text(fetch_section_payload(*f, e)), line) << c.what;
        EXPECT_EQ(error_text(fetch_section_buffer(*f, e)), line) << c.what;
    }
    // The file is still usable after a failed fetch.
    auto again = load_level(*f);
    EXPECT_TRUE(again) << error_text(again);
}

// The error of opening, or else of loading, a level.
std::string open_and_load(const std::function<platform::Result<LevelFile>()>& open) {
    auto f = open();
    if (!f) return "open: " + f.error().to_string();
    auto l = load_level(*f);
    return "load: " + error_text(l);
}

TEST(LevelMapped, DamagedFilesFailAsTheyDoByPosition) {
    TempDir dir;
    const auto good = dir.path() / "good.zemt";
    ASSERT_TRUE(write_level_file(good, leveltest::full_level()));
    const Bytes whole = file_bytes(good);
    auto ref = LevelFile::open(good);
    ASSERT_TRUE(ref);
    const std::uint64_t floor = ref->header().payload_floor;
    const SectionEntry geometry = *ref->find("geometry");

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* expect;  // a part of the error both paths give
    };
    const Case cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "unexpected end of file: wanted 64 bytes at offset 0, got 0"},
        {"cut in the header", [](Bytes& b) { b.resize(10); }, "wanted 64 bytes at offset 0, got 10"},
        {"header only", [](Bytes& b) { b.resize(64); }, "unexpected end of file"},
        {"cut at the floor", [&](Bytes& b) { b.resize(floor); }, "runs outside the file"},
        {"one byte short", [](Bytes& b) { b.pop_back(); }, "runs outside the file"},
        {"bad magic", [](Bytes& b) { b[0] = std::byte{'X'}; }, "not a .zemt: bad magic"},
        {"chunk count of the geometry damaged",
         [&](Bytes& b) { b[geometry.end() - 1] = std::byte{0x7f}; }, "`.zemt` geometry section: "},
    };
    for (const Case& c : cases) {
        const auto path = dir.path() / "damaged.zemt";
        Bytes bytes = whole;
        c.damage(bytes);
        put_file(path, bytes);
        const std::string by_read = open_and_load([&] { return LevelFile::open(path); });
        const std::string by_map = open_and_load([&] { return LevelFile::open_mapped(path); });
        EXPECT_EQ(by_map, by_read) << c.what;
        EXPECT_NE(by_read.find(c.expect), std::string::npos) << c.what << ": " << by_read;
        EXPECT_EQ(by_read.find("<ok>"), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace zemt
