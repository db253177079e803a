#include "zemt-app/worker/stores.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "platform/file.hpp"
#include "zemt-bake/job/level_files.hpp"
#include "zemt/embed.hpp"
#include "zemt/resolve.hpp"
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

namespace {

// The stamp below which an entry that no level names goes: the stamp of now
// less the window, both within 32 bits, and 0 when the window is larger.
std::uint32_t gc_cut_off(std::int64_t now_unix_seconds, std::uint64_t window_seconds) {
    const std::int64_t now = std::max<std::int64_t>(now_unix_seconds, 0);
    const std::int64_t since = std::max<std::int64_t>(now - kArrivalEpochSeconds, 0);
    const std::uint64_t stamp = std::min<std::uint64_t>(static_cast<std::uint64_t>(since), UINT32_MAX);
    const std::uint64_t window = std::min<std::uint64_t>(window_seconds, UINT32_MAX);
    return static_cast<std::uint32_t>(stamp > window ? stamp - window : 0);
}

struct GcSplit {
    std::vector<vusk::StoreEntry> stay;  // kept and spared, in index order
    std::uint64_t kept = 0, spared = 0, gone = 0, gone_bytes = 0;
};

GcSplit split_entries(const std::vector<vusk::StoreEntry>& entries, const std::unordered_set<BlobKey>& named,
                      bool windowed, std::uint32_t cut_off) {
    GcSplit s;
    for (const vusk::StoreEntry& e : entries) {
        if (named.contains(e.key)) {
            ++s.kept;
            s.stay.push_back(e);
        } else if (windowed && e.arrival != 0 && e.arrival >= cut_off) {
            ++s.spared;
            s.stay.push_back(e);
        } else {
            ++s.gone;
            s.gone_bytes = platform::sat_add(s.gone_bytes, e.stored);
        }
    }
    return s;
}

}  // namespace

platform::Result<GcStats> gc_cache(const std::filesystem::path& store, const std::vector<std::filesystem::path>& maps,
                                   std::uint64_t window_seconds, std::uint32_t window_nanos, bool dry_run,
                                   std::int64_t now_unix_seconds) {
    auto meta = platform::stat_if_exists(store);
    if (!meta || !*meta || (*meta)->is_dir) return platform::failf("{} is not there", store.string());

    GcStats stats;
    const std::vector<std::filesystem::path> levels = bake::list_level_files(maps);
    std::unordered_set<BlobKey> named;
    std::vector<std::string> failed;
    for (const auto& path : levels) {
        auto level = LevelFile::open(path);
        if (!level) {
            failed.push_back(fmt::format("{}: {}", path.string(), level.error()));
            continue;
        }
        auto refs = blobs_needed(*level);
        if (!refs) {
            failed.push_back(fmt::format("{}: {}", path.string(), refs.error()));
            continue;
        }
        for (const BlobRef& r : *refs) named.insert(r.key);
    }
    if (!failed.empty()) {
        std::string lines;
        for (std::size_t i = 0; i < failed.size(); ++i) lines += (i ? "\n  " : "") + failed[i];
        return platform::failf(
            "{} levels could not be read, so which images are in use is not known and nothing was dropped:\n  {}",
            failed.size(), lines);
    }
    stats.levels = levels.size();
    stats.named = named.size();

    ZEMT_TRY(auto cache, vusk::BlobCache::open(store));
    const bool windowed = window_seconds != 0 || window_nanos != 0;

    if (dry_run) {
        const std::uint32_t cut_off = gc_cut_off(now_unix_seconds, window_seconds);
        const GcSplit s = split_entries(cache->entries(), named, windowed, cut_off);
        ZEMT_TRY(vusk::CacheStats figures, cache->stats());
        stats.kept = s.kept;
        stats.spared = s.spared;
        stats.gone = s.gone;
        stats.gone_bytes = s.gone_bytes;
        stats.unreferenced_bytes = platform::sat_add(figures.unreferenced_bytes, s.gone_bytes);
        return stats;
    }

    ZEMT_TRY(vusk::CacheWrite write, cache->begin_write());
    platform::Status done = write.commit();
    GcSplit s;
    if (done) {
        const std::uint32_t cut_off = gc_cut_off(now_unix_seconds, window_seconds);
        s = split_entries(cache->entries(), named, windowed, cut_off);
        if (s.gone > 0) {
            auto state = cache->lock_write();
            done = write.write_index(state, std::move(s.stay));
        }
    }
    write.close();
    if (!done) return std::unexpected(std::move(done).error());
    ZEMT_TRY(vusk::CacheStats figures, cache->stats());
    stats.kept = s.kept;
    stats.spared = s.spared;
    stats.gone = s.gone;
    stats.gone_bytes = s.gone_bytes;
    stats.unreferenced_bytes = figures.unreferenced_bytes;
    return stats;
}

std::string format_gc_report(const std::filesystem::path& store, const GcStats& s, bool dry_run) {
    return fmt::format("{}: {} levels name {} images; {} kept, {} spared as recent, {} {} ({:.1f} MB); {:.1f} MB "
                       "unreferenced",
                       store.string(), s.levels, s.named, s.kept, s.spared, s.gone, dry_run ? "would go" : "dropped",
                       megabytes(s.gone_bytes), megabytes(s.unreferenced_bytes));
}

}  // namespace zemt::app::worker
