#pragma once
// Finding and mounting the installs of the IW-engine games: a Call of Duty
// install named or found in the Steam libraries, the language folder of a
// zone folder, what the installs of Call of Duty 4, Modern Warfare 2 and
// Black Ops share (the folders a request may name, the iwd archives of
// main, the map and image listings, opening a fastfile, the request's mount),
// and the Black Ops III install with its map list (its maps are listed,
// never baked). Everything here reads the file system only and runs on the
// calling thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "platform/log.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/games/listers.hpp"

namespace zemt::bake::iw {

namespace fs = std::filesystem;

// ---- Call of Duty ----

// "steam": the first library's steamapps/common/<steam folder> that holds a
// zone folder, as text; "{switch} steam: no {folder} folder in the local
// Steam libraries" when none does. Any other path comes back unchanged.
platform::Result<std::string> resolve_iw_install(std::string_view path, std::string_view game_switch,
                                                 std::string_view steam_folder, std::span<const fs::path> libraries);
platform::Result<std::string> resolve_iw_install(std::string_view path, std::string_view game_switch,
                                                 std::string_view steam_folder);

// The sub-folder of a zone folder to read: "english" when there is one, else
// the first by name.
platform::Result<fs::path> zone_language_dir(const fs::path& zone);

// ---- The installs of Call of Duty 4, Modern Warfare 2 and Black Ops: each
// mounts, lists and opens its own the same way, with its own zone folder,
// map rule and fastfile reader. ----

struct IwInstallFolders {
    fs::path root;      // empty when the zone folder has no parent
    fs::path zone_dir;  // the folder of the .ff files
};
// The zone folder's sub-folder that holds the fastfiles (a language folder,
// the Black Ops Common folder).
using ZoneSubfolder = platform::Result<fs::path> (*)(const fs::path& zone);

// The folders of a request path P, by the first rule that applies ("zone"
// compared exactly): P holds a folder zone (root P, `subfolder` of P/zone);
// P is named zone (root its parent, `subfolder` of P); P's parent is named
// zone (root the parent's parent, P itself); else "{P} holds no zone/
// folder; pass the {install} install directory". "{P} is not a directory"
// before all.
platform::Result<IwInstallFolders> find_iw_install_folders(const fs::path& dir, ZoneSubfolder subfolder,
                                                           std::string_view install);
// The iwd archives (extension in any letter case) of root/main, sorted by
// name in byte order, one zip layer each; a main that cannot be listed gives
// none; an archive that does not open fails below its path.
platform::Result<Pk3Vfs> open_iwd_layers(const fs::path& root);
// A mounted install: its folders and the iwd archives of root/main as the
// layers of one file system, later archives winning.
struct IwInstall {
    fs::path root;      // the install folder; empty when the zone folder has no parent
    fs::path zone_dir;  // the folder of the .ff files
    Pk3Vfs layers;      // one zip layer per iwd archive of root/main, in name order
    std::size_t archive_count = 0;
};
// The install of a request path: its folders (`find_iw_install_folders`)
// and its iwd layers (`open_iwd_layers`).
platform::Result<IwInstall> open_iw_install(const fs::path& dir, ZoneSubfolder subfolder, std::string_view install);

// The map stems of a zone folder under the rule, sorted, each once; an
// unreadable folder gives none.
std::vector<std::string> list_zone_maps(const fs::path& zone_dir, games::MapFileRule rule);

// The keys of an install's images: names that begin with "images/" and end
// with ".iwi", compared exactly (upper-case variants do not match).
bool zone_image_filter(std::string_view name);
// The names between "images/" and ".iwi" of the layers' keys, sorted, each once.
std::vector<std::string> list_iwi_images(const Pk3Vfs& layers);
// The bytes of "images/{name}.iwi", the name lowered (ASCII), from the last
// layer that has it.
std::optional<std::vector<std::byte>> load_iwi_image(const Pk3Vfs& layers, std::string_view name);

// How messages name the fastfile of a zone: "{zone_dir}/{name}.ff", or
// "{name}.ff" without a folder (zones that come from no install).
std::string zone_file_name(const fs::path& zone_dir, std::string_view name);

using FastfileReader = std::function<platform::Result<std::vector<std::uint8_t>>(std::span<const std::uint8_t> file)>;
// Reads "{name}.ff" of the zone folder whole and hands it to `read`; every
// error sits below the file's path. A name that is not a plain file stem is
// refused before any file is opened.
platform::Result<std::vector<std::uint8_t>> open_zone_fastfile(const fs::path& zone_dir, std::string_view name,
                                                               const FastfileReader& read);

// The install a request names for the switch `flag`: "steam" searched in
// the game's Steam folder (`resolve_iw_install`), the install opened by
// `open` below "{flag} {path}", and with information records on, its maps
// (`list`) counted into the line "{} maps under {}, {} archives under {}".
// `Install` has the `root`, `zone_dir` and `archive_count` of an IW install.
template <typename Install>
platform::Result<Install> mount_iw_install(std::string_view path, std::string_view flag,
                                           std::string_view steam_folder,
                                           platform::Result<Install> (*open)(const fs::path&),
                                           std::vector<std::string> (*list)(const Install&)) {
    ZEMT_TRY(std::string install, resolve_iw_install(path, flag, steam_folder));
    auto found = open(install);
    if (!found) return std::unexpected(std::move(found).error().context(fmt::format("{} {}", flag, install)));
    if (platform::log::enabled(platform::log::Level::Info))
        platform::log::info("zemt_bake::job", "{} maps under {}, {} archives under {}", list(*found).size(),
                            found->zone_dir.string(), found->archive_count, (found->root / "main").string());
    return found;
}

// ---- Black Ops III ----

struct Bo3Install {
    fs::path root;  // empty when a zone folder without a parent was named
    fs::path zone;  // the folder of the .ff zones
    bool operator==(const Bo3Install&) const = default;
};

// The install of a request path: the folder holding zone/, or a folder named
// exactly "zone" itself.
platform::Result<Bo3Install> resolve_bo3_install(const fs::path& path);
// The map zones of the install, sorted, without duplicates; an unreadable
// zone folder gives none.
std::vector<std::string> list_bo3_maps(const Bo3Install& install);

// The refusal of every Black Ops III bake, naming the map twice.
platform::Error bo3_bake_refusal(std::string_view map);

}  // namespace zemt::bake::iw
