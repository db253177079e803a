// The skies stage of assembly: the level's light grid choice, and through
// the driver the ambient-cube grid entering the level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zemt-bake/assemble.hpp"
#include "zemt-bake/assemble_skies.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"

namespace zb = zemt::bake;

namespace {

zb::IrLightGrid cube_grid(std::array<std::uint32_t, 3> dims, std::size_t entries) {
    zb::IrLightGrid g;
    g.dims = dims;
    for (auto& f : g.faces) f.assign(entries, zb::Vec3f{0.5f, 0.5f, 0.5f});
    return g;
}

zemt::LightGrid ready_grid() {
    zemt::LightGrid g;
    g.dims = {7, 8, 9};
    return g;
}

}  // namespace

TEST(AssembleSkies, LightGridChoice) {
    struct Case {
        const char* what;
        std::optional<zb::IrLightGrid> cube;
        std::optional<zemt::LightGrid> ready;
        std::optional<zemt::LightGridKind> kind;  // none: no grid
        std::optional<std::array<std::uint32_t, 3>> row;
        std::vector<std::string> notes;
    };
    const std::string failed = "the ambient cube light grid could not be encoded";
    const Case cases[] = {
        {"an ambient-cube grid wins over a ready grid", cube_grid({2, 3, 1}, 6), ready_grid(),
         zemt::LightGridKind::AmbientCube, std::array<std::uint32_t, 3>{2, 3, 1}, {}},
        {"an ambient-cube grid that does not encode falls back", cube_grid({2, 3, 1}, 5), ready_grid(),
         zemt::LightGridKind::AmbientDirectional, std::array<std::uint32_t, 3>{7, 8, 9}, {failed}},
        {"nothing to fall back to", cube_grid({0, 3, 1}, 0), std::nullopt, std::nullopt, std::nullopt, {failed}},
        {"only a ready grid", std::nullopt, ready_grid(), zemt::LightGridKind::AmbientDirectional,
         std::array<std::uint32_t, 3>{7, 8, 9}, {}},
        {"no grid at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        zb::IrScene scene;
        scene.ambient_cube_grid = c.cube;
        scene.light_grid = c.ready;
        zb::BakeStats stats;
        const auto grid = zb::take_level_light_grid(scene, stats);
        EXPECT_EQ(grid.has_value(), c.kind.has_value()) << c.what;
        if (grid && c.kind) EXPECT_EQ(grid->kind, *c.kind) << c.what;
        EXPECT_EQ(stats.light_grid, c.row) << c.what;
        EXPECT_EQ(stats.notes, c.notes) << c.what;
        EXPECT_FALSE(scene.ambient_cube_grid.has_value()) << c.what;
        EXPECT_FALSE(scene.light_grid.has_value()) << c.what;
    }
}

TEST(AssembleSkies, AmbientCubeGridEntersTheLevel) {
    zb::IrScene scene = stagetest::tiny_scene();
    scene.ambient_cube_grid = cube_grid({1, 2, 2}, 4);
    scene.ambient_cube_grid->encoding = zemt::LightmapEncoding::Gamma8;
    zb::Options options;
    options.no_post = true;
    stagetest::TestSky sky;
    stagetest::Recorder rec;
    zb::BakeStats stats;
    auto r = zb::assemble(std::move(scene), sky, options, stats, rec);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_TRUE(r->level.lighting.light_grid.has_value());
    const zemt::LightGrid& g = *r->level.lighting.light_grid;
    EXPECT_EQ(g.kind, zemt::LightGridKind::AmbientCube);
    EXPECT_EQ(g.encoding, zemt::LightmapEncoding::Gamma8);
    EXPECT_EQ(g.dims, (zemt::GridDims{1, 2, 2}));
    ASSERT_TRUE(g.faces.has_value());
    EXPECT_EQ(stats.light_grid, (std::array<std::uint32_t, 3>{1, 2, 2}));
}
