#pragma once
// Decodes images back to RGBA8 texels for tests: the PNG body of an Image
// (to check what an encoder wrote) and the TGA, JPEG and PNG files of game
// archives. Include it in one source file of a test binary only (it
// compiles the decoder into that file).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt/level/image.hpp"

namespace imgtest {

// The texels of an image file, or none when it does not decode.
inline std::optional<zemt::bake::RgbaImage> decode_file(std::span<const std::byte> bytes) {
    if (bytes.size() > 0x7FFFFFFF) return std::nullopt;
    int w = 0, h = 0, comp = 0;
    stbi_uc* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                       &w, &h, &comp, 4);
    if (!p) return std::nullopt;
    zemt::bake::RgbaImage out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.pixels.assign(p, p + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(p);
    return out;
}

// The texels of a PNG image, or none when it does not decode or its size
// differs from the record's.
inline std::optional<zemt::bake::RgbaImage> png_pixels(const zemt::Image& image) {
    if (image.encoding != zemt::ImageEncoding::Png) return std::nullopt;
    auto out = decode_file(image.bytes);
    if (!out || out->width != image.width || out->height != image.height) return std::nullopt;
    return out;
}

// Texel (x, y) of an RGBA image.
inline std::array<std::uint8_t, 4> texel(const zemt::bake::RgbaImage& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace imgtest
