#pragma once
// Halo 2 cache files, as the Master Chief Collection ships them: one `.map`
// per map in the maps folder, an 896-byte header, a body stored whole or in
// zlib and stored chunks, and a tag index that names every tag of the map
// with its group, its name and where its data lies. A cache is read whole
// and inflated into one buffer; every reader after that addresses tag data
// as offsets into it. Tags that several maps share have their data in the
// shared caches beside the map (`shared.map`, `single_player_shared.map`,
// `mainmenu.map`), and `resolve_tag` follows them there.
//
// Everything read from a cache is untrusted: offsets and sizes are checked
// in 64-bit arithmetic before use, the inflated buffer stays below 4 GiB,
// and a bad file is an error value.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::halo2 {

namespace fs = std::filesystem;

inline constexpr std::size_t kCacheHeaderSize = 896;
inline constexpr std::uint32_t kCacheMagic = 0x68656164;  // "daeh" on disk
inline constexpr std::uint32_t kCacheVersion = 13;
inline constexpr std::uint32_t kMaxTags = 1048576;
// The inflated buffer stays below what the header's 32-bit size can state.
inline constexpr std::uint64_t kMaxInflated = std::uint64_t{1} << 32;
// The shared caches in the order they are searched.
inline constexpr std::string_view kSharedCacheFiles[] = {"shared.map", "single_player_shared.map", "mainmenu.map"};

// A group code from its four characters, the first in the most significant
// byte ("scnr" is 0x73636E72); shorter text is filled with spaces.
constexpr std::uint32_t group_code(std::string_view text) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i)
        code = code << 8 | (i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0x20});
    return code;
}
// The four characters of a group code, decoded as UTF-8 with invalid bytes
// replaced and trailing white space removed ("obj " reads "obj").
std::string group_text(std::uint32_t code);

// One tag of the tag table.
struct TagEntry {
    std::string name;         // a path with backslashes; may be empty
    std::uint32_t group = 0;  // group_code of its four characters
    std::int32_t index = -1;  // the stored i16 widened; negative marks an empty slot
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    bool operator==(const TagEntry&) const = default;

    bool empty_slot() const { return index < 0; }
    // Its data lies in a shared cache: an address and a size of zero.
    bool shared() const { return index >= 0 && address == 0 && size == 0; }
};

// One opened cache: its inflated bytes and tag index. Immutable once read.
struct Halo2Cache {
    fs::path path;
    std::string name;  // the file stem ("shared" for shared.map); messages name the cache by it
    std::vector<std::uint8_t> bytes;
    std::string scenario_path;
    std::string header_name;
    std::vector<TagEntry> entries;  // a tag's position here is its tag index
    std::vector<std::string> string_ids;
    // (group code, ASCII-lowered name) as four bytes then the name, to the
    // first entry of that group and name.
    std::unordered_map<std::string, std::uint32_t> name_lookup;
    std::int64_t address_delta = 0;  // buffer offset = address + delta
};

// A map ready to import: its cache, the shared caches it needed, and the
// path of textures.dat when the maps folder holds one.
struct Halo2Caches {
    Halo2Cache map;
    std::vector<Halo2Cache> shared;  // in the order of kSharedCacheFiles
    std::optional<fs::path> textures;
};

// Where a tag's data or a record inside it begins: a cache and an offset
// into its bytes. Views borrow the cache.
struct TagView {
    const Halo2Cache* cache = nullptr;
    std::uint64_t offset = 0;
    bool operator==(const TagView&) const = default;
};

// The file's header checked and its body inflated: a copy of the file when
// it is not chunked, else the header followed by every chunk in table order.
platform::Result<std::vector<std::uint8_t>> read_halo2_cache(std::span<const std::uint8_t> file);

// The cache of a file's bytes: inflated, then its tag index, tag names,
// string ids and header texts read and the name lookup built.
platform::Result<Halo2Cache> read_tag_index(const fs::path& path, std::span<const std::uint8_t> file);

// The cache of the file at the path; errors below the path as a context
// line. The file is mapped while it is inflated and released afterwards.
platform::Result<Halo2Cache> open_cache_file(const fs::path& path);

// The map's cache and, when some tag of it is shared, the shared caches of
// the folder. The map name must be a plain file name.
platform::Result<Halo2Caches> open_halo2_caches(const fs::path& folder, std::string_view map);

// The position of the first tag of the group (text, filled with spaces to
// four characters) and the name (compared with ASCII letters folded).
std::optional<std::uint32_t> find_tag_by_name(const Halo2Cache& cache, std::string_view group, std::string_view name);

// The buffer offset of an address stored in tag data; "pointer {:#x} lands
// outside the cache" when the offset is negative or past the end.
platform::Result<std::uint64_t> translate_address(const Halo2Cache& cache, std::uint32_t address);

// Where the data of the map's tag at `index` lies, shared tags followed into
// the shared caches (same position first, then by group and name).
platform::Result<TagView> resolve_tag(const Halo2Caches& caches, std::uint32_t index);

}  // namespace zemt::bake::halo2
