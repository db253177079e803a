#pragma once
// Door lights: each door model borrows the lightmap of the floor it stands
// on, a lightmapped world triangle facing up or down under (or within 256
// units of) the door's centre and below its mid-height; its vertices get
// lightmap coordinates interpolated from the triangle's corners seen from
// above. Positions are in the game's axes (the third coordinate up).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::apex {

using Point2 = std::array<float, 2>;

// Weights of corners 0, 1, 2 at p; none when the doubled signed area is
// below 1e-9 in magnitude.
std::optional<std::array<float, 3>> barycentric_2d(const Point2& p, const std::array<Point2, 3>& t);
// The nearest point on the triangle's edges (ties to the edge 0-1, then
// 1-2, then 2-0).
Point2 closest_point_on_triangle_2d(const Point2& p, const std::array<Point2, 3>& t);

struct DoorSample {
    bool valid = false;
    Point2 centre{};
    float height = 0.0f;
};

struct FloorCandidate {
    std::uint64_t door = 0;
    std::array<Point2, 3> corners{};
    std::array<Point2, 3> corner_uv{};
    float distance = 0.0f;
    float floor_height = 0.0f;
    std::uint32_t page = 0;
};

// Appends the candidate of one door over one triangle (corners in the
// game's axes), if it is one.
void test_door_sample(std::uint64_t door, const DoorSample& sample, const std::array<Vec3f, 3>& corners,
                      const std::array<Point2, 3>& uv, std::uint32_t page, std::vector<FloorCandidate>& out);

// Lights the doors in place; answers how many found a floor.
std::uint64_t light_doors_from_floor(const IrModel& world, std::span<IrModel> doors);

}  // namespace zemt::bake::apex
