#pragma once
// How a zone material is drawn, from its technique set's name, the render
// state bits of the technique it uses and its named constants: whether it
// is lit, its draw kind (blend, alpha test, culling, depth write, offset,
// sort class), its colour tint, its falloff colours and the footstep class
// of its surface type. Pure functions shared by the three IW importers.
//
// Technique set names here are lowered with every leading "sm2/" removed;
// the tests on them are byte for byte.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zemt-bake/iw/views.hpp"
#include "zemt/level/material.hpp"

namespace zemt::bake::iw {

// Game families: 0 Call of Duty 4 and Modern Warfare 2, 1 Black Ops, 2 a
// family whose draw kind comes from the technique name alone.
inline constexpr std::uint8_t kFamilyIw3 = 0;
inline constexpr std::uint8_t kFamilyT5 = 1;
inline constexpr std::uint8_t kFamilyByName = 2;

// The value of the first constant whose name is exactly 12 characters and
// equals the key ignoring ASCII case.
std::optional<std::array<float, 4>> find_name12_entry(std::span<const IwMaterialConstant> constants,
                                                       std::string_view key);

// Falloff colours of a "falloff" technique (not "distfalloff") that has a
// "falloffParms" constant; the colours' components are raised to 0 (NaN 0),
// absent colours are white, scale and bias are the parameters' z and w.
std::optional<MaterialFalloff> read_falloff_params(const IwMaterialView& material, std::string_view technique);

// The "colorTint" constant as bytes (red in the low byte), each component
// clamped to 0..1 and truncated after scaling by 255; no tint, or one of at
// least 0.99 in every channel, is grey (0.5).
std::uint32_t color_tint_rgba(const IwMaterialView& material);

bool is_lit_technique(std::string_view technique, std::uint8_t family);

// The state the material draws with, word 0 in the low half: the record of
// the first usable slot (lit: the lit slot, 4, 5, 0; unlit: 4, 5, the lit
// slot, 0), else the first record, else 0.
std::uint64_t pick_technique(const IwMaterialView& material, bool lit);

// The draw kind of a state (families 0 and 1).
MaterialKind decode_state_bits(std::uint64_t state, std::string_view technique, std::uint8_t family);

// The draw kind from the technique name alone (family 2).
MaterialKind blend_from_technique_name(std::string_view technique);

std::optional<std::uint32_t> highest_set_bit(std::uint32_t v);

// The collider's footstep bits of a surface type: 4 wood (bark, wood), 2
// metal (metal, painted_metal), else 0.
std::uint32_t surface_class_of_surf_type(std::uint32_t surface_type);

// "default", "bark", ... "painted_metal" for 0..28, "?" past them.
std::string_view surface_type_name(std::uint32_t surface_type);

}  // namespace zemt::bake::iw
