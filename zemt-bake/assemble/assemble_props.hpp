#pragma once
// Props of level assembly: the scene's prop models become the props
// section's models with their meshes in one vertex and index pool, levels of
// detail and hulls; collision models go to the simulation; placed props are
// sorted by model, turned to level axes, and solid ones get an instanced
// prop collider. Also the report counters that only count scene lists.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt/level/props.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake {

// Breakables (glass), doors (sliding, swinging, on the use key), jump pads
// and teleporters, kill and damage volumes.
void count_gameplay_lists(const IrScene& scene, BakeStats& stats);

// Levels of detail as ranges of the accepted meshes; surface_of_mesh holds
// the surface position of each accepted mesh, ascending.
std::vector<PropLod> map_prop_lods(std::span<const IrPropLod> lods, std::span<const std::uint32_t> surface_of_mesh);
// A prop hull in level axes; none with fewer than 4 or more than 65535
// points or fewer than 4 usable faces.
std::optional<Hull> convert_prop_hull(const IrHull& hull);
// Appends the model's accepted surfaces to the props pools and returns the
// level model; generated tangents are added to `tangents`.
PropModel convert_prop_model(const IrPropModel& model, std::span<const std::uint8_t> material_flags,
                             std::uint32_t vertex_color_shift, Props& props, std::uint64_t& tangents);
CollisionModel convert_collision_model(const IrCollisionModel& model);

// The rotation whose columns are the images of the game's axes, conjugated
// into level axes, as a unit quaternion; the identity when that fails.
Quat prop_rotation(const std::array<Vec3f, 3>& axes);
// scale when finite and above 0, else 1.
float prop_scale(float scale);

// Sorts the props by model (stably), places them into props.props and
// returns the prop colliders of the solid ones, in placing order.
std::vector<Collider> place_props(std::vector<IrProp> placed, std::span<const CollisionModel> collision_models,
                                  Props& props);

}  // namespace zemt::bake
