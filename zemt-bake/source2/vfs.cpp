#include "zemt-bake/source2/vfs.hpp"

#include <algorithm>
#include <utility>

#include "platform/file.hpp"
#include "platform/log.hpp"
#include "zemt-bake/archive/vfs.hpp"

namespace zemt::bake::source2 {

namespace fs = std::filesystem;

namespace {

bool regular_on_disk(const fs::path& path) {
    auto meta = platform::stat(path);
    return meta && meta->is_regular;
}

// Keys hold no "." or ".." segment and no leading slash; an empty key or one
// with a NUL byte names nothing on disk.
bool usable_key(std::string_view key) { return !key.empty() && key.find('\0') == std::string_view::npos; }

}  // namespace

Source2Mount source2_dir_mount(fs::path folder) {
    auto index = std::make_shared<std::unordered_map<std::string, fs::path>>(*make_dir_layer(folder).index);
    // The walk's first file of a key loses to folder/key when that is a
    // regular file; only files whose name on disk is not already the key
    // can differ from it.
    for (auto& [key, path] : *index) {
        fs::path direct = folder / key;
        if (path != direct && regular_on_disk(direct)) path = std::move(direct);
    }
    return Source2Mount{Source2Mount::Dir{std::move(folder), std::move(index)}};
}

Source2Mount source2_vpk_mount(source::VpkDirPtr dir) { return Source2Mount{Source2Mount::Vpk{std::move(dir)}}; }

std::optional<fs::path> find_file_in_folder(const fs::path& folder, std::string_view key) {
    if (!usable_key(key)) return std::nullopt;
    fs::path direct = folder / std::string(key);
    if (regular_on_disk(direct)) return direct;
    const auto index = make_dir_layer(folder).index;
    const auto hit = index->find(std::string(key));
    if (hit == index->end()) return std::nullopt;
    return hit->second;
}

std::optional<Bytes> source2_vfs_read(const Source2Vfs& vfs, std::string_view name) {
    const std::string key = vfs_key(name);
    for (auto m = vfs.mounts.rbegin(); m != vfs.mounts.rend(); ++m) {
        if (const auto* vpk = std::get_if<Source2Mount::Vpk>(&m->kind)) {
            // A file-system key is already in the directory's key form.
            if (!vpk->dir->entries.contains(key)) continue;
            auto got = source::read_vpk_file(*vpk->dir, key);
            if (!got) {
                platform::log::warn(kSource2VfsLogTarget, "{}: {}", key, got.error().to_string());
                continue;
            }
            if (*got) return std::move(**got);
        } else {
            const auto& dir = std::get<Source2Mount::Dir>(m->kind);
            const auto hit = dir.index->find(key);
            if (hit == dir.index->end()) continue;
            auto bytes = platform::read_regular_file(hit->second, kSource2MaxLooseFile);
            if (bytes) return std::move(*bytes);
            platform::log::warn(kSource2VfsLogTarget, "{}: {}", hit->second.string(), bytes.error().message());
        }
    }
    return std::nullopt;
}

bool source2_vfs_exists(const Source2Vfs& vfs, std::string_view name) {
    const std::string key = vfs_key(name);
    for (const Source2Mount& m : vfs.mounts) {
        if (const auto* vpk = std::get_if<Source2Mount::Vpk>(&m.kind)) {
            if (vpk->dir->entries.contains(key)) return true;
        } else if (std::get<Source2Mount::Dir>(m.kind).index->contains(key)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> list_vfs_prefix(const Source2Vfs& vfs, std::string_view prefix) {
    const std::string p = vfs_key(prefix);
    std::vector<std::string> keys;
    for (const Source2Mount& m : vfs.mounts) {
        if (const auto* vpk = std::get_if<Source2Mount::Vpk>(&m.kind)) {
            for (const auto& [key, entry] : vpk->dir->entries)
                if (key.starts_with(p)) keys.push_back(key);
        } else {
            for (const auto& [key, path] : *std::get<Source2Mount::Dir>(m.kind).index)
                if (key.starts_with(p)) keys.push_back(key);
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

}  // namespace zemt::bake::source2
