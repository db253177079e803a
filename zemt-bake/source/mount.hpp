#pragma once
// Mounting one path of a Source 1 request onto the mount list that becomes
// the bake's search path: a game folder (its VPK sets, then the folder), a
// VPK directory file, or a map file (with the game folder around it when it
// lies in a maps folder). Later mounts win a lookup.

#include <filesystem>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/source/vfs.hpp"

namespace zemt::bake::source {

// Appends the mounts of one path; on an error the mounts appended before it stay.
platform::Status mount_source1_path(std::vector<SourceMount>& mounts, const std::filesystem::path& path);

}  // namespace zemt::bake::source
