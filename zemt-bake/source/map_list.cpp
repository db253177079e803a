#include "zemt-bake/source/map_list.hpp"

#include <algorithm>
#include <string_view>

namespace zemt::bake::source {

std::vector<std::string> list_source_maps(const SourceVfs& vfs) {
    constexpr std::string_view kPrefix = "maps/", kSuffix = ".bsp";
    std::vector<std::string> names;
    for (const std::string& path : source_vfs_list(vfs, kPrefix)) {
        if (path.size() <= kPrefix.size() + kSuffix.size() || !path.starts_with(kPrefix) || !path.ends_with(kSuffix))
            continue;
        std::string name = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
        if (name.find('/') == std::string::npos) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace zemt::bake::source
