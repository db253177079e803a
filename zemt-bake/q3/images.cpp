#include "zemt-bake/q3/images.hpp"

#include "zemt-bake/image/decode.hpp"
#include "zemt-bake/image/image.hpp"

namespace zemt::bake::q3 {

using platform::Result;

std::optional<FoundImage> find_q3_image(const Pk3Vfs& vfs, std::string_view name) {
    const std::string key = vfs_key(name);
    const std::string_view ext = extension_of(key);
    std::string stem = key;
    if (is_image_extension(ext)) stem.resize(key.size() - ext.size() - 1);
    platform::MemoryReservation held;
    if (auto b = pk3_vfs_read(vfs, key, nullptr, &held)) return FoundImage{key, std::move(*b), std::move(held)};
    for (std::string_view e : {"tga", "jpg", "jpeg", "png"}) {
        std::string candidate = stem + "." + std::string(e);
        if (candidate == key) continue;
        if (auto b = pk3_vfs_read(vfs, candidate, nullptr, &held))
            return FoundImage{std::move(candidate), std::move(*b), std::move(held)};
    }
    return std::nullopt;
}

platform::Status halve_to_limit(RgbaImage& image, platform::MemoryReservation& texels, std::string_view name,
                                std::uint32_t limit) {
    if (limit != 0)
        while (image.width > limit || image.height > limit) {
            // The halved image is made while the one it halves lives.
            ZEMT_TRY_VOID(texels.grow("textures", name, image.pixels.size() / 2 + 16));
            image = resize_image(image, TextureUse::Albedo);
            texels.shrink_to(image.pixels.size());
        }
    return {};
}

Result<FittedImage> load_fitted_image(std::string_view name, Bytes bytes, std::uint32_t limit,
                                      platform::MemoryReservation bytes_share) {
    platform::MemoryReservation texels;
    ZEMT_TRY(RgbaImage image, decode_named_image(name, bytes, &texels));
    const std::uint32_t w0 = image.width, h0 = image.height;
    ZEMT_TRY_VOID(halve_to_limit(image, texels, name, limit));
    FittedImage out;
    if (image.width == w0 && image.height == h0) {
        const std::string_view ext = extension_of(name);
        if (ext == "jpg" || ext == "jpeg")
            out.source = StoredFile{std::move(bytes), ImageEncoding::Jpeg};
        else if (ext == "png")
            out.source = StoredFile{std::move(bytes), ImageEncoding::Png};
    }
    if (out.source) texels.merge(std::move(bytes_share));
    out.image = std::move(image);
    out.held = std::move(texels);
    return out;
}

}  // namespace zemt::bake::q3
