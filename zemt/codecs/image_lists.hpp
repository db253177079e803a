#pragma once
// Image-list sections: the cubemaps section ("cubemaps", version 0) and the
// textures section at version 0, whose root is an ImageList of images that
// carry their bytes; and the three-image bases of a lightmap page.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt/codecs/images.hpp"
#include "zemt/level/image.hpp"

namespace zemt::codecs {

// Verifies the whole payload as an ImageList root and decodes every image.
platform::Result<std::vector<Image>> decode_image_list_section(std::span<const std::byte> payload);

// The cubemaps section's bytes; equal lists give identical bytes.
std::vector<std::byte> encode_cubemaps_section(std::span<const Image> images);
std::uint64_t cubemaps_section_bound(std::span<const Image> images);

// A basis of a lightmap page: none for an absent or empty vector, else exactly
// three images ("a lightmap's {label} needs exactly three images").
platform::Result<std::optional<std::array<Image, 3>>> decode_basis_images(const ImageVector* items,
                                                                          std::string_view label);

}  // namespace zemt::codecs
