#include "zemt/resolve.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "zemt/level_read.hpp"
#include "zemt/vusk/read.hpp"

namespace zemt {

namespace fs = std::filesystem;
using platform::Error;
using platform::Result;
using platform::Status;

// ---------------------------------------------------------------------------
// MissingBlobs

std::uint64_t MissingBlobs::total_bytes() const {
    std::uint64_t sum = 0;
    for (const BlobRef& r : missing) sum += r.size;  // unsigned: wraps
    return sum;
}

std::string MissingBlobs::message() const {
    return fmt::format("`.zemt` {} section needs {} blobs ({} B) {}", section, missing.size(), total_bytes(),
                       kMissingBlobsMarker);
}

std::string MissingBlobs::debug() const {
    std::string out = fmt::format("MissingBlobs {{ section: \"{}\", missing: [", section);
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i != 0) out += ", ";
        out += blob_ref_debug(missing[i]);
    }
    out += "] }";
    return out;
}

Error MissingBlobs::to_error() const { return Error(message()); }

bool is_missing_blobs(const Error& error) {
    const std::string& m = error.message();
    return m.starts_with("`.zemt` ") && m.ends_with(kMissingBlobsMarker);
}

// ---------------------------------------------------------------------------
// What a level names

namespace {

void sort_unique(std::vector<BlobRef>& refs) {
    std::sort(refs.begin(), refs.end());
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
}

// The blob's info from the level's own store, then its fallback; whether it
// is at hand with exactly the size the level names.
Result<bool> at_hand(const LevelFile& level, const BlobRef& ref) {
    ZEMT_TRY(std::optional<BlobInfo> info, level_blob_info(level, ref.key));
    return info && info->unpacked == ref.size;
}

}  // namespace

Result<std::vector<BlobRef>> image_blob_refs(const LevelFile& level) {
    std::vector<BlobRef> refs;
    ZEMT_TRY(std::optional<std::vector<KeyedImage>> textures, read_textures_section(level));
    ZEMT_TRY(std::optional<std::vector<KeyedSky>> skies, read_skies_section(level));
    if (textures)
        for (const KeyedImage& k : *textures)
            if (k.blob) refs.push_back(*k.blob);
    if (skies)
        for (const KeyedSky& s : *skies)
            if (s.cube.blob) refs.push_back(*s.cube.blob);
    sort_unique(refs);
    return refs;
}

Result<std::vector<BlobRef>> blobs_needed(const LevelFile& level) {
    ZEMT_TRY(std::vector<BlobRef> refs, image_blob_refs(level));
    ZEMT_TRY(std::vector<ListedBlob> listed, read_blob_index_section(level));
    for (const ListedBlob& b : listed) refs.push_back(BlobRef{b.key, b.size});
    sort_unique(refs);
    return refs;
}

Result<std::vector<BlobRef>> blobs_not_at_hand(const LevelFile& level, std::span<const BlobRef> refs) {
    std::vector<BlobRef> out;
    for (const BlobRef& ref : refs) {
        ZEMT_TRY(bool found, at_hand(level, ref));
        if (!found) out.push_back(ref);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Where stores are looked for

std::vector<std::string> split_search_path(std::string_view list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = list.find(':', start);
        if (colon == std::string_view::npos) {
            out.emplace_back(list.substr(start));
            return out;
        }
        out.emplace_back(list.substr(start, colon - start));
        start = colon + 1;
    }
}

std::vector<fs::path> vusk_dirs_from_env() {
    std::vector<fs::path> out;
    const char* value = std::getenv(kVuskDirsVariable);
    if (!value) return out;
    for (std::string& entry : split_search_path(value)) out.emplace_back(std::move(entry));
    return out;
}

namespace {

bool is_file(const fs::path& p) {
    auto meta = platform::stat(p);  // follows links
    return meta && meta->is_regular;
}

bool has_vusk_extension(const fs::path& p) { return p.extension() == ".vusk"; }

// The ".vusk" files of a folder, sorted by path; none when it cannot be listed.
std::vector<fs::path> list_store_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (fs::directory_iterator end; it != end;) {
        const fs::path p = it->path();
        if (has_vusk_extension(p) && is_file(p)) out.push_back(p);
        it.increment(ec);
        if (ec) break;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Paths added once each, by their canonical form.
class PathSet {
public:
    void add(const fs::path& p) {
        auto canon = platform::canonical(p);
        fs::path key = canon ? std::move(*canon) : p;
        if (seen_.insert(key.native()).second) paths_.push_back(p);
    }
    std::vector<fs::path> take() { return std::move(paths_); }

private:
    std::set<std::string> seen_;
    std::vector<fs::path> paths_;
};

}  // namespace

std::vector<fs::path> stores_at_hand(const fs::path& level_path, std::span<const fs::path> folders) {
    fs::path folder = level_path.parent_path();
    if (folder.empty()) folder = ".";

    PathSet set;
    const fs::path shared = folder / "shared.vusk";
    if (is_file(shared)) set.add(shared);

    std::vector<fs::path> searched;
    searched.push_back(folder);
    searched.insert(searched.end(), folders.begin(), folders.end());
    for (fs::path& p : vusk_dirs_from_env()) searched.push_back(std::move(p));

    for (const fs::path& p : searched) {
        auto meta = platform::stat(p);
        if (meta && !meta->is_dir) {
            set.add(p);
            continue;
        }
        for (const fs::path& store : list_store_files(p)) set.add(store);
    }
    return set.take();
}

std::vector<StoreOpenFailure> open_stores(BlobSourceList& list, std::span<const fs::path> paths) {
    std::vector<StoreOpenFailure> failures;
    for (const fs::path& path : paths) {
        auto meta = platform::stat(path);
        if (meta && meta->is_dir) {
            for (StoreOpenFailure& f : open_store_folder(list, path)) failures.push_back(std::move(f));
            continue;
        }
        // The file layer names the operation and the path ("open <path>", "stat <path>").
        auto file = platform::File::open(path, platform::Access::Read);
        if (!file) {
            failures.push_back({path, std::move(file).error()});
            continue;
        }
        auto len = file->size();
        if (!len) {
            failures.push_back({path, std::move(len).error()});
            continue;
        }
        auto store =
            vusk::open_store(std::make_shared<const platform::File>(std::move(*file)), 0, *len, path.string());
        if (!store) {
            failures.push_back({path, std::move(store).error()});
            continue;
        }
        list.push(std::move(*store));
    }
    return failures;
}

std::vector<StoreOpenFailure> open_store_folder(BlobSourceList& list, const fs::path& folder) {
    const std::vector<fs::path> files = list_store_files(folder);
    return open_stores(list, files);
}

Result<LevelFile> open_level_with_stores(const fs::path& level_path, std::span<const fs::path> folders) {
    ZEMT_TRY(LevelFile level, LevelFile::open(level_path));
    auto needed = blobs_needed(level);
    if (!needed) return level;
    auto missing = blobs_not_at_hand(level, *needed);
    if (!missing || missing->empty()) return level;

    const std::vector<fs::path> paths = stores_at_hand(level_path, folders);
    auto list = std::make_shared<BlobSourceList>();
    (void)open_stores(*list, paths);
    if (!list->empty()) level.fallback = std::move(list);
    return level;
}

// ---------------------------------------------------------------------------
// Reading blobs

namespace {

// Runs task(i) for i in [0, n) on the pool. The first task to fail keeps its
// error in the slot (one that finds the slot taken or busy drops its own)
// and raises the stop flag, which every task tests before it starts.
template <typename Task>
Status run_blob_tasks(std::size_t n, Task&& task) {
    std::atomic<bool> stop{false};
    std::mutex slot_mu;
    std::optional<Error> slot;
    platform::pool::for_each(n, [&](std::size_t i) {
        if (stop.load(std::memory_order_acquire)) return;
        Status r = task(i);
        if (r) return;
        if (slot_mu.try_lock()) {
            if (!slot) slot = std::move(r).error();
            slot_mu.unlock();
        }
        stop.store(true, std::memory_order_release);
    });
    if (stop.load(std::memory_order_acquire)) {
        std::lock_guard lock(slot_mu);
        if (slot) return std::unexpected(std::move(*slot));
        return platform::fail("a blob could not be read");  // the failing task lost the slot race
    }
    return {};
}

Error went_missing(const BlobKey& key) { return Error::format("blob {} went missing", key); }

}  // namespace

Result<std::vector<Image>> resolve_image_blobs(const LevelFile& level, std::string_view label,
                                               const std::vector<KeyedImage>& images, bool allow_missing) {
    std::vector<BlobRef> refs;
    for (const KeyedImage& k : images)
        if (k.blob) refs.push_back(*k.blob);
    sort_unique(refs);

    // Every blob is looked up before any is read.
    std::vector<BlobRef> missing, to_read;
    for (const BlobRef& ref : refs) {
        ZEMT_TRY(bool found, at_hand(level, ref));
        (found ? to_read : missing).push_back(ref);
    }
    if (!missing.empty() && !allow_missing)
        return std::unexpected(MissingBlobs{std::string(label), std::move(missing)}.to_error());

    std::vector<Bytes> read(to_read.size());
    ZEMT_TRY_VOID(run_blob_tasks(to_read.size(), [&](std::size_t i) -> Status {
        const BlobRef& ref = to_read[i];
        ZEMT_TRY(std::optional<StoredBlob> stored, read_stored_blob(level, ref.key));
        if (!stored) return std::unexpected(went_missing(ref.key));
        ZEMT_TRY(read[i], vusk::decode_blob_owned(std::move(stored->bytes), stored->info.unpacked, ref.key));
        return {};
    }));

    // Bytes by key alone, with the number of images still to receive them.
    struct Held {
        Bytes bytes;
        std::size_t users = 0;
    };
    std::map<BlobKey, Held> by_key;
    for (std::size_t i = 0; i < to_read.size(); ++i) by_key[to_read[i].key].bytes = std::move(read[i]);
    for (const KeyedImage& k : images)
        if (k.blob)
            if (auto it = by_key.find(k.blob->key); it != by_key.end()) ++it->second.users;

    std::vector<Image> out;
    out.reserve(images.size());
    for (const KeyedImage& k : images) {
        Image img;
        img.width = k.width;
        img.height = k.height;
        img.encoding = k.encoding;
        img.color = k.color;
        img.mips = k.mips;
        img.layers = k.layers;
        if (k.blob) {
            if (auto it = by_key.find(k.blob->key); it != by_key.end()) {
                Held& held = it->second;
                if (--held.users == 0)
                    img.bytes = std::move(held.bytes);  // the last image takes the buffer
                else
                    img.bytes = held.bytes;
            }
        }
        out.push_back(std::move(img));
    }
    return out;
}

Result<std::vector<vusk::StoreBlob>> gather_store_blobs(const LevelFile& level,
                                                        std::span<const LevelBlobRef> selected,
                                                        const std::unordered_map<BlobKey, std::uint16_t>& kinds,
                                                        const std::unordered_map<BlobKey, Bytes>& new_blobs) {
    std::vector<vusk::StoreBlob> out(selected.size());
    ZEMT_TRY_VOID(run_blob_tasks(selected.size(), [&](std::size_t i) -> Status {
        const LevelBlobRef& ref = selected[i];
        vusk::StoreBlob& blob = out[i];
        blob.key = ref.key;
        blob.meta = ref.meta;
        blob.size = ref.size;
        auto kind = kinds.find(ref.key);
        blob.kind = kind != kinds.end() ? kind->second : kBlobKindImage;
        if (auto fresh = new_blobs.find(ref.key); fresh != new_blobs.end()) {
            blob.stored = encode_payload(fresh->second);
            return {};
        }
        ZEMT_TRY(std::optional<StoredBlob> stored, read_stored_blob(level, ref.key));
        if (!stored) return std::unexpected(went_missing(ref.key));
        ZEMT_TRY_VOID(vusk::decode_blob(stored->bytes, stored->info.unpacked, ref.key));
        blob.stored = std::move(stored->bytes);
        return {};
    }));
    return out;
}

}  // namespace zemt
