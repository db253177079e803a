// The synthetic Source installs mounted as `zemt bake --source` mounts them
// and their map baked with the fast preset into levels that the level
// reader opens and verifies, kept as source-css.zemt, source-tf2.zemt and
// source-csgo.zemt in the folder ZEMT_TEST_LEVELS names (a temporary folder
// without it) for the diagnostics and dump tests; the map named by its path;
// and the same level on one and eight threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/levels_same_bake.hpp"
#include "zemt-bake/tests/source_install_writer.hpp"
#include "zemt/bc/block.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace levels_source_cases {

namespace zb = zemt::bake;
namespace fs = std::filesystem;
using platform::testutil::TempDir;

std::vector<std::string> paths_of(const fs::path& root, std::initializer_list<const char*> folders) {
    std::vector<std::string> out;
    for (const char* f : folders) out.push_back((root / f).string());
    return out;
}

platform::Result<zb::BakedLevel> bake_paths(std::vector<std::string> paths, std::string map,
                                            zb::BakePreset preset = zb::BakePreset::Fast) {
    zb::Options options;
    zb::apply_preset(options, preset);
    options.map = std::move(map);
    ZEMT_TRY(zb::Mount mount, zb::mount_source(zemt::proto::source::Source1{std::move(paths)}, options, {}));
    zb::NoProgress progress;
    return zb::bake_mount(mount, options, progress);
}

bool has_note(const zb::BakeStats& stats, std::string_view note) {
    return std::find(stats.notes.begin(), stats.notes.end(), note) != stats.notes.end();
}

zemt::Level open_written(const fs::path& path, const zb::BakedLevel& baked) {
    auto wrote = zemt::write_level_file(path, baked.level);
    EXPECT_TRUE(wrote) << wrote.error().to_string();
    auto file = zemt::LevelFile::open(path);
    EXPECT_TRUE(file) << file.error().to_string();
    if (!file) return {};
    auto level = zemt::load_and_verify_level(*file);
    EXPECT_TRUE(level) << level.error().to_string();
    return level ? std::move(*level) : zemt::Level{};
}

// The material of the first batch drawn with a material of this name.
const zemt::Material* drawn_material(const zemt::Level& level, std::string_view name) {
    for (const zemt::Batch& b : level.geometry.batches) {
        const zemt::Material& m = level.geometry.materials.at(b.material);
        if (m.name == name) return &m;
    }
    return nullptr;
}

// The top-left texel of a texture's first level, RGBA.
std::array<std::uint8_t, 4> first_texel(const zemt::Image& image) {
    std::array<std::uint8_t, 64> block{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.bytes.data());
    const std::size_t size = image.bytes.size();
    switch (image.encoding) {
        case zemt::ImageEncoding::Rgba8:
            if (size >= 4) std::copy_n(bytes, 4, block.begin());
            break;
        case zemt::ImageEncoding::Bc1:
            if (size >= 8) zemt::bc::decode_bc1(bytes, block.data(), 16);
            break;
        case zemt::ImageEncoding::Bc3:
            if (size >= 16) zemt::bc::decode_bc3(bytes, block.data(), 16);
            break;
        case zemt::ImageEncoding::Bc7:
            if (size >= 16) zemt::bc::decode_bc7(bytes, block.data(), 16);
            break;
        default:
            ADD_FAILURE() << "texture encoding " << static_cast<int>(image.encoding);
    }
    return {block[0], block[1], block[2], block[3]};
}

// What the install's materials give: each drawn material's colour texture
// (its size and colour), its draw state and whether it is lightmapped.
void expect_install_materials(const zemt::Level& level) {
    using zemt::BlendMode;
    using zemt::MaterialKind;
    const MaterialKind opaque{};
    const struct {
        const char* name;
        std::uint32_t side;
        std::array<int, 3> rgb;
        MaterialKind kind;
        bool lightmapped;
    } cases[] = {
        {"fixture/floor", 4, {120, 110, 100}, opaque, true},
        // The map's pakfile names fixture/wall.vtf, the archive's copy fixture/wall_archive.vtf (200, 40, 40).
        {"fixture/wall", 4, {90, 90, 160}, opaque, true},
        {"tools/toolsskybox", 1, {255, 255, 255}, MaterialKind{.sort = 2, .sky = true}, true},
        {"decals/fixture_mark", 16, {20, 20, 20}, MaterialKind{.sort = 4, .depth_write = false, .polygon_offset = true},
         true},
        {"models/props/metal/box01", 4, {150, 150, 150}, opaque, false},
        {"detail/detailsprites", 4, {60, 120, 40},
         MaterialKind{.sort = 5, .blend = BlendMode::Alpha, .depth_write = false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zemt::Material* m = drawn_material(level, c.name);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, c.kind);
        EXPECT_EQ(zemt::is_lightmapped(*m), c.lightmapped);
        ASSERT_LT(m->texture, level.textures.size());
        const zemt::Image& texture = level.textures[m->texture];
        EXPECT_EQ(texture.width, c.side);
        EXPECT_EQ(texture.height, c.side);
        const auto texel = first_texel(texture);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(texel[k], c.rgb[k], 2) << "channel " << k;
        EXPECT_EQ(texel[3], 255);
    }
    // "$surfaceprop" "metal" steps as metal.
    EXPECT_EQ(drawn_material(level, "fixture/floor")->pbr.parms & 1u, 1u);
    // The patch material shares the floor's textures and draw state, so the
    // west wall (up to 256 above the floor) draws with the floor's material;
    // the tool draws nothing.
    EXPECT_FALSE(drawn_material(level, "fixture/floor_patch"));
    EXPECT_FALSE(drawn_material(level, "tools/toolsnodraw"));
    float floor_top = -1e9f;
    for (const zemt::Batch& b : level.geometry.batches)
        if (level.geometry.materials.at(b.material).name == "fixture/floor") floor_top = std::max(floor_top, b.bounds.hi.y);
    EXPECT_EQ(floor_top, 256.0f);
    // The missing texture draws with a placeholder rather than nothing.
    const zemt::Material* missing = drawn_material(level, "fixture/missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, opaque);

    // The world batches carry the static prop's material at its place (the
    // 16 x 16 x 16 box at -200 200 0) and the detail model's (150 150 0); the dynamic prop
    // rides the brush door (door 0) and the model door is door 1.
    // The level's frame is the game's (x, z, -y).
    const auto box_at = [](float x, float y, float z) {
        return zemt::Aabb{{x - 8, z, -y - 8}, {x + 8, z + 16, -y + 8}};
    };
    std::vector<zemt::Aabb> still, door0, door1;
    for (const zemt::Batch& b : level.geometry.batches) {
        if (level.geometry.materials.at(b.material).name != "models/props/metal/box01") continue;
        (!b.door ? still : *b.door == 0 ? door0 : door1).push_back(b.bounds);
    }
    EXPECT_EQ(still, (std::vector<zemt::Aabb>{box_at(-200, 200, 0), box_at(150, 150, 0)}));
    EXPECT_EQ(door0, (std::vector<zemt::Aabb>{box_at(4, 48, 64)}));
    EXPECT_EQ(door1, (std::vector<zemt::Aabb>{box_at(100, -200, 0)}));
}

TEST(LevelsSource, TheSyntheticInstallsBakeToLevelsThatVerify) {
    TempDir install;
    sourceinstall::write_css_install(install / "css");
    sourceinstall::write_tf2_install(install / "tf2");
    sourceinstall::write_csgo_install(install / "csgo");
    std::optional<TempDir> temp;
    const fs::path folder = platform::testutil::test_levels_folder(temp);

    // The mount lists the map of the loose maps folder.
    zb::Options list_options;
    auto mount = zb::mount_source(zemt::proto::source::Source1{paths_of(install / "css", {"hl2", "cstrike"})},
                                  list_options, {});
    ASSERT_TRUE(mount) << mount.error().to_string();
    EXPECT_EQ(zb::list_mount_maps(*mount), (std::vector<std::string>{"de_fixture"}));

    const struct {
        const char* install;
        std::initializer_list<const char*> folders;
        const char* level;
        zemt::MapKind kind;
        const char* game;
        float bloom;
    } games[] = {
        {"css", {"hl2", "cstrike"}, "source-css.zemt", zemt::MapKind::Css, "game: css", 1.0f},
        {"tf2", {"tf"}, "source-tf2.zemt", zemt::MapKind::Tf2, "game: tf2", 1.0f},
        {"csgo", {"csgo"}, "source-csgo.zemt", zemt::MapKind::Csgo, "game: csgo", 2.5f},
    };
    for (const auto& g : games) {
        SCOPED_TRACE(g.install);
        auto baked = bake_paths(paths_of(install / g.install, g.folders), "de_fixture");
        ASSERT_TRUE(baked) << baked.error().to_string();
        EXPECT_TRUE(has_note(baked->stats, g.game)) << ::testing::PrintToString(baked->stats.notes);
        EXPECT_TRUE(has_note(baked->stats, "1 model doors swing on the use key, 0 locked or open baked where they stand"));
        EXPECT_TRUE(has_note(baked->stats, "1 detail models and 1 detail sprites from detail/detailsprites, kept at "
                                           "every distance"))
            << ::testing::PrintToString(baked->stats.notes);
        EXPECT_TRUE(has_note(baked->stats, "1 static props collide as convex hulls"));
        EXPECT_TRUE(has_note(baked->stats, "1 dynamic props baked static (1 ride a door, 0 of them animated by it, 0 "
                                           "parented to movers left out, 0 left out as disabled or removed by round "
                                           "logic)"))
            << ::testing::PrintToString(baked->stats.notes);
        EXPECT_TRUE(has_note(baked->stats, "no env_tonemap_controller: the engine's own exposure bounds"));
        EXPECT_TRUE(has_note(baked->stats, "maps/de_fixture.nav: 3 places over 3 areas, as 3 boxes"));
        EXPECT_TRUE(has_note(baked->stats, "1 overlays baked as decals (0 with no face to clip to, 0 dropped for "
                                           "missing their own faces)"))
            << ::testing::PrintToString(baked->stats.notes);
        EXPECT_TRUE(has_note(baked->stats, "1 infodecals laid on the world (0 with no surface in reach, 0 whose "
                                           "texture has no size, 0 named and left for an input)"));
        const zemt::Level level = open_written(folder / g.level, *baked);
        EXPECT_EQ(level.meta().kind, g.kind);
        EXPECT_EQ(level.meta().title, "Fixture");
        expect_install_materials(level);
        // The brush door and the model door; the physics props share one model.
        EXPECT_EQ(level.sim.doors.size(), 2u);
        EXPECT_EQ(level.props.models.size(), 1u);
        EXPECT_EQ(level.props.props.size(), 2u);
        EXPECT_FALSE(level.sim.colliders.empty());
        EXPECT_FALSE(level.sim.spawns.empty());
        ASSERT_FALSE(level.lighting.profiles.empty());
        const zemt::LightingProfile& profile = level.lighting.profiles[0];
        ASSERT_TRUE(profile.post.has_value());
        EXPECT_EQ(profile.post->bloom_exponent, g.bloom);
        EXPECT_EQ(profile.post->gamma, 2.2f);
        EXPECT_EQ(profile.fog_mode, zemt::FogMode::Linear);
        EXPECT_TRUE(profile.sky.has_value());
        // The tool is left out under its reason, the missing texture named.
        const auto tools = baked->stats.skipped_shaders.find("not drawn (nodraw/clip/hint/trigger)");
        ASSERT_NE(tools, baked->stats.skipped_shaders.end());
        EXPECT_NE(std::find(tools->second.begin(), tools->second.end(), "tools/toolsnodraw"), tools->second.end());
        EXPECT_EQ(baked->stats.unresolved, (std::vector<std::string>{"fixture/missing (wanted fixture/gone.vtf)"}));
    }

    // The default preset, with the post passes, bakes it too.
    auto full = bake_paths(paths_of(install / "css", {"hl2", "cstrike"}), "de_fixture", zb::BakePreset::Default);
    ASSERT_TRUE(full) << full.error().to_string();
    TempDir scratch;
    open_written(scratch / "full.zemt", *full);
}

TEST(LevelsSource, TheMapNamedByItsPathAndTheWarningsOfTheBake) {
    TempDir install;
    sourceinstall::write_css_install(install.path());
    const fs::path bsp = install / "cstrike" / "maps" / "de_fixture.bsp";
    auto baked = bake_paths(paths_of(install.path(), {"hl2"}), bsp.string());
    ASSERT_TRUE(baked) << baked.error().to_string();
    EXPECT_EQ(baked->level.name(), "de_fixture");
    EXPECT_TRUE(has_note(baked->stats, "game: css"));

    // A map option ending in another case is a name, not a path.
    auto upper = bake_paths(paths_of(install.path(), {"hl2", "cstrike"}), (install / "cstrike/maps/DE_FIXTURE.BSP").string());
    ASSERT_FALSE(upper);
    EXPECT_NE(upper.error().to_string().find("is not in the search path"), std::string::npos)
        << upper.error().to_string();

    // A path that is not there is refused under its word.
    zb::Options options;
    auto missing = zb::mount_source(zemt::proto::source::Source1{{(install / "nothing").string()}}, options, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "--source " + (install / "nothing").string() +
                                               ": no such file or directory: " + (install / "nothing").string());
}

TEST(LevelsSource, TheSyntheticInstallBakesTheSameOnOneAndEightThreads) {
    TempDir install;
    sourceinstall::write_css_install(install.path());
    TempDir scratch;
    zb::testing::expect_same_bake_on_threads(
        [&] { return bake_paths(paths_of(install.path(), {"hl2", "cstrike"}), "de_fixture"); }, {1, 8},
        scratch.path());
}

}  // namespace levels_source_cases
