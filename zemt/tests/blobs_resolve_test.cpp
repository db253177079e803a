// Finding a level's blobs: what it names, where stores are looked for, the
// fallback attached when the level lacks blobs, and reading its images.

#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt/tests/blobs_fixture.hpp"
#include "zemt/vusk/read.hpp"
#include "zemt/vusk/write.hpp"

namespace zemt {
namespace {

using namespace blobstest;

std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.filename().string());
    return out;
}

// A real store's blobs, with the number of stored reads counted.
class CountingSource final : public BlobSource {
public:
    explicit CountingSource(BlobSourcePtr inner) : inner_(std::move(inner)) {}
    std::optional<BlobInfo> blob_info(const BlobKey& key) const override { return inner_->blob_info(key); }
    Lookup<StoredBlob> read_stored(const BlobKey& key) const override {
        ++reads;
        if (hide_on_read) return std::optional<StoredBlob>{};
        return inner_->read_stored(key);
    }
    std::string name() const override { return "counting"; }

    mutable std::atomic<int> reads{0};
    bool hide_on_read = false;  // reports blobs, then fails to hand them out

private:
    BlobSourcePtr inner_;
};

// ---------------------------------------------------------------------------
// The thin level and its stores

TEST(BlobsResolve, ThinLevelBesideSharedStoreResolvesItsImages) {
    NoVuskDirs no_env;
    TempDir dir;
    const Level level = image_level();
    write_thin_level(dir.path(), level, dir.path() / "shared.vusk");

    LevelFile plain = open_ok(dir.path() / "level.zemt");
    auto needed = blobs_needed(plain);
    ASSERT_TRUE(needed) << error_text(needed);
    EXPECT_EQ(needed->size(), 3u);
    EXPECT_TRUE(std::is_sorted(needed->begin(), needed->end()));
    auto not_at_hand = blobs_not_at_hand(plain, *needed);
    ASSERT_TRUE(not_at_hand);
    EXPECT_EQ(*not_at_hand, *needed);

    auto f = open_level_with_stores(dir.path() / "level.zemt");
    ASSERT_TRUE(f) << error_text(f);
    ASSERT_NE(f->fallback, nullptr);
    auto textures = read_textures(*f, false);
    ASSERT_TRUE(textures) << error_text(textures);
    EXPECT_EQ(*textures, level.textures);
    auto skies = read_skies(*f, false);
    ASSERT_TRUE(skies) << error_text(skies);
    EXPECT_EQ(*skies, level.skies);
}

TEST(BlobsResolve, StoreMovedIntoVuskDirsStillResolves) {
    TempDir dir;
    const Level level = image_level();
    ASSERT_TRUE(platform::create_dirs(dir.path() / "lib" / "stores"));
    write_thin_level(dir.path(), level, dir.path() / "lib" / "stores" / "images.vusk");
    // Entries before it that hold nothing must not hide it.
    EnvGuard env(kVuskDirsVariable,
                 (dir.path() / "missing").string() + "::" + (dir.path() / "lib" / "stores").string());

    auto f = open_level_with_stores(dir.path() / "level.zemt");
    ASSERT_TRUE(f) << error_text(f);
    auto textures = read_textures(*f, false);
    ASSERT_TRUE(textures) << error_text(textures);
    EXPECT_EQ(*textures, level.textures);
}

TEST(BlobsResolve, WithoutStoreTheImagesAreMissing) {
    NoVuskDirs no_env;
    TempDir dir;
    const Level level = image_level();
    write_thin_level(dir.path(), level);
    ASSERT_TRUE(platform::remove_file(dir.path() / "keyed.zemt"));

    auto f = open_level_with_stores(dir.path() / "level.zemt");
    ASSERT_TRUE(f) << error_text(f);
    EXPECT_EQ(f->fallback, nullptr);  // no store was found

    const std::uint64_t tex = level.textures[0].bytes.size() + level.textures[1].bytes.size();
    auto textures = read_textures(*f, false);
    EXPECT_EQ(error_text(textures),
              fmt::format("`.zemt` textures section needs 2 blobs ({} B) that neither its zemt.assets nor any "
                          "blob file at hand holds",
                          tex));
    EXPECT_TRUE(is_missing_blobs(textures.error()));
    EXPECT_EQ(error_text(read_skies(*f, false)),
              fmt::format("`.zemt` skies section needs 1 blobs ({} B) that neither its zemt.assets nor any blob "
                          "file at hand holds",
                          level.skies[0].cube.bytes.size()));

    // Loading for use tolerates them: the images keep their headers, not bytes.
    auto loaded = load_level(*f);
    ASSERT_TRUE(loaded) << error_text(loaded);
    ASSERT_EQ(loaded->textures.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(loaded->textures[i].bytes.empty());
        EXPECT_EQ(loaded->textures[i].width, level.textures[i].width);
        EXPECT_EQ(loaded->textures[i].encoding, level.textures[i].encoding);
    }
    EXPECT_TRUE(loaded->skies[0].cube.bytes.empty());
    EXPECT_EQ(loaded->skies[0].name, "space");
}

TEST(BlobsResolve, MissingBlobsCountsEveryMissingReferenceAndItsSizes) {
    NoVuskDirs no_env;
    TempDir dir;
    write_ok(dir.path() / "keyed.zemt", image_level());
    LevelFile f = open_ok(dir.path() / "keyed.zemt");
    const BlobRef a{blob_key_of(leveltest::pattern(10, 1)), 10};
    const BlobRef b{blob_key_of(leveltest::pattern(20, 2)), 20};
    const BlobRef c{blob_key_of(leveltest::pattern(30, 3)), 30};
    std::vector<KeyedImage> images(4);
    images[0].blob = c;
    images[1].blob = a;
    images[2].blob = b;
    images[3].blob = a;  // named twice, counted once
    auto r = resolve_image_blobs(f, "textures", images, false);
    EXPECT_EQ(error_text(r),
              "`.zemt` textures section needs 3 blobs (60 B) that neither its zemt.assets nor any blob file at hand "
              "holds");

    MissingBlobs m{"textures", {a, b}};
    EXPECT_EQ(m.debug(), fmt::format("MissingBlobs {{ section: \"textures\", missing: [BlobRef {{ key: {}, size: 10 "
                                     "}}, BlobRef {{ key: {}, size: 20 }}] }}",
                                     blob_key_hex(a.key), blob_key_hex(b.key)));
    // The byte total wraps rather than failing.
    MissingBlobs huge{"skies", {BlobRef{a.key, UINT64_MAX}, BlobRef{b.key, 2}}};
    EXPECT_EQ(huge.total_bytes(), 1u);
}

TEST(BlobsResolve, ImagesBesideTheirBlobsResolveAndMissingOnesStayEmpty) {
    NoVuskDirs no_env;
    TempDir dir;
    const Level level = image_level();
    write_ok(dir.path() / "keyed.zemt", level);
    LevelFile f = open_ok(dir.path() / "keyed.zemt");
    auto keyed = read_textures_section(f);
    ASSERT_TRUE(keyed && *keyed);
    std::vector<KeyedImage> images = **keyed;
    // One image that names nothing, one that names a blob nobody holds, and
    // one that names a held key with another size.
    images.push_back(KeyedImage{4, 4, ImageEncoding::Bc1, ColorSpace::Srgb, 1, 1, std::nullopt});
    images.push_back(images[0]);
    images.back().blob = BlobRef{blob_key_of(leveltest::pattern(5, 9)), 5};
    images.push_back(images[0]);
    images.back().blob->size += 1;

    auto refused = resolve_image_blobs(f, "textures", images, false);
    EXPECT_EQ(error_text(refused),
              fmt::format("`.zemt` textures section needs 2 blobs ({} B) that neither its zemt.assets nor any blob "
                          "file at hand holds",
                          5 + level.textures[0].bytes.size() + 1));

    auto allowed = resolve_image_blobs(f, "textures", images, true);
    ASSERT_TRUE(allowed) << error_text(allowed);
    ASSERT_EQ(allowed->size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*allowed)[i], level.textures[i]) << i;
    for (std::size_t i = 3; i < 5; ++i) {
        EXPECT_TRUE((*allowed)[i].bytes.empty()) << i;
        EXPECT_EQ((*allowed)[i].encoding, ImageEncoding::Bc1);
    }
    // Bytes go by key: the key was read for texture 0, so the image that
    // names it with another size still receives its (verified) bytes.
    EXPECT_EQ((*allowed)[5].bytes, level.textures[0].bytes);
}

TEST(BlobsResolve, SharedBlobIsReadOnceAndAVanishingBlobIsReported) {
    NoVuskDirs no_env;
    TempDir dir;
    const Level level = image_level();
    write_thin_level(dir.path(), level, dir.path() / "images.vusk");
    auto store = vusk::open_store_file(dir.path() / "images.vusk");
    ASSERT_TRUE(store) << error_text(store);

    LevelFile f = open_ok(dir.path() / "level.zemt");
    auto counting = std::make_shared<CountingSource>(*store);
    f.fallback = counting;
    auto textures = read_textures(f, false);
    ASSERT_TRUE(textures) << error_text(textures);
    EXPECT_EQ(*textures, level.textures);  // textures 0 and 2 share a blob
    EXPECT_EQ(counting->reads.load(), 2);

    counting->hide_on_read = true;
    auto gone = read_textures(f, false);
    ASSERT_FALSE(gone);
    // Either blob may be the one reported; both are 32 hex digits.
    const std::string text = gone.error().to_string();
    EXPECT_TRUE(text == fmt::format("blob {} went missing", blob_key_hex(blob_key_of(level.textures[0].bytes))) ||
                text == fmt::format("blob {} went missing", blob_key_hex(blob_key_of(level.textures[1].bytes))))
        << text;
}

TEST(BlobsResolve, DamagedBlobInTheStoreFailsItsRead) {
    NoVuskDirs no_env;
    TempDir dir;
    const Level level = image_level();
    const fs::path store_path = dir.path() / "shared.vusk";
    write_thin_level(dir.path(), level, store_path);
    const BlobKey key = blob_key_of(level.textures[1].bytes);
    std::uint64_t at = 0;
    {
        auto store = vusk::open_store_file(store_path);
        ASSERT_TRUE(store) << error_text(store);
        auto pos = (*store)->find(key);
        ASSERT_TRUE(pos);
        at = (*store)->entries()[*pos].offset;  // a raw payload: its first byte is the blob's
    }
    Bytes file = platform::read_file(store_path, 1 << 20).value();
    file[at] ^= std::byte{0x40};
    write_bytes(store_path, file);

    auto f = open_level_with_stores(dir.path() / "level.zemt");
    ASSERT_TRUE(f) << error_text(f);
    EXPECT_EQ(error_text(read_textures(*f, true)), fmt::format("blob {} does not match its key", blob_key_hex(key)));
}

// Images whose blobs are in the level's own "zemt.assets" are read from there
// whole; a flipped byte in one of them fails its key test, with the blob's key
// named, on 1 and 4 threads.
TEST(BlobsResolve, BlobsOfTheLevelsOwnStoreResolveAndADamagedOneFailsItsRead) {
    NoVuskDirs no_env;
    TempDir dir;
    Level level = image_level();
    {
        // 8 MiB that compress: two chunks, decoded from their stored bytes.
        Image big = leveltest::bc1(3);
        big.width = big.height = 4096;
        const Bytes piece = leveltest::pattern(4096, 7);
        big.bytes.clear();
        while (big.bytes.size() < (std::size_t{8} << 20)) big.bytes.insert(big.bytes.end(), piece.begin(), piece.end());
        level.textures.push_back(std::move(big));
    }
    const fs::path path = dir.path() / "own.zemt";
    write_ok(path, level);
    for (const unsigned threads : {1u, 4u}) {
        platform::pool::with_threads(threads, [&] {
            LevelFile f = open_ok(path);
            auto textures = read_textures(f, false);
            ASSERT_TRUE(textures) << error_text(textures);
            EXPECT_EQ(*textures, level.textures);
            auto skies = read_skies(f, false);
            ASSERT_TRUE(skies) << error_text(skies);
            EXPECT_EQ(*skies, level.skies);
        });
    }
    const BlobKey key = blob_key_of(level.textures[1].bytes);
    std::uint64_t at = 0;
    {
        LevelFile f = open_ok(path);
        auto entries = asset_entries(f);
        ASSERT_TRUE(entries) << error_text(entries);
        const SectionEntry* assets = f.find("zemt.assets");
        ASSERT_NE(assets, nullptr);
        for (const vusk::StoreEntry& e : *entries)
            if (e.key == key) at = assets->offset + e.offset;  // a raw payload: its first byte is the blob's
        ASSERT_NE(at, 0u);
    }
    Bytes file = platform::read_file(path, 64 << 20).value();
    file[at] ^= std::byte{0x40};
    write_bytes(path, file);
    for (const unsigned threads : {1u, 4u}) {
        platform::pool::with_threads(threads, [&] {
            LevelFile f = open_ok(path);
            EXPECT_EQ(error_text(read_textures(f, true)),
                      fmt::format("blob {} does not match its key", blob_key_hex(key)));
        });
    }
}

// ---------------------------------------------------------------------------
// Where stores are looked for

// A store file holding one small blob.
void write_store(const fs::path& p, std::uint64_t seed) {
    const Bytes bytes = leveltest::pattern(16, static_cast<std::uint32_t>(seed));
    vusk::StoreBlob b{blob_key_of(bytes), BlobMeta{}, bytes.size(), kBlobKindImage, encode_payload(bytes)};
    auto store = vusk::build_sealed_store(std::span(&b, 1));
    ASSERT_TRUE(store) << error_text(store);
    write_bytes(p, *store);
}

TEST(BlobsStoresAtHand, OrderOfTheLevelFolderGivenFoldersAndTheEnvironment) {
    TempDir dir;
    const fs::path maps = dir.path() / "maps";
    const fs::path extra = dir.path() / "extra";
    const fs::path env_dir = dir.path() / "env";
    for (const fs::path& p : {maps, extra, env_dir}) ASSERT_TRUE(platform::create_dirs(p));
    for (const char* name : {"b.vusk", "a.vusk", "shared.vusk", "C.VUSK", "notes.txt", ".vusk", "d.vusk.old"})
        write_store(maps / name, 1);
    ASSERT_TRUE(platform::create_dirs(maps / "folder.vusk"));  // a folder is not a store
    write_store(extra / "z.vusk", 2);
    write_store(env_dir / "e.vusk", 3);
    write_bytes(dir.path() / "single.bin", leveltest::pattern(100, 4));  // no store
    ::symlink((maps / "a.vusk").c_str(), (extra / "link.vusk").c_str());  // the same file again

    // The level's folder also named in the environment under two other forms.
    EnvGuard env(kVuskDirsVariable, (maps / "." ).string() + ":" + env_dir.string() + ":" +
                                        (dir.path() / "maps" / ".." / "maps").string() + ":");
    const std::vector<fs::path> given = {extra, dir.path() / "single.bin", dir.path() / "absent"};
    const auto found = stores_at_hand(maps / "q3dm17.zemt", given);
    EXPECT_EQ(names_of(found), (std::vector<std::string>{"shared.vusk", "a.vusk", "b.vusk", "z.vusk",
                                                         "single.bin", "e.vusk"}));
    // Paths keep the form they were found in.
    EXPECT_EQ(found[0], maps / "shared.vusk");
    EXPECT_EQ(found[4], dir.path() / "single.bin");

    // Every store that opens joins the list; the one that is no store fails
    // with its own error, a missing path with the file error.
    std::vector<fs::path> paths = found;
    paths.push_back(dir.path() / "gone.vusk");
    BlobSourceList list;
    auto failures = open_stores(list, paths);
    EXPECT_EQ(list.size(), 5u);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].path, dir.path() / "single.bin");
    EXPECT_TRUE(failures[0].error.to_string().starts_with((dir.path() / "single.bin").string() + ": not a .vusk: bad magic"))
        << failures[0].error.to_string();
    EXPECT_EQ(failures[1].error.to_string(),
              "open " + (dir.path() / "gone.vusk").string() + ": No such file or directory");
}

TEST(BlobsStoresAtHand, SearchPathSplitsOnColons) {
    EXPECT_EQ(split_search_path("/a:/b;c:\"/q\""), (std::vector<std::string>{"/a", "/b;c", "\"/q\""}));
    EXPECT_EQ(split_search_path(""), (std::vector<std::string>{""}));
    EXPECT_EQ(split_search_path(":x:"), (std::vector<std::string>{"", "x", ""}));

    // A folder whose name holds ";" is one entry here.
    TempDir dir;
    const fs::path odd = dir.path() / "a;b";
    ASSERT_TRUE(platform::create_dirs(odd));
    write_store(odd / "s.vusk", 1);
    EnvGuard env(kVuskDirsVariable, odd.string());
    EXPECT_EQ(stores_at_hand(dir.path() / "x" / "l.zemt", {}), (std::vector<fs::path>{odd / "s.vusk"}));
}

TEST(BlobsStoresAtHand, BareFileNameLooksInTheCurrentFolder) {
    NoVuskDirs no_env;
    TempDir dir;
    write_store(dir.path() / "shared.vusk", 1);
    write_store(dir.path() / "a.vusk", 2);
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const auto found = stores_at_hand("level.zemt", {});
    fs::current_path(before);
    EXPECT_EQ(found, (std::vector<fs::path>{"./shared.vusk", "./a.vusk"}));
}

TEST(BlobsStoresAtHand, FolderGivenToOpenStoresOpensItsStores) {
    TempDir dir;
    write_store(dir.path() / "b.vusk", 1);
    write_store(dir.path() / "a.vusk", 2);
    write_bytes(dir.path() / "bad.vusk", leveltest::pattern(100, 3));
    BlobSourceList list;
    const std::vector<fs::path> paths = {dir.path(), dir.path() / "nothing-here"};
    auto failures = open_stores(list, paths);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.name(), (dir.path() / "a.vusk").string() + ", " + (dir.path() / "b.vusk").string());
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].path, dir.path() / "bad.vusk");
    EXPECT_EQ(failures[1].path, dir.path() / "nothing-here");
    // A folder that cannot be listed contributes nothing.
    EXPECT_TRUE(open_store_folder(list, dir.path() / "nothing-here").empty());
}

TEST(BlobsStoresAtHand, LevelThatNeedsNothingGetsNoFallback) {
    TempDir dir;
    const Level level = image_level();
    write_inline_level(dir.path() / "inline.zemt", level);
    write_store(dir.path() / "shared.vusk", 1);
    LevelFile plain = open_ok(dir.path() / "inline.zemt");
    auto needed = blobs_needed(plain);
    ASSERT_TRUE(needed);
    EXPECT_TRUE(needed->empty());
    auto f = open_level_with_stores(dir.path() / "inline.zemt");
    ASSERT_TRUE(f) << error_text(f);
    EXPECT_EQ(f->fallback, nullptr);
    auto textures = read_textures(*f, false);
    ASSERT_TRUE(textures) << error_text(textures);
    EXPECT_EQ(*textures, level.textures);

    // A level whose own store holds everything looks for nothing either.
    write_ok(dir.path() / "keyed.zemt", level);
    auto keyed = open_level_with_stores(dir.path() / "keyed.zemt");
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->fallback, nullptr);

    auto missing = open_level_with_stores(dir.path() / "none.zemt");
    EXPECT_EQ(error_text(missing), "open " + (dir.path() / "none.zemt").string() + ": No such file or directory");
}

TEST(BlobsStoresAtHand, ListedBlobsAreNeededAndASizeMismatchIsNotAtHand) {
    NoVuskDirs no_env;
    TempDir dir;
    Level level = image_level();
    const Bytes mesh = leveltest::pattern(64, 11);
    level.blobs.push_back(ListedBlob{mesh, blob_key_of(mesh), mesh.size(), kBlobKindMesh});
    write_ok(dir.path() / "keyed.zemt", level);
    LevelFile f = open_ok(dir.path() / "keyed.zemt");
    auto needed = blobs_needed(f);
    ASSERT_TRUE(needed) << error_text(needed);
    EXPECT_EQ(needed->size(), 4u);
    auto images = image_blob_refs(f);
    ASSERT_TRUE(images);
    EXPECT_EQ(images->size(), 3u);

    const BlobRef mesh_ref{blob_key_of(mesh), mesh.size()};
    const BlobRef wrong{mesh_ref.key, mesh_ref.size + 1};
    const std::vector<BlobRef> asked = {wrong, mesh_ref};
    auto not_at_hand = blobs_not_at_hand(f, asked);
    ASSERT_TRUE(not_at_hand);
    EXPECT_EQ(*not_at_hand, (std::vector<BlobRef>{wrong}));
}

}  // namespace
}  // namespace zemt
