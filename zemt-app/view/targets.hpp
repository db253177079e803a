#pragma once
// Targets as geometry and as selection changes: the world box of any target,
// framing the selection, the named poses the view can jump to, and the click
// modes that change the selection.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/target.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-render/camera.hpp"
#include "zemt-render/scene.hpp"

namespace zemt::app::view {

// The selected targets in pick order, without repeats.
using Selection = std::vector<Target>;

// The world box of a target; none where it has none. Problem targets need the
// findings.
std::optional<Aabb> target_bounds(const LevelIndex& index, const Target& t, const diag::Findings* findings);

// Points the camera at the union of the selection's boxes (non-finite boxes
// left out), keeping yaw and pitch, 2.2 x max(half diagonal, 64) away, and
// stops it. False, the camera unchanged, when no box was found.
bool frame_selection(render::Camera& camera, const LevelIndex& index, const diag::Findings* findings,
                     const Selection& selection);

struct GotoTarget {
    std::string name;
    float x = 0, y = 0, z = 0, yaw = 0, pitch = 0, roll = 0, fov = 0;
    bool operator==(const GotoTarget&) const = default;
};

// "camera N" for each level camera with its pose, then "spawn N" for each
// spawn at eye height (50 up), pitch and roll 0, fov 100.
std::vector<GotoTarget> goto_targets(std::span<const render::CameraPose> cameras,
                                     std::span<const render::SpawnPoint> spawns);

enum class ClickMode : std::uint8_t { Replace = 0, Add = 1, Toggle = 2 };

// Replace: just this target; Add: appended unless selected; Toggle: removed
// when selected, else appended.
void pick_into_selection(Selection& selection, const Target& t, ClickMode mode);

}  // namespace zemt::app::view
