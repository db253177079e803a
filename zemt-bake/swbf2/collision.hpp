#pragma once
// Model collision: collision meshes ("coll": vertex positions and the
// polygons stored in the leaves of a tree) and primitives ("prim": spheres,
// cylinders and boxes with transforms), and the corner points of the convex
// hull a primitive stands for. Nothing here reports: unreadable parts are
// absent.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/swbf2/ucfb.hpp"

namespace zemt::bake::swbf2 {

struct CollisionMesh {
    std::string name;
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::vector<std::uint16_t>> polygons;  // at least three indices each, all below vertices.size()
    std::uint8_t mask = 255;
    bool operator==(const CollisionMesh&) const = default;
};

// The tree of a collision mesh is read this many levels below its "TREE".
inline constexpr int kCollisionTreeMaxDepth = 64;

// A "coll" chunk's payload; none without a "NAME", an "INFO" vertex count,
// a position or a polygon.
std::optional<CollisionMesh> read_swbf2_collision_mesh(Bytes payload);

enum class PrimitiveShape : std::uint8_t { Sphere = 0, Cylinder = 1, Box = 2 };

struct Swbf2Primitive {
    std::string name;
    std::string parent;
    PrimitiveShape shape = PrimitiveShape::Box;
    std::array<float, 3> dims{};  // sphere: radius; cylinder: radius, half-height; box: half-extents
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};  // m0 .. m8 as stored
    std::array<float, 3> position{};
    std::uint8_t mask = 255;
    bool operator==(const Swbf2Primitive&) const = default;
};

// A "prim" chunk's payload: one primitive per "NAME" with the "PRNT",
// "XFRM", "DATA" and "MASK" after it, those whose dims are all 0 or less
// left out.
std::vector<Swbf2Primitive> read_swbf2_primitives(Bytes payload);

// The hull corners of a primitive, moved by its transform: a box's eight
// corners (x fastest, minus before plus), or for a cylinder or sphere a
// prism of `sides` sides (at least 4) whose polygon encloses the circle.
std::vector<std::array<float, 3>> primitive_hull_points(const Swbf2Primitive& primitive, std::uint32_t sides);

}  // namespace zemt::bake::swbf2
