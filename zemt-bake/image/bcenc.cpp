// Mip chains and the stored form of textures.

#include "platform/saturating.hpp"
#include "zemt-bake/image/bcenc.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "zemt-bake/image/image.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::bake {

namespace {

struct Target {
    ImageEncoding encoding;
    ColorSpace color;
};

Target target_of(TextureUse use) {
    switch (use) {
        case TextureUse::Normal: return {ImageEncoding::Bc5, ColorSpace::Linear};
        case TextureUse::Orm: return {ImageEncoding::Bc7, ColorSpace::Linear};
        case TextureUse::Lightmap: return {ImageEncoding::Bc6h, ColorSpace::Linear};
        case TextureUse::Direction: return {ImageEncoding::Bc7, ColorSpace::Linear};
        case TextureUse::Data: return {ImageEncoding::Bc4, ColorSpace::Linear};
        default: return {ImageEncoding::Bc7, ColorSpace::Srgb};
    }
}

bool reusable(TextureUse use, ImageEncoding e) {
    switch (use) {
        case TextureUse::Normal: return e == ImageEncoding::Bc1 || e == ImageEncoding::Bc5;
        case TextureUse::Orm:
        case TextureUse::Direction: return e == ImageEncoding::Bc7 || e == ImageEncoding::Bc1;
        case TextureUse::Lightmap: return e == ImageEncoding::Bc6h;
        case TextureUse::Data: return e == ImageEncoding::Bc4;
        default: return e == ImageEncoding::Bc1 || e == ImageEncoding::Bc3 || e == ImageEncoding::Bc7;
    }
}

bool all_opaque(const RgbaImage& img) {
    for (std::size_t i = 3; i < img.pixels.size(); i += 4)
        if (img.pixels[i] != 255) return false;
    return true;
}

}  // namespace

platform::Result<Image> encode_block_mips(const RgbaImage& image, TextureUse use, bool transparency, bool mips) {
    const Target t = target_of(use);
    if (t.encoding == ImageEncoding::Bc6h) return platform::fail("bc6h is not an encoder target");
    const std::size_t need = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.pixels.size() < need)
        return platform::failf("a {}x{} image with {} bytes cannot be block-encoded", image.width, image.height,
                               image.pixels.size());
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.encoding = t.encoding;
    out.color = t.color;
    out.layers = 1;
    // The whole chain's bytes at once; each mip writes its own stretch.
    // Mip 0 is read in place; each further mip halves the one before.
    const std::uint32_t count = mips ? static_cast<std::uint32_t>(std::bit_width(std::max(image.width, image.height))) : 1;
    std::size_t total = 0;
    for (std::uint32_t m = 0; m < count; ++m)
        total += block_output_bytes(bc::mip_extent(image.width, m), bc::mip_extent(image.height, m), t.encoding);
    out.bytes.resize(total);
    const RgbaImage* mip = &image;
    RgbaImage halved;
    std::size_t at = 0;
    for (std::uint32_t m = 0; m < count; ++m) {
        if (m > 0) {
            halved = resize_image(*mip, use);
            mip = &halved;
        }
        const std::uint32_t w = mip->width, h = mip->height;
        const std::size_t size = block_output_bytes(w, h, t.encoding);
        const std::span<std::byte> dst(out.bytes.data() + at, size);
        at += size;
        if (t.encoding == ImageEncoding::Bc4) {
            std::vector<std::uint8_t> r(static_cast<std::size_t>(w) * h);
            for (std::size_t i = 0; i < r.size(); ++i) r[i] = mip->pixels[4 * i];
            encode_bc4_into(r, w, h, dst);
        } else if (t.encoding == ImageEncoding::Bc5) {
            std::vector<std::uint8_t> rg(static_cast<std::size_t>(w) * h * 2);
            for (std::size_t i = 0; i < rg.size() / 2; ++i) {
                rg[2 * i] = mip->pixels[4 * i];
                rg[2 * i + 1] = mip->pixels[4 * i + 1];
            }
            encode_bc5_into(rg, w, h, dst);
        } else {
            encode_bc7_into(std::span<const std::uint8_t>(mip->pixels.data(), static_cast<std::size_t>(w) * h * 4), w,
                            h, transparency, dst);
        }
    }
    out.mips = static_cast<std::uint8_t>(count);
    return out;
}

platform::Result<TextureImage> encode_texture_image(IrTexture texture, TextureUse use, bool check_alpha, bool mips,
                                                    bool legacy) {
    const bool opaque = !check_alpha || all_opaque(texture.pixels);
    if (legacy) {
        if (const auto* file = std::get_if<StoredFile>(&texture.stored)) {
            if (file->encoding == ImageEncoding::Jpeg || !opaque) {
                TextureImage r;
                r.image.width = texture.pixels.width;
                r.image.height = texture.pixels.height;
                r.image.encoding = file->encoding;
                r.image.color = ColorSpace::Srgb;
                r.image.mips = 1;
                r.image.layers = 1;
                r.image.bytes = file->bytes;
                r.kept = true;
                return r;
            }
        }
    } else if (const auto* blocks = std::get_if<StoredBlocks>(&texture.stored)) {
        if (reusable(use, blocks->encoding) && blocks->width >= texture.pixels.width &&
            blocks->height >= texture.pixels.height && !blocks->mips.empty() && blocks->mips.size() <= 255) {
            Image img;
            img.width = blocks->width;
            img.height = blocks->height;
            img.encoding = blocks->encoding;
            img.color = target_of(use).color;
            img.mips = static_cast<std::uint8_t>(blocks->mips.size());
            img.layers = 1;
            std::uint64_t joined = 0;
            for (const auto& m : blocks->mips) joined += m.size();
            const auto whole = bc::image_byte_size(img);
            const auto first = bc::mip_byte_size(img, 0);
            if (whole && joined == *whole) {
                img.bytes.reserve(joined);
                for (const auto& m : blocks->mips) img.bytes.insert(img.bytes.end(), m.begin(), m.end());
                return TextureImage{std::move(img), true};
            }
            if (first && blocks->mips[0].size() == *first) {
                img.mips = 1;
                img.bytes = blocks->mips[0];
                return TextureImage{std::move(img), true};
            }
        }
    }
    ZEMT_TRY_VOID(decode_block_image(texture));
    const bool transparency = check_alpha && !all_opaque(texture.pixels);
    TextureImage r;
    if (legacy) {
        if (transparency) {
            ZEMT_TRY(r.image, encode_image_payload(texture.pixels));
        } else {
            ZEMT_TRY(r.image, encode_jpeg(texture.pixels));
        }
    } else {
        ZEMT_TRY(r.image, encode_block_mips(texture.pixels, use, transparency, mips));
    }
    return r;
}

std::uint32_t texture_cap(TextureUse use, const Options& options) {
    switch (use) {
        case TextureUse::Normal: return options.normal_max;
        case TextureUse::Orm:
        case TextureUse::Specular: return options.orm_max;
        case TextureUse::Emissive:
        case TextureUse::Detail: return options.emissive_max;
        default: return options.textures_max;
    }
}

std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u), m = std::max(w, h);
    if (m <= 64) return {width, height};
    const auto side = [m](std::uint32_t v) {
        const float f = std::round(static_cast<float>(v) * 64.0f / static_cast<float>(m));
        return std::max(platform::saturating_cast<std::uint32_t>(f), 1u);
    };
    return {side(w), side(h)};
}

platform::Result<EncodedTexture> fit_texture_to_budget(IrTexture texture, TextureUse use, bool uses_transparency,
                                                       bool uses_alpha_data, bool no_mips, const Options& options) {
    // Every level reader refuses sides over 16384, so that bound holds even
    // when the use has no cap or a larger one.
    std::uint32_t cap = texture_cap(use, options);
    if (cap == 0 || cap > kImageSideCap) cap = kImageSideCap;
    std::uint32_t w = texture.pixels.width, h = texture.pixels.height;
    if (const auto* blocks = std::get_if<StoredBlocks>(&texture.stored)) w = blocks->width, h = blocks->height;
    if (w > cap || h > cap) {
        ZEMT_TRY_VOID(decode_block_image(texture));
        while (texture.pixels.width > cap || texture.pixels.height > cap)
            texture.pixels = resize_image(texture.pixels, use);
        texture.stored = StoredNone{};
    }
    bool bled = false;
    if (uses_transparency && use == TextureUse::Albedo) {
        ZEMT_TRY_VOID(decode_block_image(texture));
        if (bleed_transparent_texels(texture.pixels, 8)) {
            texture.stored = StoredNone{};
            bled = true;
        }
    }
    RgbaImage preview;
    if (options.minimap.resolution != 0) {
        const auto [pw, ph] = preview_size(texture.pixels.width, texture.pixels.height);
        preview = (pw == texture.pixels.width && ph == texture.pixels.height)
                      ? texture.pixels
                      : resize_triangle(texture.pixels, pw, ph);
    }
    const std::array<float, 3> mean = mean_color(texture.pixels);
    const bool check_alpha = uses_transparency || uses_alpha_data || use == TextureUse::Specular;
    ZEMT_TRY(auto stored, encode_texture_image(std::move(texture), use, check_alpha, !no_mips, options.textures_legacy));
    EncodedTexture out;
    out.image = std::move(stored.image);
    out.preview = std::move(preview);
    out.mean_color = mean;
    out.kept_stored = stored.kept;
    out.edge_filled = bled;
    out.has_mips = !no_mips;
    out.alpha = uses_transparency;
    out.alpha_mask = uses_alpha_data;
    out.use = use;
    return out;
}

}  // namespace zemt::bake
