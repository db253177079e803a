#pragma once
// Source 2 light entities (light_omni, light_spot, light_barn, light_rect,
// light_omni2, light_ortho) as the level's punctual lights: position in the
// level's axes, linear colour, intensity in candela from the brightness keys
// and their units, range, point or spot cone, the baked flag of the direct
// lighting mode and the baked shadow channel of stationary lights.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt/level/lighting.hpp"

namespace zemt::bake::source2 {

// A key's trimmed value as a signed 64-bit decimal integer: an optional sign
// and digits only; none for anything else or on overflow.
std::optional<std::int64_t> entity_i64(const IrEntity& entity, std::string_view key);

// The light's direct lighting mode, 0 to 3.
int light_direct_mode(const IrEntity& entity);

// The intensity in candela for a cone of half-angle theta (pi for a point
// light), from the brightness keys and `brightness_units`.
float light_intensity(const IrEntity& entity, float theta);

// The punctual lights of the entities, in entity order. Never fails.
std::vector<PunctualLight> read_source2_lights(std::span<const IrEntity> entities);

// A colour channel from sRGB to linear light, clamped to 0..1 first (NaN
// as 0).
float source2_srgb_to_linear(float c);

}  // namespace zemt::bake::source2
