// The Black Ops textures stage and hand-over: the whole builder over the
// fixture map's fastfiles with a fog script, a vision file, a spot light
// and a reflection probe written into its zone (the geometry bounded by its
// vertices alone, a fog of eight numbers without a maximum opacity, the
// "game: bo1" note, sun units T5, the same scene on one and eight threads),
// the world's bounds without a drawn surface, and the packed light grid at
// 1/16 laid byte by byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/bo1/scene.hpp"
#include "zemt-bake/mw2/stages.hpp"
#include "zemt-bake/tests/bo1_map_fixtures.hpp"
#include "zemt-bake/tests/bo1_scene_checks.hpp"
#include "zemt-bake/tests/bo1_zone_checks.hpp"
#include "zemt-bake/tests/iw_light_grid_writer.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

namespace {

namespace zb = zemt::bake;
namespace iw = zb::iw;
namespace b1 = zb::bo1;
namespace m2 = zb::mw2;
using namespace bo1test;
using zb::Vec3f;

const std::map<std::string, std::vector<std::uint8_t>>& lit_files() {
    static const std::map<std::string, std::vector<std::uint8_t>> files = {
        {"common_mp", bo1_common_zone().finish()}, {"mp_fixture", bo1_scene_zone(BO1_FIXTURE_WORLD, bo1_lit_extras()).finish()}};
    return files;
}

struct Built {
    zb::BakeStats report{"mp_fixture"};
    StageCalls progress;
    platform::Result<zb::IrScene> scene = platform::fail("not built");
};

Built build_lit(const zb::TextureFit& fit = zb::testing::sizes_only_fit()) {
    Built out;
    zb::Options options;
    options.map = "mp_fixture";
    options.prop_budget = 1000;
    options.probe_size = 2;
    const b1::FastfileReader read = [](std::string_view name) -> platform::Result<std::vector<std::uint8_t>> {
        const auto it = lit_files().find(std::string(name));
        if (it == lit_files().end()) return platform::fail(platform::Error(std::string(name) + ".ff: missing"));
        return it->second;
    };
    iwtest::MemoryImages images = bo1_fixture_images();
    out.scene = b1::build_bo1_scene_with(read, images, options, out.report, out.progress, fit);
    return out;
}

TEST(Bo1TexturesStage, TheWholeBuilderHandsOverTheLitScene) {
    const Built r = build_lit();
    ASSERT_TRUE(r.scene) << r.scene.error().to_string();
    const zb::IrScene& scene = *r.scene;
    // "textures" at 0.75 after the entities; the encoder's own progress follows under that label.
    const auto textures = std::find(r.progress.calls.begin(), r.progress.calls.end(),
                                    std::pair<std::string, float>{"textures", 0.75f});
    ASSERT_NE(textures, r.progress.calls.end());
    EXPECT_EQ(textures[-1].first, "entities");
    EXPECT_TRUE(std::all_of(textures, r.progress.calls.end(), [](const auto& c) { return c.first == "textures"; }));

    // The room's surfaces and the trees lie in 0..512 x 0..512 x 0..256,
    // inside the world's -64..576 x -64..576 x -64..320: the smaller box.
    ASSERT_EQ(scene.models.size(), 1u);
    EXPECT_EQ(scene.models[0].bounds, (std::array<float, 6>{0, 0, 0, 512, 512, 256}));
    EXPECT_EQ(scene.instances.size(), 1u);

    // Eight numbers: start, end, colour and density, no maximum opacity.
    EXPECT_EQ(scene.fog_mode, static_cast<std::uint8_t>(zemt::FogMode::ExpStart));
    EXPECT_EQ(scene.fog_start, std::optional<float>(100.0f));
    EXPECT_EQ(scene.fog_end, std::optional<float>(400.0f));
    EXPECT_EQ(scene.fog_max, std::nullopt);
    ASSERT_TRUE(scene.fog);
    EXPECT_EQ(scene.fog->color, (Vec3f{0.25f, 0.5f, 0.75f}));
    EXPECT_FLOAT_EQ(scene.fog->density, 0.6931472f / 400.0f);
    ASSERT_TRUE(scene.post);
    EXPECT_FLOAT_EQ(scene.post->film_contrast, 1.5f);
    EXPECT_TRUE(has_note(r.report, "vision mp_fixture"));
    EXPECT_TRUE(has_note(r.report, "fog from maps/mp/mp_fixture_fx.gsc"));

    // The two lights before it are skipped; the spot light's cones come
    // from its stored values, outer first.
    ASSERT_EQ(scene.punctual_lights.size(), 1u);
    const zemt::PunctualLight& light = scene.punctual_lights[0];
    EXPECT_EQ(light.pos, (zemt::Vec3{1, 3, -2}));
    EXPECT_EQ(light.color, (zemt::Vec3{1, 0.5f, 0.25f}));
    EXPECT_EQ(light.intensity, 2.0f);
    ASSERT_TRUE(std::holds_alternative<zemt::SpotLight>(light.shape));
    const auto& spot = std::get<zemt::SpotLight>(light.shape);
    EXPECT_EQ(spot.dir, (zemt::Vec3{0, -1, 0}));
    EXPECT_EQ(spot.outer_cos, 0.5f);
    EXPECT_EQ(spot.inner_cos, 0.75f);
    EXPECT_TRUE(has_note(r.report, "1 runtime spot/omni lights"));

    // The one probe, alone: radius 1024, in level axes.
    ASSERT_EQ(scene.probes.size(), 1u);
    EXPECT_EQ(scene.probes[0].pos, (zemt::Vec3{100, 64, -200}));
    EXPECT_EQ(scene.probes[0].parallax, std::optional<zemt::ProbeShape>(zemt::ProbeSphere{1024}));

    // The notes: the four room surfaces and three canopies of two
    // triangles, one page, three models placed.
    EXPECT_TRUE(has_note(r.report, "game: bo1, overbright: 0, 8 world triangles, 1 lightmap pages, 3 models placed"))
        << testing::PrintToString(r.report.notes);
    EXPECT_TRUE(std::any_of(r.report.notes.begin(), r.report.notes.end(),
                            [](const std::string& n) { return n.starts_with("sun ") && n.ends_with("by the floor under them"); }));

    // Handed over: T5 units, Black Ops, gain 1, every reference inside the encoded lists.
    EXPECT_EQ(scene.sun_units, static_cast<std::uint8_t>(zemt::SunUnits::T5));
    EXPECT_EQ(scene.map_kind, zemt::MapKind::Bo1);
    EXPECT_EQ(scene.lightmap_gain, 1.0f);
    EXPECT_EQ(r.report.materials, scene.materials.size());
    EXPECT_EQ(r.report.textures, scene.images.size());
    EXPECT_EQ(scene.material_flags.size(), scene.materials.size());
    for (const zb::IrFace& f : scene.models[0].faces) EXPECT_LT(f.material, scene.materials.size());
    for (const auto& m : scene.symbols.materials) {
        if (m.baked) {
            EXPECT_LT(*m.baked, scene.materials.size());
        }
    }
}

TEST(Bo1TexturesStage, SameSceneOnOneAndEightThreads) {
    Built one, eight;
    platform::pool::with_threads(1, [&] { one = build_lit(); });
    platform::pool::with_threads(8, [&] { eight = build_lit(); });
    ASSERT_TRUE(one.scene && eight.scene);
    EXPECT_EQ(one.scene->models, eight.scene->models);
    EXPECT_EQ(one.scene->materials, eight.scene->materials);
    EXPECT_EQ(one.scene->probes, eight.scene->probes);
    EXPECT_EQ(one.scene->punctual_lights, eight.scene->punctual_lights);
    EXPECT_EQ(one.scene->ambient_cube_grid, eight.scene->ambient_cube_grid);
    EXPECT_EQ(one.report.notes, eight.report.notes);
}

TEST(Bo1TexturesStage, AFailingEncoderEndsTheBuild) {
    const zb::TextureFit failing = [](zb::IrTexture, zb::TextureUse, bool, bool, bool,
                                      const zb::Options&) -> platform::Result<zb::EncodedTexture> {
        return platform::fail("the texture would not fit");
    };
    const Built r = build_lit(failing);
    ASSERT_FALSE(r.scene);
    EXPECT_NE(r.scene.error().to_string().find("the texture would not fit"), std::string::npos);
}

// The stage over the fixture map's zone loaded without its fastfiles, with
// the record views at hand so a test can replace what the world holds.
struct StageScene {
    iwtest::MemoryImages images = bo1_fixture_images();
    zb::Options options;
    zb::BakeStats report{"mp_fixture"};
    zb::NoProgress progress;
    b1::zone::Bo1Zone zone = load();
    b1::Bo1Records records = *b1::find_bo1_records(zone, "mp_fixture");
    iw::IwTextureContext textures{images, 64};
    std::optional<b1::Bo1Build> b;

    StageScene() { options.map = "mp_fixture"; }
    static b1::zone::Bo1Zone load() {
        auto z = load_bo1(buffer_of(bo1_scene_zone().finish()));
        EXPECT_TRUE(z) << z.error().to_string();
        return std::move(*z);
    }
    b1::Bo1Build& build() {
        b.emplace(options, report, progress, zone, records.world, textures);
        b1::start_bo1_build(*b, records);
        return *b;
    }
};

TEST(Bo1TexturesStage, NoDrawnSurfaceTakesTheWorldsBounds) {
    StageScene s;
    b1::Bo1Build& b = s.build();
    ASSERT_TRUE(m2::textures_stage(b, zb::testing::sizes_only_fit()));
    EXPECT_EQ(b.geometry.bounds, (std::array<float, 6>{-64, -64, -64, 576, 576, 320}));
    const zb::IrScene scene = b1::hand_over_bo1_scene(b);
    EXPECT_EQ(scene.sun_units, static_cast<std::uint8_t>(zemt::SunUnits::T5));
    // No script, no vision file: no fog.
    EXPECT_EQ(scene.fog_mode, static_cast<std::uint8_t>(zemt::FogMode::None));
    EXPECT_FALSE(scene.post);
}

TEST(Bo1TexturesStage, PackedLightGridAtOneSixteenth) {
    // One cell (x 4096, y 4096, z 2048) of one column; its entry names
    // colour set 0 (u16 at entry byte 0) and primary light 1 (byte 2), the
    // world's sun primary light index. Every one of the set's 56 samples is
    // the packed u24 0xFFFFC0, stored little-endian at byte 3 s: bytes C0 FF
    // FF, so q (bits 0-5) = 0, r (bits 6-11) = 63 and l (bits 12-23) = 4095.
    iwtest::GridBytes g;
    g.row(0, 4096, 1, 2048, 0, {1, 1, 0, 0});
    g.entry(0, 1);
    iwtest::ColourSet set;
    for (auto& sample : set) sample = {0xC0, 0xFF, 0xFF};
    g.set(set);
    ASSERT_EQ(g.colors.size(), 168u);
    ASSERT_EQ((std::vector<std::uint8_t>(g.colors.begin(), g.colors.begin() + 3)), (std::vector<std::uint8_t>{0xC0, 0xFF, 0xFF}));
    StageScene s;
    const std::uint32_t sun = s.records.world.light_grid.sun_light_index;
    ASSERT_EQ(sun, 1u);
    s.records.world.light_grid = g.view({4096, 4096, 2048}, {4096, 4096, 2048});
    s.records.world.light_grid.sun_light_index = sun;
    b1::Bo1Build& b = s.build();
    m2::probes_and_lights(b);
    ASSERT_TRUE(b.out.ambient_cube_grid);
    // (l / 4095)^2 x 31.875 x 0.0625 = 1.9921875; red 4 r that, green
    // 2 (1 - r - q) that, blue 4 q that: (7.96875, 0, 0) on every face.
    for (std::size_t f = 0; f < 6; ++f)
        EXPECT_EQ(b.out.ambient_cube_grid->faces[f], std::vector<Vec3f>{(Vec3f{7.96875f, 0, 0})}) << f;
    EXPECT_EQ(b.out.ambient_cube_grid->sun_visibility, std::vector<float>{1.0f});
}

}  // namespace
