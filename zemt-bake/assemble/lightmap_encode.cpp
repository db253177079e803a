#include "platform/saturating.hpp"
#include "zemt-bake/assemble/lightmap_encode.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/fault.hpp"
#include "zemt-bake/image/bcenc.hpp"
#include "zemt-bake/image/image.hpp"

namespace zemt::bake {

namespace {

std::uint8_t rounded_byte(float v) {
    return platform::saturating_cast<std::uint8_t>(std::round(std::min(v, 1.0f) * 255.0f));
}

// The atlas side as an image side; the atlas stage keeps every side from 1
// to the image cap, so anything else is a broken invariant.
std::pair<std::uint32_t, std::uint32_t> atlas_size(const LightmapAtlas& atlas) {
    if (atlas.width == 0 || atlas.height == 0 || atlas.width > kImageSideCap || atlas.height > kImageSideCap)
        platform::fault(fmt::format("a {}x{} lightmap atlas is not an image size", atlas.width, atlas.height));
    return {static_cast<std::uint32_t>(atlas.width), static_cast<std::uint32_t>(atlas.height)};
}

// An image of one mip level and one layer.
Image one_level_image(std::uint32_t w, std::uint32_t h, ImageEncoding encoding, ColorSpace color,
                      std::vector<std::byte> bytes) {
    Image img;
    img.width = w;
    img.height = h;
    img.encoding = encoding;
    img.color = color;
    img.mips = 1;
    img.layers = 1;
    img.bytes = std::move(bytes);
    return img;
}

// The RGBA8 texels of an uncompressed image, for the block encoder.
RgbaImage rgba_of(Image&& image) {
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(image.bytes.size());
    for (std::size_t i = 0; i < image.bytes.size(); ++i) out.pixels[i] = std::to_integer<std::uint8_t>(image.bytes[i]);
    image = {};
    return out;
}

// A byte plane (RGB8) compressed for a texture use without mips.
platform::Result<Image> encode_byte_plane(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb8,
                                          TextureUse use) {
    ZEMT_TRY(Image plain, lightmap_byte_plane_image(width, height, rgb8));
    RgbaImage texels = rgba_of(std::move(plain));
    // Only the atlas's texels are compressed; a longer plane's rest is not part of the image.
    texels.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    return encode_block_mips(texels, use, false, false);
}

}  // namespace

std::vector<std::uint8_t> gamma8_plane_bytes(std::span<const Rgbf> texels) {
    std::vector<std::uint8_t> out(texels.size() * 3);
    for (std::size_t i = 0; i < texels.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c) out[3 * i + c] = rounded_byte(texels[i][c]);
    return out;
}

platform::Result<Image> lightmap_byte_plane_image(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgb8) {
    const std::size_t texels = rgb8.size() / 3;
    std::vector<std::byte> bytes(texels * 4);
    for (std::size_t i = 0; i < texels; ++i) {
        bytes[4 * i] = std::byte{rgb8[3 * i]};
        bytes[4 * i + 1] = std::byte{rgb8[3 * i + 1]};
        bytes[4 * i + 2] = std::byte{rgb8[3 * i + 2]};
        bytes[4 * i + 3] = std::byte{255};
    }
    if (bytes.size() < static_cast<std::uint64_t>(width) * height * 4) return platform::fail("lightmap plane is the wrong size");
    return one_level_image(width, height, ImageEncoding::Rgba8, ColorSpace::Srgb, std::move(bytes));
}

platform::Result<Image> encode_lightmap_plane(const LightmapAtlas& atlas, std::span<const Rgbf> texels) {
    const auto size = atlas_size(atlas);
    const auto [w, h] = size;
    if (atlas.encoding == LightmapEncoding::Gamma8) {
        const std::vector<std::uint8_t> bytes = gamma8_plane_bytes(texels);
        return encode_byte_plane(w, h, bytes, TextureUse::Albedo);
    }
    const std::uint64_t floats = static_cast<std::uint64_t>(texels.size()) * 3;
    if (floats < static_cast<std::uint64_t>(w) * h * 3) return platform::failf("{} floats for a {}x{} image", floats, w, h);
    const std::span<const float> rgb(texels.data()->data(), static_cast<std::size_t>(w) * h * 3);
    const std::vector<std::uint8_t> blocks = encode_bc6h(rgb, w, h);
    std::vector<std::byte> bytes(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) bytes[i] = std::byte{blocks[i]};
    return one_level_image(w, h, ImageEncoding::Bc6h, ColorSpace::Linear, std::move(bytes));
}

platform::Result<Lightmap> encode_lightmap_atlas(const LightmapAtlas& atlas) {
    const auto size = atlas_size(atlas);
    const auto [w, h] = size;
    Lightmap lm;
    ZEMT_TRY(lm.color, encode_lightmap_plane(atlas, atlas.texels));
    for (const AtlasStylePlane& plane : atlas.styles) {
        ZEMT_TRY(Image image, encode_lightmap_plane(atlas, plane.texels));
        lm.styles.push_back(LightmapStyle{std::move(image), plane.style});
    }
    if (atlas.l1) {
        std::vector<Image> planes;
        for (std::size_t band = 0; band < 3; ++band) {
            std::vector<std::uint8_t> rgb(atlas.l1->size() * 3);
            for (std::size_t i = 0; i < atlas.l1->size(); ++i)
                for (std::size_t c = 0; c < 3; ++c) rgb[3 * i + c] = (*atlas.l1)[i][3 * band + c];
            ZEMT_TRY(Image image, encode_byte_plane(w, h, rgb, TextureUse::Direction));
            planes.push_back(std::move(image));
        }
        if (planes.size() != 3) return platform::fail("a band-1 lightmap needs three planes");
        lm.l1 = std::array<Image, 3>{std::move(planes[0]), std::move(planes[1]), std::move(planes[2])};
    }
    if (atlas.sun_visibility) {
        std::vector<std::uint8_t> rgb(atlas.sun_visibility->size() * 3);
        for (std::size_t i = 0; i < atlas.sun_visibility->size(); ++i)
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = (*atlas.sun_visibility)[i];
        ZEMT_TRY(lm.sun_visibility, encode_byte_plane(w, h, rgb, TextureUse::Data));
    }
    if (atlas.bump) {
        std::array<Image, 3> bump;
        for (std::size_t i = 0; i < 3; ++i) {
            ZEMT_TRY(bump[i], encode_lightmap_plane(atlas, (*atlas.bump)[i]));
        }
        lm.bump = std::move(bump);
    }
    lm.gain = atlas.gain;
    lm.encoding = atlas.encoding;
    return lm;
}

std::optional<std::string> lightmap_note(const LightmapAtlas& atlas) {
    std::vector<std::string> parts;
    if (atlas.encoding == LightmapEncoding::Gamma8) parts.emplace_back("8-bit gamma pages");
    if (atlas.bump) parts.emplace_back("3 bump basis planes");
    if (!atlas.styles.empty()) {
        std::vector<unsigned> numbers;
        for (const AtlasStylePlane& s : atlas.styles) numbers.push_back(s.style);
        parts.push_back(fmt::format("light style layers {}", fmt::join(numbers, ", ")));
    }
    if (parts.empty()) return std::nullopt;
    return fmt::format("lightmap: {}", fmt::join(parts, "; "));
}

platform::Status lightmap_into_level(const std::optional<LightmapAtlas>& atlas, Level& level, BakeStats& stats,
                                     StageProgress& progress) {
    progress("lightmap encode", 0.0f);
    if (atlas) {
        ZEMT_TRY(Lightmap lm, encode_lightmap_atlas(*atlas));
        level.lightmaps.push_back(std::move(lm));
    }
    progress("lightmap encode", 1.0f);
    if (atlas) {
        stats.lightmap = LightmapSize{static_cast<std::uint32_t>(atlas->width), static_cast<std::uint32_t>(atlas->height)};
        stats.lightmap_directional = atlas->l1.has_value();
        if (auto note = lightmap_note(*atlas)) stats.notes.push_back(std::move(*note));
    }
    return {};
}

}  // namespace zemt::bake
