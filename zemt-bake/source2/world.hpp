#pragma once
// The map's world description ("maps/<map>/world.vwrld"): the baked lighting
// it names (lightmap textures, their UV scale, the lightmap game version, the
// spherical-harmonics switch), its entity lumps and its world nodes, each a
// resource of its own whose scene objects and aggregates are read here too.
//
// Readers of the trees never fail on a value of an unexpected kind: it gives
// the field's default. Only the world itself and the node resources that
// exist but cannot be read fail a load.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/vfs.hpp"

namespace zemt::bake::source2 {

// The logging target of the world reader's warnings.
inline constexpr std::string_view kSource2WorldLogTarget = "zemt_bake::source2::world";

// A 3 x 4 matrix in row order, the fourth column the translation.
using Matrix3x4 = std::array<float, 12>;

struct SceneObject {
    std::string model;                   // backslashes turned into slashes
    std::optional<Matrix3x4> transform;  // none when absent or the identity
    std::array<float, 3> tint{1.0f, 1.0f, 1.0f};
    bool overlay = false;
    bool operator==(const SceneObject&) const = default;
};

struct AggregateMesh {
    std::uint64_t draw_call = 0;
    std::uint64_t lod_mask = 1;
    std::optional<Matrix3x4> transform;
    std::array<float, 3> tint{1.0f, 1.0f, 1.0f};
    bool operator==(const AggregateMesh&) const = default;
};

struct AggregateObject {
    std::string model;
    std::vector<AggregateMesh> meshes;
    bool operator==(const AggregateObject&) const = default;
};

struct WorldNode {
    std::vector<SceneObject> objects;
    std::vector<AggregateObject> aggregates;
    bool operator==(const WorldNode&) const = default;
};

struct Source2World {
    std::vector<std::string> lightmaps;
    std::vector<WorldNode> nodes;  // never empty in a loaded world
    std::vector<std::string> entity_lumps;
    std::array<float, 2> lightmap_uv_scale{1.0f, 1.0f};
    std::uint32_t lightmap_game_version = 0;
    bool sh_lightmaps = false;
};

// Text with every backslash turned into a forward slash.
std::string slash_normalised(std::string_view text);

// Reads "maps/<map>/world.vwrld" and every world node it lists.
platform::Result<Source2World> load_source2_world(const Source2Vfs& vfs, std::string_view map);

// The lighting information and entity lumps of a world's DATA root, with
// the resource path of every node it lists (nodes are left to the caller).
Source2World read_world_root(const Kv3Value& root, std::vector<std::string>& node_paths);

// One node's scene objects and aggregates from its DATA root. Never fails.
WorldNode read_world_node_objects(const Kv3Value& root);

// An object's `m_vTintColor`: (1, 1, 1) with fewer than three numbers; the
// first three scaled by 1/255 when one of them passes 1.5.
std::array<float, 3> read_tint_color(const Kv3Value& value);

}  // namespace zemt::bake::source2
