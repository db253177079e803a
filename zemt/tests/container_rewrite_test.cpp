#include <string>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt/file.hpp"
#include "zemt/tests/container_testdata.hpp"
#include "zemt/tests/container_testlevel.hpp"

using namespace zemt;
using namespace zemt::testlevel;

namespace {

std::vector<std::string> tags_of(const LevelFile& l) {
    std::vector<std::string> t;
    for (const SectionEntry& e : l.entries()) t.push_back(e.tag_str());
    return t;
}

std::vector<std::string> folder(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Tests every structural rule, the identity and the back-to-back layout.
void expect_sound(const LevelFile& l) {
    EXPECT_EQ(l.header().table_offset, 64u);
    EXPECT_EQ(l.header().payload_floor, payload_floor_for(l.entries().size()));
    EXPECT_EQ(l.identity(), level_identity(l.entries()));
    std::uint64_t at = l.header().payload_floor;
    for (const SectionEntry& e : l.entries()) {
        EXPECT_EQ(e.offset, at) << e.tag_str();
        at += e.stored;
        Bytes stored(static_cast<std::size_t>(e.stored));
        ASSERT_TRUE(l.read_exact_at(e.offset, stored));
        EXPECT_EQ(section_digest(stored), e.digest) << e.tag_str();
    }
    EXPECT_EQ(l.file_len(), at);
}

const Bytes kGeometry = testdata::level_like(6 * 1024 * 1024);

std::vector<Section> level_with_shots() {
    return {{"meta", bytes_of("meta"), 0, true},
            {"geometry", kGeometry, 3, true},
            {"textures", bytes_of("old textures"), 1, true},
            {"zemt.shots", bytes_of("stills"), 0, false}};
}

std::string rewrite_error(const LevelFile& l, const std::filesystem::path& target, const RewriteEdits& edits) {
    auto r = rewrite_level(l, target, edits);
    return r ? std::string("<ok>") : r.error().to_string();
}

}  // namespace

TEST(LevelRewrite, ThinningWithoutStoresKeepsEverything) {
    platform::testutil::TempDir dir;
    const auto path = dir / "arena.zemt";
    write_level(path, level_with_shots());
    auto src = LevelFile::open(path);
    ASSERT_TRUE(src);
    auto id = rewrite_level(*src, path, {{}, {"zemt.assets", "zemt.packs"}});
    ASSERT_TRUE(id) << id.error().to_string();
    EXPECT_EQ(*id, src->identity());
    auto out = LevelFile::open(path);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(tags_of(*out), tags_of(*src));
    EXPECT_EQ(out->identity(), src->identity());
    expect_sound(*out);
    EXPECT_EQ(section_of(*out, "geometry"), kGeometry);
    EXPECT_EQ(folder(dir.path()), std::vector<std::string>{"arena.zemt"});
}

TEST(LevelRewrite, ReplacesAddsAndDropsAsPlanned) {
    platform::testutil::TempDir dir;
    const auto path = dir / "arena.zemt";
    auto sections = level_with_shots();
    sections.push_back({"zemt.packs", bytes_of("packs"), 0, false});
    write_level(path, sections);
    auto src = LevelFile::open(path);
    ASSERT_TRUE(src);

    const Bytes store = testdata::noise(5 * 1024 * 1024 + 10);
    RewriteEdits edits;
    edits.replacements.push_back({bytes_of("new textures"), "textures", 1, true, false});
    edits.replacements.push_back({store, "zemt.assets", 0, false, true});
    edits.replacements.push_back({bytes_of("gone"), "zemt.packs", 0, false, false});  // dropped wins
    edits.drops = {"zemt.packs"};
    const auto target = dir / "out" / "arena.zemt";
    auto id = rewrite_level(*src, target, edits);
    ASSERT_TRUE(id) << id.error().to_string();

    auto out = LevelFile::open(target);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(tags_of(*out), (std::vector<std::string>{"meta", "geometry", "textures", "zemt.assets", "zemt.shots"}));
    EXPECT_EQ(*id, out->identity());
    EXPECT_NE(*id, src->identity());
    expect_sound(*out);
    EXPECT_EQ(section_of(*out, "textures"), bytes_of("new textures"));
    EXPECT_EQ(section_of(*out, "zemt.shots"), bytes_of("stills"));
    EXPECT_EQ(section_of(*out, "geometry"), kGeometry);
    // The store lies raw, in the all-raw payload size.
    const SectionEntry* assets = out->find("zemt.assets");
    ASSERT_NE(assets, nullptr);
    EXPECT_EQ(assets->flags, 0);
    EXPECT_EQ(assets->stored, raw_payload_size(store.size()));
    Bytes head(100);
    ASSERT_TRUE(out->read_exact_at(assets->offset, head));
    EXPECT_TRUE(std::equal(head.begin(), head.end(), store.begin()));
    EXPECT_EQ(section_of(*out, "zemt.assets"), store);
    // Copied sections keep their stored bytes and digests.
    EXPECT_EQ(out->find("geometry")->digest, src->find("geometry")->digest);
}

TEST(LevelRewrite, KeepsPhysicalOrderAndPutsShotsLast) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    auto entries = write_level(path, {{"meta", bytes_of("m"), 0, true},
                                      {"zemt.shots", bytes_of("s"), 0, false},
                                      {"sim", bytes_of("c"), 8, true},
                                      {"geometry", bytes_of("g"), 3, true}});
    {
        // List the sections out of offset order.
        std::vector<SectionEntry> reversed(entries.rbegin(), entries.rend());
        Bytes table;
        for (const SectionEntry& e : reversed) encode_section_entry(e, table);
        auto f = platform::File::open(path, platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->write_all_at(64, table));
    }
    auto src = LevelFile::open(path);
    ASSERT_TRUE(src);
    EXPECT_EQ(tags_of(*src), (std::vector<std::string>{"geometry", "sim", "zemt.shots", "meta"}));
    RewriteEdits edits;
    edits.replacements.push_back({bytes_of("lights"), "lighting", 2, true, false});
    edits.replacements.push_back({bytes_of("notes"), "game.notes", 1, false, false});
    ASSERT_TRUE(rewrite_level(*src, path, edits));
    auto out = LevelFile::open(path);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(tags_of(*out),
              (std::vector<std::string>{"meta", "lighting", "game.notes", "sim", "geometry", "zemt.shots"}));
    EXPECT_EQ(out->find("lighting")->version, 2);
    EXPECT_EQ(out->find("game.notes")->version, 1);
    expect_sound(*out);
}

TEST(LevelRewrite, RefusedEditsCreateNoFile) {
    platform::testutil::TempDir dir;
    const auto path = dir / "src" / "a.zemt";
    std::filesystem::create_directories(path.parent_path());
    write_level(path, level_with_shots());
    auto src = LevelFile::open(path);
    ASSERT_TRUE(src);
    const auto target = dir / "out" / "a.zemt";

    RewriteEdits core_out;
    core_out.replacements.push_back({bytes_of("t"), "textures", 1, false, false});
    EXPECT_EQ(rewrite_error(*src, target, core_out), "core section textures must stay in the level's identity");

    auto many = [](int n) {
        RewriteEdits e;
        for (int i = 0; i < n; ++i) e.replacements.push_back({{}, fmt::format("x.{}", i), 0, false, false});
        return e;
    };
    // The source's four sections count too.
    EXPECT_EQ(rewrite_error(*src, target, many(1012)), "1016 sections need more table than the format reserves");
    EXPECT_EQ(rewrite_error(*src, target, many(1021)), "1025 sections where the format carries 1024");
    EXPECT_FALSE(std::filesystem::exists(target.parent_path()));

    auto ok = rewrite_level(*src, target, many(1011));
    ASSERT_TRUE(ok) << ok.error().to_string();
    auto out = LevelFile::open(target);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(out->entries().size(), 1015u);
    EXPECT_EQ(out->header().payload_floor, 131072u);
    EXPECT_EQ(out->entries().back().tag_str(), "zemt.shots");
}

TEST(LevelRewrite, AnEmptyRawReplacementIsAZeroCount) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    write_level(path, level_with_shots());
    auto src = LevelFile::open(path);
    ASSERT_TRUE(src);
    RewriteEdits edits;
    edits.replacements.push_back({{}, "zemt.assets", 0, false, true});
    ASSERT_TRUE(rewrite_level(*src, path, edits));
    auto out = LevelFile::open(path);
    ASSERT_TRUE(out);
    const SectionEntry* a = out->find("zemt.assets");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->stored, 4u);
    EXPECT_EQ(a->unpacked, 0u);
    EXPECT_EQ(out->identity(), src->identity()) << "a section out of the identity leaves it unchanged";
}

TEST(LevelRewrite, ADamagedKeptSectionStopsTheRewrite) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    auto entries = write_level(path, level_with_shots());
    {
        const SectionEntry& geo = entries[1];
        auto f = platform::File::open(path, platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        std::byte b{};
        ASSERT_TRUE(f->read_exact_at(geo.offset + geo.stored / 2, std::span(&b, 1)));
        b ^= std::byte{0x10};
        ASSERT_TRUE(f->write_all_at(geo.offset + geo.stored / 2, std::span(&b, 1)));
    }
    auto src = LevelFile::open(path);
    ASSERT_TRUE(src);
    auto before = platform::read_file(path, 1ull << 30);
    ASSERT_TRUE(before);
    EXPECT_EQ(rewrite_error(*src, path, {}), path.string() + ": `.zemt` geometry section does not match its digest");
    EXPECT_EQ(folder(dir.path()), std::vector<std::string>{"a.zemt"}) << "no temporary file remains";
    EXPECT_EQ(*platform::read_file(path, 1ull << 30), *before);
}

TEST(LevelRewrite, AFailedRenameNamesTheTemporaryFileAndLeavesIt) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    write_level(path, level_with_shots());
    auto src = LevelFile::open(path);
    ASSERT_TRUE(src);
    const auto target = dir / "arena.zemt";
    std::filesystem::create_directories(target / "inside");  // a folder cannot be replaced by a file
    const auto tmp = dir / fmt::format("arena.zemt.{}.tmp", platform::process_id());
    const std::string e = rewrite_error(*src, target, {});
    EXPECT_EQ(e.rfind("rename " + tmp.string() + ": ", 0), 0u) << e;
    ASSERT_TRUE(std::filesystem::exists(tmp));
    auto left = LevelFile::open(tmp);
    ASSERT_TRUE(left) << left.error().to_string();
    EXPECT_EQ(left->identity(), src->identity());
}
