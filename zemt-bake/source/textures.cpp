#include "zemt-bake/source/textures.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/log.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/source/vmt_load.hpp"
#include "zemt-bake/source/vtf.hpp"

namespace zemt::bake::source {

std::uint32_t push_source_texture(SourceTextures& t, RgbaImage image) {
    IrTexture tex;
    tex.pixels = std::move(image);
    t.textures.push_back(std::move(tex));
    return static_cast<std::uint32_t>(t.textures.size() - 1);
}

std::optional<std::uint32_t> load_source_texture(SourceTextures& t, std::string_view name) {
    if (!t.vfs) return std::nullopt;
    auto file = read_material_file(*t.vfs, name, "vtf");
    if (!file) return std::nullopt;
    if (auto it = t.by_path.find(file->path); it != t.by_path.end()) return it->second;
    auto decoded = decode_vtf_with_mean(file->bytes);
    if (!decoded) {
        platform::log::warn(kSourceSceneLogTarget, "{}: {}", file->path, decoded.error().to_string());
        return std::nullopt;
    }
    RgbaImage image = std::move(decoded->image);
    std::optional<std::array<float, 3>> mean = decoded->mean;
    while (t.max_size != 0 && (image.width > t.max_size || image.height > t.max_size)) {
        image = resize_image(image, TextureUse::Albedo);
        mean.reset();  // the mean of the halved image is asked of it
    }
    const std::uint32_t index = push_source_texture(t, std::move(image));
    if (mean) t.mean_colors.emplace(index, *mean);
    t.by_path.emplace(std::move(file->path), index);
    return index;
}

std::uint32_t placeholder_texture(SourceTextures& t) {
    if (t.placeholder) return *t.placeholder;
    RgbaImage img;
    img.width = img.height = 64;
    img.pixels.resize(64 * 64 * 4);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const bool magenta = (x / 8 + y / 8) % 2 == 0;
            std::uint8_t* p = img.pixels.data() + (y * 64 + x) * 4;
            p[0] = magenta ? 255 : 16;
            p[1] = magenta ? 0 : 16;
            p[2] = magenta ? 255 : 16;
            p[3] = 255;
        }
    t.placeholder = push_source_texture(t, std::move(img));
    return *t.placeholder;
}

std::array<float, 3> source_texture_mean(SourceTextures& t, std::uint32_t index) {
    if (auto it = t.mean_colors.find(index); it != t.mean_colors.end()) return it->second;
    const std::array<float, 3> mean = mean_color(t.textures.at(index).pixels);
    t.mean_colors.emplace(index, mean);
    return mean;
}

std::uint32_t alpha_mask_texture(SourceTextures& t, std::uint32_t source, bool inverted) {
    if (auto it = t.alpha_masks.find({source, inverted}); it != t.alpha_masks.end()) return it->second;
    if (source >= t.textures.size()) throw std::logic_error("alpha mask of a texture that is not in the list");
    // The 256 grey levels of each alpha, sRGB encoded.
    std::array<std::uint8_t, 256> level{};
    for (std::size_t i = 0; i < 256; ++i) {
        float a = static_cast<float>(i) / 255.0f;
        if (inverted) a = 1.0f - a;
        a = std::clamp(a, 0.0f, 1.0f);
        const float s = a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
        level[i] = platform::saturating_cast<std::uint8_t>(std::round(255.0f * s));
    }
    const RgbaImage& src = t.textures[source].pixels;
    RgbaImage mask;
    mask.width = src.width;
    mask.height = src.height;
    mask.pixels.resize(src.pixels.size());
    for (std::size_t i = 0; i + 3 < src.pixels.size(); i += 4) {
        const std::uint8_t v = level[src.pixels[i + 3]];
        mask.pixels[i] = mask.pixels[i + 1] = mask.pixels[i + 2] = v;
        mask.pixels[i + 3] = 255;
    }
    const std::uint32_t index = push_source_texture(t, std::move(mask));
    t.alpha_masks.emplace(std::pair{source, inverted}, index);
    return index;
}

}  // namespace zemt::bake::source
