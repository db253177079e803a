#include "zemt-app/worker/stores.hpp"

#include <fmt/format.h>

#include "platform/file.hpp"
#include "zemt/embed.hpp"
#include "zemt/vusk/read.hpp"

namespace zemt::app::worker {

namespace {

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

}  // namespace

platform::Status verify_store_files(const std::vector<std::filesystem::path>& stores, const PrintLine& print) {
    for (const auto& path : stores) {
        ZEMT_TRY(vusk::StorePtr store, vusk::open_store_file(path));
        ZEMT_TRY_VOID(verify_store_blobs(*store));
        print(fmt::format("{}: {} blobs match their keys", path.string(), store->entries().size()));
    }
    return {};
}

platform::Result<vusk::CompactReport> compact_cache_at(const std::filesystem::path& store) {
    auto meta = platform::stat_if_exists(store);
    if (!meta || !*meta || (*meta)->is_dir) return platform::failf("{} is not there", store.string());
    ZEMT_TRY(auto cache, vusk::BlobCache::open(store));
    return vusk::compact_cache(*cache);
}

std::string format_compact_report(const std::filesystem::path& store, const vusk::CompactReport& report) {
    return fmt::format("{}: {} blobs, {:.1f} MB down to {:.1f} MB", store.string(), report.blobs,
                       megabytes(report.bytes_before), megabytes(report.bytes_after));
}

}  // namespace zemt::app::worker
