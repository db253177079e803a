#include "zemt/vusk/read.hpp"

#include <algorithm>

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

}  // namespace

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
