#pragma once
// Caches: `.vusk` stores whose index is replaced in place many times while
// the file lives on. The reserved room below the payload floor holds two
// index halves that take turns; an index that outgrows its half goes behind
// the payloads. Every change is made under an exclusive lock on the sibling
// "<name>.lock" file, so processes and threads take turns. A cache stays a
// valid store: any reader opens it read-only.
//
// Readers take no lock and rely on the order of writes: payloads and a new
// index are durable before one 32-byte header write names them, and the
// index the header names is never overwritten by the write that replaces it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "platform/file.hpp"
#include "zemt/blob.hpp"
#include "zemt/vusk/format.hpp"

namespace zemt::vusk {

inline constexpr std::uint64_t kDefaultCacheCapacity = 16'384;
// Arrival times count seconds from 2020-01-01 00:00:00 UTC.
inline constexpr std::int64_t kArrivalEpoch = 1'577'836'800;

struct CacheStats {
    std::uint64_t blobs = 0;
    std::uint64_t stored_bytes = 0;
    std::uint64_t unpacked_bytes = 0;
    std::uint64_t file_bytes = 0;
    std::uint64_t unreferenced_bytes = 0;
};

struct CompactReport {
    std::uint64_t blobs = 0;
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
};

struct CacheState {
    std::vector<StoreEntry> entries;        // committed, key order: what the header's index holds
    std::shared_ptr<platform::File> file;   // read and write
    StoreHeader header;
    std::map<BlobKey, StoreEntry> pending;  // payloads in the file, not yet in the index
    std::uint64_t end = 0;                  // where appended data goes
};

class BlobCache;

// Exclusive access to a cache's state, held until it is dropped.
class CacheStateLock {
public:
    CacheState& operator*() { return *state_; }
    CacheState* operator->() { return state_; }

private:
    friend class BlobCache;
    CacheStateLock(std::shared_mutex& mu, CacheState& state) : lock_(mu), state_(&state) {}
    std::unique_lock<std::shared_mutex> lock_;
    CacheState* state_;
};

// The right to change a cache: the lock file held exclusively. Ending it in
// any way commits (giving up pending blobs when that fails) and releases the
// lock. It must not outlive its BlobCache.
class CacheWrite {
public:
    CacheWrite(CacheWrite&& o) noexcept : cache_(o.cache_), lock_(std::move(o.lock_)) { o.lock_.reset(); }
    CacheWrite& operator=(CacheWrite&&) = delete;
    CacheWrite(const CacheWrite&) = delete;
    CacheWrite& operator=(const CacheWrite&) = delete;
    ~CacheWrite() { close(); }

    BlobCache& cache() const { return *cache_; }
    bool is_open() const { return lock_.has_value(); }

    // Appends a blob's stored bytes at the end of the file and adds its entry
    // to the pending blobs. A key already committed or pending is left as it
    // is (false).
    platform::Result<bool> add_blob(const BlobKey& key, std::span<const std::byte> stored, std::uint64_t unpacked,
                                    std::uint16_t kind, const BlobMeta& meta);
    // Writes a new index of these entries (key order, distinct keys) into the
    // half the current one does not use, or behind the payloads, and points the
    // header at it.
    platform::Status write_index(CacheStateLock& state, std::vector<StoreEntry> entries);
    // Puts the pending blobs into the index.
    platform::Status commit();
    // Commits, empties pending when that fails, and releases the lock.
    void close();

private:
    friend class BlobCache;
    CacheWrite(BlobCache& cache, platform::File lock) : cache_(&cache), lock_(std::move(lock)) {}
    BlobCache* cache_;
    std::optional<platform::File> lock_;
};

class BlobCache {
public:
    // Opens the cache at the path, creating it (capacity 16,384) when missing. A read that fails
    // while another process commits is tried again under the cache's lock, so it must not be called
    // for a cache this process holds a write on (the lock would wait for itself).
    static platform::Result<std::unique_ptr<BlobCache>> open(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    platform::Result<CacheStats> stats() const;
    std::vector<StoreEntry> entries() const;
    StoreHeader header() const;
    std::size_t pending_count() const;

    // Takes the lock file, then reloads the state when another writer changed the file.
    platform::Result<CacheWrite> begin_write();
    // Whether the state was replaced by the file's current one.
    platform::Result<bool> reload_if_changed();
    CacheStateLock lock_write() { return CacheStateLock(mu_, state_); }

private:
    friend class CacheWrite;
    friend platform::Result<CompactReport> compact_cache(BlobCache& cache);
    BlobCache(std::filesystem::path path, CacheState state) : path_(std::move(path)), state_(std::move(state)) {}
    platform::Status write_index_locked(CacheState& state, std::vector<StoreEntry> entries);
    platform::Status commit_locked(CacheState& state);

    std::filesystem::path path_;
    mutable std::shared_mutex mu_;
    CacheState state_;
};

// An empty cache at the path, replacing what was there.
platform::Status create_cache_file(const std::filesystem::path& path, std::uint64_t capacity);
// The cache's "<name>.lock" file, opened and locked exclusively (waits).
platform::Result<platform::File> open_locked_file(const std::filesystem::path& cache_path);
// Rewrites the cache without unreferenced bytes, sized for twice its blobs.
platform::Result<CompactReport> compact_cache(BlobCache& cache);
// The capacity compaction gives a cache of n blobs: 2n within 16,384 to 1,048,576.
std::uint64_t compaction_capacity(std::uint64_t n);
// A new cache instance id, never 0.
std::uint64_t new_cache_instance_id(const std::filesystem::path& path);
// Seconds since 2020-01-01 UTC now, as an entry's arrival time.
std::uint32_t arrival_now();

namespace detail {
// Points of an index write at which a test may stop the process.
enum class CacheStep {
    PayloadsFlushed = 1,  // payloads durable, nothing of the new index written
    IndexWritten = 2,     // new index written and flushed, header unchanged
    HeaderWritten = 3,    // header names the new index, state not yet updated
};
using CacheStopHook = void (*)(CacheStep step);
// Installs a hook called at every step (tests only); null removes it.
void set_cache_stop_hook(CacheStopHook hook);
}  // namespace detail

}  // namespace zemt::vusk
