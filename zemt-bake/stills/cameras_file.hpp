#pragma once
// Cameras files: a TOML text whose array `camera` lists named camera poses,
// each row a table (name, purpose, pos, yaw, pitch, roll, fov_x) or an array
// of those values in that order. A bake given one replaces the level's
// cameras with the file's.

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/cameras.hpp"

namespace zemt::bake {

// The cameras of a file's text, in file order; the first fault ends the
// parse and nothing of the text is returned. A fault of a value's kind or
// length carries the line and column of the value as a context line.
platform::Result<std::vector<BakedCamera>> parse_cameras(std::string_view text);

// The cameras of the file at the path; every failure carries the path.
platform::Result<std::vector<BakedCamera>> read_cameras_file(const std::filesystem::path& path);

}  // namespace zemt::bake
