#pragma once
// The entities of an Apex map and four small passes over them: gathering
// them (the entity files in name order, then lump 0), the dynamic props, the
// spawn points, and the brush entities, of which "breachable_glass" panes
// become breakable glass and every other class is counted.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/apex/material.hpp"
#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake::apex {

std::vector<IrEntity> collect_entities(const RbspHeader& header, std::span<const EntityFile> files);

struct DynamicProp {
    std::string model;
    std::uint32_t entity = 0;  // the entity's place in the list
    Vec3f origin{};            // game axes, as written
    Vec3f angles{};            // pitch, yaw, roll
    float scale = 1.0f;
    std::uint32_t skin = 0;
    bool solid = true;
    bool door = false;
    bool operator==(const DynamicProp&) const = default;
};

struct DynamicProps {
    std::vector<DynamicProp> props;
    std::uint64_t creatures = 0;  // left out
};

DynamicProps collect_dynamic_props(std::span<const IrEntity> entities);

// The brush model an entity names: "*" and an optional "+" and digits.
std::optional<std::uint64_t> brush_model_index(const IrEntity& entity);

std::vector<Spawn> collect_spawn_points(std::span<const IrEntity> entities);

struct BrushEntities {
    std::vector<IrModel> glass_models;
    std::vector<Breakable> breakables;
    std::vector<Vec3f> pane_origins;  // level axes
    std::map<std::string, std::uint64_t> left_out;  // by class, in byte order
    std::uint64_t hulls_reduced = 0;  // made from their support points past the hull build's bound
};

// Panes become models first_glass_model, first_glass_model + 1, ...
platform::Result<BrushEntities> collect_brush_entities(const RbspHeader& header, const ApexMaterialSet& set,
                                                       std::span<const std::uint32_t> material_map,
                                                       std::span<const IrEntity> entities,
                                                       std::uint32_t first_glass_model);

// Points closer than 0.01 to one already taken are passed over; the result
// keeps the first of each in input order (a grid of 0.02 cells finds the
// near points in linear time).
std::vector<Vec3f> merge_close_points(std::span<const Vec3f> points);

}  // namespace zemt::bake::apex
