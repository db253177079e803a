#pragma once
// Light from a Source map's leaf ambient cubes: the world sampled on a
// regular grid for the level's light grid, and one point lit for things
// placed in the world (its ambient cube, and whether it sees the sun).

#include <array>
#include <optional>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/source/bsp_query.hpp"
#include "zemt-bake/source/vbsp.hpp"

namespace zemt::bake::source {

// The most cells of a grid, and of one of its columns' cross-sections.
inline constexpr std::uint64_t kLightGridMaxCells = 2000000;
inline constexpr std::uint64_t kLightGridMaxCrossSection = 16384;

// The most plane tests of the walk that finds every grid point's leaf: about 64 for
// each point of the largest grid, what walking every point alone down a tree
// 64 deep would take. Walked together, points share their tests, so real
// trees stay well under it; a tree built to part the points at every node of
// a long chain could take points x nodes.
inline constexpr std::uint64_t kLightGridMaxPlaneTests = std::uint64_t{1} << 27;

// What the grid's tree walk may cost (in) and cost (out): planes tested, and
// the grid points it left without a leaf when it stopped at its budget (0
// otherwise).
struct LightGridWork {
    std::uint64_t max_plane_tests = kLightGridMaxPlaneTests;
    std::uint64_t plane_tests = 0;
    std::uint64_t cells_left = 0;
};

// The world box's two corners in either order (Source axes); none without
// leaf ambient data, with a corner that is not finite, or when no cell
// finds light. `work`, when given, receives the walk's cost.
std::optional<IrLightGrid> build_source_light_grid(const Vbsp& map, const BspVec3& a, const BspVec3& b,
                                                   LightGridWork* work = nullptr);

struct SunLight {
    BspVec3 direction{};  // toward the sun, as given
    BspVec3 colour{};
    bool operator==(const SunLight&) const = default;
};

struct PointLighting {
    std::optional<AmbientColours> ambient;
    std::optional<SunLight> sun;  // only when the point sees it
};

PointLighting source_light_at_point(const Vbsp& map, const BspVec3& point, const std::optional<SunLight>& sun);

}  // namespace zemt::bake::source
