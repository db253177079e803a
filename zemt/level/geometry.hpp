#pragma once
// The level's render geometry: its materials, one vertex array and one index
// array shared by the whole level, and the batches that draw ranges of the
// index array with one material each.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "zemt/level/material.hpp"
#include "zemt/level/types.hpp"

namespace zemt {

// One vertex, 52 bytes in exactly the stored layout, so vertex arrays move
// between the level and its file as one block and come back bit for bit.
struct Vertex {
    Vec3 pos;
    Vec3 normal;
    Vec2 uv;
    Vec2 lm_uv;
    std::array<std::uint8_t, 4> color{};
    std::array<std::int16_t, 4> tangent{};
};
static_assert(sizeof(Vertex) == 52);

// One draw range. The optional members tell absent from a present 0.
struct Batch {
    std::uint32_t material = 0;     // position in Geometry::materials
    std::uint32_t first_index = 0;  // position in Geometry::indices
    std::uint32_t index_count = 0;
    Aabb bounds;
    std::optional<std::uint32_t> breakable;     // the sim section's breakables
    std::optional<std::uint32_t> door;          // the sim section's doors
    std::optional<std::uint32_t> fog;           // the lighting section's fog volumes
    std::optional<std::uint32_t> gametypes;     // GameTypes bit set
    std::optional<std::uint32_t> variants;      // present in these variants
    std::optional<std::uint32_t> variants_not;  // absent from these variants
    bool operator==(const Batch&) const = default;
};

struct Geometry {
    std::vector<Material> materials;
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle
    std::vector<Batch> batches;
};

}  // namespace zemt
