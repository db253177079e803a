// OpenArena maps baked with the default preset, every post pass included:
// the level writes and verifies, and carries what the passes made (the sky
// grid, the acoustics, the minimap, the sun plane or its note) with their
// notes in the report. oa_dm1 alone under the sanitizers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/assemble/assemble_post.hpp"
#include "zemt-bake/bake/spawn_fixups.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/report.hpp"
#include "zemt-bake/tests/q3_baseoa.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_write.hpp"

namespace zemt::bake {
namespace {

bool has_note(const BakeStats& stats, std::string_view starts) {
    return std::any_of(stats.notes.begin(), stats.notes.end(),
                       [&](const std::string& n) { return n.starts_with(starts); });
}

TEST(PostBaseoa, DefaultPresetBakesWithEveryPostPass) {
    ZEMT_REQUIRE_BASEOA(vfs);
    std::vector<std::string> maps = {"oa_dm1"};
    if (!platform::testutil::kSanitizedBuild) maps.push_back("oa_ctf4ish");
    const std::vector<std::string> listed = list_q3_maps(vfs);
    platform::testutil::TempDir tmp;
    bool any = false;
    for (const std::string& name : maps) {
        if (std::find(listed.begin(), listed.end(), name) == listed.end()) continue;
        any = true;
        SCOPED_TRACE(name);
        Options options;
        options.map = name;
        apply_preset(options, BakePreset::Default);
        ASSERT_FALSE(options.no_post);
        NoProgress progress;
        const auto t0 = std::chrono::steady_clock::now();
        auto baked = bake_q3(vfs, options, progress);
        ASSERT_TRUE(baked) << baked.error().to_string();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const Level& level = baked->level;
        const BakeStats& stats = baked->stats;
        std::printf("%s: baked with every post pass in %.1f s\n", name.c_str(), secs);
        for (const std::string& n : stats.notes) std::printf("%s: note: %s\n", name.c_str(), n.c_str());
        for (const std::string& line : bake_report(stats))
            if (line.starts_with("  sky vis") || line.starts_with("  minimap") || line.starts_with("  acoustics") ||
                line.starts_with("  emissive") || line.starts_with("  spawns"))
                std::printf("%s:%s\n", name.c_str(), line.c_str());
        const bool sun = std::any_of(level.lighting.profiles.begin(), level.lighting.profiles.end(),
                                     [](const LightingProfile& p) { return p.sun.has_value(); });
        std::printf("%s: %zu lightmaps, %s, %zu lights\n", name.c_str(), level.lightmaps.size(),
                    sun ? "a sun" : "no sun", level.lighting.lights.size());

        EXPECT_TRUE(has_note(stats, "sim index: "));
        EXPECT_TRUE(has_note(stats, "acoustic lattice "));
        EXPECT_FALSE(has_note(stats, "--no-post"));
        EXPECT_FALSE(has_note(stats, "no minimap"));
        ASSERT_TRUE(level.lighting.sky_vis);
        ASSERT_TRUE(stats.sky_vis);
        EXPECT_FALSE(level.acoustics.probes.empty());
        EXPECT_EQ(stats.acoustic_probes, level.acoustics.probes.size());
        ASSERT_TRUE(level.minimap);
        EXPECT_NE(stats.minimap.state, MinimapState::None);
        EXPECT_EQ(stats.lights_derived, level.lighting.lights.size());
        // With a lightmap and a sun the plane is kept or its drop is noted.
        if (!level.lightmaps.empty() && std::any_of(level.lighting.profiles.begin(), level.lighting.profiles.end(),
                                                    [](const LightingProfile& p) { return p.sun.has_value(); })) {
            EXPECT_TRUE(level.lightmaps[0].sun_visibility || has_note(stats, "sun visibility: only "));
        }
        // Every spawn stands outside solid.
        const trace::SimWorld world = trace::build_sim_world(level.sim);
        const PlayerHull hull = player_hull(options);
        for (const Spawn& s : level.sim.spawns)
            EXPECT_FALSE(point_is_stuck(world, hull, s.pos)) << s.pos.x << " " << s.pos.y << " " << s.pos.z;

        const auto path = tmp.path() / (name + ".zemt");
        auto wrote = write_level_file(path, level);
        ASSERT_TRUE(wrote) << wrote.error().to_string();
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file) << file.error().to_string();
        auto back = load_and_verify_level(*file);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(back->lighting.sky_vis, level.lighting.sky_vis);
        EXPECT_EQ(back->minimap, level.minimap);
        EXPECT_EQ(back->acoustics, level.acoustics);
    }
    if (!any) ZEMT_NEEDS_INSTALL("oa_dm1 and oa_ctf4ish are not in baseoa");
}

}  // namespace
}  // namespace zemt::bake
