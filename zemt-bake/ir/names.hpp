#pragma once
// What a surface is made of, guessed from its material or texture name
// (metal_grate_02, WoodFloorDark, concrete/cinderblock): the words of a name,
// the footstep kind of a collider, the default roughness and metalness of a
// material and the material of a breakable object. The keyword lists and
// their order are fixed; the first group with a match decides.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zemt/level/material.hpp"

namespace zemt::bake {

// Lower-case words of ASCII letters and digits: a word ends before a capital
// letter that follows a lower-case letter or a digit, and at every other
// character (punctuation, blanks, non-ASCII characters), which is dropped.
// "metalFloor_01" gives metal, floor, 01.
std::vector<std::string> split_name_words(std::string_view name);

// Footstep kinds as they sit in a collider's flag word.
inline constexpr std::uint8_t kFootstepConcrete = 0;
inline constexpr std::uint8_t kFootstepMetal = 2;
inline constexpr std::uint8_t kFootstepWood = 4;

// The footstep kind of a name: wood keywords first, then metal ones, each a
// prefix of some word; concrete otherwise.
std::uint8_t surface_kind_from_name(std::string_view name);

// What breakable_material_from_name answers when no keyword matches.
inline constexpr std::uint8_t kNoBreakableMaterial = 255;

// The BreakableKind of a name (Glass, Tile, Wood, Metal or Stone, tried in
// that order, each keyword a prefix of some word), or kNoBreakableMaterial.
std::uint8_t breakable_material_from_name(std::string_view name);

// Default factors of a material from its name (ASCII-lowered substrings),
// its draw state and its surface parameters: every factor 1 except the
// roughness (4) and metalness (5) the first matching rule gives, and 0 in
// element 11.
MaterialFactors material_finish_from_name(std::string_view name, const MaterialKind& kind, const Pbr& pbr);

}  // namespace zemt::bake
