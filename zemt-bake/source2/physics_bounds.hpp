#pragma once
// The collision of a compiled resource (its PHYS block) and the box a
// physics record fills, placed by an entity's transform or as it stands.

#include <array>
#include <optional>

#include "platform/error.hpp"
#include "zemt-bake/source2/phys.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt/level/types.hpp"

namespace zemt::bake::source2 {

// A 3 x 4 matrix row by row: (x, y, z) goes to
// (m0 x + m1 y + m2 z + m3, m4 x + m5 y + m6 z + m7, m8 x + m9 y + m10 z + m11).
using PhysicsTransform = std::array<float, 12>;

// read_source2_physics over the resource's PHYS block; the block's error
// ("no PHYS block", or its parse failure) as it stands.
platform::Result<Source2Physics> read_resource_physics(const Resource& resource);

// The box around every hull vertex, then every mesh vertex, each mapped
// through the transform when there is one; none without vertices.
std::optional<Aabb> physics_bounds(const Source2Physics& physics, const std::optional<PhysicsTransform>& transform);

}  // namespace zemt::bake::source2
