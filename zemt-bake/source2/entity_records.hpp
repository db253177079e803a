#pragma once
// The gameplay records of Source 2 entities: the placement matrix of an
// entity's keys, slide and swing doors, linear movers, breakables with their
// kind, health and damage rule, hurt volumes from a trigger's physics hulls,
// zone boxes, and the water prisms under the drawn water surfaces. Records
// and boxes are in the level frame (x, z, -y of the game); water bodies stay
// in the game frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/source2/phys.hpp"
#include "zemt-bake/source2/prop_data.hpp"
#include "zemt-bake/source2/world.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake::source2 {

// The entity's placement from `origin`, `angles` and, with `scaled`,
// `scales` (a component not finite or within 0.0001 of 0 reads as 1); none
// when it is the identity.
std::optional<Matrix3x4> entity_placement(const IrEntity& entity, bool scaled);

// A game point through an optional placement, then into the level frame.
Vec3 placed_level_point(const std::optional<Matrix3x4>& placement, const Vec3f& p);

// The box of the points of every hull, then every mesh, placed and in the
// level frame; none without a point.
std::optional<Aabb> placed_physics_box(const Source2Physics& physics, const std::optional<Matrix3x4>& placement);

// The door of a door-class instance with its box (level frame) and its
// number among the scene's geometry containers; none for a func_door that
// has no direction or travel.
std::optional<Door> source2_door(const IrEntity& entity, std::string_view classname, const Aabb& box,
                                 std::uint32_t instance);

// The two-point linear mover of a func_movelinear instance.
Mover source2_mover(const IrEntity& entity, const Aabb& box);

// What decides a breakable beside its keys.
struct BreakableInput {
    std::string_view classname;
    std::string_view model;  // the lower-cased model path
    bool brush = false;
    bool all_glass = false;
    const std::optional<ModelPropData>* prop_data = nullptr;  // props other than prop_static
    std::uint32_t instance = 0;
    Aabb box;
};

struct BreakableCounts {
    std::uint64_t trigger_only = 0;
    std::uint64_t filtered = 0;
    std::uint64_t unmodelled = 0;
};

Breakable source2_breakable(const IrEntity& entity, const BreakableInput& in, const FilterIndex& filters,
                            BreakableCounts& counts);

// The kill or damage of a trigger_hurt, or the dropped-entity label it
// gets instead ("trigger_hurt (heals)", "trigger_hurt (not for players)").
struct HurtRule {
    std::optional<HurtKind> kind;
    std::string dropped;
};
HurtRule source2_hurt_rule(const IrEntity& entity);

// One hurt volume per hull that makes a convex collider; those made from
// their support points past the hull build's bound are counted in `reduced`.
std::vector<HurtVolume> source2_hurt_volumes(const std::string& name, const HurtKind& kind,
                                             const Source2Physics& physics, const std::optional<Matrix3x4>& placement,
                                             std::uint64_t* reduced = nullptr);

// Prisms under every upward- or downward-facing triangle of the world's
// water parts, deep to the shallowest body around the triangle's centre
// (512 without one), under one synthetic source record; the count made.
std::uint64_t build_source2_water_volumes(IrModel& world, std::span<const Material> materials,
                                          std::span<const Aabb> bodies, IrSymbols& symbols,
                                          std::vector<std::string>& notes);

}  // namespace zemt::bake::source2
