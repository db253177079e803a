#pragma once
// What the window knows about an opened file without loading it: the level
// summary (container facts, metadata, simulation counts, sites, stills,
// cameras, symbols, where the images are, one row per section) and the store
// summary (totals, what its index no longer references, blobs per kind, the
// largest blobs), each with the lines `zemt info` prints for it.
//
// The summaries read only what they need: a level's header, table and its
// meta, sim, stills, sites and cameras sections (and, for a thin level, its
// blob lists and its own store's index); a store's header and index. Image
// payloads and blobs are never read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt-proto/records.hpp"
#include "zemt/level/cameras.hpp"
#include "zemt/level/meta.hpp"
#include "zemt/level/sites.hpp"
#include "zemt/level/types.hpp"

namespace zemt::bake {

// One still of the level's stills section.
struct ShotSummary {
    std::string preset_text;  // "other", "thumb", "wide", "uhd"
    std::uint64_t image_bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Vec3 pos;
    float yaw = 0, pitch = 0, fov_x = 0;
    std::int32_t camera = -1;  // the baked camera it was taken from, -1 for none
    bool operator==(const ShotSummary&) const = default;
};

// A level that names its images by key.
struct KeyedImages {
    std::optional<std::string> blob_files;  // the blob files opened beside it, joined by ", "
    std::uint64_t named = 0;                // blob references the level names
    std::uint64_t named_raw_bytes = 0;
    std::uint64_t inside = 0;               // of them, held by its own "zemt.assets"
    std::uint64_t inside_bytes = 0;         // stored bytes of every entry of that store
    std::uint64_t at_hand = 0;              // neither inside nor missing
    std::uint64_t missing = 0;              // held by no source at hand
    std::uint64_t missing_raw_bytes = 0;
    bool operator==(const KeyedImages&) const = default;
};
// A level that carries its images inside its sections, as before keys.
struct InlineImages {
    bool operator==(const InlineImages&) const = default;
};
// A level with neither.
struct NoImages {
    bool operator==(const NoImages&) const = default;
};
using LevelImages = std::variant<KeyedImages, InlineImages, NoImages>;

struct LevelSummary {
    std::string path_text;
    std::string name;  // the level's name (meta section, else sim section)
    LevelMeta meta;
    std::vector<std::pair<std::string, std::uint64_t>> collider_kinds;  // by name, byte order
    std::vector<Site> sites;
    std::vector<ShotSummary> shots;
    std::vector<BakedCamera> cameras;
    std::string symbols_path_text;
    std::string symbols_status_text;
    bool symbols_match = false;
    std::uint64_t symbols_sources = 0;
    std::uint64_t symbols_triangle_runs = 0;
    std::uint64_t symbols_materials = 0;
    std::string symbols_baked_by;
    std::vector<proto::SectionRow> sections;  // table order
    std::optional<std::string> shots_error;
    LevelImages images = NoImages{};
    std::uint64_t file_bytes = 0;
    std::uint64_t identity = 0;
    std::uint64_t table_digest = 0;
    std::uint32_t container_version = 0;
    Vec3 bounds_lo;
    Vec3 bounds_hi;
    float kill_y = 0;
    std::uint64_t colliders = 0, breakables = 0, doors = 0, triggers = 0, hurt_volumes = 0, spawns = 0;
    std::uint16_t sim_version = 0;
    bool operator==(const LevelSummary&) const = default;
};

// Where a cache keeps its current index.
enum class IndexPlace : std::uint8_t { InSlot = 0, PastPayloads = 1, NotCache = 2 };

struct StoreKindRow {
    std::string label;  // "image Bc7", "image Bc6h cube", "mesh", "audio", "other"
    std::uint64_t blobs = 0;
    std::uint64_t packed_bytes = 0;
    bool operator==(const StoreKindRow&) const = default;
};

struct LargestBlob {
    std::string key_hex;  // 32 lowercase hexadecimal digits
    std::uint64_t raw_bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const LargestBlob&) const = default;
};

struct StoreSummary {
    std::string path_text;
    std::uint32_t version = 0;
    bool appendable = false;  // a cache; clear for a sealed store
    std::uint64_t content_id = 0;
    std::uint64_t blobs = 0;
    std::uint64_t packed_bytes = 0;  // saturating sums
    std::uint64_t raw_bytes = 0;
    std::uint64_t file_bytes = 0;
    std::uint64_t unreferenced_bytes = 0;
    IndexPlace index_place = IndexPlace::NotCache;
    // A cache's only: its header's index offset, payload floor and instance
    // id, and the smallest and largest non-zero arrival stamp (0 for none).
    std::uint64_t index_offset = 0;
    std::uint64_t payload_floor = 0;
    std::uint64_t stamp = 0;
    std::uint32_t first_arrival = 0;
    std::uint32_t last_arrival = 0;
    std::vector<StoreKindRow> kind_rows;  // by label, byte order
    std::vector<LargestBlob> largest;     // at most 5, largest unpacked size first
    bool operator==(const StoreSummary&) const = default;
};

// The summary of a level file, opened with the stores at hand beside it.
// Errors of opening and of the meta, sim, sites and cameras sections and of
// the blob listings are returned unchanged; a broken stills section only
// fills `shots_error`; the symbols file never fails it.
platform::Result<LevelSummary> inspect_level(const std::filesystem::path& path);
// The summary of a `.vusk` file from its header and index alone.
platform::Result<StoreSummary> inspect_store_file(const std::filesystem::path& path);

// The lines `zemt info` prints for a level and for a store.
std::vector<std::string> describe_level(const LevelSummary& s);
std::vector<std::string> describe_store_file(const StoreSummary& s);

// A store entry's kind label: kind 1 "image " + the encoding's name (+ " cube"
// with 6 layers), 2 "mesh", 3 "audio", anything else "other".
std::string store_kind_label(std::uint16_t kind, std::uint8_t encoding, std::uint8_t layers);
// The number `describe_level` prints for a section's digest: its first 16
// characters read as eight bytes (a pair that is not hexadecimal, and bytes
// past the text, 0) taken as a little-endian 64-bit number.
std::uint64_t digest_number(std::string_view digest);
// A float as a 32-bit integer: fraction dropped, saturated, NaN 0.
std::int32_t saturating_i32(float v);

}  // namespace zemt::bake
