#pragma once
// Sun visibility: for every texel of the level's first lightmap, and for
// every cell of its light grid, how much of a small disc around the sun it
// sees, as one byte (0 in shadow, 255 in full sun).
//
// The lightmap plane: the level's triangles are rasterised into the
// lightmap's texel grid by their lightmap coordinates (the last triangle
// covering a texel centre wins; they are walked from the last, so each texel
// is written once), each covered texel traces four rays towards
// the sun, and five dilation passes spread values into the texels no
// triangle covers. Level space, y up. Bands of rows and chunks of texels or
// cells run on the pool, each writing only its own part.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/bake/sky_visibility.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-trace/world.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake {

// One texel as the rasteriser leaves it: covered when a triangle covers its
// centre, with the surface's position and unit normal there.
struct SunTexel {
    std::uint32_t covered = 0;
    Vec3 position;
    Vec3 normal;
    bool operator==(const SunTexel&) const = default;
};

// Rows of a rasteriser band: at least 4, about four bands per pool thread.
std::uint32_t sunvis_band_rows(std::uint32_t height, unsigned threads);

// The work of a rasterisation: texels whose weights and normal were worked
// out (each at most once per triangle, and a texel settled once is not
// visited again), single-weight probes that found the triangles' spans on
// their rows, and rows given up (below).
struct SunRasterCounts {
    std::uint64_t visits = 0;
    std::uint64_t probes = 0;
    std::uint64_t rows_given_up = 0;
};

// Fills `texels` (width * height, all uncovered) from every whole triangle of
// `indices` in order: its corners at (lm_u * width, lm_v * height); twice
// its signed area under 0.001 in magnitude covers nothing; a texel centre
// with no negative barycentric weight (edges count) takes the weighted
// position and the normalised weighted normal, overwriting earlier
// triangles; a normal that does not normalise leaves the texel as it was.
// Triangles naming a vertex past the list, or with corners that are not
// finite, are passed over. Bounded work: a row that meets 64 texels per
// column whose weighted normal does not normalise leaves the rest of its
// uncovered texels uncovered, counted in rows_given_up.
SunRasterCounts sunvis_rasterize(std::uint32_t width, std::uint32_t height, std::span<const Vertex> vertices,
                                 std::span<const std::uint32_t> indices, std::span<SunTexel> texels);

// The same for the rows first_row up to end_row of the plane only: `rows`
// holds (end_row - first_row) * width texels, row first_row first.
SunRasterCounts sunvis_rasterize_rows(std::uint32_t width, std::uint32_t height, std::uint32_t first_row,
                                      std::uint32_t end_row, std::span<const Vertex> vertices,
                                      std::span<const std::uint32_t> indices, std::span<SunTexel> rows);

// One dilation pass: a covered texel copies its value; an uncovered one with
// a covered texel among its eight neighbours takes the largest of their
// values and becomes covered; any other copies its own. Reads one buffer
// pair and writes the other.
void sunvis_dilate(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> values_in,
                   std::span<const std::uint8_t> covered_in, std::span<std::uint8_t> values_out,
                   std::span<std::uint8_t> covered_out);

// Switches off the colliders that must not cast sun shadows: those flagged
// sky or nodraw, and those of glass breakables.
void disable_sun_blockers(const Sim& sim, ColliderSwitch& guard);

// The sun direction of the first lighting profile that has a sun, made unit;
// none without one or when it does not normalise.
std::optional<Vec3> level_sun_direction(const Level& level);

// Four unit directions around the unit sun direction d, tilted by about
// 0.026 radians towards the diagonals of a frame around it (reference axis
// +y, or +x when |d.y| > 0.9).
std::array<Vec3, 4> sun_rays(Vec3 d);

// The byte of four rays: round(escaped / 4 * 255).
std::uint8_t sun_byte(std::uint32_t escaped);

// Per texel record: uncovered keeps its byte; a normal facing away from d
// (normal . d <= 0) gives 0; else the four rays from position + normal to
// where they leave lo..hi. Chunks on the pool; out has one byte per record.
void texel_sun_visibility(std::span<const SunTexel> texels, Vec3 d, const std::array<Vec3, 4>& rays, Vec3 lo,
                          Vec3 hi, const trace::SimWorld& world, std::span<std::uint8_t> out);

// Per light-grid cell i (x = i mod nx, y = i / nx mod ny, z = i / (nx ny)):
// the four rays from origin + step * (x, y, z) + (0, 1, 0). out has one byte
// per cell.
void cell_sun_visibility(Vec3 origin, Vec3 step, GridDims dims, const std::array<Vec3, 4>& rays, Vec3 lo, Vec3 hi,
                         const trace::SimWorld& world, std::span<std::uint8_t> out);

// The lightmap plane's values after the rays and the five dilation passes;
// `covered` counts the texels the rasteriser covered and `lit` those of them
// above 7; `mean` is the integer mean over them. The plane is rasterised and
// traced in slabs of rows (about a million texels each), so the texel
// records of a large lightmap never all exist at once.
struct SunPlane {
    std::vector<std::uint8_t> values;
    std::uint64_t covered = 0;
    std::uint64_t lit = 0;
    std::uint64_t mean = 0;
    std::uint64_t rows_given_up = 0;
};
SunPlane sun_plane_values(std::uint32_t width, std::uint32_t height, std::span<const Vertex> vertices,
                          std::span<const std::uint32_t> indices, Vec3 d, Vec3 lo, Vec3 hi,
                          const trace::SimWorld& world);

// Whether the plane is dropped: covered > 0 and covered * 0.01 > lit.
bool sun_plane_dropped(std::uint64_t covered, std::uint64_t lit);

// The "sun visibility" stage: the lightmap plane and the light-grid plane,
// each when the level has one without a sun plane yet, with the blockers
// switched off around the rays; their notes.
void sun_visibility_stage(Level& level, trace::SimWorld& world, BakeStats& stats, StageProgress& progress);

}  // namespace zemt::bake
