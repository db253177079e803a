// Letting a cache's images go that no level names: caches whose arrival
// stamps are set by rewriting their index, levels written here, a clock
// passed in; the dry run against the real one; refusals.

#include <gtest/gtest.h>

#include "zemt-app/worker/stores.hpp"
#include "zemt-bake/job/summary.hpp"
#include "zemt/tests/blobs_fixture.hpp"
#include "zemt/tests/stores_util.hpp"
#include "zemt/vusk/cache.hpp"

namespace zemt::app::worker {
namespace {

namespace fs = std::filesystem;
using blobstest::NoVuskDirs;
using blobstest::TempDir;
using stores_test::make_blob;
using stores_test::read_bytes;
using stores_test::TestBlob;

// "now" of the tests: 100,000 s after the stamp epoch; the hour's cut-off is 96,400.
constexpr std::int64_t kNow = kArrivalEpochSeconds + 100'000;
constexpr std::uint32_t kCutOff = 96'400;

Image gc_image(std::uint32_t seed) {
    Image i;
    i.width = 4;
    i.height = 4;
    i.encoding = ImageEncoding::Rgba8;
    i.mips = 1;
    i.layers = 1;
    i.bytes = stores_test::noise(64, seed);
    return i;
}

// A cache holding the blobs, with their arrival stamps set as given.
void write_cache(const fs::path& path, const std::vector<TestBlob>& blobs, const std::vector<std::uint32_t>& stamps) {
    auto cache = vusk::BlobCache::open(path);
    ASSERT_TRUE(cache) << stores_test::error_text(cache);
    {
        auto w = (*cache)->begin_write();
        ASSERT_TRUE(w);
        for (const auto& b : blobs) ASSERT_TRUE(w->add_blob(b.key, b.stored, b.bytes.size(), kBlobKindImage, {}));
        ASSERT_TRUE(w->commit());
    }
    auto w = (*cache)->begin_write();
    ASSERT_TRUE(w);
    std::vector<vusk::StoreEntry> entries = (*cache)->entries();
    for (auto& e : entries)
        for (std::size_t i = 0; i < blobs.size(); ++i)
            if (blobs[i].key == e.key) e.arrival = stamps[i];
    auto state = (*cache)->lock_write();
    ASSERT_TRUE(w->write_index(state, entries));
}

struct GcCase {
    TempDir dir;
    NoVuskDirs no_env;
    // Blobs: 0 named by the level; 1 at the cut-off; 2 one second older; 3 stamp 0; 4 recent.
    std::vector<Image> images = {gc_image(1), gc_image(2), gc_image(3), gc_image(4), gc_image(5)};
    std::vector<TestBlob> blobs;
    fs::path cache() const { return dir.path() / "cache.vusk"; }
    fs::path levels() const { return dir.path() / "levels"; }
    GcCase() {
        for (const Image& i : images) blobs.push_back(make_blob(i.bytes));
        fs::create_directories(levels());
        Level l = leveltest::minimal_level();
        l.textures = {images[0]};
        blobstest::write_ok(levels() / "a.zemt", l);
        write_cache(cache(), blobs, {0, kCutOff, kCutOff - 1, 0, kCutOff + 50});
    }
};

TEST(WorkerGc, StampsAtTheCutOffAreSparedAndADryRunCountsWhatARealRunDrops) {
    GcCase c;
    const Bytes before = read_bytes(c.cache());
    auto dry = gc_cache(c.cache(), {c.levels()}, kGcWindowSeconds, 0, true, kNow);
    ASSERT_TRUE(dry) << stores_test::error_text(dry);
    EXPECT_EQ(dry->levels, 1u);
    EXPECT_EQ(dry->named, 1u);
    EXPECT_EQ(dry->kept, 1u);
    EXPECT_EQ(dry->spared, 2u);  // at the cut-off, and recent
    EXPECT_EQ(dry->gone, 2u);    // one second older, and stamp 0
    const std::uint64_t gone_bytes = c.blobs[2].stored.size() + c.blobs[3].stored.size();
    EXPECT_EQ(dry->gone_bytes, gone_bytes);
    EXPECT_EQ(read_bytes(c.cache()), before);
    const std::string dry_line = format_gc_report(c.cache(), *dry, true);
    EXPECT_EQ(dry_line, fmt::format("{}: 1 levels name 1 images; 1 kept, 2 spared as recent, 2 would go (0.0 MB); "
                                    "{:.1f} MB unreferenced",
                                    c.cache().string(), static_cast<double>(dry->unreferenced_bytes) / 1048576.0));

    auto real = gc_cache(c.cache(), {c.levels()}, kGcWindowSeconds, 0, false, kNow);
    ASSERT_TRUE(real) << stores_test::error_text(real);
    EXPECT_EQ(real->kept, dry->kept);
    EXPECT_EQ(real->spared, dry->spared);
    EXPECT_EQ(real->gone, dry->gone);
    EXPECT_EQ(real->unreferenced_bytes, dry->unreferenced_bytes);
    EXPECT_TRUE(format_gc_report(c.cache(), *real, false).find("2 dropped (0.0 MB)") != std::string::npos);

    auto cache = vusk::BlobCache::open(c.cache());
    ASSERT_TRUE(cache);
    EXPECT_EQ((*cache)->entries().size(), 3u);
    auto summary = bake::inspect_store_file(c.cache());
    ASSERT_TRUE(summary) << stores_test::error_text(summary);
    EXPECT_GE(summary->unreferenced_bytes, gone_bytes);
    EXPECT_EQ(summary->unreferenced_bytes, real->unreferenced_bytes);
    ASSERT_TRUE(vusk::compact_cache(**cache));
    auto after = bake::inspect_store_file(c.cache());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->unreferenced_bytes, 0u);
}

TEST(WorkerGc, WindowsAndLevelLists) {
    struct Case {
        std::vector<std::string> maps;  // below the case's folder
        std::uint64_t window;
        std::uint32_t nanos;
        std::uint64_t kept, spared, gone;
        std::int64_t now = kNow;
    };
    // At "recent", the clock stands at the recent blob's own stamp.
    constexpr std::int64_t recent = kArrivalEpochSeconds + kCutOff + 50;
    const std::vector<Case> cases = {
        {{"levels"}, 0, 0, 1, 0, 4, recent},  // a zero window spares nothing
        {{"levels"}, 0, 1, 1, 1, 3, recent},  // a window of one nanosecond spares a stamp of now
        {{}, kGcWindowSeconds, 0, 0, 2, 3},   // empty maps: nothing is named
        {{"nothing-here"}, kGcWindowSeconds, 0, 0, 2, 3},
        {{"levels"}, 200'000, 0, 1, 3, 1},    // a window past the epoch: cut-off 0, only stamp 0 goes
        {{"levels"}, kGcWindowSeconds, 0, 1, 3, 1, kArrivalEpochSeconds - 5},  // a clock before the epoch: cut-off 0
    };
    for (const Case& k : cases) {
        GcCase c;
        std::vector<fs::path> maps;
        for (const auto& m : k.maps) maps.push_back(c.dir.path() / m);
        auto r = gc_cache(c.cache(), maps, k.window, k.nanos, false, k.now);
        ASSERT_TRUE(r) << stores_test::error_text(r);
        EXPECT_EQ(r->kept, k.kept) << k.window;
        EXPECT_EQ(r->spared, k.spared) << k.window;
        EXPECT_EQ(r->gone, k.gone) << k.window;
    }
}

TEST(WorkerGc, NothingGoneLeavesTheFileAsItWas) {
    GcCase d;
    const fs::path one = d.dir.path() / "one.vusk";
    write_cache(one, {d.blobs[0]}, {0});  // only the named blob
    const Bytes before = read_bytes(one);
    auto none = gc_cache(one, {d.levels()}, kGcWindowSeconds, 0, false, kNow);
    ASSERT_TRUE(none) << stores_test::error_text(none);
    EXPECT_EQ(none->gone, 0u);
    EXPECT_EQ(none->kept, 1u);
    EXPECT_EQ(read_bytes(one), before);
    EXPECT_NE(format_gc_report(one, *none, false).find("0 dropped (0.0 MB)"), std::string::npos);
}

TEST(WorkerGc, AnUnreadableLevelStopsItBeforeTheCacheIsOpened) {
    GcCase c;
    for (int i = 0; i < 9; ++i) fs::copy_file(c.levels() / "a.zemt", c.levels() / fmt::format("b{}.zemt", i));
    stores_test::write_bytes(c.levels() / "broken.zemt", stores_test::noise(200, 7));
    const Bytes before = read_bytes(c.cache());
    auto r = gc_cache(c.cache(), {c.levels()}, kGcWindowSeconds, 0, false, kNow);
    ASSERT_FALSE(r);
    const std::string text = r.error().to_string();
    EXPECT_TRUE(text.starts_with("1 levels could not be read, so which images are in use is not known and nothing "
                                 "was dropped:\n  " +
                                 (c.levels() / "broken.zemt").string() + ": "))
        << text;
    EXPECT_EQ(text.find('\n', text.find('\n') + 1), std::string::npos) << text;
    EXPECT_EQ(read_bytes(c.cache()), before);
}

TEST(WorkerGc, RefusesWhatIsNotACache) {
    TempDir dir;
    const fs::path missing = dir.path() / "none.vusk";
    EXPECT_EQ(stores_test::error_text(gc_cache(missing, {}, kGcWindowSeconds, 0, false, kNow)),
              missing.string() + " is not there");
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(stores_test::error_text(gc_cache(dir.path(), {}, kGcWindowSeconds, 0, true, kNow)),
              dir.path().string() + " is not there");

    const fs::path sealed = dir.path() / "sealed.vusk";
    auto bytes = vusk::build_sealed_store(std::vector<vusk::StoreBlob>{make_blob(stores_test::noise(50, 3)).store_blob()});
    ASSERT_TRUE(bytes);
    stores_test::write_bytes(sealed, *bytes);
    EXPECT_EQ(stores_test::error_text(gc_cache(sealed, {}, kGcWindowSeconds, 0, false, kNow)),
              sealed.string() + " is a sealed blob file, not a cache");
}

}  // namespace
}  // namespace zemt::app::worker
