#pragma once
// The level's plan: one top-down image, the rectangle of the world it shows,
// and overlays, small masks that mark on the plan where sites lie.

#include <cstdint>
#include <vector>

#include "zemt/level/image.hpp"

namespace zemt {

// The rectangle of the world, on the horizontal x-z plane, the plan shows.
// Carried bit for bit; no value is checked.
struct Rect {
    float lo_x = 0.0f;
    float lo_z = 0.0f;
    float hi_x = 0.0f;
    float hi_z = 0.0f;
    bool operator==(const Rect&) const = default;
};
static_assert(sizeof(Rect) == 16);

// A mask over plan columns x to x + width - 1 and rows y to y + height - 1;
// a decoded overlay lies wholly inside the plan and names at least one site.
struct MinimapOverlay {
    std::vector<std::uint32_t> sites;  // positions in the level's site list
    Image mask;                        // a PNG
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool operator==(const MinimapOverlay&) const = default;
};

struct Minimap {
    Rect bounds;
    Image image;
    std::vector<MinimapOverlay> overlays;
    bool operator==(const Minimap&) const = default;
};

}  // namespace zemt
