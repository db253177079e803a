#pragma once
// The level's baked lightmap pages: a colour image per page, optionally with
// L1 and bump-basis images, a sun-visibility image and extra colour layers
// for switchable light styles.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "zemt/level/image.hpp"

namespace zemt {

// How lightmap (and light-grid) values are encoded; one stored byte.
enum class LightmapEncoding : std::uint8_t {
    LinearHdr = 0,  // linear high-dynamic-range values, scaled by the gain
    Gamma8 = 1,     // the source's 8-bit gamma-encoded values as they are
};
inline constexpr std::uint8_t kLightmapEncodingMax = 1;

// An extra colour layer of a page, for one light style.
struct LightmapStyle {
    Image image;
    std::uint8_t style = 0;
    bool operator==(const LightmapStyle&) const = default;
};

struct Lightmap {
    Image color;
    std::vector<LightmapStyle> styles;
    std::optional<std::array<Image, 3>> l1;
    std::optional<Image> sun_visibility;
    std::optional<std::array<Image, 3>> bump;
    float gain = 0.0f;
    LightmapEncoding encoding = LightmapEncoding::LinearHdr;
    bool operator==(const Lightmap&) const = default;
};

}  // namespace zemt
