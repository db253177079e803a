#pragma once
// Finding an Apex Legends install: the paks folder of a request path (named,
// or found in the Steam libraries) and the maps it holds. Reads the file
// system only and runs on the calling thread.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::apex {

// The paks folder for a request path: the path, path/paks/Win64 or
// path/Win64, whichever first holds common.rpak or a *_client_perm.rpak;
// "steam" looks in the libraries' "Apex Legends" folders first.
platform::Result<std::filesystem::path> resolve_apex_paks(const std::filesystem::path& path,
                                                          std::span<const std::filesystem::path> libraries);
platform::Result<std::filesystem::path> resolve_apex_paks(const std::filesystem::path& path);

// The mp_ maps of a paks folder that have both <map>_client_perm.rpak and
// <map>.rpak, sorted, without duplicates.
platform::Result<std::vector<std::string>> list_apex_maps(const std::filesystem::path& paks);

}  // namespace zemt::bake::apex
