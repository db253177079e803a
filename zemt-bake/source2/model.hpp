#pragma once
// Source 2 models: a compiled .vmdl resource's embedded meshes of the first
// level of detail turned into self-contained triangle-list draw calls (only
// the vertices each draw call uses, decoded into plain arrays), its material
// groups (skins) and its box, with a single-bone skeleton's root transform
// applied.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/mesh.hpp"
#include "zemt-bake/source2/resource.hpp"

namespace zemt::bake::source2 {

// One triangle-list draw call. positions, normals, uvs and colors have one
// entry per vertex; tangents and blend_params that many or none; indices
// index this record's vertices.
struct Source2DrawCall {
    std::string material;  // m_material as stored
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<std::uint8_t, 4>> colors;
    std::vector<std::uint32_t> indices;
    std::vector<std::array<float, 4>> tangents;  // w is +1 or -1
    std::vector<std::array<std::uint8_t, 4>> blend_params;
    std::optional<std::vector<std::array<float, 2>>> lightmap_uvs;
    std::array<float, 3> tint{1, 1, 1};
    float alpha = 1;
    bool has_vertex_paint = false;
    bool operator==(const Source2DrawCall&) const = default;
};

struct MaterialGroup {
    std::string name;
    std::vector<std::string> materials;  // backslashes turned into slashes
    bool operator==(const MaterialGroup&) const = default;
};

struct Source2Model {
    std::vector<Source2DrawCall> draw_calls;  // mesh, scene object, draw call order
    std::vector<std::string> layouts;         // one per vertex buffer read: "POSITION0:6@0 ..."
    std::vector<MaterialGroup> material_groups;
    std::array<float, 3> bounds_min{0, 0, 0};
    std::array<float, 3> bounds_max{0, 0, 0};
    bool bounds_set = false;  // a scene object has set the box
};

// The layout text of a vertex buffer: per field SEMANTIC<index>:<format>@<offset>
// with "(shader semantic)" when there is one, joined by blanks.
std::string vertex_layout_text(const VertexBuffer& buffer);

// Appends the triangle-list draw calls of one mesh's data (its scene
// objects) to the model and widens the model's box. Draw calls that together
// name more than 16 times the indices of the mesh's index buffers, plus 4096,
// are refused before their vertices are copied.
platform::Status read_mesh_draw_calls(const Kv3Value& mesh_data, std::span<const VertexBuffer> vertex_buffers,
                                      std::span<const std::vector<std::uint32_t>> index_lists, Source2Model& model);

// A parsed model resource (CTRL, DATA, MDAT, MBUF and VBIB blocks).
platform::Result<Source2Model> load_model_resource(const Resource& resource);

}  // namespace zemt::bake::source2
