#pragma once
// Sky visibility: a coarse grid of cell points over the played area, each
// holding how much of the upper hemisphere it sees, as the share of 32 rays
// that leave the area without striking a collider (0 enclosed, 255 open sky).
// Cells whose test box starts in solid take the best value of their open face
// neighbours.
//
// Level space, y up. The cell work runs on the pool, one z layer of cells per
// task; the trace world is only read while it runs. The stage switches the
// sky and nodraw colliders off around the work and on again on every way out.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-trace/world.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake {

// Cells a grid may hold before its step widens.
inline constexpr std::uint64_t kSkyVisMaxCells = 250000;
// The widest side of a grid's picture (nx, or ny * nz): what a level reader takes.
inline constexpr std::uint64_t kSkyVisMaxSide = 16384;
inline constexpr float kSkyVisFirstStep = 64.0f;
inline constexpr std::size_t kSkyRayCount = 32;

// How far a ray from p along d runs before it leaves the box lo..hi: over the
// axes where |d| is at least 1e-6, the least of max((lo - p) / d, (hi - p) / d);
// infinity when no axis counts; never below 0. Sky and sun rays both use it.
float ray_exit_distance(Vec3 p, Vec3 d, Vec3 lo, Vec3 hi);

// The 32 ray directions, y up: a golden-angle spiral over the upper
// hemisphere whose density follows the cosine from the zenith.
std::array<Vec3, kSkyRayCount> sky_ray_directions();

// The cell points of a grid: cell (x, y, z) is origin + step * (x, y, z) and
// has the index x + nx * (y + ny * z).
struct SkyGridPlan {
    Vec3 origin;
    float step = 0.0f;
    GridDims dims;
    std::uint64_t cells() const { return std::uint64_t{dims.x} * dims.y * dims.z; }
};

// The grid over the region lo..hi: the step starts at 64 and grows by half
// while the grid holds more than 250,000 cells, or its picture would be wider
// or taller than 16384, and the step is within the largest extent; one step
// to spare below the region. None when the region is not finite.
std::optional<SkyGridPlan> plan_sky_grid(Vec3 lo, Vec3 hi);

// The cells of z layer `z` of the grid: values and solid hold that layer's
// nx * ny cells. A cell whose box of half extents `half`, hanging below the
// cell point (its top face through the point), starts in solid is marked
// solid and keeps 0; any other cell gets round(escaped / 32 * 255), a ray
// escaping when it leaves the region lo..hi without a hit.
void sky_visibility_cells(const trace::SimWorld& world, const SkyGridPlan& grid, Vec3 half,
                          std::span<const Vec3, kSkyRayCount> dirs, Vec3 lo, Vec3 hi, std::uint32_t z,
                          std::span<std::uint8_t> values, std::span<std::uint8_t> solid);

// Gives every solid cell the largest value among its six face neighbours
// inside the grid that are not solid, read from `source` (a copy of the
// values taken before), or 0 when there is none; open cells keep theirs. One
// pass: a solid cell walled in by solid cells stays 0. Z layers on the pool.
void skyvis_fill_solid(GridDims dims, std::span<const std::uint8_t> solid, std::span<const std::uint8_t> source,
                       std::span<std::uint8_t> values);

// The values of a whole grid: every layer through sky_visibility_cells on
// the pool, then the fill of solid cells. The caller switches colliders.
std::vector<std::uint8_t> sky_visibility_values(const trace::SimWorld& world, const SkyGridPlan& grid,
                                                std::span<const Vec3, kSkyRayCount> dirs, Vec3 lo, Vec3 hi);

// A grey picture of one byte a texel in row order: (v, v, v, 255).
RgbaImage grey_picture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> values);

// The grid's picture: nx wide, ny * nz high, cell (x, y, z) at column x, row
// z * ny + y, grey (v, v, v, 255).
RgbaImage sky_visibility_picture(GridDims dims, std::span<const std::uint8_t> values);

// The report row of a grid: per spawn the cell nearest (x, y + 32, z),
// rounded and clamped into the grid, read as value / 255; the share of
// spawns above 0.25 and their mean (both 0 without spawns).
SkyVisStat sky_visibility_stat(const SkyGridPlan& grid, std::span<const std::uint8_t> values,
                               std::span<const Spawn> spawns, std::uint64_t image_bytes);

// Colliders switched off for a pass and on again when the guard goes: only
// the ones that were on, so every collider ends as it was.
class ColliderSwitch {
public:
    explicit ColliderSwitch(trace::SimWorld& world) : world_(world) {}
    ColliderSwitch(const ColliderSwitch&) = delete;
    ColliderSwitch& operator=(const ColliderSwitch&) = delete;
    ~ColliderSwitch() { restore(); }
    // Switches collider i off when it is on, remembering it.
    void off(std::uint32_t i);
    // Switches the remembered colliders on again.
    void restore();
    const std::vector<std::uint32_t>& switched() const { return switched_; }

private:
    trace::SimWorld& world_;
    std::vector<std::uint32_t> switched_;
};

// Switches off every collider of the level flagged sky or nodraw.
void disable_sky_and_nodraw(const Sim& sim, ColliderSwitch& guard);

// The "sky visibility" stage: the grid over the played area, the traces with
// the sky and nodraw colliders off, the picture as PNG into the level's
// lighting and the report row; its notes. Nothing without colliders.
void sky_visibility_stage(Level& level, trace::SimWorld& world, BakeStats& stats, StageProgress& progress);

}  // namespace zemt::bake
