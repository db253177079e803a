#pragma once
// The level's skies: each a name, a cube image (the sky box as one layered
// image) and a cloud height.

#include <string>

#include "zemt/level/image.hpp"

namespace zemt {

// A sky whose cube carries its pixels.
struct Sky {
    std::string name;
    Image cube;
    float cloud_height = 0.0f;
    bool operator==(const Sky&) const = default;
};

// A sky whose cube names the blob holding its pixels (the form the skies
// section stores at version 1).
struct KeyedSky {
    std::string name;
    KeyedImage cube;
    float cloud_height = 0.0f;
    bool operator==(const KeyedSky&) const = default;
};

using ThinSky = KeyedSky;

}  // namespace zemt
