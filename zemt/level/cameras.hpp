#pragma once
// The level's placed cameras: named viewpoints with a purpose, a position,
// three angles and a horizontal field of view, all in degrees.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "zemt/level/types.hpp"

namespace zemt {

// What a camera (or a still's pose) is for; one stored byte.
enum class CameraPurpose : std::uint8_t {
    Other = 0,
    Thumbnail = 1,
    Overview = 2,
    Menu = 3,
};

// A stored byte as a purpose: 4 and above read as Other.
inline CameraPurpose camera_purpose_from_byte(std::uint8_t b) {
    return b < 4 ? static_cast<CameraPurpose>(b) : CameraPurpose::Other;
}

// The text form used by cameras files and stills listings.
inline std::string_view camera_purpose_name(CameraPurpose p) {
    static constexpr std::array<std::string_view, 4> names = {"other", "thumbnail", "overview",
                                                              "menu"};
    const auto i = static_cast<std::uint8_t>(p);
    return i < 4 ? names[i] : names[0];
}

struct BakedCamera {
    std::string name;  // at most 256 bytes once decoded
    CameraPurpose purpose = CameraPurpose::Other;
    Vec3 pos;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float fov_x = 0.0f;
    bool operator==(const BakedCamera&) const = default;
};

}  // namespace zemt
