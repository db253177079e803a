#pragma once
// Quake III images: a name found in the layered file system under its own
// extension or the known image extensions, decoded by its extension
// (image/decode.hpp) and halved to a size limit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/ir/ir_texture.hpp"

namespace zemt::bake::q3 {

struct FoundImage {
    std::string key;  // the name the file was found under
    Bytes bytes;
};

// The key itself, then its stem with ".tga", ".jpg", ".jpeg" and ".png"
// (the stem is the key without a known image extension).
std::optional<FoundImage> find_q3_image(const Pk3Vfs& vfs, std::string_view name);

struct FittedImage {
    RgbaImage image;
    // The file itself, kept when the image kept its decoded size and is a
    // JPEG or PNG, so that it can be stored without encoding it again.
    std::optional<StoredFile> source;
};

// Decodes, then halves while a side is over the limit (0: no limit).
platform::Result<FittedImage> load_fitted_image(std::string_view name, Bytes bytes, std::uint32_t limit);

}  // namespace zemt::bake::q3
