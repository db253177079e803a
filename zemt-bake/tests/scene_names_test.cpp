// Name heuristics: words of a name, footstep kinds, breakable materials and
// the default finish of a material.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zemt-bake/ir/names.hpp"

namespace zb = zemt::bake;

using Words = std::vector<std::string>;

TEST(SceneNames, WordsOfAName) {
    const std::vector<std::pair<std::string, Words>> cases = {
        {"metalFloor_01", {"metal", "floor", "01"}},
        {"GRATE2x", {"grate2x"}},
        {"Metal2Floor", {"metal2", "floor"}},
        {"WoodenCrate", {"wooden", "crate"}},
        {"concrete/cinderblock", {"concrete", "cinderblock"}},
        {"", {}},
        {"___", {}},
        {"caf\xC3\xA9Tile", {"caf", "tile"}},       // a non-ASCII letter splits like punctuation
        {"ab\xC3\xA9" "cd", {"ab", "cd"}},
        {"x\xC3\xA9Y", {"x", "y"}},                // after it a capital starts no extra word
        {"ABCdef", {"abcdef"}},
        {"a1B2", {"a1", "b2"}},
        {"  spaced   out  ", {"spaced", "out"}},
    };
    for (const auto& [name, words] : cases) EXPECT_EQ(zb::split_name_words(name), words) << name;
}

TEST(SceneNames, FootstepAndBreakableKindsByWordPrefix) {
    struct Case {
        const char* name;
        std::uint8_t footstep;
        std::uint8_t breakable;
    };
    const std::vector<Case> cases = {
        {"WoodenCrate", zb::kFootstepWood, 2},
        {"crate_metal", zb::kFootstepWood, 2},     // wood keywords first, over all words
        {"metalcrate", zb::kFootstepMetal, 3},     // one word that begins with metal
        {"Ironwood", zb::kFootstepMetal, 3},       // wood is no prefix of ironwood, iron is
        {"aluminium_sheet", zb::kFootstepMetal, 3},
        {"metal_panel", zb::kFootstepMetal, 0},    // panel begins with pane: the glass group comes first
        {"tinted_glass", zb::kFootstepConcrete, 0},  // glass before tin
        {"", zb::kFootstepConcrete, zb::kNoBreakableMaterial},
        {"___", zb::kFootstepConcrete, zb::kNoBreakableMaterial},
        {"concrete/cinderblock", zb::kFootstepConcrete, 4},
        {"bathroomTiles", zb::kFootstepConcrete, 5},
        {"ceramic_vent", zb::kFootstepMetal, 5},   // tile group before metal
        {"plywood_board", zb::kFootstepConcrete, 2},  // plywood is only a breakable keyword
        {"rusty_girder", zb::kFootstepMetal, zb::kNoBreakableMaterial},
        {"corrugated_roof", zb::kFootstepMetal, 3},
        {"tin_can", zb::kFootstepConcrete, 3},
        {"WINDOW_frame", zb::kFootstepConcrete, 0},
        {"barrel_stone", zb::kFootstepWood, 2},     // wood before stone
        {"steelwood", zb::kFootstepMetal, 3},
        {"sub_catwalk", zb::kFootstepMetal, zb::kNoBreakableMaterial},
        {"marble2", zb::kFootstepConcrete, 4},
        {"grass", zb::kFootstepConcrete, zb::kNoBreakableMaterial},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zb::surface_kind_from_name(c.name), c.footstep) << c.name;
        EXPECT_EQ(zb::breakable_material_from_name(c.name), c.breakable) << c.name;
    }
}

TEST(SceneNames, MaterialFinishRulesInOrder) {
    zemt::MaterialKind opaque;
    zemt::MaterialKind alpha_tested;
    alpha_tested.alpha_test = zemt::AlphaTest::Ge128;
    zemt::MaterialKind blended;
    blended.blend = zemt::BlendMode::Alpha;
    zemt::Pbr plain;
    zemt::Pbr slick;
    slick.parms = 8;
    zemt::Pbr other_bits;
    other_bits.parms = 0xFFF7;  // every bit but slick

    struct Case {
        const char* name;
        const zemt::MaterialKind* kind;
        const zemt::Pbr* pbr;
        float roughness;
        float metalness;
    };
    const std::vector<Case> cases = {
        {"doorframe_steel", &opaque, &plain, 0.3f, 1.0f},
        {"doorframe_steel", &alpha_tested, &plain, 0.7f, 0.0f},  // rule 1 skipped, door matches
        {"doorframe_steel", &blended, &plain, 0.7f, 0.0f},
        {"Window", &opaque, &plain, 0.1f, 0.0f},
        {"CHROME_trim", &opaque, &plain, 0.3f, 1.0f},
        {"mirror", &alpha_tested, &plain, 0.75f, 0.0f},          // mirror only in rule 1
        {"polishedmetal", &blended, &plain, 0.55f, 0.0f},        // metal, polish in rule 4
        {"steel_wet", &opaque, &slick, 0.3f, 1.0f},              // rule 1 before slick
        {"floor", &opaque, &slick, 0.25f, 0.0f},
        {"floor", &opaque, &other_bits, 0.75f, 0.0f},
        {"wet_glass", &opaque, &slick, 0.1f, 0.0f},              // glass before slick
        {"wood_wet", &opaque, &plain, 0.55f, 0.0f},              // wet in rule 4 before wood
        {"cratestack", &opaque, &plain, 0.7f, 0.0f},
        {"muddydirt", &opaque, &plain, 0.95f, 0.0f},             // substrings, not words
        {"CARPET", &opaque, &plain, 0.95f, 0.0f},
        {"concrete", &opaque, &plain, 0.75f, 0.0f},
        {"", &opaque, &plain, 0.75f, 0.0f},
        {"pristine", &opaque, &plain, 0.55f, 0.0f},              // "tin" inside
    };
    for (const auto& c : cases) {
        const auto f = zb::material_finish_from_name(c.name, *c.kind, *c.pbr);
        const std::array<float, 12> want = {1, 1, 1, 1, c.roughness, c.metalness, 1, 1, 1, 1, 1, 0};
        EXPECT_EQ(f.values, want) << c.name;
    }
}
