// The store commands of the worker: every blob of each store checked
// against its key with one line per store, a cache compacted, and the
// refusals of paths that are not caches.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "zemt-app/worker/stores.hpp"
#include "zemt/tests/stores_util.hpp"

namespace {

using namespace stores_test;
namespace w = zemt::app::worker;

TEST(WorkerStores, VerifyPrintsOneLinePerStore) {
    platform::testutil::TempDir dir;
    write_store(dir / "a.vusk", make_blobs(5, 300, 1));
    write_store(dir / "b.vusk", make_blobs(2, 100, 2));
    std::vector<std::string> printed;
    auto r = w::verify_store_files({dir / "a.vusk", dir / "b.vusk"}, [&](std::string_view l) { printed.emplace_back(l); });
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(printed, (std::vector<std::string>{(dir / "a.vusk").string() + ": 5 blobs match their keys",
                                                 (dir / "b.vusk").string() + ": 2 blobs match their keys"}));
}

TEST(WorkerStores, VerifyStopsAtTheFirstBadStore) {
    platform::testutil::TempDir dir;
    const auto blobs = make_blobs(3, 500, 3);
    write_store(dir / "a.vusk", make_blobs(1, 10, 9));
    write_store(dir / "bad.vusk", blobs);
    auto store = open_store_file(dir / "bad.vusk");
    ASSERT_TRUE(store);
    const auto e = (*store)->entries()[1];
    flip_byte(dir / "bad.vusk", e.offset + 10);
    std::vector<std::string> printed;
    auto r = w::verify_store_files({dir / "a.vusk", dir / "bad.vusk", dir / "a.vusk"},
                                   [&](std::string_view l) { printed.emplace_back(l); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              fmt::format("{}: blob {} does not match its key", (dir / "bad.vusk").string(), e.key));
    EXPECT_EQ(printed.size(), 1u);  // the store before it was reported
}

TEST(WorkerStores, CompactACache) {
    platform::testutil::TempDir dir;
    const auto path = dir / "cache.vusk";
    {
        auto cache = BlobCache::open(path);
        ASSERT_TRUE(cache);
        auto write = (*cache)->begin_write();
        ASSERT_TRUE(write);
        for (const auto& b : make_blobs(4, 1000, 5))
            ASSERT_TRUE(write->add_blob(b.key, b.stored, b.bytes.size(), kBlobKindImage, BlobMeta{}));
    }
    const auto before = std::filesystem::file_size(path);
    auto report = w::compact_cache_at(path);
    ASSERT_TRUE(report) << error_text(report);
    EXPECT_EQ(report->blobs, 4u);
    EXPECT_EQ(report->bytes_before, before);
    EXPECT_EQ(report->bytes_after, std::filesystem::file_size(path));
    // Still a cache holding the four blobs.
    auto again = BlobCache::open(path);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->entries().size(), 4u);
}

TEST(WorkerStores, CompactRefusals) {
    platform::testutil::TempDir dir;
    write_store(dir / "sealed.vusk", make_blobs(1, 10, 1));
    std::filesystem::create_directories(dir / "folder.vusk");
    struct Case {
        std::filesystem::path path;
        std::string error;
    };
    for (const Case& k : {Case{dir / "missing.vusk", (dir / "missing.vusk").string() + " is not there"},
                          Case{dir / "folder.vusk", (dir / "folder.vusk").string() + " is not there"},
                          Case{dir / "sealed.vusk", (dir / "sealed.vusk").string() + " is a sealed blob file, not a cache"}}) {
        auto r = w::compact_cache_at(k.path);
        ASSERT_FALSE(r) << k.error;
        EXPECT_EQ(r.error().to_string(), k.error);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.vusk"));  // nothing was made
}

// The names in a folder with their sizes, sorted.
std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(fmt::format("{} {}", e.path().filename().string(), e.is_regular_file() ? e.file_size() : 0));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WorkerStores, CompactAndPreviewOfASealedStoreLeaveItsFolderAsItWas) {
    platform::testutil::TempDir dir;
    std::filesystem::create_directories(dir / "bundle");
    const auto sealed = dir / "bundle" / "shared.001.vusk";
    write_store(sealed, make_blobs(3, 200, 4));
    const std::vector<std::string> before = listing(dir / "bundle");
    const std::string refusal = sealed.string() + " is a sealed blob file, not a cache";
    auto compacted = w::compact_cache_at(sealed);
    ASSERT_FALSE(compacted);
    EXPECT_EQ(compacted.error().to_string(), refusal);
    EXPECT_EQ(listing(dir / "bundle"), before);
    // Preview: the dry run of letting go what no level names.
    auto preview = w::gc_cache(sealed, {dir / "bundle"}, 0, 0, true, 1'900'000'000);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().to_string(), refusal);
    EXPECT_EQ(listing(dir / "bundle"), before);
}

TEST(WorkerStores, CompactReportLine) {
    EXPECT_EQ(w::format_compact_report("/c/cache.vusk", {3, 2101248, 1048576}),
              "/c/cache.vusk: 3 blobs, 2.0 MB down to 1.0 MB");
    EXPECT_EQ(w::format_compact_report("c.vusk", {0, 0, 0}), "c.vusk: 0 blobs, 0.0 MB down to 0.0 MB");
    EXPECT_EQ(w::format_compact_report("c.vusk", {1, 157286, 104857}), "c.vusk: 1 blobs, 0.1 MB down to 0.1 MB");
}

}  // namespace
