#pragma once
// The layered game file system: an ordered list of archive and folder layers
// searched from the last to the first, with every name turned into one key
// form (slashes unified, dot segments resolved, ASCII lower case) so that
// letter case and slash direction never matter. Built once when a source is
// mounted, read-only afterwards, readable from any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/zip.hpp"

namespace zemt::bake {

// Backslashes become slashes; "//", "." and ".." segments are resolved.
std::string clean_slashes(std::string_view path);
// clean_slashes, then ASCII letters in lower case.
std::string vfs_key(std::string_view path);

using KeyFilter = std::function<bool(std::string_view key)>;

// Appends the key (relative to root) of every file below folder that the
// filter accepts, depth first in the order the folders list their entries.
// Links to folders are followed, each folder at most once.
void walk_files(const std::filesystem::path& root, const std::filesystem::path& folder, const KeyFilter& filter,
                std::vector<std::string>& out);

// A loose folder with the keys of its files, indexed once when it is mounted.
struct Pk3DirLayer {
    std::filesystem::path path;
    // key -> file on disk, the first one found in walk order for each key
    std::shared_ptr<const std::unordered_map<std::string, std::filesystem::path>> index;
};

using Pk3Layer = std::variant<Pk3ArchivePtr, Pk3DirLayer>;

struct Pk3Vfs {
    std::vector<Pk3Layer> layers;
};

// A folder layer with its key index built now.
Pk3DirLayer make_dir_layer(std::filesystem::path folder);

// The bytes of the file from the last layer that has it; nothing when no
// layer can supply it. A layer that claims the file and fails to read it
// logs a warning and the next layer is tried; the first such failure is
// kept in `why` when given, so that a caller can say why the file it needs
// could not be had rather than that it is missing. A read refused by the
// memory plan ends the search there (an older copy is not read in its
// place), kept in `why` as the failure when given. The read's share of the
// plan is moved into `keep`, when given, to be held while the bytes live.
std::optional<Bytes> pk3_vfs_read(const Pk3Vfs& vfs, std::string_view name,
                                  std::optional<platform::Error>* why = nullptr,
                                  platform::MemoryReservation* keep = nullptr);
// The most of the memory plan a pk3_vfs_read of `name` takes at once while
// an archive's entry of it is read (its stored bytes, and what a packed one
// unpacks to), the largest over the archives that hold it; 0 when none does.
std::uint64_t pk3_vfs_read_hold(const Pk3Vfs& vfs, std::string_view name);
// Every key any layer offers that the filter accepts, sorted, without duplicates.
std::vector<std::string> pk3_vfs_list(const Pk3Vfs& vfs, const KeyFilter& filter);

// The layers of a Quake III source from its paths, in order (later paths
// win): a folder gives its .pk3 archives sorted by path, then itself; a file
// gives one archive. Errors carry the context line "--pk3 <path>".
platform::Result<Pk3Vfs> pk3_vfs_mount(std::span<const std::filesystem::path> paths);

}  // namespace zemt::bake
