#pragma once
// Source prop collision: the .phy file of a model, its solids of convex
// pieces (each a leaf of a ledge tree) in model units and axes, and the
// KeyValues text after them naming solids, the surface property and the mass.
// A pure function of the file's bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::source {

struct PhyCollision {
    std::vector<std::vector<std::array<float, 3>>> pieces;  // each at least 4 points
    std::vector<std::uint64_t> piece_solid;                 // parallel to pieces
    std::vector<std::optional<std::string>> solid_names;    // one per solid
    std::optional<std::string> surface_prop;
    std::optional<float> mass;
};

// Limits of one file: solids, tree depth, pieces, triangles and points per ledge.
inline constexpr std::uint32_t kPhyMaxSolids = 64;
inline constexpr std::uint32_t kLedgeMaxDepth = 63;
inline constexpr std::size_t kPhyMaxPieces = 256;
inline constexpr std::uint32_t kLedgeMaxTriangles = 16384;
inline constexpr std::size_t kLedgeMaxPoints = 4096;

// Inches in a metre, as the f32 of bits 0x421D7AF6.
float phy_metres_to_units();

platform::Result<PhyCollision> read_vphy(std::span<const std::byte> file);

// Walks the tree of one compact surface from `node`, appending its ledges
// with at least four distinct points to `pieces`.
platform::Status read_ledge_tree(std::span<const std::byte> surface, std::uint64_t node, std::uint32_t depth,
                                 std::vector<std::vector<std::array<float, 3>>>& pieces);

}  // namespace zemt::bake::source
