#include "zemt-bake/source2/slots.hpp"

#include <algorithm>
#include <cmath>

#include "platform/saturating.hpp"

namespace zemt::bake::source2 {

namespace {

bool slot_has_texels(const std::optional<RgbaImage>& img) {
    return img && img->width > 0 && img->height > 0 &&
           img->pixels.size() >= std::size_t{4} * img->width * img->height;
}

// The source column (or row) of each output column of a W-wide image read
// from an n-wide one by nearest texel: x n / W, at most n - 1.
std::vector<std::uint32_t> slot_nearest(std::uint32_t n, std::uint32_t W) {
    std::vector<std::uint32_t> out(W);
    for (std::uint32_t x = 0; x < W; ++x)
        out[x] = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{x} * n / W, n - 1));
    return out;
}

// The normal map's three bytes for each red and green byte.
struct NormalTable {
    std::vector<std::array<std::uint8_t, 3>> bytes = std::vector<std::array<std::uint8_t, 3>>(256 * 256);
    NormalTable() {
        for (int rb = 0; rb < 256; ++rb)
            for (int gb = 0; gb < 256; ++gb) {
                const float r = static_cast<std::uint8_t>(rb) / 255.0f, g = static_cast<std::uint8_t>(gb) / 255.0f;
                const float x = r + g - 1.003922f, y = r - g;
                const float z = 1.0f - std::fabs(x) - std::fabs(y);
                const float l = std::sqrt(x * x + y * y + z * z);
                bytes[rb * 256 + gb] = {slot_byte(x / l * 0.5f + 0.5f), slot_byte(-(y / l) * 0.5f + 0.5f),
                                        slot_byte(z / l * 0.5f + 0.5f)};
            }
    }
};

}  // namespace

std::uint8_t slot_byte(float v) {
    // clamp(v, 0, 1) with NaN as 0 (which the clamp keeps and the conversion
    // makes 0), then x 255 to the nearest, halves away from zero: x - trunc(x)
    // is exact below 256, so the halves are told apart exactly as round does.
    float c = v > 0.0f ? v : 0.0f;
    c = c < 1.0f ? c : 1.0f;
    const float x = c * 255.0f;
    const auto r = static_cast<int>(x);
    return static_cast<std::uint8_t>(r + static_cast<int>(x - static_cast<float>(r) >= 0.5f));
}

RgbaImage compose_normal_image(const RgbaImage& normal) {
    // The bytes depend on red and green only: one table for the process.
    static const NormalTable table;
    RgbaImage out{normal.width, normal.height, std::vector<std::uint8_t>(normal.pixels.size())};
    for (std::size_t i = 0; i + 3 < normal.pixels.size(); i += 4) {
        const auto& b = table.bytes[normal.pixels[i] * 256 + normal.pixels[i + 1]];
        out.pixels[i] = b[0];
        out.pixels[i + 1] = b[1];
        out.pixels[i + 2] = b[2];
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
    // Each output byte depends on one byte of one image (or on none): a
    // table of 256 bytes per channel, and the nearest texel's columns and
    // rows of each image worked out once.
    std::array<std::array<std::uint8_t, 256>, 3> bytes{};
    for (int b = 0; b < 256; ++b) {
        const float v = static_cast<std::uint8_t>(b) / 255.0f;
        bytes[0][b] = slot_byte(occ ? v * in.occlusion_scale : 1.0f);
        bytes[1][b] = slot_byte(rough ? ((v - 0.5f) * in.roughness_contrast + 0.5f) * in.roughness_brightness
                                      : in.roughness.value_or(0.8f));
        bytes[2][b] = slot_byte(metal ? v : in.metalness.value_or(0.0f));
    }
    struct Source {
        const RgbaImage* image = nullptr;
        int channel = 0;
        std::vector<std::uint32_t> cols, rows;
    };
    std::array<Source, 3> src;
    const std::array<const std::optional<RgbaImage>*, 3> images{&in.occlusion_image, &in.roughness_image,
                                                                 &in.metalness_image};
    const std::array<bool, 3> present{occ, rough, metal};
    for (int k = 0; k < 3; ++k)
        if (present[k]) {
            const RgbaImage& img = **images[k];
            src[k] = {&img, k == 0 ? 0 : k == 1 ? 2 : 1, slot_nearest(img.width, W), slot_nearest(img.height, H)};
        }
    RgbaImage out{W, H, std::vector<std::uint8_t>(std::size_t{4} * W * H)};
    for (std::uint32_t y = 0; y < H; ++y) {
        std::array<const std::uint8_t*, 3> row{};
        for (int k = 0; k < 3; ++k)
            if (src[k].image != nullptr)
                row[k] = src[k].image->pixels.data() + 4 * std::size_t{src[k].rows[y]} * src[k].image->width + src[k].channel;
        std::uint8_t* p = out.pixels.data() + 4 * std::size_t{y} * W;
        for (std::uint32_t x = 0; x < W; ++x, p += 4) {
            for (int k = 0; k < 3; ++k) p[k] = bytes[k][row[k] != nullptr ? row[k][4 * std::size_t{src[k].cols[x]}] : 0];
            p[3] = 255;
        }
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
    // The mask's strength and the colour's factor by byte, and the colour's
    // nearest columns and rows, worked out once.
    std::array<float, 256> strength{}, factor{};
    for (int b = 0; b < 256; ++b) {
        strength[b] = static_cast<std::uint8_t>(b) / 255.0f;
        factor[b] = (static_cast<std::uint8_t>(b) / 255.0f - 1.0f) * albedo + 1.0f;
    }
    const float plain = (1.0f - 1.0f) * albedo + 1.0f;
    const std::vector<std::uint32_t> cols = read_colour ? slot_nearest(colour.width, W) : std::vector<std::uint32_t>{};
    const std::vector<std::uint32_t> rows = read_colour ? slot_nearest(colour.height, H) : std::vector<std::uint32_t>{};
    for (std::uint32_t y = 0; y < H; ++y) {
        const std::uint8_t* crow = read_colour ? colour.pixels.data() + 4 * std::size_t{rows[y]} * colour.width : nullptr;
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::uint8_t* m = mask.pixels.data() + 4 * (std::size_t{y} * W + x);
            const float k = strength[std::max({m[0], m[1], m[2]})];
            const std::uint8_t* c = crow != nullptr ? crow + 4 * std::size_t{cols[x]} : nullptr;
            std::uint8_t* p = out.pixels.data() + 4 * (std::size_t{y} * W + x);
            for (int i = 0; i < 3; ++i) p[i] = slot_byte(k * (c != nullptr ? factor[c[i]] : plain) * tint[i]);
            p[3] = 255;
        }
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
