// Shader-lump entries into materials, textures and symbols rows: which
// entries are drawn, sky materials with the sky box, cloud layers and sun,
// images found, missing or broken, shared materials, water, light colour,
// animation, fullbright bytes, property words, the encoder's remap and the
// notes. Small maps, scripts and image files built here.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/q3/flags.hpp"
#include "zemt-bake/q3/materials.hpp"
#include "zemt-bake/tests/q3_fixtures.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/q3_map_writer.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"

namespace zb = zemt::bake;
namespace q3 = zemt::bake::q3;
using q3test::Bytes;

namespace {

using Files = std::vector<std::pair<std::string, Bytes>>;

struct Built {
    zb::BakeStats stats;
    stagetest::Recorder progress;
    q3::ShaderMaterials out;
};

// The entries through build_shader_materials with the script and the files.
std::unique_ptr<Built> build(std::vector<q3::BspShader> entries, std::string_view script, const Files& files,
                             zb::Options options = {}) {
    auto b = std::make_unique<Built>();
    q3::Ibsp map;
    map.shaders = std::move(entries);
    const auto shaders = q3test::shader_table_of(script);
    const auto vfs = q3test::vfs_of({q3test::zip_layer(files)});
    auto r = q3::build_shader_materials(map, shaders, vfs, options, b->stats, b->progress);
    if (!r) ADD_FAILURE() << r.error().to_string();
    else b->out = std::move(*r);
    return b;
}

const zemt::Material& material_of(const Built& b, std::size_t entry) {
    static const zemt::Material none;
    const auto& m = b.out.material_of_shader.at(entry);
    if (!m || *m >= b.out.materials.size()) {
        ADD_FAILURE() << "entry " << entry << " has no material";
        return none;
    }
    return b.out.materials[*m];
}

Bytes solid_tga(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return q3test::tga(4, 4, q3test::uniform(r, g, b)); }

}  // namespace

TEST(Q3Materials, NoEntriesGiveNothingButStillEncode) {
    auto b = build({}, "", {});
    EXPECT_TRUE(b->out.material_of_shader.empty());
    EXPECT_TRUE(b->out.rows.empty());
    EXPECT_TRUE(b->out.materials.empty());
    EXPECT_TRUE(b->out.images.empty());
    EXPECT_FALSE(b->out.sky_box);
    EXPECT_FALSE(b->out.sun);
    EXPECT_TRUE(b->stats.notes.empty());
    // The encoder reports its stage even with nothing to do.
    EXPECT_FALSE(b->progress.of("textures").empty());
}

TEST(Q3Materials, EntriesAreDrawnSkiesOrSkippedWithTheirRows) {
    constexpr std::string_view kScript = R"(
textures/t/red
{
    { map textures/t/red.tga }
}
textures/t/trigger
{
    surfaceparm trigger
    { map textures/t/red.tga }
}
textures/t/sprite
{
    deformvertexes autosprite
    { map textures/t/red.tga }
}
textures/t/skysprite
{
    deformvertexes autosprite
    skyparms - 512 -
}
)";
    const Files files = {{"textures/t/red.tga", solid_tga(255, 0, 0)}};
    auto b = build({{"Textures/T/Red", 0, 1},
                    {"textures/t/red", 0x80, 1},
                    {"textures/t/trigger", 0, 0x40000000},
                    {"textures/t/nosky", 0x4, 1},
                    {"textures/t/sprite", 0, 1},
                    {"textures/t/skysprite", 0, 1}},
                   kScript, files);
    const auto& out = b->out;
    ASSERT_EQ(out.rows.size(), 6u);
    ASSERT_EQ(out.material_of_shader.size(), 6u);
    EXPECT_EQ(out.row_of_shader, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));

    struct Case {
        std::size_t entry;
        bool drawn;
        std::string skipped;
        std::string name, shader, albedo;
    };
    const Case cases[] = {
        {0, true, "", "textures/t/red", "textures/t/red", "textures/t/red.tga"},
        {1, false, std::string(q3::kToolReason), "textures/t/red", "textures/t/red", ""},
        {2, false, std::string(q3::kToolReason), "textures/t/trigger", "textures/t/trigger", ""},
        {3, true, "", "textures/t/nosky", "", ""},
        {4, false, std::string(q3::kAutospriteReason), "textures/t/sprite", "textures/t/sprite", ""},
        {5, true, "", "textures/t/skysprite", "textures/t/skysprite", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto& row = out.rows[c.entry];
        EXPECT_EQ(row.name, c.name);
        EXPECT_EQ(row.shader, c.shader);
        EXPECT_EQ(row.script, c.shader.empty() ? "" : "scripts/test.shader");
        EXPECT_EQ(row.albedo, c.albedo);
        EXPECT_EQ(row.skipped, c.skipped);
        EXPECT_EQ(out.material_of_shader[c.entry].has_value(), c.drawn);
        EXPECT_EQ(row.baked, out.material_of_shader[c.entry]);
        EXPECT_EQ(row.flags_label,
                  q3::contents_surface_label(row.surface_flags, row.contents_flags));
    }
    EXPECT_EQ(out.rows[1].surface_flags, 0x80u);
    EXPECT_EQ(out.rows[2].contents_flags, 0x40000000u);
    EXPECT_EQ(out.rows[2].props, "trigger");

    const std::map<std::string, std::vector<std::string>> skipped = {
        {std::string(q3::kToolReason), {"textures/t/red", "textures/t/trigger"}},
        {std::string(q3::kAutospriteReason), {"textures/t/sprite"}},
    };
    EXPECT_EQ(b->stats.skipped_shaders, skipped);
    EXPECT_EQ(b->stats.sky_shaders, (std::vector<std::string>{"textures/t/nosky", "textures/t/skysprite"}));

    // The sky entry without a shader: the white texture, the fixed sky kind,
    // no animation, not lightmapped.
    const zemt::Material& sky = material_of(*b, 3);
    EXPECT_EQ(sky.name, "textures/t/nosky");
    EXPECT_EQ(sky.kind.sort, 2);
    EXPECT_TRUE(sky.kind.sky);
    EXPECT_TRUE(sky.kind.depth_write);
    EXPECT_EQ(sky.kind.blend, zemt::BlendMode::Opaque);
    EXPECT_FALSE(sky.kind.alpha_test);
    ASSERT_TRUE(sky.shading);
    EXPECT_FALSE(sky.shading->lightmapped);
    EXPECT_FALSE(sky.shading->anim);
    ASSERT_LT(sky.texture, out.images.size());
    EXPECT_EQ(out.images[sky.texture].width, 1u);
    EXPECT_EQ(out.images[sky.texture].height, 1u);
    // The sky material's fullbright byte is 1, the plain red one's 0.
    EXPECT_EQ(out.fullbright.at(*out.material_of_shader[3]), 1);
    EXPECT_EQ(out.fullbright.at(*out.material_of_shader[0]), 0);
    // Both sky entries end on one material: same texture, kind and shading.
    EXPECT_EQ(out.material_of_shader[3], out.material_of_shader[5]);
    EXPECT_EQ(out.materials.size(), 2u);
    EXPECT_FALSE(out.sky_box);

    // Stages: one per entry at i / n, then the encoder's.
    const auto fractions = b->progress.of("textures");
    ASSERT_GE(fractions.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(fractions[i], static_cast<float>(i) / 6.0f);
}

TEST(Q3Materials, SkyBoxCloudLayersAndSun) {
    constexpr std::string_view kScript = R"(
textures/sky/first
{
    skyparms env/first 256 -
    { map textures/sky/gone.tga }
    { map $lightmap }
    { map textures/sky/clouds1.tga
      tcmod scroll 0.5 0.25 }
    { map textures/sky/clouds2.tga }
}
textures/sky/second
{
    skyparms env/second 64 -
    q3map_sun 1 0.5 0.25 100 30 60
}
textures/sky/third
{
    skyparms env/third 32 -
    q3map_sun 0 0 1 5 0 90
}
)";
    const Files files = {{"textures/sky/clouds1.tga", solid_tga(200, 200, 255)},
                         {"textures/sky/clouds2.tga", solid_tga(100, 100, 255)}};
    auto b = build({{"textures/sky/first", 0, 1}, {"textures/sky/second", 0, 1}, {"textures/sky/third", 0x4, 1}},
                   kScript, files);
    const auto& out = b->out;
    EXPECT_EQ(out.sky_box, "env/first");
    EXPECT_EQ(out.cloud_height, 256.0f);
    ASSERT_TRUE(out.sun);
    EXPECT_EQ(*out.sun, (std::array<float, 6>{1, 0.5f, 0.25f, 100, 30, 60}));

    // The first sky's cloud layers: the stages whose images load, in order;
    // the animation is that of the first stage with an image of its own
    // (gone.tga: no tcmod there).
    const zemt::Material& first = material_of(*b, 0);
    ASSERT_TRUE(first.shading && first.shading->anim);
    const auto& anim = *first.shading->anim;
    ASSERT_EQ(anim.frames.size(), 2u);
    EXPECT_NE(anim.frames[0], anim.frames[1]);
    EXPECT_TRUE(anim.tcmods.empty());
    EXPECT_EQ(b->stats.notes,
              (std::vector<std::string>{
                  "1 materials carry shader animation (tcMod, rgbGen/alphaGen wave, animMap, deformVertexes)"}));
    // Sky entries without stages share one material without animation.
    EXPECT_EQ(out.material_of_shader[1], out.material_of_shader[2]);
    EXPECT_NE(out.material_of_shader[0], out.material_of_shader[1]);
    EXPECT_FALSE(material_of(*b, 1).shading->anim);
    // A sky's textures are not unresolved, whatever is missing.
    EXPECT_TRUE(b->stats.unresolved.empty());
}

TEST(Q3Materials, ImagesFoundMissingOrBroken) {
    constexpr std::string_view kScript = R"(
textures/t/wants_tga
{
    { map textures/t/wall.tga }
}
textures/t/gone1
{
    { map textures/t/gone.tga }
}
textures/t/gone2
{
    qer_editorimage textures/t/also_gone.tga
}
textures/t/fallback
{
    { map textures/t/nowhere.tga }
}
textures/t/broken_a
{
    { map textures/t/broken.tga }
}
textures/t/broken_b
{
    { map textures/t/broken.tga
      blendfunc add }
}
)";
    const Files files = {{"textures/t/wall.jpg", q3test::jpeg(8, 8, q3test::grey(128))},
                         {"textures/t/fallback.png", q3test::png(4, 4, q3test::grey(60))},
                         {"textures/t/broken.tga", q3test::text("not an image")}};
    q3test::LogCapture log;
    auto b = build({{"textures/t/wants_tga", 0, 1},
                    {"textures/t/gone1", 0, 1},
                    {"textures/t/gone2", 0, 1},
                    {"textures/t/noshader", 0, 1},
                    {"textures/t/fallback", 0, 1},
                    {"textures/t/broken_a", 0, 1},
                    {"textures/t/broken_b", 0, 1}},
                   kScript, files);
    const auto& out = b->out;
    EXPECT_EQ(out.rows[0].albedo, "textures/t/wall.jpg");
    EXPECT_EQ(out.rows[1].albedo, "textures/t/gone.tga");
    EXPECT_EQ(out.rows[2].albedo, "textures/t/also_gone.tga");
    EXPECT_EQ(out.rows[3].albedo, "textures/t/noshader");
    EXPECT_EQ(out.rows[4].albedo, "textures/t/fallback.png");
    EXPECT_EQ(out.rows[5].albedo, "textures/t/broken.tga");
    EXPECT_EQ(b->stats.unresolved,
              (std::vector<std::string>{"textures/t/gone1 (wanted textures/t/gone.tga)",
                                        "textures/t/gone2 (wanted textures/t/also_gone.tga)",
                                        "textures/t/noshader (wanted textures/t/noshader)",
                                        "textures/t/broken_a (textures/t/broken.tga would not decode)"}));
    // Every missing image shares one stand-in; the broken file gets its own,
    // tried once and then taken from the cache.
    const auto missing = material_of(*b, 1).texture;
    EXPECT_EQ(material_of(*b, 2).texture, missing);
    EXPECT_EQ(material_of(*b, 3).texture, missing);
    const auto broken = material_of(*b, 5).texture;
    EXPECT_NE(broken, missing);
    EXPECT_EQ(material_of(*b, 6).texture, broken);
    for (auto t : {missing, broken}) {
        ASSERT_LT(t, out.images.size());
        EXPECT_EQ(out.images[t].width, 64u);
        EXPECT_EQ(out.images[t].height, 64u);
    }
    const auto wall = material_of(*b, 0).texture;
    ASSERT_LT(wall, out.images.size());
    EXPECT_EQ(out.images[wall].width, 8u);
    std::size_t warnings = 0;
    for (const auto& line : log.lines)
        if (line.starts_with("zemt_bake::q3::scene textures/t/broken_a: decode textures/t/broken.tga: ")) ++warnings;
    EXPECT_EQ(warnings, 1u);

    // The stand-in: 8 x 8 cells, magenta at the top left.
    const zb::RgbaImage m = q3::missing_image();
    ASSERT_EQ(m.width, 64u);
    ASSERT_EQ(m.height, 64u);
    auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 64 + x) * 4;
        return std::array<std::uint8_t, 4>{m.pixels[i], m.pixels[i + 1], m.pixels[i + 2], m.pixels[i + 3]};
    };
    const std::array<std::uint8_t, 4> magenta{255, 0, 255, 255}, dark{16, 16, 16, 255};
    EXPECT_EQ(at(0, 0), magenta);
    EXPECT_EQ(at(7, 7), magenta);
    EXPECT_EQ(at(8, 0), dark);
    EXPECT_EQ(at(0, 8), dark);
    EXPECT_EQ(at(8, 8), magenta);
    EXPECT_EQ(at(63, 0), dark);
    EXPECT_EQ(at(63, 63), magenta);
}

TEST(Q3Materials, EqualMaterialsAreSharedAndKeepTheFirstValues) {
    constexpr std::string_view kScript = R"(
textures/t/a
{
    q3map_surfacelight 100
    { map textures/t/img.tga }
}
textures/t/b
{
    q3map_surfacelight 900
    { map textures/t/img.tga }
    { map textures/t/glow.tga
      blendfunc add }
}
textures/t/c
{
    { map textures/t/img.tga
      blendfunc add }
}
textures/t/d
{
    surfaceparm nolightmap
    { map textures/t/img.tga }
}
textures/t/e
{
    { map textures/t/img.tga
      tcmod scroll 1 0 }
}
textures/t/f
{
    nopicmip
    { map textures/t/img.tga }
}
)";
    const Files files = {{"textures/t/img.tga", solid_tga(10, 20, 30)}, {"textures/t/glow.tga", solid_tga(9, 9, 9)}};
    auto b = build({{"textures/t/a", 0, 1},
                    {"textures/t/b", 0, 1},
                    {"textures/t/c", 0, 1},
                    {"textures/t/d", 0, 1},
                    {"textures/t/e", 0, 1},
                    {"textures/t/f", 0, 1}},
                   kScript, files);
    const auto& of = b->out.material_of_shader;
    // f differs from a only in no_mips, which the encoder takes from the
    // image both use: it merges them, and the indices follow its remap.
    EXPECT_EQ(of[5], of[0]);
    EXPECT_EQ(b->out.rows[5].baked, of[0]);
    EXPECT_EQ(of[0], of[1]);
    EXPECT_NE(of[0], of[2]);  // another draw kind
    EXPECT_NE(of[0], of[3]);  // not lightmapped
    EXPECT_NE(of[0], of[4]);  // animated
    EXPECT_EQ(b->out.materials.size(), 4u);
    const zemt::Material& shared = material_of(*b, 1);
    EXPECT_EQ(shared.name, "textures/t/a");
    EXPECT_EQ(shared.pbr.surface_light, 100.0f);
    EXPECT_FALSE(shared.pbr.glow);
    // Rows still name their own shader and image.
    EXPECT_EQ(b->out.rows[1].name, "textures/t/b");
    EXPECT_EQ(b->out.rows[1].baked, of[1]);
}

TEST(Q3Materials, WaterLightColourAndLightmapping) {
    constexpr std::string_view kScript = R"(
textures/t/water
{
    surfaceparm water
    surfaceparm trans
    { map textures/t/water.tga }
}
textures/t/lit
{
    q3map_lightimage textures/t/green.tga
    { map textures/t/water.tga
      blendfunc filter }
}
textures/t/badlight
{
    q3map_lightimage textures/t/nothere.tga
    { map textures/t/water.tga
      rgbgen identity }
}
textures/t/lava
{
    surfaceparm lava
    { map textures/t/water.tga }
}
textures/t/slime
{
    surfaceparm slime
    { map textures/t/water.tga }
}
textures/t/glass
{
    { map textures/t/clear.tga }
}
)";
    // Three quarters (51, 102, 153), one quarter fully transparent white.
    const auto water = q3test::tga(4, 4, [](std::uint32_t x, std::uint32_t y) {
        if (x < 2 && y < 2) return q3test::Rgba{255, 255, 255, 0};
        return q3test::Rgba{51, 102, 153, 255};
    });
    const Files files = {{"textures/t/water.tga", water},
                         {"textures/t/green.tga", solid_tga(0, 255, 0)},
                         {"textures/t/clear.tga", q3test::tga(2, 2, q3test::uniform(0, 0, 0, 0))}};
    auto b = build({{"textures/t/water", 0, 0x20},
                    {"textures/t/lit", 0, 1},
                    {"textures/t/badlight", 0, 1},
                    {"textures/t/lava", 0, 8},
                    {"textures/t/slime", 0, 0x10},
                    {"textures/t/plain", 0x400, 1},
                    {"textures/t/glass", 0, 1}},
                   kScript, files);
    const auto near3 = [](const zemt::Vec3& v, float x, float y, float z) {
        EXPECT_NEAR(v.x, x, 1e-6);
        EXPECT_NEAR(v.y, y, 1e-6);
        EXPECT_NEAR(v.z, z, 1e-6);
    };
    const zemt::Material& w = material_of(*b, 0);
    ASSERT_TRUE(w.water);
    near3(w.water->fog_color, 0.2f, 0.4f, 0.6f);
    near3(w.pbr.light_color, 0.2f, 0.4f, 0.6f);
    EXPECT_EQ(w.water->fog_start, 0.0f);
    EXPECT_EQ(w.water->fog_end, 512.0f);
    near3(w.water->reflect_tint, 1, 1, 1);
    near3(w.water->refract_tint, 1, 1, 1);
    EXPECT_EQ(w.water->reflect_amount, 1.0f);
    EXPECT_EQ(w.water->refract_amount, 0.2f);
    EXPECT_EQ(w.pbr.parms, 0x4);
    EXPECT_TRUE(w.shading->lightmapped);

    near3(material_of(*b, 1).pbr.light_color, 0, 1, 0);
    near3(material_of(*b, 2).pbr.light_color, 0.2f, 0.4f, 0.6f);  // no light image: the colour texture
    near3(material_of(*b, 6).pbr.light_color, 1, 1, 1);           // no texel with alpha
    EXPECT_FALSE(material_of(*b, 1).water);

    struct Case {
        std::size_t entry;
        bool lightmapped;
        std::uint8_t fullbright;
    };
    for (const Case& c : {Case{0, true, 0}, Case{1, true, 1}, Case{2, true, 1}, Case{3, false, 0},
                          Case{4, false, 0}, Case{5, false, 0}, Case{6, true, 0}}) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(material_of(*b, c.entry).shading->lightmapped, c.lightmapped);
        EXPECT_EQ(b->out.fullbright.at(*b->out.material_of_shader[c.entry]), c.fullbright);
    }
}

TEST(Q3Materials, FullbrightBytesAndPropertyWords) {
    constexpr std::string_view kScript = R"(
textures/t/filter_first
{
    { map textures/t/a.tga
      blendfunc filter }
    { map $lightmap }
}
textures/t/lightmap_first
{
    { map $lightmap }
    { map textures/t/a.tga
      blendfunc filter }
}
textures/t/white_filter
{
    { map $whiteimage
      blendfunc filter }
    { map textures/t/a.tga }
}
textures/t/words
{
    surfaceparm nolightmap
    surfaceparm metalsteps
    skyparms - 128 -
    deformvertexes wave 100 sin 0 1 0 1
    polygonoffset
    cull none
    sort 6
    { map textures/t/a.tga
      tcmod scroll 1 1 }
}
textures/t/none
{
}
)";
    const Files files = {{"textures/t/a.tga", solid_tga(1, 2, 3)}};
    auto b = build({{"textures/t/filter_first", 0, 1},
                    {"textures/t/lightmap_first", 0, 1},
                    {"textures/t/white_filter", 0, 1},
                    {"textures/t/words", 0, 1},
                    {"textures/t/none", 0, 1}},
                   kScript, files);
    const auto& out = b->out;
    EXPECT_EQ(out.fullbright.at(*out.material_of_shader[0]), 1);
    EXPECT_EQ(out.fullbright.at(*out.material_of_shader[1]), 0);
    EXPECT_EQ(out.fullbright.at(*out.material_of_shader[2]), 0);
    EXPECT_EQ(out.rows[3].props, "metalsteps nolightmap sky deformed tcmod polygonoffset nocull sort=6");
    EXPECT_EQ(out.rows[3].surface_parms, 0x3);
    EXPECT_EQ(out.rows[4].props, "");
    EXPECT_EQ(out.rows[4].shader, "textures/t/none");
    EXPECT_EQ(out.rows[4].albedo, "textures/t/none");  // no stage, no editor image: its own name
}

TEST(Q3Materials, AnimationFramesAndDeforms) {
    constexpr std::string_view kScript = R"(
textures/t/anim
{
    { animmap 4 textures/t/f1.tga textures/t/f2.tga textures/t/f3.tga }
}
textures/t/mover
{
    deformvertexes move 1 2 3 sin 0 4 0 0.5
    deformvertexes wave 10 sin 0 1 0 1
    { map textures/t/f1.tga }
}
textures/t/still
{
    { animmap 4 textures/t/f3.tga }
}
textures/t/pulse
{
    { map textures/t/f3.tga
      rgbgen wave sin 0.5 0.5 0 1 }
}
)";
    const Files files = {{"textures/t/f1.tga", solid_tga(1, 1, 1)}, {"textures/t/f3.tga", solid_tga(3, 3, 3)}};
    auto b = build({{"textures/t/anim", 0, 1}, {"textures/t/mover", 0, 1}, {"textures/t/still", 0, 1},
                    {"textures/t/pulse", 0, 1}},
                   kScript, files);
    const zemt::Material& anim = material_of(*b, 0);
    ASSERT_TRUE(anim.shading && anim.shading->anim);
    const auto& a = *anim.shading->anim;
    ASSERT_EQ(a.frames.size(), 3u);
    EXPECT_EQ(a.frames[0], anim.texture);
    EXPECT_EQ(a.frames[1], anim.texture);
    EXPECT_NE(a.frames[2], anim.texture);
    EXPECT_EQ(a.fps, 4.0f);

    const zemt::Material& mover = material_of(*b, 1);
    ASSERT_TRUE(mover.shading && mover.shading->anim && mover.shading->anim->deform);
    const auto& d = *mover.shading->anim->deform;
    EXPECT_EQ(d.kind, 3);
    EXPECT_EQ(d.vector, (zemt::Vec3{1, 3, -2}));
    ASSERT_TRUE(d.wave);
    EXPECT_EQ(d.wave->amp, 4.0f);

    // One frame is no animation; a wave is.
    EXPECT_FALSE(material_of(*b, 2).shading->anim);
    const zemt::Material& pulse = material_of(*b, 3);
    ASSERT_TRUE(pulse.shading->anim && pulse.shading->anim->rgb_wave);
    EXPECT_EQ(pulse.shading->anim->rgb_wave->base, 0.5f);
    EXPECT_TRUE(pulse.shading->anim->frames.empty());

    EXPECT_EQ(b->stats.notes,
              (std::vector<std::string>{
                  "3 materials carry shader animation (tcMod, rgbGen/alphaGen wave, animMap, deformVertexes)",
                  "1 shaders stack more than one deformVertexes; only the first is carried",
                  "1 animMap frames not found, replaced by the first frame: textures/t/anim (textures/t/f2.tga)"}));
}

TEST(Q3Materials, FindEqualMaterialComparesShadingAndWaterOnly) {
    std::vector<zemt::Material> mats(3);
    for (auto& m : mats) m.shading = zemt::Shading{};
    mats[0].name = "first";
    mats[1].name = "second";
    mats[1].water = zemt::Water{};
    mats[2].shading->lightmapped = false;
    q3::MaterialKeyMap keys;
    const auto key = q3::material_key(7, zemt::MaterialKind{});
    keys[key] = {0, 1, 2};
    zemt::Shading plain;
    zemt::Shading unlit;
    unlit.lightmapped = false;
    zemt::Water nan_water;
    nan_water.fog_end = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(q3::find_equal_material(mats, keys, key, plain, std::nullopt), 0u);
    EXPECT_EQ(q3::find_equal_material(mats, keys, key, plain, zemt::Water{}), 1u);
    EXPECT_EQ(q3::find_equal_material(mats, keys, key, unlit, std::nullopt), 2u);
    EXPECT_FALSE(q3::find_equal_material(mats, keys, key, plain, nan_water));
    EXPECT_FALSE(q3::find_equal_material(mats, keys, q3::material_key(8, zemt::MaterialKind{}), plain, std::nullopt));
    zemt::MaterialKind other;
    other.sort = 9;
    EXPECT_NE(q3::material_key(7, other), key);
}
