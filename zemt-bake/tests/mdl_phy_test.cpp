// Source collision files: a two-solid file laid out byte by byte, the
// conversion from metres to model units and axes, the text section's names,
// surface property and mass, and every limit of the reader with its message.

#include <gtest/gtest.h>

#include "zemt-bake/source/props.hpp"
#include "zemt-bake/tests/source_model_writer.hpp"

namespace {

namespace src = zemt::bake::source;
using mdltest::Bytes;

mdltest::PhySpec two_cubes(std::string text = {}) {
    mdltest::PhySpec spec;
    spec.solids.resize(2);
    spec.solids[0].root.ledge = mdltest::cube_ledge();
    spec.solids[1].root.ledge = mdltest::cube_ledge(0.25f, {1, 2, 3});
    spec.text = std::move(text);
    return spec;
}

std::string error_of(const Bytes& b) {
    auto r = src::read_vphy(b);
    return r ? "read" : r.error().to_string();
}

TEST(PhyFile, TwoSolidsLaidOutByHand) {
    // Header: size 16, solid count 2 at 8. Each solid: its size field (440,
    // the bytes after it), "VPHY", the compact surface from 32 whose root
    // offset (48) sits at 32 in it; the leaf at 48 points 28 on to its ledge
    // at 76; the ledge's points lie 208 on (after 12 triangles of 16 bytes);
    // its triangle count at 12.
    const auto cube = mdltest::cube_ledge();
    Bytes hand;
    for (std::int32_t v : {16, 0, 2, 0}) mdltest::puti(hand, v);
    for (int s = 0; s < 2; ++s) {
        const auto ledge = s == 0 ? cube : mdltest::cube_ledge(0.25f, {1, 2, 3});
        const std::size_t solid = hand.size();
        mdltest::puti(hand, 440);
        for (char c : std::string("VPHY")) mdltest::put8(hand, static_cast<std::uint8_t>(c));
        mdltest::pad(hand, 24);
        const std::size_t surface = hand.size();
        ASSERT_EQ(surface, solid + 32);
        mdltest::pad(hand, 32);
        mdltest::puti(hand, 48);  // root
        mdltest::pad(hand, 12);
        mdltest::puti(hand, 0);   // leaf: no right child
        mdltest::puti(hand, 28);  // its ledge
        mdltest::pad(hand, 20);
        ASSERT_EQ(hand.size(), surface + 76);
        mdltest::puti(hand, 208);
        mdltest::pad(hand, 8);
        mdltest::put16(hand, 12);
        mdltest::pad(hand, 2);
        for (const auto& t : ledge.triangles) {
            mdltest::pad(hand, 4);
            for (std::uint16_t e : t) {
                mdltest::put16(hand, e);
                mdltest::put16(hand, 0);
            }
        }
        for (const auto& p : ledge.points) {
            for (float f : p) mdltest::putf(hand, f);
            mdltest::pad(hand, 4);
        }
        ASSERT_EQ(hand.size(), solid + 444);
    }
    EXPECT_EQ(hand, mdltest::write_phy(two_cubes()));

    auto phy = src::read_vphy(hand);
    ASSERT_TRUE(phy) << phy.error().to_string();
    ASSERT_EQ(phy->pieces.size(), 2u);
    EXPECT_EQ(phy->pieces[0].size(), 8u);
    EXPECT_EQ(phy->pieces[1].size(), 8u);
    EXPECT_EQ(phy->piece_solid, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(phy->solid_names, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_FALSE(phy->surface_prop);
    EXPECT_FALSE(phy->mass);
    const float k = src::phy_metres_to_units();
    // Point 0 of the first cube is (-0.5, -0.5, -0.5) metres: (x k, z k, -y k).
    EXPECT_EQ(phy->pieces[0][0], (std::array<float, 3>{-0.5f * k, -0.5f * k, 0.5f * k}));
}

TEST(PhyFile, MetresBecomeUnitsInModelAxes) {
    EXPECT_FLOAT_EQ(src::phy_metres_to_units(), 39.370079f);
    mdltest::Ledge ledge = mdltest::cube_ledge();
    ledge.points[0] = {1, 2, 3};
    mdltest::PhySpec spec;
    spec.solids.resize(1);
    spec.solids[0].root.ledge = ledge;
    auto phy = src::read_vphy(mdltest::write_phy(spec));
    ASSERT_TRUE(phy);
    const auto p = phy->pieces.at(0).at(0);
    EXPECT_FLOAT_EQ(p[0], 39.370079f);
    EXPECT_FLOAT_EQ(p[1], 118.110237f);
    EXPECT_FLOAT_EQ(p[2], -78.740158f);
}

TEST(PhyFile, TheTextNamesSolidsAndGivesTheMass) {
    const std::string solids =
        "solid { \"index\" \"1\" \"name\" \"Hips\" \"mass\" \"2\" }\n"
        "solid { \"index\" \"0\" \"name\" \"Root\" \"mass\" \"3\" \"surfaceprop\" \" Metal \" }\n";
    auto phy = src::read_vphy(mdltest::write_phy(two_cubes(solids)));
    ASSERT_TRUE(phy);
    EXPECT_EQ(phy->solid_names, (std::vector<std::optional<std::string>>{"root", "hips"}));
    EXPECT_EQ(phy->surface_prop, "metal");
    EXPECT_EQ(phy->mass, 5.0f);

    phy = src::read_vphy(mdltest::write_phy(two_cubes(solids + "editparams { \"totalmass\" \"40\" }")));
    ASSERT_TRUE(phy);
    EXPECT_EQ(phy->mass, 40.0f);
    // A later editparams without a total clears the earlier one.
    phy = src::read_vphy(
        mdltest::write_phy(two_cubes(solids + "editparams { \"totalmass\" \"40\" } editparams \"x\"")));
    ASSERT_TRUE(phy);
    EXPECT_EQ(phy->mass, 5.0f);

    phy = src::read_vphy(mdltest::write_phy(two_cubes("solid { \"index\" \"1")));
    ASSERT_TRUE(phy);
    EXPECT_EQ(phy->pieces.size(), 2u);
    EXPECT_EQ(phy->solid_names, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_FALSE(phy->surface_prop);
    EXPECT_FALSE(phy->mass);

    phy = src::read_vphy(mdltest::write_phy(two_cubes(
        "solid { \"index\" \"-3\" \"name\" \"Neg\" } solid { \"index\" \"7\" \"name\" \"Far\" } "
        "solid { \"index\" \"nan\" \"name\" \"NotANumber\" \"mass\" \"x\" }")));
    ASSERT_TRUE(phy);
    EXPECT_EQ(phy->solid_names, (std::vector<std::optional<std::string>>{"notanumber", std::nullopt}));
    EXPECT_FALSE(phy->mass);
}

mdltest::LedgeNode comb(int depth, int leaf_depth) {
    mdltest::LedgeNode n;
    if (depth == leaf_depth) {
        n.ledge = mdltest::cube_ledge();
        return n;
    }
    mdltest::LedgeNode leaf;
    leaf.ledge = mdltest::cube_ledge();
    n.children = {leaf, comb(depth + 1, leaf_depth)};
    return n;
}
mdltest::LedgeNode balanced(int levels) {
    mdltest::LedgeNode n;
    if (levels == 0) {
        n.ledge = mdltest::cube_ledge();
        return n;
    }
    n.children = {balanced(levels - 1), balanced(levels - 1)};
    return n;
}

TEST(PhyFile, TreesReadDepthFirstWithinTheirLimits) {
    mdltest::PhySpec spec;
    spec.solids.resize(1);
    spec.solids[0].root = comb(0, 63);
    auto phy = src::read_vphy(mdltest::write_phy(spec));
    ASSERT_TRUE(phy) << phy.error().to_string();
    EXPECT_EQ(phy->pieces.size(), 64u);
    spec.solids[0].root = comb(0, 64);
    EXPECT_EQ(error_of(mdltest::write_phy(spec)), "ledge tree too deep");
    // 256 pieces read; a 257th is one too many once the next node is visited.
    spec.solids[0].root = balanced(8);
    phy = src::read_vphy(mdltest::write_phy(spec));
    ASSERT_TRUE(phy);
    EXPECT_EQ(phy->pieces.size(), 256u);
    spec.solids[0].root = balanced(9);
    EXPECT_EQ(error_of(mdltest::write_phy(spec)), "too many convex pieces");
    // Left before right: a left cube of half 0.5, a right of half 0.25.
    mdltest::LedgeNode left, right;
    left.ledge = mdltest::cube_ledge(0.5f);
    right.ledge = mdltest::cube_ledge(0.25f);
    spec.solids[0].root.children = {left, right};
    phy = src::read_vphy(mdltest::write_phy(spec));
    ASSERT_TRUE(phy);
    ASSERT_EQ(phy->pieces.size(), 2u);
    EXPECT_LT(phy->pieces[0][0][0], phy->pieces[1][0][0]);
}

TEST(PhyFile, EveryRefusalWithItsMessage) {
    struct Case {
        const char* what;
        void (*spec_change)(mdltest::PhySpec&);
        void (*byte_change)(Bytes&);
        const char* message;
    } cases[] = {
        {"3 bytes", nullptr, [](Bytes& b) { b.resize(3); }, "truncated"},
        {"header 15", nullptr, [](Bytes& b) { mdltest::puti_at(b, 0, 15); }, "phy header size 15"},
        {"header 65", nullptr, [](Bytes& b) { mdltest::puti_at(b, 0, 65); }, "phy header size 65"},
        {"no count", nullptr, [](Bytes& b) { b.resize(10); }, "truncated"},
        {"0 solids", nullptr, [](Bytes& b) { mdltest::puti_at(b, 8, 0); }, "phy with 0 solids"},
        {"65 solids", nullptr, [](Bytes& b) { mdltest::puti_at(b, 8, 65); }, "phy with 65 solids"},
        {"-1 solids", nullptr, [](Bytes& b) { mdltest::puti_at(b, 8, -1); }, "phy with -1 solids"},
        {"solid size 48", nullptr, [](Bytes& b) { mdltest::puti_at(b, 16, 48); }, "phy solid size 48"},
        {"solid size 60", nullptr, [](Bytes& b) { mdltest::puti_at(b, 16, 60); }, "truncated"},
        {"solid past the end", nullptr, [](Bytes& b) { mdltest::puti_at(b, 16, 100000); }, "truncated solid"},
        {"magic", nullptr, [](Bytes& b) { b[16 + 7] = std::byte{'X'}; }, "not a VPHY solid"},
        {"root 0", nullptr, [](Bytes& b) { mdltest::puti_at(b, 16 + 64, 0); }, "bad ledge tree root"},
        {"0 triangles", [](mdltest::PhySpec& s) { s.solids[0].root.ledge->triangle_count = 0; }, nullptr,
         "ledge with 0 triangles"},
        {"16385 triangles", [](mdltest::PhySpec& s) { s.solids[0].root.ledge->triangle_count = 16385; }, nullptr,
         "ledge with 16385 triangles"},
        {"points behind", nullptr, [](Bytes& b) { mdltest::puti_at(b, 16 + 32 + 76, 0); }, "ledge points behind the ledge"},
        {"ledge before the surface", nullptr, [](Bytes& b) { mdltest::puti_at(b, 16 + 32 + 48 + 4, -1000); },
         "ledge offset overflow"},
        {"three points",
         [](mdltest::PhySpec& s) {
             for (auto& solid : s.solids) solid.root.ledge->triangles = {{0, 1, 2}, {2, 1, 0}};
         }, nullptr,
         "no convex pieces"},
        {"point past the surface",
         [](mdltest::PhySpec& s) { s.solids[0].root.ledge->triangles.push_back({0, 1, 9}); }, nullptr, "truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto spec = two_cubes();
        if (c.spec_change) c.spec_change(spec);
        Bytes b = mdltest::write_phy(spec);
        if (c.byte_change) c.byte_change(b);
        EXPECT_EQ(error_of(b), c.message);
    }
}

TEST(PhyFile, ARightChildBeforeTheSurfaceIsRefused) {
    mdltest::PhySpec spec;
    spec.solids.resize(1);
    spec.solids[0].root = balanced(1);
    Bytes b = mdltest::write_phy(spec);
    mdltest::puti_at(b, 16 + 32 + 48, -1000);
    EXPECT_EQ(error_of(b), "right node overflow");
}

}  // namespace
