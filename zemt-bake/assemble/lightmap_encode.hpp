#pragma once
// The lightmap atlas into the level's one lightmap record: every texel plane
// becomes a block-compressed image of the atlas size with one mip level.
// Float planes are BC7 of the rounded bytes (Gamma8 atlases, sRGB colour
// space) or BC6H of the floats (LinearHdr, linear); the band-1 direction
// planes are BC7 and sun visibility BC4, both linear.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/bake/atlas.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt/level/image.hpp"
#include "zemt/level/level.hpp"
#include "zemt/level/lightmaps.hpp"

namespace zemt::bake {

// The bytes of a Gamma8 plane: every channel clamped to 0..1 (NaN as 0),
// times 255, rounded to nearest; three bytes a texel.
std::vector<std::uint8_t> gamma8_plane_bytes(std::span<const Rgbf> texels);

// An uncompressed RGBA8 image (alpha 255, one mip, one layer) of RGB8
// texels; fewer than width x height texels is "lightmap plane is the wrong
// size", more are accepted.
platform::Result<Image> lightmap_byte_plane_image(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgb8);

// One float plane of the atlas as an image of the atlas size, by the atlas's
// encoding (Gamma8, else LinearHdr).
platform::Result<Image> encode_lightmap_plane(const LightmapAtlas& atlas, std::span<const Rgbf> texels);

// The whole atlas: colour, styles, band-1 planes, sun visibility, bump
// basis, gain and encoding. Any failing plane fails the whole record.
platform::Result<Lightmap> encode_lightmap_atlas(const LightmapAtlas& atlas);

// The note on what an atlas holds beyond plain colour ("lightmap: 8-bit
// gamma pages; 3 bump basis planes; light style layers 1, 2"), or none.
std::optional<std::string> lightmap_note(const LightmapAtlas& atlas);

// The "lightmap encode" stage: with an atlas, its record becomes the
// level's one lightmap, with the report's lightmap row and note. An
// encoding error is returned (it ends assembly).
platform::Status lightmap_into_level(const std::optional<LightmapAtlas>& atlas, Level& level, BakeStats& stats,
                                     StageProgress& progress);

}  // namespace zemt::bake
