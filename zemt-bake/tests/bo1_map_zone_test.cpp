// A Black Ops map zone made with the record writers: the world, the
// collision map, the models, materials, images, world lights and entity
// text load, every reference resolving to the asset it names (through
// inline assets, the asset list's slots, an insert slot and the registered
// fields of arrays), and the stream ends where the writer's does.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/bo1/sun.hpp"
#include "zemt-bake/tests/bo1_zone_checks.hpp"
#include "zemt-bake/tests/bo1_zone_records.hpp"

namespace {

using namespace bo1test;
namespace raw = bz::raw;

TEST(Bo1MapZone, EveryReferenceNamesItsAsset) {
    const T5Writer w = bo1_map_zone();
    auto r = load_written(w, "map zone");
    ASSERT_TRUE(r) << r.error().to_string();
    const bz::Bo1Zone& z = *r;
    auto index = [&](std::uint8_t type, std::string_view name) -> std::optional<std::uint32_t> {
        return iw::find_zone_asset(z, type, name);
    };
    ASSERT_EQ(z.entries.size(), 10u);
    EXPECT_TRUE(z.pending_references.empty());

    const auto* floor = entry_record<raw::Material>(z, 3);
    const auto* wall = entry_record<raw::Material>(z, 4);
    ASSERT_TRUE(floor && wall);
    EXPECT_EQ(floor->textures.at(0).image, index(8, "floor_col"));
    EXPECT_EQ(wall->textures.at(0).image, index(8, "wall_col"));
    EXPECT_EQ(floor->techset, index(7, "lit_ts"));

    const auto* barrel = entry_record<raw::XModel>(z, 5);
    ASSERT_TRUE(barrel);
    EXPECT_EQ(barrel->name, "prop_barrel");
    EXPECT_EQ(barrel->materials, (std::vector<std::optional<std::uint32_t>>{index(6, "mc/floor")}));
    ASSERT_EQ(barrel->surfaces.size(), 1u);
    EXPECT_EQ(barrel->surfaces[0].verts.size(), 3u * 32);
    EXPECT_EQ(barrel->surfaces[0].tris.size(), 6u);

    const auto* ents = entry_record<raw::MapEnts>(z, 7);
    ASSERT_TRUE(ents);
    EXPECT_EQ(ents->entity_text, BO1_MAP_ENTITIES);

    const auto* clip = entry_record<raw::ClipMap>(z, 8);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->map_ents, z.entries.at(7).second);
    ASSERT_EQ(clip->static_models.size(), 1u);
    EXPECT_EQ(clip->static_models[0].model, index(5, "prop_crate"));
    ASSERT_EQ(clip->dyn_ent_defs[0].size(), 1u);
    EXPECT_EQ(clip->dyn_ent_defs[0][0].model, index(5, "dyn_barrel"));
    ASSERT_EQ(clip->brushes.size(), 1u);
    EXPECT_EQ(clip->brushes[0].first_side, 0u);
    EXPECT_EQ(clip->brushes[0].side_count, 6u);
    ASSERT_EQ(clip->sides.size(), 6u);
    EXPECT_EQ(clip->sides[5].normal, (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(clip->sides[5].distance, 16.0f);
    EXPECT_EQ(clip->materials.at(0).name, "mc/floor");

    const auto* world = entry_record<raw::GfxWorld>(z, 9);
    ASSERT_TRUE(world);
    EXPECT_EQ(world->name, BO1_MAP_NAME);
    EXPECT_EQ(world->base_name, "mp_zemt_bo1");
    EXPECT_EQ(world->sky_image, index(8, "sky_img"));
    ASSERT_TRUE(world->sun_light);
    EXPECT_EQ(world->sun_light->def, index(18, "light_sun"));
    ASSERT_EQ(world->reflection_probes.size(), 1u);
    EXPECT_EQ(world->reflection_probes[0].image, index(8, "probe_0"));
    ASSERT_EQ(world->lightmaps.size(), 2u);
    EXPECT_EQ(world->lightmaps[0].images[0], z.entries.at(0).second);
    EXPECT_EQ(world->lightmaps[1].images[0], z.entries.at(0).second);
    EXPECT_EQ(world->lightmaps[0].images[1], index(8, "lightmap0_secondary"));
    EXPECT_EQ(world->lightmaps[1].images[1], index(8, "lightmap1_secondary"));
    EXPECT_FALSE(world->lightmaps[1].images[2]);
    EXPECT_EQ(world->outdoor_image, index(8, "outdoor"));
    ASSERT_EQ(world->surfaces.size(), 2u);
    EXPECT_EQ(world->surfaces[0].material, index(6, "mc/floor"));
    EXPECT_EQ(world->surfaces[1].material, index(6, "mc/wall"));
    EXPECT_EQ(world->surfaces[1].base_index, 6);
    EXPECT_EQ(world->vertices.size(), 8u * 44);
    EXPECT_EQ(world->indices.size(), 12u * 2);
    ASSERT_EQ(world->static_models.size(), 3u);
    EXPECT_EQ(world->static_models[0].model, index(5, "prop_barrel"));
    EXPECT_EQ(world->static_models[1].model, index(5, "prop_crate"));
    EXPECT_EQ(world->static_models[2].model, index(5, "dyn_barrel"));
    EXPECT_EQ(world->static_model_records.size(), 3u * 40);
    EXPECT_EQ(world->light_grid.entries.size(), 8u);
    EXPECT_EQ(world->light_grid.colours.size(), 168u);

    // Every index names an asset of the list; each asset is there once.
    for (const auto& [type, i] : z.entries) EXPECT_LT(i, z.assets.size());
    EXPECT_EQ(z.assets.size(), z.asset_index.size());

    // A second load of the same bytes keeps the same values.
    auto again = load_bo1(z.buffers.back());
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(describe_zone(*again), describe_zone(z));

    // The sun comes from the world's sun light.
    const zemt::bake::bo1::Bo1Sun sun = zemt::bake::bo1::derive_bo1_sun(*world, ents->entity_text);
    EXPECT_TRUE(sun.present);
    EXPECT_EQ(sun.colour, (zemt::bake::Vec3f{1.2f, 1.1f, 1.0f}));
}

}  // namespace
