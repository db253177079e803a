#include "zemt-bake/share/parts.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/log.hpp"
#include "platform/pool.hpp"
#include "platform/utf8.hpp"
#include "zemt/payload.hpp"

namespace zemt::bake {

namespace fs = std::filesystem;
using platform::Result;
using platform::Status;

namespace {

// The file name of a path as text; empty when it is not valid UTF-8.
std::string part_name_text(const fs::path& p) {
    std::string name = p.filename().string();
    return platform::is_valid_utf8(name) ? name : std::string();
}

std::optional<std::uint32_t> part_number_of(const fs::path& p) {
    const std::string name = p.filename().string();
    if (name.empty() || !platform::is_valid_utf8(name)) return std::nullopt;
    return vusk::parse_part_number(name);
}

std::string canonical_text(const fs::path& p) {
    auto c = platform::canonical(p);
    return c ? c->string() : p.string();
}

platform::Error no_part_number_left(std::uint32_t after) {
    return platform::Error(fmt::format("shared.json has no part number left after shared.{}.vusk", after));
}

}  // namespace

// ---- Table walks ----

std::vector<ShareStoreEntry> numbered_part_stores(std::span<const ShareStoreEntry> stores) {
    std::vector<ShareStoreEntry> out;
    for (const ShareStoreEntry& s : stores)
        if (part_number_of(s.path)) out.push_back(s);
    return out;
}

std::vector<BlobKey> replacement_keys(std::span<const BlobKey> keys,
                                      const std::unordered_map<BlobKey, BlobKey>& replacements) {
    std::vector<BlobKey> out;
    for (const BlobKey& k : keys)
        if (auto it = replacements.find(k); it != replacements.end()) out.push_back(it->second);
    return out;
}

std::vector<std::string> share_level_lines(
    const std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>& missing) {
    std::vector<std::string> out;
    out.reserve(missing.size());
    for (const auto& [name, counts] : missing)
        out.push_back(fmt::format("{}: {} images ({} B)", name, counts.first, counts.second));
    return out;
}

std::vector<BlobOwners> shared_blob_owners(
    std::span<const BlobKey> keys, const std::unordered_map<BlobKey, std::vector<std::uint64_t>>& naming,
    std::span<const std::unordered_map<BlobKey, std::uint64_t>> entries) {
    std::vector<BlobOwners> out;
    out.reserve(keys.size());
    for (const BlobKey& k : keys) {
        BlobOwners o;
        o.key = k;
        if (auto it = naming.find(k); it != naming.end() && !it->second.empty()) {
            o.levels = it->second;
            o.first = o.levels.front();
            if (*o.first < entries.size())
                if (auto e = entries[*o.first].find(k); e != entries[*o.first].end()) o.entry = e->second;
        }
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<KeySet> level_key_sets(std::span<const ShareLevel> levels, const KeySet& selected) {
    std::vector<KeySet> out;
    out.reserve(levels.size());
    for (const ShareLevel& l : levels) {
        KeySet keep;
        for (const LevelBlobRef& r : l.images.refs)
            if (l.fat || !selected.contains(r.key)) keep.insert(r.key);
        out.push_back(std::move(keep));
    }
    return out;
}

std::vector<vusk::PlannedBlob> keys_with_entries(std::span<const BlobKey> keys, const BlobTable& table) {
    std::vector<vusk::PlannedBlob> out;
    out.reserve(keys.size());
    for (const BlobKey& k : keys) {
        auto it = table.find(k);
        if (it == table.end())
            throw std::logic_error(fmt::format("blob {} is not in the table of the sharing run", k));
        out.push_back(it->second);
    }
    return out;
}

// ---- Layout, packing, read runs ----

void layout_order(std::vector<BlobOwners>& owners) {
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    std::sort(owners.begin(), owners.end(), [](const BlobOwners& a, const BlobOwners& b) {
        const std::uint64_t fa = a.first.value_or(kNone), fb = b.first.value_or(kNone);
        if (fa != fb) return fa < fb;
        if (a.levels != b.levels)
            return std::lexicographical_compare(a.levels.begin(), a.levels.end(), b.levels.begin(), b.levels.end());
        if (a.entry != b.entry) return a.entry < b.entry;
        return a.key < b.key;
    });
}

std::vector<std::vector<BlobKey>> pack_parts(std::span<const BlobKey> keys, const BlobTable& table,
                                             std::uint64_t part_bytes) {
    std::vector<std::vector<BlobKey>> parts;
    std::vector<BlobKey> current;
    std::uint64_t total = 0;
    for (const BlobKey& k : keys) {
        const std::uint64_t raw = table.at(k).size;
        // total + raw > part_bytes, without wrapping
        if (!current.empty() && (raw > part_bytes || total > part_bytes - raw)) {
            parts.push_back(std::move(current));
            current.clear();
            total = 0;
        }
        current.push_back(k);
        total = platform::sat_add(total, raw);
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

std::uint64_t count_read_runs(std::vector<ShareSpan> spans) {
    if (spans.size() < 2) return spans.size();
    std::sort(spans.begin(), spans.end(), [](const ShareSpan& a, const ShareSpan& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
    });
    std::uint64_t runs = 1;
    std::uint64_t end = platform::sat_add(spans[0].offset, spans[0].length);
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].offset > platform::sat_add(end, kReadRunGap)) ++runs;
        end = std::max(end, platform::sat_add(spans[i].offset, spans[i].length));
    }
    return runs;
}

std::uint64_t level_read_runs(std::span<const BlobKey> shared_keys, std::span<const SharePart> parts,
                              std::span<const vusk::PlannedBlob> planned) {
    if (!parts.empty()) {
        std::uint64_t runs = 0;
        for (const SharePart& p : parts) {
            std::vector<ShareSpan> spans;
            for (const BlobKey& k : shared_keys)
                if (auto i = p.store->find(k)) {
                    const vusk::StoreEntry& e = p.store->entries()[*i];
                    spans.push_back(ShareSpan{e.offset, e.stored});
                }
            runs += count_read_runs(std::move(spans));
        }
        return runs;
    }
    std::unordered_map<BlobKey, ShareSpan> layout;
    std::uint64_t offset = 0;
    for (const vusk::PlannedBlob& b : planned) {
        layout.emplace(b.key, ShareSpan{offset, b.size});
        offset = platform::sat_add(offset, b.size);
    }
    std::vector<ShareSpan> spans;
    for (const BlobKey& k : shared_keys)
        if (auto it = layout.find(k); it != layout.end()) spans.push_back(it->second);
    return count_read_runs(std::move(spans));
}

// ---- Writing ----

std::vector<std::vector<BlobKey>> share_batches(std::span<const BlobKey> keys, const BlobTable& table,
                                                const std::unordered_map<BlobKey, ShareOrigin>& origins,
                                                std::uint64_t bound) {
    std::vector<std::vector<BlobKey>> batches;
    std::vector<BlobKey> batch;
    std::uint64_t sum = 0;
    constexpr std::size_t kNoLevel = SIZE_MAX;
    std::size_t inline_level = kNoLevel;
    auto close = [&] {
        batches.push_back(std::move(batch));
        batch.clear();
        sum = 0;
        inline_level = kNoLevel;
    };
    for (const BlobKey& k : keys) {
        const ShareOrigin& o = origins.at(k);
        if (o.kind == ShareOrigin::Kind::LevelInline && inline_level != kNoLevel && inline_level != o.level) close();
        if (o.kind == ShareOrigin::Kind::LevelInline) inline_level = o.level;
        batch.push_back(k);
        sum = platform::sat_add(sum, table.at(k).size);
        if (sum >= bound) close();
    }
    if (!batch.empty()) close();
    return batches;
}

Result<std::vector<PreparedPayload>> prepare_payloads(std::vector<PayloadItem> batch, const BlobTable& table,
                                                      const std::unordered_map<BlobKey, Bytes>* images) {
    return platform::pool::try_map<PreparedPayload>(batch.size(), [&](std::size_t i) -> Result<PreparedPayload> {
        PayloadItem& item = batch[i];
        if (item.stored) {
            const std::uint64_t raw = table.at(item.key).size;
            ZEMT_TRY_VOID(vusk::verify_blob(*item.stored, raw, item.key));
            return PreparedPayload{item.key, std::move(*item.stored)};
        }
        const Bytes* bytes = nullptr;
        if (images)
            if (auto it = images->find(item.key); it != images->end()) bytes = &it->second;
        if (!bytes) return platform::failf("blob {} went missing", item.key);
        return PreparedPayload{item.key, encode_payload(*bytes)};
    });
}

std::vector<ShareStoreEntry> kept_parts(std::span<const ShareStoreEntry> existing, bool repack, bool prune) {
    if (repack || prune) return {};
    return numbered_part_stores(existing);
}

namespace {

// The raw images of one level, collected again and held across batches.
struct HeldImages {
    std::optional<std::size_t> level;
    std::unordered_map<BlobKey, Bytes> images;
};

Result<SharePart> write_one_part(const SharedWriteInput& in, std::span<const BlobKey> keys, std::uint32_t number,
                                 HeldImages& held) {
    const fs::path path = in.shared_folder / vusk::part_file_name(number);
    const std::vector<vusk::PlannedBlob> planned = keys_with_entries(keys, *in.table);
    ZEMT_TRY(vusk::StoreWriter writer, vusk::StoreWriter::create(path, planned));

    for (const std::vector<BlobKey>& batch : share_batches(keys, *in.table, *in.origins, in.batch_bytes)) {
        std::vector<PayloadItem> items;
        items.reserve(batch.size());
        std::optional<std::size_t> inline_level;
        for (const BlobKey& k : batch) {
            const ShareOrigin& o = in.origins->at(k);
            if (o.kind == ShareOrigin::Kind::LevelInline) {
                inline_level = o.level;
                items.push_back(PayloadItem{k, std::nullopt});
                continue;
            }
            Lookup<StoredBlob> got = o.kind == ShareOrigin::Kind::SharedSources
                                         ? in.shared_sources->read_stored(k)
                                         : read_stored_blob(in.levels[o.level].level, k);
            if (!got) return std::unexpected(std::move(got).error());
            if (!*got) return platform::failf("blob {} went missing while it was being shared", k);
            items.push_back(PayloadItem{k, std::move((*got)->bytes)});
        }
        if (inline_level && held.level != inline_level) {
            held.images.clear();
            held.level.reset();
            const ShareLevel& l = in.levels[*inline_level];
            auto again = collect_image_blobs(l.level);
            if (!again) return std::unexpected(std::move(again).error().context(l.path.string()));
            held.images = std::move(again->new_blobs);
            held.level = inline_level;
        }
        ZEMT_TRY(std::vector<PreparedPayload> ready,
                 prepare_payloads(std::move(items), *in.table, inline_level ? &held.images : nullptr));
        for (const PreparedPayload& p : ready) ZEMT_TRY_VOID(writer.write_blob(p.key, p.stored));
    }

    ZEMT_TRY(vusk::StoreWritten written, std::move(writer).finish());
    platform::log::info(kShareLog, "{}: {} blobs, {} B", written.path.string(), written.blobs, written.bytes);
    ZEMT_TRY(vusk::StorePtr store, vusk::open_store_file(written.path));
    return SharePart{written.path, std::move(store), static_cast<std::uint32_t>(written.blobs), number};
}

}  // namespace

Result<SharedWriteResult> write_shared_parts(const SharedWriteInput& in) {
    const bool rebuild = in.repack || in.prune;
    SharedWriteResult out;
    for (ShareStoreEntry& k : kept_parts(in.existing, in.repack, in.prune)) {
        const std::uint32_t number = part_number_of(k.path).value_or(0);
        out.parts.push_back(SharePart{k.path, k.store, k.store->header().blob_count, number});
    }
    const std::size_t kept_count = out.parts.size();

    // 1. Blobs to write.
    std::vector<BlobKey> to_write;
    for (const vusk::PlannedBlob& b : in.planned) {
        bool held = false;
        if (!rebuild)
            for (std::size_t i = 0; i < kept_count && !held; ++i) held = out.parts[i].store->contains(b.key);
        if (!held) to_write.push_back(b.key);
    }

    // 2. The new parts.
    if (!to_write.empty()) {
        std::uint32_t number = 1;
        if (in.manifest && *in.manifest) {
            const auto next = (*in.manifest)->next_part_number();
            if (!next) return std::unexpected(no_part_number_left(UINT32_MAX));
            number = *next;
        }
        if (rebuild) {
            std::optional<std::uint32_t> top;
            for (const ShareStoreEntry& e : in.existing)
                if (auto n = part_number_of(e.path)) top = std::max(top.value_or(0), *n);
            if (top) {
                if (*top == UINT32_MAX) return std::unexpected(no_part_number_left(*top));
                number = std::max(number, *top + 1);
            }
        }
        const auto packed = pack_parts(to_write, *in.table, in.part_bytes);
        if (packed.size() - 1 > UINT32_MAX - number)
            return std::unexpected(no_part_number_left(UINT32_MAX));
        HeldImages held;
        for (std::size_t p = 0; p < packed.size(); ++p) {
            ZEMT_TRY(SharePart part, write_one_part(in, packed[p], number + static_cast<std::uint32_t>(p), held));
            out.blobs_written += part.blobs;
            out.parts.push_back(std::move(part));
        }
    }

    // 3-4. The manifest: kept parts, then new ones, their sizes read again.
    vusk::Manifest manifest;
    manifest.version = vusk::kManifestVersion;
    for (const SharePart& p : out.parts) {
        std::uint64_t bytes = p.store->length();
        if (auto m = platform::stat(p.path)) bytes = m->size;
        manifest.parts.push_back(
            vusk::make_manifest_part(part_name_text(p.path), bytes, p.blobs, p.store->header().content_id));
    }
    ZEMT_TRY_VOID(vusk::write_manifest(manifest, in.shared_folder));

    // 5. What the manifest no longer lists.
    std::unordered_set<std::string> keep;
    for (const SharePart& p : out.parts) keep.insert(canonical_text(p.path));
    for (const ShareStoreEntry& e : in.existing)
        if (!keep.contains(canonical_text(e.path))) out.let_go.push_back(e.path);
    return out;
}

Status let_go_of_stores(std::span<const fs::path> paths) {
    for (const fs::path& p : paths) {
        ZEMT_TRY_VOID(platform::remove_file(p));  // "remove {}" over the system error
        platform::log::info(kShareLog, "{}: let go", p.string());
    }
    return {};
}

}  // namespace zemt::bake
