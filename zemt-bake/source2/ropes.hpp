#pragma once
// Cables and ropes of a Source 2 map: a particle-rope entity's path nodes
// (positions with Bezier handles) sampled into a drooping curve and swept
// into a six-sided tube, one draw call in the entity's own space, with the
// material its particle effect names.

#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/source2/model.hpp"
#include "zemt-bake/source2/vfs.hpp"

namespace zemt::bake::source2 {

inline constexpr std::string_view kDefaultRopeMaterial = "materials/cable/csgo_placeholder_cable.vmat";

// The first non-empty `m_hMaterial` of the effect `effect_name` names (its
// DATA block searched depth first), backslashes turned into slashes; the
// default cable material when there is no effect, it cannot be read, or it
// names none.
std::string rope_material(const Source2Vfs& vfs, const IrEntity& rope);

// The rope's points: 13 samples of each segment's cubic curve (a later
// segment skips its first, the previous one's last), each hung below the
// straight line by the droop its length and `slack` give; empty with fewer
// than two whole nodes of nine numbers in `pathNodes`.
std::vector<Vec3f> rope_path_points(const IrEntity& rope);

// The tube along the path (radius `radius`, 0.5 unless above 0; six sides;
// v one per 8 radii), opaque white vertices tinted by `color_tint`; none when
// the path gives no triangles.
std::optional<Source2DrawCall> build_rope_draw_call(const IrEntity& rope, std::string material);

}  // namespace zemt::bake::source2
