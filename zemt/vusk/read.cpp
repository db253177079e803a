#include "zemt/vusk/read.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>


#include "platform/pool.hpp"

#include "zemt/digest.hpp"
#include "zemt/payload.hpp"

namespace zemt::vusk {

using platform::Error;
using platform::failf;
using platform::Result;

namespace {

// Adds "read <name>" unless the error already names that read.
Error with_read_context(Error e, const std::string& name) {
    std::string line = fmt::format("read {}", name);
    auto chain = e.chain();
    if (chain.empty() || chain.front() != line) e.context(std::move(line));
    return e;
}

Result<Bytes> read_file_range(const platform::File& file, std::uint64_t at, std::uint64_t len) {
    Bytes out(static_cast<std::size_t>(len));
    ZEMT_TRY_VOID(file.read_exact_at(at, out));
    return out;
}

Result<Bytes> check_key(Bytes bytes, const BlobKey& key) {
    if (blob_key_of(bytes) != key) return failf("blob {} does not match its key", key);
    return bytes;
}

constexpr std::uint64_t kPiece = 64 * 1024;

// Reads `len` bytes of the file at `at` into `out` (empty on entry) and
// hashes them. The pieces are read by a pool task while the calling thread
// hashes those already in; the caller reads a piece itself whenever none is
// in flight, so the work finishes with any number of pool threads. `out`
// grows by one piece at a time in the reader's hands (one reader at a time),
// so its zero-filling and first touch of fresh pages are the reader's work,
// not the hasher's. On failure `out` holds what was read.
Result<BlobKey> read_and_key(const platform::File& file, std::uint64_t at, std::uint64_t len, Bytes& out) {
    const std::size_t pieces = static_cast<std::size_t>((len + kPiece - 1) / kPiece);
    if (pieces <= 4) {
        out.resize(static_cast<std::size_t>(len));
        ZEMT_TRY_VOID(file.read_exact_at(at, out));
        return blob_key_of(out);
    }
    out.reserve(static_cast<std::size_t>(len));
    const std::byte* const base = out.data();  // stays put: the vector never grows past its capacity
    auto piece_len = [&](std::size_t k) { return static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, len - k * kPiece)); };
    std::atomic<std::size_t> next{0};  // pieces claimed by a reader
    std::unique_ptr<std::atomic<int>[]> state(new std::atomic<int>[pieces]);  // 0 pending, 1 read, 2 failed
    for (std::size_t k = 0; k < pieces; ++k) state[k].store(0, std::memory_order_relaxed);
    std::atomic<bool> failed{false};
    std::mutex reading;  // held while a piece is claimed, grown into `out` and read
    std::optional<Error> error;
    // Reads the next piece; false when none is left or a read failed.
    auto read_next = [&]() -> bool {
        std::lock_guard lock(reading);
        const std::size_t k = next.load(std::memory_order_relaxed);
        if (k >= pieces || failed.load(std::memory_order_relaxed)) return false;
        next.store(k + 1, std::memory_order_relaxed);
        // A claimed piece is always settled, read or failed, even when the
        // read raises (its error could not be made): the hashing thread
        // waits for it, and the fault goes on to the caller.
        struct Settle {
            std::atomic<int>& piece;
            std::atomic<bool>& failed;
            int to = 2;
            ~Settle() {
                if (to != 1) failed.store(true);
                piece.store(to, std::memory_order_release);
            }
        } settle{state[k], failed};
        const std::size_t from = out.size();
        out.resize(from + piece_len(k));
        auto st = file.read_exact_at(at + k * kPiece, std::span<std::byte>(out).subspan(from));
        if (!st) error = std::move(st).error();
        settle.to = st ? 1 : 2;
        return static_cast<bool>(st);
    };
    Hasher h;
    {
        // The reader is a pool job; this thread hashes, and reads a piece
        // itself when the reader has not reached it, so it never waits for a
        // pool thread to be free.
        platform::pool::Tasks readers;
        readers.start([&] {
            while (read_next()) {
            }
        });
        // Every piece already in is hashed in one update: the hasher takes a
        // long span in whole subtrees on all its lanes, where pieces one at a
        // time would leave each piece's tail to narrower passes.
        for (std::size_t k = 0; k < pieces && !failed.load();) {
            while (state[k].load(std::memory_order_acquire) == 0) {
                if (next.load() <= k) read_next();
                else std::this_thread::yield();
            }
            if (state[k].load(std::memory_order_acquire) != 1) break;
            std::size_t end = k + 1;
            while (end < pieces && state[end].load(std::memory_order_acquire) == 1) ++end;
            const std::size_t from = k * kPiece;
            const std::size_t to = (end - 1) * kPiece + piece_len(end - 1);
            h.update(std::span<const std::byte>(base + from, to - from));
            k = end;
        }
        readers.wait();
    }
    if (error) return std::unexpected(std::move(*error));
    BlobKey key;
    key.bytes = h.finalize16();
    return key;
}

}  // namespace

Lookup<Bytes> Store::read_blob(const BlobKey& key) const {
    auto at = find(key);
    if (!at) return std::optional<Bytes>{};
    const StoreEntry& e = index_.entries[*at];
    // Only a payload of raw chunks that covers the blob exactly takes the fast
    // road; anything else is decoded (and refused) the ordinary way.
    bool raw = e.unpacked <= kMaxBlobBytes && e.stored >= 4;
    std::uint64_t data_len = 0;
    if (raw) {
        std::array<std::byte, 4> count_bytes{};
        if (auto st = file_->read_exact_at(sat_add(base_, e.offset + e.stored - 4), count_bytes); !st)
            return std::unexpected(with_read_context(std::move(st).error(), name_));
        const std::uint64_t n = get_u32(count_bytes.data());
        const std::uint64_t table = 12 * n + 4;
        raw = n == (e.unpacked + kChunkSize - 1) / kChunkSize && table <= e.stored;
        if (raw) {
            data_len = e.stored - table;
            Bytes t(static_cast<std::size_t>(table - 4));
            if (auto st = file_->read_exact_at(sat_add(base_, e.offset + data_len), t); !st)
                return std::unexpected(with_read_context(std::move(st).error(), name_));
            std::uint64_t sum = 0;
            for (std::uint64_t i = 0; i < n && raw; ++i) {
                const std::byte* c = t.data() + 12 * i;
                const std::uint32_t stored = get_u32(c), rawlen = get_u32(c + 4);
                raw = std::to_integer<int>(c[8]) == 0 && stored == rawlen && rawlen <= kChunkSize;
                sum += rawlen;
            }
            raw = raw && sum == e.unpacked && sum <= data_len;
        }
    }
    if (!raw) {
        ZEMT_TRY(Bytes stored, read_entry_bytes(e));
        auto bytes = decode_blob(stored, e.unpacked, key);
        if (!bytes) return std::unexpected(std::move(bytes).error().context(name_));
        return std::optional<Bytes>(std::move(*bytes));
    }
    Bytes out;
    auto got = read_and_key(*file_, sat_add(base_, e.offset), e.unpacked, out);
    if (!got) return std::unexpected(with_read_context(std::move(got).error(), name_));
    if (*got != key) return std::unexpected(Error(fmt::format("blob {} does not match its key", key)).context(name_));
    return std::optional<Bytes>(std::move(out));
}

Result<Bytes> Store::read_entry_bytes(const StoreEntry& entry) const {
    auto r = read_file_range(*file_, sat_add(base_, entry.offset), entry.stored);
    if (!r) return std::unexpected(with_read_context(std::move(r).error(), name_));
    return r;
}

std::optional<BlobInfo> Store::blob_info(const BlobKey& key) const {
    auto at = find(key);
    if (!at) return std::nullopt;
    return index_.entries[*at].info();
}

Lookup<StoredBlob> Store::read_stored(const BlobKey& key) const {
    auto at = find(key);
    if (!at) return std::optional<StoredBlob>{};
    const StoreEntry& e = index_.entries[*at];
    ZEMT_TRY(Bytes bytes, read_entry_bytes(e));
    return std::optional<StoredBlob>(StoredBlob{std::move(bytes), e.info()});
}

Result<StoreIndex> read_store_index(const StoreReadFn& read, std::uint64_t length) {
    const std::uint64_t first_len = std::min<std::uint64_t>(length, kFirstRead);
    ZEMT_TRY(Bytes first, read(0, first_len));
    ZEMT_TRY(StoreHeader h, parse_store_header(first));
    const auto [s, e] = index_span(h);
    if (e > length) return failf("`.vusk` index does not fit in the file");
    if (e - s > kMaxIndexSpan) return failf("`.vusk` index of {} B", e - s);
    const std::span<const std::byte> header(first.data(), kHeaderBytes);
    if (e <= first.size()) {
        return verify_store_index(header, std::span<const std::byte>(first).subspan(s, e - s), length);
    }
    ZEMT_TRY(Bytes span, read(s, e - s));
    return verify_store_index(header, span, length);
}

Result<StorePtr> open_store(std::shared_ptr<const platform::File> file, std::uint64_t base, std::uint64_t length,
                            std::string name) {
    const platform::File& f = *file;
    auto index = read_store_index(
        [&](std::uint64_t pos, std::uint64_t len) { return read_file_range(f, sat_add(base, pos), len); }, length);
    if (!index) return std::unexpected(std::move(index).error().context(name));
    return std::make_shared<const Store>(std::move(*index), std::move(name), std::move(file), base, length);
}

Result<StorePtr> open_store_file(const std::filesystem::path& path) {
    ZEMT_TRY(platform::File f, platform::File::open(path, platform::Access::Read));
    ZEMT_TRY(std::uint64_t len, f.size());
    return open_store(std::make_shared<const platform::File>(std::move(f)), 0, len, path.string());
}

Result<Bytes> decode_blob(std::span<const std::byte> stored, std::uint64_t unpacked, const BlobKey& key) {
    if (unpacked > kMaxBlobBytes) return failf("blob {} claims {} B", key, unpacked);
    if (unpacked > sat_add(sat_mul(16, stored.size()), kUnpackedSlack))
        return failf("blob {} claims {} B unpacked from {} B stored", key, unpacked, stored.size());
    auto bytes = decode_payload(stored, unpacked);
    if (!bytes) return std::unexpected(std::move(bytes).error().context(fmt::format("blob {}", key)));
    return check_key(std::move(*bytes), key);
}

platform::Status verify_blob(std::span<const std::byte> stored, std::uint64_t unpacked, const BlobKey& key) {
    if (unpacked > kMaxBlobBytes) return failf("blob {} claims {} B", key, unpacked);
    if (unpacked > sat_add(sat_mul(16, stored.size()), kUnpackedSlack))
        return failf("blob {} claims {} B unpacked from {} B stored", key, unpacked, stored.size());
    auto bytes = decode_payload_buffer(stored, unpacked);
    if (!bytes) return std::unexpected(std::move(bytes).error().context(fmt::format("blob {}", key)));
    if (blob_key_of(bytes->span()) != key) return failf("blob {} does not match its key", key);
    return {};
}

Result<Bytes> decode_blob_owned(Bytes stored, std::uint64_t unpacked, const BlobKey& key) {
    if (unpacked > kMaxBlobBytes) return failf("blob {} claims {} B", key, unpacked);
    auto table = parse_chunk_table(stored, unpacked);
    if (!table) return std::unexpected(std::move(table).error().context(fmt::format("blob {}", key)));
    const bool all_raw = std::all_of(table->chunks.begin(), table->chunks.end(),
                                     [](const ChunkEntry& c) { return c.codec == 0; });
    if (all_raw) {
        stored.resize(static_cast<std::size_t>(std::min<std::uint64_t>(unpacked, stored.size())));
        return check_key(std::move(stored), key);
    }
    auto bytes = decode_payload(stored, unpacked);
    if (!bytes) return std::unexpected(std::move(bytes).error().context(fmt::format("blob {}", key)));
    return check_key(std::move(*bytes), key);
}

Result<CacheFile> open_cache_file(const std::filesystem::path& path) {
    ZEMT_TRY(platform::File f, platform::File::open(path, platform::Access::ReadWrite));
    ZEMT_TRY(std::uint64_t len, f.size());
    auto file = std::make_shared<platform::File>(std::move(f));
    const platform::File& fr = *file;
    auto index = read_store_index([&](std::uint64_t pos, std::uint64_t n) { return read_file_range(fr, pos, n); },
                                  len);
    if (!index) return std::unexpected(std::move(index).error().context(path.string()));
    if (!index->header.is_cache()) return failf("{} is a sealed blob file, not a cache", path.string());
    return CacheFile{std::move(index->entries), std::move(file), index->header, len};
}

}  // namespace zemt::vusk
