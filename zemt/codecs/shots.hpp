#pragma once
// The stills section ("zemt.shots"), an extension section written in place
// after a bake. Every version is read by the same decoder.

#include <cstddef>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/shots.hpp"

namespace zemt::codecs {

platform::Result<std::vector<Shot>> decode_shots_section(std::span<const std::byte> payload);
std::vector<std::byte> encode_shots_section(std::span<const Shot> shots);
std::uint64_t shots_section_bound(std::span<const Shot> shots);

}  // namespace zemt::codecs
