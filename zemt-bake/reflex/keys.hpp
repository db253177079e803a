#pragma once
// Reflex entities read by name and written as text keys. The lookups share
// one rule: the first property whose name equals the key with ASCII letters
// folded decides, and a value of another kind than wanted counts as absent
// (later properties of the same name are never consulted). The keys of a
// placed entity are what the shared key readers of the bake expect of every
// game: "classname", the properties by lowercased name, "origin" and
// "angle" in the frame of placed records, "prefab".

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/reflex/map.hpp"
#include "zemt-bake/reflex/prefab.hpp"

namespace zemt::bake::reflex {

// The first property whose name matches the key; null when none does.
const ReflexProperty* find_reflex_property(const ReflexEntity& entity, std::string_view key);

// A Float, or an Int to the nearest f32; none for another kind or no match.
std::optional<float> property_number(const ReflexEntity& entity, std::string_view key);
// The Vector3 of the property "angles" (degrees) or "position"; (0, 0, 0)
// for another kind or no match.
Vec3f property_angles(const ReflexEntity& entity);
Vec3f property_position(const ReflexEntity& entity);

// A colour's bits 16-23, 8-15 and 0-7 (red, green, blue; the top byte is
// ignored) as linear light: byte / 255 through the sRGB transfer.
std::array<float, 3> reflex_colour_linear(std::uint32_t bits);

// The heading of a rotation in degrees, in (-180, 180]: -atan2(f.x, f.z)
// of its third column f.
float reflex_heading(const ReflexMatrix& rotation);

// The value as text: numbers in their shortest plain form, a vector as three
// numbers with single blanks, a colour as eight lowercase hexadecimal digits,
// a flag as 1 or 0, a text unchanged.
std::string reflex_value_text(const ReflexValue& value);

// The entity's keys, later writes replacing earlier ones, `repeated` empty:
// "classname" (the type in ASCII lower case), each property under its name
// in ASCII lower case, "origin" (x y -z), "angle" (the heading of the
// rotation's third column, in (-180, 180]), "prefab" when there is one, then
// the extra pairs.
IrEntity reflex_entity_keys(const PlacedReflexEntity& entity,
                            std::span<const std::pair<std::string_view, std::string>> extra = {});

}  // namespace zemt::bake::reflex
