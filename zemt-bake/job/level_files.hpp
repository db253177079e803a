#pragma once
// Finding the level files among a list of files and folders: the library
// scan and the cache's clean-up both start from it.

#include <filesystem>
#include <span>
#include <vector>

namespace zemt::bake {

// The `.zemt` level files the paths hold, sorted component by component.
// A path that is a file is listed when its extension is exactly "zemt";
// folders are entered to any depth, through links. Paths and entries that
// cannot be read are skipped; it never fails. A folder that is already on
// the way down from its root (a link to an ancestor) is not entered again,
// so a loop of links ends; a folder given twice is still listed twice.
std::vector<std::filesystem::path> list_level_files(std::span<const std::filesystem::path> paths);

// True when the file name's extension is exactly "zemt" (byte for byte).
// ".zemt" has none; "a..b.zemt" has one.
bool has_level_extension(const std::filesystem::path& path);

}  // namespace zemt::bake
