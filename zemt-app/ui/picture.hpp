#pragma once
// A level picture the Level tab shows (a still or the minimap): decoded to
// RGBA on the loader's thread, made a GUI texture on the window thread the
// first time it is drawn.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-render/gpu.hpp"
#include "zemt/level/image.hpp"

namespace zemt::app::ui {

struct Picture {
    std::string name;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // The colour image (RGBA8, unmultiplied alpha, rows top first) until the
    // texture is made from it; emptied then.
    std::vector<std::uint8_t> rgba;
    render::GlObject texture;  // none until first drawn on a GPU
};

// The picture of a level image: its decoded size and pixels (see
// view::decode_image_rgba), or none when it does not decode.
std::optional<Picture> picture_to_image(std::string_view name, const Image& image);

// An RGBA image reduced by area averaging so neither side exceeds `max_side`
// (each at least 1); the same image when it already fits.
struct RgbaPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};
RgbaPixels reduce_to_fit(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

// Makes the picture's texture on the GPU when it has none yet (reduced
// first when larger than the GPU's largest texture). Window thread only.
void make_picture_texture(const render::Gpu& gpu, Picture& picture);

}  // namespace zemt::app::ui
