#pragma once
// Fog and vision settings from IW map scripts: the numbers of a setExpFog
// call, the vision file a VisionSetNaked call names, and the film, glow and
// tone-curve variables of a vision file. Mapping them onto the level is the
// caller's.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "zemt/level/post.hpp"

namespace zemt::bake::iw {

struct ExpFog {
    std::optional<float> max_opacity;  // 0..1
    float start = 0.0f;                // >= 0
    float half = 0.0f;                 // > 0
    std::array<float, 3> colour{};
    bool operator==(const ExpFog&) const = default;
};

using Rgb3 = std::array<float, 3>;

// One field per recognised key of a vision file, with its default.
struct VisionSettings {
    std::optional<Rgb3> film_mid_tint;
    std::optional<Rgb3> film_contrast3;
    std::optional<Rgb3> film_saturation;
    std::optional<Rgb3> film_color_temp;
    std::optional<Rgb3> film_bleach;
    float film_contrast = 1.0f;
    float film_brightness = 0.0f;
    float film_desaturation = 0.0f;
    Rgb3 film_light_tint{1.0f, 1.0f, 1.0f};
    Rgb3 film_dark_tint{1.0f, 1.0f, 1.0f};
    float glow_radius0 = 7.0f;
    float glow_bloom_cutoff = 0.99f;
    float glow_bloom_desaturation = 0.65f;
    float glow_bloom_intensity0 = 0.36f;
    float film_mid_start = 0.0f;
    float film_mid_end = 1.0f;
    float film_dark_feather = 0.0f;
    float film_light_feather = 0.0f;
    float scurve_shoulder_strength = 0.0f;
    float scurve_linear_strength = 0.0f;
    float scurve_linear_angle = 0.0f;
    float scurve_toe_strength = 0.0f;
    float scurve_toe_numerator = 0.0f;
    float scurve_toe_denominator = 0.0f;
    bool film_enable = false;
    bool film_invert = false;
    bool glow = false;
    bool scurve_enable = false;
    bool operator==(const VisionSettings&) const = default;
};

// The text between the parentheses of the first call of the function (name
// matched ignoring ASCII case, not part of a longer word, only white space
// before its "("), up to the first ")" or the end of the text.
std::optional<std::string_view> find_call_args(std::string_view script, std::string_view name);

// The vision file named by the first argument of VisionSetNaked, quotes
// stripped; none when it is empty or reads a dvar.
std::optional<std::string> find_vision_name(std::string_view script);

// The numbers of the setExpFog call: start, half distance, colour and, with
// seven numbers or more, the opacity; none with fewer than five numbers or
// a half distance that is not above 0.
std::optional<ExpFog> parse_exp_fog(std::string_view script);

VisionSettings parse_vision_settings(std::string_view text);

// The post-process record of vision settings: the IW3 tone mapping and
// gamma 2.2, or the later games' (tone mapping 6, gamma 2.0) when the file
// uses their film keys (mid tint, saturation, colour temperature, bleach or
// the s-curve); the film values only with film enabled, neutral otherwise.
zemt::PostProcess post_from_vision(const VisionSettings& v);

}  // namespace zemt::bake::iw
