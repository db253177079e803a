#pragma once
// A Source map's lights for the level: the 64 light style patterns (with the
// switchable lights' own patterns), the colour of a light entity's value,
// the sun of "light_environment", and the punctual lights made from the
// map's compiled world lights.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/source/vbsp.hpp"

namespace zemt::bake::source {

// The built-in patterns of styles 0 to 63.
const std::array<std::string_view, 64>& light_style_table();

// The built-in table with styles 32 to 62 taken from the "light*" entity
// standing (within 0.5 on every axis) at a world light of that style: "a"
// when it starts dark (spawnflags 1), else its trimmed "pattern", else "m".
std::vector<std::string> source_light_styles(const Vbsp& map, std::span<const IrEntity> entities);

// A light value: red, green and blue on a 0-255 scale and a brightness.
struct LightValue {
    float r = 0, g = 0, b = 0, brightness = 0;
    bool operator==(const LightValue&) const = default;
};

// One number v: (255, 255, 255, v); three: (r, g, b, 1); four: (r, g, b,
// brightness); pieces that are not numbers are passed over; any other count
// or a missing key: none.
std::optional<LightValue> parse_light_value(const IrEntity& entity, std::string_view key);

// The linear colour of a light value: max(c / 255, 0)^2.2 x brightness.
// With `hdr`, "{key}HDR" (scaled by "{key}scaleHDR" when above 0) takes the
// place of the plain value unless its red is negative.
std::optional<Vec3f> source_light_color(const IrEntity& entity, std::string_view key, bool hdr);

// The sun of a "light_environment": the direction toward it in level axes,
// its colour over its largest channel m, and m; none when black.
std::optional<Sun> sun_from_light_environment(const IrEntity& entity, bool hdr);

// The world lights the map lights with: the HDR list when the map has HDR
// lighting and the list is not empty, else the plain one.
std::span<const WorldLight> source_world_light_list(const Vbsp& map);

// One punctual light per world light that is a point or spot light with a
// direction, a colour and a style that is not dark, in list order.
std::vector<PunctualLight> source_world_lights(std::span<const WorldLight> lights,
                                               std::span<const std::string> styles);

// source_world_lights over the map's list.
std::vector<PunctualLight> source_punctual_lights(const Vbsp& map, std::span<const std::string> styles);

}  // namespace zemt::bake::source
