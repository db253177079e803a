#pragma once
// A mounted Call of Duty 4 install: the language folder that holds its
// fastfiles (.ff zones) and the iwd archives of its folder main as layers of
// one file system, later archives winning. Zones are opened by name from
// the language folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/cod4/fastfile.hpp"
#include "zemt-bake/games/listers.hpp"

namespace zemt::bake::cod4 {

struct Cod4Vfs {
    std::filesystem::path root;      // the install folder; empty when the zone folder has no parent
    std::filesystem::path zone_dir;  // the language folder of the .ff files
    Pk3Vfs vfs;                      // one zip layer per iwd archive of root/main, in path order
    std::size_t archive_count = 0;
};

// Opens an install from the install folder, its zone folder or the language
// folder inside that. The install's images are read through `vfs`.
platform::Result<Cod4Vfs> mount_cod4_install(const std::filesystem::path& dir);

// The map zones of the language folder (stems, sorted, each once); an
// unreadable folder lists none.
std::vector<std::string> list_cod4_maps(const Cod4Vfs& vfs);
// The images the archives carry: the names between "images/" and ".iwi" of
// their keys, sorted, each once.
std::vector<std::string> list_cod4_images(const Cod4Vfs& vfs);
// The bytes of "images/{name}.iwi" from the last archive that has it.
std::optional<Bytes> load_cod4_image(const Cod4Vfs& vfs, std::string_view name);

// Reads "{name}.ff" of the language folder and inflates it; every error sits
// below the file's path. A name that is not a plain file stem is refused
// before any file is opened.
platform::Result<std::vector<std::uint8_t>> open_cod4_zone(const Cod4Vfs& vfs, std::string_view name);

// ---- What the IW installs share: Modern Warfare 2 and Black Ops mount,
// list and open theirs the same way, with their own zone folders, map rules
// and fastfile readers. ----

struct IwInstallFolders {
    std::filesystem::path root;      // empty when the zone folder has no parent
    std::filesystem::path zone_dir;  // the folder of the .ff files
};
// The zone folder's sub-folder that holds the fastfiles (a language folder,
// the Black Ops Common folder).
using ZoneSubfolder = platform::Result<std::filesystem::path> (*)(const std::filesystem::path& zone);

// The folders of a request path P, by the first rule that applies ("zone"
// compared exactly): P holds a folder zone (root P, `subfolder` of P/zone);
// P is named zone (root its parent, `subfolder` of P); P's parent is named
// zone (root the parent's parent, P itself); else "{P} holds no zone/
// folder; pass the {install} install directory". "{P} is not a directory"
// before all.
platform::Result<IwInstallFolders> find_iw_install_folders(const std::filesystem::path& dir, ZoneSubfolder subfolder,
                                                           std::string_view install);
// The iwd archives (extension in any letter case) of root/main, sorted by
// name in byte order, one zip layer each; a main that cannot be listed gives
// none; an archive that does not open fails below its path.
platform::Result<Pk3Vfs> open_iwd_layers(const std::filesystem::path& root);
// The map stems of a zone folder under the rule, sorted, each once; an
// unreadable folder gives none.
std::vector<std::string> list_zone_maps(const std::filesystem::path& zone_dir, games::MapFileRule rule);
// The names between "images/" and ".iwi" of the layers' keys, sorted, each once.
std::vector<std::string> list_iwi_images(const Pk3Vfs& layers);
// The bytes of "images/{name}.iwi", the name lowered (ASCII), from the last
// layer that has it.
std::optional<Bytes> load_iwi_image(const Pk3Vfs& layers, std::string_view name);

using FastfileReader = std::function<platform::Result<std::vector<std::uint8_t>>(std::span<const std::uint8_t> file)>;
// Reads "{name}.ff" of the zone folder whole and hands it to `read`; every
// error sits below the file's path. A name that is not a plain file stem is
// refused before any file is opened.
platform::Result<std::vector<std::uint8_t>> open_zone_fastfile(const std::filesystem::path& zone_dir,
                                                               std::string_view name, const FastfileReader& read);

}  // namespace zemt::bake::cod4
