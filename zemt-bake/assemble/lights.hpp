#pragma once
// Lights derived from glowing surfaces: the triangles of materials with a
// positive surface light are gathered into patches (same material, centre
// within 96 units, normals within a dot of 0.7), one light per patch, placed
// just off its surface where a small box fits.
//
// Level space, y up. Runs on the calling thread; the box traces only read
// the world.

#include <cstdint>
#include <span>
#include <vector>

#include "zemt-trace/world.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake {

// Lights a level takes from its surfaces, the brightest by intensity x area.
inline constexpr std::size_t kMaxSurfaceLights = 256;

// A patch of emissive triangles as it grows: the sums of area x centroid,
// area x normal and area.
struct EmissivePatch {
    std::uint32_t material = 0;
    Vec3 weighted_centre;
    Vec3 weighted_normal;
    float area = 0.0f;
};

// The patches of the level's emissive batches, in creation order: batches in
// order (sky materials, materials without a positive surface light and
// ranges or materials out of bounds passed over), whole triangles of area
// above 0 in order, each joining the first patch that takes it.
std::vector<EmissivePatch> emissive_patches(const Geometry& geometry);

// clamp(0.35 * sqrt(area * intensity), 48, 1024).
float surface_light_radius(float area, float intensity);

// Where a patch's light goes: the first of 36 candidates (8 to 96 units along
// the normal, then below the centre, then above it) where a box of half
// extent 1 fits, else 8 units along the normal.
Vec3 place_surface_light(const trace::SimWorld& world, Vec3 centre, Vec3 normal);

// The lights of the level's glowing surfaces: one per patch in creation
// order, or the 256 with the largest intensity x area (a stable sort, equal
// keys in creation order) when there are more.
std::vector<Light> emissive_surface_lights(const Level& level, const trace::SimWorld& world);

}  // namespace zemt::bake
