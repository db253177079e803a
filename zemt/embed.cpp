#include "zemt/embed.hpp"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/pool.hpp"
#include "zemt/vusk/format.hpp"
#include "zemt/vusk/read.hpp"

namespace zemt {

using platform::Error;
using platform::failf;
using platform::Result;
using platform::Status;

Lookup<Bytes> BlobSource::read_blob(const BlobKey& key) const {
    ZEMT_TRY(std::optional<StoredBlob> stored, read_stored(key));
    if (!stored) return std::optional<Bytes>{};
    auto bytes = vusk::decode_blob(stored->bytes, stored->info.unpacked, key);
    if (!bytes) return std::unexpected(std::move(bytes).error().context(name()));
    return std::optional<Bytes>(std::move(*bytes));
}

std::optional<BlobInfo> BlobSourceList::blob_info(const BlobKey& key) const {
    for (const auto& s : sources_)
        if (auto info = s->blob_info(key)) return info;
    return std::nullopt;
}

Lookup<StoredBlob> BlobSourceList::read_stored(const BlobKey& key) const {
    for (const auto& s : sources_) {
        ZEMT_TRY(std::optional<StoredBlob> found, s->read_stored(key));
        if (found) return found;
    }
    return std::optional<StoredBlob>{};
}

std::string BlobSourceList::name() const {
    std::string out;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (i > 0) out += ", ";
        out += sources_[i]->name();
    }
    return out;
}

bool BlobSourceList::contains(const BlobKey& key) const {
    for (const auto& s : sources_)
        if (s->blob_info(key)) return true;
    return false;
}

std::string BlobOrigin::debug() const {
    return fmt::format("{}({})", kind == Kind::Image ? "Image" : "Blob", index);
}

Result<std::vector<ListedBlob>> decode_blob_index_section(std::span<const std::byte> section) {
    if (section.size() < 4) return failf("`.zemt` zemt.blobs section ends early");
    const std::uint32_t count = vusk::get_u32(section.data());
    if (section.size() != std::uint64_t{kListedBlobBytes} * count + 4)
        return failf("`.zemt` zemt.blobs section is {} B for {} blobs", section.size(), count);
    std::vector<ListedBlob> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::byte* p = section.data() + 4 + kListedBlobBytes * i;
        ListedBlob b;
        std::memcpy(b.key.bytes.data(), p, 16);
        b.size = vusk::get_u64(p + 16);
        b.kind = vusk::get_u16(p + 24);
        out.push_back(std::move(b));
    }
    return out;
}

Bytes encode_blob_index_section(std::span<const ListedBlob> blobs) {
    Bytes out(4 + kListedBlobBytes * blobs.size());
    vusk::put_u32(out.data(), static_cast<std::uint32_t>(blobs.size()));
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        std::byte* p = out.data() + 4 + kListedBlobBytes * i;
        std::memcpy(p, blobs[i].key.bytes.data(), 16);
        vusk::put_u64(p + 16, blobs[i].size);
        vusk::put_u16(p + 24, blobs[i].kind);
    }
    return out;
}

Result<std::vector<ListedBlob>> read_blob_index_section(const LevelFile& level) {
    const SectionEntry* e = level.find("zemt.blobs");
    if (!e) return std::vector<ListedBlob>{};
    ZEMT_TRY(Bytes bytes, fetch_section_payload(level, *e));
    return decode_blob_index_section(bytes);
}

Lookup<SectionEntry> assets_entry(const LevelFile& level) {
    const SectionEntry* e = level.find("zemt.assets");
    if (!e) return std::optional<SectionEntry>{};
    if (e->stored != raw_payload_size(e->unpacked))
        return failf("`.zemt` zemt.assets is not stored raw: {} B packed for {} B", e->stored, e->unpacked);
    return std::optional<SectionEntry>(*e);
}

Result<Bytes> read_assets_range(const LevelFile& level, std::uint64_t section_offset, std::uint64_t section_unpacked,
                                std::uint64_t pos, std::uint64_t len) {
    if (pos > section_unpacked || len > section_unpacked - pos)
        return failf("`.zemt` zemt.assets range {} + {} runs past its {} B", pos, len, section_unpacked);
    Bytes out(static_cast<std::size_t>(len));
    ZEMT_TRY_VOID(level.read_exact_at(vusk::sat_add(section_offset, pos), out));
    return out;
}

Result<std::shared_ptr<const vusk::StoreIndex>> assets_store(const LevelFile& level) {
    auto& slot = level.embedded_store();
    std::lock_guard lock(slot.mu);
    if (slot.opened) return slot.index;
    ZEMT_TRY(std::optional<SectionEntry> entry, assets_entry(level));
    if (!entry) {
        slot.opened = true;
        slot.index = nullptr;
        return slot.index;
    }
    const std::uint64_t offset = entry->offset, length = entry->unpacked;
    auto index = vusk::read_store_index(
        [&](std::uint64_t pos, std::uint64_t len) { return read_assets_range(level, offset, length, pos, len); },
        length);
    if (!index) return std::unexpected(std::move(index).error().context("`.zemt` zemt.assets section"));
    slot.index = std::make_shared<const vusk::StoreIndex>(std::move(*index));
    slot.opened = true;
    return slot.index;
}

Lookup<BlobInfo> level_blob_info(const LevelFile& level, const BlobKey& key) {
    ZEMT_TRY(auto index, assets_store(level));
    if (index) {
        if (auto at = index->find(key)) return std::optional<BlobInfo>(index->entries[*at].info());
    }
    if (level.fallback) return level.fallback->blob_info(key);
    return std::optional<BlobInfo>{};
}

Lookup<StoredBlob> read_stored_blob(const LevelFile& level, const BlobKey& key) {
    ZEMT_TRY(auto index, assets_store(level));
    ZEMT_TRY(std::optional<SectionEntry> section, assets_entry(level));
    if (index && section) {
        if (auto at = index->find(key)) {
            const vusk::StoreEntry& e = index->entries[*at];
            ZEMT_TRY(Bytes bytes, read_assets_range(level, section->offset, section->unpacked, e.offset, e.stored));
            return std::optional<StoredBlob>(StoredBlob{std::move(bytes), e.info()});
        }
    }
    if (level.fallback) return level.fallback->read_stored(key);
    return std::optional<StoredBlob>{};
}

Result<std::vector<vusk::StoreEntry>> asset_entries(const LevelFile& level) {
    ZEMT_TRY(auto index, assets_store(level));
    if (!index) return std::vector<vusk::StoreEntry>{};
    return index->entries;
}

Status verify_store_blobs(const vusk::Store& store) {
    const auto& entries = store.entries();
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::optional<Error> failure;
    platform::pool::for_each(entries.size(), [&](std::size_t i) {
        if (stop.load(std::memory_order_relaxed)) return;
        const vusk::StoreEntry& e = entries[i];
        auto stored = store.read_entry_bytes(e);
        Status st;
        if (!stored) {
            st = std::unexpected(std::move(stored).error());
        } else if (auto ok = vusk::verify_blob(*stored, e.unpacked, e.key); !ok) {
            st = std::unexpected(std::move(ok).error().context(store.display_name()));
        }
        if (!st) {
            std::lock_guard lock(mu);
            if (!failure) failure = std::move(st).error();
            stop.store(true, std::memory_order_relaxed);
        }
    });
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

}  // namespace zemt
