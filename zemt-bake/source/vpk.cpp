#include "zemt-bake/source/vpk.hpp"

#include <cstring>
#include <utility>

#include "platform/mapped_file.hpp"
#include "platform/utf8.hpp"

namespace zemt::bake::source {

namespace fs = std::filesystem;
using platform::Error;
using platform::Result;

namespace {

constexpr std::uint64_t kHeaderV1 = 12;
constexpr std::uint64_t kHeaderV2 = 28;
constexpr std::uint64_t kRecordSize = 18;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Normalises key[from, end) in place: backslash to slash, ASCII lower case.
void normalise_tail(std::string& key, std::size_t from) {
    for (std::size_t i = from; i < key.size(); ++i) {
        char c = key[i];
        key[i] = c == '\\' ? '/' : ascii_lower(c);
    }
}

// Little-endian reads at an offset the caller has checked.
std::uint16_t le16(const std::byte* p) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) | std::to_integer<unsigned>(p[1]) << 8);
}
std::uint32_t le32(const std::byte* p) {
    return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
           std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}

// The raw bytes of the NUL-terminated string at pos; pos moves past the NUL.
Result<std::string_view> read_raw_cstr(std::span<const std::byte> bytes, std::size_t& pos, const fs::path& path) {
    const auto* start = reinterpret_cast<const char*>(bytes.data());
    if (pos <= bytes.size()) {
        const void* nul = std::memchr(start + pos, 0, bytes.size() - pos);
        if (nul) {
            const auto end = static_cast<std::size_t>(static_cast<const char*>(nul) - start);
            std::string_view s(start + pos, end - pos);
            pos = end + 1;
            return s;
        }
    }
    return platform::failf("{}: unterminated string in vpk tree", path.string());
}

Error truncated(const fs::path& path, std::uint64_t at) {
    return Error::format("{}: truncated vpk tree at {}", path.string(), at);
}

// The file name of the directory file as valid UTF-8 text, or none.
std::optional<std::string> file_name_text(const fs::path& path) {
    std::string name = path.filename().native();
    if (name.empty() || name == "." || name == ".." || !platform::is_valid_utf8(name)) return std::nullopt;
    return name;
}

// The handle of an archive, opened on first use. Called under the lock.
Result<std::shared_ptr<const VpkArchiveHandle>> archive_handle(const VpkDir& dir, std::uint16_t index) {
    if (auto it = dir.archives.find(index); it != dir.archives.end()) return it->second;
    fs::path file;
    if (index == kVpkInDirectory) {
        file = dir.path;
    } else {
        const std::optional<std::string> name = file_name_text(dir.path);
        if (!name) return platform::failf("{}: not a file name", dir.path.string());
        constexpr std::string_view kLower = "_dir.vpk", kUpper = "_DIR.VPK";
        if (!name->ends_with(kLower) && !name->ends_with(kUpper))
            return platform::failf("{}: entries live in numbered archives, but this is not a *_dir.vpk",
                                   dir.path.string());
        const std::string stem = name->substr(0, name->size() - 8);
        file = dir.path.parent_path() / fmt::format("{}_{:03}.vpk", stem, index);
    }
    auto opened = platform::File::open_regular(file);
    if (!opened) return std::unexpected(std::move(opened).error().context("open " + file.string()));
    auto size = opened->size();
    if (!size) return std::unexpected(std::move(size).error().context("open " + file.string()));
    auto handle = std::make_shared<VpkArchiveHandle>(VpkArchiveHandle{std::move(*opened), *size});
    dir.archives.emplace(index, handle);
    return std::shared_ptr<const VpkArchiveHandle>(std::move(handle));
}

}  // namespace

std::string vpk_key(std::string_view name) {
    std::string key(name);
    normalise_tail(key, 0);
    return key;
}

Result<std::string> vpk_read_cstr(std::span<const std::byte> bytes, std::size_t& pos, const fs::path& path) {
    std::size_t at = pos;
    ZEMT_TRY(std::string_view raw, read_raw_cstr(bytes, at, path));
    pos = at;
    return platform::utf8_lossy(raw);
}

Result<VpkDirPtr> open_vpk_dir(const fs::path& path) {
    // Opened without waiting (a FIFO under the name would hold a plain open)
    // and mapped read-only; the mapping goes once the index is built.
    auto file = platform::File::open_regular(path);
    if (!file) return std::unexpected(std::move(file).error().context("read " + path.string()));
    auto mapped = platform::MappedFile::map(*file);
    if (!mapped) return std::unexpected(std::move(mapped).error().context("read " + path.string()));
    file->close();
    const std::span<const std::byte> bytes = mapped->bytes();
    const std::uint64_t size = bytes.size();

    // Header, field by field in file order.
    if (size < 4) return std::unexpected(truncated(path, 0));
    const std::uint32_t signature = le32(bytes.data());
    if (signature != kVpkSignature) return platform::failf("{}: not a vpk (signature {:#x})", path.string(), signature);
    if (size < 8) return std::unexpected(truncated(path, 4));
    if (size < 12) return std::unexpected(truncated(path, 8));
    const std::uint32_t version = le32(bytes.data() + 4);
    const std::uint32_t tree_size = le32(bytes.data() + 8);
    if (version != 1 && version != 2) return platform::failf("{}: vpk version {} is not supported", path.string(), version);
    std::uint64_t header = kHeaderV1;
    if (version == 2) {
        for (std::uint64_t at = 12; at < kHeaderV2; at += 4)
            if (size < at + 4) return std::unexpected(truncated(path, at));
        header = kHeaderV2;
    }
    const std::uint64_t tree_end = header + tree_size;
    if (tree_end > size)
        return platform::failf("{}: the {} byte tree runs past the {} byte file", path.string(), tree_size, size);

    auto dir = std::make_shared<VpkDir>();
    dir->path = path;
    dir->tree_end = tree_end;

    std::size_t pos = static_cast<std::size_t>(header);
    std::string key;
    for (;;) {
        ZEMT_TRY(std::string ext, vpk_read_cstr(bytes, pos, path));
        if (ext.empty()) break;
        for (;;) {
            ZEMT_TRY(std::string folder, vpk_read_cstr(bytes, pos, path));
            if (folder.empty()) break;
            // The key's folder part, normalised once for all its files.
            std::string prefix;
            if (folder != " ") {
                prefix = folder;
                prefix.push_back('/');
                normalise_tail(prefix, 0);
            }
            for (;;) {
                ZEMT_TRY(std::string_view raw_name, read_raw_cstr(bytes, pos, path));
                if (raw_name.empty()) break;
                // The record, each field checked against the end of the file.
                constexpr std::uint64_t kFieldEnds[] = {4, 6, 8, 12, 16, 18};
                std::uint64_t field_start = 0;
                for (std::uint64_t end : kFieldEnds) {
                    if (pos + end > size) return std::unexpected(truncated(path, pos + field_start));
                    field_start = end;
                }
                const std::byte* rec = bytes.data() + pos;
                VpkEntry entry;
                const std::uint16_t preload = le16(rec + 4);
                entry.archive = le16(rec + 6);
                entry.offset = le32(rec + 8);
                entry.length = le32(rec + 12);
                if (le16(rec + 16) != 0xFFFF)
                    return platform::failf("{}: bad entry terminator for {}/{}.{}", path.string(), folder,
                                           platform::utf8_lossy(raw_name), ext);
                pos += kRecordSize;
                if (pos + preload > size) return platform::failf("{}: truncated vpk preload at {}", path.string(), pos);
                entry.preload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(pos + preload));
                pos += preload;

                key.assign(prefix);
                const std::size_t name_at = key.size();
                platform::append_utf8_lossy(key, raw_name);
                key.push_back('.');
                key.append(ext);
                normalise_tail(key, name_at);
                dir->entries.insert_or_assign(key, std::move(entry));
            }
        }
    }
    if (pos > tree_end) return platform::failf("{}: vpk tree overruns its declared size", path.string());
    return VpkDirPtr(std::move(dir));
}

Result<std::optional<Bytes>> read_vpk_file(const VpkDir& dir, std::string_view name) {
    const auto it = dir.entries.find(vpk_key(name));
    if (it == dir.entries.end()) return std::optional<Bytes>();
    const VpkEntry& entry = it->second;
    if (entry.length == 0) return std::optional<Bytes>(entry.preload);

    auto failed = [&](Error e) {
        e.context(fmt::format("{}: {}", dir.path.string(), name));
        return std::unexpected(std::move(e));
    };
    const std::uint64_t at =
        entry.archive == kVpkInDirectory ? dir.tree_end + entry.offset : std::uint64_t{entry.offset};
    std::shared_ptr<const VpkArchiveHandle> handle;
    {
        std::lock_guard lock(dir.archives_lock);
        auto opened = archive_handle(dir, entry.archive);
        if (!opened) return failed(std::move(opened).error());
        handle = std::move(*opened);
    }
    const std::string read_line =
        fmt::format("{}: archive {} read {} bytes at {}", dir.path.string(), entry.archive, entry.length, at);
    // The archive's size bounds the read before anything is allocated: the
    // length is a number from the file.
    if (at > handle->size || entry.length > handle->size - at) {
        Error e(fmt::format("unexpected end of file: wanted {} bytes at offset {}, the file holds {}", entry.length,
                            at, handle->size));
        e.context("read " + handle->file.path().string());
        return failed(std::move(e).context(read_line));
    }
    Bytes out;
    out.reserve(entry.preload.size() + entry.length);
    out.assign(entry.preload.begin(), entry.preload.end());
    out.resize(entry.preload.size() + entry.length);
    auto st = handle->file.read_exact_at(at, std::span(out).subspan(entry.preload.size()));
    if (!st) return failed(std::move(st).error().context(read_line));
    return std::optional<Bytes>(std::move(out));
}

bool vpk_contains(const VpkDir& dir, std::string_view name) { return dir.entries.contains(vpk_key(name)); }

}  // namespace zemt::bake::source
