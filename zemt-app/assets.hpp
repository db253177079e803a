#pragma once
// Files built into the program: the window icon (a 256 × 256 palette PNG)
// and the DejaVu fonts (Sans, Sans Bold, Sans Mono), embedded at build time.

#include <cstdint>
#include <span>
#include <vector>

namespace zemt::app::assets {

std::span<const unsigned char> icon_png();
std::span<const unsigned char> font_sans();
std::span<const unsigned char> font_sans_bold();
std::span<const unsigned char> font_mono();

// An image as 8-bit RGBA rows, top first; empty (0 × 0) when it did not decode.
struct Rgba {
    std::uint32_t width = 0, height = 0;
    std::vector<unsigned char> pixels;
};
// Decodes a PNG with libpng (palette and transparency expanded to RGBA).
Rgba decode_png_rgba(std::span<const unsigned char> png);

}  // namespace zemt::app::assets
