#pragma once
// The image provider of an IW mount: the install's IWI files by image name,
// and the list of every image it holds. The texture side and the sky
// loaders read images only through it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/ir_texture.hpp"

namespace zemt::bake::iw {

class IwImageSource {
public:
    virtual ~IwImageSource() = default;
    // The bytes of "images/{name}.iwi", the name lowered (ASCII), from the
    // mount's layers; none when no layer has it.
    virtual std::optional<std::vector<std::byte>> load_iw_image(std::string_view name) = 0;
    // Every image of the mount: the names between "images/" and ".iwi",
    // sorted, each once.
    virtual std::vector<std::string> list_images() = 0;
    // The alternate-texture lookup (a name and a size cap) other mounts
    // answer with a ready texture: an IW mount has none.
    virtual std::optional<IrTexture> no_value(std::string_view, std::uint32_t) { return std::nullopt; }
    // Whether load_iw_image may be called from several threads at once.
    virtual bool concurrent_loads() const { return false; }
};

}  // namespace zemt::bake::iw
