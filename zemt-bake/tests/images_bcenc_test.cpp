// Mip chains, block targets per use and the reuse of a texture's own data.

#include <gtest/gtest.h>

#include <vector>

#include "zemt-bake/image/bcenc.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt/bc/image.hpp"

namespace zb = zemt::bake;
using zb::TextureUse;
using zemt::ImageEncoding;

namespace {

zb::RgbaImage flat(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
    zb::RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = static_cast<std::uint8_t>(i * 3);
        img.pixels[i + 1] = 90;
        img.pixels[i + 2] = 200;
        img.pixels[i + 3] = alpha;
    }
    return img;
}

zb::StoredBlocks blocks_of(ImageEncoding e, std::uint32_t w, std::uint32_t h, bool whole_chain) {
    zb::StoredBlocks b;
    b.width = w;
    b.height = h;
    b.encoding = e;
    const std::uint32_t bb = (e == ImageEncoding::Bc1 || e == ImageEncoding::Bc4) ? 8 : 16;
    for (std::uint32_t m = 0;; ++m) {
        const std::uint32_t mw = std::max(w >> m, 1u), mh = std::max(h >> m, 1u);
        b.mips.push_back(std::vector<std::byte>(static_cast<std::size_t>((mw + 3) / 4) * ((mh + 3) / 4) * bb,
                                                std::byte{static_cast<unsigned char>(m + 1)}));
        if (!whole_chain || (mw == 1 && mh == 1)) break;
    }
    return b;
}

}  // namespace

TEST(ImagesMips, CountsTargetsAndSizes) {
    struct Case {
        std::uint32_t w, h;
        TextureUse use;
        bool mips;
        std::uint8_t count;
        ImageEncoding enc;
        zemt::ColorSpace color;
        std::size_t bytes;
    };
    const Case cases[] = {
        {1, 1, TextureUse::Albedo, true, 1, ImageEncoding::Bc7, zemt::ColorSpace::Srgb, 16},
        {4, 1, TextureUse::Albedo, true, 3, ImageEncoding::Bc7, zemt::ColorSpace::Srgb, 48},
        {256, 256, TextureUse::Orm, true, 9, ImageEncoding::Bc7, zemt::ColorSpace::Linear, 0},
        {1000, 300, TextureUse::Data, true, 10, ImageEncoding::Bc4, zemt::ColorSpace::Linear, 0},
        {6, 6, TextureUse::Normal, true, 3, ImageEncoding::Bc5, zemt::ColorSpace::Linear, 6 * 16},
        {6, 6, TextureUse::Emissive, false, 1, ImageEncoding::Bc7, zemt::ColorSpace::Srgb, 4 * 16},
        {8, 8, TextureUse::Direction, false, 1, ImageEncoding::Bc7, zemt::ColorSpace::Linear, 4 * 16},
    };
    for (const auto& c : cases) {
        auto img = zb::encode_block_mips(flat(c.w, c.h), c.use, false, c.mips);
        ASSERT_TRUE(img) << img.error().to_string();
        EXPECT_EQ(img->mips, c.count) << c.w << "x" << c.h;
        EXPECT_EQ(img->encoding, c.enc);
        EXPECT_EQ(img->color, c.color);
        EXPECT_EQ(img->layers, 1);
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->bytes.size(), *zemt::bc::image_byte_size(*img));
        if (c.bytes) {
            EXPECT_EQ(img->bytes.size(), c.bytes);
        }
    }
    auto hdr = zb::encode_block_mips(flat(4, 4), TextureUse::Lightmap, false, true);
    ASSERT_FALSE(hdr);
    EXPECT_EQ(hdr.error().message(), "bc6h is not an encoder target");
}

TEST(ImagesMips, NormalMapsLeaveBlueAndAlphaOut) {
    auto a = flat(8, 8), b = flat(8, 8);
    for (std::size_t i = 0; i < b.pixels.size(); i += 4) b.pixels[i + 2] = 7, b.pixels[i + 3] = 9;
    // One mip: the halving of a chain renormalises with blue, the encoder never sees it.
    auto ea = zb::encode_block_mips(a, TextureUse::Normal, false, false);
    auto eb = zb::encode_block_mips(b, TextureUse::Normal, true, false);
    ASSERT_TRUE(ea && eb);
    EXPECT_EQ(ea->bytes, eb->bytes);
}

TEST(ImagesTextureImage, ReuseAndLegacyCases) {
    struct Case {
        const char* name;
        TextureUse use;
        zb::StoredTexture stored;
        std::uint8_t alpha;
        bool check_alpha, legacy;
        bool kept;
        ImageEncoding enc;
        std::uint8_t mips;
    };
    zb::StoredFile png{std::vector<std::byte>(10, std::byte{1}), ImageEncoding::Png};
    zb::StoredFile jpg{std::vector<std::byte>(10, std::byte{2}), ImageEncoding::Jpeg};
    auto bc1 = blocks_of(ImageEncoding::Bc1, 8, 8, true);
    auto bc7 = blocks_of(ImageEncoding::Bc7, 8, 8, true);
    auto bc3 = blocks_of(ImageEncoding::Bc3, 8, 8, true);
    auto short_chain = bc7;  // mip 1 one byte long: the chain does not add up
    short_chain.mips[1].push_back(std::byte{0});
    auto small = blocks_of(ImageEncoding::Bc7, 4, 8, true);
    const Case cases[] = {
        {"legacy opaque png becomes jpeg", TextureUse::Albedo, png, 255, true, true, false, ImageEncoding::Jpeg, 1},
        {"legacy png with alpha kept", TextureUse::Albedo, png, 0, true, true, true, ImageEncoding::Png, 1},
        {"legacy jpeg kept", TextureUse::Albedo, jpg, 255, true, true, true, ImageEncoding::Jpeg, 1},
        {"legacy never reuses blocks", TextureUse::Albedo, bc7, 255, true, true, false, ImageEncoding::Jpeg, 1},
        {"files not reused without legacy", TextureUse::Albedo, jpg, 255, true, false, false, ImageEncoding::Bc7, 4},
        {"normal bc1 kept", TextureUse::Normal, bc1, 255, false, false, true, ImageEncoding::Bc1, 4},
        {"normal bc7 encoded anew", TextureUse::Normal, bc7, 255, false, false, false, ImageEncoding::Bc5, 4},
        {"albedo bc3 kept", TextureUse::Albedo, bc3, 255, true, false, true, ImageEncoding::Bc3, 4},
        {"bad chain keeps mip 0", TextureUse::Albedo, short_chain, 255, true, false, true, ImageEncoding::Bc7, 1},
        {"smaller source not reused", TextureUse::Albedo, small, 255, true, false, false, ImageEncoding::Bc7, 4},
    };
    for (const auto& c : cases) {
        zb::IrTexture t;
        t.pixels = flat(8, 8, c.alpha);
        t.stored = c.stored;
        auto r = zb::encode_texture_image(t, c.use, c.check_alpha, true, c.legacy);
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(r->kept, c.kept) << c.name;
        EXPECT_EQ(r->image.encoding, c.enc) << c.name;
        EXPECT_EQ(r->image.mips, c.mips) << c.name;
        if (c.kept && std::holds_alternative<zb::StoredFile>(c.stored)) {
            EXPECT_EQ(r->image.bytes, std::get<zb::StoredFile>(c.stored).bytes) << c.name;
        }
    }
}
