#include "zemt-bake/archive/vfs.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/file.hpp"
#include "platform/log.hpp"

namespace zemt::bake {

namespace fs = std::filesystem;
using platform::Error;
using platform::Result;
using platform::Status;

namespace {
constexpr std::string_view kLogTarget = "zemt_bake::q3::pk3";
}

std::string clean_slashes(std::string_view path) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    bool rebuild = s.find("//") != std::string::npos;
    if (!rebuild) {
        std::size_t start = 0;
        while (start <= s.size()) {
            std::size_t end = s.find('/', start);
            if (end == std::string::npos) end = s.size();
            std::string_view seg(s.data() + start, end - start);
            if (seg == "." || seg == "..") {
                rebuild = true;
                break;
            }
            start = end + 1;
        }
    }
    if (!rebuild) {
        std::size_t lead = s.find_first_not_of('/');
        if (lead == std::string::npos) return {};
        return s.substr(lead);
    }
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find('/', start);
        if (end == std::string::npos) end = s.size();
        std::string_view seg(s.data() + start, end - start);
        if (seg == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!seg.empty() && seg != ".") {
            kept.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out.push_back('/');
        out.append(kept[i]);
    }
    return out;
}

std::string vfs_key(std::string_view path) {
    std::string s = clean_slashes(path);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

namespace {

struct DirId {
    std::uint64_t device, inode;
    auto operator<=>(const DirId&) const = default;
};

// Depth-first walk; visit(relative text, path on disk) for every entry that
// is not a folder. Each folder (by device and inode) is entered once, so a
// link back into its own tree cannot loop.
template <typename Visit>
void walk_tree(const fs::path& folder, const std::string& rel, std::set<DirId>& seen, Visit& visit) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::path p = it->path();
        std::string name = utf8_lossy(std::string_view(p.filename().native()));
        std::string child = rel.empty() ? name : rel + "/" + name;
        auto meta = platform::stat(p);
        if (meta && meta->is_dir) {
            if (seen.insert(DirId{meta->device, meta->inode}).second) walk_tree(p, child, seen, visit);
            continue;
        }
        visit(child, p);
    }
}

template <typename Visit>
void walk_from(const fs::path& root, const fs::path& folder, Visit visit) {
    std::set<DirId> seen;
    if (auto meta = platform::stat(folder); meta && meta->is_dir) seen.insert(DirId{meta->device, meta->inode});
    std::string rel;
    fs::path lex = folder.lexically_relative(root);
    if (!lex.empty() && lex != ".") rel = utf8_lossy(std::string_view(lex.native()));
    walk_tree(folder, rel, seen, visit);
}

// A loose file; nothing (silently) when it is missing or not a file.
std::optional<Bytes> read_loose(const fs::path& path, bool& missing, std::optional<Error>* why,
                                platform::MemoryReservation* keep, bool& refused) {
    missing = false;
    auto meta = platform::stat_if_exists(path);
    if (!meta || !*meta || !(*meta)->is_regular) {
        missing = true;
        return std::nullopt;
    }
    auto warn = [&](const Error& e) {
        platform::log::warn(kLogTarget, "read {}: {}", path.string(), e.message());
        if (why && !*why) *why = Error(e.message()).context("read " + path.string());
        return std::nullopt;
    };
    auto file = platform::File::open(path, platform::Access::Read);
    if (!file) return warn(file.error());
    auto size = file->size();
    if (!size) return warn(size.error());
    if (*size > kMaxZipEntrySize)
        return warn(Error(fmt::format("{} bytes, over the {} bytes one game file may have", *size, kMaxZipEntrySize)));
    platform::MemoryReservation share;
    if (auto held = share.grow(path.string(), "the file", *size); !held) {
        refused = true;
        if (why) *why = std::move(held).error();
        return std::nullopt;
    }
    Bytes out(static_cast<std::size_t>(*size));
    auto st = file->read_exact_at(0, out);
    if (!st) return warn(st.error());
    if (keep) keep->merge(std::move(share));
    return out;
}

bool key_fits_folder(std::string_view key) {
    // Keys carry no "." or ".." segments and no leading slash; a NUL byte
    // would cut the path short, so such a key names nothing on disk.
    return !key.empty() && key.find('\0') == std::string_view::npos;
}

}  // namespace

void walk_files(const fs::path& root, const fs::path& folder, const KeyFilter& filter, std::vector<std::string>& out) {
    walk_from(root, folder, [&](const std::string& rel, const fs::path&) {
        std::string key = vfs_key(rel);
        if (filter(key)) out.push_back(std::move(key));
    });
}

Pk3DirLayer make_dir_layer(fs::path folder) {
    auto index = std::make_shared<std::unordered_map<std::string, fs::path>>();
    walk_from(folder, folder, [&](const std::string& rel, const fs::path& p) { index->try_emplace(vfs_key(rel), p); });
    return Pk3DirLayer{std::move(folder), std::move(index)};
}

std::optional<Bytes> pk3_vfs_read(const Pk3Vfs& vfs, std::string_view name, std::optional<Error>* why,
                                  platform::MemoryReservation* keep) {
    const std::string key = vfs_key(name);
    for (auto layer = vfs.layers.rbegin(); layer != vfs.layers.rend(); ++layer) {
        if (auto* zip = std::get_if<Pk3ArchivePtr>(&*layer)) {
            const Pk3Archive& archive = **zip;
            if (!archive.entries.contains(key)) continue;
            auto bytes = pk3_read_entry(archive, key, keep);
            if (bytes) return std::move(*bytes);
            if (platform::is_memory_refusal(bytes.error())) {
                if (why) *why = std::move(bytes).error();
                return std::nullopt;
            }
            platform::log::warn(kLogTarget, "{}", bytes.error().to_string());
            if (why && !*why) *why = std::move(bytes).error();
            continue;
        }
        const auto& dir = std::get<Pk3DirLayer>(*layer);
        if (!key_fits_folder(key)) continue;
        bool missing = false, refused = false;
        auto direct = read_loose(dir.path / key, missing, why, keep, refused);
        if (direct || refused) return direct;
        if (!missing) continue;  // there, but unreadable: warned already
        if (!dir.index) continue;
        auto hit = dir.index->find(key);
        if (hit == dir.index->end()) continue;
        auto found = read_loose(hit->second, missing, why, keep, refused);
        if (found || refused) return found;
    }
    return std::nullopt;
}

std::uint64_t pk3_vfs_read_hold(const Pk3Vfs& vfs, std::string_view name) {
    const std::string key = vfs_key(name);
    std::uint64_t most = 0;
    for (const auto& layer : vfs.layers) {
        const auto* zip = std::get_if<Pk3ArchivePtr>(&layer);
        if (!zip) continue;
        const auto it = (*zip)->entries.find(key);
        if (it == (*zip)->entries.end()) continue;
        const Pk3Entry& e = it->second;
        // As the entry's read takes it (an entry over the size limit takes nothing).
        if (e.size > kMaxZipEntrySize || e.compressed_size > kMaxZipEntrySize) continue;
        most = std::max(most, e.method == 0 ? e.compressed_size : e.compressed_size + e.size);
    }
    return most;
}

std::vector<std::string> pk3_vfs_list(const Pk3Vfs& vfs, const KeyFilter& filter) {
    std::vector<std::string> keys;
    for (const auto& layer : vfs.layers) {
        if (auto* zip = std::get_if<Pk3ArchivePtr>(&layer)) {
            for (const auto& [key, entry] : (*zip)->entries)
                if (filter(key)) keys.push_back(key);
        } else {
            const auto& dir = std::get<Pk3DirLayer>(layer);
            walk_files(dir.path, dir.path, filter, keys);
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

namespace {

bool has_pk3_extension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string_view ext(name.data() + dot + 1, name.size() - dot - 1);
    if (ext.size() != 3) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(ext[0]) == 'p' && lower(ext[1]) == 'k' && ext[2] == '3';
}

Status mount_one(const fs::path& p, Pk3Vfs& vfs) {
    auto meta = platform::stat(p);
    if (meta && meta->is_dir) {
        std::error_code ec;
        fs::directory_iterator it(p, ec);
        std::vector<fs::path> archives;
        for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
            if (has_pk3_extension(it->path().filename().string())) archives.push_back(it->path());
        if (ec) return std::unexpected(platform::os_error(ec.value(), "read " + p.string()));
        std::sort(archives.begin(), archives.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
        for (const auto& a : archives) {
            ZEMT_TRY(Pk3ArchivePtr zip, open_zip(a));
            vfs.layers.emplace_back(std::move(zip));
        }
        vfs.layers.emplace_back(make_dir_layer(p));
        return {};
    }
    if (meta && meta->is_regular) {
        ZEMT_TRY(Pk3ArchivePtr zip, pk3_open(p.string(), Pk3FileBacking{p}));
        vfs.layers.emplace_back(std::move(zip));
        return {};
    }
    if (meta) return platform::failf("not a regular file or a folder: {}", p.string());
    return platform::failf("no such file or directory: {}", p.string());
}

}  // namespace

Result<Pk3Vfs> pk3_vfs_mount(std::span<const fs::path> paths) {
    Pk3Vfs vfs;
    for (const auto& p : paths) {
        auto st = mount_one(p, vfs);
        if (!st) {
            st.error().context("--pk3 " + p.string());
            return std::unexpected(std::move(st).error());
        }
    }
    return vfs;
}

}  // namespace zemt::bake
