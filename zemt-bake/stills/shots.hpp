#pragma once
// Stills of a level: the pose they are taken from (a given one, a camera the
// level names for thumbnails or overviews, or a look-out from the first
// spawn found by tracing rays) and the frames a renderer draws turned into
// JPEG stills with their report rows.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-proto/records.hpp"
#include "zemt-trace/world.hpp"
#include "zemt/level/level.hpp"
#include "zemt/level/shots.hpp"

namespace zemt::bake {

// One frame a renderer hands back: RGBA8, 4 bytes a pixel, the preset's size.
struct RenderedFrame {
    ShotPreset preset = ShotPreset::Other;
    std::vector<std::uint8_t> pixels;
};

struct StillsResult {
    std::vector<Shot> shots;
    std::vector<proto::ShotRow> rows;  // one per shot, in order
};

// The frames (consumed) as JPEG stills taken from the pose; a frame of
// preset "other" is dropped. With the options' out_dir, each JPEG is also
// written there as "<level name>.<preset>.jpg"; a level name that is not a
// file name is refused before anything is written.
platform::Result<StillsResult> write_still_jpegs(const std::string& level_name, const Pose& pose,
                                                 std::vector<RenderedFrame> frames, const ShotOptions& shots);

// The pose stills are taken from: the options' pose, else the first
// Thumbnail camera, else the first Overview camera, else the look-out from
// the first spawn over the level's collision world.
Pose default_shot_camera(const Level& level, const ShotOptions& shots, float player_eye);

// The look-out from the first spawn: of eight headings the one that sees
// farthest (plus half the room behind), the camera stepped back by that room;
// without spawns, a view from above the middle of the level's bounds.
Pose look_out_from_spawn(const Level& level, const trace::SimWorld& world, float player_eye);

}  // namespace zemt::bake
