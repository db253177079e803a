// Three baked OpenArena levels of ZEMT_TEST_LEVELS shared into a folder of
// their own: some images are shared, every level loads its source's images,
// and the report's counts add up.

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/testing_skip.hpp"
#include "zemt-bake/tests/share_fixture.hpp"

namespace zemt::bake {
namespace {

using namespace sharetest;

TEST(ShareOpenArena, ThreeBakedLevelsShareTheirCommonImages) {
    const char* root = std::getenv("ZEMT_TEST_LEVELS");
    if (!root || !fs::is_directory(root)) ZEMT_NEEDS_INSTALL("ZEMT_TEST_LEVELS is not set or holds no levels");
    // Copies of the first three levels: the levels tests may still be
    // writing the folder, and a copy is one whole file.
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().extension() == ".zemt") found.push_back(e.path());
    std::sort(found.begin(), found.end());
    if (found.size() < 3) ZEMT_NEEDS_INSTALL("fewer than three levels in " << root);
    NoVuskDirs no_env;
    TempDir src, out;
    std::vector<fs::path> levels;
    for (std::size_t i = 0; i < found.size() && levels.size() < 3; ++i) {
        const fs::path copy = src.path() / found[i].filename();
        fs::copy_file(found[i], copy);
        if (LevelFile::open(copy)) levels.push_back(copy);  // else one being written
    }
    if (levels.size() < 3) ZEMT_NEEDS_INSTALL("fewer than three whole levels in " << root);
    ShareOptions o;
    o.shared_store = out.path() / "shared.vusk";
    o.out_dir = out.path();
    o.min_maps = 2;
    auto rep = share_images(levels, o);
    ASSERT_TRUE(rep) << error_text(rep);
    EXPECT_GT(rep->shared.blobs, 0u);
    EXPECT_GT(rep->shared.bytes, 0u);
    auto manifest = vusk::read_manifest(out.path());
    ASSERT_TRUE(manifest && *manifest);
    for (const auto& p : (*manifest)->parts) {
        auto store = vusk::open_store_file(out.path() / p.name);
        ASSERT_TRUE(store) << error_text(store);
        EXPECT_TRUE(verify_store_blobs(**store)) << p.name;
    }

    std::uint64_t shared_names = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const LevelShareRow& row = rep->levels[i];
        EXPECT_EQ(row.images, row.embedded + row.shared) << row.name;
        shared_names += row.shared;
        const fs::path written = out.path() / levels[i].filename();
        LevelFile f = open_ok(written);
        EXPECT_EQ(fmt::format("{:016x}", f.identity()), row.identity);

        auto src_file = open_level_with_stores(levels[i]);
        ASSERT_TRUE(src_file) << error_text(src_file);
        auto src = load_level(*src_file);
        ASSERT_TRUE(src) << error_text(src);
        auto got_file = open_level_with_stores(written);
        ASSERT_TRUE(got_file) << error_text(got_file);
        auto got = load_level(*got_file);
        ASSERT_TRUE(got) << error_text(got);
        EXPECT_EQ(got->textures, src->textures) << row.name;
        EXPECT_EQ(got->skies, src->skies) << row.name;
    }
    // Each shared image is named by two levels at least.
    EXPECT_GE(shared_names, 2 * rep->shared.blobs);
}

}  // namespace
}  // namespace zemt::bake
