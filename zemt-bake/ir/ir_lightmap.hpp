#pragma once
// Lightmap pages of the intermediate scene, their light-style and bump
// layers, and a small painting surface for importers that make lightmaps
// from per-vertex lighting.
//
// Texel lists are row-major: texel (x, y) of a page `width` wide is element
// y * width + x.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake {

using Rgbf = std::array<float, 3>;

struct IrLightmapPage {
    std::vector<Rgbf> texels;  // linear, 1.0 = full 8-bit white of the source
    // Band-1 plane: per texel three byte triples (R, G, B), each the channel's
    // x, y, z vector with byte b standing for (b - 128) / 127.
    std::optional<std::vector<std::array<std::uint8_t, 9>>> l1;
    std::optional<std::vector<std::uint8_t>> sun_visibility;  // 255 = sees the sun fully
    std::size_t width = 0;
    std::size_t height = 0;
    bool operator==(const IrLightmapPage&) const = default;
};

struct IrLightmapStyle {
    std::uint8_t style = 0;
    std::vector<Rgbf> texels;
    bool operator==(const IrLightmapStyle&) const = default;
};

struct IrLightmapTile {
    std::vector<IrLightmapStyle> styles;
    std::optional<std::array<std::vector<Rgbf>, 3>> bump;
    bool operator==(const IrLightmapTile&) const = default;
};

// A page from 3 bytes (R, G, B) per texel, each byte b as b / 255. Fewer
// than 3 * width * height bytes is an error naming the page size.
platform::Result<IrLightmapPage> lightmap_page_from_rgb8(std::size_t width, std::size_t height,
                                                         std::span<const std::uint8_t> bytes);
// A page from sRGB bytes with an overbright shift (its low five bits count):
// shifted channels past 255 are scaled so the brightest is 255, then decoded
// to linear.
platform::Result<IrLightmapPage> lightmap_page_from_srgb8(std::size_t width, std::size_t height,
                                                          std::span<const std::uint8_t> bytes,
                                                          std::uint32_t shift);

// Every bump plane and style layer holds width * height texels, and no
// style number appears twice.
platform::Status check_lightmap_tile(const IrLightmapTile& tile, std::size_t width,
                                     std::size_t height);

struct LightmapRaster {
    std::vector<Rgbf> texels;
    std::vector<std::uint8_t> covered;  // 1 = painted
    std::size_t width = 0;
    std::size_t height = 0;

    LightmapRaster() = default;
    // Both lists sized width * height, unpainted and black.
    LightmapRaster(std::size_t w, std::size_t h);
};

// Paints a triangle given by three (u, v) corners in the page's 0..1 space
// and one colour per corner; texel centres up to 0.75 texel outside the
// triangle are painted too. An empty raster is left alone.
void rasterize_lightmap_triangle(LightmapRaster& raster, const std::array<std::array<float, 2>, 3>& uv,
                                 const std::array<Rgbf, 3>& colours);

// The same painting for the rows first_row up to end_row only: every
// triangle painted into every band of rows in turn, in one order, leaves
// the raster as painting them whole does.
void rasterize_lightmap_triangle_rows(LightmapRaster& raster, const std::array<std::array<float, 2>, 3>& uv,
                                      const std::array<Rgbf, 3>& colours, std::size_t first_row, std::size_t end_row);

// Grows the painted area by one texel ring per pass.
void dilate_lightmap(LightmapRaster& raster, std::uint32_t passes);

}  // namespace zemt::bake
