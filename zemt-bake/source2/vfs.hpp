#pragma once
// The file system a Source 2 bake reads every game file through: an ordered
// list of mounts, each a loose folder or an opened VPK directory file. A
// read asks the mounts from the last to the first and takes the first that
// has the name; a mount whose copy cannot be read is logged and passed over.
// An existence test asks them from the first to the last. Names become keys
// (vfs_key: slashes unified, dot segments resolved, ASCII lower case) before
// any lookup.
//
// The mount list is built once by the job code and then only read: pool
// threads read one shared Source2Vfs at once. Loose folders are indexed when
// they are mounted, so no read walks a folder; archives keep their own lock
// around their open data files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "zemt-bake/source/vpk.hpp"

namespace zemt::bake::source2 {

using Bytes = std::vector<std::byte>;

// The largest loose file a read takes whole.
inline constexpr std::uint64_t kSource2MaxLooseFile = std::uint64_t{1} << 31;

// The logging target of the warnings of unreadable copies.
inline constexpr std::string_view kSource2VfsLogTarget = "zemt_bake::source2::vfs";

struct Source2Mount {
    // A loose folder with the key index of its files: for every key, the
    // file find_file_in_folder gives for it (the folder joined with the key
    // when that is a regular file, else the first file of the walk with that
    // key), taken once when the folder is mounted.
    struct Dir {
        std::filesystem::path path;
        std::shared_ptr<const std::unordered_map<std::string, std::filesystem::path>> index;
    };
    struct Vpk {
        source::VpkDirPtr dir;
    };
    std::variant<Dir, Vpk> kind;
};

struct Source2Vfs {
    std::vector<Source2Mount> mounts;  // the last is asked first by a read
};

// A loose-folder mount, its files indexed now (a folder that cannot be
// walked holds nothing).
Source2Mount source2_dir_mount(std::filesystem::path folder);
Source2Mount source2_vpk_mount(source::VpkDirPtr dir);

// The file of a loose folder that a key names: folder/key when that is a
// regular file, else the first file of a recursive walk of the folder whose
// key equals the key; none when neither exists. Opens nothing. Walks the
// folder on every miss of the direct path: mounts use their index instead.
std::optional<std::filesystem::path> find_file_in_folder(const std::filesystem::path& folder, std::string_view key);

// The file's bytes from the last mount that has it; none when no mount has
// a readable copy.
std::optional<Bytes> source2_vfs_read(const Source2Vfs& vfs, std::string_view name);

// Whether any mount holds the name; reads nothing.
bool source2_vfs_exists(const Source2Vfs& vfs, std::string_view name);

// Every key of every mount that begins with the prefix's key (bytes, not
// path components), sorted, without duplicates.
std::vector<std::string> list_vfs_prefix(const Source2Vfs& vfs, std::string_view prefix);

}  // namespace zemt::bake::source2
