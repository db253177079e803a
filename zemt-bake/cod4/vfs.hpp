#pragma once
// A mounted Call of Duty 4 install: the language folder that holds its
// fastfiles (.ff zones) and the iwd archives of its folder main as layers of
// one file system, later archives winning. Zones are opened by name from
// the language folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/cod4/fastfile.hpp"
#include "zemt-bake/iw/install.hpp"

namespace zemt::bake::cod4 {

using Cod4Vfs = iw::IwInstall;

// Opens an install from the install folder, its zone folder or the language
// folder inside that (`iw::find_iw_install_folders`). The install's images
// are read through its layers.
platform::Result<Cod4Vfs> mount_cod4_install(const std::filesystem::path& dir);

// The map zones of the language folder (stems, sorted, each once); an
// unreadable folder lists none.
std::vector<std::string> list_cod4_maps(const Cod4Vfs& vfs);
// The images the archives carry: the names between "images/" and ".iwi" of
// their keys, sorted, each once.
std::vector<std::string> list_cod4_images(const Cod4Vfs& vfs);
// The bytes of "images/{name}.iwi", the name lowered (ASCII), from the last
// archive that has it.
std::optional<Bytes> load_cod4_image(const Cod4Vfs& vfs, std::string_view name);

// Reads "{name}.ff" of the language folder and inflates it; every error sits
// below the file's path. A name that is not a plain file stem is refused
// before any file is opened.
platform::Result<std::vector<std::uint8_t>> open_cod4_zone(const Cod4Vfs& vfs, std::string_view name);

}  // namespace zemt::bake::cod4
