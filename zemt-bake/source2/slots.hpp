#pragma once
// The level's material images composed from a Source 2 material's own: a
// tangent-space normal map from the hemi-octahedral normal texture, one
// occlusion-roughness-metalness image from the occlusion map, the normal
// texture's roughness and the metalness map (or constants), and an emissive
// image from the self-illumination mask.

#include <array>
#include <cstdint>
#include <optional>

#include "zemt-bake/ir/ir_texture.hpp"

namespace zemt::bake::source2 {

// round(clamp(v, 0, 1) x 255), halves away from zero; NaN as 0.
std::uint8_t slot_byte(float v);

// Red and green of each texel an octahedral normal (blue and alpha unread);
// the result's green carries the negated y. Same size.
RgbaImage compose_normal_image(const RgbaImage& normal);

struct OrmInputs {
    std::optional<float> roughness;
    std::optional<float> metalness;
    std::optional<RgbaImage> occlusion_image;  // red
    std::optional<RgbaImage> roughness_image;  // the normal texture: blue
    std::optional<RgbaImage> metalness_image;  // green
    float roughness_brightness = 1;
    float roughness_contrast = 1;
    float occlusion_scale = 1;
};

// None when there is no image and neither constant; otherwise the size of
// the largest images (4 x 4 without any), each read by nearest texel.
std::optional<RgbaImage> compose_orm_image(const OrmInputs& in);

// The mask's size: max(R, G, B) / 255 x ((colour - 1) x albedo + 1) x tint;
// the colour image is read only when the albedo factor is above 0.
RgbaImage compose_self_illum_image(const RgbaImage& mask, const RgbaImage& colour, float albedo,
                                   const std::array<float, 3>& tint);

// The 4 x 4 texture of one colour a material without a colour map gets:
// each channel (alpha too) below 0 as 0, above 1 as 255, else x 255 to the
// nearest (halves away from zero); NaN as 0.
IrTexture solid_color_texture(const std::array<float, 3>& colour, float alpha);

}  // namespace zemt::bake::source2
