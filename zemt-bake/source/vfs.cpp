#include "zemt-bake/source/vfs.hpp"

#include <algorithm>
#include <utility>

#include "platform/file.hpp"
#include "platform/log.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/archive/vfs.hpp"

namespace zemt::bake::source {

namespace fs = std::filesystem;
using platform::Error;

namespace {

// A loose file, opened without waiting on it; a failure is logged as
// "read {path}: {error}" and gives none.
std::optional<Bytes> read_loose(const fs::path& path) {
    auto bytes = platform::read_regular_file(path, kMaxZipEntrySize);
    if (bytes) return std::move(*bytes);
    platform::log::warn(kSourceVfsLogTarget, "read {}: {}", path.string(), bytes.error().message());
    return std::nullopt;
}

bool is_regular_on_disk(const fs::path& path) {
    auto meta = platform::stat(path);
    return meta && meta->is_regular;
}

// The folder's key index, made once: key -> the first file of that key in
// walk order, or the file at the folder joined with the key when that one is
// a regular file too (a direct read takes it first). Only keys whose first
// file lies elsewhere cost a look at the direct path.
const std::unordered_map<std::string, fs::path>& folder_index(const SourceMount::Dir& dir) {
    DirKeyIndex& index = *dir.index;
    std::call_once(index.once, [&] {
        auto files = std::make_shared<std::unordered_map<std::string, fs::path>>(*make_dir_layer(dir.path).index);
        for (auto& [key, path] : *files) {
            fs::path direct = dir.path / key;
            if (path != direct && is_regular_on_disk(direct)) path = std::move(direct);
        }
        index.files = std::move(files);
        index.ready.store(true, std::memory_order_release);
    });
    return *index.files;
}

std::optional<Bytes> read_from_dir(const SourceMount::Dir& dir, const std::string& key) {
    // Keys hold no "." or ".." segment and no leading slash; a NUL byte
    // would cut the path short, so such a key names nothing on disk.
    if (key.empty() || key.find('\0') != std::string::npos) return std::nullopt;
    if (dir.index->ready.load(std::memory_order_acquire)) {
        // The index already holds what the direct path and the search give
        // for every file it saw; a key it lacks may be a file made since.
        const auto& files = *dir.index->files;
        if (const auto hit = files.find(key); hit != files.end()) return read_loose(hit->second);
        const fs::path direct = dir.path / key;
        if (is_regular_on_disk(direct)) return read_loose(direct);
        return std::nullopt;
    }
    const fs::path direct = dir.path / key;
    if (is_regular_on_disk(direct)) return read_loose(direct);
    // The case-blind search, answered from the index.
    const auto& files = folder_index(dir);
    const auto hit = files.find(key);
    if (hit == files.end()) return std::nullopt;
    return read_loose(hit->second);
}

// The last component of a path as text; none for "", "/", "." and "..".
std::optional<std::string> last_component(const fs::path& path) {
    std::string_view s(path.native());
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    const std::size_t slash = s.rfind('/');
    if (slash != std::string_view::npos) s.remove_prefix(slash + 1);
    if (s.empty() || s == "." || s == "..") return std::nullopt;
    return platform::utf8_lossy(s);
}

}  // namespace

SourceMount vpk_mount(VpkDirPtr dir) { return SourceMount{SourceMount::Vpk{std::move(dir)}}; }
SourceMount dir_mount(fs::path folder) { return SourceMount{SourceMount::Dir{std::move(folder)}}; }
SourceMount zip_mount(Pk3ArchivePtr archive) { return SourceMount{SourceMount::Zip{std::move(archive)}}; }
SourceMount file_mount(std::string virtual_name, fs::path path) {
    return SourceMount{SourceMount::File{std::move(virtual_name), std::move(path)}};
}

std::optional<Bytes> source_vfs_read(const SourceVfs& vfs, std::string_view name) {
    const std::string key = vfs_key(name);
    for (auto m = vfs.mounts.rbegin(); m != vfs.mounts.rend(); ++m) {
        if (const auto* vpk = std::get_if<SourceMount::Vpk>(&m->kind)) {
            // A search-path key is already in the directory's key form.
            if (!vpk->dir->entries.contains(key)) continue;
            auto got = read_vpk_file(*vpk->dir, key);
            if (!got) {
                platform::log::warn(kSourceVfsLogTarget, "{}", got.error().to_string());
                continue;
            }
            if (*got) return std::move(**got);
        } else if (const auto* dir = std::get_if<SourceMount::Dir>(&m->kind)) {
            if (auto got = read_from_dir(*dir, key)) return got;
        } else if (const auto* zip = std::get_if<SourceMount::Zip>(&m->kind)) {
            if (!zip->archive->entries.contains(key)) continue;  // pk3_contains without re-keying
            auto got = pk3_read_entry(*zip->archive, key);
            if (got) return std::move(*got);
            platform::log::warn(kSourceVfsLogTarget, "{}", got.error().to_string());
        } else {
            const auto& file = std::get<SourceMount::File>(m->kind);
            if (file.name != key) continue;
            if (auto got = read_loose(file.path)) return got;
        }
    }
    return std::nullopt;
}

std::vector<std::string> source_vfs_list(const SourceVfs& vfs, std::string_view prefix) {
    const std::string p = vfs_key(prefix);
    std::vector<std::string> keys;
    auto take = [&](const std::string& key) {
        if (key.starts_with(p)) keys.push_back(key);
    };
    for (const SourceMount& m : vfs.mounts) {
        if (const auto* vpk = std::get_if<SourceMount::Vpk>(&m.kind)) {
            for (const auto& [key, entry] : vpk->dir->entries) take(key);
        } else if (const auto* dir = std::get_if<SourceMount::Dir>(&m.kind)) {
            for (const auto& [key, path] : folder_index(*dir)) take(key);
        } else if (const auto* zip = std::get_if<SourceMount::Zip>(&m.kind)) {
            for (const auto& [key, entry] : zip->archive->entries) take(key);
        } else {
            take(std::get<SourceMount::File>(m.kind).name);
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

platform::Status mount_pakfile(SourceVfs& vfs, Bytes bytes) {
    auto archive = pk3_open("pakfile", Pk3BytesBacking{std::move(bytes)});
    if (!archive) return std::unexpected(std::move(archive).error().context("bsp pakfile lump"));
    vfs.mounts.push_back(zip_mount(std::move(*archive)));
    return {};
}

std::optional<MaterialFile> read_material_file(const SourceVfs& vfs, std::string_view name, std::string_view extension) {
    std::string_view stem;
    const std::string key = vfs_key(name);
    stem = key;
    if (stem.starts_with("materials/")) stem.remove_prefix(10);
    while (stem.starts_with('/')) stem.remove_prefix(1);
    if (const std::size_t dot = stem.rfind('.'); dot != std::string_view::npos && stem.size() - dot == 4) {
        const std::string_view ext = stem.substr(dot + 1);
        if (ext == "vmt" || ext == "vtf") stem = stem.substr(0, dot);
    }
    std::string path = fmt::format("materials/{}.{}", stem, extension);
    auto bytes = source_vfs_read(vfs, path);
    if (!bytes) return std::nullopt;
    return MaterialFile{std::move(path), std::move(*bytes)};
}

std::optional<ModelFiles> read_model_files(const SourceVfs& vfs, std::string_view name) {
    const std::string key = vfs_key(name);
    std::string_view stem = key;
    if (stem.starts_with("models/")) stem.remove_prefix(7);
    while (stem.starts_with('/')) stem.remove_prefix(1);
    if (stem.ends_with(".mdl")) stem.remove_suffix(4);
    ModelFiles out;
    auto mdl = source_vfs_read(vfs, fmt::format("models/{}.mdl", stem));
    if (!mdl) return std::nullopt;
    auto vvd = source_vfs_read(vfs, fmt::format("models/{}.vvd", stem));
    if (!vvd) return std::nullopt;
    std::optional<Bytes> vtx;
    for (std::string_view kind : {"dx90", "dx80", "sw"})
        if ((vtx = source_vfs_read(vfs, fmt::format("models/{}.{}.vtx", stem, kind)))) break;
    if (!vtx) return std::nullopt;
    out.mdl = std::move(*mdl);
    out.vvd = std::move(*vvd);
    out.vtx = std::move(*vtx);
    out.phy = source_vfs_read(vfs, fmt::format("models/{}.phy", stem));
    return out;
}

std::vector<std::string> source_game_folder_names(const SourceVfs& vfs) {
    std::vector<std::string> names;
    for (const SourceMount& m : vfs.mounts) {
        const auto* dir = std::get_if<SourceMount::Dir>(&m.kind);
        if (!dir) continue;
        std::optional<std::string> name = last_component(dir->path);
        if (!name) continue;
        for (char& c : *name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        names.push_back(std::move(*name));
    }
    return names;
}

}  // namespace zemt::bake::source
