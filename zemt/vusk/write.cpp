#include "zemt/vusk/write.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace zemt::vusk {

using platform::Error;
using platform::failf;
using platform::Result;
using platform::Status;

Result<std::vector<PlannedBlob>> plan_store_blobs(std::span<const PlannedBlob> planned) {
    std::unordered_map<BlobKey, std::uint64_t> seen;
    seen.reserve(planned.size());
    std::vector<PlannedBlob> out;
    out.reserve(planned.size());
    for (const PlannedBlob& b : planned) {
        if (b.size > kMaxBlobBytes) return failf("blob {} of {} B is past what a file carries", b.key, b.size);
        auto [it, fresh] = seen.emplace(b.key, b.size);
        if (!fresh) {
            if (it->second != b.size)
                return failf("blob {} is planned at {} B and {} B", b.key, it->second, b.size);
            continue;
        }
        out.push_back(b);
    }
    std::sort(out.begin(), out.end(), [](const PlannedBlob& a, const PlannedBlob& b) { return a.key < b.key; });
    if (out.size() > kMaxStoreBlobs)
        return failf("{} blobs where a file holds at most {}", out.size(), kMaxStoreBlobs);
    return out;
}

Result<std::filesystem::path> store_final_path(const std::filesystem::path& path, std::uint64_t content_id) {
    const std::string name = path.filename().string();
    if (name.empty() || !is_valid_utf8(name)) return failf("{} has no file name", path.string());
    const std::string id = fmt::format("{:016x}", content_id);
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        if (name.compare(i, 4, "{id}") == 0) {
            out += id;
            i += 4;
        } else {
            out += name[i++];
        }
    }
    return path.parent_path() / out;
}

Result<StoreWriter> StoreWriter::create(const std::filesystem::path& path, std::span<const PlannedBlob> planned) {
    ZEMT_TRY(std::vector<PlannedBlob> plan, plan_store_blobs(planned));
    StoreWriter w;
    w.entries_.reserve(plan.size());
    for (const PlannedBlob& b : plan) {
        StoreEntry e;
        e.key = b.key;
        e.kind = b.kind;
        e.meta = b.meta;
        e.unpacked = b.size;
        w.entries_.push_back(e);
    }
    w.content_id_ = store_content_id(w.entries_);
    ZEMT_TRY(w.final_path_, store_final_path(path, w.content_id_));
    const auto parent = w.final_path_.parent_path();
    if (!parent.empty()) ZEMT_TRY_VOID(platform::create_dirs(parent));
    w.temp_path_ = cache_temp_path(w.final_path_);
    auto f = platform::File::open(w.temp_path_, platform::Access::Truncate);
    if (!f) return std::unexpected(recontext(std::move(f).error(), "create", w.temp_path_));
    w.file_.emplace(std::move(*f));
    w.written_.assign(w.entries_.size(), false);
    w.position_ = sealed_floor(w.entries_.size());
    w.buffer_ = platform::BufferedWriter(w.position_);
    return w;
}

StoreWriter::StoreWriter(StoreWriter&& o) noexcept
    : temp_path_(std::move(o.temp_path_)),
      final_path_(std::move(o.final_path_)),
      content_id_(o.content_id_),
      entries_(std::move(o.entries_)),
      written_(std::move(o.written_)),
      file_(std::move(o.file_)),
      buffer_(std::move(o.buffer_)),
      position_(o.position_) {
    o.file_.reset();
}

StoreWriter& StoreWriter::operator=(StoreWriter&& o) noexcept {
    if (this != &o) {
        discard();
        temp_path_ = std::move(o.temp_path_);
        final_path_ = std::move(o.final_path_);
        content_id_ = o.content_id_;
        entries_ = std::move(o.entries_);
        written_ = std::move(o.written_);
        file_ = std::move(o.file_);
        o.file_.reset();
        buffer_ = std::move(o.buffer_);
        position_ = o.position_;
    }
    return *this;
}

StoreWriter::~StoreWriter() { discard(); }

void StoreWriter::discard() {
    if (!file_) return;
    (void)buffer_.flush(*file_);
    file_->close();
    file_.reset();
    (void)platform::remove_file(temp_path_);
}

Status StoreWriter::write_blob(const BlobKey& key, std::span<const std::byte> stored) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const StoreEntry& e, const BlobKey& k) { return e.key < k; });
    if (it == entries_.end() || it->key != key) return failf("blob {} is not planned for this file", key);
    const std::size_t i = static_cast<std::size_t>(it - entries_.begin());
    if (written_[i]) return {};
    if (stored.size() < 4) return failf("blob {} has a payload of {} B", key, stored.size());
    if (!file_) return failf("blob {} comes after the store was finished", key);
    ZEMT_TRY_VOID(buffer_.write(*file_, stored));
    it->offset = position_;
    it->stored = stored.size();
    written_[i] = true;
    position_ += stored.size();
    return {};
}

Result<StoreWritten> StoreWriter::finish() && {
    std::size_t missing = 0;
    std::optional<BlobKey> first;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!written_[i]) {
            if (!first) first = entries_[i].key;
            ++missing;
        }
    }
    if (missing > 0) {
        discard();
        return failf("{} of {} planned blobs were never written, the first {}", missing, entries_.size(), *first);
    }
    auto head = sealed_store_head(entries_);
    if (!head) {
        discard();
        return std::unexpected(std::move(head).error());
    }
    platform::File file = std::move(*file_);
    file_.reset();
    // The payloads first, then the head at offset 0, then durable, then visible.
    auto publish = [&]() -> Status {
        ZEMT_TRY_VOID(buffer_.flush(file));
        ZEMT_TRY_VOID(file.write_all_at(0, *head));
        ZEMT_TRY_VOID(file.sync());
        file.close();
        if (auto st = platform::rename_replace(temp_path_, final_path_); !st)
            return std::unexpected(recontext(std::move(st).error(), "rename", temp_path_));
        return {};
    };
    if (auto st = publish(); !st) {
        // A store that was not published leaves no temporary file behind.
        file.close();
        (void)platform::remove_file(temp_path_);
        return std::unexpected(std::move(st).error());
    }
    return StoreWritten{final_path_, store_content_id(entries_), entries_.size(), position_};
}

Result<Bytes> sealed_store_head(std::span<const StoreEntry> entries) {
    const std::uint64_t floor = sealed_floor(entries.size());
    std::uint64_t length = floor;
    for (const StoreEntry& e : entries) {
        if (e.offset < floor) return failf("blob {} is placed below the payload floor", e.key);
        length = std::max(length, sat_add(e.offset, e.stored));
    }
    ZEMT_TRY(Bytes index, encode_store_index(entries));
    const StoreHeader h = store_header_fields(entries, index, 0, kHeaderBytes, floor, 0);
    const auto header = encode_store_header(h);
    // A store no reader would open is never written.
    if (auto check = verify_store_index(header, index, length); !check)
        return std::unexpected(std::move(check).error().context("a reader would refuse this store"));
    Bytes out(static_cast<std::size_t>(floor));
    std::memcpy(out.data(), header.data(), header.size());
    std::memcpy(out.data() + kHeaderBytes, index.data(), index.size());
    return out;
}

Result<Bytes> plan_sealed_store(std::span<const PlannedBlob> planned, std::span<const std::uint64_t> stored_lengths) {
    if (planned.size() != stored_lengths.size())
        return failf("{} blobs planned against {} payload sizes", planned.size(), stored_lengths.size());
    if (planned.size() > kMaxStoreBlobs)
        return failf("{} blobs where a file holds at most {}", planned.size(), kMaxStoreBlobs);
    const std::uint64_t floor = sealed_floor(planned.size());
    std::vector<StoreEntry> entries;
    entries.reserve(planned.size());
    std::uint64_t at = floor;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const PlannedBlob& b = planned[i];
        const std::uint64_t len = stored_lengths[i];
        if (len < 4) return failf("blob {} has a payload of {} B", b.key, len);
        if (b.size > kMaxBlobBytes) return failf("blob {} of {} B is past what a file carries", b.key, b.size);
        StoreEntry e;
        e.key = b.key;
        e.kind = b.kind;
        e.meta = b.meta;
        e.unpacked = b.size;
        e.offset = at;
        e.stored = len;
        if (at > UINT64_MAX - len) return failf("blob {} runs past the end of the address space", b.key);
        at += len;
        entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end(), [](const StoreEntry& a, const StoreEntry& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i - 1].key == entries[i].key) return failf("blob {} is given twice", entries[i].key);
    return sealed_store_head(entries);
}

Result<Bytes> build_sealed_store(std::span<const StoreBlob> blobs) {
    std::vector<PlannedBlob> planned;
    std::vector<std::uint64_t> lengths;
    planned.reserve(blobs.size());
    lengths.reserve(blobs.size());
    std::uint64_t total = 0;
    for (const StoreBlob& b : blobs) {
        planned.push_back(PlannedBlob{b.key, b.meta, b.size, b.kind});
        lengths.push_back(b.stored.size());
        total += b.stored.size();
    }
    ZEMT_TRY(Bytes head, plan_sealed_store(planned, lengths));
    Bytes out;
    out.reserve(static_cast<std::size_t>(head.size() + total));
    out.insert(out.end(), head.begin(), head.end());
    for (const StoreBlob& b : blobs) out.insert(out.end(), b.stored.begin(), b.stored.end());
    return out;
}

}  // namespace zemt::vusk
