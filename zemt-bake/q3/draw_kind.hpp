#pragma once
// The draw kind of a Quake III shader: a stack of stages reduced to the one
// fixed draw state a level material carries (blend, depth writing, alpha
// test, sort class and flags), the stage whose image becomes the colour
// texture, and the extra emissive image of an opaque shader.

#include <optional>
#include <string>

#include "zemt-bake/q3/shader.hpp"
#include "zemt/level/material.hpp"

namespace zemt::bake::q3 {

// "$lightmap" and "$whiteimage": images the engine makes, not files.
bool is_engine_image(const std::string& map);

// The blend of the first image stage (a stage without a map or with a file
// image); Opaque without one. A filter stage multiplies only as stage 0.
BlendMode shader_blend(const Q3Shader& shader);
// Depth is written exactly when the blend is opaque, unless the first image
// stage asks for it.
bool shader_depth_write(const Q3Shader& shader);
// The stage whose image is the colour texture, among the stages with a file
// image: the one named like the shader, else the first opaque or filter
// stage without an environment map, else the first.
const Q3ShaderStage* main_stage(const Q3Shader& shader);
MaterialKind shader_material_kind(const Q3Shader& shader);
// The image of the first additive file stage of an opaque shader, when it is
// not the main stage's own image.
std::optional<std::string> glow_map(const Q3Shader& shader);

}  // namespace zemt::bake::q3
