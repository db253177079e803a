// The three collision attribute tests, what becomes collision, the collider
// flag word and the collision material name; the surface property table and
// the surface bits of a hash.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/source/vmt.hpp"
#include "zemt-bake/source2/phys.hpp"
#include "zemt-bake/source2/surfaces.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source2_tree.hpp"

namespace zemt::bake::source2 {
namespace {

using namespace test;
using Tags = std::vector<std::string>;

CollisionAttribute attr(std::string group, Tags as, Tags with = {}, Tags exclude = {}) {
    return CollisionAttribute{std::move(group), std::move(as), std::move(with), std::move(exclude), {}};
}

TEST(Source2Attributes, TheThreeTests) {
    struct Case {
        const char* what;
        CollisionAttribute a;
        bool players, all_but_players, projectiles;
    };
    const std::vector<Case> cases = {
        {"trigger with solid", attr("trigger", {"solid"}), false, false, false},
        {"npcclip with no InteractAs", attr("npcclip", {}), false, false, false},
        {"another group with no InteractAs", attr("default", {}), true, false, false},
        {"playerclip with npc", attr("", {"playerclip"}, {"npc"}), false, false, true},
        {"playerclip alone", attr("", {"playerclip"}), true, false, true},
        {"sky alone", attr("", {"sky"}), false, false, false},
        {"sky with solid", attr("", {"sky", "solid"}), true, false, false},
        {"an unlisted tag counts as solid", attr("", {"csgo_team1_clip"}), true, false, false},
        {"npcclip group with an unlisted tag", attr("npcclip", {"csgo_team1_clip"}), false, false, false},
        {"a tag containing a name does not match", attr("", {"solidish", "sky"}), false, false, false},
        {"player excluded, solid", attr("", {"solid"}, {}, {"player"}), false, true, false},
        {"player excluded, solid and passbullets", attr("", {"solid", "passbullets"}, {}, {"player"}), false, false, false},
        {"player excluded, no InteractAs", attr("", {}, {}, {"csgo_player"}), false, true, false},
        {"player and npc excluded", attr("", {"solid"}, {}, {"player", "npc"}), false, true, false},
        {"thrown grenades excluded", attr("", {"solid"}, {}, {"csgo_thrown_grenade"}), true, false, true},
        {"grenadeclip alone", attr("", {"grenadeclip"}), false, false, false},
        {"InteractWith default", attr("", {"solid"}, {"default"}), true, false, false},
        {"player excluded from a trigger", attr("trigger", {"solid"}, {}, {"player"}), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(attribute_blocks_players(c.a), c.players);
        EXPECT_EQ(attribute_blocks_all_but_players(c.a), c.all_but_players);
        EXPECT_EQ(attribute_lets_projectiles_through(c.a), c.projectiles);
    }
}

TEST(Source2Attributes, CollisionFlagsAndNames) {
    Source2Physics phys;
    phys.attributes = {
        attr("", {"csgo_grenadeclip"}),          // 0
        attr("", {"sky"}),                       // 1
        attr("", {"sky", "solid"}),              // 2
        attr("default", {"solid", "playerclip"}),  // 3
        attr("", {"ladder"}),                    // 4
        attr("", {"solid"}, {}, {"player"}),     // 5
        attr("", {"npcclip"}),                   // 6
        attr("trigger", {}),                     // 7
        CollisionAttribute{"", {}, {}, {}, {7, 9}},  // 8
    };
    phys.surface_hashes = {collision_group_token("metal"), collision_group_token("wood_crate")};
    const SurfaceProperties none;
    const CollisionFlagContext ctx{phys, none, 0x4000};
    const std::uint32_t metal = *source::surface_flags_for_name("metal"), wood = *source::surface_flags_for_name("wood_crate");
    ASSERT_NE(metal, 0u);
    struct Case {
        std::uint32_t attribute, surface, flags;
        bool keeps;
        const char* name;
    };
    const std::vector<Case> cases = {
        {0, 9, 0x4000 | kS2FlagNodraw | kS2FlagPlayerThrough | kS2FlagShootThrough, true, "? as csgo_grenadeclip with - not -"},
        {1, 9, 0x4000 | kS2FlagNodraw | kS2FlagSky | kS2FlagPlayerThrough, true, "? as sky with - not -"},
        {2, 9, 0x4000 | kS2FlagNodraw | kS2FlagSky, true, "? as sky+solid with - not -"},
        {3, 0, metal | 0x4000 | kS2FlagNodraw | kS2FlagShootThrough | kS2FlagProjectileThrough, true,
         "default as solid+playerclip with - not -"},
        {4, 1, wood | 0x4000 | kS2FlagLadder, true, "? as ladder with - not -"},
        {5, 9, 0x4000 | kS2FlagPlayerThrough, true, "? as solid with - not player"},
        {6, 9, 0x4000 | kS2FlagNodraw | kS2FlagShootThrough | kS2FlagProjectileThrough, false, "? as npcclip with - not -"},
        {7, 9, 0x4000, false, "trigger as - with - not -"},
        {8, 9, 0x4000, true, "? as - with - not - unresolved 7+9"},
        {9, 0, metal | 0x4000, true, nullptr},  // past the attribute list: surface and base only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(collision_attribute_flags(ctx, c.attribute, c.surface), c.flags);
        if (c.attribute < phys.attributes.size()) {
            EXPECT_EQ(attribute_keeps_collision(phys.attributes[c.attribute]), c.keeps);
            EXPECT_EQ(collision_attribute_name(phys.attributes[c.attribute]), c.name);
        }
    }
}

TEST(Source2Surfaces, TableAndBitsOfAHash) {
    const std::uint32_t concrete = collision_group_token("concrete"), metal = collision_group_token("metal");
    const Kv3Tree root = kv_obj({{"SurfacePropertiesList",
                                   kv_arr({
                                       kv_obj({{"surfacePropertyName", kv_s("My_Floor")}, {"m_baseNameHash", kv_u(metal)}}),
                                       kv_obj({{"surfacePropertyName", kv_s("named")}, {"m_nameHash", kv_s("x")}}),
                                       kv_obj({{"surfacePropertyName", kv_s("first")}, {"m_nameHash", kv_i(77)}}),
                                       kv_obj({{"surfacePropertyName", kv_s("second")}, {"m_nameHash", kv_i(77)},
                                               {"m_baseNameHash", kv_i(77)}}),
                                       kv_obj({{"surfacePropertyName", kv_s("")}}),
                                       kv_obj({{"m_nameHash", kv_i(5)}}),
                                       kv_s("loose"),
                                       kv_obj({{"surfacePropertyName", kv_s("loop_a")}, {"m_nameHash", kv_i(100)},
                                               {"m_baseNameHash", kv_i(101)}}),
                                       kv_obj({{"surfacePropertyName", kv_s("loop_b")}, {"m_nameHash", kv_i(101)},
                                               {"m_baseNameHash", kv_i(100)}}),
                                       kv_obj({{"surfacePropertyName", kv_s("on_concrete")}, {"m_baseNameHash", kv_u(concrete)}}),
                                   })}});
    SurfaceProperties table;
    table.entries = read_surface_properties(test::held(root));
    EXPECT_EQ(table.entries.size(), 6u);
    EXPECT_EQ(table.entries.at(collision_group_token("my_floor")), (SurfaceProperty{"my_floor", metal}));
    EXPECT_EQ(table.entries.at(collision_group_token("named")).name, "named");
    EXPECT_EQ(table.entries.at(77), (SurfaceProperty{"second", 77}));

    EXPECT_EQ(surface_flags_for_hash(table, collision_group_token("my_floor")), *source::surface_flags_for_name("metal"));
    EXPECT_EQ(surface_flags_for_hash(table, collision_group_token("on_concrete")), *source::surface_flags_for_name("concrete"));
    EXPECT_EQ(surface_flags_for_hash(table, 77), 0u);   // its own base: one look
    EXPECT_EQ(surface_flags_for_hash(table, 100), 0u);  // a longer loop ends after 16 names
    EXPECT_EQ(surface_flags_for_hash(table, 12345), 0u);
    // Without a table the built-in lists name the hash.
    const SurfaceProperties empty;
    EXPECT_EQ(surface_flags_for_hash(empty, collision_group_token("wood_crate")), *source::surface_flags_for_name("wood_crate"));
    EXPECT_EQ(surface_flags_for_hash(empty, collision_group_token("jeeptire")), *source::surface_flags_for_name("jeeptire"));
    EXPECT_EQ(surface_flags_for_hash(empty, collision_group_token("my_floor")), 0u);
    EXPECT_TRUE(read_surface_properties(test::held(kv_obj({{"SurfacePropertiesList", kv_obj({{"a", kv_i(1)}})}}))).empty());
    EXPECT_TRUE(read_surface_properties(test::held(kv_arr({}))).empty());
}

TEST(Source2Surfaces, LoadingTheFile) {
    {
        ResourceFolder f;
        f.put_tree("surfaceproperties/surfaceproperties.vsurf_c",
                   kv_obj({{"SurfacePropertiesList", kv_arr({kv_obj({{"surfacePropertyName", kv_s("Concrete")}})})}}));
        const SurfaceProperties t = load_surface_properties(f.vfs());
        EXPECT_FALSE(t.note);
        EXPECT_EQ(t.entries.size(), 1u);
    }
    {
        ResourceFolder f;
        f.put_tree("surfaceproperties/surfaceproperties.vsurf_c", kv_obj({{"SurfacePropertiesList", kv_obj({})}}));
        const SurfaceProperties t = load_surface_properties(f.vfs());
        EXPECT_FALSE(t.note);
        EXPECT_TRUE(t.entries.empty());
    }
    {
        const ResourceFolder f;
        const SurfaceProperties t = load_surface_properties(f.vfs());
        EXPECT_EQ(t.note, "surfaceproperties/surfaceproperties.vsurf: missing, surfaces known by name alone");
        EXPECT_TRUE(t.entries.empty());
    }
    {
        ResourceFolder f;
        f.put("surfaceproperties/surfaceproperties.vsurf_c", write_resource({}));
        EXPECT_EQ(load_surface_properties(f.vfs()).note, "surfaceproperties/surfaceproperties.vsurf: no DATA block");
    }
    {
        ResourceFolder f;
        f.put("surfaceproperties/surfaceproperties.vsurf_c", sourcetest::bytes_of("abcde"));
        const SurfaceProperties t = load_surface_properties(f.vfs());
        ASSERT_TRUE(t.note);
        EXPECT_TRUE(t.note->starts_with("surfaceproperties/surfaceproperties.vsurf: surfaceproperties/surfaceproperties.vsurf_c: "))
            << *t.note;
    }
}

}  // namespace
}  // namespace zemt::bake::source2
