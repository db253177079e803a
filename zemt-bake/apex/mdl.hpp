#pragma once
// Model assets (type "mdl_", version 20): the model's name, the GUIDs of its
// materials, up to eight levels of detail whose meshes hold intermediate
// vertices, its own collision, its mass and its surface-property name.
// Vertex groups are read once (from the pak or a streaming file), each
// decompressed and decoded in turn. Positions and normals stay in the
// game's axes. One call per model, from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/apex/collision.hpp"
#include "zemt-bake/apex/rpak.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt-bake/apex/view.hpp"
#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::apex {

inline constexpr std::uint32_t kModelType = asset_type_code("mdl_");
inline constexpr std::uint32_t kMinStudioSize = 244;
inline constexpr std::uint32_t kMaxStudioSize = 67108864;
inline constexpr std::uint64_t kMaxVertexGroupBytes = 268435456;
inline constexpr std::size_t kMaxModelLods = 8;

struct ModelMesh {
    std::vector<IrVertex> vertices;
    std::vector<std::uint32_t> indices;  // whole triangles
    std::uint16_t material_slot = 0;     // not checked against the material count
    bool operator==(const ModelMesh&) const = default;
};

struct ModelLod {
    float distance = 0.0f;
    std::vector<ModelMesh> meshes;
    bool operator==(const ModelLod&) const = default;
};

struct ApexModel {
    std::string name;
    std::vector<std::uint64_t> materials;
    std::vector<ModelLod> lods;
    ModelCollision collision;
    std::string surface;
    float mass = 0.0f;
    bool operator==(const ApexModel&) const = default;
};

// One mesh of the model's first body-part models: its material slot and the
// slot of its header in each level of a vertex group.
struct ModelMeshSlot {
    std::uint16_t material_slot = 0;
    std::uint16_t mesh_slot = 0;
};

struct VertexLayout {
    std::uint32_t position_format = 0;  // 1 three f32, 2 a packed u64
    std::uint32_t normal_at = 0;
    std::optional<std::uint32_t> color_at;
    std::optional<std::uint32_t> uv_at;
    std::uint32_t stride = 0;
};

platform::Result<VertexLayout> vertex_layout(std::uint64_t flags);
Vec3f unpack_normal(std::uint32_t v);
Vec3f unpack_position(std::uint64_t v);

// One empty level per switch distance.
std::vector<ModelLod> apex_value_records(std::span<const float> distances);

// Decodes one vertex group's bytes, appending meshes to the levels its mask
// names.
platform::Status decode_vertex_group(std::span<const std::byte> group, std::span<const ModelMeshSlot> meshes,
                                     std::vector<ModelLod>& lods);

platform::Result<ApexModel> read_model_asset(ApexVfs& vfs, const Rpak& pak, const RpakAsset& asset);

}  // namespace zemt::bake::apex
