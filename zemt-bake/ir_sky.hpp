#pragma once
// Where a bake's skies come from. Every bake driver hands level assembly one
// SkySource with the scene: it loads the sky the scene names and proposes a
// counterpart for the other time of day (a night sky for a day map and the
// reverse), chosen from the importer's ranked candidates by pick_counterpart.

#include <array>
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
