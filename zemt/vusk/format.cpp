#include "zemt/vusk/format.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

#include "platform/file.hpp"
#include "zemt/digest.hpp"

namespace zemt::vusk {

using platform::failf;
using platform::Result;

namespace {

// Feeds the 16-byte prefix every store digest starts with.
void feed_prefix(Hasher& h, std::uint32_t word, std::uint32_t n) {
    std::array<std::byte, 16> prefix{};
    put_u64(prefix.data(), kStoreMagic);
    put_u32(prefix.data() + 8, word);
    put_u32(prefix.data() + 12, n);
    h.update(prefix);
}

StoreEntry parse_entry(const std::byte* p, std::uint32_t version) {
    StoreEntry e;
    std::memcpy(e.key.bytes.data(), p, 16);
    e.kind = get_u16(p + 16);
    e.arrival = version == 1 ? get_u32(p + 20) : 0;
    e.offset = get_u64(p + 24);
    e.stored = get_u64(p + 32);
    e.unpacked = get_u64(p + 40);
    std::memcpy(e.meta.bytes.data(), p + 48, 16);
    return e;
}

void encode_entry(const StoreEntry& e, std::byte* p) {
    std::memcpy(p, e.key.bytes.data(), 16);
    put_u16(p + 16, e.kind);
    put_u16(p + 18, 0);
    put_u32(p + 20, e.arrival);
    put_u64(p + 24, e.offset);
    put_u64(p + 32, e.stored);
    put_u64(p + 40, e.unpacked);
    std::memcpy(p + 48, e.meta.bytes.data(), 16);
}

}  // namespace

std::optional<std::size_t> StoreIndex::find(const BlobKey& key) const {
    const unsigned b = key.first_byte();
    const std::size_t lo = b == 0 ? 0 : fanout[b - 1];
    const std::size_t hi = fanout[b];
    if (lo >= hi || hi > entries.size()) return std::nullopt;
    auto first = entries.begin() + static_cast<std::ptrdiff_t>(lo);
    auto last = entries.begin() + static_cast<std::ptrdiff_t>(hi);
    auto it = std::lower_bound(first, last, key, [](const StoreEntry& e, const BlobKey& k) { return e.key < k; });
    if (it == last || it->key != key) return std::nullopt;
    return static_cast<std::size_t>(it - entries.begin());
}

std::uint64_t sealed_floor(std::uint64_t n, std::uint64_t catalog_packed) {
    const std::uint64_t need = sat_add(sat_add(kHeaderBytes + kFanoutBytes, sat_mul(kEntryBytes, n)), catalog_packed);
    if (need > UINT64_MAX - 4095) return UINT64_MAX & ~std::uint64_t{4095};
    return (need + 4095) & ~std::uint64_t{4095};
}

std::uint64_t cache_floor(std::uint64_t capacity) {
    return ((128 * capacity + 2112) & ~std::uint64_t{4095}) + 4096;
}

std::pair<std::uint64_t, std::uint64_t> index_span(const StoreHeader& h) {
    if (h.version == 0) return {kHeaderBytes, h.payload_floor};
    return {h.index_offset, sat_add(h.index_offset, index_bytes_for(h.blob_count))};
}

Result<StoreHeader> parse_store_header(std::span<const std::byte> bytes) {
    if (bytes.size() < kHeaderBytes) return failf("not a .vusk: {} bytes", bytes.size());
    const std::byte* p = bytes.data();
    if (get_u64(p) != kStoreMagic) return failf("not a .vusk: bad magic");
    StoreHeader h;
    h.version = get_u32(p + 8);
    h.content_id = get_u64(p + 16);
    h.index_digest = get_u64(p + 24);
    h.blob_count = get_u32(p + 32);
    h.payload_floor = get_u64(p + 48);
    if (h.blob_count > kMaxStoreBlobs)
        return failf("`.vusk` claims {} blobs where a file holds at most {}", h.blob_count, kMaxStoreBlobs);
    const std::uint64_t n = h.blob_count;
    if (h.version == 0) {
        h.flags = 0;
        h.catalog_raw = get_u32(p + 36);
        h.catalog_packed = get_u64(p + 40);
        if (h.catalog_raw > kMaxCatalogRaw || h.catalog_packed > kMaxCatalogPacked ||
            ((h.catalog_raw == 0) != (h.catalog_packed == 0)))
            return failf("`.vusk` catalog claims {} B packed of {} B", h.catalog_packed, h.catalog_raw);
        if (h.payload_floor != sealed_floor(n, h.catalog_packed))
            return failf("`.vusk` payload floor {} does not follow from its index and catalog", h.payload_floor);
        h.index_offset = kHeaderBytes;
        h.instance_id = 0;
        return h;
    }
    if (h.version == 1) {
        h.flags = get_u32(p + 12);
        h.index_offset = get_u64(p + 40);
        h.instance_id = get_u64(p + 56);
        if (h.payload_floor % 4096 != 0 || h.payload_floor < kMinFloor || h.payload_floor > kMaxFloor)
            return failf("`.vusk` payload floor {} is not a page boundary it may have", h.payload_floor);
        if (h.index_offset < kHeaderBytes) return failf("`.vusk` index at {} overlaps the header", h.index_offset);
        const std::uint64_t len = index_bytes_for(n);
        if (h.index_offset > UINT64_MAX - len)
            return failf("`.vusk` index at {} for {} entries runs past the end of the address space",
                         h.index_offset, n);
        const std::uint64_t end = h.index_offset + len;
        if (h.flags & kCacheFlag) {
            if (!(end <= h.payload_floor || h.index_offset >= h.payload_floor))
                return failf("`.vusk` index at {} runs across the payload floor", h.index_offset);
        } else if (h.index_offset != kHeaderBytes || h.payload_floor != sealed_floor(n)) {
            return failf("`.vusk` sealed file keeps its index at {} and its payloads from {}, not behind its header",
                         h.index_offset, h.payload_floor);
        }
        return h;
    }
    return failf("`.vusk` version {}, this build reads {} and {}", h.version, 1, 0);
}

std::array<std::byte, kHeaderBytes> encode_store_header(const StoreHeader& h) {
    std::array<std::byte, kHeaderBytes> out{};
    std::byte* p = out.data();
    put_u64(p, kStoreMagic);
    put_u32(p + 8, 1);
    put_u32(p + 12, h.flags);
    put_u64(p + 16, h.content_id);
    put_u64(p + 24, h.index_digest);
    put_u32(p + 32, h.blob_count);
    put_u32(p + 36, 0);
    put_u64(p + 40, h.index_offset);
    put_u64(p + 48, h.payload_floor);
    put_u64(p + 56, h.instance_id);
    return out;
}

std::uint64_t store_index_digest(std::uint32_t version, std::uint32_t blob_count,
                                 std::span<const std::byte> span_bytes) {
    Hasher h;
    feed_prefix(h, version, blob_count);
    h.update(span_bytes);
    return h.finalize_u64();
}

std::uint64_t store_content_id(std::span<const StoreEntry> entries) {
    Hasher h;
    feed_prefix(h, 0, static_cast<std::uint32_t>(entries.size()));
    std::array<std::byte, 24 * 1024> buf;
    std::size_t used = 0;
    for (const StoreEntry& e : entries) {
        if (used == buf.size()) {
            h.update(std::span<const std::byte>(buf.data(), used));
            used = 0;
        }
        std::memcpy(buf.data() + used, e.key.bytes.data(), 16);
        put_u64(buf.data() + used + 16, e.unpacked);
        used += 24;
    }
    h.update(std::span<const std::byte>(buf.data(), used));
    return h.finalize_u64();
}

Result<StoreIndex> verify_store_index(std::span<const std::byte> header_bytes,
                                      std::span<const std::byte> span_bytes, std::uint64_t store_length) {
    ZEMT_TRY(StoreHeader h, parse_store_header(header_bytes));
    const std::uint64_t n = h.blob_count;
    const std::uint64_t S = span_bytes.size();
    const std::uint64_t expected = h.version == 1 ? index_bytes_for(n) : h.payload_floor - kHeaderBytes;
    if (S != expected) return failf("`.vusk` index is {} B where its header places {} B", S, expected);
    const auto [span_begin, span_end] = index_span(h);
    (void)span_begin;
    if (span_end > store_length || h.payload_floor > store_length)
        return failf("`.vusk` index does not fit in the file");
    if (store_index_digest(h.version, h.blob_count, span_bytes) != h.index_digest)
        return failf("`.vusk` index does not match its digest");

    StoreIndex index;
    const std::byte* p = span_bytes.data();
    for (std::size_t b = 0; b < 256; ++b) {
        index.fanout[b] = get_u32(p + 4 * b);
        if (b > 0 && index.fanout[b] < index.fanout[b - 1]) return failf("`.vusk` fanout falls at byte {}", b);
    }
    if (index.fanout[255] != n) return failf("`.vusk` fanout counts {} blobs of {}", index.fanout[255], n);

    index.entries.reserve(static_cast<std::size_t>(n));
    std::uint64_t top = 0;
    std::uint64_t total_unpacked = 0;
    std::uint64_t accounted = h.payload_floor;
    for (std::uint64_t j = 0; j < n; ++j) {
        StoreEntry e = parse_entry(p + kFanoutBytes + kEntryBytes * j, h.version);
        if (j > 0 && !(index.entries.back().key < e.key)) return failf("`.vusk` keys are out of order at blob {}", j);
        const unsigned b = e.key.first_byte();
        const std::uint64_t lo = b == 0 ? 0 : index.fanout[b - 1];
        if (j < lo || j >= index.fanout[b]) return failf("`.vusk` blob {} sits outside its fanout bucket", j);
        if (e.unpacked > kMaxBlobBytes) return failf("`.vusk` blob {} claims {} B", e.key, e.unpacked);
        if (e.offset > UINT64_MAX - e.stored || e.offset < h.payload_floor || e.stored < 4 ||
            e.offset + e.stored > store_length)
            return failf("`.vusk` blob {} runs outside the file", e.key);
        top = std::max(top, e.offset + e.stored);
        total_unpacked = sat_add(total_unpacked, e.unpacked);
        accounted = sat_add(accounted, e.stored);
        index.entries.push_back(e);
    }

    if (n > 1) {
        std::vector<std::uint32_t> order(static_cast<std::size_t>(n));
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const auto& ea = index.entries[a];
            const auto& eb = index.entries[b];
            return ea.offset != eb.offset ? ea.offset < eb.offset : a < b;
        });
        for (std::size_t i = 1; i < order.size(); ++i) {
            const StoreEntry& prev = index.entries[order[i - 1]];
            const StoreEntry& next = index.entries[order[i]];
            if (prev.offset + prev.stored > next.offset)
                return failf("`.vusk` blob {} overlaps blob {}", next.key, prev.key);
        }
    }

    if (h.version == 1 && h.index_offset >= h.payload_floor) {
        if (h.index_offset < top) return failf("`.vusk` index at {} overlaps a payload", h.index_offset);
        accounted = sat_add(accounted, index_bytes_for(n));
    }
    if (total_unpacked > sat_add(sat_mul(16, accounted), kUnpackedSlack))
        return failf("`.vusk` claims {} B unpacked from a {} B file", total_unpacked, accounted);
    if (!h.is_cache()) {
        if (store_length > sat_add(accounted, std::max(accounted / 16, kMinTail)))
            return failf("`.vusk` carries {} B no blob refers to", store_length - accounted);
    }
    if (store_content_id(index.entries) != h.content_id) return failf("`.vusk` content id does not match its index");
    index.header = h;
    return index;
}

Result<Bytes> encode_store_index(std::span<const StoreEntry> entries) {
    if (entries.size() > kMaxStoreBlobs)
        return failf("{} blobs where a file holds at most {}", entries.size(), kMaxStoreBlobs);
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (!(entries[i - 1].key < entries[i].key)) return failf("blob entries are not sorted by key");
    Bytes out(static_cast<std::size_t>(index_bytes_for(entries.size())));
    std::array<std::uint32_t, 256> counts{};
    for (const StoreEntry& e : entries) ++counts[e.key.first_byte()];
    std::uint32_t running = 0;
    for (std::size_t b = 0; b < 256; ++b) {
        running += counts[b];
        put_u32(out.data() + 4 * b, running);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) encode_entry(entries[i], out.data() + kFanoutBytes + kEntryBytes * i);
    return out;
}

StoreHeader store_header_fields(std::span<const StoreEntry> entries, std::span<const std::byte> index_bytes,
                                std::uint32_t flags, std::uint64_t index_offset, std::uint64_t payload_floor,
                                std::uint64_t instance_id) {
    StoreHeader h;
    h.version = 1;
    h.flags = flags;
    h.blob_count = static_cast<std::uint32_t>(entries.size());
    h.content_id = store_content_id(entries);
    h.index_digest = store_index_digest(1, h.blob_count, index_bytes);
    h.index_offset = index_offset;
    h.payload_floor = payload_floor;
    h.instance_id = instance_id;
    return h;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::filesystem::path cache_temp_path(const std::filesystem::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t c = counter.fetch_add(1);
    std::filesystem::path out = path;
    out += fmt::format(".{}.{}.tmp", platform::process_id(), c);
    return out;
}

platform::Error recontext(const platform::Error& e, const char* verb, const std::filesystem::path& p) {
    platform::Error out(e.message());
    out.context(fmt::format("{} {}", verb, p.string()));
    return out;
}

}  // namespace zemt::vusk
