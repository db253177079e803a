// Embedding and thinning levels on disk.

#include <gtest/gtest.h>

#include "zemt/codecs/textures.hpp"
#include "zemt/tests/blobs_fixture.hpp"

namespace zemt {
namespace {

using namespace blobstest;

const EmbedFilter kAll = [](const LevelBlobRef&) { return true; };
const EmbedFilter kNone = [](const LevelBlobRef&) { return false; };

TEST(BlobsThin, EmbeddingAnInlineLevelKeysItAndPredictsItsIdentity) {
    NoVuskDirs no_env;
    TempDir dir;
    const Level level = image_level();
    write_inline_level(dir.path() / "inline.zemt", level);
    LevelFile f = open_ok(dir.path() / "inline.zemt");

    auto collected = collect_image_blobs(f);
    ASSERT_TRUE(collected) << error_text(collected);
    EXPECT_TRUE(collected->keyed);
    EXPECT_EQ(collected->identity, f.identity());
    EXPECT_EQ(collected->refs.size(), 3u);  // the repeated texture is one blob
    EXPECT_EQ(collected->new_blobs.size(), 3u);
    EXPECT_EQ(collected->refs[0].meta, BlobMeta::image(4, 4, 3, 0, 1, 1));

    const std::uint64_t predicted = identity_with_new_images(f, *collected);
    EXPECT_NE(predicted, f.identity());
    auto report = embed_level(f, *collected, kAll, dir.path() / "embedded.zemt");
    ASSERT_TRUE(report) << error_text(report);
    EXPECT_EQ(report->identity, predicted);
    EXPECT_EQ(report->blobs, 3u);

    LevelFile e = open_ok(dir.path() / "embedded.zemt");
    EXPECT_EQ(e.identity(), predicted);
    EXPECT_EQ(e.find("textures")->version, 1);
    EXPECT_EQ(e.find("skies")->version, 1);
    auto loaded = load_level(e);
    ASSERT_TRUE(loaded) << error_text(loaded);
    EXPECT_EQ(loaded->textures, level.textures);
    EXPECT_EQ(loaded->skies, level.skies);

    // Thinning keeps the identity; the thin level resolves from a store beside it.
    auto thin_id = thin_level(e, dir.path() / "thin" / "level.zemt");
    ASSERT_TRUE(thin_id) << error_text(thin_id);
    EXPECT_EQ(*thin_id, predicted);
    LevelFile t = open_ok(dir.path() / "thin" / "level.zemt");
    EXPECT_EQ(t.find("zemt.assets"), nullptr);
    export_assets(dir.path() / "embedded.zemt", dir.path() / "thin" / "shared.vusk");
    auto reopened = open_level_with_stores(dir.path() / "thin" / "level.zemt");
    ASSERT_TRUE(reopened);
    auto textures = read_textures(*reopened, false);
    ASSERT_TRUE(textures) << error_text(textures);
    EXPECT_EQ(*textures, level.textures);

    // Embedding the thin level again takes the stored bytes from the store.
    auto again = collect_image_blobs(*reopened);
    ASSERT_TRUE(again) << error_text(again);
    EXPECT_FALSE(again->keyed);
    auto rep2 = embed_level(*reopened, *again, kAll, dir.path() / "again.zemt");
    ASSERT_TRUE(rep2) << error_text(rep2);
    EXPECT_EQ(rep2->identity, predicted);
    EXPECT_EQ(rep2->stored_bytes, report->stored_bytes);
}

TEST(BlobsThin, ThinningRefusesInlineImages) {
    TempDir dir;
    write_inline_level(dir.path() / "inline.zemt", image_level());
    LevelFile f = open_ok(dir.path() / "inline.zemt");
    EXPECT_EQ(error_text(thin_level(f, dir.path() / "out.zemt")),
              "the level carries its textures inline: key it with `zemt embed` first");

    // Keyed textures, inline skies: the skies are named.
    Level sky_only = leveltest::minimal_level();
    sky_only.skies.push_back(Sky{"s", bc1(3, 6), 1.0f});
    write_inline_level(dir.path() / "sky.zemt", sky_only);
    LevelFile s = open_ok(dir.path() / "sky.zemt");
    RewriteEdits edits;
    edits.replacements.push_back(
        {codecs::encode_textures_section(std::vector<KeyedImage>{}), "textures", 1, true, false});
    ASSERT_TRUE(rewrite_level(s, dir.path() / "mixed.zemt", edits));
    LevelFile m = open_ok(dir.path() / "mixed.zemt");
    EXPECT_EQ(error_text(thin_level(m, dir.path() / "out.zemt")),
              "the level carries its skies inline: key it with `zemt embed` first");
    EXPECT_FALSE(fs::exists(dir.path() / "out.zemt"));
}

TEST(BlobsThin, FilterRefusingEverythingDropsTheStore) {
    TempDir dir;
    write_ok(dir.path() / "keyed.zemt", image_level());
    LevelFile f = open_ok(dir.path() / "keyed.zemt");
    auto collected = collect_image_blobs(f);
    ASSERT_TRUE(collected) << error_text(collected);
    auto report = embed_level(f, *collected, kNone, dir.path() / "out.zemt");
    ASSERT_TRUE(report) << error_text(report);
    EXPECT_EQ(report->blobs, 0u);
    EXPECT_EQ(report->stored_bytes, 0u);
    EXPECT_EQ(report->identity, f.identity());  // already keyed: same sections
    LevelFile o = open_ok(dir.path() / "out.zemt");
    EXPECT_EQ(o.find("zemt.assets"), nullptr);
    EXPECT_EQ(o.find("textures")->version, 1);

    // A level without images keeps its identity too.
    write_ok(dir.path() / "plain.zemt", leveltest::minimal_level());
    LevelFile p = open_ok(dir.path() / "plain.zemt");
    auto none = collect_image_blobs(p);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->textures);
    EXPECT_TRUE(none->refs.empty());
    auto rep = embed_level(p, *none, kAll, dir.path() / "plain2.zemt");
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->identity, p.identity());
}

TEST(BlobsThin, EmbeddingWithMissingBlobsWritesNothing) {
    NoVuskDirs no_env;
    TempDir dir;
    const Level level = image_level();
    write_thin_level(dir.path(), level);
    LevelFile f = open_ok(dir.path() / "level.zemt");
    auto collected = collect_image_blobs(f);
    ASSERT_TRUE(collected) << error_text(collected);
    const std::uint64_t sum =
        level.textures[0].bytes.size() + level.textures[1].bytes.size() + level.skies[0].cube.bytes.size();
    auto r = embed_level(f, *collected, kAll, dir.path() / "out.zemt");
    EXPECT_EQ(error_text(r), fmt::format("`.zemt` textures, skies and blobs section needs 3 blobs ({} B) that "
                                         "neither its zemt.assets nor any blob file at hand holds",
                                         sum));
    EXPECT_FALSE(fs::exists(dir.path() / "out.zemt"));
}

}  // namespace
}  // namespace zemt
