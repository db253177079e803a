// The tests' sample map (the fuzz seeds' and benchmarks' too) read through
// the index, the lookups and every chunk reader, as a bake reads a map: the
// mode chosen, the worlds of base and mode layer, each named chunk found.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zemt-bake/swbf2/collision.hpp"
#include "zemt-bake/swbf2/level.hpp"
#include "zemt-bake/swbf2/lights.hpp"
#include "zemt-bake/swbf2/model.hpp"
#include "zemt-bake/swbf2/sky.hpp"
#include "zemt-bake/swbf2/terrain.hpp"
#include "zemt-bake/swbf2/texture.hpp"
#include "zemt-bake/swbf2/world.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace {

namespace sw = zemt::bake::swbf2;

TEST(Swbf2Sample, TheSampleMapReadsThroughEveryReader) {
    auto level = sw::index_ucfb_level({swbf2test::sample_map()}, "ABC2");
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_EQ(sw::mode_list(*level), (std::vector<std::string>{"conquest", "ctf"}));
    EXPECT_EQ(sw::unnamed_sublevels(*level), std::vector<std::uint32_t>{0x1234});
    const auto mode = sw::find_mode(*level, "Conquest");
    ASSERT_EQ(mode, swbf2test::name_hash("abc2_conquest"));

    std::vector<sw::Swbf2World> worlds;
    for (const sw::UcfbChunk& c : sw::chunks_of_kind(*level, sw::fourcc("wrld"), mode))
        worlds.push_back(sw::read_swbf2_world(c.data));
    ASSERT_EQ(worlds.size(), 2u);
    EXPECT_EQ(worlds[0].terrain_name, "abc2");
    EXPECT_EQ(worlds[0].sky_name, "sky1");
    EXPECT_EQ(worlds[0].instances.size() + worlds[0].regions.size() + worlds[0].barriers.size() + worlds[0].hints.size(), 4u);
    ASSERT_EQ(worlds[1].instances.size(), 1u);
    const auto names = sw::world_property_names();
    const zemt::bake::IrEntity cp = sw::world_object_entity(worlds[1].instances[0], names);
    EXPECT_EQ(cp.keys.at("captureregion"), "cp1_capture");
    EXPECT_EQ(cp.keys.at("layer"), "abc2_conquest");
    EXPECT_EQ(sw::swbf2_class_kind(worlds[1].instances[0].class_name), sw::Swbf2ClassKind::ControlZone);

    const auto tern = sw::find_chunk(*level, sw::fourcc("tern"), *worlds[0].terrain_name, mode);
    ASSERT_TRUE(tern);
    const auto terrain = sw::read_swbf2_terrain(tern->data);
    ASSERT_TRUE(terrain);
    EXPECT_EQ(terrain->layers, (std::vector<std::string>{"grass", "rock"}));
    ASSERT_EQ(terrain->patches.size(), 3u);
    EXPECT_EQ(terrain->patches[0].cell_count, 9);
    EXPECT_EQ(terrain->patches[1].cell_count, 0);

    // The mode layer's tree1 is a one-segment triangle; the base layer's a quad.
    auto in_mode = sw::read_swbf2_model(sw::find_chunk(*level, sw::fourcc("modl"), "Tree1", mode)->data);
    auto in_base = sw::read_swbf2_model(sw::find_chunk(*level, sw::fourcc("modl"), "Tree1", std::nullopt)->data);
    ASSERT_TRUE(in_mode && in_base);
    EXPECT_EQ(in_mode->segments.at(0).triangles.size(), 3u);
    EXPECT_EQ(in_base->segments.at(0).triangles.size(), 6u);
    EXPECT_EQ(in_base->segments.at(0).texture_names[0], "grass");

    const auto texture = sw::read_swbf2_texture(sw::find_chunk(*level, sw::fourcc("tex_"), "grass", mode)->data);
    ASSERT_TRUE(texture) << texture.error().to_string();
    EXPECT_EQ(texture->pixels.width, 8u) << "the DXT1 variant wins";
    EXPECT_TRUE(sw::read_swbf2_texture(sw::find_chunk(*level, sw::fourcc("tex_"), "rock", mode)->data));

    const auto coll = sw::read_swbf2_collision_mesh(sw::find_chunk(*level, sw::fourcc("coll"), "tree1", mode)->data);
    ASSERT_TRUE(coll);
    EXPECT_EQ(coll->polygons.size(), 2u);
    const auto prims = sw::read_swbf2_primitives(sw::find_chunk(*level, sw::fourcc("prim"), "tree1", mode)->data);
    ASSERT_EQ(prims.size(), 2u);
    EXPECT_EQ(sw::primitive_hull_points(prims[1], 8).size(), 16u);

    sw::PathMap paths;
    for (const sw::UcfbChunk& c : sw::chunks_of_kind(*level, sw::fourcc("path"), mode))
        sw::read_swbf2_paths(sw::read_config_root(c), paths);
    ASSERT_EQ(paths.count("spawn1"), 1u);
    EXPECT_EQ(paths.at("spawn1").size(), 2u);
    const auto sky_chunk = sw::first_chunk(*level, sw::fourcc("sky_"));
    ASSERT_TRUE(sky_chunk);
    const sw::Swbf2Sky sky = sw::read_swbf2_sky(*sky_chunk);
    EXPECT_EQ(sky.name, "sky1");
    EXPECT_EQ(sky.dome_texture, "rock");
    EXPECT_EQ(sky.fog_range, (std::array<float, 2>{10, 300}));
    const auto lght = sw::first_chunk(*level, sw::fourcc("lght"));
    ASSERT_TRUE(lght);
    const sw::Swbf2Lighting lighting = sw::read_swbf2_lights(*lght);
    EXPECT_EQ(lighting.lights.size(), 3u);
    EXPECT_TRUE(sw::swbf2_sun(lighting));
    EXPECT_EQ(sw::swbf2_punctual_lights(lighting, 32).size(), 2u);
}

}  // namespace
