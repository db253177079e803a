#include "zemt-bake/ir/lump_files.hpp"

namespace zemt::bake {

std::string_view apex_base_name(std::string_view path) {
    std::size_t cut = path.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (name.size() > 6 && (name.ends_with(".client") || name.ends_with(".server")))
        return name.substr(0, name.size() - 7);
    if (name.size() >= 3 && name.ends_with(".ui")) return name.substr(0, name.size() - 3);
    return name;
}

std::optional<std::uint8_t> apex_lump_number(std::string_view path, std::string_view prefix) {
    std::string_view name = apex_base_name(path);
    if (!name.starts_with(prefix)) return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || rest.substr(dot + 1) != "bsp_lump") return std::nullopt;
    std::string_view index = rest.substr(0, dot);
    if (index.starts_with('+')) index.remove_prefix(1);
    if (index.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : index) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        else return std::nullopt;
        value = value * 16 + digit;
        if (value > 255) return std::nullopt;
    }
    return std::uint8_t(value);
}

std::optional<LumpFile> apex_lump_files(std::span<const std::string_view> paths, std::size_t& next,
                                        std::string_view prefix) {
    while (next < paths.size()) {
        const std::size_t at = next++;
        if (auto lump = apex_lump_number(paths[at], prefix)) return LumpFile{at, *lump};
    }
    return std::nullopt;
}

}  // namespace zemt::bake
