#pragma once
// What the install finders of several families share: the request path that
// asks for a Steam search; and the message an importer's own finder
// reports. Each family's own finder lives in its folder (`apex/mount.hpp`,
// `iw/install.hpp`, `source2/mount.hpp`, ...).

#include <filesystem>
#include <string>
#include <string_view>

namespace zemt::bake::games {

namespace fs = std::filesystem;

// The request path that asks for a Steam search, compared as a path: a
// trailing separator does not matter.
bool is_steam_path(const fs::path& path);

// ---- Messages of the importers' own finders ----

// "{zone} holds no Common folder; Black Ops keeps its maps there"
std::string bo1_no_common_folder_message(const fs::path& zone);

}  // namespace zemt::bake::games
