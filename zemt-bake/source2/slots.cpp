#include "zemt-bake/source2/slots.hpp"

#include <algorithm>
#include <cmath>

#include "platform/saturating.hpp"

namespace zemt::bake::source2 {

namespace {

// The texel of an image of size iw x ih under output texel (x, y) of a W x H image.
const std::uint8_t* slot_texel(const RgbaImage& img, std::uint32_t x, std::uint32_t y, std::uint32_t W, std::uint32_t H) {
    const std::uint32_t sx = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{x} * img.width / W, img.width - 1));
    const std::uint32_t sy = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{y} * img.height / H, img.height - 1));
    return img.pixels.data() + 4 * (std::size_t{sy} * img.width + sx);
}

bool slot_has_texels(const std::optional<RgbaImage>& img) {
    return img && img->width > 0 && img->height > 0 &&
           img->pixels.size() >= std::size_t{4} * img->width * img->height;
}

}  // namespace

std::uint8_t slot_byte(float v) {
    // NaN passes the clamp and becomes 0 in the conversion.
    return platform::saturating_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

RgbaImage compose_normal_image(const RgbaImage& normal) {
    RgbaImage out{normal.width, normal.height, std::vector<std::uint8_t>(normal.pixels.size())};
    for (std::size_t i = 0; i + 3 < normal.pixels.size(); i += 4) {
        const float r = normal.pixels[i] / 255.0f, g = normal.pixels[i + 1] / 255.0f;
        const float x = r + g - 1.003922f, y = r - g;
        const float z = 1.0f - std::fabs(x) - std::fabs(y);
        const float l = std::sqrt(x * x + y * y + z * z);
        out.pixels[i] = slot_byte(x / l * 0.5f + 0.5f);
        out.pixels[i + 1] = slot_byte(-(y / l) * 0.5f + 0.5f);
        out.pixels[i + 2] = slot_byte(z / l * 0.5f + 0.5f);
        out.pixels[i + 3] = 255;
    }
    return out;
}

std::optional<RgbaImage> compose_orm_image(const OrmInputs& in) {
    const bool occ = slot_has_texels(in.occlusion_image), rough = slot_has_texels(in.roughness_image),
               metal = slot_has_texels(in.metalness_image);
    if (!in.occlusion_image && !in.roughness_image && !in.metalness_image && !in.roughness && !in.metalness)
        return std::nullopt;
    std::uint32_t W = 0, H = 0;
    for (const auto* img : {&in.occlusion_image, &in.roughness_image, &in.metalness_image})
        if (slot_has_texels(*img)) {
            W = std::max(W, (*img)->width);
            H = std::max(H, (*img)->height);
        }
    if (W == 0 || H == 0) W = H = 4;
    RgbaImage out{W, H, std::vector<std::uint8_t>(std::size_t{4} * W * H)};
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            const float o = occ ? slot_texel(*in.occlusion_image, x, y, W, H)[0] / 255.0f * in.occlusion_scale : 1.0f;
            const float q = rough ? ((slot_texel(*in.roughness_image, x, y, W, H)[2] / 255.0f - 0.5f) * in.roughness_contrast +
                                     0.5f) * in.roughness_brightness
                                  : in.roughness.value_or(0.8f);
            const float m = metal ? slot_texel(*in.metalness_image, x, y, W, H)[1] / 255.0f : in.metalness.value_or(0.0f);
            std::uint8_t* p = out.pixels.data() + 4 * (std::size_t{y} * W + x);
            p[0] = slot_byte(o);
            p[1] = slot_byte(q);
            p[2] = slot_byte(m);
            p[3] = 255;
        }
    return out;
}

RgbaImage compose_self_illum_image(const RgbaImage& mask, const RgbaImage& colour, float albedo,
                                   const std::array<float, 3>& tint) {
    const std::uint32_t W = mask.width, H = mask.height;
    RgbaImage out{W, H, std::vector<std::uint8_t>(std::size_t{4} * W * H)};
    if (mask.pixels.size() < out.pixels.size()) return out;
    const bool read_colour = albedo > 0 && colour.width > 0 && colour.height > 0 &&
                             colour.pixels.size() >= std::size_t{4} * colour.width * colour.height;
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::uint8_t* m = mask.pixels.data() + 4 * (std::size_t{y} * W + x);
            const float k = std::max({m[0], m[1], m[2]}) / 255.0f;
            const std::uint8_t* c = read_colour ? slot_texel(colour, x, y, W, H) : nullptr;
            std::uint8_t* p = out.pixels.data() + 4 * (std::size_t{y} * W + x);
            for (int i = 0; i < 3; ++i) {
                const float ci = c != nullptr ? c[i] / 255.0f : 1.0f;
                p[i] = slot_byte(k * ((ci - 1.0f) * albedo + 1.0f) * tint[i]);
            }
            p[3] = 255;
        }
    return out;
}

IrTexture solid_color_texture(const std::array<float, 3>& colour, float alpha) {
    const auto byte = [](float c) -> std::uint8_t {
        if (c > 1.0f) return 255;
        // Negative values and NaN become 0 in the conversion.
        return platform::saturating_cast<std::uint8_t>(std::round(std::max(c, 0.0f) * 255.0f));
    };
    const std::array<std::uint8_t, 4> texel{byte(colour[0]), byte(colour[1]), byte(colour[2]), byte(alpha)};
    IrTexture t;
    t.pixels.width = 4;
    t.pixels.height = 4;
    for (int i = 0; i < 16; ++i) t.pixels.pixels.insert(t.pixels.pixels.end(), texel.begin(), texel.end());
    return t;
}

}  // namespace zemt::bake::source2
