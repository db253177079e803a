#pragma once
// The textures section ("textures", written at version 1): the level's
// textures in texture-number order, each an Image table that names the blob
// holding its pixels. The pixels never pass through this codec.
//
// Version 0 sections, whose images carry their bytes, are read by
// decode_image_list_section ("zemt/codecs/image_lists.hpp").

#include <cstddef>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/image.hpp"

namespace zemt::codecs {

// Verifies the whole payload as an ImageList root and reads every texture
// with decode_thin_image; a texture without a blob keeps its place.
platform::Result<std::vector<KeyedImage>> decode_textures_section(
    std::span<const std::byte> payload);

// The section's bytes, a pure function of the list: the same list gives the
// same bytes on every call and every run (level identities computed ahead of
// a rewrite rely on it).
std::vector<std::byte> encode_textures_section(std::span<const KeyedImage> textures);
std::uint64_t textures_section_bound(std::span<const KeyedImage> textures);

}  // namespace zemt::codecs
