#pragma once
// The lighting style: how one level is lit, condensed once from its map kind,
// its first lighting profile and the lightmap that profile chose. A pure
// function; the frame renderer copies the style into the Frame uniform.

#include <array>
#include <cstdint>

#include "zemt/level/lighting.hpp"
#include "zemt/level/lightmaps.hpp"

namespace zemt::render {

using Vec3f = std::array<float, 3>;

struct LightingStyle {
    float overbright = 1.0f;      // gamma.y
    float gamma_exponent = 1.0f;  // gamma.z
    float inv_overbright = 1.0f;  // gamma.w
    Vec3f lm_gain{1, 1, 1};       // lm_gain.rgb
    Vec3f sun_dir{0, 1, 0};       // sun_dir.xyz
    Vec3f sun_color{1, 1, 1};     // sun_color.rgb
    float sun_intensity = 0.0f;   // sun_dir.w
    Vec3f fog_color{};            // fog.rgb, linear
    float fog_density = 0.0f;     // fog.a
    float fog_mode = 0.0f;        // fog_params.y
    float fog_start = 0.0f;       // fog_params.z
    float fog_end = 0.0f;         // fog_params.w
    float fog_max = 0.0f;         // fog_params.x
    Vec3f ambient{};              // ambient.rgb
    float sky_zenith = 1.25f;     // sky.y
    float exposure = 1.0f;        // post.x, times the user's exposure
    std::uint8_t map_kind = 0;
    bool gamma_space = false;  // gamma.x
    bool has_l1 = false;       // style.y
    bool sun = false;          // style.z
    bool clamp = false;        // post.y
    bool linear = true;        // not gamma_space
    bool operator==(const LightingStyle&) const = default;
};

// The style of a level of map kind `map_kind` lit by `profile` (none when the
// level's lighting has no profile) with `lightmap` (none when the profile
// chose none that exists).
LightingStyle lighting_style(std::uint8_t map_kind, const LightingProfile* profile, const Lightmap* lightmap);

}  // namespace zemt::render
