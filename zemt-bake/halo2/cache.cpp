#include "zemt-bake/halo2/cache.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/mapped_file.hpp"
#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/ir/bytes.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::halo2 {

using platform::Error;
using platform::Result;

namespace {

// Deflate's largest ratio of output to input: what a zlib chunk can give.
constexpr std::uint64_t kDeflateMaxRatio = 1032;
constexpr std::size_t kTagNameMax = 512;
constexpr std::size_t kStringIdMax = 256;

ByteResult<std::uint32_t> u32_at(std::span<const std::uint8_t> data, std::uint64_t at) {
    return ByteReader(std::as_bytes(data), at).read_u32();
}
ByteResult<std::uint16_t> u16_at(std::span<const std::uint8_t> data, std::uint64_t at) {
    return ByteReader(std::as_bytes(data), at).read_u16();
}

// The zero-terminated text at `at`, at most `max` bytes, also ending where
// the data ends; empty when `at` lies past it.
std::string text_at(std::span<const std::uint8_t> data, std::uint64_t at, std::size_t max) {
    if (at >= data.size()) return {};
    const std::size_t begin = static_cast<std::size_t>(at);
    const std::size_t end = begin + std::min(max, data.size() - begin);
    const auto* first = data.data() + begin;
    const auto* zero = std::find(first, data.data() + end, std::uint8_t{0});
    return platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(first), zero - first));
}

// The truncation message for a read at a position that may be negative (an
// entry position computed from the index's addresses).
Error truncated_at(std::uint64_t wanted, std::int64_t at, std::uint64_t length) {
    if (at >= 0) return truncated_error(wanted, static_cast<std::uint64_t>(at), length);
    return Error(fmt::format("truncated: {} bytes wanted at {} of {}", wanted, at, length));
}

// The most the chunks can inflate to: the header, every stored chunk's
// bytes and deflate's largest ratio over every zlib chunk's, counting the
// entries whose bytes lie in the file (the others fail), and no more than
// the largest ratio over the whole file (chunks that share bytes, which no
// real cache has, grow the buffer as they inflate). Reserving this much,
// never the header's own figure alone, keeps a small file from reserving
// gigabytes.
std::uint64_t chunk_table_bound(std::span<const std::uint8_t> file, std::uint64_t table, std::uint32_t count) {
    const std::uint64_t length = file.size();
    std::uint64_t bound = kCacheHeaderSize;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = table + 8 * i;
        if (at + 8 > length) break;
        const auto size = static_cast<std::int32_t>(*u32_at(file, at));
        const std::uint64_t offset = *u32_at(file, at + 4);
        if (size < 0) {
            const std::uint64_t n = static_cast<std::uint32_t>(-static_cast<std::int64_t>(size));
            if (offset + n + 2 <= length) bound = platform::sat_add(bound, n);
        } else if (offset + static_cast<std::uint32_t>(size) <= length) {
            bound = platform::sat_add(bound, static_cast<std::uint64_t>(size) * kDeflateMaxRatio);
        }
    }
    return std::min(bound, platform::sat_add(kCacheHeaderSize, platform::sat_mul(length, kDeflateMaxRatio)));
}

// Zlib chunks inflated ahead on the pool at once, and the most bytes one
// may give there (a larger one is inflated again in its turn).
constexpr std::uint64_t kAheadChunks = 16;
constexpr std::uint64_t kAheadChunkMost = std::uint64_t{16} << 20;

Error past_4gib(std::uint64_t chunk) {
    return std::move(Error("the cache inflates past 4 GiB").context(fmt::format("chunk {}", chunk)));
}

// The lookup key of a group and a name: the group's four bytes, then the
// name with ASCII letters lowered.
std::string lookup_key(std::uint32_t group, std::string_view name) {
    std::string key(4, '\0');
    for (int i = 0; i < 4; ++i) key[i] = static_cast<char>(group >> (24 - 8 * i));
    key += ascii_lower(name);
    return key;
}

bool regular_file_at(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Whether the name stays inside the folder it is joined to.
bool is_plain_file_name(std::string_view name) {
    return name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<TagView> view_at(const Halo2Cache& cache, std::uint32_t address) {
    ZEMT_TRY(const std::uint64_t offset, translate_address(cache, address));
    return TagView{&cache, offset};
}

}  // namespace

std::string group_text(std::uint32_t code) {
    const char chars[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                           static_cast<char>(code)};
    std::string text = platform::utf8_lossy(std::string_view(chars, 4));
    while (const std::size_t n = unicode_space_before(text, text.size())) text.resize(text.size() - n);
    return text;
}

Result<std::vector<std::uint8_t>> read_halo2_cache(std::span<const std::uint8_t> file) {
    if (file.size() < kCacheHeaderSize)
        return platform::failf("a cache file is at least {} bytes, this one is {}", kCacheHeaderSize, file.size());
    if (*u32_at(file, 0) != kCacheMagic) return platform::fail("not a Halo cache file: no `head` at offset 0");
    if (const std::uint32_t version = *u32_at(file, 4); version != kCacheVersion)
        return platform::failf("cache version {}, this reader knows the Master Chief Collection's {}", version,
                               kCacheVersion);
    const std::uint16_t flags = *u16_at(file, 28);
    const std::uint64_t table = *u32_at(file, 784);
    const std::uint32_t count = *u32_at(file, 788);
    if ((flags & 1) == 0 || count == 0) return std::vector<std::uint8_t>(file.begin(), file.end());

    const std::uint64_t total = *u32_at(file, 8);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(std::min({total, chunk_table_bound(file, table, count), kMaxInflated})));
    out.assign(file.begin(), file.begin() + kCacheHeaderSize);
    // The zlib chunks of a window inflated on the pool first, each on its
    // own and only up to kAheadChunkMost bytes; then every chunk taken in
    // order as one after another: a chunk inflated ahead that fits what is
    // left is appended, any other (one that failed or grew too large ahead
    // of time) inflated again onto the buffer, so what is read or refused
    // is as chunk after chunk gives.
    struct Ahead {
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    std::vector<Ahead> ahead;
    for (std::uint64_t window = 0; window < count; window += kAheadChunks) {
        const std::uint64_t end = std::min<std::uint64_t>(count, window + kAheadChunks);
        ahead.assign(static_cast<std::size_t>(end - window), Ahead{});
        platform::pool::for_each(ahead.size(), [&](std::size_t k) {
            const std::uint64_t at = table + 8 * (window + k);
            if (at + 8 > file.size()) return;
            const auto size = static_cast<std::int32_t>(*u32_at(file, at));
            const std::uint64_t offset = *u32_at(file, at + 4);
            if (size < 0 || offset + static_cast<std::uint32_t>(size) > file.size()) return;
            if (auto bytes = inflate_zlib(file.subspan(offset, static_cast<std::uint32_t>(size)), kAheadChunkMost))
                ahead[k].bytes = std::move(*bytes);
        });
        for (std::uint64_t i = window; i < end; ++i) {
            ByteReader entry(std::as_bytes(file), table + 8 * i);
            ZEMT_TRY(const std::uint32_t size_bits, entry.read_u32());
            ZEMT_TRY(const std::uint64_t offset, entry.read_u32());
            const auto size = static_cast<std::int32_t>(size_bits);
            if (size < 0) {
                const std::uint64_t n = static_cast<std::uint32_t>(-static_cast<std::int64_t>(size));
                if (offset + n + 2 > file.size()) return platform::failf("chunk {} runs past the end of the file", i);
                if (out.size() + n > kMaxInflated) return std::unexpected(past_4gib(i));
                const auto* first = file.data() + offset + 2;
                out.insert(out.end(), first, first + n);
            } else {
                const std::uint64_t n = static_cast<std::uint32_t>(size);
                if (offset + n > file.size()) return platform::failf("chunk {} runs past the end of the file", i);
                Ahead& a = ahead[static_cast<std::size_t>(i - window)];
                if (a.bytes && a.bytes->size() <= kMaxInflated - out.size()) {
                    out.insert(out.end(), a.bytes->begin(), a.bytes->end());
                    a.bytes.reset();
                    continue;
                }
                a.bytes.reset();
                if (auto st = inflate_zlib_append(file.subspan(offset, n), kMaxInflated - out.size(), out); !st) {
                    if (out.size() > kMaxInflated) return std::unexpected(past_4gib(i));
                    return std::unexpected(std::move(st).error().context(fmt::format("chunk {}", i)));
                }
            }
        }
    }
    return out;
}

Result<Halo2Cache> read_tag_index(const fs::path& path, std::span<const std::uint8_t> file) {
    Halo2Cache cache;
    ZEMT_TRY(cache.bytes, read_halo2_cache(file));
    const std::span<const std::uint8_t> data(cache.bytes);
    const std::uint64_t length = data.size();
    // The buffer begins with the 896 header bytes: these reads cannot fail.
    const std::uint32_t total = *u32_at(data, 8);
    if (total > length) return platform::failf("the cache says it is {} bytes, {} were read", total, length);
    const std::uint64_t index = *u32_at(data, 16);
    if (index >= length || length < *u32_at(data, 20)) return platform::fail("the tag index does not fit the cache");
    cache.address_delta = static_cast<std::int64_t>(index) - static_cast<std::int64_t>(*u32_at(data, 720));

    ZEMT_TRY(const std::uint32_t groups_address, u32_at(data, index));
    ZEMT_TRY_VOID(u32_at(data, index + 4));
    ZEMT_TRY(const std::uint32_t tags_address, u32_at(data, index + 8));
    ZEMT_TRY(const std::uint32_t tag_count, u32_at(data, index + 24));
    if (tag_count > kMaxTags) return platform::failf("{} tags is more than a cache holds", tag_count);

    const std::uint32_t name_count = *u32_at(data, 32);
    const std::uint64_t name_buffer = *u32_at(data, 36);
    const std::uint32_t name_buffer_size = *u32_at(data, 40);
    const std::uint64_t name_table = *u32_at(data, 44);

    const std::int64_t table = static_cast<std::int64_t>(tags_address) - static_cast<std::int64_t>(groups_address) +
                               static_cast<std::int64_t>(index) + 32;
    if (table >= 0 && static_cast<std::uint64_t>(table) + 16 * std::uint64_t{tag_count} <= length)
        cache.entries.reserve(tag_count);
    for (std::uint32_t i = 0; i < tag_count; ++i) {
        const std::int64_t at = table + 16 * std::int64_t{i};
        if (at < 0) return std::unexpected(truncated_at(4, at, length));
        const auto pos = static_cast<std::uint64_t>(at);
        TagEntry entry;
        ZEMT_TRY(entry.group, u32_at(data, pos));
        ZEMT_TRY(const std::uint16_t tag_index, u16_at(data, pos + 4));
        entry.index = static_cast<std::int16_t>(tag_index);
        ZEMT_TRY(entry.address, u32_at(data, pos + 8));
        ZEMT_TRY(entry.size, u32_at(data, pos + 12));
        if (i < name_count) {
            ZEMT_TRY(const std::uint32_t name_bits, u32_at(data, name_table + 4 * std::uint64_t{i}));
            const auto v = static_cast<std::int32_t>(name_bits);
            if (v >= 0 && static_cast<std::uint32_t>(v) < name_buffer_size)
                entry.name = text_at(data, name_buffer + static_cast<std::uint32_t>(v), kTagNameMax);
        }
        cache.entries.push_back(std::move(entry));
    }

    const std::uint32_t string_count = std::min(*u32_at(data, 48), kMaxTags);
    const std::uint64_t string_buffer = *u32_at(data, 52);
    const std::uint32_t string_buffer_size = *u32_at(data, 56);
    const std::uint64_t string_table = *u32_at(data, 60);
    // Entries past the buffer's end would all read as empty, as a string id
    // past the list does: the list stops before the first of them, so a
    // header's count alone reserves nothing.
    const std::uint64_t readable = string_table + 4 <= length ? (length - string_table) / 4 : 0;
    cache.string_ids.resize(std::min<std::uint64_t>(string_count, readable));
    for (std::uint32_t i = 0; i < cache.string_ids.size(); ++i) {
        const auto v = static_cast<std::int32_t>(*u32_at(data, string_table + 4 * std::uint64_t{i}));
        if (v >= 0 && static_cast<std::uint32_t>(v) < string_buffer_size)
            cache.string_ids[i] = text_at(data, string_buffer + static_cast<std::uint32_t>(v), kStringIdMax);
    }

    cache.name_lookup.reserve(cache.entries.size());
    for (std::uint32_t i = 0; i < cache.entries.size(); ++i) {
        const TagEntry& e = cache.entries[i];
        if (e.index < 0 || e.name.empty()) continue;
        cache.name_lookup.try_emplace(lookup_key(e.group, e.name), i);
    }

    cache.path = path;
    if (const auto name = games::path_file_name(path)) cache.name = platform::utf8_lossy(games::name_stem(*name));
    cache.scenario_path = text_at(data, 208, 256);
    cache.header_name = text_at(data, 144, 32);
    return cache;
}

Result<Halo2Cache> open_cache_file(const fs::path& path) {
    Result<Halo2Cache> cache = [&]() -> Result<Halo2Cache> {
        // A regular file only (a pipe would block), mapped; the system's own
        // text, with the path as the context line.
        auto file = platform::File::open_regular(path);
        if (!file) return platform::fail(file.error().message());
        auto mapped = platform::MappedFile::map(*file);
        if (!mapped) return platform::fail(mapped.error().message());
        const auto bytes = mapped->bytes();
        return read_tag_index(path, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }();
    return platform::with_context(std::move(cache), path.string());
}

Result<Halo2Caches> open_halo2_caches(const fs::path& folder, std::string_view map) {
    const fs::path path = folder / fmt::format("{}.map", map);
    if (!is_plain_file_name(map) || !regular_file_at(path))
        return platform::failf("{}: no such map in {}. `zemt list --halo2 <dir>` names the ones there are", map,
                               folder.string());
    Halo2Caches caches;
    ZEMT_TRY(caches.map, open_cache_file(path));
    if (std::any_of(caches.map.entries.begin(), caches.map.entries.end(), [](const TagEntry& e) { return e.shared(); })) {
        for (const std::string_view file : kSharedCacheFiles) {
            const fs::path shared = folder / file;
            if (!regular_file_at(shared)) continue;
            auto opened = open_cache_file(shared);
            if (!opened) return std::unexpected(std::move(opened).error().context(fmt::format("{} (shared tags)", file)));
            caches.shared.push_back(std::move(*opened));
        }
        if (caches.shared.empty())
            return platform::failf("{} refers to tags in shared.map, which is not in {}", map, folder.string());
    }
    if (const fs::path textures = folder / "textures.dat"; regular_file_at(textures)) caches.textures = textures;
    return caches;
}

std::optional<std::uint32_t> find_tag_by_name(const Halo2Cache& cache, std::string_view group, std::string_view name) {
    const auto it = cache.name_lookup.find(lookup_key(group_code(group), name));
    if (it == cache.name_lookup.end()) return std::nullopt;
    return it->second;
}

Result<std::uint64_t> translate_address(const Halo2Cache& cache, std::uint32_t address) {
    const std::int64_t offset = static_cast<std::int64_t>(address) + cache.address_delta;
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= cache.bytes.size())
        return platform::failf("pointer {:#x} lands outside the cache", address);
    return static_cast<std::uint64_t>(offset);
}

Result<TagView> resolve_tag(const Halo2Caches& caches, std::uint32_t index) {
    const std::vector<TagEntry>& entries = caches.map.entries;
    if (index >= entries.size() || entries[index].index < 0)
        return platform::failf("tag {} is not in {}", index, caches.map.name);
    const TagEntry& tag = entries[index];
    if (!tag.shared()) return view_at(caches.map, tag.address);
    const auto holds_data = [](const TagEntry& e) { return e.index >= 0 && (e.address != 0 || e.size != 0); };
    const std::string group = group_text(tag.group);
    for (const Halo2Cache& shared : caches.shared) {
        if (index < shared.entries.size()) {
            const TagEntry& same = shared.entries[index];
            if (holds_data(same) && same.group == tag.group && same.name == tag.name)
                return view_at(shared, same.address);
        }
        if (const auto found = find_tag_by_name(shared, group, tag.name)) {
            const TagEntry& named = shared.entries[*found];
            if (holds_data(named)) return view_at(shared, named.address);
        }
    }
    return platform::failf("[{}] {} is shared and no shared cache holds it", group, tag.name);
}

}  // namespace zemt::bake::halo2
