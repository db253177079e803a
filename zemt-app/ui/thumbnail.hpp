#pragma once
// Card thumbnails: a wide picture is cut down to the card's width by area
// averaging before it reaches the window.

#include <cstdint>
#include <span>
#include <vector>

namespace zemt::app::ui {

// The widest a library thumbnail is kept, in pixels.
inline constexpr std::uint32_t kThumbnailWidth = 320;

// The height a picture of width × height gets at kThumbnailWidth pixels:
// height × 320 / width in integer arithmetic, at least 1. Only for width > 320.
std::uint32_t thumbnail_height(std::uint32_t width, std::uint32_t height);

// RGBA pixels (width × height × 4 bytes, rows top first) reduced to
// out_width × out_height by area averaging: each output pixel is the mean of
// the source pixels its footprint covers, a source pixel on the footprint's
// edge weighted by the share of it inside. The sums are exact integers and
// each mean is rounded to the nearest value, halves up. The output must not
// be larger than the source in either direction.
std::vector<std::uint8_t> area_average_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t out_width,
                                            std::uint32_t out_height);

}  // namespace zemt::app::ui
