// The exposure factor from luminance samples and the walk of a world pass over its draws.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "zemt-render/exposure.hpp"
#include "zemt-render/frame_options.hpp"

namespace zemt::render {
namespace {

TEST(RenderExposure, AutoExposure) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto filled = [](size_t n, float v) { return std::vector<float>(n, v); };
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::optional<float> factor;
    };
    std::vector<Case> cases = {
        {"64 samples", filled(64, 0.5f), std::nullopt},
        {"65 samples", filled(65, 0.5f), 1.4f},
        {"all 0.5", filled(4096, 0.5f), 1.4f},
        {"all 100", filled(4096, 100), 0.35f},
        {"all 0.001", filled(4096, 0.001f), 4.0f},
        {"none", {}, std::nullopt},
    };
    // 64 good samples among values that do not count: still nothing.
    auto mixed = filled(64, 0.5f);
    for (float bad : {0.0f, 1e-5f, inf, -inf, nan, -3.0f}) mixed.push_back(bad);
    cases.push_back({"left out: 0, 1e-5, inf, nan, negative", mixed, std::nullopt});
    auto mixed65 = mixed;
    mixed65.push_back(0.5f);
    cases.push_back({"65 kept among left-out values", mixed65, 1.4f});
    // Percentiles at floor(0.95 n) and floor(0.5 n) of the sorted samples:
    // 100 samples 0.01 .. 1.00 (shuffled): p95 = 0.96, median = 0.51;
    // k_high = 0.7 / 0.96 = 0.729, k_mid = 0.235: the factor is k_high.
    std::vector<float> ramp;
    for (int i = 100; i >= 1; --i) ramp.push_back(float((i * 37) % 100 + 1) / 100.0f);
    cases.push_back({"ramp", ramp, 0.7f / 0.96f});
    // A dark scene with a few bright spots: the median rule wins.
    std::vector<float> dark = filled(90, 0.01f);
    for (int i = 0; i < 10; ++i) dark.push_back(2.0f);
    cases.push_back({"dark with highlights", dark, 4.0f});  // k_mid = min(12, 4)
    std::vector<float> dim = filled(95, 0.06f);
    for (int i = 0; i < 5; ++i) dim.push_back(5.0f);
    cases.push_back({"dim", dim, 2.0f});  // p95 = 5 (index 95): 0.14; median 0.06: 2

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = auto_exposure(c.samples);
        ASSERT_EQ(got.has_value(), c.factor.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.factor, 1e-5f);
        }
    }
}

TEST(RenderExposure, ViewModeNames) {
    const char* want[] = {"Lit",          "Albedo",          "Light",          "Normals",
                          "Lightmap UV",  "Material",        "Surface kind",   "Lightmap texels",
                          "Sun visibility", "Light grid",    "Vertex colour",  "UV checker"};
    ASSERT_EQ(kViewModeCount, 12u);
    for (uint32_t m = 0; m < kViewModeCount; ++m) EXPECT_EQ(view_mode_name(m), want[m]);
    EXPECT_EQ(view_mode_name(12), std::nullopt);
    EXPECT_EQ(uint32_t(ViewMode::UvChecker), 11u);
    EXPECT_EQ(uint32_t(ViewMode::Normals), 3u);
}

struct TestDraw {
    uint64_t material;
    uint32_t first_index, index_count, slot_offset;
    uint8_t translucent;
    uint8_t key;
};

struct Recorder {
    std::vector<std::string> calls;
    void set_pipeline(uint8_t k) { calls.push_back("pipeline " + std::to_string(k)); }
    void bind_material(uint64_t m) { calls.push_back("material " + std::to_string(m)); }
    void bind_draw(uint32_t offset) { calls.push_back("slot " + std::to_string(offset)); }
    void draw(uint32_t count, uint32_t first) {
        calls.push_back("draw " + std::to_string(count) + "@" + std::to_string(first));
    }
};

TEST(RenderExposure, WorldDrawWalk) {
    struct Case {
        const char* name;
        std::vector<TestDraw> draws;
        std::set<uint8_t> cache;
        bool translucent;
        std::vector<std::string> calls;
        DrawCounters counters;
    };
    const Case cases[] = {
        {"five indices count one triangle",
         {{0, 0, 5, 0, 0, 16}},
         {16},
         false,
         {"pipeline 16", "material 0", "slot 0", "draw 5@0"},
         {1, 1}},
        {"a first draw with an uncached key is skipped, the second sets the pipeline once",
         {{0, 0, 6, 0, 0, 48}, {1, 6, 9, 256, 0, 16}, {1, 15, 3, 512, 0, 16}},
         {16},
         false,
         {"pipeline 16", "material 1", "slot 256", "draw 9@6", "slot 512", "draw 3@15"},
         {2, 4}},
        {"an uncached key between two draws of a cached one keeps the remembered key",
         {{0, 0, 3, 0, 0, 16}, {0, 3, 3, 256, 0, 48}, {0, 6, 3, 512, 0, 16}},
         {16},
         false,
         {"pipeline 16", "material 0", "slot 0", "draw 3@0", "slot 512", "draw 3@6"},
         {2, 2}},
        {"materials bound only when they change",
         {{2, 0, 3, 0, 0, 16}, {2, 3, 3, 256, 0, 48}, {3, 6, 3, 512, 0, 48}},
         {16, 48},
         false,
         {"pipeline 16", "material 2", "slot 0", "draw 3@0", "pipeline 48", "slot 256", "draw 3@3", "material 3",
          "slot 512", "draw 3@6"},
         {3, 3}},
        {"only the requested pass",
         {{0, 0, 3, 0, 0, 16}, {1, 3, 6, 256, 1, 4}},
         {16, 4},
         true,
         {"pipeline 4", "material 1", "slot 256", "draw 6@3"},
         {1, 2}},
        {"an empty cache draws nothing", {{0, 0, 3, 0, 0, 16}}, {}, false, {}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        DrawCounters counters;
        walk_world_draws(
            c.draws, c.translucent, [](const TestDraw& d) { return d.key; },
            [&](uint8_t k) { return c.cache.count(k) != 0; }, rec, counters);
        EXPECT_EQ(rec.calls, c.calls);
        EXPECT_EQ(counters, c.counters);
    }
}

}  // namespace
}  // namespace zemt::render
