#pragma once
// The store commands a worker runs for the store-check tool: checking every
// image of store files against its key, and compacting a cache. Their report
// lines go to standard output.

#include <filesystem>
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

}  // namespace zemt::app::worker
