#pragma once
// Reflex .effect files: what an Effect entity shows. A 44-byte header names
// three node sections; the highest-numbered one that lies past the header
// holds the nodes, one type byte and a body of a fixed size each. Mesh
// nodes (a mesh, eight material slots with their tints) and point and spot
// lights hung on the mesh's mount points are kept, in file order; the other
// node types are stepped over by their sizes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/reflex/map.hpp"

namespace zemt::bake::reflex {

inline constexpr std::size_t kEffectHeaderBytes = 44;
inline constexpr std::uint16_t kEffectFormat = 51;
inline constexpr std::uint16_t kEffectTag = 0xD00C;

// Body bytes of node types 0 to 10; a node is its type byte and its body.
inline constexpr std::array<std::size_t, 11> kEffectNodeBodyBytes = {360, 2140, 524, 168, 184, 284,
                                                                     320, 432,  164, 1,   128};
inline constexpr std::uint8_t kEffectMeshNode = 1;
inline constexpr std::uint8_t kEffectPointLight = 3;
inline constexpr std::uint8_t kEffectSpotLight = 4;

struct EffectMeshNode {
    std::string mesh;
    std::array<std::string, 8> materials;  // per slot, empty where the file's field is
    std::array<std::array<float, 4>, 8> tints{};  // per slot: red, green, blue, alpha
    std::uint8_t tail_byte_0 = 0;
    std::uint8_t tail_byte_1 = 0;
    std::uint16_t tail_word = 0;
    bool operator==(const EffectMeshNode&) const = default;
};

struct EffectPointLight {
    std::string mount;  // the mesh's mount point (bone) the light hangs on
    Vec3f color{};      // linear
    float intensity = 0.0f;
    float inner_radius = 0.0f;  // where the falloff starts
    float radius = 0.0f;
    bool operator==(const EffectPointLight&) const = default;
};

struct EffectSpotLight {
    std::string mount;
    Vec3f color{};
    float intensity = 0.0f;
    float inner_radius = 0.0f;
    float radius = 0.0f;
    float inner_angle = 0.0f;  // whole cone angles, degrees
    float outer_angle = 0.0f;
    bool flag = false;
    bool operator==(const EffectSpotLight&) const = default;
};

struct ReflexEffect {
    std::vector<EffectMeshNode> mesh_nodes;
    std::vector<EffectPointLight> point_lights;
    std::vector<EffectSpotLight> spot_lights;
    bool operator==(const ReflexEffect&) const = default;
};

// The whole file, or its first fault: "effect of {} bytes is shorter than
// its {} byte header", "effect header {}/{:#x} is not {}/{:#x}", "effect has
// no node section inside the file", "effect node {} at {} has unknown type
// {}", or a truncation under "effect node {} at {}" (no type byte) or
// "effect node {} of type {} at {}" (a body running past the end).
platform::Result<ReflexEffect> parse_reflex_effect(std::span<const std::byte> file);

// The bodies of the three kept node types, exactly their bytes.
EffectMeshNode read_effect_mesh_node(std::span<const std::byte, 2140> body);
EffectPointLight read_effect_point_light(std::span<const std::byte, 168> body);
EffectSpotLight read_effect_spot_light(std::span<const std::byte, 184> body);

}  // namespace zemt::bake::reflex
