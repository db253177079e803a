#pragma once
// Image files as games store them: TGA, JPEG and PNG decoded to RGBA8 by the
// name's extension. Headers that declare a side over kImageSideCap are
// refused before anything is decoded, so a hostile file cannot ask for
// gigabytes of texels.

#include <span>
#include <string_view>

#include "platform/error.hpp"
#include "platform/memory.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt/level/image.hpp"

namespace zemt::bake {

// The text after the name's last ".", or empty.
std::string_view extension_of(std::string_view name);

// "tga", "jpg", "jpeg" or "png".
bool is_image_extension(std::string_view ext);

// Decodes by the extension after the name's last ".": "tga", "jpg", "jpeg"
// or "png"; any other is refused. A codec failure carries the context
// "decode <name>". The texels are held from the memory plan once the
// header gives the sides and before they are decoded ("textures" as the
// stage, the name as its count; the plan's refusal is returned as it is);
// the share is moved into `keep` when given, to be held while the image
// lives, and given back at the return otherwise.
platform::Result<RgbaImage> decode_named_image(std::string_view name, std::span<const std::byte> bytes,
                                               platform::MemoryReservation* keep = nullptr);

}  // namespace zemt::bake
