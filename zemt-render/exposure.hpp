#pragma once
// The one-time exposure correction of a level from the 64 x 64 luminance
// samples of its first lit frame.

#include <optional>
#include <span>

namespace zemt::render {

// The factor that brings the 95th percentile to 0.7 or the median to 0.12
// (the latter at most 4), clamped to [0.35, 4]; nothing when 64 or fewer samples
// are finite and above 1e-5.
std::optional<float> auto_exposure(std::span<const float> samples);

}  // namespace zemt::render
