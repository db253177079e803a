// The fixture map mp_zemt_cod4 loads whole after the fixture common_mp: its
// world, collision map, models, entities and the rest, with only the
// references neither zone holds left pending; and through its fastfile.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/cod4/fastfile.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace z4 = zemt::bake::cod4::zone;
namespace raw = z4::raw;

platform::Result<z4::Cod4Zone> load_fixture_zone(std::vector<std::uint8_t> bytes, std::optional<z4::Cod4Zone> previous) {
    return iw::load_zone<z4::Iw3Game>(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                      std::move(previous), false, {});
}
template <class T>
std::vector<const T*> records_of(const z4::Cod4Zone& zone) {
    std::vector<const T*> out;
    for (const auto& a : zone.assets)
        if (const auto* r = std::get_if<z4::Record>(&a))
            if (const auto* t = std::get_if<T>(r)) out.push_back(t);
    return out;
}

TEST(Cod4MapZone, LoadsWholeAfterCommonMp) {
    auto common = load_fixture_zone(cod4test::cod4_common_zone(), std::nullopt);
    ASSERT_TRUE(common) << common.error().to_string();
    const std::size_t common_assets = common->assets.size();
    const auto barrel = iw::find_zone_asset(*common, 3, "zemt_barrel");
    ASSERT_TRUE(barrel);
    auto map = load_fixture_zone(cod4test::cod4_map_zone(), std::move(*common));
    ASSERT_TRUE(map) << map.error().to_string();
    EXPECT_EQ(map->pending_references, (std::vector<std::pair<std::uint8_t, std::string>>{{4, "mc/zemt_missing"}}));
    EXPECT_GT(map->assets.size(), common_assets);
    EXPECT_EQ(map->entries.size(), 11u);
    EXPECT_TRUE(map->stream.block_stack.empty());
    EXPECT_EQ(map->stream.cursor, map->stream.zone.size());

    const auto worlds = records_of<raw::GfxWorld>(*map);
    ASSERT_EQ(worlds.size(), 1u);
    const raw::GfxWorld& w = *worlds[0];
    EXPECT_EQ(w.surfaces.size(), 40u);
    EXPECT_EQ(w.vertices.size() / 44, 1960u);
    EXPECT_EQ(w.indices.size() / 2, 40u * 216u);
    EXPECT_EQ(w.lightmaps.size(), 2u);
    EXPECT_EQ(w.reflection_probes.size(), 2u);
    EXPECT_EQ(w.sky_surfaces.size(), 4u);
    ASSERT_TRUE(w.sun_light);
    ASSERT_EQ(w.static_models.size(), 3u);
    // The barrel placed by the world is common_mp's.
    EXPECT_EQ(w.static_models[1].model, *barrel);
    EXPECT_EQ(w.light_grid.row_starts.size(), 49u * 2u);
    EXPECT_EQ(w.light_grid.entries.size(), 49u * 17u * 5u * 4u);
    ASSERT_TRUE(iw::find_light_grid_column(w.light_grid, {4096 + 10, 4096 + 3, 2048}));
    for (const raw::WorldSurface& s : w.surfaces) {
        ASSERT_TRUE(s.material);
        EXPECT_LE(static_cast<std::uint64_t>(s.first_vertex) + s.vertex_count, w.vertices.size() / 44);
        EXPECT_LE(static_cast<std::uint64_t>(s.base_index) + 3u * s.tri_count, w.indices.size() / 2);
    }

    const auto clips = records_of<raw::ClipMap>(*map);
    ASSERT_EQ(clips.size(), 1u);
    const raw::ClipMap& c = *clips[0];
    EXPECT_EQ(c.brushes.size(), 6u);
    EXPECT_EQ(c.brush_sides.size(), 3u + 1u + 2u);  // the array, one inline, two read in place
    EXPECT_EQ(c.brushes[1].first_side, 1u);         // shares side 1 with brush 0
    EXPECT_EQ(c.cmodels.size(), 3u * 72u);
    EXPECT_EQ(c.partitions.size(), 1u);
    EXPECT_EQ(c.dyn_ents[0].size() + c.dyn_ents[1].size(), 2u);
    EXPECT_EQ(c.dyn_ents[1][0].model, *barrel);
    ASSERT_TRUE(c.map_ents);
    const auto* ents = std::get_if<raw::MapEnts>(&std::get<z4::Record>(map->assets[*c.map_ents]));
    ASSERT_TRUE(ents);
    EXPECT_NE(ents->entity_text.find("trigger_hurt"), std::string_view::npos);

    std::vector<std::string> models;
    for (const raw::XModel* m : records_of<raw::XModel>(*map)) models.push_back(m->name);
    std::sort(models.begin(), models.end());
    EXPECT_EQ(models, (std::vector<std::string>{"zemt_barrel", "zemt_crate", "zemt_crate_dyn", "zemt_lamp",
                                                "zemt_pillar", "zemt_tree"}));
    EXPECT_EQ(records_of<raw::ComWorld>(*map).size(), 1u);
    EXPECT_EQ(records_of<raw::RawFile>(*map).size(), 2u);
}

TEST(Cod4MapZone, FastfileInflatesToTheZone) {
    const auto zone = cod4test::cod4_map_zone();
    auto inflated = zemt::bake::cod4::read_iw3_fastfile(cod4test::write_iw3_fastfile(zone));
    ASSERT_TRUE(inflated) << inflated.error().to_string();
    EXPECT_EQ(*inflated, zone);
    // Without common_mp the shared barrel and material stay references too.
    auto alone = load_fixture_zone(zone, std::nullopt);
    ASSERT_TRUE(alone) << alone.error().to_string();
    EXPECT_EQ(alone->pending_references,
              (std::vector<std::pair<std::uint8_t, std::string>>{
                  {3, "zemt_barrel"}, {4, "wc/zemt_common"}, {4, "mc/zemt_missing"}}));
}

}  // namespace
