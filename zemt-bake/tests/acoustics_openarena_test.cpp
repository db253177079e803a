// The acoustics pass on real OpenArena maps (skipped when the packages are
// absent): the packed result survives the section codec, the graph keeps its
// invariants, and the lattice does not depend on the thread count.

#include <cstdio>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/pool.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/bake/acoustics.hpp"
#include "zemt-bake/tests/common_oa_world.hpp"
#include "zemt/codecs/acoustics.hpp"

using namespace zemt;
using namespace zemt::bake;

namespace {

constexpr bool kSanitized = platform::testutil::kSanitizedBuild;

AcousticLattice run_pass(const testworld::OaWorld& w) {
    auto teams = door_teams(w.sim);
    std::vector<Vec3> spawns;
    for (const auto& s : w.sim.spawns) spawns.push_back(s.pos);
    Aabb area = testworld::oa_played_area(w.sim, w.bounds);
    return group_acoustic_rooms(w.world, teams, spawns, PlayerHull{}, area.lo, area.hi, {});
}

void expect_graph_invariants(const AcousticLattice& l) {
    const std::size_t n = l.probes.size();
    std::map<std::pair<std::uint32_t, std::uint32_t>, const AcousticEdge*> by_pair;
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t b = l.probes[p].first_edge;
        const std::size_t e = p + 1 < n ? l.probes[p + 1].first_edge : l.edges.size();
        ASSERT_LE(b, e);
        ASSERT_LE(e, l.edges.size());
        for (std::size_t k = b; k < e; ++k) {
            const AcousticEdge& edge = l.edges[k];
            ASSERT_LT(edge.to, n);
            EXPECT_NE(edge.to, p) << "an edge runs to its own probe";
            EXPECT_TRUE(by_pair.emplace(std::pair{static_cast<std::uint32_t>(p), edge.to}, &edge).second)
                << "two edges from " << p << " to " << edge.to;
        }
    }
    for (const auto& [pair, edge] : by_pair) {
        auto it = by_pair.find({pair.second, pair.first});
        ASSERT_NE(it, by_pair.end()) << "edge " << pair.first << " -> " << pair.second << " has no mirror";
        EXPECT_EQ(it->second->door, edge->door);
        EXPECT_EQ(it->second->length, edge->length);
        EXPECT_EQ(it->second->obstructed, edge->obstructed);
    }
}

}  // namespace

TEST(AcousticsOpenArena, RealMaps) {
    std::vector<std::string> maps = {"oa_dm1"};
    if (!kSanitized) maps.push_back("oa_bases5");
    bool any = false;
    for (const auto& name : maps) {
        SCOPED_TRACE(name);
        auto w = testworld::load_oa_world(name);
        ASSERT_TRUE(w) << w.error().to_string();
        if (!*w) continue;
        any = true;
        ASSERT_FALSE((*w)->sim.colliders.empty());
        ASSERT_FALSE((*w)->sim.spawns.empty());
        AcousticLattice many, one;
        platform::pool::with_threads(8, [&] { many = run_pass(**w); });
        ASSERT_GT(many.probes.size(), 100u);
        ASSERT_FALSE(many.rooms.empty());
        expect_graph_invariants(many);
        Acoustics packed = pack_acoustics(many);
        auto decoded = codecs::decode_acoustics_section(codecs::encode_acoustics_section(packed));
        ASSERT_TRUE(decoded) << decoded.error().to_string();
        EXPECT_EQ(*decoded, packed);
        if (!kSanitized) {
            platform::pool::with_threads(1, [&] { one = run_pass(**w); });
            EXPECT_EQ(one.probes, many.probes);
            EXPECT_EQ(one.edges, many.edges);
            EXPECT_EQ(one.rooms, many.rooms);
            EXPECT_EQ(one.step, many.step);
            EXPECT_EQ(one.columns, many.columns);
            EXPECT_EQ(one.rays, many.rays);
            EXPECT_EQ(one.boxes, many.boxes);
        }
        std::printf("%s: %zu colliders, %zu spawns; step %.2f, %llu columns, %zu probes, %zu edges, %zu rooms\n",
                    name.c_str(), (*w)->sim.colliders.size(), (*w)->sim.spawns.size(), many.step,
                    static_cast<unsigned long long>(many.columns), many.probes.size(), many.edges.size(),
                    many.rooms.size());
    }
    if (!any)
        ZEMT_NEEDS_INSTALL("no OpenArena maps under " << testworld::kOpenArenaDir.string()
                     << " (install openarena-081-maps, openarena-085-data, openarena-088-data, openarena-oacmp1)");
}
