// The Call of Duty 4 scene builder on fixture installs and zones: the stage
// labels in order, the shared zone's notes, a zone without a world; the
// material classification's cases; the world sun; packed normals and the
// triangle winding.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing.hpp"
#include "zemt-bake/cod4/classify.hpp"
#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/iw/props.hpp"
#include "zemt-bake/iw/techniques.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace z4 = zemt::bake::cod4::zone;
namespace c4 = zemt::bake::cod4;
namespace zb = zemt::bake;
using cod4test::INL;
using cod4test::MaterialSpec;
using cod4test::ZoneWriter;

struct RecordedProgress final : zb::StageProgress {
    std::vector<std::pair<std::string, float>> calls;
    void report(std::string_view label, float fraction) override { calls.emplace_back(std::string(label), fraction); }
};

platform::Result<zemt::bake::IrScene> build_install(const std::filesystem::path& dir, cod4test::InstallZones zones,
                                                    zb::BakeStats& stats, RecordedProgress& progress,
                                                    bool no_common = false) {
    cod4test::write_cod4_install(dir, zones);
    ZEMT_TRY(c4::Cod4Vfs vfs, c4::mount_cod4_install(dir));
    zb::Options options;
    options.map = "mp_zemt_cod4";
    options.no_common = no_common;
    return c4::build_cod4_scene(vfs, options, stats, progress);
}

TEST(Cod4Scene, StagesZonesAndWorld) {
    platform::testutil::TempDir dir;
    zb::BakeStats stats("mp_zemt_cod4");
    RecordedProgress progress;
    auto scene = build_install(dir.path(), {cod4test::cod4_common_zone(), cod4test::cod4_map_zone(), true}, stats, progress);
    ASSERT_TRUE(scene) << scene.error().to_string();
    std::vector<std::pair<std::string, float>> labels;
    for (const auto& c : progress.calls)
        if (c.first != "textures" || labels.empty() || labels.back().first != "textures") labels.push_back(c);
    EXPECT_EQ(labels, (std::vector<std::pair<std::string, float>>{{"read", 0.0f}, {"world", 0.05f}, {"lightmaps", 0.2f},
                                                                  {"models", 0.3f}, {"collision", 0.5f},
                                                                  {"entities", 0.7f}, {"textures", 0.75f}}));
    EXPECT_EQ(stats.source_faces, 40u);
    EXPECT_EQ(scene->models.at(0).faces.size(), 44u);  // 36 drawn, the 4 sky pieces and 4 props
    EXPECT_EQ(scene->lightmap_pages.size(), 2u);
    EXPECT_EQ(scene->map_kind, zemt::MapKind::Cod4);
    EXPECT_EQ(scene->sky, std::optional<std::string>("zemt_sky"));
    EXPECT_EQ(scene->spawns.size(), 4u);
    EXPECT_TRUE(scene->ambient_cube_grid.has_value());
    EXPECT_EQ(scene->instances.size(), 1u);
    // Every normal of the fixture is a unit vector: only the colour note.
    EXPECT_EQ(std::count_if(stats.notes.begin(), stats.notes.end(),
                            [](const std::string& n) { return n.starts_with("world normals"); }), 0);
    EXPECT_NE(std::find(stats.notes.begin(), stats.notes.end(), "world vertex colour mean 255.0 255.0 255.0"), stats.notes.end());
    EXPECT_NE(std::find(stats.notes.begin(), stats.notes.end(),
                        "game: cod4, overbright: 0, 2880 world triangles, 2 lightmap pages, 4 models placed"),
              stats.notes.end());
    for (const std::string& n : stats.notes) EXPECT_FALSE(n.starts_with("common_mp.ff")) << n;
    // Two probes 1024 units apart: radius 512 each, in level axes.
    ASSERT_EQ(scene->probes.size(), 2u);
    EXPECT_EQ(scene->probes[0].pos, (zemt::Vec3{256, 128, -256}));
    for (const auto& p : scene->probes) {
        ASSERT_TRUE(p.parallax);
        EXPECT_EQ(std::get<zemt::ProbeSphere>(*p.parallax).radius, 512.0f);
        EXPECT_EQ(p.influence.hi.x - p.influence.lo.x, 1024.0f);
    }
    // The world's sun light has no radius and is skipped; the spot of colour
    // (2, 1, 0) and the omni light stay.
    ASSERT_EQ(scene->punctual_lights.size(), 2u);
    const auto& spot = scene->punctual_lights[0];
    EXPECT_EQ(spot.color, (zemt::Vec3{1, 0.5f, 0}));
    EXPECT_EQ(spot.intensity, 2.0f);
    EXPECT_EQ(spot.pos, (zemt::Vec3{256, 240, -256}));
    ASSERT_TRUE(std::holds_alternative<zemt::SpotLight>(spot.shape));
    EXPECT_EQ(std::get<zemt::SpotLight>(spot.shape).dir, (zemt::Vec3{0, -1, 0}));
    EXPECT_EQ(spot.falloff, zemt::Falloff(zemt::Iw3{400}));
    EXPECT_TRUE(std::holds_alternative<zemt::PointLight>(scene->punctual_lights[1].shape));
    EXPECT_NE(std::find(stats.notes.begin(), stats.notes.end(), "2 runtime spot/omni lights"), stats.notes.end());
    // setExpFog(256, 1024, ...) and VisionSetNaked("mp_zemt_cod4") in maps/mp/mp_zemt_cod4.gsc: the
    // vision note, then the fog's; exponential fog from 256, halving over 1024.
    const auto vision_note = std::find(stats.notes.begin(), stats.notes.end(), "vision mp_zemt_cod4");
    const auto fog_note = std::find(stats.notes.begin(), stats.notes.end(), "fog from maps/mp/mp_zemt_cod4.gsc");
    ASSERT_NE(vision_note, stats.notes.end());
    ASSERT_NE(fog_note, stats.notes.end());
    EXPECT_LT(vision_note, fog_note);
    ASSERT_TRUE(scene->post);
    EXPECT_EQ(scene->post->tonemap, 4);
    EXPECT_EQ(scene->post->gamma, 2.2f);
    EXPECT_EQ(scene->post->film_contrast, 1.2f);
    EXPECT_EQ(scene->post->film_brightness, 0.1f);
    EXPECT_EQ(scene->post->bloom_scale, 0.5f);
    EXPECT_EQ(scene->post->saturation, (zemt::Vec3{1, 1, 1}));
    EXPECT_EQ(scene->fog_mode, static_cast<std::uint8_t>(zemt::FogMode::ExpStart));
    EXPECT_EQ(scene->fog_start, std::optional(256.0f));
    EXPECT_EQ(scene->fog_end, std::optional(1024.0f));
    ASSERT_TRUE(scene->fog);
    EXPECT_EQ(scene->fog->density, 0.693147182f / 1024.0f);
    EXPECT_EQ(scene->fog->color, (zb::Vec3f{0.5f, 0.55f, 0.6f}));
    EXPECT_EQ(scene->sun_units, static_cast<std::uint8_t>(zemt::SunUnits::Iw3));
    EXPECT_EQ(scene->cloud_height, 512.0f);
    EXPECT_EQ(stats.sky, std::optional<std::string>("zemt_sky"));
}

// The floor piece drawn with a water technique gets a volume under each of
// its 72 triangles; a map without water gets none.
TEST(Cod4Scene, WaterVolumesUnderWaterSurfaces) {
    platform::testutil::TempDir dir;
    zb::BakeStats stats("mp_zemt_cod4");
    RecordedProgress progress;
    cod4test::WorldSpec world = cod4test::cod4_map_world();
    world.surfaces[0].material_spec = cod4test::map_material("wc/zemt_water", "wc_water", "zemt_floor");
    auto scene = build_install(dir.path(), {cod4test::cod4_common_zone(), cod4test::cod4_map_zone(world), true}, stats, progress);
    ASSERT_TRUE(scene) << scene.error().to_string();
    const zb::IrModel& m = scene->models.at(0);
    // The water volumes come first, before the models' and the patch's hulls.
    ASSERT_EQ(std::count_if(m.mesh_hulls.begin(), m.mesh_hulls.end(), [](const zb::IrMeshHull& h) { return h.flags == 64; }), 72);
    const zb::IrMeshHull& h = m.mesh_hulls[0];
    ASSERT_EQ(h.points.size(), 6u);
    EXPECT_EQ(h.points[3][2], h.points[0][2] - 512.0f);
    EXPECT_EQ(h.faces, (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}, {3, 4, 5}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}}));
    EXPECT_EQ(h.flags, 64u);
    EXPECT_EQ(h.kind, zemt::ColliderKind::Volume);
    EXPECT_EQ(h.material, std::optional(m.faces[0].material));
    ASSERT_GE(m.hull_sources.size(), 72u);
    const auto& src = scene->symbols.sources.at(static_cast<std::size_t>(m.hull_sources[0]));
    EXPECT_EQ(src.kind, zemt::symbols::SourceKind::Synthetic);
    EXPECT_EQ(scene->symbols.strings.at(src.name), "water volume under a water surface");
    EXPECT_NE(std::find(stats.notes.begin(), stats.notes.end(), "72 water volumes extruded 512 under the drawn water surfaces"),
              stats.notes.end());
    EXPECT_TRUE(scene->materials.at(m.faces[0].material).water.has_value());

    platform::testutil::TempDir dry;
    zb::BakeStats dry_stats("mp_zemt_cod4");
    auto plain = build_install(dry.path(), {cod4test::cod4_common_zone(), cod4test::cod4_map_zone(), true}, dry_stats, progress);
    ASSERT_TRUE(plain) << plain.error().to_string();
    for (const zb::IrMeshHull& h : plain->models.at(0).mesh_hulls) EXPECT_NE(h.flags, 64u);
    for (const std::string& n : dry_stats.notes) EXPECT_EQ(n.find("water volumes"), std::string::npos) << n;
}

TEST(Cod4Scene, SharedZoneNotesAndFailures) {
    const auto has_common_note = [](const zb::BakeStats& s) {
        return std::any_of(s.notes.begin(), s.notes.end(), [](const std::string& n) {
            return n.starts_with("common_mp.ff not read, its assets stay placeholders: ");
        });
    };
    {  // no_common: not opened, no note; the shared barrel stays unresolved.
        platform::testutil::TempDir dir;
        zb::BakeStats stats("m");
        RecordedProgress progress;
        auto scene = build_install(dir.path(), {cod4test::cod4_common_zone(), cod4test::cod4_map_zone()}, stats, progress, true);
        ASSERT_TRUE(scene) << scene.error().to_string();
        EXPECT_FALSE(has_common_note(stats));
        EXPECT_EQ(stats.unresolved_models, std::vector<std::string>{"zemt_barrel"});
    }
    {  // A common_mp that opens but does not load gives the note.
        platform::testutil::TempDir dir;
        zb::BakeStats stats("m");
        RecordedProgress progress;
        auto scene = build_install(dir.path(), {std::vector<std::uint8_t>(70, 0xEE), cod4test::cod4_map_zone()}, stats, progress);
        ASSERT_TRUE(scene) << scene.error().to_string();
        EXPECT_TRUE(has_common_note(stats));
    }
    {  // A map zone without a world.
        platform::testutil::TempDir dir;
        zb::BakeStats stats("m");
        RecordedProgress progress;
        auto scene = build_install(dir.path(), {}, stats, progress);
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().to_string(), "mp_zemt_cod4: the zone holds no gfxworld; is it a map?");
    }
}

TEST(Cod4Scene, MaterialClassification) {
    auto mat = [](std::string name, std::string techset, std::vector<cod4test::TextureSpec> textures = {}) {
        MaterialSpec m{.name = std::move(name), .techset_pointer = INL, .techset = {.name = std::move(techset)},
                       .textures = std::move(textures)};
        return m;
    };
    const std::vector<std::uint32_t> types = {4, 4, 4, 4, 4, 4};
    auto bytes = cod4test::iw3_zone(types, [&](ZoneWriter& w) {
        cod4test::write_material(w, mat("sky_mtl", "sm2/sm2/wc_sky_b1c1"));
        cod4test::write_material(w, mat(",mc/foreign/shadowcaster", "x"));
        cod4test::write_material(w, mat(",mc/foreign", "x"));
        cod4test::write_material(w, mat("mult", "wc_unlit_multiply_b0c0",
                                        {{.kind = 2, .pointer = INL, .image = {.name = "dark"}}}));
        cod4test::write_material(w, mat("portal", "2d"));
        cod4test::write_material(w, MaterialSpec{.name = "bare"});
    });
    auto zone = iw::load_zone<z4::Iw3Game>(std::make_shared<const std::vector<std::uint8_t>>(bytes), std::nullopt, false, {});
    ASSERT_TRUE(zone) << zone.error().to_string();
    iwtest::MemoryImages images;
    images.add("dark", iwtest::iwi_solid_argb8(4, 4, 100, 100, 100, 255));
    iw::IwTextureContext ctx(images, 1024);
    iw::IwMaterialTable table(iw::kFamilyIw3);
    c4::Cod4ImageViews views;
    zb::BakeStats report("m");
    auto classify = [&](std::size_t entry) {
        return c4::classify_cod4_material(table, *zone, zone->entries.at(entry).second, ctx, views, report);
    };
    // sm2/sm2/wc_sky_b1c1 is the sky.
    auto sky = classify(0);
    ASSERT_TRUE(sky);
    EXPECT_TRUE(sky->sky);
    // Foreign materials: the shadow caster is not listed as unresolved, the other is.
    EXPECT_FALSE(classify(1));
    EXPECT_FALSE(classify(2));
    EXPECT_EQ(report.unresolved, std::vector<std::string>{"mc/foreign"});
    EXPECT_TRUE(report.skipped_faces.contains("not drawn (shadow caster)"));
    EXPECT_TRUE(report.skipped_faces.contains("not drawn (in another zone)"));
    // The unlit multiply material.
    auto mult = classify(3);
    ASSERT_TRUE(mult);
    EXPECT_FALSE(mult->lit);
    const zemt::Material& m = table.materials.at(mult->material);
    EXPECT_EQ(m.kind.blend, zemt::BlendMode::Alpha);
    EXPECT_EQ(m.kind.alpha_test, std::optional(zemt::AlphaTest::Gt0));
    EXPECT_EQ(m.kind.sort, 9);
    EXPECT_FALSE(m.kind.depth_write);
    EXPECT_EQ(table.material_flags.at(mult->material), 1);
    const auto& sym = table.symbol_materials.at(mult->symbol);
    EXPECT_EQ(sym.props, "surf=default sort=0 gameflags=0x0 multiply unlit");
    EXPECT_EQ(ctx.names.at(m.texture), "dark&multiply");
    // A not-drawn material is counted once however often it is asked for.
    const auto counted = table.not_drawn;
    EXPECT_FALSE(classify(4));
    EXPECT_FALSE(classify(4));
    EXPECT_EQ(table.not_drawn, counted + 1);
    EXPECT_TRUE(report.skipped_faces.contains("not drawn (2d)"));
    // No technique set: drawn, unlit, a flat colour for want of a colour map.
    auto bare = classify(5);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->lit);
    EXPECT_EQ(ctx.names.at(table.materials.at(bare->material).texture), "$flat/bare");
    EXPECT_NE(std::find(report.unresolved.begin(), report.unresolved.end(), "bare"), report.unresolved.end());
}

// Normal and specular maps: water takes its normal map from its water map,
// an unlit material gets neither map, a specular map of mean alpha 0.5
// gives the phong exponent 2^4.68876 + 7.
TEST(Cod4Scene, NormalAndSpecularMaps) {
    using T = cod4test::TextureSpec;
    auto tex = [](std::uint8_t kind, std::string image) { return T{.kind = kind, .pointer = INL, .image = {.name = std::move(image)}}; };
    const std::vector<std::uint32_t> types = {4, 4, 4};
    auto bytes = cod4test::iw3_zone(types, [&](ZoneWriter& w) {
        cod4test::write_material(w, {.name = "pond", .techset_pointer = INL, .techset = {.name = "wc_water"},
                                     .textures = {tex(2, "pond_col"),
                                                  {.kind = 11, .pointer = INL, .image = {.name = "pond_nrm"}, .water_m = 1,
                                                   .water_n = 1, .water_image = INL}}});
        cod4test::write_material(w, {.name = "flat", .techset_pointer = INL, .techset = {.name = "wc_unlit"},
                                     .textures = {tex(2, "pond_col"), tex(5, "bump"), tex(8, "shine")}});
        cod4test::write_material(w, {.name = "shiny", .techset_pointer = INL, .techset = {.name = "wc_l_sm_r0c0s0"},
                                     .textures = {tex(2, "pond_col"), tex(8, "shine")}});
    });
    auto zone = iw::load_zone<z4::Iw3Game>(std::make_shared<const std::vector<std::uint8_t>>(bytes), std::nullopt, false, {});
    ASSERT_TRUE(zone) << zone.error().to_string();
    iwtest::MemoryImages images;
    images.add("pond_col", iwtest::iwi_solid_argb8(4, 4, 40, 80, 120, 255));
    images.add("pond_nrm", iwtest::iwi_solid_argb8(4, 4, 0, 128, 0, 128));
    images.add("bump", iwtest::iwi_solid_argb8(4, 4, 0, 128, 0, 128));
    // A 2 x 1 map of one clear and one opaque white texel, its 1 x 1 level first.
    images.add("shine", iwtest::iwi_file({6, 1, 0, 2, 1, 1}, {255, 255, 255, 128, 255, 255, 255, 0, 255, 255, 255, 255}));
    iw::IwTextureContext ctx(images, 1024);
    iw::IwMaterialTable table(iw::kFamilyIw3);
    c4::Cod4ImageViews views;
    zb::BakeStats report("m");
    auto classify = [&](std::size_t entry) {
        return c4::classify_cod4_material(table, *zone, zone->entries.at(entry).second, ctx, views, report);
    };
    auto pond = classify(0);
    ASSERT_TRUE(pond);
    const zemt::Material& water = table.materials.at(pond->material);
    ASSERT_TRUE(water.maps.normal);
    EXPECT_TRUE(water.water.has_value());
    EXPECT_EQ(water.pbr.parms, 4);
    EXPECT_EQ(water.kind.sort, 5);
    EXPECT_FALSE(water.kind.depth_write);
    auto flat = classify(1);
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->lit);
    EXPECT_FALSE(table.materials.at(flat->material).maps.normal);
    EXPECT_FALSE(table.materials.at(flat->material).maps.specular);
    auto shiny = classify(2);
    ASSERT_TRUE(shiny);
    EXPECT_TRUE(shiny->lit);
    const zemt::Material& spec = table.materials.at(shiny->material);
    EXPECT_TRUE(spec.maps.specular);
    ASSERT_TRUE(spec.shading);
    EXPECT_NEAR(spec.shading->phong_exponent, 32.79, 0.005);
    EXPECT_EQ(spec.shading->envmap_mask, 1);
    const std::string& props = table.symbol_materials.at(shiny->symbol).props;
    EXPECT_NE(props.find("gloss=0.50 rough=0.24"), std::string::npos) << props;
}

TEST(Cod4Scene, WorldSunPackedNormalsAndWinding) {
    z4::raw::GfxWorld world;
    auto ents = [](std::string keys) { return "{\n\"classname\" \"worldspawn\"\n" + keys + "}\n"; };
    struct Case {
        const char* what;
        std::optional<z4::raw::WorldSunLight> light;
        std::string text;
        std::optional<std::pair<zb::Vec3f, zb::Vec3f>> want;
    };
    using V = zb::Vec3f;
    const Case cases[] = {
        {"the world's sun light wins", z4::raw::WorldSunLight{std::nullopt, {2, 1, 0}, {0, 0, 2}},
         ents("\"sundirection\" \"0 90 0\"\n"), std::pair{V{0, 0, 1}, V{2, 1, 0}}},
        {"a short sun light is ignored", z4::raw::WorldSunLight{std::nullopt, {2, 1, 0}, {0.3f, 0, 0}},
         ents("\"sundirection\" \"-90 0 0\"\n"), std::pair{V{0, 0, 1}, V{0.5f, 0.5f, 0.5f}}},
        {"tint, strength and diffuse share", std::nullopt,
         ents("\"sundirection\" \"-90 0 0\"\n\"suncolor\" \"2 1 0\"\n\"sunlight\" \"1.5\"\n\"ambient\" \"0.5\"\n"
              "\"diffusefraction\" \"0\"\n"),
         std::pair{V{0, 0, 1}, V{1, 0.5f, 0}}},
        {"a weak sun keeps 0.05", std::nullopt,
         ents("\"sundirection\" \"-90 0 0\"\n\"sunlight\" \"0.2\"\n\"ambient\" \"0.4\"\n\"diffusefraction\" \"0\"\n"),
         std::pair{V{0, 0, 1}, V{0.05f, 0.05f, 0.05f}}},
        {"diffusefraction 3 is clamped", std::nullopt, ents("\"sundirection\" \"-90 0 0\"\n\"diffusefraction\" \"3\"\n"),
         std::pair{V{0, 0, 1}, V{0, 0, 0}}},
        {"no sundirection", std::nullopt, ents("\"sunlight\" \"2\"\n"), std::nullopt},
        {"no worldspawn", std::nullopt, "{\n\"classname\" \"light\"\n}\n", std::nullopt},
    };
    for (const Case& c : cases) {
        world.sun_light = c.light;
        const auto sun = c4::worldspawn_sun(world, c.text);
        ASSERT_EQ(sun.has_value(), c.want.has_value()) << c.what;
        if (!sun) continue;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(sun->direction[k], c.want->first[k], 1e-6) << c.what;
            EXPECT_NEAR(sun->colour[k], c.want->second[k], 1e-6) << c.what;
        }
    }
    world.sun_light.reset();
    const auto side = c4::worldspawn_sun(world, ents("\"sundirection\" \"0 90 0\"\n"));
    ASSERT_TRUE(side);
    EXPECT_NEAR(side->direction[1], 1.0f, 1e-6);

    // The packed normals the world and models store: (x - 127, y - 127,
    // z - 127) scaled by (w + 192) / 32385, then over their length.
    const auto length = [](const zb::Vec3f& n) { return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]); };
    const std::uint8_t zero[4] = {127, 127, 127, 0}, long_x[4] = {255, 127, 127, 255};
    EXPECT_EQ(iw::normalised_or_zero(iw::unpack_packed_vector(zero)), (zb::Vec3f{0, 0, 0}));
    EXPECT_EQ(length(iw::unpack_packed_vector(zero)), 0.0f);
    EXPECT_EQ(iw::normalised_or_zero(iw::unpack_packed_vector(long_x)), (zb::Vec3f{1, 0, 0}));
    EXPECT_EQ(fmt::format("{:.3f}", length(iw::unpack_packed_vector(long_x))), "1.767");

    std::vector<zb::IrVertex> v(3);
    v[1].position = {1, 0, 0};
    v[2].position = {0, 1, 0};
    for (auto& x : v) x.normal = {0, 0, 1};
    std::vector<std::uint32_t> tri = {0, 1, 2, 0};
    c4::orient_triangles(tri, v);
    EXPECT_EQ(tri, (std::vector<std::uint32_t>{0, 2, 1, 0}));  // e1 x e2 along the normals: swapped; the remainder kept
    c4::orient_triangles(tri, v);
    EXPECT_EQ(tri, (std::vector<std::uint32_t>{0, 2, 1, 0}));
}

}  // namespace

// Two water materials of one technique and texture that differ only in
// their falloff are two materials of the scene until the encoder merges
// them (keeping the first one's falloff): the faces, the water volumes under
// them and the water brush that names the second end with one material
// index, and so do their symbol materials.
TEST(Cod4Scene, MergedMaterialsShareOneIndexInFacesAndColliders) {
    platform::testutil::TempDir dir;
    zb::BakeStats stats("mp_zemt_cod4");
    RecordedProgress progress;
    cod4test::WorldSpec world = cod4test::cod4_map_world();
    for (int k = 0; k < 2; ++k) {
        MaterialSpec& m = world.surfaces[static_cast<std::size_t>(k)].material_spec;
        m = cod4test::map_material(k ? "wc/zemt_water_b" : "wc/zemt_water_a", "wc_water_falloff", "zemt_floor");
        m.constants = {{.name = "falloffParms", .value = {0, 0, k ? 2.0f : 1.0f, 0}}};
    }
    cod4test::ClipMapSpec clip = cod4test::cod4_map_clipmap();
    clip.materials.push_back({.name = "wc/zemt_water_b", .surface_flags = 0x4, .contents = 0x20});
    const auto water_b = static_cast<std::int16_t>(clip.materials.size() - 1);
    clip.brushes.push_back({.mins = {0, 0, -64}, .maxs = {512, 512, 0}, .contents = 0x20,
                            .axial = {water_b, water_b, water_b, water_b, water_b, water_b}});
    const std::uint32_t brush = static_cast<std::uint32_t>(clip.brushes.size() - 1);
    auto scene = build_install(dir.path(), {cod4test::cod4_common_zone(), cod4test::cod4_map_zone(world, clip), true}, stats,
                               progress);
    ASSERT_TRUE(scene) << scene.error().to_string();
    const zb::IrModel& m = scene->models.at(0);
    const std::uint32_t merged = m.faces.at(0).material;
    EXPECT_EQ(m.faces.at(1).material, merged);
    ASSERT_LT(merged, scene->materials.size());
    EXPECT_TRUE(scene->materials[merged].water.has_value());
    EXPECT_EQ(scene->materials[merged].name, "wc/zemt_water_a");  // the first of the group keeps its name
    ASSERT_TRUE(scene->materials[merged].falloff.has_value());
    EXPECT_EQ(scene->materials[merged].falloff->scale, 1.0f);
    // 72 water volumes under each of the two surfaces.
    std::size_t volumes = 0;
    for (const zb::IrMeshHull& h : m.mesh_hulls)
        if (h.flags == 64) {
            ++volumes;
            EXPECT_EQ(h.material, std::optional(merged));
        }
    EXPECT_EQ(volumes, 144u);
    const zb::IrBrush* water = nullptr;
    for (std::size_t i = 0; i < m.brushes.size(); ++i) {
        const auto& src = scene->symbols.sources.at(static_cast<std::size_t>(m.brush_sources.at(i)));
        if (src.index == brush) water = &m.brushes[i];
    }
    ASSERT_TRUE(water);
    EXPECT_EQ(water->material, std::optional(merged));
    std::size_t symbols = 0;
    for (const auto& sm : scene->symbols.materials)
        if (sm.name == "wc/zemt_water_a" || sm.name == "wc/zemt_water_b") {
            ++symbols;
            EXPECT_EQ(sm.baked, std::optional(merged)) << sm.name;
        }
    EXPECT_EQ(symbols, 2u);
}

// Reflection probes: probe 0 of one colour is left out without a note, a
// later one of one colour stays; the radius is half the distance to the
// nearest other probe within 256..1024, 1024 alone.
TEST(Cod4Scene, ProbeSelectionAndRadii) {
    const auto probe_image = [](int k, bool uniform) {
        std::vector<std::uint8_t> faces;
        for (int t = 0; t < 6 * 4 * 4; ++t)
            faces.insert(faces.end(), {static_cast<std::uint8_t>(uniform ? 40 : 40 * t % 256), 100, 50, 255});
        return cod4test::ImageSpec{.name = "*reflection_probe" + std::to_string(k), .kind = 5, .load_pointer = INL,
                                   .load = {.format = 21, .data = faces}, .width = 4, .height = 4};
    };
    const auto bake = [](const cod4test::WorldSpec& world, zb::BakeStats& stats) {
        platform::testutil::TempDir dir;
        RecordedProgress progress;
        auto scene =
            build_install(dir.path(), {cod4test::cod4_common_zone(), cod4test::cod4_map_zone(world), true}, stats, progress);
        EXPECT_TRUE(scene) << scene.error().to_string();
        return scene ? std::move(*scene) : zb::IrScene{};
    };
    {
        cod4test::WorldSpec world = cod4test::cod4_map_world();
        world.probes = {{{0, 0, 0}, probe_image(0, true)},
                        {{100, 0, 0}, probe_image(1, false)},
                        {{100, 2000, 0}, probe_image(2, false)},
                        {{100, 2000, 600}, probe_image(3, true)}};
        zb::BakeStats stats("mp_zemt_cod4");
        const zb::IrScene scene = bake(world, stats);
        ASSERT_EQ(scene.probes.size(), 3u);
        // (x, y, z) in level axes is (x, z, -y).
        EXPECT_EQ(scene.probes[0].pos, (zemt::Vec3{100, 0, 0}));
        EXPECT_EQ(scene.probes[2].pos, (zemt::Vec3{100, 600, -2000}));
        for (const std::string& n : stats.notes) EXPECT_EQ(n.find("reflection probe"), std::string::npos) << n;
    }
    struct Case {
        std::vector<float> xs;  // the probes along x
        float radius;
    };
    for (const Case& c : {Case{{0, 300}, 256}, Case{{0, 1000}, 500}, Case{{0, 5000}, 1024}, Case{{700}, 1024}}) {
        cod4test::WorldSpec world = cod4test::cod4_map_world();
        world.probes.clear();
        for (std::size_t i = 0; i < c.xs.size(); ++i)
            world.probes.push_back({{c.xs[i], 0, 0}, probe_image(static_cast<int>(i), false)});
        zb::BakeStats stats("mp_zemt_cod4");
        const zb::IrScene scene = bake(world, stats);
        ASSERT_EQ(scene.probes.size(), c.xs.size()) << c.xs.back();
        for (const zb::IrProbe& p : scene.probes) {
            ASSERT_TRUE(p.parallax);
            EXPECT_EQ(std::get<zemt::ProbeSphere>(*p.parallax).radius, c.radius) << c.xs.back();
            EXPECT_EQ(p.influence.hi.x - p.pos.x, c.radius);
            EXPECT_EQ(p.pos.x - p.influence.lo.x, c.radius);
        }
    }
}
