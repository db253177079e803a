#pragma once
// Name tags beside the markers of five kinds (sites, entities, lights,
// spawns, problems): which tags a frame shows and where on the screen; the
// panel paints them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zemt-app/settings.hpp"
#include "zemt-app/view/camera_input.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-diag/findings.hpp"

namespace zemt::app::view {

inline constexpr std::size_t kMaxNameTags = 24;
inline constexpr float kNameTagReach = 1500.0f;

struct NameTag {
    std::string text;
    std::array<float, 2> point{};  // screen point in points
    bool operator==(const NameTag&) const = default;
};

struct NameTagCandidate {
    float distance = 0;
    Vec3 position;
    std::string text;
};

// The candidates in collection order (sites, entities, lights, spawns,
// problems), then sorted by distance (stable, floats' total order).
std::vector<NameTagCandidate> name_tag_candidates(const LevelIndex& index, const diag::Findings* checks,
                                                  MarkerKinds show, Vec3 eye);

// The tags of this frame: of the 24 nearest candidates, those in front of
// the eye whose screen point lies in the viewport rectangle.
std::vector<NameTag> name_tags(const LevelIndex& index, const diag::Findings* checks, MarkerKinds show,
                               const ViewTransform& t);

}  // namespace zemt::app::view
