#pragma once
// Brush entities of a Source map that the level keeps: which brush model an
// entity's "model" names, the objective zones (bomb targets, rescue,
// capture and buy zones, named places) as sites, and the trigger volumes
// whose touch outputs open something. Boxes are in level axes (x, z, -y).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/source/bsp_lumps.hpp"

namespace zemt::bake::source {

// N of a "model" value "*N" (an optional '+', then digits) with 0 < N < count.
std::optional<std::uint64_t> entity_model(const IrEntity& entity, std::size_t model_count);

// The site of an objective class, its box the two corners sorted per axis;
// none for another class or a place without a name.
std::optional<IrSite> objective_zone_from_entity(const IrEntity& entity, const Vec3f& a, const Vec3f& b);

struct OpenTrigger {
    std::string target;
    Vec3f lo{}, hi{};
    std::uint8_t filtered = 0;
    bool operator==(const OpenTrigger&) const = default;
};

// The "open" outputs of trigger_once and trigger_multiple entities, in entity
// order and within one in output order; a trigger whose box is not finite
// gives none.
std::vector<OpenTrigger> read_source_brush_entities(std::span<const IrEntity> entities,
                                                    std::span<const BspModel> models);

}  // namespace zemt::bake::source
