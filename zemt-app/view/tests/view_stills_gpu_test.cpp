// The worker's built-in stills renderer on the headless GPU: a baked level's
// stills at the preset sizes, the same JPEG bytes at one and eight pool
// threads, and the level's own error when it does not open.

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/view/stills_gpu.hpp"
#include "zemt-bake/stills/shots.hpp"
#include "zemt/level_read.hpp"
#include "zemt/resolve.hpp"

namespace {

namespace fs = std::filesystem;
using zemt::app::view::render_stills_on_gpu;
using zemt::app::worker::StillsAsk;

StillsAsk ask_for(const fs::path& level, std::vector<zemt::ShotPreset> presets) {
    StillsAsk ask;
    ask.level = level;
    ask.level_name = level.stem().string();
    auto f = zemt::open_level_with_stores(level);
    EXPECT_TRUE(f);
    auto l = zemt::load_level(*f);
    EXPECT_TRUE(l);
    ask.shots.presets = std::move(presets);
    ask.pose = zemt::bake::default_shot_camera(*l, ask.shots, 50.0f);
    return ask;
}

TEST(ViewStillsGpu, ABakedLevelsStillsAreTheSameOnOneAndEightThreads) {
    const auto levels = platform::testutil::baked_test_levels(1);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked levels in ZEMT_TEST_LEVELS");
    const StillsAsk ask = ask_for(levels.front(), {zemt::ShotPreset::Thumb, zemt::ShotPreset::Other,
                                                   zemt::ShotPreset::Wide});
    std::vector<std::vector<zemt::Shot>> runs;
    for (unsigned threads : {1u, 8u})
        platform::pool::with_threads(threads, [&] {
            auto r = render_stills_on_gpu(ask);
            ASSERT_TRUE(r) << r.error().to_string();
            runs.push_back(r->stills);
            ASSERT_EQ(r->summaries.size(), 2u);
            EXPECT_EQ(r->summaries[0].width, 512u);
            EXPECT_EQ(r->summaries[1].width, 1920u);
            EXPECT_EQ(r->summaries[1].bytes, r->stills[1].image.bytes.size());
        });
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0][0].name, "thumb");
    EXPECT_EQ(runs[0][0].pos.x, ask.pose.pos[0]);
}

TEST(ViewStillsGpu, ALevelThatDoesNotOpenIsTheError) {
    StillsAsk ask;
    ask.level = "/no/such/level.zemt";
    ask.shots.presets = {zemt::ShotPreset::Thumb};
    auto r = render_stills_on_gpu(ask);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("/no/such/level.zemt"), std::string::npos) << r.error().to_string();
}

}  // namespace
