#pragma once
// The vocabulary of a Quake III shader-lump entry's two words (surface
// flags and contents) and of a shader's surface parameters: readable labels
// of the bits, the surface-parameter bits a material carries, and the test
// for tool shaders that are never drawn.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/shader_table.hpp"

namespace zemt::bake::q3 {

// Content bits.
inline constexpr std::uint32_t kContentsSolid = 0x1;
inline constexpr std::uint32_t kContentsLava = 0x8;
inline constexpr std::uint32_t kContentsSlime = 0x10;
inline constexpr std::uint32_t kContentsWater = 0x20;
inline constexpr std::uint32_t kContentsPlayerClip = 0x10000;
inline constexpr std::uint32_t kContentsMonsterClip = 0x20000;
inline constexpr std::uint32_t kContentsBotClip = 0x400000;
inline constexpr std::uint32_t kContentsDetail = 0x8000000;
// Surface flag bits.
inline constexpr std::uint32_t kSurfaceLadder = 0x8;
inline constexpr std::uint32_t kSurfaceSky = 0x4;
inline constexpr std::uint32_t kSurfaceNodraw = 0x80;
inline constexpr std::uint32_t kSurfaceHint = 0x100;
inline constexpr std::uint32_t kSurfaceSkip = 0x200;
inline constexpr std::uint32_t kSurfaceNolightmap = 0x400;

using FlagName = std::pair<std::uint32_t, std::string_view>;

// The 25 content bits and 19 surface flag bits with their names, in label order.
std::span<const FlagName> content_flag_names();
std::span<const FlagName> surface_flag_names();

// The names of the rows the word shares a bit with, joined by "|", then the
// bits no row covers as "0x" hexadecimal; "-" for 0.
std::string format_flag_names(std::uint32_t bits, std::span<const FlagName> table);
// "contents <names> surf <names>".
std::string contents_surface_label(std::uint32_t surface_flags, std::uint32_t contents);

// Surface-parameter bits: 0x1 metalsteps, 0x2 nolightmap, 0x4 water, 0x8
// slick, 0x10 lava, 0x20 slime, 0x40 flesh, 0x80 dust, 0x100 alphashadow.
std::uint16_t surface_parm_bits(const Q3Shader& shader);

// "nodraw", "hint", "skip", "trigger", "clip", "playerclip", "botclip",
// "weaponclip", "nodrop", "lightgrid", "cluster", "origin".
std::span<const std::string_view> tool_words();
bool has_tool_word(const Q3Shader& shader);
// Nodraw, hint or skip in the surface flags, or a tool word among the
// surface parameters of the entry's shader.
bool is_tool_shader(const BspShader& entry, const ShaderTable& shaders);

}  // namespace zemt::bake::q3
