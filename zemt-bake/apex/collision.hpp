#pragma once
// Apex collision trees: four-way nodes whose leaves hold triangles, quads
// (parallelograms), small hulls in a frame of their own and placed props,
// with a table of contents words saying what each part blocks. The same
// encoding serves a model's own collision (in its studio data), each model
// of the rBSP map (its lumps) and the shapes trigger entities carry.
//
// The walk runs on an explicit stack; triangles go to a sink with the
// contents word they were reached under. Models weld their kept triangles
// into one part per collider flag word, the world into one part per spatial
// cell, flag word and size class. Everything stays in the game's axes.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::apex {

inline constexpr std::uint64_t kMaxCollisionSteps = 8388608;
inline constexpr std::int32_t kMaxCollisionHeaders = 64;
inline constexpr std::int32_t kNoCollisionHeaders = 0x3F8000;
// A walk gives at most this many triangles per leaf word (and 1024 more):
// four times what a tree that names each leaf once can give.
inline constexpr std::uint64_t kCollisionTrianglesPerLeafWord = 8;

// Child kinds of nodes and bundles.
enum CollisionKind : std::uint32_t {
    kCollNode = 0,
    kCollEmpty = 1,
    kCollBundle = 3,
    kCollTriangles = 4,
    kCollTrianglesPacked = 5,
    kCollQuads = 6,
    kCollQuadsPacked = 7,
    kCollOwnSpace = 8,
    kCollProp = 9,
};

// The arrays one tree is read from. Leaf-word indices are counted from
// `leaf_base`, full-vertex indices from `full_base`; node and packed-vertex
// indices are absolute.
struct CollisionTree {
    std::span<const std::byte> nodes;     // 64-byte records
    std::span<const std::byte> full;      // 12-byte records
    std::span<const std::byte> packed;    // 6-byte records
    std::span<const std::byte> leaves;    // u32 words (also the bytes of own-space vertices)
    std::span<const std::byte> contents;  // u32 words
    std::uint64_t root = 0;
    std::uint64_t leaf_base = 0;
    std::uint64_t full_base = 0;
    Vec3f origin{};
    float scale = 0.0f;
};

struct CollisionTriangle {
    std::array<Vec3f, 3> p{};
};

// What one walk saw: nodes visited; triangle faces (triangle leaves and the
// triangle runs of own-space leaves); quad faces; own-space leaves; placed
// props.
struct CollisionWalkStats {
    std::uint64_t nodes = 0;
    std::uint64_t triangle_faces = 0;
    std::uint64_t quad_faces = 0;
    std::uint64_t own_space_leaves = 0;
    std::uint64_t placed_props = 0;
};

using CollisionSink = std::function<void(const CollisionTriangle&, std::uint32_t contents)>;

// Walks the tree from its root. Bad references end what they are in; only
// a tree that does not end (more than kMaxCollisionSteps steps, counting
// the items still waiting) fails, or one that names its leaves over and
// over (more than kCollisionTrianglesPerLeafWord triangles, or own-space
// hull points, per leaf word and 1,024 more).
platform::Status walk_collision_tree(const CollisionTree& tree, CollisionWalkStats& stats, const CollisionSink& sink);

// `count` packed vertices from byte 4 * word on, bytes past the end read as 0.
std::vector<std::array<std::int16_t, 3>> read_hull_vertices(std::span<const std::byte> leaves, std::uint64_t word,
                                                           std::uint64_t count);

// The collider flag word of a contents word, or none when the triangle is
// dropped.
std::optional<std::uint32_t> collider_flags_of_contents(std::uint32_t contents);

struct CollisionPart {
    std::vector<Vec3f> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle
    std::uint32_t flags = 0;
    bool operator==(const CollisionPart&) const = default;
};

struct ModelCollision {
    std::vector<CollisionPart> parts;
    std::uint64_t dropped = 0;
    bool operator==(const ModelCollision&) const = default;
};

// A model's collision: the bytes from the collision model's start to the end
// of the studio data.
platform::Result<ModelCollision> read_collision_model(std::span<const std::byte> bytes);

// The collision-model layout's headers, each made into its tree and handed
// to `fn` in turn (a header is read only after the tree before it was
// handled); shared with the trigger shapes. A count of 0 or less, or
// kNoCollisionHeaders, hands nothing.
platform::Status for_each_collision_tree(std::span<const std::byte> bytes,
                                         const std::function<platform::Status(const CollisionTree&)>& fn);

// The tree of rBSP model `model` (lumps 14, 18, 3, 20, 19, 16).
platform::Result<CollisionTree> collision_source(const RbspHeader& header, std::uint32_t model);

// The world's collision parts (points, triangles, flags; no material).
// For model 0 the tree's figures are appended to `notes`.
platform::Result<std::vector<IrMeshCollider>> read_world_collision(const RbspHeader& header, std::uint32_t model,
                                                                   std::vector<std::string>& notes);

}  // namespace zemt::bake::apex
