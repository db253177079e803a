#pragma once
// The shared store of a sharing run (share/share.hpp): laying the shared
// blobs out, packing them into numbered part files "shared.NNN.vusk" of a
// bounded raw size, writing those files in batches of bounded memory,
// rewriting "shared.json", and the read runs a level's shared images make in
// the parts. Also the small table walks the run is made of.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/error.hpp"
#include "zemt/blob.hpp"
#include "zemt/embed.hpp"
#include "zemt/file.hpp"
#include "zemt/thin.hpp"
#include "zemt/vusk/read.hpp"
#include "zemt/vusk/shared.hpp"
#include "zemt/vusk/write.hpp"

namespace zemt::bake {

// The log target of the sharing run.
inline constexpr const char* kShareLog = "zemt_bake::share";
// Raw bytes after which a batch of blobs being written to a part is closed.
inline constexpr std::uint64_t kShareBatchBytes = 268'435'456;
// Spans of a part file less than this far apart are read as one run.
inline constexpr std::uint64_t kReadRunGap = 262'144;

// key -> the blob as it goes into a part (first naming wins).
using BlobTable = std::unordered_map<BlobKey, vusk::PlannedBlob>;
using KeySet = std::unordered_set<BlobKey>;

// Where a shared blob is read when the parts are written.
struct ShareOrigin {
    enum class Kind { SharedSources, LevelStored, LevelInline };
    Kind kind = Kind::SharedSources;
    std::size_t level = 0;  // LevelStored, LevelInline

    bool operator==(const ShareOrigin&) const = default;
};

// One level of a sharing run.
struct ShareLevel {
    std::filesystem::path path;  // as given
    std::string name;            // file stem, shown as text
    LevelFile level;
    // Its images as collected; the bytes of inline images are dropped once
    // keyed (new_blobs cleared) and collected again when needed.
    CollectedImages images;
    KeySet inline_keys;
    std::unordered_map<BlobKey, std::uint64_t> positions;  // key -> place in images.refs
    std::uint64_t source_identity = 0;
    std::uint64_t identity = 0;  // once every image names a blob
    bool fat = false;
};

// A store of the existing shared store: a part listed by "shared.json", or
// the single "shared.vusk" of a folder without one.
struct ShareStoreEntry {
    std::filesystem::path path;
    vusk::StorePtr store;
};

// A part of the shared set after the run.
struct SharePart {
    std::filesystem::path path;
    vusk::StorePtr store;
    std::uint32_t blobs = 0;
    std::uint32_t number = 0;
};

// A byte range of a part file or of the planned layout.
struct ShareSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// ---- Table walks ----

// The entries whose file name is valid UTF-8 and a numbered part name.
std::vector<ShareStoreEntry> numbered_part_stores(std::span<const ShareStoreEntry> stores);

// The keys of the records the set lacks, in order, repeats kept; every key
// for an empty set.
template <typename Record>
std::vector<BlobKey> keys_not_in_set(std::span<const Record> records, const KeySet& set) {
    std::vector<BlobKey> out;
    for (const Record& r : records)
        if (!set.contains(r.key)) out.push_back(r.key);
    return out;
}

// The replacement of each key the map holds, in order; other keys skipped.
std::vector<BlobKey> replacement_keys(std::span<const BlobKey> keys,
                                      const std::unordered_map<BlobKey, BlobKey>& replacements);

// "{}: {} images ({} B)" per entry of the map (name -> count, bytes).
std::vector<std::string> share_level_lines(const std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>& missing);

// A planned key with the levels that name it: the sort record of the layout.
struct BlobOwners {
    std::vector<std::uint64_t> levels;  // ascending; empty for a carried blob
    std::optional<std::uint64_t> first;
    std::uint64_t entry = 0;  // the key's position in the first level's images
    BlobKey key;
};

// Per key of `keys`: its naming list, its first level and that level's
// entry for the key; an empty list, none and 0 for a key no level names.
std::vector<BlobOwners> shared_blob_owners(
    std::span<const BlobKey> keys, const std::unordered_map<BlobKey, std::vector<std::uint64_t>>& naming,
    std::span<const std::unordered_map<BlobKey, std::uint64_t>> entries);

// The keep set of each level: all its keys for a fat level, else its keys
// that are not in `selected`.
std::vector<KeySet> level_key_sets(std::span<const ShareLevel> levels, const KeySet& selected);

// Each key with a copy of its table entry, in order. A key missing from the
// table is an internal fault of the run (std::logic_error).
std::vector<vusk::PlannedBlob> keys_with_entries(std::span<const BlobKey> keys, const BlobTable& table);

// ---- Layout, packing, read runs ----

// The owners sorted by first level (none last), naming list, entry, key.
void layout_order(std::vector<BlobOwners>& owners);

// The keys cut into parts of at most `part_bytes` raw bytes (a larger blob
// gets a part of its own).
std::vector<std::vector<BlobKey>> pack_parts(std::span<const BlobKey> keys, const BlobTable& table,
                                             std::uint64_t part_bytes);

// The number of runs the spans make when spans at most kReadRunGap apart join.
std::uint64_t count_read_runs(std::vector<ShareSpan> spans);

// A level's read runs over its shared keys: per part of the shared set and
// summed, or over the planned layout when the set has no part.
std::uint64_t level_read_runs(std::span<const BlobKey> shared_keys, std::span<const SharePart> parts,
                              std::span<const vusk::PlannedBlob> planned);

// ---- Writing ----

// The blobs of one part cut into batches: a batch closes once its raw sizes
// reach `bound`, and before a LevelInline blob of another level than an
// inline blob it already holds.
std::vector<std::vector<BlobKey>> share_batches(std::span<const BlobKey> keys, const BlobTable& table,
                                                const std::unordered_map<BlobKey, ShareOrigin>& origins,
                                                std::uint64_t bound);

// One blob of a batch: its stored bytes, or none for a raw image.
struct PayloadItem {
    BlobKey key;
    std::optional<Bytes> stored;
};

struct PreparedPayload {
    BlobKey key;
    Bytes stored;
};

// On the pool, in batch order: stored bytes verified against the table's raw
// size and passed on; raw images (from `images`) encoded. The first failure
// is returned; items not yet started are skipped.
platform::Result<std::vector<PreparedPayload>> prepare_payloads(
    std::vector<PayloadItem> batch, const BlobTable& table, const std::unordered_map<BlobKey, Bytes>* images);

struct SharedWriteInput {
    std::filesystem::path shared_folder;
    std::span<const vusk::PlannedBlob> planned;  // layout order
    const BlobTable* table = nullptr;
    const std::unordered_map<BlobKey, ShareOrigin>* origins = nullptr;
    std::span<const ShareLevel> levels;
    const BlobSourceList* shared_sources = nullptr;
    std::span<const ShareStoreEntry> existing;
    const std::optional<vusk::Manifest>* manifest = nullptr;
    std::uint64_t part_bytes = 0;
    std::uint64_t batch_bytes = kShareBatchBytes;
    bool repack = false;
    bool prune = false;
};

struct SharedWriteResult {
    std::vector<SharePart> parts;  // of the new shared set: kept parts, then new ones
    std::uint64_t blobs_written = 0;
    // The stores of the existing shared store that "shared.json" no longer
    // lists, in order: the caller lets them go once nothing needs them.
    std::vector<std::filesystem::path> let_go;
};

// The parts of the existing shared store that stay (none with repack or prune).
std::vector<ShareStoreEntry> kept_parts(std::span<const ShareStoreEntry> existing, bool repack, bool prune);

// Writes the new parts and "shared.json"; removes nothing.
platform::Result<SharedWriteResult> write_shared_parts(const SharedWriteInput& in);

// Removes the stores that were let go, logging "{}: let go" for each.
platform::Status let_go_of_stores(std::span<const std::filesystem::path> paths);

}  // namespace zemt::bake
