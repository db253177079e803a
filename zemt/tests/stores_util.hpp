#pragma once
// Helpers of the store tests: blobs of known bytes, stores written to disk,
// and hand-built store files whose fields a test sets one by one.

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt/blob.hpp"
#include "zemt/payload.hpp"
#include "zemt/vusk/format.hpp"
#include "zemt/vusk/read.hpp"
#include "zemt/vusk/write.hpp"

namespace stores_test {

using namespace zemt;
using namespace zemt::vusk;

// Random bytes from a seed (incompressible: their payload is all raw chunks).
inline Bytes noise(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    Bytes out(n);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    for (; i < n; ++i) out[i] = std::byte(rng() & 0xff);
    return out;
}

// Bytes that compress well.
inline Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::byte(static_cast<std::uint8_t>((i / 7) * 3 + seed));
    return out;
}

// A blob with its key and stored form.
struct TestBlob {
    Bytes bytes;
    Bytes stored;
    BlobKey key;
    PlannedBlob plan() const { return PlannedBlob{key, BlobMeta::image(4, 4, 1, 0, 1, 1), bytes.size(), kBlobKindImage}; }
    StoreBlob store_blob() const { return StoreBlob{key, plan().meta, bytes.size(), kBlobKindImage, stored}; }
};

inline TestBlob make_blob(Bytes bytes) {
    TestBlob b;
    b.key = blob_key_of(bytes);
    b.stored = encode_payload(bytes);
    b.bytes = std::move(bytes);
    return b;
}

inline std::vector<TestBlob> make_blobs(std::size_t count, std::size_t size, std::uint64_t seed) {
    std::vector<TestBlob> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(make_blob(noise(size + i, seed * 1000 + i)));
    return out;
}

inline std::string error_text(const auto& r) { return r ? std::string("<ok>") : r.error().to_string(); }

inline void write_bytes(const std::filesystem::path& p, std::span<const std::byte> data) {
    auto f = platform::File::open(p, platform::Access::Truncate);
    ASSERT_TRUE(f) << f.error().to_string();
    ASSERT_TRUE(f->write_all_at(0, data));
}

inline Bytes read_bytes(const std::filesystem::path& p) {
    auto r = platform::read_file(p, UINT64_MAX);
    EXPECT_TRUE(r) << error_text(r);
    return r ? *r : Bytes{};
}

inline void flip_byte(const std::filesystem::path& p, std::uint64_t at) {
    Bytes b = read_bytes(p);
    ASSERT_LT(at, b.size());
    b[at] ^= std::byte{0x01};
    write_bytes(p, b);
}

// Writes a sealed store of the blobs with StoreWriter.
inline StoreWritten write_store(const std::filesystem::path& p, const std::vector<TestBlob>& blobs) {
    std::vector<PlannedBlob> plan;
    for (const auto& b : blobs) plan.push_back(b.plan());
    auto w = StoreWriter::create(p, plan);
    EXPECT_TRUE(w) << error_text(w);
    for (const auto& b : blobs) EXPECT_TRUE(w->write_blob(b.key, b.stored));
    auto done = std::move(*w).finish();
    EXPECT_TRUE(done) << error_text(done);
    return done ? *done : StoreWritten{};
}

// A store file built field by field. The index digest and content id are
// computed from the fields unless a test sets them itself.
struct HandStore {
    StoreHeader header;
    std::vector<StoreEntry> entries;
    std::optional<std::array<std::uint32_t, 256>> fanout;  // else counted from the keys
    std::uint64_t length = 0;                              // 0: up to the floor
    bool keep_digest = false;
    bool keep_content_id = false;
    Bytes catalog;  // version 0 only

    Bytes index_bytes() const {
        Bytes out(kFanoutBytes + kEntryBytes * entries.size());
        std::array<std::uint32_t, 256> f{};
        if (fanout) {
            f = *fanout;
        } else {
            for (const auto& e : entries) ++f[e.key.first_byte()];
            for (std::size_t b = 1; b < 256; ++b) f[b] += f[b - 1];
        }
        for (std::size_t b = 0; b < 256; ++b) put_u32(out.data() + 4 * b, f[b]);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::byte* p = out.data() + kFanoutBytes + kEntryBytes * i;
            const auto& e = entries[i];
            std::memcpy(p, e.key.bytes.data(), 16);
            put_u16(p + 16, e.kind);
            put_u32(p + 20, e.arrival);
            put_u64(p + 24, e.offset);
            put_u64(p + 32, e.stored);
            put_u64(p + 40, e.unpacked);
            std::memcpy(p + 48, e.meta.bytes.data(), 16);
        }
        return out;
    }

    Bytes build() {
        StoreHeader& h = header;
        if (h.blob_count == 0 && !entries.empty()) h.blob_count = static_cast<std::uint32_t>(entries.size());
        Bytes index = index_bytes();
        const std::uint64_t at = h.version == 0 ? kHeaderBytes : h.index_offset;
        Bytes span = index;
        if (h.version == 0) {
            span.insert(span.end(), catalog.begin(), catalog.end());
            span.resize(static_cast<std::size_t>(h.payload_floor - kHeaderBytes));
        }
        if (!keep_digest) h.index_digest = store_index_digest(h.version, h.blob_count, span);
        if (!keep_content_id) h.content_id = store_content_id(entries);
        std::uint64_t natural = std::max<std::uint64_t>(h.payload_floor, at + span.size());
        for (const auto& e : entries) natural = std::max(natural, sat_add(e.offset, e.stored));
        const std::uint64_t len = length ? length : natural;
        Bytes out(static_cast<std::size_t>(std::max<std::uint64_t>(len, at + span.size())));
        auto hb = encode_store_header(h);
        if (h.version != 1) {
            put_u32(hb.data() + 8, h.version);
            put_u32(hb.data() + 12, 0);
            put_u32(hb.data() + 36, h.catalog_raw);
            put_u64(hb.data() + 40, h.catalog_packed);
            put_u64(hb.data() + 56, 0);
        }
        std::memcpy(out.data(), hb.data(), hb.size());
        std::memcpy(out.data() + at, span.data(), span.size());
        out.resize(static_cast<std::size_t>(len));
        return out;
    }
};

// A key whose first byte is `first` and whose other bytes follow from `rest`.
inline BlobKey key_of(std::uint8_t first, std::uint8_t rest = 0) {
    BlobKey k;
    k.bytes.fill(rest);
    k.bytes[0] = first;
    return k;
}

inline StoreEntry entry(BlobKey key, std::uint64_t offset, std::uint64_t stored, std::uint64_t unpacked = 16) {
    StoreEntry e;
    e.key = key;
    e.kind = kBlobKindImage;
    e.offset = offset;
    e.stored = stored;
    e.unpacked = unpacked;
    return e;
}

}  // namespace stores_test
