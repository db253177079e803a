#pragma once
// The Halo 2 light grid that lights models: a regular lattice over the
// scene's bounds, each point given the lightmap colour of the lightmapped
// floor beneath it (the highest within 24 units above it), those colours
// spread into the points with no floor under them, and each point's view of
// the sun traced against the collision; then encoded as an
// ambient-plus-directional grid in the lightmaps' 8-bit gamma encoding.
//
// The lattice is in level axes (Y up): lattice point (x, y, z) is the game
// point (x, -z, y). The floor index and the meshes it is built from stay in
// game axes (Z up).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt/level/lighting.hpp"

namespace zemt::bake::halo2 {

// The floor index's cell side, and the most cells a triangle may touch.
inline constexpr float kFloorCell = 128.0f;
inline constexpr std::uint64_t kFloorTriangleCells = 4096;
// The most cell entries the whole index holds (512 MiB of them, some 3 times
// what a generated map of 400,000 vertices tiling half a million units
// square makes): a triangle that would pass it is left out, as an oversized
// one is.
inline constexpr std::uint64_t kFloorIndexMostEntries = std::uint64_t{1} << 27;
// A floor this far above a lattice point still counts as beneath it.
inline constexpr float kFloorAllowance = 24.0f;
// The lattice's first step and its limits.
inline constexpr float kGridFirstStep = 128.0f;
inline constexpr std::uint64_t kGridMaxX = 16384;
inline constexpr std::uint64_t kGridMaxSlice = 16384;  // ny * nz
inline constexpr std::uint64_t kGridMaxPoints = 262144;

inline constexpr std::string_view kNoFloorNote = "no lightmapped floor: no light grid for models";
inline constexpr std::string_view kNoCellNote = "no grid cell stands over a lightmapped floor: no light grid";

// One lightmapped triangle: its corners' lightmap coordinates and game-axis
// positions, and its page.
struct FloorTriangle {
    std::array<Vec2f, 3> uv{};
    std::array<Vec3f, 3> position{};
    std::uint32_t page = 0;
    bool operator==(const FloorTriangle&) const = default;
};

// The cells an index is built for: every (x, y) with x in `x` and y in `y`
// (in any order, repeats allowed).
struct FloorCells {
    std::vector<std::int32_t> x, y;
};

// The lightmapped triangles and, per 128-unit cell of the game's x-y plane
// (the floor of x / 128 and of y / 128), the triangles whose x-y rectangle
// touches it, in the order they were added. The lists are one flat run,
// cell after cell, filled after counting: a table of every cell of the
// touched cells' rectangle when it is not much larger than the run, else
// the touched cells' keys in ascending order, found by halving. An index
// built for a set of cells (`FloorCells`) keeps only their lists, in a
// table of the set found by halving each coordinate; every other cell reads
// as empty.
class FloorIndex {
public:
    std::vector<FloorTriangle> triangles;

    // The triangles listed in cell (x, y); empty for a cell none touches.
    std::span<const std::uint32_t> cell(std::int32_t x, std::int32_t y) const;
    // How many cells (of those kept) some triangle touches.
    std::size_t touched_cells() const { return touched_; }
    // Whether the cells are a table of their rectangle (else a key list or
    // a table of a chosen set).
    bool dense() const { return keys_.empty() && set_x_.empty() && !starts_.empty(); }

private:
    friend FloorIndex build_floor_index(std::span<const IrFace> faces, const FloorCells* only);
    std::vector<std::uint32_t> entries_;  // triangle numbers, cell after cell
    // Cell i's list is entries_[starts_[i], starts_[i + 1]): i numbers the
    // table's cells (x - x0) * rows_ + (y - y0), or the keys in keys_, or
    // the set's cells (x's place in set_x_) * set_y_.size() + (y's place).
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint64_t> keys_;
    std::vector<std::int32_t> set_x_, set_y_;  // ascending, no repeats
    std::int64_t x0_ = 0, y0_ = 0, columns_ = 0, rows_ = 0;
    std::size_t touched_ = 0;
};

// The key of cell (x, y).
std::uint64_t floor_cell_key(std::int32_t x, std::int32_t y);
// The cell number of a coordinate: floor(v / 128) as i32, saturating, NaN 0.
std::int32_t floor_cell_of(float v);

// Every whole triangle of every lightmapped face, in order; a triangle with
// a coordinate that is not finite, or whose rectangle touches more than
// 4,096 cells, is left out. With `only`, the triangles and the choice of
// those left out are the same, and only the lists of the cells it names are
// kept: each as the whole index has it.
FloorIndex build_floor_index(std::span<const IrFace> faces, const FloorCells* only = nullptr);

// The colour of the highest floor under game point q that lies no more than
// 24 units above it (of equal heights the first in the cell's list), on a
// page in the list; none without one.
std::optional<Rgbf> sample_floor(const FloorIndex& index, const Vec3f& q, std::span<const IrLightmapPage> pages);

// The page's bilinear colour at (u, v), each clamped to [0, 1] first; black
// for a page without texels across.
Rgbf sample_lightmap_bilinear(const IrLightmapPage& page, float u, float v);

// Texel (x, y) (each clamped into the page) weighted by its incident
// direction d of the directional plane: max(d.z, 0) + 1 - |d|, unclamped;
// unweighted without the plane; black past the texels.
Rgbf lightmap_texel_weighted(const IrLightmapPage& page, std::int64_t x, std::int64_t y);

// The lattice over a box: its step and its points along each axis.
struct GridLattice {
    float step = kGridFirstStep;
    std::array<std::uint32_t, 3> dims{};
    bool operator==(const GridLattice&) const = default;
};

// The step over a box of these extents (lattice axes, finite and positive):
// 128, grown by half until nx <= 16,384, ny * nz <= 16,384 and the total
// <= 262,144, the counts floor(extent / step) + 1 compared in double so an
// extent past what a count holds only grows the step.
GridLattice choose_grid_lattice(const Vec3f& extent);

// The sun the grid traces: direction (level axes), colour and intensity.
struct GridSun {
    Vec3f direction{};
    Vec3f colour{};
    float intensity = 0.0f;
};

// The scene's view the grid reads: its faces, its collider hulls (game
// axes) and its bounds (game axes: lower then upper corner).
struct GridScene {
    std::span<const IrFace> faces;
    std::span<const IrMeshHull> hulls;
    std::array<Vec3f, 2> bounds{};
};

// What one grid build did: the lattice points it sampled the floor under
// and the sun rays it traced.
struct GridWork {
    std::uint64_t sampled = 0;
    std::uint64_t traced = 0;
};

// The encoded grid, or none: without a lightmapped floor (noted), for a box
// that is flat or not finite, when no point stands over a floor (noted) and
// when the encoder gives none. A grid is noted with its size, step, the
// share of points over a floor and whether the sun was traced. Every point
// is floor-sampled first; the trace world is built and the sun traced only
// when some point stands over a floor, that is only for a grid kept.
std::optional<LightGrid> build_halo2_light_grid(const GridScene& scene, std::span<const IrLightmapPage> pages,
                                                const std::optional<GridSun>& sun, BakeStats& report,
                                                GridWork* work = nullptr);

}  // namespace zemt::bake::halo2
