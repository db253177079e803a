// Rooms of the probe graph and packing.

#include <gtest/gtest.h>

#include "zemt-bake/bake/acoustics.hpp"

using namespace zemt;
using namespace zemt::bake;

namespace {

struct Link {
    std::uint32_t a, b;
    bool narrow = false;
    std::optional<std::uint16_t> door;
};

// A lattice of probes (enclosure, reach) and mirrored edges, in the linking
// order of the pass: each probe's list in the order the links are given.
AcousticLattice graph(const std::vector<std::pair<float, float>>& probes, const std::vector<Link>& links) {
    AcousticLattice l;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        LatticeProbe p;
        p.pos = {static_cast<float>(i) * 10.0f, 0, 0};
        p.enclosure = probes[i].first;
        p.reach = probes[i].second;
        l.probes.push_back(p);
    }
    std::vector<std::vector<AcousticEdge>> lists(probes.size());
    for (const Link& k : links) {
        AcousticEdge e;
        e.to = k.b;
        e.length = 1.0f;
        e.door = k.door;
        e.obstructed = k.narrow;
        lists[k.a].push_back(e);
        e.to = k.a;
        lists[k.b].push_back(e);
    }
    for (std::size_t i = 0; i < lists.size(); ++i) {
        l.probes[i].first_edge = static_cast<std::uint32_t>(l.edges.size());
        l.edges.insert(l.edges.end(), lists[i].begin(), lists[i].end());
    }
    return l;
}

std::vector<std::uint16_t> rooms_of(AcousticLattice l) {
    group_lattice_rooms(l);
    std::vector<std::uint16_t> out;
    for (const auto& p : l.probes) out.push_back(p.room);
    return out;
}

}  // namespace

TEST(AcousticsRooms, JoinRules) {
    using R = std::vector<std::uint16_t>;
    struct Row {
        const char* name;
        std::vector<std::pair<float, float>> probes;
        std::vector<Link> links;
        R rooms;
    };
    const Row rows[] = {
        {"enclosures 13/26 and 22/26 join", {{13 / 26.0f, 5}, {22 / 26.0f, 5}}, {{0, 1}}, {0, 0}},
        {"enclosures 13/26 and 23/26 do not", {{13 / 26.0f, 5}, {23 / 26.0f, 5}}, {{0, 1}}, {0, 1}},
        {"reaches 1 and 2.5 join", {{0.5f, 1}, {0.5f, 2.5f}}, {{0, 1}}, {0, 0}},
        {"reaches 1 and 2.6 do not", {{0.5f, 1}, {0.5f, 2.6f}}, {{0, 1}}, {0, 1}},
        {"reaches 0.2 and 2.5 join (the smaller counts as 1)", {{0.5f, 0.2f}, {0.5f, 2.5f}}, {{0, 1}}, {0, 0}},
        {"reaches 10 and 25 join", {{0.5f, 10}, {0.5f, 25}}, {{0, 1}}, {0, 0}},
        {"reaches 10 and 25.1 do not", {{0.5f, 10}, {0.5f, 25.1f}}, {{0, 1}}, {0, 1}},
        {"a narrow edge never joins", {{0.5f, 5}, {0.5f, 5}}, {{0, 1, true}}, {0, 1}},
        {"a door edge never joins", {{0.5f, 5}, {0.5f, 5}}, {{0, 1, false, 3}}, {0, 1}},
        {"door team 0 is a door too", {{0.5f, 5}, {0.5f, 5}}, {{0, 1, false, 0}}, {0, 1}},
        {"rooms numbered by their first probe", {{0.5f, 5}, {0.1f, 40}, {0.5f, 5}}, {{0, 2}}, {0, 1, 0}},
        {"no edges: a room each", {{0.5f, 5}, {0.5f, 5}, {0.5f, 5}}, {}, {0, 1, 2}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(rooms_of(graph(r.probes, r.links)), r.rooms);
    }
}

TEST(AcousticsRooms, SmallGroupsAreAbsorbed) {
    // Probes 0-2: a small group (alike, joined); 3-6 and 7-10: two large
    // groups of another kind. Cross links are narrow, so they never join.
    std::vector<std::pair<float, float>> probes(11, {0.9f, 3.0f});
    for (int i = 0; i < 3; ++i) probes[i] = {0.1f, 40.0f};
    std::vector<Link> links = {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {5, 6}, {7, 8}, {8, 9}, {9, 10}};
    links.push_back({0, 7, true});   // probe 0: one to the second group ...
    links.push_back({0, 3, true});   // ... and two to the first
    links.push_back({0, 4, true});
    // Probe 1: its edge to probe 0 already counts for the first group (0 moved
    // there), then three to the second and one more to the first.
    links.push_back({1, 8, true});
    links.push_back({1, 9, true});
    links.push_back({1, 10, true});
    links.push_back({1, 5, true});
    // Probe 2: one via probe 1 (now in the second group), one to the first: a
    // tie, the group met first wins.
    links.push_back({2, 3, true});
    auto rooms = rooms_of(graph(probes, links));
    // The first large group's room is numbered at probe 0, the second's at probe 1.
    EXPECT_EQ(rooms, (std::vector<std::uint16_t>{0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}));

    // Without large neighbours a group of three stays a room of its own.
    std::vector<std::pair<float, float>> few(5, {0.5f, 5.0f});
    few[3] = few[4] = {0.1f, 40.0f};
    EXPECT_EQ(rooms_of(graph(few, {{0, 1}, {1, 2}, {3, 4}, {2, 3, true}})),
              (std::vector<std::uint16_t>{0, 0, 0, 1, 1}));
}

TEST(AcousticsRooms, RoomRecordsAndCurves) {
    EXPECT_EQ(room_curves(true, 10), (std::pair<float, float>{0.35f, 0.85f}));
    EXPECT_EQ(room_curves(false, 5.9f), (std::pair<float, float>{0.45f, 0.55f}));
    EXPECT_EQ(room_curves(false, 10), (std::pair<float, float>{0.06f * 10 + 0.4f, 0.5f}));
    EXPECT_NEAR(room_curves(false, 10).first, 1.0f, 1e-6f);
    EXPECT_NEAR(room_curves(false, 20).first, 1.9f, 1e-6f);
    EXPECT_EQ(room_curves(false, 20).second, 0.4f);
    EXPECT_EQ(room_curves(false, 30), (std::pair<float, float>{2.2f, 0.35f}));
    EXPECT_EQ(room_curves(false, 45), (std::pair<float, float>{2.2f, 0.35f}));

    AcousticLattice l = graph({{0.5f, 8}, {0.6f, 12}, {0.2f, 45}}, {{0, 1}});
    group_lattice_rooms(l);
    ASSERT_EQ(l.rooms.size(), 2u);
    EXPECT_EQ(l.rooms[0].enclosure, (0.5f + 0.6f) / 2.0f);
    EXPECT_EQ(l.rooms[0].distance, 10.0f);
    EXPECT_FALSE(l.rooms[0].open);
    EXPECT_EQ(l.rooms[0].decay, 0.06f * 10.0f + 0.4f);
    EXPECT_EQ(l.rooms[0].damping, 0.5f);
    EXPECT_TRUE(l.rooms[1].open);
    EXPECT_EQ(l.rooms[1].decay, 0.35f);
    EXPECT_EQ(l.rooms[1].damping, 0.85f);
    EXPECT_FALSE(l.grid.empty());  // rebuilt last
}

TEST(AcousticsRooms, Packing) {
    AcousticLattice empty;
    group_lattice_rooms(empty);
    EXPECT_EQ(pack_acoustics(empty), Acoustics{});

    AcousticLattice l = graph({{0.5f, 45}, {1.0f, 2.5f}, {0.0f, 0.49f}, {0.0f, 300}},
                              {{0, 1, false, 0xFFFE}, {1, 2, true}});
    group_lattice_rooms(l);
    Acoustics a = pack_acoustics(l);
    ASSERT_EQ(a.probes.size(), 4u);
    EXPECT_EQ(a.probes[0].enclosure, 128);  // 127.5 away from zero
    EXPECT_EQ(a.probes[0].distance, 45);
    EXPECT_EQ(a.probes[1].enclosure, 255);
    EXPECT_EQ(a.probes[1].distance, 3);  // 2.5 away from zero
    EXPECT_EQ(a.probes[2].distance, 0);
    EXPECT_EQ(a.probes[3].enclosure, 0);
    EXPECT_EQ(a.probes[3].distance, 255);  // clamped
    EXPECT_EQ(a.edges, l.edges);
    EXPECT_EQ(a.edges[0].door, std::optional<std::uint16_t>(0xFFFE));
    EXPECT_EQ(a.rooms, l.rooms);
    for (std::size_t i = 0; i < a.probes.size(); ++i) {
        EXPECT_EQ(a.probes[i].pos, l.probes[i].pos);
        EXPECT_EQ(a.probes[i].first_edge, l.probes[i].first_edge);
        EXPECT_EQ(a.probes[i].room, l.probes[i].room);
    }
}
