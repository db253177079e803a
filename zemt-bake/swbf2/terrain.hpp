#pragma once
// The height-field terrain ("tern" chunk): its grid unit and size, texture
// layer names and detail texture, and its patches of 9 x 9 grid points, each
// with up to three layer indices and the heights, normals and colours its
// vertices place on the grid. An empty patch holds no cell storage.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/swbf2/ucfb.hpp"

namespace zemt::bake::swbf2 {

inline constexpr std::size_t kPatchSide = 9;
inline constexpr std::size_t kPatchCells = kPatchSide * kPatchSide;

struct TerrainCell {
    float height = 0;
    std::array<float, 3> normal{};
    std::array<std::uint8_t, 4> colour{};  // red, green, blue, alpha (255 when filled)
    bool operator==(const TerrainCell&) const = default;
};

// The filled grid points of a patch: which they are, and their cells in
// index order (only those: a patch costs about as much as the vertices
// that filled it).
struct PatchCells {
    std::bitset<kPatchCells> present;
    std::vector<TerrainCell> filled;
};

struct TerrainPatch {
    std::array<std::uint8_t, 3> layer_indices{};
    std::uint8_t layer_count = 0;  // how many of layer_indices hold indices
    std::uint8_t cell_count = 0;   // grid points filled
    std::unique_ptr<PatchCells> grid;  // none for an empty patch

    // Grid point i (9 x row + column): all zeros when not filled.
    const TerrainCell& cell(std::size_t i) const;
    bool present(std::size_t i) const { return grid && i < kPatchCells && grid->present.test(i); }
};

struct Swbf2Terrain {
    std::string name;
    float unit = 0;                // grid unit, above 0
    std::uint16_t grid_size = 0;   // cells per side, above 0
    std::vector<std::string> layers;  // lowercase texture names
    std::optional<std::string> detail_texture;
    std::vector<TerrainPatch> patches;  // one per "PTCH", in order
    std::uint64_t extra_layer_count = 0;  // sum of (layer indices - 1) over patches with any
};

// A "tern" chunk's payload; none without a usable "INFO" (24 bytes, a grid
// unit above 0, a grid size), a "PCHS" or any "PTCH".
std::optional<Swbf2Terrain> read_swbf2_terrain(Bytes payload);

}  // namespace zemt::bake::swbf2
