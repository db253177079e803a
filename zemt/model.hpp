#pragma once
// Small routines on records of the in-memory level model: the pose of a door
// at a given opening, the names of a game-type set, the draw order of
// material kinds and the lighting profile of a level that carries none
// (default_lighting_profile, beside the lighting records).

#include <array>
#include <compare>
#include <string>

#include "zemt/level/lighting.hpp"  // default_lighting_profile
#include "zemt/level/material.hpp"
#include "zemt/level/sim.hpp"
#include "zemt/level/types.hpp"

namespace zemt {

// A 4 x 4 matrix as four columns of four floats; points are column vectors
// with w = 1.
using Mat4 = std::array<std::array<float, 4>, 4>;

Mat4 mat4_identity();
// m applied to the point p (w = 1).
Vec3 transform_point(const Mat4& m, const Vec3& p);

// The matrix that moves a door from its closed pose to its pose at opening t
// (0 closed, 1 fully open). A swing turns about the line through its hinge
// along its axis ((0, 1, 0) when the axis is about zero), the other way when
// `reverse` is set; a slide moves by dir x distance x t whatever `reverse` says.
Mat4 door_transform_at(const DoorKind& kind, float t, bool reverse);

// The names of the set bits 0 to 10 in bit order, joined by ", "; "none" when
// none of them is set. Higher bits are ignored.
std::string game_type_names(GameTypes types);

// The draw order of material kinds, the first differing key deciding:
// translucent kinds (blended without depth writes) last; sort ascending;
// depth writes first; blend by number; no alpha test, then Gt0, Lt128, Ge128;
// then two_sided, polygon_offset, env_map, no_mips and sky, false first.
std::strong_ordering material_kind_order(const MaterialKind& a, const MaterialKind& b);

}  // namespace zemt
