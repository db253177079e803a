#pragma once
// What the install finders of several families share: the request path that
// asks for a Steam search. Each family's own finder, with its messages, lives
// in its folder (`apex/mount.hpp`, `iw/install.hpp`, `source2/mount.hpp`,
// `bo1/vfs.hpp`, `halo2/discovery.hpp`, ...).

#include <filesystem>

namespace zemt::bake::games {

namespace fs = std::filesystem;

// The request path that asks for a Steam search, compared as a path: a
// trailing separator does not matter.
bool is_steam_path(const fs::path& path);

}  // namespace zemt::bake::games
