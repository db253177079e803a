#pragma once
// The drawable meshes of an rBSP model: each mesh names a material sort
// (texture data, lightmap page, vertex offset), a run of 16-bit corner
// indices and a vertex kind. Each mesh is drawn (its corners welded into
// vertices), left out (tool, sky and ground-cover surfaces, hidden meshes)
// or dropped (broken data, with a message). Meshes are built in parallel and
// gathered in mesh order.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/apex/material.hpp"
#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::apex {

inline constexpr std::size_t kMaxDropMessages = 8;

struct MeshRecord {
    std::uint32_t first_index = 0;
    std::uint16_t triangles = 0;
    std::uint16_t sort = 0;
    std::uint32_t flags = 0;
};

struct MeshCorner {
    std::array<float, 2> uv{};
    std::array<float, 2> lightmap_uv{};
    std::uint32_t position = 0;
    std::uint32_t normal = 0;
    std::array<std::uint8_t, 4> color{255, 255, 255, 255};
};

// The lumps the mesh readers see, each viewed as its records once.
struct WorldLumps {
    LumpRecords models;     // 14
    LumpRecords positions;  // 3
    LumpRecords normals;    // 30
    LumpRecords sorts;      // 82
    LumpRecords meshes;     // 80
    LumpRecords indices;    // 79
    std::array<LumpRecords, 4> vertices;  // by vertex kind: 72, 73, 71, 74
};

struct MeshLeftOut {};
struct MeshDropped {
    std::string message;
};
using MeshOutcome = std::variant<IrFace, MeshLeftOut, MeshDropped>;

struct WorldMeshes {
    IrModel model;
    std::vector<std::string> dropped;  // the first kMaxDropMessages messages
    std::size_t left_out = 0;
};

// A lump whose length is not a whole number of its records is an error.
platform::Result<WorldLumps> world_lumps(const RbspHeader& header);
MeshRecord mesh_record(const WorldLumps& lumps, std::size_t i);

platform::Result<std::vector<MeshCorner>> read_mesh_corners(const WorldLumps& lumps, const MeshRecord& mesh);
MeshOutcome build_mesh_part(const RbspHeader& header, const WorldLumps& lumps, const ApexMaterialSet& set,
                            std::span<const std::uint32_t> material_map, const MeshRecord& mesh,
                            bool keep_ground_cover);
// The meshes of model `model_index`. Only a missing model (or a lump that
// is not whole records) fails.
platform::Result<WorldMeshes> build_world_meshes(const RbspHeader& header, const ApexMaterialSet& set,
                                                 std::span<const std::uint32_t> material_map,
                                                 std::uint32_t model_index, bool keep_ground_cover);

// Whether a texture or model name names grass, plants, shrubs or vines.
bool is_ground_cover_name(std::string_view name);

}  // namespace zemt::bake::apex
