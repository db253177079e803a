// The free-for-all spawn pass on real OpenArena maps (skipped when the
// packages are absent): maps with one or two free-for-all spawns get a set
// that keeps the pass's rules, the same on one and eight threads; a map with
// eight is left alone.

#include <cmath>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/bake/deathmatch.hpp"
#include "zemt-bake/tests/common_oa_world.hpp"
#include "zemt-bake/tests/spawns_worlds.hpp"
#include "zemt-trace/trace.hpp"

using namespace zemt;
using namespace zemt::bake;

namespace {

struct Outcome {
    Sim sim;
    BakeStats stats;
    std::size_t reports = 0;
};

Outcome run_pass(const testworld::OaWorld& w, unsigned threads) {
    Outcome o{w.sim, BakeStats(w.map), 0};
    testworld::RecordingProgress progress;
    platform::pool::with_threads(threads, [&] { synthesize_ffa_spawns(o.sim, w.world, PlayerHull{}, o.stats, progress); });
    o.reports = progress.calls.size();
    return o;
}

std::optional<testworld::OaWorld> load(const std::string& name) {
    auto w = testworld::load_oa_world(name);
    EXPECT_TRUE(w) << w.error().to_string();
    if (!w || !*w) return std::nullopt;
    // The map's lowest floors lie near the bottom of its box: the kill height
    // goes well under it.
    (*w)->sim.kill_y = (*w)->bounds.lo.y - 256.0f;
    return std::move(**w);
}

}  // namespace

TEST(SpawnsOpenArena, FewFreeForAllSpawnsGetASet) {
    const PlayerHull hull;
    std::vector<std::pair<std::string, std::size_t>> maps = {{"oa_ctf4ish", 1}};
    if (!testworld::kSanitizedBuild) maps.emplace_back("oa_bases5", 2);
    bool any = false;
    for (const auto& [name, ffa] : maps) {
        SCOPED_TRACE(name);
        auto w = load(name);
        if (!w) continue;
        any = true;
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(w->sim.spawns.begin(), w->sim.spawns.end(), is_ffa_spawn)),
                  ffa);
        const Outcome one = run_pass(*w, 1);
        const Outcome eight = run_pass(*w, 8);
        EXPECT_EQ(one.sim.spawns, eight.sim.spawns);
        EXPECT_EQ(one.stats.notes, eight.stats.notes);
        EXPECT_EQ(one.stats, eight.stats);
        ASSERT_EQ(one.stats.notes.size(), 1u);
        std::printf("%s: %s\n", name.c_str(), one.stats.notes[0].c_str());
        const std::string head = "synthesized " + std::to_string(one.stats.spawns_made) + " free-for-all spawns";
        EXPECT_EQ(one.stats.notes[0].substr(0, head.size()), head);
        EXPECT_NE(one.stats.notes[0].find(" " + std::to_string(one.stats.ffa_room_points) + " with room over "),
                  std::string::npos);
        EXPECT_GE(one.stats.spawns_made, 4u);
        EXPECT_LE(one.stats.spawns_made, 64u);
        const std::size_t old = w->sim.spawns.size();
        ASSERT_EQ(one.sim.spawns.size(), old + one.stats.spawns_made);
        EXPECT_EQ(one.stats.spawn_points, one.sim.spawns.size());
        for (std::size_t i = 0; i < old; ++i) EXPECT_EQ(one.sim.spawns[i], w->sim.spawns[i]);
        for (std::size_t i = old; i < one.sim.spawns.size(); ++i) {
            SCOPED_TRACE(i);
            const Spawn& s = one.sim.spawns[i];
            EXPECT_TRUE(box_fits(w->world, hull, s.pos));
            const Vec3 start{s.pos.x, s.pos.y + 2 * hull.skin, s.pos.z};
            const trace::TraceHit down =
                trace::trace_box(w->world, hull.half, start, {start.x, start.y - 4, start.z}, hull.skin);
            EXPECT_LT(down.fraction, 1.0f) << "stands on a floor";
            ASSERT_TRUE(down.normal);
            EXPECT_GE(down.normal->y, 0.7f);
            EXPECT_EQ(std::fmod(s.yaw, 22.5f), 0.0f);
            EXPECT_LE(s.yaw, 337.5f);
            EXPECT_EQ(s.kind, SpawnKind::Deathmatch);
            EXPECT_EQ(s.gametypes, std::optional<GameTypes>(game_type::free_for_all));
            EXPECT_FALSE(s.team);
            EXPECT_GE(s.pos.y, w->sim.kill_y + 64.0f);
        }
    }
    if (!any) ZEMT_NEEDS_INSTALL("OpenArena maps are not installed");
}

TEST(SpawnsOpenArena, EightSpawnsAreLeftAlone) {
    auto w = load("oa_dm1");
    if (!w) ZEMT_NEEDS_INSTALL("oa_dm1 is not installed");
    EXPECT_GT(std::count_if(w->sim.spawns.begin(), w->sim.spawns.end(), is_ffa_spawn), 5);
    const Outcome o = run_pass(*w, 8);
    EXPECT_EQ(o.sim, w->sim);
    EXPECT_TRUE(o.stats.notes.empty());
    EXPECT_EQ(o.reports, 0u);
}
