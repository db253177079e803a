#pragma once
// The Reflex sky: no images, a gradient from a top colour through the
// horizon colour to a bottom colour with a sun lobe, described by the
// world entity's "sky.*" keys and rendered as a cube of linear colours.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/error.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/reflex/map.hpp"

namespace zemt::bake::reflex {

using Rgb3 = std::array<float, 3>;

struct SkyParams {
    Rgb3 top{0.2f, 0.36f, 0.62f};
    Rgb3 horizon{0.62f, 0.7f, 0.8f};
    Rgb3 bottom{0.18f, 0.17f, 0.16f};
    Rgb3 sun_colour{1.0f, 0.95f, 0.85f};
    float sun_size = 8.0f;
    float sun_sharpness = 8.0f;
    float time_of_day = 13.0f;  // hours
    float sky_angle = 0.0f;     // degrees
    bool operator==(const SkyParams&) const = default;
};

// Degrees to radians, as the game's files are read.
inline constexpr float kReflexDegrees = 0.017453292f;

// The face size of the cube the scene builder renders.
inline constexpr std::uint32_t kReflexSkyFace = 128;

// The keys of the world entity, each missing or ill-typed one its default.
SkyParams reflex_sky_params(const std::optional<ReflexEntity>& world);

// The colour key's linear colour (the default for another kind or no match)
// times the intensity key's number (below 0 or NaN: 0; none: 1).
Rgb3 property_colour_with_intensity(const ReflexEntity& entity, std::string_view colour_key,
                                    std::string_view intensity_key, const Rgb3& fallback);

// The sun's elevation in degrees: 90 sin((time - 6) pi / 12); a sun only above 1.
float reflex_sun_elevation(const SkyParams& p);

// The direction, not normalised, of a cube texel of face f (+x, -x, +y, -y,
// +z, -z) at row coordinate s and column coordinate t (each -1 to 1): the
// faces' orientations of sample_cube.
Rgb3 reflex_cube_direction(std::size_t face, float s, float t);

// The sky as a cube of `face` texels a side.
platform::Result<CubeFaces> render_reflex_sky(const SkyParams& p, std::uint32_t face);

}  // namespace zemt::bake::reflex
