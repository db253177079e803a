#pragma once
// The Source 2 scene's early texture encoding: every texture a material uses
// that still holds its pixels is fitted to its use's size limit and encoded
// on the pool before the bake's texture encoder runs over the whole list, so
// the scene's pixels are released as soon as possible.

#include <span>

#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/source2/scene_textures.hpp"
#include "zemt/level/material.hpp"

namespace zemt::bake::source2 {

// Encodes the used, queued textures of the store in place, results applied
// in texture order. A texture that fails is logged ("texture {}: {error}"
// under zemt_bake::source2::scene) and replaced by a queued checkerboard.
// Textures no material uses and textures already encoded stay as they are.
// `fit` stands in for fit_texture_to_budget when given.
void encode_source2_textures(Source2Textures& textures, std::span<const Material> materials, const Options& options,
                             const TextureFit& fit = {});

}  // namespace zemt::bake::source2
