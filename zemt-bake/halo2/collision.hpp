#pragma once
// Halo 2 collision: the collision BSP of a structure BSP or of an instanced
// geometry definition, read as its planes, surfaces (convex polygons on a
// plane), the half-edges that link each surface's edges into a loop, and
// its vertices. Every surface's loop becomes a fan of triangles, grouped by
// a surface key (the footstep kind of its material, bit 0 for surfaces
// flagged so), and each group goes through the shared hull passes into
// convex hull colliders. Also the corners of the scenario's trigger boxes.
//
// Hulls stay in the game's axes, scaled.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/halo2/tags.hpp"
#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::halo2 {

// The field offsets of the four blocks in a structure BSP's collision BSP
// element and in an instanced geometry definition.
struct CollisionFields {
    std::uint64_t planes = 0;
    std::uint64_t surfaces = 0;
    std::uint64_t edges = 0;
    std::uint64_t vertices = 0;
};
inline constexpr CollisionFields kStructureCollision{8, 40, 48, 56};
inline constexpr CollisionFields kInstanceCollision{120, 152, 160, 168};

struct CollisionBsp {
    TagBlock planes;    // 16-byte elements
    TagBlock surfaces;  // 8-byte elements
    TagBlock edges;     // 12-byte elements
    TagBlock vertices;  // 16-byte elements
};

struct CollisionSurface {
    std::uint16_t plane = 0;  // bits 0-14 the plane, bit 15 the far side
    std::uint16_t first_edge = 0;
    std::uint16_t material = 0;
    std::uint8_t flags = 0;
    std::uint8_t breakable = 0;
    bool operator==(const CollisionSurface&) const = default;
};

// Surface flag bits: bit 2 sets bit 0 of the key, bit 4 leaves the surface out.
inline constexpr std::uint8_t kSurfaceKeyFlag = 1 << 2;
inline constexpr std::uint8_t kSurfaceExcluded = 1 << 4;
// The flag every collision hull carries.
inline constexpr ColliderKind kCollisionHullKind = ColliderKind::Mesh;

platform::Result<CollisionBsp> read_collision_bsp(TagView view, const CollisionFields& fields);

// None past the surface count or when its bytes cannot be read.
std::optional<CollisionSurface> read_collision_surface(const CollisionBsp& bsp, std::uint64_t s);
// The surface's plane normal, unit, turned for the far side; none for a
// plane past the list, unreadable or shorter than 1e-6.
std::optional<Vec3f> surface_plane_normal(const CollisionBsp& bsp, const CollisionSurface& surface);
// The vertex indices around surface s, by its half-edges; none when the
// walk leaves the edges, meets a negative edge, runs longer than the edge
// count or closes with fewer than three vertices.
std::optional<std::vector<std::int64_t>> surface_loop(const CollisionBsp& bsp, std::uint64_t s);
// Every vertex's position; (0, 0, 0) for one that cannot be read.
std::vector<Vec3f> collision_vertices(const CollisionBsp& bsp);

// The surface key of a material index (its low 16 bits).
using MaterialKey = std::function<std::uint32_t(std::uint32_t)>;

// The hull colliders of the BSP's surfaces, scaled: each group of one key,
// in ascending key order, with its small steps flattened on the shared
// vertex list and its plane groups merged into polygons and extruded. A
// surface whose loop cannot be walked or names a vertex outside the list
// adds one to `bad`.
std::vector<IrMeshHull> collision_bsp_colliders(const CollisionBsp& bsp, float scale, const MaterialKey& key,
                                                std::uint64_t& bad);

// The triangles the surfaces' fans give, by key, and the scaled vertex list
// they index (what collision_bsp_colliders hands to the hull passes).
struct CollisionSoup {
    std::vector<Vec3f> vertices;
    std::vector<std::pair<std::uint32_t, std::vector<std::array<std::uint32_t, 3>>>> groups;  // ascending key
};
CollisionSoup collision_soup(const CollisionBsp& bsp, float scale, const MaterialKey& key, std::uint64_t& bad);

// The eight corners of an oriented box, corner k at position + (k & 1)
// extent 0 along forward + (k >> 1 & 1) extent 1 along left + (k >> 2 & 1)
// extent 2 along up, scaled; none when forward and up span no plane or a
// corner is not finite.
std::optional<std::array<Vec3f, 8>> trigger_box_corners(const TriggerVolume& box, float scale);

}  // namespace zemt::bake::halo2
