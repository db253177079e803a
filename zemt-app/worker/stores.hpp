#pragma once
// The store commands a worker runs for the store-check tool: checking every
// image of store files against its key, letting a cache's images go that no
// level names, and compacting a cache. Their report lines go to standard
// output.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-app/worker/services.hpp"
#include "zemt/vusk/cache.hpp"

namespace zemt::app::worker {

// Opens each store in order, reads and checks every blob on the pool, and
// prints "<store>: <n> blobs match their keys"; the first failure ends it.
platform::Status verify_store_files(const std::vector<std::filesystem::path>& stores, const PrintLine& print);

// Rewrites a cache without the room its let-go images left; a path that is
// not an existing file is refused with "<path> is not there", a sealed store
// with "<path> is a sealed blob file, not a cache".
platform::Result<vusk::CompactReport> compact_cache_at(const std::filesystem::path& store);

// "<store>: <n> blobs, <before> MB down to <after> MB", sizes in MiB with one decimal.
std::string format_compact_report(const std::filesystem::path& store, const vusk::CompactReport& report);

// What letting a cache's images go found and did.
struct GcStats {
    std::uint64_t levels = 0;              // level files found
    std::uint64_t named = 0;               // distinct keys they name
    std::uint64_t kept = 0;                // entries whose key is named
    std::uint64_t spared = 0;              // not named, but arrived within the window
    std::uint64_t gone = 0;                // let go (or that would go)
    std::uint64_t gone_bytes = 0;          // their stored sizes
    std::uint64_t unreferenced_bytes = 0;  // of the file, once they are gone

    bool operator==(const GcStats&) const = default;
};

// The window within which an entry not named is spared: one hour.
inline constexpr std::uint64_t kGcWindowSeconds = 3600;
// Arrival stamps count seconds from 2020-01-01 00:00:00 UTC.
inline constexpr std::int64_t kArrivalEpochSeconds = 1'577'836'800;

// Drops the entries of the cache at `store` that no level under `maps` names
// and that did not arrive within the window before `now_unix_seconds`. A
// level that cannot be read stops it before the cache is opened; a dry run
// only counts. Nothing is written when nothing goes.
platform::Result<GcStats> gc_cache(const std::filesystem::path& store, const std::vector<std::filesystem::path>& maps,
                                   std::uint64_t window_seconds, std::uint32_t window_nanos, bool dry_run,
                                   std::int64_t now_unix_seconds);

// "<store>: <n> levels name <m> images; <k> kept, <s> spared as recent, <g>
// would go|dropped (<x> MB); <y> MB unreferenced"
std::string format_gc_report(const std::filesystem::path& store, const GcStats& stats, bool dry_run);

}  // namespace zemt::app::worker
