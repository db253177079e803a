// Texture, lightmap and default texel images of the minimap raster.

#include "zemt-bake/assemble/minimap_textures.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/saturating.hpp"
#include "zemt-bake/image/decode.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::bake {

namespace {

std::string_view encoding_name(ImageEncoding e) {
    switch (e) {
        case ImageEncoding::Png: return "Png";
        case ImageEncoding::Jpeg: return "Jpeg";
        case ImageEncoding::Rgba8: return "Rgba8";
        case ImageEncoding::Bc1: return "Bc1";
        case ImageEncoding::Bc3: return "Bc3";
        case ImageEncoding::Bc4: return "Bc4";
        case ImageEncoding::Bc5: return "Bc5";
        case ImageEncoding::Bc6h: return "Bc6h";
        case ImageEncoding::Bc7: return "Bc7";
    }
    return "Png";
}

bool starts_with(std::span<const std::byte> b, std::initializer_list<unsigned> sig) {
    if (b.size() < sig.size()) return false;
    std::size_t i = 0;
    for (unsigned v : sig)
        if (std::to_integer<unsigned>(b[i++]) != v) return false;
    return true;
}

// A PNG or a JPEG by its first bytes, decoded by the image loader's codecs
// (which read the header and refuse a side over 16384 before decoding).
platform::Result<RgbaImage> decode_picture(const Image& image) {
    const std::string context = fmt::format("decode {}", encoding_name(image.encoding));
    const std::span<const std::byte> bytes(image.bytes);
    const char* name = nullptr;
    if (starts_with(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
        name = "picture.png";
    } else if (starts_with(bytes, {0xFF, 0xD8, 0xFF})) {
        name = "picture.jpg";
    } else {
        return std::unexpected(platform::Error("the bytes are neither a PNG nor a JPEG file").context(context));
    }
    auto decoded = decode_named_image(name, bytes);
    if (!decoded) return std::unexpected(platform::Error(decoded.error().message()).context(context));
    return std::move(*decoded);
}

}  // namespace

platform::Result<RgbaImage> image_to_rgba8(const Image& image) {
    switch (image.encoding) {
        case ImageEncoding::Rgba8: {
            RgbaImage out;
            out.width = image.width;
            out.height = image.height;
            if (image.bytes.empty() && (image.width == 0 || image.height == 0)) return out;
            const std::uint64_t need = platform::sat_mul(platform::sat_mul(image.width, image.height), 4);
            if (image.bytes.size() < need) return platform::fail("raw image size");
            out.pixels.resize(image.bytes.size());
            std::memcpy(out.pixels.data(), image.bytes.data(), image.bytes.size());
            return out;
        }
        case ImageEncoding::Png:
        case ImageEncoding::Jpeg: return decode_picture(image);
        default: break;
    }
    const auto format = bc::bc_format_of_encoding(static_cast<std::uint8_t>(image.encoding));
    if (!format) return platform::failf("{} is not a block encoding", encoding_name(image.encoding));
    const std::uint32_t w = std::max(image.width, 1u), h = std::max(image.height, 1u);
    const std::uint64_t size = platform::sat_mul(platform::sat_mul((std::uint64_t{w} + 3) / 4, (std::uint64_t{h} + 3) / 4),
                                                 bc::bc_block_bytes(*format));
    const auto offset = bc::mip_layer_offset(image, 0, 0);
    if (!offset || *offset > image.bytes.size() || size > image.bytes.size() - *offset)
        return platform::failf("no level {} layer {}", 0, 0);
    ZEMT_TRY(auto pixels, bc::decode_bc_mip_rgba8(*format, w, h,
                                                  std::span<const std::byte>(image.bytes.data() + *offset, size)));
    if (pixels.size() < std::uint64_t{w} * h * 4) return platform::fail("block image size");
    RgbaImage out;
    out.width = w;
    out.height = h;
    out.pixels = std::move(pixels);
    return out;
}

TexelImage to_texel_image(const RgbaImage& image) {
    TexelImage out;
    out.width = std::max(image.width, 1u);
    out.height = std::max(image.height, 1u);
    const std::uint64_t n = std::uint64_t{out.width} * out.height;
    if (image.pixels.size() / 4 < n) return out;  // no texels: never sampled
    out.texels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &image.pixels[4 * i];
        out.texels[i] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                        std::uint32_t{p[3]} << 24;
    }
    return out;
}

std::array<float, 4> sample_texel(const TexelImage& image, std::int64_t x, std::int64_t y, bool wrap) {
    const std::int64_t w = image.width, h = image.height;
    if (w <= 0 || h <= 0 || image.texels.size() < static_cast<std::uint64_t>(w * h)) return {0, 0, 0, 0};
    if (wrap) {
        x = ((x % w) + w) % w;
        y = ((y % h) + h) % h;
    } else {
        x = std::clamp<std::int64_t>(x, 0, w - 1);
        y = std::clamp<std::int64_t>(y, 0, h - 1);
    }
    const std::uint32_t t = image.texels[static_cast<std::size_t>(x + w * y)];
    return {static_cast<float>(t & 0xFF) / 255.0f, static_cast<float>(t >> 8 & 0xFF) / 255.0f,
            static_cast<float>(t >> 16 & 0xFF) / 255.0f, static_cast<float>(t >> 24) / 255.0f};
}

TexelImage default_minimap_texture() {
    TexelImage t;
    t.texels = {153u | 153u << 8 | 153u << 16 | 255u << 24};
    return t;
}

platform::Result<MinimapTextures> prepare_minimap_textures(const Level& level, std::vector<RgbaImage> previews,
                                                           const std::function<void(float)>& progress) {
    const std::size_t count = level.textures.size();
    // The first alpha-tested material that names a texture decides its test.
    std::vector<std::optional<AlphaTest>> tests(count);
    for (const Material& m : level.geometry.materials)
        if (m.texture < count && m.kind.alpha_test && !tests[m.texture]) tests[m.texture] = m.kind.alpha_test;
    const bool use_previews = previews.size() == count;
    MinimapTextures out;
    out.textures.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        RgbaImage img;
        if (use_previews) {
            img = std::move(previews[k]);
        } else {
            auto decoded = image_to_rgba8(level.textures[k]);
            if (!decoded) return std::unexpected(std::move(decoded).error().context(fmt::format("decode texture {}", k)));
            img = std::move(*decoded);
        }
        if (tests[k]) {
            const AlphaTest test = *tests[k];
            for (std::size_t i = 3; i < img.pixels.size(); i += 4) {
                const std::uint8_t a = img.pixels[i];
                const bool pass = test == AlphaTest::Gt0 ? a > 0 : test == AlphaTest::Lt128 ? a < 128 : a >= 128;
                img.pixels[i] = pass ? 255 : 0;
            }
        }
        const std::uint32_t w = std::max(img.width, 1u), h = std::max(img.height, 1u), m = std::max(w, h);
        if (m >= 65) {
            const float ratio = 64.0f / static_cast<float>(m);
            const auto side = [ratio](std::uint32_t v) {
                return std::max(static_cast<std::uint32_t>(std::round(static_cast<float>(v) * ratio)), 1u);
            };
            img = resize_triangle(img, side(w), side(h));
        }
        out.textures.push_back(to_texel_image(img));
    }
    progress(0.25f);
    if (!level.lightmaps.empty()) {
        auto atlas = image_to_rgba8(level.lightmaps[0].color);
        if (!atlas) return std::unexpected(std::move(atlas).error().context("decode the lightmap atlas"));
        out.lightmap = to_texel_image(*atlas);
    }
    progress(0.30f);
    return out;
}

}  // namespace zemt::bake
