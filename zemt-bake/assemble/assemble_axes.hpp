#pragma once
// The axis map of level assembly: a game-frame vector (x, y, z), Z up,
// becomes the level-frame vector (x, z, -y), Y up; a point is then moved by
// its placement's offset, which is already in level axes.

#include "zemt-bake/ir/ir.hpp"
#include "zemt/level/types.hpp"

namespace zemt::bake {

inline Vec3 game_to_level(const Vec3f& v) { return {v[0], v[2], -v[1]}; }
inline Vec3 game_to_level(const Vec3f& v, Vec3 offset) { return {v[0] + offset.x, v[2] + offset.y, offset.z - v[1]}; }

}  // namespace zemt::bake
