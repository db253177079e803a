#pragma once
// The GLSL texts of the renderer's programs, embedded from zemt-render/shaders/
// at build time. Every program but "lum" is compiled as "#version 450 core",
// a stage line, the common header and its own text; "lum" is its own text.

#include <string_view>

namespace zemt::render::shader_texts {

extern const std::string_view common;   // Frame, srgb_encode, srgb_decode, luminance
extern const std::string_view world;
extern const std::string_view sky;
extern const std::string_view post;
extern const std::string_view lum;
extern const std::string_view overlay;  // the line program
extern const std::string_view wire;

}  // namespace zemt::render::shader_texts
