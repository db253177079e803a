#pragma once
// Pieces of the small levels the minimap tests draw: a material's kind, and a
// material of one texture whose preview the raster reads.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "zemt-bake/assemble/minimap.hpp"

namespace minimaptest {

inline zemt::MaterialKind kind_of(std::optional<zemt::AlphaTest> test, zemt::BlendMode blend, bool offset) {
    zemt::MaterialKind k;
    k.alpha_test = test;
    k.blend = blend;
    k.depth_write = true;
    k.polygon_offset = offset;
    return k;
}

// Adds a material of its own texture, `img` its preview; returns its index.
inline std::uint32_t add_material(zemt::Level& level, std::vector<zemt::bake::RgbaImage>& previews,
                                  zemt::bake::RgbaImage img, zemt::MaterialKind kind = {}) {
    zemt::Material m;
    m.texture = static_cast<std::uint32_t>(level.textures.size());
    m.kind = kind;
    level.textures.push_back(
        zemt::Image{img.width, img.height, zemt::ImageEncoding::Rgba8, zemt::ColorSpace::Srgb, 1, 1, {}});
    previews.push_back(std::move(img));
    level.geometry.materials.push_back(m);
    return static_cast<std::uint32_t>(level.geometry.materials.size() - 1);
}

}  // namespace minimaptest
