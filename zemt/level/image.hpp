#pragma once
// Images: every picture a level stores (textures, sky cubes, lightmap pages,
// light-grid volumes, the minimap plan and its masks, cubemaps, stills) is an
// Image, a small header and its pixel bytes.
//
// A section stores its images in one of two forms: carrying their bytes
// (Image), or naming the blob that holds them (KeyedImage, the form of the
// textures and skies sections at version 1).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "zemt/blob.hpp"
#include "zemt/level/limits.hpp"  // kImageSideCap, kImageMipsCap

namespace zemt {

// How an image's bytes hold its pixels; one stored byte.
enum class ImageEncoding : std::uint8_t {
    Png = 0,    // one PNG file
    Jpeg = 1,   // one JPEG file
    Rgba8 = 2,  // raw 8-bit RGBA texels
    Bc1 = 3,    // 8 bytes per 4x4 block
    Bc3 = 4,    // 16 bytes per block
    Bc4 = 5,    // 8 bytes per block
    Bc5 = 6,    // 16 bytes per block
    Bc6h = 7,   // 16 bytes per block
    Bc7 = 8,    // 16 bytes per block
};
inline constexpr std::uint8_t kImageEncodingMax = 8;

// Whether the values are sRGB-encoded colour or linear; one stored byte.
enum class ColorSpace : std::uint8_t {
    Srgb = 0,
    Linear = 1,
};
inline constexpr std::uint8_t kColorSpaceMax = 1;


// An image that carries its bytes. Rules of a decoded image: width and height
// 1 to 16384, mips 1 to 32, layers 1 or more; bytes may be empty.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ImageEncoding encoding = ImageEncoding::Png;
    ColorSpace color = ColorSpace::Srgb;
    std::uint8_t mips = 0;
    std::uint8_t layers = 0;
    std::vector<std::byte> bytes;
    bool operator==(const Image&) const = default;
};

// An image that names the blob holding its bytes; the same header rules as
// Image. The blob is absent when the stored table named none.
struct KeyedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ImageEncoding encoding = ImageEncoding::Png;
    ColorSpace color = ColorSpace::Srgb;
    std::uint8_t mips = 0;
    std::uint8_t layers = 0;
    std::optional<BlobRef> blob;
    bool operator==(const KeyedImage&) const = default;
};

// The name the sky codecs use for the same record.
using ThinImage = KeyedImage;

}  // namespace zemt
