#pragma once
// The texts the view puts on the clipboard: the diagnostics dump of the
// selection or of what is near the camera, written from the view's index,
// camera and checks; the pose in the stills command's form; a hit point.

#include <string>

#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/targets.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-render/camera.hpp"

namespace zemt::app::view {

// The dump options of every dump the view writes: 12, 24, 180000.
diag::DumpOptions view_dump_options();

// The camera's aim for the dump: yaw and pitch in degrees to
// (-sin y cos p, sin p, -cos y cos p), computed in double, each then f32.
Vec3 view_aim(const render::Camera& camera);

// Appends the dump of the scope: eye and aim from the camera, the level's
// facts, the findings (an empty record while the checks run) and index.
void dump_for_view(std::string& out, const render::Camera& camera, const diag::Findings* findings,
                   const LevelIndex& index, diag::DumpScope scope);
// Appends the selection scope's dump over the targets that are elements
// (kinds below 13), in selection order; the others are skipped.
void selection_dump_text(std::string& out, const Selection& selection, const render::Camera& camera,
                         const diag::Findings* findings, const LevelIndex& index);
// The "near" scope from the eye, centred on the camera, with no radius.
diag::DumpScope near_camera_scope(const render::Camera& camera);

// "x,y,z,yaw,pitch,fov": one decimal, one, one, two, two, none, of the f32
// values; roll is not written.
std::string pose_text(float x, float y, float z, float yaw, float pitch, float fov_x);
std::string pose_text(const render::Camera& camera);
// "x y z" with one decimal each.
std::string point_text(Vec3 p);

}  // namespace zemt::app::view
