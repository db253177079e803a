#pragma once
// The minimap pass: the finished level drawn from straight above into a plan
// picture (the highest surface per pixel, its height and coverage), graded
// and shaded, with one soft overlay mask per group of sites.
//
// World x runs along the columns and world z down the rows (row 0 at the
// smallest z); heights are world y.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/assemble/minimap_textures.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake {

// The figures of the pass for the bake report.
struct MinimapStats {
    std::uint64_t png_bytes = 0;
    std::uint64_t triangles = 0;
    std::uint64_t overlays = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t supersample = 0;
    bool trimmed = false;
    bool operator==(const MinimapStats&) const = default;
};

struct MinimapOutcome {
    Minimap minimap;
    MinimapStats stats;
};

// One triangle the raster draws.
struct MinimapTriangle {
    std::uint32_t i0 = 0, i1 = 0, i2 = 0;
    std::uint32_t material = 0;
    float top_y = 0.0f;     // the highest y of its vertices
    float normal_y = 0.0f;  // y of its unit normal
    bool operator==(const MinimapTriangle&) const = default;
};

struct MinimapView {
    Rect bounds;
    float pixels_per_unit = 0.0f;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool trimmed = false;
    bool operator==(const MinimapView&) const = default;
};

// The triangles of the opaque or depth-writing batches that have area seen
// from above and do not face clearly downward, sorted highest first (stable,
// equal tops in batch order). Ranges and indices out of range are skipped.
std::vector<MinimapTriangle> minimap_triangles(const Level& level);

// The triangles of the sorted list that change no sample of the raster, one
// flag each: those whose corners (positions, in order) and height bias an
// earlier triangle of the list repeats exactly, that earlier one of a
// material that writes every sample its height passes (no alpha test, not
// alpha blended). The earlier one leaves each sample it covers at least as
// high as the repeat would draw it, and an equal height keeps what was drawn
// first, so the raster is the same without the repeats. None is marked when
// some height is not a finite number within 1e30.
std::vector<std::uint8_t> minimap_raster_repeats(const Level& level, const std::vector<MinimapTriangle>& triangles);

// The same for the overlays' floor pass: the triangles whose positions an
// earlier walkable triangle (normal y at least 0.6) repeats exactly; that one
// has already set every mask sample the repeat would.
std::vector<std::uint8_t> minimap_floor_repeats(const Level& level, const std::vector<MinimapTriangle>& triangles);

// The view around the triangles (their centroid area trimmed by 0.25 % at
// each end of both axes), grown to 96 units around every spawn and by a 1 %
// margin; none when the triangles span no area. Fails when the picture would
// be over 16384 pixels a side, which no level reader takes.
platform::Result<std::optional<MinimapView>> choose_minimap_view(const Level& level,
                                                                 const std::vector<MinimapTriangle>& triangles,
                                                                 std::uint32_t resolution);

// The supersampling factor kept for a picture: the option when it is at
// least 2, lowered while ss^2 x width x height exceeds 4096^2 (1 when even 2
// does not fit), else 1.
std::uint32_t minimap_supersample(std::uint32_t option, std::uint32_t width, std::uint32_t height);

// Rows per raster chunk for a sample height and pool size: about four chunks
// per thread, at least 8 rows.
std::uint32_t minimap_chunk_rows(std::uint64_t sample_rows, unsigned threads);

// The raster's texture fetch at coordinates (u, v): tx = width x u - 0.5,
// ty = height x v - 0.5, the four texels around (floor(tx), floor(ty)) as
// sample_texel reads them (wrapped or clamped), blended along x on both rows,
// then along y.
std::array<float, 4> minimap_bilinear(const TexelImage& image, float u, float v, bool wrap);

// Draws the level's plan: none when the resolution is 0 or nothing is seen
// from above; an error when a texture or the lightmap does not decode, a PNG
// does not encode or the picture would be too large. The raster runs on a
// thread of its own that hands row chunks to the pool; a fault there is
// raised again after the join as the internal fault "minimap raster".
// progress gets fractions 0 to 1.
platform::Result<std::optional<MinimapOutcome>> raster_minimap(const Level& level, std::vector<RgbaImage> previews,
                                                               const MinimapOptions& options,
                                                               const std::function<void(float)>& progress);

namespace testing {
// Called with each chunk's index before the chunk is drawn (tests make a
// chunk fail through it); empty for none.
void set_minimap_chunk_hook(std::function<void(std::size_t)> hook);
// Off: every chunk walks the whole triangle list, as a level too large for
// the per-chunk lists does (tests compare the two); on by default.
void set_minimap_chunk_lists(bool on);
// Off: the raster and the floor pass draw the repeated triangles too (tests
// compare the two); on by default.
void set_minimap_repeat_skip(bool on);
// Off: every triangle looks at every sample of its box, in the raster as a
// level with a height that is not a finite number within 1e30 does, and in
// the overlays' floor pass (tests compare the two); on by default, when the
// raster passes over the tiles a triangle cannot rise above and the floor
// pass over the tiles left with no sample a site could mark.
void set_minimap_floors(bool on);
// The samples the raster has looked at so far in this process (every sample
// of every drawn triangle's box within its chunk but those of the tiles
// passed over), for tests that bound the raster's work.
std::uint64_t minimap_samples_visited();
// The same for the overlays' floor pass: the mask samples of the tiles its
// triangles' boxes meet, but those of the tiles passed over.
std::uint64_t minimap_floor_samples_visited();
}  // namespace testing

}  // namespace zemt::bake
