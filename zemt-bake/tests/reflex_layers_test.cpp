// A layered floor: the synthetic dm1 with its floor brush written 5,001
// times, each copy 0.01 units above the last (no copy repeats another), baked
// with the default preset. Its minimap raster looks at what the top layer
// covers plus the rim of each layer's box, under a fiftieth of what drawing
// every layer looks at; and the picture is the one drawing every layer
// gives, at the default size on 300 copies and at a smaller size on all.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/testing.hpp"
#include "zemt-bake/assemble/minimap.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/reflex_layers.hpp"

namespace zb = zemt::bake;

namespace {

platform::Result<zb::BakedLevel> bake(const platform::testutil::TempDir& install, const std::string& map) {
    return reflextest::bake_default(install.path(), map);
}

// The level's minimap drawn with and without passing over covered tiles.
void expect_as_every_layer(const zemt::Level& level, zb::MinimapOptions options) {
    auto with = zb::raster_minimap(level, {}, options, [](float) {});
    zb::testing::set_minimap_floors(false);
    auto without = zb::raster_minimap(level, {}, options, [](float) {});
    zb::testing::set_minimap_floors(true);
    ASSERT_TRUE(with && without && *with && *without);
    EXPECT_EQ((*with)->minimap, (*without)->minimap);
    EXPECT_EQ((*with)->stats, (*without)->stats);
}

}  // namespace

TEST(ReflexLayers, ALayeredFloorBakesAndItsMinimapIsEveryLayers) {
    platform::testutil::TempDir install;
    reflextest::write_synthetic_install(install.path());
    reflextest::write_text(install.path() / "maps" / "one.map", reflextest::layered_dm1(1));
    reflextest::write_text(install.path() / "maps" / "some.map", reflextest::layered_dm1(300));
    reflextest::write_text(install.path() / "maps" / "layered.map", reflextest::layered_dm1(5001));
    const std::uint64_t v0 = zb::testing::minimap_samples_visited();
    auto one = bake(install, "one");
    const std::uint64_t v1 = zb::testing::minimap_samples_visited();
    auto layered = bake(install, "layered");
    const std::uint64_t v2 = zb::testing::minimap_samples_visited();
    ASSERT_TRUE(one) << one.error().to_string();
    ASSERT_TRUE(layered) << layered.error().to_string();
    ASSERT_TRUE(one->level.minimap && layered->level.minimap);
    // Every copy's top face is listed and none is an exact repeat.
    const std::vector<zb::MinimapTriangle> tris = zb::minimap_triangles(layered->level);
    EXPECT_EQ(tris.size(), zb::minimap_triangles(one->level).size() + 2 * 5000);
    const std::vector<std::uint8_t> marked = zb::minimap_raster_repeats(layered->level, tris);
    EXPECT_EQ(std::count(marked.begin(), marked.end(), std::uint8_t{1}), 0);
    // Drawing every layer looks at 5,001 times the floor's boxes; passing
    // over the covered tiles leaves the tiles of each box's rim that reach
    // past the floor (the box's last column and row lie outside it), about a
    // hundredth of one floor's samples per copy.
    EXPECT_GT(v1 - v0, 0u);
    EXPECT_LT(v2 - v1, 5001 * (v1 - v0) / 50);

    expect_as_every_layer(layered->level, zb::MinimapOptions{128, 3});
    auto some = bake(install, "some");
    ASSERT_TRUE(some) << some.error().to_string();
    expect_as_every_layer(some->level, zb::MinimapOptions{512, 3});
}
