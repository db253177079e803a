#pragma once
// The `.vusk` asset store format: a 64-byte header, an index (a 256-entry
// fanout then one 64-byte entry per blob, sorted by key) and the blobs'
// stored payloads from the payload floor on.
//
// Version 1 stores are sealed (written once, index right behind the header)
// or caches (cache flag set, two index halves that take turns below the
// floor, or an index behind the payloads). Version 0 stores are read only;
// their catalog sits behind the index and is never decoded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/saturating.hpp"
#include "zemt/blob.hpp"

namespace zemt::vusk {

// "VUSK" followed by four zero bytes, read as one little-endian u64.
inline constexpr std::uint64_t kStoreMagic = 0x4B535556ull;
inline constexpr std::size_t kHeaderBytes = 64;
inline constexpr std::size_t kFanoutBytes = 1024;
inline constexpr std::size_t kEntryBytes = 64;
// First read of a store: the header, and the index too when it is small.
inline constexpr std::size_t kFirstRead = 4096;

inline constexpr std::uint32_t kMaxStoreBlobs = 1'048'576;
inline constexpr std::uint32_t kMaxCatalogRaw = 67'108'864;
inline constexpr std::uint64_t kMaxCatalogPacked = 134'217'728;
inline constexpr std::uint64_t kMinFloor = 4096;
inline constexpr std::uint64_t kMaxFloor = 134'221'824;
// Longest index span a reader allocates for (192 MiB plus 1,024).
inline constexpr std::uint64_t kMaxIndexSpan = 201'327'616;
// Slack allowed between claimed unpacked bytes and the bytes that hold them.
inline constexpr std::uint64_t kUnpackedSlack = 268'435'456;
inline constexpr std::uint64_t kMinTail = 1'048'576;
inline constexpr std::uint32_t kCacheFlag = 1;

// Saturating arithmetic for figures read from files.
using platform::sat_add;
using platform::sat_mul;

// Little-endian field access.
inline std::uint16_t get_u16(const std::byte* p) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) | (std::to_integer<unsigned>(p[1]) << 8));
}
inline std::uint32_t get_u32(const std::byte* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint32_t>(p[i]);
    return v;
}
inline std::uint64_t get_u64(const std::byte* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint64_t>(p[i]);
    return v;
}
inline void put_u16(std::byte* p, std::uint16_t v) {
    p[0] = std::byte(v & 0xff);
    p[1] = std::byte(v >> 8);
}
inline void put_u32(std::byte* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::byte((v >> (8 * i)) & 0xff);
}
inline void put_u64(std::byte* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = std::byte((v >> (8 * i)) & 0xff);
}

struct StoreHeader {
    std::uint32_t version = 1;
    std::uint32_t flags = 0;  // version 1 only; bit 0 = cache
    std::uint64_t content_id = 0;
    std::uint64_t index_digest = 0;
    std::uint32_t blob_count = 0;
    std::uint32_t catalog_raw = 0;      // version 0 only
    std::uint64_t catalog_packed = 0;   // version 0 only
    std::uint64_t index_offset = 64;    // 64 for version 0
    std::uint64_t payload_floor = 0;
    std::uint64_t instance_id = 0;      // caches only; 0 for version 0

    bool is_cache() const { return version == 1 && (flags & kCacheFlag) != 0; }
    bool operator==(const StoreHeader&) const = default;
};

struct StoreEntry {
    BlobKey key;
    std::uint16_t kind = 0;
    std::uint32_t arrival = 0;  // seconds after 2020-01-01 UTC; version 1 only
    std::uint64_t offset = 0;   // from the start of the store
    std::uint64_t stored = 0;
    std::uint64_t unpacked = 0;
    BlobMeta meta;

    BlobInfo info() const { return BlobInfo{meta, unpacked, stored, kind}; }
    bool operator==(const StoreEntry&) const = default;
};

// A parsed and verified store index, immutable once built.
struct StoreIndex {
    StoreHeader header;
    std::vector<StoreEntry> entries;  // index order: rising keys
    std::array<std::uint32_t, 256> fanout{};

    // Index position of the entry with that key: its fanout bucket, then halving.
    std::optional<std::size_t> find(const BlobKey& key) const;
};

// The smallest multiple of 4096 at least 64 + 1024 + 64 × n (+ catalog for version 0).
std::uint64_t sealed_floor(std::uint64_t n, std::uint64_t catalog_packed = 0);
// The floor of a cache whose halves each hold an index of `capacity` entries.
std::uint64_t cache_floor(std::uint64_t capacity);
// Bytes of an index of n entries.
constexpr std::uint64_t index_bytes_for(std::uint64_t n) { return kFanoutBytes + kEntryBytes * n; }

// The index span [begin, end) a header places; end saturates.
std::pair<std::uint64_t, std::uint64_t> index_span(const StoreHeader& h);

platform::Result<StoreHeader> parse_store_header(std::span<const std::byte> bytes);
// The 64 header bytes of a version 1 store.
std::array<std::byte, kHeaderBytes> encode_store_header(const StoreHeader& h);

// Tests a store's index in full against its header and the store's length.
platform::Result<StoreIndex> verify_store_index(std::span<const std::byte> header_bytes,
                                                std::span<const std::byte> span_bytes,
                                                std::uint64_t store_length);

// Index bytes (fanout then entries) of entries in rising key order.
platform::Result<Bytes> encode_store_index(std::span<const StoreEntry> entries);
// Header fields of a version 1 store over these entries and their encoded index.
StoreHeader store_header_fields(std::span<const StoreEntry> entries, std::span<const std::byte> index_bytes,
                                std::uint32_t flags, std::uint64_t index_offset, std::uint64_t payload_floor,
                                std::uint64_t instance_id);
// Identity of the store's contents: keys and unpacked lengths in the given order.
std::uint64_t store_content_id(std::span<const StoreEntry> entries);
// Digest of an index span as stored, for a store of this version and count.
std::uint64_t store_index_digest(std::uint32_t version, std::uint32_t blob_count,
                                 std::span<const std::byte> span_bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view s);

// A new temporary name beside a file: "<name>.<pid>.<counter>.tmp".
std::filesystem::path cache_temp_path(const std::filesystem::path& path);
// A file error with its own context line replaced by "<verb> <path>".
platform::Error recontext(const platform::Error& e, const char* verb, const std::filesystem::path& p);

}  // namespace zemt::vusk
