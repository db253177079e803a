#pragma once
// The distance fog and the exposure and bloom a Source map sets through its
// env_fog_controller and env_tonemap_controller entities.

#include <array>
#include <optional>
#include <span>

#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::source {

struct SourceFog {
    std::array<float, 3> colour{};  // linear, times the HDR colour scale
    float start = 0, end = 0;       // end > start
    float max_density = 1;          // 0..1
    bool operator==(const SourceFog&) const = default;
};

// The first env_fog_controller with a "fogenable" key decides.
std::optional<SourceFog> read_fog_controller(std::span<const IrEntity> entities, bool hdr);

struct SourceTonemap {
    float auto_exposure_min = 0.5f;
    float auto_exposure_max = 2.0f;
    float tonemap_scale = 1.0f;
    float tonemap_rate = 1.0f;
    float bloom_scale = 1.0f;
    std::optional<float> bloom_exponent;
    bool operator==(const SourceTonemap&) const = default;
};

// The first env_tonemap_controller, its fields set by the outputs of
// logic_auto entities that target it by name (the last match wins); none
// without a controller.
std::optional<SourceTonemap> read_tonemap_controller(std::span<const IrEntity> entities);

}  // namespace zemt::bake::source
