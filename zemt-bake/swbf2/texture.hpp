#pragma once
// Textures ("tex_" chunks): of the stored variants ("FMT_"), the best one
// this bake reads, its first face's level 0 decoded to RGBA8, and for the
// DXT1, DXT4 and DXT5 block formats every collected level's blocks kept so
// that the texture encoder stores them as they are.

#include <cstdint>
#include <optional>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/swbf2/ucfb.hpp"
#include "zemt/level/limits.hpp"

namespace zemt::bake::swbf2 {

// What the reader knows of a Direct3D format: its class (higher wins a
// choice of variants, before width) and how many bytes a w x h level takes.
struct TextureFormat {
    std::uint32_t code = 0;
    std::uint32_t klass = 0;
};
// The format of a code this reader reads, or none. X4R4G4B4 is read under
// Direct3D's own code 30.
std::optional<TextureFormat> texture_format(std::uint32_t code);
// The bytes a level of the format needs at this size.
std::uint64_t texture_level_bytes(std::uint32_t code, std::uint32_t width, std::uint32_t height);

// Variants wider or taller than this are passed over: a level cannot store them.
inline constexpr std::uint32_t kMaxTextureSide = kImageSideCap;

// A "tex_" chunk's payload. Errors carry the texture's name in front
// ("{name}: ..."); "{name}: no readable format" when no variant can be read.
platform::Result<IrTexture> read_swbf2_texture(Bytes payload);

}  // namespace zemt::bake::swbf2
