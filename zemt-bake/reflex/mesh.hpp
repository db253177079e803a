#pragma once
// Reflex .mesh files: the models effects place. For every material slot up
// to four kinds of vertex-and-index block (kinds 0 to 2 are the levels of
// detail; kind 3 is checked and skipped), then a bone hierarchy and its
// animations. `read_reflex_mesh` keeps the slot names, the blocks by level,
// each bone's name, parent and model-space position, and whether any block
// is skinned; the animations and the other bone records are read past.
// Counts are bounded by the header's limits or, for vertices and indices,
// checked against the bytes left before anything is sized by them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/bytes.hpp"
#include "zemt-bake/reflex/map.hpp"

namespace zemt::bake::reflex {

inline constexpr std::size_t kMeshHeaderBytes = 44;
inline constexpr std::uint16_t kMeshFormat = 35;
inline constexpr std::uint16_t kMeshTag = 0xD00A;
inline constexpr std::uint32_t kMeshMaxSlots = 4096;
inline constexpr std::uint32_t kMeshMaxBones = 65536;
inline constexpr std::uint32_t kMeshMaxAnims = 65536;

struct ReflexMeshVertex {
    std::optional<std::array<float, 4>> extra;  // the four floats of format bit 4
    Vec3f position{};
    Vec3f normal{0, 1, 0};
    Vec2f uv{};
    std::array<std::uint8_t, 4> colour{255, 255, 255, 255};  // in file order
    bool operator==(const ReflexMeshVertex&) const = default;
};

struct ReflexMeshBlock {
    std::vector<ReflexMeshVertex> vertices;
    std::vector<std::uint16_t> indices;  // three per triangle, not checked against the vertices
    bool operator==(const ReflexMeshBlock&) const = default;
};

struct ReflexBone {
    std::string name;
    std::int32_t parent = -1;  // negative: a root
    Vec3f position{};          // the bone's origin in model space
    bool operator==(const ReflexBone&) const = default;
};

struct ReflexMesh {
    std::vector<std::string> slot_names;
    // One list per block kind 0, 1, 2 the block mask selects, ascending;
    // entry s of a level is slot s's block.
    std::vector<std::vector<ReflexMeshBlock>> lods;
    std::vector<ReflexBone> bones;
    std::array<float, 6> header_floats{};
    bool skinned = false;  // some block, of any kind, has format bit 5
    bool operator==(const ReflexMesh&) const = default;
};

// Column-major 4 x 4: the translation is elements 12, 13 and 14.
using ReflexBoneMatrix = std::array<float, 16>;

// The positions in [start, end), ascending, whose bit is set in the mask;
// positions of 32 and above have none.
std::vector<std::uint32_t> set_bit_indices(std::uint32_t mask, std::uint32_t start, std::uint32_t end);

// Bytes per vertex of a format: 12 for the position, and 4, 8, 12, 8, 16,
// 20 for bits 0 to 5.
std::uint64_t reflex_vertex_stride(std::uint32_t format);

// The whole file, or its first fault with its context lines, innermost last.
platform::Result<ReflexMesh> read_reflex_mesh(std::span<const std::byte> file);

// The block at the reader, which then stands after it: the block when kept,
// none when not (kind 3, validated and skipped). Format bit 5 sets `skinned`.
platform::Result<std::optional<ReflexMeshBlock>> read_mesh_block(ByteReader& reader, bool keep, bool& skinned);

// Sixteen floats as one column-major matrix.
platform::Result<ReflexBoneMatrix> read_bone_matrix(ByteReader& reader);

// The model-space position of every bone: G(b) = G(parent) M(b), each
// computed once; a parent outside the skeleton or a cycle fails "bone {} has
// parent {} outside the {} bone skeleton".
platform::Result<std::vector<Vec3f>> bone_positions(std::span<const std::int32_t> parents,
                                                    std::span<const ReflexBoneMatrix> matrices);

}  // namespace zemt::bake::reflex
