#pragma once
// Decodes the PNG body of an Image back to RGBA8 texels, for tests that
// check what an encoder wrote. Include in one source file of a test only
// through this header (it compiles the decoder into that file).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "zemt-bake/ir_texture.hpp"
#include "zemt/level/image.hpp"

namespace pngtest {

// The texels of a PNG image, or none when it does not decode or its size
// differs from the record's.
inline std::optional<zemt::bake::RgbaImage> png_pixels(const zemt::Image& image) {
    if (image.encoding != zemt::ImageEncoding::Png) return std::nullopt;
    int w = 0, h = 0, comp = 0;
    stbi_uc* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(image.bytes.data()),
                                       static_cast<int>(image.bytes.size()), &w, &h, &comp, 4);
    if (!p) return std::nullopt;
    zemt::bake::RgbaImage out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.pixels.assign(p, p + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(p);
    if (out.width != image.width || out.height != image.height) return std::nullopt;
    return out;
}

// Texel (x, y) of an RGBA image.
inline std::array<std::uint8_t, 4> texel(const zemt::bake::RgbaImage& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace pngtest
