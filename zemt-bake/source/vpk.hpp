#pragma once
// VPK archive sets of Source and Source 2 games: a directory file (its name
// ends in "_dir.vpk") holds a tree of every file name with the place of its
// bytes; the bytes lie in numbered archives beside it (pak01_000.vpk, ...),
// in the directory file after the tree, or wholly in the tree as preload
// bytes. A `VpkDir` is opened once per set and then shared read-only by
// every mount and thread that reads through it; only its cache of archive
// handles changes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"
#include "platform/file.hpp"

namespace zemt::bake::source {

using Bytes = std::vector<std::byte>;

// The archive index of entries whose bytes follow the tree in the directory file.
inline constexpr std::uint16_t kVpkInDirectory = 0x7FFF;
inline constexpr std::uint32_t kVpkSignature = 0x55AA1234;

struct VpkEntry {
    Bytes preload;               // the first bytes of the file, copied out of the tree
    std::uint16_t archive = 0;   // as stored; kVpkInDirectory: the directory file
    std::uint32_t offset = 0;    // in that archive (kVpkInDirectory: from the tree's end)
    std::uint32_t length = 0;    // bytes after the preload
};

// One opened archive file with its size when it was opened: every read is
// checked against that size before anything is allocated for it.
struct VpkArchiveHandle {
    platform::File file;
    std::uint64_t size = 0;
};

struct VpkDir {
    std::filesystem::path path;  // as the caller passed it; heads every message
    std::unordered_map<std::string, VpkEntry> entries;  // by vpk_key of the name
    std::uint64_t tree_end = 0;  // header size plus tree size

    // Archive handles by index, opened on first use and kept open. The lock
    // covers finding or opening a handle; reads are positional, so they run
    // outside it without sharing a file position.
    mutable std::mutex archives_lock;
    mutable std::unordered_map<std::uint16_t, std::shared_ptr<const VpkArchiveHandle>> archives;
};

using VpkDirPtr = std::shared_ptr<const VpkDir>;

// The key of a name as the tree stores it: backslashes become slashes and
// ASCII letters lower case; nothing else changes (no trimming, no leading
// slash or dot segment removed).
std::string vpk_key(std::string_view name);

// The NUL-terminated string at `pos` of a directory file's bytes, as text
// (invalid UTF-8 replaced by U+FFFD), `pos` moved past the NUL; without a
// NUL before the end, "{path}: unterminated string in vpk tree" and `pos`
// unchanged.
platform::Result<std::string> vpk_read_cstr(std::span<const std::byte> bytes, std::size_t& pos,
                                            const std::filesystem::path& path);

// Reads and indexes a directory file (version 1 or 2). Fails as a whole.
platform::Result<VpkDirPtr> open_vpk_dir(const std::filesystem::path& path);

// The whole contents of one file; none when the directory has no entry for
// the name; an error when its archive bytes cannot be read. The directory
// stays usable after any error.
platform::Result<std::optional<Bytes>> read_vpk_file(const VpkDir& dir, std::string_view name);

// Whether the directory has an entry for the name; touches no archive.
bool vpk_contains(const VpkDir& dir, std::string_view name);

}  // namespace zemt::bake::source
