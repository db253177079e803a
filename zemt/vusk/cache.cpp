#include "zemt/vusk/cache.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/buffered_writer.hpp"
#include "zemt/digest.hpp"
#include "zemt/vusk/read.hpp"

namespace zemt::vusk {

using platform::Error;
using platform::failf;
using platform::Result;
using platform::Status;

namespace {

std::atomic<detail::CacheStopHook> g_stop_hook{nullptr};

void stop_point(detail::CacheStep step) {
    if (auto hook = g_stop_hook.load()) hook(step);
}

std::filesystem::path lock_path_of(const std::filesystem::path& cache_path) {
    std::filesystem::path p = cache_path;
    p += ".lock";
    return p;
}

CacheState state_of(CacheFile f) {
    CacheState s;
    s.entries = std::move(f.entries);
    s.file = std::move(f.file);
    s.header = f.header;
    s.end = f.length;
    return s;
}

// Whether the file at `path` starts with a store header that lacks the
// cache flag.
bool sealed_store_at(const std::filesystem::path& path) {
    auto f = platform::File::open(path, platform::Access::Read);
    if (!f) return false;
    std::array<std::byte, kHeaderBytes> head{};
    if (!f->read_exact_at(0, head)) return false;
    auto header = parse_store_header(head);
    return header && !header->is_cache();
}

}  // namespace

namespace detail {
void set_cache_stop_hook(CacheStopHook hook) { g_stop_hook.store(hook); }
}  // namespace detail

std::uint64_t compaction_capacity(std::uint64_t n) {
    return std::clamp<std::uint64_t>(sat_mul(2, n), kDefaultCacheCapacity, kMaxStoreBlobs);
}

std::uint64_t new_cache_instance_id(const std::filesystem::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    std::array<std::byte, 28> head{};
    const std::int64_t ns = platform::now_unix_ns();
    put_u64(head.data(), ns > 0 ? static_cast<std::uint64_t>(ns) : 0);  // the high 8 of 16 bytes stay 0
    put_u32(head.data() + 16, platform::process_id());
    put_u64(head.data() + 20, counter.fetch_add(1));
    Hasher h;
    h.update(head);
    const std::string text = path.string();
    h.update(text.data(), text.size());
    const std::uint64_t id = h.finalize_u64();
    return id == 0 ? 1 : id;
}

std::uint32_t arrival_now() {
    const std::int64_t s = platform::now_unix_ns() / 1'000'000'000 - kArrivalEpoch;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(s, 0, UINT32_MAX));
}

Status create_cache_file(const std::filesystem::path& path, std::uint64_t capacity) {
    if (capacity > kMaxStoreBlobs)
        return failf("{} blobs where a cache holds at most {}", capacity, kMaxStoreBlobs);
    const Bytes index(kFanoutBytes);
    const std::uint64_t floor = cache_floor(capacity);
    const StoreHeader h =
        store_header_fields({}, index, kCacheFlag, kHeaderBytes, floor, new_cache_instance_id(path));
    const std::filesystem::path tmp = cache_temp_path(path);
    auto f = platform::File::open(tmp, platform::Access::Truncate);
    if (!f) return std::unexpected(recontext(f.error(), "create", tmp));
    auto fill = [&]() -> Status {
        ZEMT_TRY_VOID(f->write_all_at(0, encode_store_header(h)));
        ZEMT_TRY_VOID(f->write_all_at(kHeaderBytes, index));
        ZEMT_TRY_VOID(f->set_len(floor));
        ZEMT_TRY_VOID(f->sync());
        f->close();
        return {};
    };
    if (auto st = fill(); !st) {
        f->close();
        (void)platform::remove_file(tmp);
        return st;
    }
    if (auto st = platform::rename_replace(tmp, path); !st) {
        (void)platform::remove_file(tmp);
        return std::unexpected(recontext(st.error(), "rename", tmp));
    }
    return {};
}

Result<platform::File> open_locked_file(const std::filesystem::path& cache_path) {
    const std::filesystem::path lock_path = lock_path_of(cache_path);
    ZEMT_TRY(platform::File f, platform::File::open(lock_path, platform::Access::Create));
    if (auto st = f.lock_exclusive(); !st) return std::unexpected(std::move(st).error());
    return f;
}

Result<std::unique_ptr<BlobCache>> BlobCache::open(const std::filesystem::path& path) {
    const auto parent = path.parent_path();
    if (!parent.empty()) ZEMT_TRY_VOID(platform::create_dirs(parent));
    ZEMT_TRY(auto there, platform::stat_if_exists(path));
    if (!there) {
        ZEMT_TRY(platform::File lock, open_locked_file(path));
        ZEMT_TRY(auto again, platform::stat_if_exists(path));
        if (!again) ZEMT_TRY_VOID(create_cache_file(path, kDefaultCacheCapacity));
    }
    // Readers take no lock: the header names an index that was flushed before it was named. A
    // writer in another process can still replace that index (the halves take turns) between our
    // header read and our index read, so a failed lock-free read is tried once more under the lock,
    // where no writer can move the file; only that answer is reported.
    auto f = open_cache_file(path);
    // A sealed store never turns into a cache: its refusal stands without a
    // second read, which would leave a lock file beside it.
    if (!f && sealed_store_at(path)) return std::unexpected(std::move(f).error());
    if (!f) {
        ZEMT_TRY(platform::File lock, open_locked_file(path));
        f = open_cache_file(path);
        if (!f) return std::unexpected(std::move(f).error());
    }
    return std::unique_ptr<BlobCache>(new BlobCache(path, state_of(std::move(*f))));
}

Result<CacheStats> BlobCache::stats() const {
    std::shared_lock lock(mu_);
    CacheStats s;
    s.blobs = state_.entries.size();
    for (const StoreEntry& e : state_.entries) {
        s.stored_bytes += e.stored;
        s.unpacked_bytes += e.unpacked;
    }
    ZEMT_TRY(s.file_bytes, state_.file->size());
    std::uint64_t used = state_.header.payload_floor + s.stored_bytes;
    if (state_.header.index_offset >= state_.header.payload_floor) used += index_bytes_for(s.blobs);
    s.unreferenced_bytes = s.file_bytes > used ? s.file_bytes - used : 0;
    return s;
}

std::vector<StoreEntry> BlobCache::entries() const {
    std::shared_lock lock(mu_);
    return state_.entries;
}

StoreHeader BlobCache::header() const {
    std::shared_lock lock(mu_);
    return state_.header;
}

std::size_t BlobCache::pending_count() const {
    std::shared_lock lock(mu_);
    return state_.pending.size();
}

Result<CacheWrite> BlobCache::begin_write() {
    ZEMT_TRY(platform::File lock, open_locked_file(path_));
    ZEMT_TRY_VOID(reload_if_changed());
    {
        std::unique_lock guard(mu_);
        auto len = state_.file->size();
        if (!len) return std::unexpected(recontext(len.error(), "stat", path_));
        state_.end = std::max(state_.end, *len);
    }
    return CacheWrite(*this, std::move(lock));
}

Result<bool> BlobCache::reload_if_changed() {
    ZEMT_TRY(platform::File f, platform::File::open(path_, platform::Access::Read));
    std::array<std::byte, kHeaderBytes> head{};
    ZEMT_TRY_VOID(f.read_exact_at(0, head));
    auto h = parse_store_header(head);
    if (!h) return std::unexpected(std::move(h).error().context(path_.string()));
    {
        std::shared_lock lock(mu_);
        const StoreHeader& cur = state_.header;
        if (cur.index_digest == h->index_digest && cur.blob_count == h->blob_count &&
            cur.index_offset == h->index_offset && cur.instance_id == h->instance_id)
            return false;
    }
    ZEMT_TRY(CacheFile fresh, open_cache_file(path_));
    std::unique_lock lock(mu_);
    CacheState next = state_of(std::move(fresh));
    if (next.header.instance_id == state_.header.instance_id) next.pending = std::move(state_.pending);
    state_ = std::move(next);
    return true;
}

Status BlobCache::write_index_locked(CacheState& state, std::vector<StoreEntry> entries) {
    const std::uint64_t n = entries.size();
    if (n > kMaxStoreBlobs) return failf("{} blobs where a cache holds at most {}", n, kMaxStoreBlobs);
    const platform::File& file = *state.file;
    ZEMT_TRY_VOID(file.sync());
    stop_point(detail::CacheStep::PayloadsFlushed);
    ZEMT_TRY(Bytes index, encode_store_index(entries));
    const std::uint64_t size = index.size();
    const StoreHeader& cur = state.header;
    const std::uint64_t half = (cur.payload_floor - kHeaderBytes) / 2;
    const bool behind = size > half;
    const std::uint64_t at = behind ? state.end : (cur.index_offset == kHeaderBytes ? kHeaderBytes + half : kHeaderBytes);
    StoreHeader next = store_header_fields(entries, index, cur.flags, at, cur.payload_floor, cur.instance_id);
    // The index is tested as a reader would test it before it is written.
    const std::uint64_t new_end = behind ? sat_add(state.end, size) : state.end;
    if (auto check = verify_store_index(encode_store_header(next), index, std::max(new_end, cur.payload_floor)); !check)
        return std::unexpected(std::move(check).error().context("a reader would refuse this index"));
    if (behind) state.end = new_end;
    ZEMT_TRY_VOID(file.write_all_at(at, index));
    ZEMT_TRY_VOID(file.sync());
    stop_point(detail::CacheStep::IndexWritten);
    const auto header = encode_store_header(next);
    ZEMT_TRY_VOID(file.write_all_at(16, std::span<const std::byte>(header.data() + 16, 32)));
    ZEMT_TRY_VOID(file.sync());
    stop_point(detail::CacheStep::HeaderWritten);
    state.header = next;
    state.entries = std::move(entries);
    return {};
}

Status BlobCache::commit_locked(CacheState& state) {
    if (state.pending.empty()) return {};
    std::vector<StoreEntry> list = state.entries;
    list.reserve(list.size() + state.pending.size());
    for (const auto& [key, e] : state.pending) list.push_back(e);
    std::sort(list.begin(), list.end(), [](const StoreEntry& a, const StoreEntry& b) { return a.key < b.key; });
    if (auto st = write_index_locked(state, std::move(list)); !st)
        return std::unexpected(std::move(st).error().context(fmt::format("commit {}", path_.string())));
    state.pending.clear();
    return {};
}

Result<bool> CacheWrite::add_blob(const BlobKey& key, std::span<const std::byte> stored, std::uint64_t unpacked,
                                  std::uint16_t kind, const BlobMeta& meta) {
    if (!lock_) return failf("blob {} comes after the cache write was closed", key);
    if (unpacked > kMaxBlobBytes) return failf("blob {} of {} B is past what a file carries", key, unpacked);
    if (stored.size() < 4) return failf("blob {} has a payload of {} B", key, stored.size());
    CacheState& s = cache_->state_;
    std::unique_lock lock(cache_->mu_);
    const auto committed = std::lower_bound(s.entries.begin(), s.entries.end(), key,
                                            [](const StoreEntry& e, const BlobKey& k) { return e.key < k; });
    if ((committed != s.entries.end() && committed->key == key) || s.pending.contains(key)) return false;
    StoreEntry e;
    e.key = key;
    e.kind = kind;
    e.meta = meta;
    e.arrival = arrival_now();
    e.offset = std::max(s.end, s.header.payload_floor);
    e.stored = stored.size();
    e.unpacked = unpacked;
    // Payloads never sit where a later index behind them would have to fit.
    ZEMT_TRY_VOID(s.file->write_all_at(e.offset, stored));
    s.end = e.offset + e.stored;
    s.pending.emplace(key, e);
    return true;
}

Status CacheWrite::write_index(CacheStateLock& state, std::vector<StoreEntry> entries) {
    if (!lock_) return failf("{} has no open cache write", cache_->path().string());
    if (&*state != &cache_->state_) return failf("the state given is not that of {}", cache_->path().string());
    return cache_->write_index_locked(*state, std::move(entries));
}

Status CacheWrite::commit() {
    if (!lock_) return failf("{} has no open cache write", cache_->path().string());
    std::unique_lock lock(cache_->mu_);
    return cache_->commit_locked(cache_->state_);
}

void CacheWrite::close() {
    if (!lock_) return;
    if (!commit()) {
        std::unique_lock lock(cache_->mu_);
        cache_->state_.pending.clear();
    }
    lock_->close();
    lock_.reset();
}

Result<CompactReport> compact_cache(BlobCache& cache) {
    ZEMT_TRY(CacheWrite w, cache.begin_write());
    CompactReport report;
    std::vector<StoreEntry> entries;
    std::shared_ptr<const platform::File> old;
    {
        std::shared_lock lock(cache.mu_);
        ZEMT_TRY(report.bytes_before, cache.state_.file->size());
        entries = cache.state_.entries;
        old = cache.state_.file;
    }
    const std::uint64_t n = entries.size();
    const std::uint64_t floor = cache_floor(compaction_capacity(n));
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return entries[a].offset < entries[b].offset; });

    const std::filesystem::path& path = cache.path();
    const std::filesystem::path tmp = cache_temp_path(path);
    auto f = platform::File::open(tmp, platform::Access::Truncate);
    if (!f) return std::unexpected(recontext(f.error(), "create", tmp));
    auto copy = [&]() -> Status {
        platform::BufferedWriter out(floor);
        std::uint64_t at = floor;
        Bytes bytes;
        for (std::size_t i : order) {
            StoreEntry& e = entries[i];
            bytes.resize(static_cast<std::size_t>(e.stored));
            // One exact positional read: a short read is an error, never a lost blob.
            ZEMT_TRY_VOID(old->read_exact_at(e.offset, bytes));
            ZEMT_TRY_VOID(out.write(*f, bytes));
            e.offset = at;
            at += e.stored;
        }
        ZEMT_TRY(Bytes index, encode_store_index(entries));
        const StoreHeader h = store_header_fields(entries, index, kCacheFlag, kHeaderBytes, floor, new_cache_instance_id(path));
        const auto header = encode_store_header(h);
        ZEMT_TRY_VOID(verify_store_index(header, index, at));
        ZEMT_TRY_VOID(out.flush(*f));
        ZEMT_TRY_VOID(f->write_all_at(0, header));
        ZEMT_TRY_VOID(f->write_all_at(kHeaderBytes, index));
        ZEMT_TRY_VOID(f->set_len(at));
        ZEMT_TRY_VOID(f->sync());
        f->close();
        report.bytes_after = at;
        return {};
    };
    if (auto st = copy(); !st) {
        f->close();
        (void)platform::remove_file(tmp);
        return std::unexpected(std::move(st).error());
    }
    if (auto st = platform::rename_replace(tmp, path); !st) {
        (void)platform::remove_file(tmp);
        return std::unexpected(recontext(st.error(), "rename", tmp));
    }
    ZEMT_TRY(CacheFile fresh, open_cache_file(path));
    {
        std::unique_lock lock(cache.mu_);
        cache.state_ = state_of(std::move(fresh));
    }
    w.close();
    report.blobs = n;
    return report;
}

}  // namespace zemt::vusk
