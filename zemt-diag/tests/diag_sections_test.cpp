// Section rows of levels written with the level writer (and rewritten with
// sections replaced or dropped): versions, states, sizes and blob counts.

#include <utility>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-diag/sections.hpp"
#include "zemt/blob.hpp"
#include "zemt/codecs/image_lists.hpp"
#include "zemt/codecs/textures.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace zemt::diag {
namespace {

namespace fs = std::filesystem;
using Expected = std::vector<std::pair<std::string, std::uint16_t>>;

LevelFile open_ok(const fs::path& p) {
    auto f = LevelFile::open(p);
    EXPECT_TRUE(f) << f.error().to_string();
    return std::move(*f);
}

void write_ok(const fs::path& p, const Level& l) {
    auto r = write_level_file(p, l);
    ASSERT_TRUE(r) << r.error().to_string();
}

void rewrite_ok(const fs::path& from, const fs::path& to, const RewriteEdits& edits) {
    LevelFile src = open_ok(from);
    auto r = rewrite_level(src, to, edits);
    ASSERT_TRUE(r) << r.error().to_string();
}

const SectionSummary* row(const std::vector<SectionSummary>& rows, std::string_view name) {
    for (const auto& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

Bytes section_bytes(const fs::path& p, std::string_view tag) {
    LevelFile f = open_ok(p);
    const SectionEntry* e = f.find(tag);
    EXPECT_NE(e, nullptr) << tag;
    auto b = fetch_section_payload(f, *e);
    EXPECT_TRUE(b);
    return *b;
}

TEST(DiagSections, CatalogueEqualsTheVersionTable) {
    struct Row {
        const char* name;
        std::uint16_t want;
        std::vector<std::uint16_t> read;
    };
    const Row rows[] = {
        {"meta", 0, {0}},          {"variants", 0, {0}},        {"lightmaps", 0, {0}}, {"entities", 0, {0}},
        {"cubemaps", 0, {0}},      {"acoustics", 0, {0}},       {"cameras", 0, {0}},
        {"sim", 8, {0, 1, 2, 3, 4, 5, 6, 7, 8}},               {"geometry", 3, {0, 1, 2, 3}},
        {"props", 3, {0, 1, 2, 3}}, {"textures", 1, {0, 1}},    {"skies", 1, {0, 1}},  {"minimap", 1, {0, 1}},
        {"lighting", 2, {0, 1, 2}}, {"sites", 2, {0, 1, 2}},
    };
    for (const Row& r : rows) {
        CoreVersions v;
        ASSERT_TRUE(core_section_versions(r.name, v)) << r.name;
        EXPECT_EQ(v.want, r.want) << r.name;
        EXPECT_EQ(std::vector<std::uint16_t>(v.read.begin(), v.read.end()), r.read) << r.name;
    }
    CoreVersions v;
    EXPECT_FALSE(core_section_versions("zemt.assets", v));
    EXPECT_FALSE(core_section_versions("Meta", v));
    EXPECT_FALSE(core_section_versions("met", v));
}

TEST(DiagSections, RowsInTableOrder) {
    platform::testutil::TempDir dir;
    Level l = leveltest::minimal_level();
    l.extensions.push_back(ExtensionSection{"zemt.shots", leveltest::pattern(100, 7), 0, false});
    write_ok(dir / "a.zemt", l);
    RewriteEdits drop;
    drop.drops = {"geometry"};
    rewrite_ok(dir / "a.zemt", dir / "b.zemt", drop);
    LevelFile f = open_ok(dir / "b.zemt");
    const auto rows = summarize_sections(f, {});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "meta");
    EXPECT_EQ(rows[0].want, 0);
    EXPECT_EQ(rows[0].version, 0);
    EXPECT_EQ(rows[0].state, SectionState::Ok);
    EXPECT_EQ(rows[1].name, "sim");
    EXPECT_EQ(rows[1].version, 8);
    EXPECT_EQ(rows[1].want, 8);
    EXPECT_EQ(rows[1].state, SectionState::Ok);
    EXPECT_EQ(rows[2].name, "zemt.shots");
    EXPECT_FALSE(rows[2].want);
    EXPECT_EQ(rows[2].state, SectionState::Ok);
    EXPECT_FALSE(rows[2].blobs);
    // Sizes as the table holds them.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].packed, f.entries()[i].stored);
        EXPECT_EQ(rows[i].raw, f.entries()[i].unpacked);
    }
    EXPECT_EQ(rows[2].raw, 100u);
    // No textures section: no textures row.
    EXPECT_EQ(row(rows, "textures"), nullptr);
}

TEST(DiagSections, StaleVersionsAndExpectedExtensions) {
    platform::testutil::TempDir dir;
    write_ok(dir / "a.zemt", leveltest::minimal_level());
    RewriteEdits e;
    e.replacements.push_back(SectionReplacement{section_bytes(dir / "a.zemt", "sim"), "sim", 9, true});
    e.replacements.push_back(SectionReplacement{section_bytes(dir / "a.zemt", "geometry"), "geometry", 2, true});
    e.replacements.push_back(SectionReplacement{leveltest::pattern(10, 1), "zemt.shots", 1, false});
    rewrite_ok(dir / "a.zemt", dir / "b.zemt", e);
    LevelFile f = open_ok(dir / "b.zemt");
    const Expected expected = {{"zemt.shots", 0}, {"game.extra", 3}};
    const auto rows = summarize_sections(f, expected);
    const SectionSummary* sim = row(rows, "sim");
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->state, SectionState::Stale);
    EXPECT_EQ(sim->want, 8);
    EXPECT_EQ(sim->version, 9);
    EXPECT_EQ(row(rows, "geometry")->state, SectionState::Ok);
    EXPECT_EQ(row(rows, "geometry")->want, 3);
    EXPECT_EQ(row(rows, "zemt.shots")->state, SectionState::Stale);
    EXPECT_EQ(row(rows, "zemt.shots")->want, 0);
    const SectionSummary& last = rows.back();
    EXPECT_EQ(last.name, "game.extra");
    EXPECT_EQ(last.state, SectionState::Absent);
    EXPECT_EQ(last.want, 3);
    EXPECT_FALSE(last.version);
    EXPECT_EQ(last.packed, 0u);
    EXPECT_EQ(last.raw, 0u);

    // On a level without the expected section, its row comes last as Absent.
    LevelFile g = open_ok(dir / "a.zemt");
    const Expected shots = {{"zemt.shots", 0}};
    const auto grow = summarize_sections(g, shots);
    EXPECT_EQ(grow.back().name, "zemt.shots");
    EXPECT_EQ(grow.back().state, SectionState::Absent);
    EXPECT_EQ(grow.back().want, 0);
    EXPECT_EQ(grow.size(), g.entries().size() + 1);
    // The same level stored with a matching version is Ok.
    RewriteEdits ok;
    ok.replacements.push_back(SectionReplacement{leveltest::pattern(10, 1), "zemt.shots", 0, false});
    rewrite_ok(dir / "a.zemt", dir / "c.zemt", ok);
    LevelFile h = open_ok(dir / "c.zemt");
    EXPECT_EQ(row(summarize_sections(h, shots), "zemt.shots")->state, SectionState::Ok);
}

TEST(DiagSections, BlobCountsOfAWrittenLevel) {
    platform::testutil::TempDir dir;
    Level l = leveltest::minimal_level();
    l.textures = {leveltest::bc1(1), leveltest::png(2), leveltest::bc1(1)};  // two distinct blobs
    l.skies.push_back(Sky{"space", leveltest::bc1(4, 6), 512.0f});
    write_ok(dir / "a.zemt", l);
    LevelFile f = open_ok(dir / "a.zemt");
    const auto rows = summarize_sections(f, {});
    const SectionSummary* tex = row(rows, "textures");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->version, 1);
    ASSERT_TRUE(tex->blobs);
    EXPECT_EQ(*tex->blobs, (SectionBlobs{2, 8 + 40, 2, 0}));
    const SectionSummary* sky = row(rows, "skies");
    ASSERT_TRUE(sky && sky->blobs);
    EXPECT_EQ(*sky->blobs, (SectionBlobs{1, 48, 1, 0}));
    EXPECT_FALSE(row(rows, "meta")->blobs);
    EXPECT_FALSE(row(rows, "zemt.assets")->blobs);
}

KeyedImage keyed(std::uint8_t seed, std::uint64_t size) {
    KeyedImage k;
    k.width = 4;
    k.height = 4;
    k.encoding = ImageEncoding::Bc1;
    k.mips = 1;
    k.layers = 1;
    BlobKey key{};
    key.bytes.fill(seed);
    k.blob = BlobRef{key, size};
    return k;
}

TEST(DiagSections, BlobCountsOfHandMadeTextureSections) {
    platform::testutil::TempDir dir;
    Level l = leveltest::minimal_level();
    l.textures = {leveltest::bc1(1)};
    write_ok(dir / "a.zemt", l);
    const BlobKey real = blob_key_of(leveltest::bc1(1).bytes);
    struct Case {
        const char* what;
        std::vector<KeyedImage> images;
        std::uint16_t version;
        std::optional<SectionBlobs> want;
    };
    std::vector<KeyedImage> ten(10, keyed(7, 64));
    std::vector<KeyedImage> two = {keyed(7, 64), keyed(7, 65), keyed(3, 1)};
    KeyedImage wrong_size = keyed(0, 9);  // the embedded store holds the key with 8 bytes
    wrong_size.blob->key = real;
    KeyedImage right = wrong_size;
    right.blob->size = 8;
    KeyedImage bare = keyed(0, 0);
    bare.blob.reset();
    const Case cases[] = {
        {"ten of one blob", ten, 1, SectionBlobs{1, 64, 0, 1}},
        {"one key, two sizes", two, 1, SectionBlobs{3, 64 + 65 + 1, 0, 3}},
        {"embedded with another size", {wrong_size, right}, 1, SectionBlobs{2, 17, 1, 1}},
        {"no image names a blob", {bare, bare}, 1, SectionBlobs{0, 0, 0, 0}},
        {"empty", {}, 1, SectionBlobs{0, 0, 0, 0}},
        {"stored at version 2", ten, 2, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path out = dir / ("t" + std::to_string(n++) + ".zemt");
        RewriteEdits e;
        e.replacements.push_back(SectionReplacement{Bytes(codecs::encode_textures_section(c.images)), "textures", c.version, true});
        rewrite_ok(dir / "a.zemt", out, e);
        LevelFile f = open_ok(out);
        const auto rows = summarize_sections(f, {});
        const SectionSummary* tex = row(rows, "textures");
        ASSERT_NE(tex, nullptr) << c.what;
        EXPECT_EQ(tex->blobs, c.want) << c.what;
        if (c.version == 2) {
            EXPECT_EQ(tex->state, SectionState::Stale) << c.what;
        }
    }
    // Version 0 (images with their bytes) has no blob counts.
    RewriteEdits v0;
    v0.replacements.push_back(
        SectionReplacement{Bytes(codecs::encode_cubemaps_section(std::vector<Image>{leveltest::bc1(1)})), "textures", 0, true});
    rewrite_ok(dir / "a.zemt", dir / "v0.zemt", v0);
    LevelFile f0 = open_ok(dir / "v0.zemt");
    const auto rows0 = summarize_sections(f0, {});
    const SectionSummary* t0 = row(rows0, "textures");
    ASSERT_NE(t0, nullptr);
    EXPECT_EQ(t0->state, SectionState::Ok);
    EXPECT_FALSE(t0->blobs);
    // An undecodable version-1 payload leaves the counts absent.
    RewriteEdits junk;
    junk.replacements.push_back(SectionReplacement{leveltest::pattern(64, 3), "textures", 1, true});
    rewrite_ok(dir / "a.zemt", dir / "junk.zemt", junk);
    LevelFile fj = open_ok(dir / "junk.zemt");
    const auto rowsj = summarize_sections(fj, {});
    const SectionSummary* tj = row(rowsj, "textures");
    ASSERT_NE(tj, nullptr);
    EXPECT_FALSE(tj->blobs);
}

TEST(DiagSections, WithoutEmbeddedStoreEveryBlobIsMissing) {
    platform::testutil::TempDir dir;
    Level l = leveltest::minimal_level();
    l.textures = {leveltest::bc1(1), leveltest::png(2)};
    write_ok(dir / "a.zemt", l);
    RewriteEdits e;
    e.drops = {"zemt.assets"};
    rewrite_ok(dir / "a.zemt", dir / "thin.zemt", e);
    LevelFile f = open_ok(dir / "thin.zemt");
    const auto rows = summarize_sections(f, {});
    const SectionSummary* tex = row(rows, "textures");
    ASSERT_TRUE(tex && tex->blobs);
    EXPECT_EQ(*tex->blobs, (SectionBlobs{2, 48, 0, 2}));
}

}  // namespace
}  // namespace zemt::diag
