// The minimap of real OpenArena maps: a plan picture that covers the played
// area, the same bytes on 1 and 8 threads. The picture is written beside the
// test binaries to be looked at.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/pool.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/assemble/minimap.hpp"
#include "zemt-bake/tests/decoded_images.hpp"
#include "zemt-bake/tests/oa_plan_level.hpp"

namespace zb = zemt::bake;

TEST(MinimapOpenArena, PlanOfARealMap) {
    ZEMT_REQUIRE_OPENARENA_MAPS(maps);
    auto plan = zb::testworld::oa_plan_level("oa_dm1");
    if (!plan) ZEMT_NEEDS_INSTALL("oa_dm1 is not in the OpenArena archives");
    ASSERT_GT(plan->level.geometry.batches.size(), 100u);
    ASSERT_FALSE(plan->previews.empty());
    const zb::MinimapOptions options{512, 3};
    // The raster runs on a thread of its own, which takes the process's pool:
    // its size is set for the process.
    std::optional<zb::MinimapOutcome> one, eight;
    for (unsigned threads : {1u, 8u}) {
        platform::pool::set_threads(threads);
        auto r = zb::raster_minimap(plan->level, plan->previews, options, [](float) {});
        platform::pool::set_threads(0);
        ASSERT_TRUE(r) << r.error().to_string();
        ASSERT_TRUE(*r);
        (threads == 1 ? one : eight) = std::move(*r);
    }
    ASSERT_TRUE(one && eight);
    EXPECT_EQ(one->minimap, eight->minimap);
    EXPECT_EQ(one->stats, eight->stats);
    const auto& stats = one->stats;
    EXPECT_GE(std::max(stats.width, stats.height), 512u);
    EXPECT_LE(std::max(stats.width, stats.height), 513u);
    EXPECT_EQ(stats.supersample, 3u);
    EXPECT_GT(stats.triangles, 1000u);
    const auto img = imgtest::png_pixels(one->minimap.image);
    ASSERT_TRUE(img);
    // A plan: a good share of the picture is drawn floor, and the drawn part
    // has light and dark (floors, steps and walls), not one flat colour. The
    // map's own textures set how bright it is, so the spread is judged
    // between the darkest and the brightest fiftieth of the drawn pixels.
    std::vector<int> sums;
    for (std::size_t i = 0; i < img->pixels.size(); i += 4) {
        if (img->pixels[i + 3] < 128) continue;
        sums.push_back(img->pixels[i] + img->pixels[i + 1] + img->pixels[i + 2]);
    }
    const double pixels = static_cast<double>(img->width) * img->height;
    ASSERT_GT(static_cast<double>(sums.size()), 0.2 * pixels);
    std::sort(sums.begin(), sums.end());
    const int low = sums[sums.size() / 50];
    const int high = sums[sums.size() - 1 - sums.size() / 50];
    EXPECT_GT(high - low, 90) << "the drawn part spans sums " << low << " to " << high;
    // Every spawn lies inside the picture's bounds.
    const auto& b = one->minimap.bounds;
    for (const auto& s : plan->level.sim.spawns) {
        EXPECT_GE(s.pos.x, b.lo_x);
        EXPECT_LE(s.pos.x, b.hi_x);
        EXPECT_GE(s.pos.z, b.lo_z);
        EXPECT_LE(s.pos.z, b.hi_z);
    }
    // Beside the test binaries: the test levels folder is only read.
    {
        std::ofstream out(std::filesystem::path(ZEMT_TEST_BINARY_DIR) / "oa_dm1.minimap.png", std::ios::binary);
        out.write(reinterpret_cast<const char*>(one->minimap.image.bytes.data()),
                  static_cast<std::streamsize>(one->minimap.image.bytes.size()));
    }
}
