#pragma once
// A map's sky ("sky_" chunk, config form): the dome texture and its turn,
// the plain sky colour and the fog, and the float cube rendered from the
// dome image (or the plain colour) with the ground fading in below the
// horizon. Also the config colour rule the lighting chunk shares. Nothing
// here fails.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/swbf2/ucfb.hpp"

namespace zemt::bake::swbf2 {

using Rgb = std::array<float, 3>;

// The first three numbers of a config entry as a colour: divided by 255
// when any of them is above 1.001, else as they are; none with fewer than
// three numbers.
std::optional<Rgb> config_colour(const ConfigEntry& entry);

struct Swbf2Sky {
    std::string name;                         // the chunk's name, empty without one
    std::optional<std::string> dome_texture;  // lowercase
    float dome_angle = 0.0f;                  // degrees
    std::optional<Rgb> sky_colour;
    std::optional<Rgb> fog_colour;
    std::optional<std::array<float, 2>> fog_range;  // near, far
    bool operator==(const Swbf2Sky&) const = default;
};

// The sky colour a cube takes without a dome image or a sky colour.
inline constexpr Rgb kDefaultSkyColour{0.35f, 0.42f, 0.55f};

// A "sky_" chunk: its first dome scope and first fog scope, the first entry
// of each key in them.
Swbf2Sky read_swbf2_sky(const UcfbChunk& chunk);

// The cube of size max(face_size, 4): each texel's direction looks the dome
// image up by azimuth (turned by dome_angle) and height above the horizon,
// sRGB decoded, or takes the plain colour, then fades to `ground` over the
// band from 0.17 above to 0.17 below the horizon. A turn that is not a
// number counts as 0.
CubeFaces sky_cube_from_dome(const Swbf2Sky& sky, const RgbaImage* dome, const Rgb& ground, std::uint32_t face_size);

}  // namespace zemt::bake::swbf2
