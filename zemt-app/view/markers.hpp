#pragma once
// The view's markers: what the diagnostics know of a level as thin coloured
// lines in the frame's overlay, for the kinds of `MarkerKinds` the view
// shows, and the primitives they share with the highlights (team colours,
// a box by its eight corners, a camera's view pyramid).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zemt-app/settings.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-render/lines.hpp"

namespace zemt::app::view {

using render::Overlay;
using render::Rgba;
using render::Vec3f;

inline Vec3f v3(Vec3 p) { return {p.x, p.y, p.z}; }

inline constexpr Rgba kTeamRed{1.0f, 0.35f, 0.3f, 0.9f};
inline constexpr Rgba kTeamBlue{0.35f, 0.6f, 1.0f, 0.9f};

// Red for a team text that (ASCII letters lower-cased) contains "red", is
// "1", contains "terror" or is "t"; else blue for "blue", "2", "counter",
// "ct" in that order; else the fallback. No text: the fallback.
Rgba team_colour(const std::optional<std::string>& team, const Rgba& fallback);

// The 12 edges of a box given by its eight corners (corner bit 0 the high x
// side, bit 1 high y, bit 2 high z): (0,1) (2,3) (4,5) (6,7) (0,2) (1,3)
// (4,6) (5,7) (0,4) (1,5) (2,6) (3,7).
void push_box_corner_edges(Overlay& o, bool on_top, const std::array<Vec3, 8>& corners, const Rgba& colour);

// The outline of a camera's view pyramid, 64 units deep, 16:9: 16 vertices
// on the on-top line list.
void push_camera_frustum(Overlay& o, Vec3 pos, float yaw, float pitch, float fov_x, const Rgba& colour);

// Distance from the eye to the nearest point of the box.
float box_distance(Vec3 eye, Vec3 lo, Vec3 hi);
float point_distance(Vec3 eye, Vec3 p);

// The most light-grid points drawn in a frame; a finer grid within reach
// draws none that frame.
inline constexpr std::uint64_t kMaxLightGridPoints = 1000000;

// The light grid's points within 1200 units of the eye, counted over the
// clipped index ranges (0 for a non-finite origin, step or eye, or no grid).
std::uint64_t light_grid_points_in_reach(const LevelIndex& index, Vec3 eye);

// Remembers, per level, that the too-fine light grid was logged.
struct MarkerMemo {
    std::weak_ptr<const LevelIndex> grid_logged_for;
};

struct MarkerInput {
    const LevelIndex* index = nullptr;
    const diag::Findings* checks = nullptr;  // absent while the checks run
    MarkerKinds show;
    bool xray = false;
    Vec3 eye;
};

// The markers of every shown kind in table order (bits 0 to 16, 18, 17).
// `memo` and `level` keep the light grid's notice to one per level.
void push_markers(Overlay& o, const MarkerInput& in, MarkerMemo* memo = nullptr,
                  const std::shared_ptr<const LevelIndex>& level = nullptr);

}  // namespace zemt::app::view
