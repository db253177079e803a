// Every map of OpenArena's baseoa folder (a fixed few under the sanitizers)
// baked with the fast preset through bake_q3 and written as a level that
// the level reader opens and verifies. The levels stay in the folder
// ZEMT_TEST_LEVELS names (<map>.zemt), where the diagnostics and dump tests
// read them; without it they go to a temporary folder. A test of its own
// bakes the maps again on one thread and checks the same file is written as
// on all threads but for the creation time (under the sanitizers on the
// first map of their few): CTest runs it beside the tests that read the
// levels, once the first has written them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/tests/q3_baseoa.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;

namespace {

std::optional<std::vector<std::byte>> file_bytes(const fs::path& path) {
    auto r = platform::read_file(path, std::uint64_t{1} << 32);
    if (!r) return std::nullopt;
    return std::move(*r);
}

zb::Options fast_options(const std::string& map) {
    zb::Options options;
    options.map = map;
    zb::apply_preset(options, zb::BakePreset::Fast);
    return options;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

TEST(LevelsOpenArena, EveryBaseoaMapBakesToALevelThatVerifies) {
    ZEMT_REQUIRE_BASEOA(vfs);
    const auto maps = zb::testing::baseoa_test_maps(vfs);
    ASSERT_FALSE(maps.empty());
    std::optional<platform::testutil::TempDir> temp;
    const fs::path folder = platform::testutil::test_levels_folder(temp);
    ASSERT_TRUE(fs::is_directory(folder)) << folder.string();

    using Clock = std::chrono::steady_clock;
    const unsigned threads = platform::pool::threads();
    std::printf("baking %zu maps into %s (%u threads)\n", maps.size(), folder.string().c_str(), threads);
    for (const std::string& name : maps) {
        SCOPED_TRACE(name);
        zb::NoProgress progress;
        const auto t0 = Clock::now();
        auto baked = zb::bake_q3(vfs, fast_options(name), progress);
        ASSERT_TRUE(baked) << baked.error().to_string();
        const fs::path path = folder / (name + ".zemt");
        auto wrote = zemt::write_level_file(path, baked->level);
        ASSERT_TRUE(wrote) << wrote.error().to_string();
        const auto t1 = Clock::now();

        auto file = zemt::LevelFile::open(path);
        ASSERT_TRUE(file) << file.error().to_string();
        auto level = zemt::load_and_verify_level(*file);
        ASSERT_TRUE(level) << level.error().to_string();
        EXPECT_EQ(level->meta().kind, zemt::MapKind::Q3);
        EXPECT_FALSE(level->geometry.batches.empty());
        EXPECT_FALSE(level->sim.spawns.empty());
        EXPECT_FALSE(level->sim.colliders.empty());
        std::printf("%-16s %9ju bytes  %6.2f s on %u threads\n", name.c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(path)), seconds(t1 - t0), threads);
    }
}

// The level of each map baked on one thread, stamped with the creation time
// of the level the test above wrote (baked here on all threads first when it
// is not there), is the same file byte for byte.
TEST(LevelsOpenArena, EveryBaseoaMapBakesTheSameOnOneThread) {
    ZEMT_REQUIRE_BASEOA(vfs);
    const auto maps = zb::testing::baseoa_test_maps(vfs);
    ASSERT_FALSE(maps.empty());
    std::optional<platform::testutil::TempDir> temp;
    const fs::path folder = platform::testutil::test_levels_folder(temp);
    platform::testutil::TempDir scratch;

    using Clock = std::chrono::steady_clock;
    for (const std::string& name : maps) {
        if (!zb::testing::sanitized_one_thread_map(name)) continue;
        SCOPED_TRACE(name);
        zb::NoProgress progress;
        const zb::Options options = fast_options(name);
        fs::path all = folder / (name + ".zemt");
        if (!fs::exists(all)) {
            auto baked = zb::bake_q3(vfs, options, progress);
            ASSERT_TRUE(baked) << baked.error().to_string();
            all = scratch.path() / (name + ".zemt");
            auto wrote = zemt::write_level_file(all, baked->level);
            ASSERT_TRUE(wrote) << wrote.error().to_string();
        }
        auto file = zemt::LevelFile::open(all);
        ASSERT_TRUE(file) << file.error().to_string();
        auto meta = zemt::read_meta_section(*file);
        ASSERT_TRUE(meta && *meta) << "the level has its meta section";

        const auto t0 = Clock::now();
        std::optional<platform::Result<zb::BakedLevel>> single;
        platform::pool::with_threads(1, [&] { single.emplace(zb::bake_q3(vfs, options, progress)); });
        ASSERT_TRUE(*single) << single->error().to_string();
        (*single)->level.meta().created_unix = (**meta).second.created_unix;
        const fs::path one = scratch.path() / (name + ".one.zemt");
        auto wrote_one = zemt::write_level_file(one, (*single)->level);
        ASSERT_TRUE(wrote_one) << wrote_one.error().to_string();
        const auto all_bytes = file_bytes(all), one_bytes = file_bytes(one);
        ASSERT_TRUE(all_bytes && one_bytes);
        EXPECT_TRUE(*all_bytes == *one_bytes) << "the bake on one thread differs";
        std::error_code ec;
        fs::remove(one, ec);
        std::printf("%-16s %6.2f s on 1 thread\n", name.c_str(), seconds(Clock::now() - t0));
    }
}
