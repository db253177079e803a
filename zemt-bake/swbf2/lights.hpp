#pragma once
// A map's lights ("lght" chunk, config form): one entry per light with its
// name, type, position, rotation, colour, range and cone, and a global entry
// naming the light that serves as the sun and the two ambient colours. The
// sun and the punctual lights of the scene come from them. Nothing here
// fails: missing keys keep their defaults.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/swbf2/sky.hpp"
#include "zemt/level/lighting.hpp"

namespace zemt::bake::swbf2 {

struct Swbf2Light {
    std::string name;                       // as stored
    float type = 2.0f;                      // 1 directional, 3 spot, anything else a point
    std::array<float, 3> position{};
    std::array<float, 4> rotation{0, 0, 0, 1};  // x, y, z, w
    Rgb colour{1, 1, 1};
    float range = 0.0f;
    std::optional<std::array<float, 2>> cone;  // two angles, radians
    bool is_static = false;
    bool operator==(const Swbf2Light&) const = default;
};

struct Swbf2Lighting {
    std::vector<Swbf2Light> lights;  // in file order
    std::optional<std::string> sun_name;
    std::optional<std::pair<Rgb, Rgb>> ambient;  // both colours, or none
    bool operator==(const Swbf2Lighting&) const = default;
};

// A "lght" chunk.
Swbf2Lighting read_swbf2_lights(const UcfbChunk& chunk);

// The light's local +Z axis turned by its rotation, as (-x, -y, z) over the
// axis' length.
std::array<float, 3> swbf2_light_direction(const Swbf2Light& light);

struct Swbf2Sun {
    std::array<float, 3> direction{};
    Rgb colour{};
    float intensity = 1.0f;
    bool operator==(const Swbf2Sun&) const = default;
};

// The first light named like `sun_name` (ASCII case folded) when its type
// is exactly 1 and its direction is not degenerate; none otherwise.
std::optional<Swbf2Sun> swbf2_sun(const Swbf2Lighting& lighting);

// Every light but the sun's name, the directional ones and those of no
// range, placed at (x, y, -z) times `scale` with radius range times scale;
// spots of type 3 with their cone's cosines (0.5 and 0.8 radians without one).
std::vector<PunctualLight> swbf2_punctual_lights(const Swbf2Lighting& lighting, float scale);

}  // namespace zemt::bake::swbf2
