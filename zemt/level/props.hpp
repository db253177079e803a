#pragma once
// Props: placed copies of small models. The prop models draw from one vertex
// and index pool of their own (apart from the geometry section's), carry
// collision hulls, a mass, a surface byte and levels of detail; each placed
// prop names its model and gives its transform, motion and solidity classes,
// the entity that placed it and its variant masks.
//
// Indices are carried unchecked: a prop's model, a mesh's index range and
// material, and a level of detail's mesh range may point past their lists.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zemt/level/geometry.hpp"
#include "zemt/level/shapes.hpp"
#include "zemt/level/types.hpp"

namespace zemt {

// One draw range of a prop model.
struct PropMesh {
    std::uint32_t material = 0;
    std::uint32_t first_index = 0;  // into Props::indices
    std::uint32_t index_count = 0;
    bool operator==(const PropMesh&) const = default;
};

// A level of detail: a range of the model's meshes and its distance value.
struct PropLod {
    std::uint32_t first_mesh = 0;
    std::uint32_t mesh_count = 0;
    float distance = 0.0f;
    bool operator==(const PropLod&) const = default;
};

struct PropModel {
    std::string name;
    std::vector<PropMesh> meshes;
    Vec3 lo;  // local bounding box
    Vec3 hi;
    std::vector<Hull> hulls;
    float mass = 0.0f;
    std::uint8_t surface = 0;  // carried unchanged
    std::vector<PropLod> lods;
    bool operator==(const PropModel&) const = default;
};

enum class PropMotion : std::uint8_t {
    Fixed = 0,
    Dynamic = 1,
};

enum class PropSolidity : std::uint8_t {
    Solid = 0,
    PushAway = 1,
    Debris = 2,
};

struct Prop {
    std::uint32_t model = 0;  // index into Props::models
    Vec3 pos;
    Quat rot;  // identity by default
    Vec3 scale3{1.0f, 1.0f, 1.0f};
    PropMotion motion = PropMotion::Fixed;
    PropSolidity solidity = PropSolidity::Solid;
    std::optional<std::uint32_t> entity;  // the entity that placed it
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    bool operator==(const Prop&) const = default;
};

struct Props {
    std::vector<PropModel> models;
    std::vector<Vertex> vertices;  // the shared pool of every prop mesh
    std::vector<std::uint32_t> indices;
    std::vector<Prop> props;

    // Vertices compare byte for byte.
    bool operator==(const Props& o) const {
        return models == o.models && indices == o.indices && props == o.props &&
               vertices.size() == o.vertices.size() &&
               (vertices.empty() ||
                std::memcmp(vertices.data(), o.vertices.data(), vertices.size() * sizeof(Vertex)) == 0);
    }
};

}  // namespace zemt
