// The Modern Warfare 2 textures stage over the fixture map's zone with raw
// files, images and primary lights of its own: the fog and vision from the
// map's scripts (candidate order, the fallback walk, the vision candidates,
// the notes, the density, a raw file that does not inflate), the reflection
// probes (radii, the uniform first probe, images that are no cubes), the
// runtime lights, the geometry bounds, the summary notes, the material
// renumbering and an encoder that fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/mw2/scene.hpp"
#include "zemt-bake/mw2/stages.hpp"
#include "zemt-bake/tests/mw2_map_fixtures.hpp"
#include "zemt-bake/tests/mw2zone_loading.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

namespace {

namespace zb = zemt::bake;
namespace iw = zb::iw;
namespace m2 = zb::mw2;
namespace mz = m2::zone;
namespace raw = mz::raw;
namespace types = mw2test::types;

struct LightScene {
    iwtest::MemoryImages images = mw2test::mw2_fixture_images();
    zb::Options options;
    zb::BakeStats report{"mp_zemt_mw2"};
    zb::NoProgress progress;
    mz::Mw2Zone zone = load_zone();
    iw::IwTextureContext textures{images, 64};
    std::vector<std::vector<std::uint8_t>> storage;  // the bytes the added records view
    std::unique_ptr<m2::Mw2Build> b;

    LightScene() { options.map = "mp_zemt"; }
    static mz::Mw2Zone load_zone() {
        auto z = mw2zonetest::load(mw2test::mw2_map_zone(16));
        EXPECT_TRUE(z) << mw2zonetest::failure(z);
        return std::move(*z);
    }
    std::uint32_t add(std::uint8_t type, std::string name, mz::Record record) {
        const auto index = static_cast<std::uint32_t>(zone.assets.size());
        zone.assets.emplace_back(std::move(record));
        zone.asset_index[iw::AssetKey{type, std::move(name)}] = index;
        return index;
    }
    void raw_file(std::string name, std::string_view text) {
        raw::RawFile f;
        f.name = name;
        storage.emplace_back(text.begin(), text.end());
        f.stored = storage.back();
        add(types::rawfile, std::move(name), f);
    }
    // A cube image of six 2 x 2 BGRA faces, one texel of each face set
    // apart unless uniform.
    std::uint32_t cube(std::string name, bool uniform, std::uint8_t kind = 5) {
        raw::GfxImage img;
        img.name = name;
        img.format = 21;
        img.width = img.height = 2;
        img.type_bytes = {kind, 0, 0};
        storage.emplace_back(6 * 2 * 2 * 4, 128);
        for (std::size_t t = 3; t < storage.back().size(); t += 4) storage.back()[t] = 255;
        if (!uniform) storage.back()[0] = 10;
        img.data = storage.back();
        return add(types::image, std::move(name), img);
    }
    raw::GfxWorld& world() {
        for (auto& a : zone.assets)
            if (auto* r = std::get_if<mz::Record>(&a))
                if (auto* w = std::get_if<raw::GfxWorld>(r)) return *w;
        throw std::runtime_error("no world");
    }
    m2::Mw2Build& build() {
        b = std::make_unique<m2::Mw2Build>(options, report, progress, zone, world(), textures);
        m2::start_mw2_build(*b, {});
        return *b;
    }
    bool has_note(std::string_view text) const {
        return std::find(report.notes.begin(), report.notes.end(), text) != report.notes.end();
    }
    std::size_t note_at(std::string_view text) const {
        return static_cast<std::size_t>(std::find(report.notes.begin(), report.notes.end(), text) - report.notes.begin());
    }
};

}  // namespace

TEST(Mw2FogAndVision, ScriptsVisionAndNotes) {
    LightScene s;
    // Both the fx script and the createart one set a fog: createart comes first.
    s.raw_file("maps/mp/mp_zemt_fx.gsc", "setExpFog(10, 200, 1, 0, 0, 0);");
    s.raw_file("maps/createart/mp_zemt_art.gsc",
               "SETEXPFOG(-5, 0.0005, 0.5, 0.25, 0.125, 1.5, 0);\nVisionSetNaked( getdvar(\"mapname\"), 0 );");
    s.raw_file("maps/mp/mp_zemt.gsc", "VisionSetNaked( \"mp_zemt_night\", 0 );");
    s.raw_file("vision/mp_zemt_night.vision", "r_filmEnable \"1\"\nr_filmContrast \"1.4\"\nr_glow \"0\"\n");
    s.raw_file("vision/default.vision", "r_filmEnable \"0\"\n");
    m2::Mw2Build& b = s.build();
    m2::fog_and_vision(b);
    const zb::IrScene& out = b.out;
    EXPECT_EQ(out.fog_mode, static_cast<std::uint8_t>(zemt::FogMode::ExpStart));
    EXPECT_EQ(out.fog_start, std::optional<float>(0.0f));  // a negative start counts as 0
    EXPECT_EQ(out.fog_end, std::optional<float>(0.0005f));
    EXPECT_EQ(out.fog_max, std::optional<float>(1.0f));  // the sixth of seven, clamped
    ASSERT_TRUE(out.fog);
    EXPECT_FLOAT_EQ(out.fog->density, 693.1472f);  // ln 2 over max(half, 0.001)
    EXPECT_EQ(out.fog->color, (zb::Vec3f{0.5f, 0.25f, 0.125f}));
    // The getdvar call gives no name; the second script names the night vision.
    ASSERT_TRUE(out.post);
    EXPECT_FLOAT_EQ(out.post->film_contrast, 1.4f);
    EXPECT_EQ(out.post->contrast, (zemt::Vec3{1, 1, 1}));
    EXPECT_FLOAT_EQ(out.post->gamma, 2.2f);
    EXPECT_EQ(out.post->tonemap, 4u);
    const std::size_t vision = s.note_at("vision mp_zemt_night"), fog = s.note_at("fog from maps/createart/mp_zemt_art.gsc");
    ASSERT_LT(fog, s.report.notes.size());
    EXPECT_LT(vision, fog);
}

TEST(Mw2FogAndVision, FallbacksAndAbsence) {
    {
        SCOPED_TRACE("a shared script's fog, the map's own vision");
        LightScene s;
        s.raw_file("maps/mp/_shared.gsc", "setExpFog(100, 400, 0.1, 0.2, 0.3, 1);");
        s.raw_file("vision/mp_zemt.vision", "r_filmEnable 0\nr_sCurveEnable 1\n");
        m2::Mw2Build& b = s.build();
        m2::fog_and_vision(b);
        EXPECT_TRUE(s.has_note("fog from maps/mp/_shared.gsc"));
        EXPECT_TRUE(s.has_note("vision mp_zemt"));
        EXPECT_EQ(b.out.fog_max, std::nullopt);  // six numbers: no maximum
        ASSERT_TRUE(b.out.post);
        EXPECT_FLOAT_EQ(b.out.post->gamma, 2.0f);
        EXPECT_EQ(b.out.post->tonemap, 6u);
    }
    {
        SCOPED_TRACE("no scripts, no vision file");
        LightScene s;
        m2::Mw2Build& b = s.build();
        m2::fog_and_vision(b);
        EXPECT_FALSE(b.out.post);
        EXPECT_FALSE(b.out.fog);
        EXPECT_FALSE(b.out.fog_start);
        EXPECT_EQ(b.out.fog_mode, static_cast<std::uint8_t>(zemt::FogMode::None));
        EXPECT_TRUE(std::none_of(s.report.notes.begin(), s.report.notes.end(),
                                 [](const std::string& n) { return n.starts_with("vision ") || n.starts_with("fog from"); }));
    }
    {
        SCOPED_TRACE("a candidate whose stored bytes do not inflate");
        LightScene s;
        raw::RawFile f;
        f.name = "maps/createart/mp_zemt_art.gsc";
        f.compressed = true;
        f.inflate_error = "invalid stored block lengths";
        s.add(types::rawfile, f.name, f);
        s.raw_file("vision/default.vision", "r_glow 1\n");
        m2::Mw2Build& b = s.build();
        m2::fog_and_vision(b);
        EXPECT_TRUE(s.has_note(
            "raw file maps/createart/mp_zemt_art.gsc: its compressed bytes do not inflate (invalid stored block lengths)"));
        EXPECT_TRUE(s.has_note("vision default"));
    }
}

TEST(Mw2Probes, RadiiUniformFirstAndBadImages) {
    struct Case {
        const char* name;
        float apart;
        float radius;
    };
    for (const Case& c : {Case{"300 apart", 300, 256}, Case{"1000 apart", 1000, 500}, Case{"3000 apart", 3000, 1024}}) {
        SCOPED_TRACE(c.name);
        LightScene s;
        s.options.probe_size = 2;
        const std::uint32_t image = s.cube("probe", false);
        s.world().reflection_probes = {{{0, 0, 0}, image}, {{c.apart, 0, 0}, image}};
        m2::Mw2Build& b = s.build();
        m2::probes_and_lights(b);
        ASSERT_EQ(b.out.probes.size(), 2u);
        const zb::IrProbe& p = b.out.probes[1];
        EXPECT_EQ(p.pos, (zemt::Vec3{c.apart, 0, 0}));
        EXPECT_EQ(p.influence.lo, (zemt::Vec3{c.apart - c.radius, -c.radius, -c.radius}));
        EXPECT_EQ(p.influence.hi, (zemt::Vec3{c.apart + c.radius, c.radius, c.radius}));
        EXPECT_EQ(p.parallax, std::optional<zemt::ProbeShape>(zemt::ProbeSphere{c.radius}));
        EXPECT_EQ(p.fade, 64.0f);
        EXPECT_EQ(p.intensity, 1.0f);
        EXPECT_EQ(p.priority, 0);
    }
    LightScene s;
    s.options.probe_size = 2;
    const std::uint32_t flat = s.cube("flat", true), flat_map = s.cube("flat_2d", false, 3);
    raw::GfxImage other;
    s.world().reflection_probes = {{{0, 0, 0}, flat},  {{0, 0, 100}, flat}, {{0, 0, 200}, flat_map},
                                   {{0, 0, 300}, {}},  {{0, 0, 400}, 0u}};
    m2::Mw2Build& b = s.build();
    m2::probes_and_lights(b);
    // The uniform first probe is dropped silently; the same image at 1 is
    // kept alone (radius 1024); a 2-D image, no image and a material asset fail.
    ASSERT_EQ(b.out.probes.size(), 1u);
    EXPECT_EQ(b.out.probes[0].pos, (zemt::Vec3{0, 100, 0}));
    EXPECT_EQ(b.out.probes[0].parallax, std::optional<zemt::ProbeShape>(zemt::ProbeSphere{1024}));
    EXPECT_TRUE(s.has_note("reflection probe 2 (flat_2d): not a cube image"));
    EXPECT_TRUE(s.has_note("3 reflection probes could not be read"));
}

TEST(Mw2RuntimeLights, FromTheThirdLightOn) {
    LightScene s;
    raw::ComWorld com;
    com.lights.resize(7);
    for (auto& l : com.lights) l.color = {1, 1, 1}, l.radius = 100;
    com.lights[2] = {.light_type = 2, .color = {2, 1, 0.5f}, .dir = {0, 0, -2}, .origin = {1, 2, 3}, .radius = 300,
                     .cos_half_fov_outer = 0.5f, .cos_half_fov_inner = 0.75f};
    com.lights[3] = {.light_type = 2, .color = {1, 1, 1}, .dir = {0, 0, 0}, .radius = 50};
    com.lights[4].color = {0, 0, 0};
    com.lights[5].radius = 0;
    com.lights[6].light_type = 1;
    s.add(types::com_map, "maps/mp/mp_zemt.d3dbsp", com);
    m2::Mw2Build& b = s.build();
    m2::probes_and_lights(b);
    const auto& lights = b.out.punctual_lights;
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[0].pos, (zemt::Vec3{1, 3, -2}));
    EXPECT_EQ(lights[0].color, (zemt::Vec3{1, 0.5f, 0.25f}));
    EXPECT_EQ(lights[0].intensity, 2.0f);
    EXPECT_EQ(lights[0].radius, 300.0f);
    ASSERT_TRUE(std::holds_alternative<zemt::SpotLight>(lights[0].shape));
    const auto& spot = std::get<zemt::SpotLight>(lights[0].shape);
    EXPECT_EQ(spot.dir, (zemt::Vec3{0, -1, 0}));
    EXPECT_EQ(spot.inner_cos, 0.75f);
    EXPECT_EQ(spot.outer_cos, 0.5f);
    ASSERT_TRUE(std::holds_alternative<zemt::SpotLight>(lights[1].shape));
    EXPECT_EQ(std::get<zemt::SpotLight>(lights[1].shape).dir, (zemt::Vec3{0, 0, 0}));
    EXPECT_TRUE(std::holds_alternative<zemt::PointLight>(lights[2].shape));
    EXPECT_TRUE(s.has_note("3 runtime spot/omni lights"));
    // Two lights only: none, and no note.
    LightScene two;
    raw::ComWorld pair;
    pair.lights.resize(2, com.lights[2]);
    two.add(types::com_map, "maps/mp/mp_zemt.d3dbsp", pair);
    m2::probes_and_lights(two.build());
    EXPECT_TRUE(two.b->out.punctual_lights.empty());
    EXPECT_TRUE(std::none_of(two.report.notes.begin(), two.report.notes.end(),
                             [](const std::string& n) { return n.ends_with("runtime spot/omni lights"); }));
}

TEST(Mw2TexturesStage, BoundsNotesAndRenumbering) {
    LightScene s;
    m2::Mw2Build& b = s.build();
    m2::run_mw2_stages(b);
    // A water brush collider naming material 1 and a symbol material baked past the map.
    zb::IrBrush water;
    water.material = 1;
    b.geometry.brushes.push_back(water);
    b.materials.symbol_materials.push_back({});
    b.materials.symbol_materials.back().baked = 1000;
    const std::size_t materials = b.materials.materials.size();
    ASSERT_GE(materials, 2u);
    auto done = m2::textures_stage(b, zb::testing::sizes_only_fit());
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_EQ(b.geometry.bounds, (std::array<float, 6>{0, 0, 0, 512, 512, 256}));
    // Without the common zone the four walls' materials are not drawn: the
    // floor, sky, water and decal give 8 triangles; three statics and the
    // dynamic entity are placed. No normal map was unswizzled: nothing after
    // " models placed".
    EXPECT_TRUE(s.has_note("game: mw2, overbright: 0, 8 world triangles, 2 lightmap pages, 4 models placed"))
        << testing::PrintToString(s.report.notes);
    EXPECT_TRUE(std::any_of(s.report.notes.begin(), s.report.notes.end(), [](const std::string& n) {
        return n == "sun -0.00,0.71,0.71 colour 0.75,0.38,0.00 added to the lightmaps; 0 models lit by the light grid, "
                    "4 by the floor under them";
    }));
    // Every reference is an index into the encoded list; the baked index past the map is gone.
    const std::size_t encoded = b.out.materials.size();
    EXPECT_EQ(s.report.materials, encoded);
    EXPECT_EQ(s.report.textures, b.out.images.size());
    for (const zb::IrFace& f : b.geometry.faces) EXPECT_LT(f.material, encoded);
    ASSERT_TRUE(b.geometry.brushes.back().material);
    EXPECT_LT(*b.geometry.brushes.back().material, encoded);
    EXPECT_FALSE(b.materials.symbol_materials.back().baked);
    // Handed over: gain 1, sun units Iw3, map kind Mw2, one geometry at the origin.
    const zb::IrScene scene = m2::hand_over_mw2_scene(b);
    EXPECT_EQ(scene.lightmap_gain, 1.0f);
    EXPECT_EQ(scene.sun_units, static_cast<std::uint8_t>(zemt::SunUnits::Iw3));
    EXPECT_EQ(scene.map_kind, zemt::MapKind::Mw2);
    EXPECT_EQ(scene.models.size(), 1u);
    EXPECT_EQ(scene.instances.size(), 1u);
    EXPECT_EQ(scene.materials.size(), encoded);
}

TEST(Mw2TexturesStage, NoSurfacesAndAFailingEncoder) {
    LightScene s;
    m2::Mw2Build& b = s.build();
    // No drawn surface: the world's bounds alone.
    auto done = m2::textures_stage(b, zb::testing::sizes_only_fit());
    ASSERT_TRUE(done);
    EXPECT_EQ(b.geometry.bounds, (std::array<float, 6>{0, 0, 0, 512, 512, 256}));
    EXPECT_TRUE(std::any_of(s.report.notes.begin(), s.report.notes.end(),
                            [](const std::string& n) { return n.starts_with("sun "); }));
    // An encoder that fails ends the stage with its message.
    LightScene f;
    m2::Mw2Build& fb = f.build();
    m2::run_mw2_stages(fb);
    const zb::TextureFit failing = [](zb::IrTexture, zb::TextureUse, bool, bool, bool,
                                      const zb::Options&) -> platform::Result<zb::EncodedTexture> {
        return platform::fail("the texture would not fit");
    };
    auto failed = m2::textures_stage(fb, failing);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().to_string().find("the texture would not fit"), std::string::npos);
}
