// Damaged buffers for every decoder, and the size bounds of every encoder.

#include <gtest/gtest.h>

#include "zemt/codecs/geometry.hpp"
#include "zemt/codecs/image_lists.hpp"
#include "zemt/codecs/lightmaps.hpp"
#include "zemt/codecs/minimap.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/codecs/shots.hpp"
#include "zemt/codecs/skies.hpp"
#include "zemt/codecs/textures.hpp"
#include "zemt/tests/codecs_testutil.hpp"

namespace {

using namespace zemt;
using namespace codecs_test;

Image small(int seed, ImageEncoding e = ImageEncoding::Png) {
    return image(4, 2, e, bytes_from({seed, seed + 1, seed + 2}));
}

Material rich_material(std::uint32_t i) {
    Material m;
    m.name = "mat" + std::to_string(i);
    m.texture = i;
    m.kind.alpha_test = AlphaTest::Gt0;
    m.pbr.glow = i;
    m.maps.orm = i + 1;
    Shading s;
    s.envmap_mask = 2;
    s.lightwarp = 3;
    Anim a;
    a.tcmods = {TcMod{1, 1, 2, 3, 4, Wave{1, 2, 3, 4, 5}}, TcMod{}};
    a.frames = {1, 2};
    a.rgb_wave = Wave{};
    a.alpha_wave = Wave{2, 1, 1, 1, 1};
    a.deform = Deform{1, 2, Wave{}, Vec3{1, 2, 3}, Vec3{}};
    s.anim = a;
    m.shading = s;
    m.water = Water{};
    m.falloff = MaterialFalloff{};
    m.mask = MaterialMask{false, 1, true, 2, 3};
    return m;
}

Geometry rich_geometry(std::size_t materials, std::size_t vertices, std::size_t batches) {
    Geometry g;
    for (std::size_t i = 0; i < materials; ++i) g.materials.push_back(rich_material(std::uint32_t(i)));
    g.vertices.resize(vertices);
    for (std::size_t i = 0; i < vertices; ++i) g.vertices[i].pos.x = float(i);
    g.indices.assign(vertices, 1);
    for (std::size_t i = 0; i < batches; ++i) {
        Batch b;
        b.material = std::uint32_t(i);
        b.breakable = 1;
        b.door = 2;
        b.fog = 3;
        b.gametypes = 4;
        b.variants = 5;
        b.variants_not = 6;
        g.batches.push_back(b);
    }
    return g;
}

std::vector<Lightmap> rich_lightmaps(std::size_t n) {
    std::vector<Lightmap> pages(n);
    for (std::size_t i = 0; i < n; ++i) {
        Lightmap& p = pages[i];
        p.color = small(int(i));
        p.l1 = std::array<Image, 3>{small(1), small(2), small(3)};
        p.bump = std::array<Image, 3>{small(4), small(5), small(6)};
        p.sun_visibility = small(7, ImageEncoding::Bc4);
        p.styles = {LightmapStyle{small(8), 2}};
        p.gain = 2;
        p.encoding = LightmapEncoding::Gamma8;
    }
    return pages;
}

Minimap rich_minimap(std::size_t overlays) {
    Minimap m;
    m.bounds = Rect{0, 0, 10, 10};
    m.image = image(64, 64, ImageEncoding::Png, bytes_from({1, 2, 3}));
    for (std::size_t i = 0; i < overlays; ++i) {
        m.overlays.push_back(MinimapOverlay{{std::uint32_t(i), 7}, small(1), 1, 2});
    }
    return m;
}

std::vector<KeyedSky> rich_skies(std::size_t n) {
    std::vector<KeyedSky> s;
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(KeyedSky{"sky" + std::to_string(i),
                             KeyedImage{8, 8, ImageEncoding::Bc7, ColorSpace::Srgb, 3, 6, blob_ref(1, 64)},
                             float(i)});
    }
    return s;
}

std::vector<Shot> rich_shots(std::size_t n) {
    std::vector<Shot> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i].name = "shot" + std::to_string(i);
        s[i].camera = int(i);
        s[i].preset = ShotPreset::Uhd;
        s[i].pos = Vec3{1, 2, 3};
        s[i].yaw = 1;
        s[i].image = small(int(i), ImageEncoding::Jpeg);
    }
    return s;
}

std::vector<KeyedImage> rich_textures(std::size_t n) {
    std::vector<KeyedImage> t;
    for (std::size_t i = 0; i < n; ++i) {
        t.push_back(KeyedImage{4, 4, ImageEncoding::Bc1, ColorSpace::Linear, 2, 1,
                               i % 2 ? std::optional<BlobRef>(blob_ref(2, i)) : std::nullopt});
    }
    return t;
}

TEST(CodecsDamage, TruncatedAndFlippedBuffersNeverCrash) {
    survives_damage(codecs::encode_geometry_section(rich_geometry(2, 3, 2)),
                    [](auto b) { return codecs::decode_geometry_section(b); });
    survives_damage(codecs::encode_lightmaps_section(rich_lightmaps(2)),
                    [](auto b) { return codecs::decode_lightmaps_section(b); });
    survives_damage(codecs::encode_minimap_section(rich_minimap(2)),
                    [](auto b) { return codecs::decode_minimap_section(b); });
    survives_damage(codecs::encode_skies_section(rich_skies(2)),
                    [](auto b) { return codecs::decode_skies_section(b); });
    survives_damage(codecs::encode_shots_section(rich_shots(2)),
                    [](auto b) { return codecs::decode_shots_section(b); });
    survives_damage(codecs::encode_textures_section(rich_textures(3)),
                    [](auto b) { return codecs::decode_textures_section(b); });
    const std::vector<Image> cubes = {small(1), small(2, ImageEncoding::Bc6h)};
    survives_damage(codecs::encode_cubemaps_section(cubes),
                    [](auto b) { return codecs::decode_image_list_section(b); });
    // An inline skies section: a skies buffer whose cubes carry bytes.
    flatbuffers::FlatBufferBuilder b;
    const auto name = b.CreateString("old");
    const auto cube = codecs::encode_image(b, small(3));
    const auto sky = fb::CreateSky(b, name, cube, 2.0f);
    const auto items = b.CreateVector(&sky, 1);
    b.Finish(fb::CreateSkies(b, items));
    survives_damage(bytes_of(b), [](auto p) { return codecs::decode_skies_section_inline(p); });
}

TEST(CodecsBounds, NeverBelowTheEncodedSize) {
    for (std::size_t n : {0u, 1u, 7u, 300u}) {
        const Geometry g = rich_geometry(n, n * 10, n);
        EXPECT_GE(codecs::geometry_section_bound(g), codecs::encode_geometry_section(g).size()) << n;
        const auto pages = rich_lightmaps(n);
        EXPECT_GE(codecs::lightmaps_section_bound(pages), codecs::encode_lightmaps_section(pages).size());
        const Minimap m = rich_minimap(n);
        EXPECT_GE(codecs::minimap_section_bound(m), codecs::encode_minimap_section(m).size());
        const auto skies = rich_skies(n);
        EXPECT_GE(codecs::skies_section_bound(skies), codecs::encode_skies_section(skies).size());
        const auto shots = rich_shots(n);
        EXPECT_GE(codecs::shots_section_bound(shots), codecs::encode_shots_section(shots).size());
        const auto textures = rich_textures(n);
        EXPECT_GE(codecs::textures_section_bound(textures),
                  codecs::encode_textures_section(textures).size());
        std::vector<Image> cubes(n, small(1));
        EXPECT_GE(codecs::cubemaps_section_bound(cubes), codecs::encode_cubemaps_section(cubes).size());
    }
    // Big pixel and vertex blocks dominate, and the bound stays close to them.
    const Geometry big = rich_geometry(1, 200'000, 1);
    const auto size = codecs::encode_geometry_section(big).size();
    EXPECT_GE(codecs::geometry_section_bound(big), size);
    EXPECT_LT(codecs::geometry_section_bound(big), size + 4096);
    std::vector<Image> huge = {image(4096, 4096, ImageEncoding::Rgba8, Bytes(64u << 20))};
    const auto cube_size = codecs::encode_cubemaps_section(huge).size();
    EXPECT_GE(codecs::cubemaps_section_bound(huge), cube_size);
    EXPECT_LT(codecs::cubemaps_section_bound(huge), cube_size + 4096);
}

TEST(CodecsBounds, OversizedSectionRefusedWithItsTag) {
    EXPECT_TRUE(codecs::check_section_bound("geometry", codecs::kFlatBufferLimit));
    EXPECT_EQ(message_of(codecs::check_section_bound("minimap", 2147483648ull)),
              "minimap section would be at least 2147483648 B, past the 2147483647 B a FlatBuffer "
              "addresses");
}

}  // namespace
