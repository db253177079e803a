#pragma once
// The level's stills: pictures rendered from a camera pose, each kept with
// the pose, the size preset it was rendered at and the picture itself.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zemt/level/cameras.hpp"
#include "zemt/level/image.hpp"
#include "zemt/level/types.hpp"

namespace zemt {

// The size a still was rendered at; one stored byte.
enum class ShotPreset : std::uint8_t {
    Other = 0,  // no picture size of its own
    Thumb = 1,  // 512 x 288
    Wide = 2,   // 1920 x 816
    Uhd = 3,    // 3840 x 2160
};

// A stored byte as a preset: 4 and above read as Other.
inline ShotPreset shot_preset_from_byte(std::uint8_t b) {
    return b < 4 ? static_cast<ShotPreset>(b) : ShotPreset::Other;
}

// "other", "thumb", "wide", "uhd".
inline std::string_view shot_preset_name(ShotPreset p) {
    static constexpr std::array<std::string_view, 4> names = {"other", "thumb", "wide", "uhd"};
    const auto i = static_cast<std::uint8_t>(p);
    return i < 4 ? names[i] : names[0];
}

// The picture size of a preset; none for Other.
struct ShotSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ShotSize&) const = default;
};
inline std::optional<ShotSize> shot_preset_size(ShotPreset p) {
    switch (p) {
        case ShotPreset::Thumb: return ShotSize{512, 288};
        case ShotPreset::Wide: return ShotSize{1920, 816};
        case ShotPreset::Uhd: return ShotSize{3840, 2160};
        case ShotPreset::Other: break;
    }
    return std::nullopt;
}

struct Shot {
    std::string name;  // at most 256 bytes once decoded
    ShotPreset preset = ShotPreset::Other;
    CameraPurpose purpose = CameraPurpose::Other;
    std::int32_t camera = -1;  // position in the cameras list, -1 for none
    Vec3 pos;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float fov_x = 0.0f;
    Image image;  // carries its bytes
    bool operator==(const Shot&) const = default;
};

}  // namespace zemt
