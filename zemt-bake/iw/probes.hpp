#pragma once
// Reflection probe cubes of the IW worlds: the six faces of a zone cube
// image as premultiplied RGBA8 images, and the test for probes whose faces
// hold one colour.

#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/iw/views.hpp"

namespace zemt::bake::iw {

// The six faces, in stored order, of a cube image (kind 5) in A8R8G8B8 (21),
// X8R8G8B8 (22), DXT1, DXT3 or DXT5: each face a sixth of the data, colours
// premultiplied by alpha ((c * a + 127) / 255), alpha then 255. None for any
// other kind or format, or a face too short.
std::optional<std::vector<RgbaImage>> decode_probe_cubes(const IwImageRecord& image);

// Whether every texel of every image equals the first texel of the first;
// an empty list, or a first image without texels, is uniform.
bool images_are_uniform(std::span<const RgbaImage> images);

}  // namespace zemt::bake::iw
