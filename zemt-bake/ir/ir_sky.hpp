#pragma once
// Where a bake's skies come from. Every bake driver hands level assembly one
// SkySource with the scene: it loads the sky the scene names and proposes a
// counterpart for the other time of day (a night sky for a day map and the
// reverse), chosen from the importer's ranked candidates by pick_counterpart.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake {

// A float cube map: six faces (+x, -x, +y, -y, +z, -z) of size x size RGB
// texels, three floats each.
struct CubeFaces {
    std::uint32_t size = 0;
    std::array<std::vector<float>, 6> faces;
    bool operator==(const CubeFaces&) const = default;
};

// Face layout of a cube, as GPU cube textures have it: texel (c, r) of a
// face of size n lies at s = (c + 0.5) / n * 2 - 1 (left to right) and
// t = (r + 0.5) / n * 2 - 1 (top to bottom).
inline constexpr std::uint32_t kCubeFaceCount = 6;

// The unnormalised direction of point (s, t) of a face (0 +x, 1 -x, 2 +y,
// 3 -y, 4 +z, 5 -z).
inline std::array<float, 3> cube_face_direction(std::uint32_t face, float s, float t) {
    switch (face) {
        case 0: return {1.0f, -t, -s};
        case 1: return {-1.0f, -t, s};
        case 2: return {s, 1.0f, t};
        case 3: return {s, -1.0f, -t};
        case 4: return {s, -t, 1.0f};
        default: return {-s, -t, -1.0f};
    }
}

struct CubeFacePoint {
    std::uint32_t face = 0;
    float s = 0.0f;
    float t = 0.0f;
};

// The face a direction meets and the point on it: the major axis is x when
// |x| >= |y| and |x| >= |z|, else y when |y| >= |z|, else z; the positive
// face only when that component is above 0.
inline CubeFacePoint cube_face_point(std::array<float, 3> d) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    if (ax >= ay && ax >= az) {
        if (d[0] > 0.0f) return {0, -d[2] / ax, -d[1] / ax};
        return {1, d[2] / ax, -d[1] / ax};
    }
    if (ay >= az) {
        if (d[1] > 0.0f) return {2, d[0] / ay, d[2] / ay};
        return {3, d[0] / ay, -d[2] / ay};
    }
    if (d[2] > 0.0f) return {4, d[0] / az, -d[1] / az};
    return {5, -d[0] / az, -d[1] / az};
}

// A sky offered as a counterpart: a name load_sky of the same source accepts
// and the sky's mean luminance in 0..1.
struct SkyCandidate {
    std::string name;
    float luminance = 0.0f;
    bool operator==(const SkyCandidate&) const = default;
};

class SkySource {
public:
    virtual ~SkySource() = default;
    // The sky for the other time of day, or none. current is the scene's sky
    // name, empty when it names none.
    virtual std::optional<SkyCandidate> counterpart_sky(bool want_day, std::string_view current) = 0;
    // Loads a sky no larger than max_face on a side (0: no limit).
    virtual platform::Result<CubeFaces> load_sky(std::string_view name, std::uint32_t max_face) = 0;
    // Gives back what the source keeps of the skies it was asked for; the
    // skies stage calls it once it has loaded both skies.
    virtual void release() {}
};

// The luminance bands of the two times of day, both ends included.
inline constexpr float kDayLuminanceLow = 0.35f;
inline constexpr float kDayLuminanceHigh = 0.75f;
inline constexpr float kNightLuminanceLow = 0.03f;
inline constexpr float kNightLuminanceHigh = 0.25f;

// The counterpart rule: candidates named exactly like the current sky are
// left out, the rest kept when inside the wanted band, stably sorted by
// luminance; a day sky is the last of them, a night sky the first.
std::optional<SkyCandidate> pick_counterpart(std::span<const SkyCandidate> candidates,
                                             bool want_day, std::string_view current);

}  // namespace zemt::bake
