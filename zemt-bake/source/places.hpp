#pragma once
// Navigation places: the areas of a Source navigation mesh (maps/<map>.nav,
// versions 5 to 16) that name a place, each with its box, and the few boxes
// per place made from their 64-unit cells. Source units, z up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::source {

struct NavArea {
    std::string place;
    std::array<float, 3> min{}, max{};
    bool operator==(const NavArea&) const = default;
};

// The areas that name a place, in file order.
platform::Result<std::vector<NavArea>> read_nav(std::span<const std::byte> file);

// The most 64-unit cells one place may cover (a square of 65,536 units): the
// area list's own numbers are its only bound.
inline constexpr std::uint64_t kPlaceMaxCells = 1048576;

struct PlaceBoxes {
    std::vector<NavArea> boxes;       // places in byte order of their names
    std::vector<std::string> left_out;  // places past kPlaceMaxCells, in the same order
};

PlaceBoxes place_boxes_from_nav(std::span<const NavArea> areas);

}  // namespace zemt::bake::source
