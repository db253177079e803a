#pragma once
// The maps of the OpenArena archives Debian installs (openarena-081-maps,
// openarena-085-data, openarena-088-data, openarena-oacmp1), for the tests
// that read real data. Empty when the packages are absent.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing_skip.hpp"
#include "zemt-bake/archive/zip.hpp"

namespace zemt::bake::testing {

struct ArchivedMap {
    Pk3ArchivePtr archive;
    std::string key;
};

inline const std::filesystem::path& openarena_folder() {
    static const std::filesystem::path p = "/usr/share/games/openarena";
    return p;
}

// The .pk3 files below root (any letter case of the extension), sorted.
inline std::vector<std::filesystem::path> openarena_archives(const std::filesystem::path& root = openarena_folder()) {
    namespace fs = std::filesystem;
    std::vector<fs::path> archives;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        auto ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".pk3" && it->is_regular_file()) archives.push_back(it->path());
    }
    std::sort(archives.begin(), archives.end());
    return archives;
}

inline std::vector<ArchivedMap> openarena_maps() {
    std::vector<ArchivedMap> maps;
    for (const auto& path : openarena_archives()) {
        auto a = open_zip(path);
        if (!a) continue;
        std::vector<std::string> keys;
        for (const auto& [key, e] : (*a)->entries)
            if (key.ends_with(".bsp")) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        for (auto& k : keys) maps.push_back({*a, std::move(k)});
    }
    return maps;
}

}  // namespace zemt::bake::testing

#define ZEMT_REQUIRE_OPENARENA_MAPS(maps)                                                            \
    const auto maps = ::zemt::bake::testing::openarena_maps();                                       \
    if (maps.empty())                                                                                \
    ZEMT_NEEDS_INSTALL("no OpenArena maps under " << ::zemt::bake::testing::openarena_folder().string() \
                 << " (install openarena-081-maps, openarena-085-data, openarena-088-data, openarena-oacmp1)")
