#pragma once
// The stills section ("zemt.shots"), an extension section written in place
// after a bake. Every version is read by the same decoder.

#include <cstddef>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/shots.hpp"

namespace zemt::codecs {

// The rules of a decoded still's pose, in the decoder's order: the name's
// length (kShotNameCap), then the position and angles finite.
platform::Status check_shot_pose(const Shot& s);
// check_shot_pose, then the picture's header rule (check_image): what a
// still must pass before it is stored.
platform::Status check_shot(const Shot& s);

platform::Result<std::vector<Shot>> decode_shots_section(std::span<const std::byte> payload);
std::vector<std::byte> encode_shots_section(std::span<const Shot> shots);
std::uint64_t shots_section_bound(std::span<const Shot> shots);

}  // namespace zemt::codecs
