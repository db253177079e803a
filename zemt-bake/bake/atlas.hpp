#pragma once
// The lightmap atlas: every lightmap page of the scene packed into one
// power-of-two image with 4-texel borders that repeat each page's edge, one
// fullbright cell for surfaces without a lightmap, and one plane per light
// style, band-1 direction, sun visibility and bump basis when the pages have
// them. When the atlas outgrows the side the options allow, every page and
// tile is halved and the pages are packed again.
//
// Planes are row-major, texel (x, y) at element y * width + x.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt/level/lightmaps.hpp"

namespace zemt::bake {

// Where a page's content lies in the atlas: x, y are the atlas coordinates of
// its first content texel; its padded cell begins 4 texels up and left.
struct AtlasPlacement {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool operator==(const AtlasPlacement&) const = default;
};

struct AtlasStylePlane {
    std::uint8_t style = 0;
    std::vector<Rgbf> texels;
    bool operator==(const AtlasStylePlane&) const = default;
};

struct LightmapAtlas {
    // One per page in page order, then the fullbright cell.
    std::vector<AtlasPlacement> placements;
    std::vector<Rgbf> texels;            // zero where no page lies
    std::vector<AtlasStylePlane> styles;  // ascending by style number, zero-filled
    std::optional<std::vector<std::array<std::uint8_t, 9>>> l1;  // filled with 128
    std::optional<std::vector<std::uint8_t>> sun_visibility;     // filled with 255
    std::optional<std::array<std::vector<Rgbf>, 3>> bump;        // zero-filled
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t fullbright_cell = 0;  // index in placements (the page count)
    float gain = 1.0f;
    LightmapEncoding encoding = LightmapEncoding::LinearHdr;
    bool operator==(const LightmapAtlas&) const = default;
};

// The largest atlas side a level can store.
inline constexpr std::uint64_t kAtlasSideCap = 16384;
// The smallest side the fit loop allows.
inline constexpr std::uint32_t kAtlasSideMin = 256;
// The light-style layers a lightmap holds.
inline constexpr std::size_t kAtlasStyleLayers = 3;

// The padded extent of a page side: s raised to a multiple of 4, plus 8
// (saturating far beyond any atlas).
std::uint64_t atlas_pad(std::uint64_t s);

// Just the layout of a pack: the placements and the atlas size.
struct AtlasLayout {
    std::vector<AtlasPlacement> placements;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool operator==(const AtlasLayout&) const = default;
};
AtlasLayout layout_lightmap_atlas(std::span<const IrLightmapPage> pages);

// Packs the pages and fills every plane. Tiles past the page count are left
// out. Errors: a tile that fails its check ("lightmap tile {}: {}") and more
// than three distinct light styles.
platform::Result<LightmapAtlas> pack_lightmap_atlas(std::span<const IrLightmapPage> pages,
                                                    std::span<const IrLightmapTile> tiles, float gain,
                                                    LightmapEncoding encoding);

// Halving: max(1, w / 2) x max(1, h / 2), each output texel from the four
// source texels at columns min(w - 1, 2x), min(w - 1, 2x + 1) and rows
// min(h - 1, 2y), min(h - 1, 2y + 1).
std::vector<Rgbf> halve_texel_plane(std::span<const Rgbf> texels, std::size_t width, std::size_t height);
IrLightmapPage halve_lightmap_page(const IrLightmapPage& page);
// The tile's planes halved for a page of the given (old) size.
IrLightmapTile halve_lightmap_tile(const IrLightmapTile& tile, std::size_t width, std::size_t height);

// The "atlas" stage: packs the scene's pages, halving pages and tiles until
// the atlas fits max(lightmap_atlas, 256) (at most 16384) on a side. None
// when there are no pages. Appends the halving note to the stats; an atlas
// that still passes 16384 on a side is an error.
platform::Result<std::optional<LightmapAtlas>> fit_lightmap_atlas(std::vector<IrLightmapPage> pages,
                                                                  std::vector<IrLightmapTile> tiles,
                                                                  float gain, LightmapEncoding encoding,
                                                                  std::uint32_t lightmap_atlas,
                                                                  BakeStats& stats);

}  // namespace zemt::bake
