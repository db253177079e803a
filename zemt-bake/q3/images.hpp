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
    platform::MemoryReservation held;  // the bytes' share of the memory plan
};

// The key itself, then its stem with ".tga", ".jpg", ".jpeg" and ".png"
// (the stem is the key without a known image extension).
std::optional<FoundImage> find_q3_image(const Pk3Vfs& vfs, std::string_view name);

struct FittedImage {
    RgbaImage image;
    // The file itself, kept when the image kept its decoded size and is a
    // JPEG or PNG, so that it can be stored without encoding it again.
    std::optional<StoredFile> source;
    // The share of the memory plan the texels and the kept file hold.
    platform::MemoryReservation held;
};

// Halves the image while a side is over the limit (0: no limit); `texels`,
// the image's share of the memory plan, grows for each half while the image
// it halves lives (the plan's refusal is returned as it is) and ends as the
// result's size.
platform::Status halve_to_limit(RgbaImage& image, platform::MemoryReservation& texels, std::string_view name,
                                std::uint32_t limit);

// Decodes, then halves while a side is over the limit (0: no limit). The
// texels are held from the memory plan from before they are decoded (the
// plan's refusal is returned as it is), and `bytes_share`, the file's share,
// is kept while the file is.
platform::Result<FittedImage> load_fitted_image(std::string_view name, Bytes bytes, std::uint32_t limit,
                                                platform::MemoryReservation bytes_share = {});

}  // namespace zemt::bake::q3
