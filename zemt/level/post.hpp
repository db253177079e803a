#pragma once
// The post-processing set-up a lighting profile may carry: tone mapping and
// exposure, bloom, film-style colour adjustment, a tone curve, tonal zones
// with colour grading, and the parameters of a Hable filmic curve. Values are
// carried as the source game gave them; the renderer interprets them.

#include <cstdint>
#include <optional>

#include "zemt/level/types.hpp"

namespace zemt {

// The members default to what an absent stored field reads as, so a
// default-constructed record equals a decoded table without fields.
struct PostProcess {
    std::uint8_t tonemap = 0;  // the source game's tone-mapping operator number
    float exposure = 1.0f;
    std::optional<float> exposure_min;  // bounds of automatic exposure
    std::optional<float> exposure_max;
    float exposure_rate = 1.0f;
    float exposure_compensation = 0.0f;
    float bloom_scale = 0.0f;
    float bloom_threshold = 0.0f;
    float bloom_exponent = 0.0f;
    float film_contrast = 1.0f;
    float film_brightness = 0.0f;
    float film_desaturation = 0.0f;
    Vec3 light_tint;
    Vec3 dark_tint;
    float gamma = 2.2f;
    std::optional<std::uint32_t> lut;  // index of a colour look-up texture
    float film_slope = 0.0f;
    float film_toe = 0.0f;
    float film_shoulder = 0.0f;
    float film_black_clip = 0.0f;
    float film_white_clip = 0.0f;
    float vignette = 0.0f;
    Vec3 mid_tint{1.0f, 1.0f, 1.0f};
    float mid_start = 0.0f;
    float mid_end = 1.0f;
    float dark_feather = 0.0f;
    float light_feather = 0.0f;
    Vec3 contrast{1.0f, 1.0f, 1.0f};
    Vec3 saturation{1.0f, 1.0f, 1.0f};
    Vec3 color_temp{1.0f, 1.0f, 1.0f};
    Vec3 bleach;
    float curve_shoulder = 0.0f;
    float curve_linear = 0.0f;
    float curve_linear_angle = 0.0f;
    float curve_toe = 0.0f;
    float curve_toe_numerator = 0.0f;
    float curve_toe_denominator = 0.0f;
    bool operator==(const PostProcess&) const = default;
};

}  // namespace zemt
