#pragma once
// One map's level files read and indexed: the map's own `.lvl` and the
// install's shared files, held whole in memory for the bake of that map, the
// chunks the importer uses recorded by position into a base layer (what lies
// directly under a file's root) and one layer per "lvl_" sublevel, and the
// game-mode word each sublevel stands for, found by hashing the names the
// game gives them.
//
// The lookups answer chunks from the base layer and one chosen mode layer
// (none bakes the base layer alone): all chunks of a kind, the base layer's
// first, or one by name, the mode layer's winning. Every listing is sorted
// by file and offset; nothing depends on hash-map order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/swbf2/install.hpp"
#include "zemt-bake/swbf2/ucfb.hpp"

namespace zemt::bake::swbf2 {

// Where a chunk lies: the file number (0 the map's own file, then the shared
// files in order), the payload's position in that file, its size and fourcc.
struct ChunkRef {
    std::uint32_t file = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint32_t id = 0;
    bool operator==(const ChunkRef&) const = default;
};

struct ChunkKey {
    std::uint32_t id = 0;
    std::string name;
    bool operator==(const ChunkKey&) const = default;
};
struct ChunkKeyHash {
    std::size_t operator()(const ChunkKey& k) const noexcept {
        return std::hash<std::string>{}(k.name) ^ (std::size_t{k.id} * 0x9E3779B97F4A7C15ull);
    }
};

// The chunks of one layer: every "wrld" in reading order, and one chunk per
// (kind, name) of the named kinds, the first registered winning.
struct ModeLayer {
    std::vector<ChunkRef> worlds;
    std::unordered_map<ChunkKey, ChunkRef, ChunkKeyHash> chunks;
};

struct UcfbLevel {
    std::vector<std::vector<std::byte>> files;
    std::vector<std::string> file_names;  // the path of each file read from disk; may be shorter than files
    ModeLayer base;
    std::string name;                                 // the map asked for, ASCII lowercase
    std::map<std::uint32_t, ModeLayer> sublevels;     // by "lvl_" hash
    std::map<std::uint32_t, std::string> mode_names;  // the sublevels that were named
};

// The mode words, in the order names are tried.
inline constexpr std::array<std::string_view, 15> kModeWords = {
    "conquest", "ctf",         "1flag", "hunt", "assault", "obj",  "objective", "newobjective",
    "campaign", "eli",         "elimination", "xl", "uber", "cps", "space"};

// Records a chunk found in file `file` with its payload at absolute
// `offset`: a "wrld" into `worlds`; "bnd_", "tex_", "sky_", "path", "modl",
// "coll", "plan", "tern" and "lght" under their "NAME"; "entc", "ordc" and
// "expc" under their "TYPE"; "prim" under its "INFO" text; each lowercased,
// "@{file}:{offset}" when the name is missing or empty. Other kinds are not
// recorded.
void register_chunk(ModeLayer& layer, std::uint32_t file, std::uint64_t offset, const UcfbChunk& chunk);

// Indexes level files already in memory (the map's own first) for the map
// `name`. Fails with "not a `ucfb` container" under "file {} is not a
// `ucfb` container" for the first file without the root.
// `file_names` names the files in messages (the path of each, in order);
// a file without one is "file {i}".
platform::Result<UcfbLevel> index_ucfb_level(std::vector<std::vector<std::byte>> files, std::string_view name,
                                             std::vector<std::string> file_names = {});

// The name of file i in messages: its path, or "file {i}".
std::string level_file_name(const UcfbLevel& level, std::uint32_t file);

// While it lives, each chunk of the level's files that ends a walk of this
// thread by not fitting its parent (the chunks after it there are lost)
// logs one warning, "{file}: chunk `{id}` at {offset} claims {size} bytes,
// {left} are left in its parent; it and the chunks after it there are
// dropped", once per chunk.
class DamagedChunkWarnings {
public:
    explicit DamagedChunkWarnings(const UcfbLevel& level);
    DamagedChunkWarnings(const DamagedChunkWarnings&) = delete;
    DamagedChunkWarnings& operator=(const DamagedChunkWarnings&) = delete;

private:
    void warn(const UcfbDamage& damage);
    const UcfbLevel& level_;
    std::set<std::pair<std::uint32_t, std::uint64_t>> seen_;  // (file, header offset)
    UcfbDamageScope scope_;
};

// The map's file under its lowercased name.
std::optional<std::filesystem::path> map_path(const Swbf2Install& install, std::string_view name);

// Reads the map's file and the install's shared files (each whole, but never
// more than its root claims) and indexes them.
platform::Result<UcfbLevel> read_ucfb_level(const Swbf2Install& install, std::string_view name);

// ---- Lookups ----

// The chunk a reference names, borrowing the level's bytes.
UcfbChunk chunk_at(const UcfbLevel& level, const ChunkRef& ref);

// The layer's chunks of one kind, by file and then offset.
std::vector<ChunkRef> layer_chunks(const ModeLayer& layer, std::uint32_t id);
// The base layer's chunks of one kind, then those of the chosen mode layer.
std::vector<UcfbChunk> chunks_of_kind(const UcfbLevel& level, std::uint32_t id, std::optional<std::uint32_t> mode);
// The chunk of a kind under a name (lowercased here): the mode layer's, else the base layer's.
std::optional<UcfbChunk> find_chunk(const UcfbLevel& level, std::uint32_t id, std::string_view name,
                                    std::optional<std::uint32_t> mode);
// The base layer's chunk of the kind at the lowest file and offset, for
// "bnd_", "sky_", "path", "plan" and "lght" only.
std::optional<UcfbChunk> first_chunk(const UcfbLevel& level, std::uint32_t id);
// The mode words the sublevels carry, sorted, each once.
std::vector<std::string> mode_list(const UcfbLevel& level);
// The smallest sublevel hash whose mode word equals `word` ignoring ASCII case.
std::optional<std::uint32_t> find_mode(const UcfbLevel& level, std::string_view word);
// The sublevels without a mode word, ascending.
std::vector<std::uint32_t> unnamed_sublevels(const UcfbLevel& level);

}  // namespace zemt::bake::swbf2
