#pragma once
// Convex hulls and triangle meshes: the collider shapes of the simulation
// section, the hulls of prop models and the meshes of collision models.

#include <cstdint>
#include <vector>

#include "zemt/level/types.hpp"

namespace zemt {

// A convex shape given by its points and its faces. The faces' corner lists
// (indices into points) follow one another in loops; sizes gives the number of
// loops entries of each face, in face order. The lists are carried as stored:
// a sizes list may run past loops and indices may run past points, and users
// of a hull must cope with both.
struct Hull {
    std::vector<Vec3> points;
    std::vector<std::uint16_t> loops;
    std::vector<std::uint16_t> sizes;
    bool operator==(const Hull&) const = default;
};

// A triangle mesh: three indices into vertices per triangle. Indices are
// carried as stored and may run past the vertices.
struct Mesh {
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;
    bool operator==(const Mesh&) const = default;
};

}  // namespace zemt
