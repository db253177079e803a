// The probe's drawn-material listings and its picture exports over levels
// held in memory: row text, ranking and ties, filters, flat textures, the
// statistics lines, slot and band refusals, and block images as RGBA.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "zemt-bake/assemble/minimap_textures.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/probe/probe.hpp"
#include "zemt-diag/lib.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace zemt::bake {
namespace {

namespace fs = std::filesystem;
using platform::testutil::TempDir;

Batch batch(std::uint32_t material, std::uint32_t index_count, Vec3 lo, Vec3 hi) {
    Batch b;
    b.material = material;
    b.index_count = index_count;
    b.bounds = {lo, hi};
    return b;
}

Image sized(std::uint32_t w, std::uint32_t h) {
    Image i;
    i.width = w;
    i.height = h;
    i.encoding = ImageEncoding::Png;
    i.mips = 1;
    i.layers = 1;
    return i;
}

Material named(std::string name, std::uint32_t texture) {
    Material m;
    m.name = std::move(name);
    m.texture = texture;
    return m;
}

std::string listing(const Level& l, const std::optional<std::string>& filter) {
    diag::DiagLevel d;
    d.stats.referenced = 8;
    d.stats.duplicates = 1;
    std::string out;
    print_drawn_materials(l, d, filter, [&](std::string_view t) { out += t; });
    return out;
}

constexpr std::string_view kKind =
    "MaterialKind { sort: 3, blend: Opaque, depth_write: true, alpha_test: None, two_sided: false, "
    "polygon_offset: false, env_map: false, no_mips: false, sky: false }";

TEST(ProbeListings, TheRowIsLaidOutColumnByColumn) {
    Level l;
    l.textures = {sized(64, 64), sized(65, 64), sized(64, 65)};
    Material m = named("base/Floor_Tile", 0);
    m.pbr.light_color = {1.0f, 0.5f, 0.0f};
    m.kind.alpha_test = AlphaTest::Ge128;
    m.kind.blend = BlendMode::Additive;
    l.geometry.materials = {m, named("wide", 1), named("tall", 2)};
    const DrawnMaterial d{0, 7, {-12.5f, -3.5f, 0.0f}, {100.0f, 4.5f, 20.0f}};
    EXPECT_EQ(drawn_material_row(l, d),
              "           7 tris  y       -4..4        span    112x20      64x64    rgb 255,128,  0 "
              "MaterialKind { sort: 3, blend: Additive, depth_write: true, alpha_test: Some(Ge128), two_sided: false, "
              "polygon_offset: false, env_map: false, no_mips: false, sky: false } base/Floor_Tile"
              "   <- FLAT/PLACEHOLDER");
    // 65 x 64 and 64 x 65 are not flat.
    for (std::uint32_t i : {1u, 2u})
        EXPECT_FALSE(drawn_material_row(l, DrawnMaterial{i, 1, {}, {}}).ends_with("PLACEHOLDER")) << i;
    // A material past the table, and a texture past the table, print "?".
    l.geometry.materials.push_back(named("lost", 9));
    EXPECT_EQ(drawn_material_row(l, DrawnMaterial{3, 1, {0, 0, 0}, {1, 1, 1}}),
              "           1 tris  y        0..1        span      1x1       ?x?     rgb   0,  0,  0 " + std::string(kKind) +
                  " lost");
    EXPECT_EQ(drawn_material_row(l, DrawnMaterial{8, 1, {0, 0, 0}, {1, 1, 1}}),
              "           1 tris  y        0..1        span      1x1       ?x?     rgb   ?,  ?,  ? ? ?");
}

TEST(ProbeListings, BatchesGatherPerMaterialAndTheListsRankStably) {
    Level l;
    l.geometry.vertices.resize(10);
    l.textures = {sized(256, 256), sized(32, 32)};
    l.geometry.materials = {named("a", 0), named("b", 0), named("c", 1), named("unused/floor", 0)};
    l.geometry.batches = {
        // a: two batches apart, 5 indices give one triangle: 2 triangles, area 100 x 10
        batch(0, 5, {0, 0, 0}, {10, 1, 10}), batch(0, 3, {90, -5, 0}, {100, 2, 10}),
        // b: 2 triangles, area 10 x 100: ties a's area, stays after it (triangle order a, b)
        batch(1, 6, {0, -5, 0}, {10, 0, 100}),
        // c: 1 triangle, lo.y -5 like a and b: stays in area order; flat texture
        batch(2, 3, {0, -5, 0}, {1, 0, 1})};
    const std::vector<DrawnMaterial> drawn = drawn_materials(l);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].triangles, 2u);
    EXPECT_EQ(drawn[0].lo, (Vec3{0, -5, 0}));
    EXPECT_EQ(drawn[0].hi, (Vec3{100, 2, 10}));

    const auto names_in = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t pos = 0;
        while ((pos = text.find('\n', pos)) != std::string::npos) {
            ++pos;
            const std::size_t end = text.find('\n', pos);
            const std::string line = text.substr(pos, end - pos);
            if (line.starts_with("    ")) {
                const std::size_t brace = line.rfind("} ");
                std::string name = line.substr(brace + 2);
                if (const auto m = name.find("   <- "); m != std::string::npos) name.resize(m);
                out.push_back(name);
            } else if (!line.empty()) {
                out.push_back("|");
            }
        }
        return out;
    };
    const std::string all = listing(l, std::nullopt);
    EXPECT_TRUE(all.starts_with(
        "  vertices   10 in the buffer, 8 referenced, 1 exact duplicates within a batch (12.5%)\n"
        "  drawn materials by triangle count:\n"))
        << all;
    EXPECT_EQ(names_in(all), (std::vector<std::string>{"|", "a", "b", "c", "|", "a", "b", "c", "|", "a", "b", "c", "|", "c"}))
        << all;

    // A filter in capitals matches in lower case; a material no batch draws is never listed.
    const std::string floor = listing(l, std::string("FLOOR"));
    EXPECT_EQ(floor,
              "  vertices   10 in the buffer, 8 referenced, 1 exact duplicates within a batch (12.5%)\n"
              "  drawn materials matching `floor`:\n"
              "    none drawn\n");
    EXPECT_EQ(names_in(listing(l, std::string("B"))), (std::vector<std::string>{"|", "b"}));
    EXPECT_EQ(names_in(listing(l, std::string(""))), (std::vector<std::string>{"|", "a", "b", "c"}));
}

TEST(ProbeListings, TiesInTheLaterListsKeepTheEarlierOrder) {
    Level l;
    l.textures = {sized(256, 256)};
    l.geometry.materials = {named("m0", 0), named("m1", 0), named("m2", 0)};
    // m0 has the most triangles and the least area; all three reach down to
    // y = -3, so the furthest-below list keeps the area order.
    l.geometry.batches = {batch(0, 30, {0, -3, 0}, {1, 0, 1}), batch(1, 6, {0, -3, 0}, {4, 0, 4}),
                          batch(2, 3, {0, -3, 0}, {4, 0, 4})};
    const std::string text = listing(l, std::nullopt);
    auto order = [&](std::string_view heading) {
        std::string names;
        std::size_t pos = text.find(heading);
        pos = text.find('\n', pos) + 1;
        while (pos < text.size() && text.compare(pos, 4, "    ") == 0) {
            const std::size_t end = text.find('\n', pos);
            names += text.substr(end - 2, 2);
            pos = end + 1;
        }
        return names;
    };
    EXPECT_EQ(order("by triangle count:"), "m0m1m2");
    EXPECT_EQ(order("by ground area covered:"), "m1m2m0");
    EXPECT_EQ(order("reaching furthest below:"), "m1m2m0");
    EXPECT_EQ(order("flat or placeholder texture:"), "");
}

Image rgba(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> texels) {
    Image i;
    i.width = w;
    i.height = h;
    i.encoding = ImageEncoding::Rgba8;
    i.mips = 1;
    i.layers = 1;
    for (std::uint8_t v : texels) i.bytes.push_back(static_cast<std::byte>(v));
    return i;
}

struct Exported {
    std::string text;
    std::string error;
};

Exported export_texture(const Level& l, ProbeOptions o) {
    Exported e;
    auto r = export_probe_texture(l, o, [&](std::string_view t) { e.text += t; });
    if (!r) e.error = r.error().to_string();
    return e;
}

Exported export_lightmap(const Level& l, ProbeOptions o) {
    Exported e;
    auto r = export_probe_lightmap(l, o, [&](std::string_view t) { e.text += t; });
    if (!r) e.error = r.error().to_string();
    return e;
}

TEST(ProbeExport, TextureStatisticsSlotsAndWriters) {
    TempDir dir;
    Level l;
    l.textures = {rgba(2, 1, {10, 20, 30, 255, 30, 20, 10, 255}), rgba(2, 2, {1, 2, 3}), rgba(0, 4, {})};
    Material undrawn = named("textures/Rock", 0);
    l.geometry.materials = {named("textures/short", 1), undrawn, named("textures/empty", 2)};
    const std::string out = (dir.path() / "rock.PNG").string();
    ProbeOptions o = default_probe_settings();
    o.material = "ROCK";
    o.texture_out = out;

    // The first matching material of the table, drawn or not.
    Exported e = export_texture(l, o);
    EXPECT_EQ(e.error, "");
    EXPECT_EQ(e.text, "  textures/Rock albedo 2x1 Rgba8: min [10, 20, 10, 255] max [30, 20, 30, 255] mean [20, 20, 20, 255]\n"
                      "  wrote " + out + "\n");
    auto bytes = platform::read_file(out, 1u << 20);
    ASSERT_TRUE(bytes);
    auto back = image_to_rgba8(Image{2, 1, ImageEncoding::Png, ColorSpace::Srgb, 1, 1, *bytes});
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->pixels, (std::vector<std::uint8_t>{10, 20, 30, 255, 30, 20, 10, 255}));

    for (const char* ext : {"tga", "bmp", "jpeg"}) {
        o.texture_out = (dir.path() / (std::string("rock.") + ext)).string();
        e = export_texture(l, o);
        EXPECT_EQ(e.error, "") << ext;
        EXPECT_GT(fs::file_size(*o.texture_out), 0u) << ext;
    }

    struct Case {
        std::string material, slot, text, error;
    };
    const std::string gif = (dir.path() / "rock.gif").string();
    const std::vector<Case> cases = {
        {"granite", "albedo", "  no material matches `granite`\n", ""},
        {"rock", "Normal",
         "  no texture slot called `Normal`; try albedo, normal, orm, emissive, albedo_b, normal_b, orm_b, specular or "
         "detail\n",
         ""},
        {"rock", "normal", "  textures/Rock has no normal map\n", ""},
        {"short", "albedo", "", "raw texture is the wrong size"},
        {"empty", "albedo", "  textures/empty albedo 0x4 Rgba8: no texels\n", ""},
    };
    for (const Case& c : cases) {
        o.material = c.material;
        o.texture_slot = c.slot;
        o.texture_out = gif;
        e = export_texture(l, o);
        EXPECT_EQ(e.text, c.text) << c.material << " " << c.slot;
        EXPECT_EQ(e.error, c.error) << c.material << " " << c.slot;
    }
    // An extension without a writer fails after the statistics line.
    o.material = "rock";
    o.texture_slot.reset();
    e = export_texture(l, o);
    EXPECT_EQ(e.text, "  textures/Rock albedo 2x1 Rgba8: min [10, 20, 10, 255] max [30, 20, 30, 255] mean [20, 20, 20, 255]\n");
    EXPECT_EQ(e.error, gif + ": no image writer for .gif; use .png, .jpg, .tga or .bmp");
    EXPECT_FALSE(fs::exists(gif));
    // A slot naming a texture past the table.
    l.geometry.materials[1].maps.normal = 7;
    o.texture_slot = "normal";
    e = export_texture(l, o);
    EXPECT_EQ(e.text, "  textures/Rock normal names texture 7 of 3\n");
    EXPECT_EQ(e.error, "");
}

TEST(ProbeExport, LightmapPagesBandsAndTheBc6hToneMap) {
    // (1, 0, 3) tone-maps to 0.5, 0 and 0.75, then sRGB: 188, 0, 225.
    EXPECT_EQ(tone_map_bc6h_texel(1.0f, 0.0f, 3.0f), (std::array<std::uint8_t, 4>{188, 0, 225, 255}));
    EXPECT_EQ(tone_map_bc6h_texel(-2.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f),
              (std::array<std::uint8_t, 4>{0, 0, 255, 255}));

    TempDir dir;
    const std::string out = (dir.path() / "lm.png").string();
    ProbeOptions o = default_probe_settings();
    o.lightmap_out = out;
    Level l;
    EXPECT_EQ(export_lightmap(l, o).text, "  the level has no lightmap\n");

    Lightmap page;
    page.color = rgba(1, 1, {255, 0, 51, 255});
    l.lightmaps = {page};
    o.lightmap_band = 3;
    EXPECT_EQ(export_lightmap(l, o).text, "  the lightmap has no l1 bands\n");
    l.lightmaps[0].l1 = std::array<Image, 3>{rgba(1, 1, {0, 0, 0, 255}), rgba(1, 1, {1, 1, 1, 255}), leveltest::png(3)};
    EXPECT_EQ(export_lightmap(l, o).text, "  --lightmap-band wants 0, 1 or 2\n");
    o.lightmap_band = 2;
    EXPECT_EQ(export_lightmap(l, o).text, "  Png is not a page this can decode\n");

    o.lightmap_band.reset();
    Exported e = export_lightmap(l, o);
    EXPECT_EQ(e.error, "");
    EXPECT_EQ(e.text, "  lightmap l0 1x1 Rgba8: min [1.0000, 0.0000, 0.0331] mean [1.0000, 0.0000, 0.0331] max "
                      "[1.0000, 0.0000, 0.0331]\n  wrote " + out + "\n");
    o.lightmap_band = 1;
    e = export_lightmap(l, o);
    EXPECT_TRUE(e.text.starts_with("  lightmap l11 1x1 Rgba8: ")) << e.text;
}

TEST(ProbeExport, BlockImagesAsRgba) {
    const std::vector<std::uint8_t> block(8, 0);
    auto one = block_image_to_rgba_texture(bc::BcFormat::Bc1, 4, 4, block);
    ASSERT_TRUE(one) << one.error().to_string();
    EXPECT_EQ(one->pixels.size(), 64u);
    // 5 x 3 needs 2 x 1 blocks and gives exactly 15 texels.
    const std::vector<std::uint8_t> two(16, 0);
    auto odd = block_image_to_rgba_texture(bc::BcFormat::Bc1, 5, 3, two);
    ASSERT_TRUE(odd) << odd.error().to_string();
    EXPECT_EQ(odd->width, 5u);
    EXPECT_EQ(odd->height, 3u);
    EXPECT_EQ(odd->pixels.size(), 60u);
    auto shrt = block_image_to_rgba_texture(bc::BcFormat::Bc1, 5, 3, block);
    ASSERT_FALSE(shrt);
    EXPECT_EQ(shrt.error().to_string(), "8 bytes for a 5x3 mip needing 16");
    auto none = block_image_to_rgba_texture(bc::BcFormat::Bc1, 0, 4, block);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "a 0x4 mip has no pixels");
}

}  // namespace
}  // namespace zemt::bake
