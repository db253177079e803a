// Scene textures of hand-made levels, checked by GL queries and read back:
// native and decoded block formats, padding and uv_scale, the budget, size
// and layer limits, fallbacks, lightmap, light grid and sky. Every case
// uploads with zero GPU errors.

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-render/scene.hpp"
#include "zemt-render/tests/render_testkit.hpp"
#include "zemt/bc/encode.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::render {
namespace {

using rtest::GpuLogCapture;
using rtest::level_param;
using rtest::read_compressed;
using rtest::read_rgba8;
using rtest::tex_param;

std::vector<std::byte> pattern(std::size_t n, unsigned seed) {
    std::vector<std::byte> out(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::byte>(x >> 24);
    }
    return out;
}

Image image(ImageEncoding enc, std::uint32_t w, std::uint32_t h, std::uint8_t mips = 1, std::uint8_t layers = 1,
            bool with_bytes = true, unsigned seed = 1) {
    Image img;
    img.encoding = enc;
    img.width = w;
    img.height = h;
    img.mips = mips;
    img.layers = layers;
    if (!with_bytes) return img;
    std::uint64_t total = 0;
    if (auto n = bc::image_byte_size(img)) {
        total = *n;
    } else {
        for (std::uint32_t l = 0; l < mips; ++l)
            total += std::uint64_t{bc::mip_extent(w, l)} * bc::mip_extent(h, l) * 4 * std::max<std::uint8_t>(layers, 1);
    }
    img.bytes = pattern(static_cast<std::size_t>(total), seed);
    return img;
}

// BC7 (or BC6H) bytes of a w x h surface (multiples of 4) from the encoder,
// so that every block is one the decoder reads.
Image encoded(ImageEncoding enc, std::uint32_t w, std::uint32_t h) {
    Image img = image(enc, w, h, 1, 1, false);
    std::vector<std::uint8_t> out(bc::bc_surface_bytes(w, h, 16));
    if (enc == ImageEncoding::Bc7) {
        std::vector<std::uint8_t> texels(std::size_t{w} * h * 4);
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 37 + 11);
        bc::compress_bc7({texels.data(), w, h, std::size_t{w} * 4}, bc::bc7_opaque_settings(), out.data());
    } else {
        std::vector<std::uint16_t> halves(std::size_t{w} * h * 4, 0x3C00);  // 1.0
        for (std::size_t i = 0; i < halves.size(); i += 4) halves[i] = 0x3800;  // red 0.5
        bc::compress_bc6h({reinterpret_cast<const std::uint8_t*>(halves.data()), w, h, std::size_t{w} * 8},
                          bc::bc6h_default_settings(), out.data());
    }
    img.bytes.resize(out.size());
    std::memcpy(img.bytes.data(), out.data(), out.size());
    return img;
}

Material albedo(std::uint32_t tex) {
    Material m;
    m.texture = tex;
    return m;
}

// A level of one triangle per material, each material drawn once.
Level level_with(std::vector<Image> images, std::vector<Material> mats) {
    Level l;
    for (std::uint32_t i = 0; i < mats.size(); ++i) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            l.geometry.vertices.push_back(Vertex{});
            l.geometry.indices.push_back(i * 3 + k);
        }
        Batch b;
        b.material = i;
        b.first_index = i * 3;
        b.index_count = 3;
        l.geometry.batches.push_back(b);
    }
    l.geometry.materials = std::move(mats);
    l.textures = std::move(images);
    return l;
}

class RenderTextures : public ::testing::Test {
protected:
    // A renderer on a device narrowed by `o`.
    Renderer& on(const GpuOverride& o = {}) {
        auto g = open_gpu(o);
        EXPECT_TRUE(g) << g.error().to_string();
        gpus.push_back(*g);
        renderers.emplace_back(std::make_unique<Renderer>(*g));
        return *renderers.back();
    }
    GpuScene commit(Renderer& r, Level level, Lighting lighting = {}) {
        return commit_scene(r, prepare_level(r.gpu.caps, std::move(level), std::move(lighting)));
    }
    void TearDown() override {
        EXPECT_TRUE(log.errors().empty()) << log.errors().front();
        for (const Gpu& g : gpus) EXPECT_EQ(g.error_count(), 0u);
    }
    GpuLogCapture log;
    std::vector<Gpu> gpus;
    std::vector<std::unique_ptr<Renderer>> renderers;
};

TEST_F(RenderTextures, Bc1PaddedNativelyOrDecoded) {
    const Image bc1 = image(ImageEncoding::Bc1, 6, 5);
    {
        Renderer& r = on();
        GpuScene s = commit(r, level_with({bc1}, {albedo(0), albedo(0)}));
        auto scope = r.gpu.use();
        ASSERT_TRUE(s.textures[0]);
        const TextureRef& t = s.textures[0];
        EXPECT_EQ(level_param(t, 0, GL_TEXTURE_WIDTH), 8);
        EXPECT_EQ(level_param(t, 0, GL_TEXTURE_HEIGHT), 8);
        EXPECT_EQ(static_cast<GLenum>(level_param(t, 0, GL_TEXTURE_INTERNAL_FORMAT)),
                  GLenum{GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT});
        EXPECT_EQ(read_compressed(t, 0), bc1.bytes);
        EXPECT_EQ(s.textures_uploaded, 1u);
        EXPECT_EQ(s.texture_bytes, 32u);
        std::vector<std::byte> slots(512);
        glGetNamedBufferSubData(s.draws_buffer->name(), 0, 512, slots.data());
        for (int slot = 0; slot < 2; ++slot) {
            float uv[4];
            std::memcpy(uv, slots.data() + slot * 256 + 96, 16);
            EXPECT_EQ(uv[0], 0.75f);
            EXPECT_EQ(uv[1], 0.625f);
            EXPECT_EQ(uv[2], 0.0f);
        }
        EXPECT_EQ(s.materials[1].bind_group.textures[0].view, t);
    }
    {
        Renderer& r = on({.no_bc = true});
        GpuScene s = commit(r, level_with({bc1}, {albedo(0)}));
        auto scope = r.gpu.use();
        const TextureRef& t = s.textures[0];
        EXPECT_EQ(level_param(t, 0, GL_TEXTURE_WIDTH), 6);
        EXPECT_EQ(level_param(t, 0, GL_TEXTURE_HEIGHT), 5);
        EXPECT_EQ(static_cast<GLenum>(level_param(t, 0, GL_TEXTURE_INTERNAL_FORMAT)), GLenum{GL_SRGB8_ALPHA8});
        auto want = bc::decode_bc_mip_rgba8(bc::BcFormat::Bc1, 6, 5, std::span<const std::byte>(bc1.bytes));
        ASSERT_TRUE(want);
        EXPECT_EQ(read_rgba8(t, 0), *want);
        EXPECT_EQ(s.texture_bytes, 6u * 5 * 4);
        float uv[4];
        glGetNamedBufferSubData(s.draws_buffer->name(), 96, 16, uv);
        EXPECT_EQ(uv[0], 1.0f);
        EXPECT_EQ(uv[1], 1.0f);
    }
}

TEST_F(RenderTextures, BptcOnTheSoftwareDeviceAndNatively) {
    const Image bc7 = encoded(ImageEncoding::Bc7, 8, 8);
    Image bc6 = encoded(ImageEncoding::Bc6h, 8, 8);
    bc6.color = ColorSpace::Linear;
    struct Case {
        GpuOverride o;
        GLenum bc7_format;
        std::optional<GLenum> bc6_format;
    };
    const Case cases[] = {
        {{}, GL_SRGB8_ALPHA8, GL_RGBA16F},
        {{.native_bptc = true}, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT},
        {{.no_bc = true}, GL_SRGB8_ALPHA8, std::nullopt},
    };
    for (const Case& c : cases) {
        Renderer& r = on(c.o);
        GpuScene s = commit(r, level_with({bc7, bc6}, {albedo(0), albedo(1)}));
        auto scope = r.gpu.use();
        ASSERT_TRUE(s.textures[0]);
        EXPECT_EQ(static_cast<GLenum>(level_param(s.textures[0], 0, GL_TEXTURE_INTERNAL_FORMAT)), c.bc7_format);
        if (c.bc7_format == GL_SRGB8_ALPHA8) {
            auto want = bc::decode_bc_mip_rgba8(bc::BcFormat::Bc7, 8, 8, std::span<const std::byte>(bc7.bytes));
            ASSERT_TRUE(want);
            EXPECT_EQ(read_rgba8(s.textures[0], 0), *want);
        } else {
            EXPECT_EQ(read_compressed(s.textures[0], 0), bc7.bytes);
        }
        if (!c.bc6_format) {
            EXPECT_FALSE(s.textures[1]);
            EXPECT_EQ(s.materials[1].bind_group.textures[0].view, r.grey);
            EXPECT_EQ(s.textures_uploaded, 1u);
            continue;
        }
        ASSERT_TRUE(s.textures[1]);
        EXPECT_EQ(static_cast<GLenum>(level_param(s.textures[1], 0, GL_TEXTURE_INTERNAL_FORMAT)), *c.bc6_format);
        if (*c.bc6_format == GL_RGBA16F) {
            std::vector<float> px(8 * 8 * 4);
            glGetTextureImage(s.textures[1]->name(), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(px.size() * 4), px.data());
            auto want = bc::decode_bc6h_mip_f32(8, 8, std::span<const std::byte>(bc6.bytes));
            ASSERT_TRUE(want);
            for (std::size_t i = 0; i < 64; ++i) {
                for (std::size_t ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(px[i * 4 + ch], (*want)[i * 3 + ch], 1e-3f * std::max(1.0f, (*want)[i * 3 + ch]));
                EXPECT_EQ(px[i * 4 + 3], 1.0f);
            }
            EXPECT_EQ(s.texture_bytes, 8u * 8 * 4 + 8u * 8 * 8);
        }
    }
}

TEST_F(RenderTextures, OversizedTopLevelsAndMipChains) {
    // 4096 x 4096 with every level on a device limited to 2048: starts at level 1.
    Renderer& r = on({.max_texture_dim = 2048});
    const Image big = image(ImageEncoding::Bc1, 4096, 4096, 13);
    // 4 x 4 claiming 6 levels: clamped to the chain of 3.
    const Image small = image(ImageEncoding::Bc1, 4, 4, 6, 1, true, 2);
    // Only its last level fits nowhere: a BC image too big at every level.
    const Image huge = image(ImageEncoding::Bc4, 4096, 4096, 1, 1, true, 3);
    // Single-layer RGBA8: one level whatever its mips, nothing when too big.
    const Image rgba = image(ImageEncoding::Rgba8, 8, 4, 3, 1, true, 4);
    const Image rgba_big = image(ImageEncoding::Rgba8, 4096, 1, 1, 1, true, 5);
    GpuScene s = commit(r, level_with({big, small, huge, rgba, rgba_big},
                                      {albedo(0), albedo(1), albedo(2), albedo(3), albedo(4)}));
    auto scope = r.gpu.use();
    ASSERT_TRUE(s.textures[0]);
    EXPECT_EQ(level_param(s.textures[0], 0, GL_TEXTURE_WIDTH), 2048);
    EXPECT_EQ(tex_param(s.textures[0], GL_TEXTURE_IMMUTABLE_LEVELS), 12);
    const auto l1 = bc::mip_layer_offset(big, 1, 0);
    EXPECT_EQ(read_compressed(s.textures[0], 0),
              std::vector<std::byte>(big.bytes.begin() + static_cast<std::ptrdiff_t>(*l1),
                                     big.bytes.begin() + static_cast<std::ptrdiff_t>(*l1 + *bc::mip_byte_size(big, 1))));
    ASSERT_TRUE(s.textures[1]);
    EXPECT_EQ(tex_param(s.textures[1], GL_TEXTURE_IMMUTABLE_LEVELS), 3);
    EXPECT_FALSE(s.textures[2]);
    EXPECT_EQ(s.materials[2].bind_group.textures[0].view, r.grey);
    ASSERT_TRUE(s.textures[3]);
    EXPECT_EQ(tex_param(s.textures[3], GL_TEXTURE_IMMUTABLE_LEVELS), 1);
    EXPECT_EQ(read_rgba8(s.textures[3], 0),
              std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(rgba.bytes.data()),
                                        reinterpret_cast<const std::uint8_t*>(rgba.bytes.data()) + 8 * 4 * 4));
    EXPECT_FALSE(s.textures[4]);
    EXPECT_EQ(s.textures_uploaded, 3u);
    EXPECT_EQ(s.mips_dropped, 0u);
}

TEST_F(RenderTextures, BudgetDropsLevelsFromEveryTexture) {
    Renderer& r = on();
    struct Case {
        std::size_t count;
        std::uint64_t dropped;
    };
    // 16384-square BC7 with every level: 341 MiB each; without bytes, so only
    // the budget runs.
    for (const Case c : {Case{2, 0}, Case{9, 1}, Case{40, 2}, Case{13000, 6}}) {
        std::vector<Image> images(c.count, image(ImageEncoding::Bc7, 16384, 16384, 15, 1, false));
        std::vector<Material> mats;
        for (std::uint32_t i = 0; i < c.count; ++i) mats.push_back(albedo(i));
        PreparedScene p = prepare_level(r.gpu.caps, level_with(std::move(images), std::move(mats)), {});
        EXPECT_EQ(p.facts.mips_dropped, c.dropped) << c.count;
        EXPECT_EQ(p.facts.textures_missing, c.count);
        EXPECT_EQ(p.facts.textures_uploaded, 0u);
    }
    // The drop reaches every texture: a small one with bytes beside big ones.
    std::vector<Image> images(9, image(ImageEncoding::Bc7, 16384, 16384, 15, 1, false));
    images.push_back(image(ImageEncoding::Bc1, 64, 64, 7));
    std::vector<Material> mats;
    for (std::uint32_t i = 0; i < images.size(); ++i) mats.push_back(albedo(i));
    GpuScene s = commit(r, level_with(std::move(images), std::move(mats)));
    EXPECT_EQ(s.mips_dropped, 1u);
    auto scope = r.gpu.use();
    ASSERT_TRUE(s.textures[9]);
    EXPECT_EQ(level_param(s.textures[9], 0, GL_TEXTURE_WIDTH), 32);
    EXPECT_EQ(tex_param(s.textures[9], GL_TEXTURE_IMMUTABLE_LEVELS), 6);
}

TEST_F(RenderTextures, MissingImagesLayersAndShortBytes) {
    Renderer& r = on({.max_array_layers = 4});
    Image missing = image(ImageEncoding::Bc1, 8, 8, 1, 1, false);
    Image png = image(ImageEncoding::Png, 8, 8);
    Image layered = image(ImageEncoding::Rgba8, 4, 4, 1, 3, true, 7);
    Image too_many = image(ImageEncoding::Rgba8, 4, 4, 1, 6, true, 8);
    Image short_bytes = image(ImageEncoding::Bc1, 8, 8, 4, 1, true, 9);
    short_bytes.bytes.resize(32 + 8 + 4);  // level 0, level 1, and part of level 2
    Image short_rgba = image(ImageEncoding::Rgba8, 8, 8, 1, 1, true, 10);
    short_rgba.bytes.resize(8 * 8 * 4 - 1);
    Material two = albedo(0);
    two.maps.albedo_b = 2;
    GpuScene s = commit(r, level_with({missing, png, layered, too_many, short_bytes, short_rgba},
                                      {albedo(0), two, albedo(1), albedo(2), albedo(3), albedo(4), albedo(5)}));
    EXPECT_EQ(s.textures_missing, 1u) << "one missing image, however many materials use it";
    EXPECT_EQ(s.textures_uploaded, 2u);
    auto scope = r.gpu.use();
    EXPECT_EQ(s.materials[0].bind_group.textures[0].view, r.grey);
    EXPECT_EQ(s.materials[1].bind_group.textures[0].view, r.grey);
    EXPECT_EQ(s.materials[1].bind_group.textures[1].view, s.textures[2]);
    EXPECT_EQ(s.materials[2].bind_group.textures[0].view, r.grey) << "PNG yields nothing";
    // A layered image in a 2D slot: a 2D view of layer 0.
    ASSERT_TRUE(s.textures[2]);
    EXPECT_EQ(s.textures[2]->target, GL_TEXTURE_2D);
    EXPECT_EQ(tex_param(s.textures[2], GL_TEXTURE_VIEW_NUM_LAYERS), 1);
    const auto layer0 = read_rgba8(s.textures[2], 0);
    ASSERT_EQ(layer0.size(), 64u);
    EXPECT_EQ(0, std::memcmp(layer0.data(), layered.bytes.data(), 64));
    EXPECT_FALSE(s.textures[3]) << "more layers than the device's array limit";
    // Bytes that run short: what fits is written, the rest stays zero.
    ASSERT_TRUE(s.textures[4]);
    EXPECT_EQ(tex_param(s.textures[4], GL_TEXTURE_IMMUTABLE_LEVELS), 4);
    EXPECT_EQ(read_compressed(s.textures[4], 1),
              std::vector<std::byte>(short_bytes.bytes.begin() + 32, short_bytes.bytes.begin() + 40));
    for (GLint l : {2, 3})
        for (std::byte b : read_compressed(s.textures[4], l)) EXPECT_EQ(b, std::byte{0}) << "level " << l;
    EXPECT_FALSE(s.textures[5]) << "RGBA8 bytes too short";
}

Lighting grid_lighting(bool direction_ok) {
    Lighting lt;
    LightGrid g;
    g.origin = {1, 2, 3};
    g.step = {32, 64, 32};
    g.dims = {4, 2, 3};
    g.gain = 0.0f;
    g.ambient = image(ImageEncoding::Rgba8, 8, 3, 1, 1, true, 20);
    g.directional = image(ImageEncoding::Rgba8, 8, 3, 1, 1, true, 21);
    g.direction = image(direction_ok ? ImageEncoding::Rgba8 : ImageEncoding::Jpeg, 8, 3, 1, 1, true, 22);
    lt.light_grid = g;
    return lt;
}

TEST_F(RenderTextures, LightGridUsedOnlyWhole) {
    Renderer& r = on();
    {
        GpuScene s = commit(r, level_with({}, {}), grid_lighting(true));
        EXPECT_TRUE(s.has_grid);
        EXPECT_EQ(s.grid, (GridPlacement{{1, 2, 3}, {32, 64, 32}, {4, 2, 3}, 8, 1}));
        const auto& tex = s.scene_bind_group.textures;
        EXPECT_NE(tex[5].view, r.black);
        EXPECT_NE(tex[7].view, r.flat);
        EXPECT_EQ(tex[5].view->format, GLenum{GL_SRGB8_ALPHA8});
        EXPECT_EQ(tex[7].view->format, GLenum{GL_RGBA8}) << "the direction is linear whatever its marking";
    }
    {
        GpuScene s = commit(r, level_with({}, {}), grid_lighting(false));
        EXPECT_FALSE(s.has_grid);
        EXPECT_EQ(s.grid, GridPlacement{});
        const auto& tex = s.scene_bind_group.textures;
        EXPECT_EQ(tex[5].view, r.black);
        EXPECT_EQ(tex[6].view, r.black);
        EXPECT_EQ(tex[7].view, r.flat);
    }
}

TEST_F(RenderTextures, LightmapChosenByTheProfile) {
    Renderer& r = on();
    Level l = level_with({}, {});
    Lightmap unused;
    unused.color = image(ImageEncoding::Rgba8, 2, 2);
    Lightmap lm;
    lm.color = image(ImageEncoding::Rgba8, 4, 4, 1, 1, true, 30);
    lm.l1 = std::array<Image, 3>{image(ImageEncoding::Rgba8, 4, 4), image(ImageEncoding::Png, 4, 4),
                                 image(ImageEncoding::Rgba8, 4, 4)};
    lm.sun_visibility = image(ImageEncoding::Rgba8, 4, 4);
    lm.encoding = LightmapEncoding::Gamma8;
    l.lightmaps = {unused, lm};
    Lighting lt;
    lt.profiles.push_back(default_lighting_profile());
    lt.profiles[0].lightmap = 1;
    GpuScene s = commit(r, l, lt);
    EXPECT_TRUE(s.has_lightmap);
    EXPECT_TRUE(s.style.gamma_space) << "the chosen lightmap is gamma-8";
    EXPECT_TRUE(s.style.has_l1);
    const auto& tex = s.scene_bind_group.textures;
    EXPECT_NE(tex[0].view, r.white);
    EXPECT_EQ(tex[0].view->width, 4u);
    EXPECT_NE(tex[1].view, r.flat);
    EXPECT_EQ(tex[2].view, r.flat) << "a failed L1 plane leaves its binding flat";
    EXPECT_NE(tex[3].view, r.flat);
    EXPECT_NE(tex[4].view, r.white);
    // A lightmap colour that yields nothing: no lightmap, its planes not tried.
    l.lightmaps[1].color.encoding = ImageEncoding::Png;
    GpuScene none = commit(r, l, lt);
    EXPECT_FALSE(none.has_lightmap);
    EXPECT_EQ(none.scene_bind_group.textures[0].view, r.white);
    EXPECT_EQ(none.scene_bind_group.textures[1].view, r.flat);
    EXPECT_EQ(none.scene_bind_group.textures[4].view, r.white);
    // An index past the lightmaps: none.
    lt.profiles[0].lightmap = 7;
    EXPECT_FALSE(commit(r, l, lt).has_lightmap);
}

TEST_F(RenderTextures, SkyNeedsSixSquareLayers) {
    Renderer& r = on();
    struct Case {
        Image cube;
        bool has_sky;
    };
    const Case cases[] = {
        {image(ImageEncoding::Rgba8, 4, 4, 1, 6), true},
        {image(ImageEncoding::Bc1, 8, 8, 4, 6), true},
        {image(ImageEncoding::Rgba8, 4, 4, 1, 1), false},
        {image(ImageEncoding::Rgba8, 8, 4, 1, 6), false},
    };
    for (const Case& c : cases) {
        Level l = level_with({}, {});
        l.skies.push_back(Sky{"other", image(ImageEncoding::Rgba8, 2, 2, 1, 6), 0});
        l.skies.push_back(Sky{"sky", c.cube, 0});
        Lighting lt;
        lt.profiles.push_back(default_lighting_profile());
        lt.profiles[0].sky = 1;
        GpuScene s = commit(r, l, lt);
        EXPECT_EQ(s.has_sky, c.has_sky);
        const TextureRef& cube = s.scene_bind_group.textures[8].view;
        if (!c.has_sky) {
            EXPECT_EQ(cube, r.sky_fallback_cube);
            continue;
        }
        EXPECT_EQ(cube->target, GL_TEXTURE_CUBE_MAP);
        EXPECT_EQ(cube->width, c.cube.width);
        auto scope = r.gpu.use();
        EXPECT_EQ(tex_param(cube, GL_TEXTURE_IMMUTABLE_LEVELS), c.cube.mips);
    }
}

// A layered image the device cannot sample as blocks is decoded part by part
// (its levels and layers at once): the writes still come level by level,
// layer by layer, each the decoding of its own part, and where the bytes run
// out that part and every later one are zeroes.
TEST(RenderTexturePrep, DecodedLayersInOrderAndZeroFromWhereTheBytesEnd) {
    GpuCaps caps;
    caps.max_texture_dim = 4096;
    caps.max_array_layers = 64;
    caps.native_bc = true;  // BPTC decoded
    for (const ImageEncoding enc : {ImageEncoding::Bc6h, ImageEncoding::Bc7}) {
        const Image cube = image(enc, 16, 16, 5, 6, true, 31);
        Image cut = cube;
        const auto cut_at = bc::mip_layer_offset(cube, 2, 3);
        ASSERT_TRUE(cut_at);
        cut.bytes.resize(static_cast<std::size_t>(*cut_at) + 5);
        for (const Image* img : {&cube, static_cast<const Image*>(&cut)}) {
            const bool whole = img == &cube;
            SCOPED_TRACE(testing::Message() << static_cast<int>(enc) << (whole ? " whole" : " cut"));
            const auto t = prepare_image(caps, *img, false, true, 0, "cube");
            ASSERT_TRUE(t);
            ASSERT_EQ(t->levels, 5u);
            ASSERT_EQ(t->layers, 6u);
            ASSERT_EQ(t->writes.size(), 30u);
            std::uint64_t bytes = 0;
            for (std::uint32_t l = 0; l < 5; ++l)
                for (std::uint32_t k = 0; k < 6; ++k) {
                    const TextureWrite& w = t->writes[l * 6 + k];
                    EXPECT_EQ(w.level, l);
                    EXPECT_EQ(w.layer, k);
                    const std::uint32_t e = bc::mip_extent(16, l);
                    const bool present = whole || l < 2 || (l == 2 && k < 3);
                    EXPECT_EQ(w.zero, !present) << l << " " << k;
                    if (!present) continue;
                    const auto o = bc::mip_layer_offset(cube, l, k);
                    const auto z = bc::mip_byte_size(cube, l);
                    ASSERT_TRUE(o && z);
                    const std::span<const std::byte> part(cube.bytes.data() + *o, static_cast<std::size_t>(*z));
                    EXPECT_EQ(w.width, e);
                    EXPECT_EQ(w.height, e);
                    if (enc == ImageEncoding::Bc6h) {
                        const auto want = bc::decode_bc6h_mip_f32(e, e, part);
                        ASSERT_TRUE(want);
                        EXPECT_EQ(w.decoded_rgb, *want) << l << " " << k;
                        EXPECT_EQ(w.data, reinterpret_cast<const std::byte*>(w.decoded_rgb.data()));
                        bytes += std::uint64_t{e} * e * 8;
                    } else {
                        const auto want = bc::decode_bc_mip_rgba8(bc::BcFormat::Bc7, e, e, part);
                        ASSERT_TRUE(want);
                        EXPECT_EQ(w.decoded, *want) << l << " " << k;
                        EXPECT_EQ(w.data, reinterpret_cast<const std::byte*>(w.decoded.data()));
                        bytes += want->size();
                    }
                }
            EXPECT_EQ(t->bytes, bytes);
        }
    }
}

}  // namespace
}  // namespace zemt::render
