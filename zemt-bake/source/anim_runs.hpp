#pragma once
// The first frame of a model bone's animated position or rotation: the three
// compressed value runs (x, y, z) reached through a table of offsets, of
// which only each run's first value is read.

#include <array>
#include <cstddef>
#include <span>

#include "platform/error.hpp"

namespace zemt::bake::source {

// The raw first values of the x, y and z runs of the offset table at
// `offset` in the model's bytes (an absent or empty run gives 0).
platform::Result<std::array<float, 3>> read_anim_value_runs(std::span<const std::byte> bytes, std::size_t offset);

}  // namespace zemt::bake::source
