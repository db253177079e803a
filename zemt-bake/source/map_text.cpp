#include "zemt-bake/source/map_text.hpp"

#include <vector>

#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::source {

MapDescription parse_map_description(std::string_view text) {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\r') clean.push_back(c);
    std::vector<std::string_view> lines;
    std::string_view rest = clean;
    while (true) {
        const std::size_t nl = rest.find('\n');
        lines.push_back(rest.substr(0, nl));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    MapDescription out;
    for (std::string_view line : lines) {
        std::string_view t = trim_unicode_space(line);
        if (t.empty()) continue;
        if (const std::size_t dash = t.find(" - "); dash != std::string_view::npos) t = trim_unicode_space(t.substr(0, dash));
        out.title = std::string(t);
        break;
    }
    std::string description, paragraph;
    bool any = false;
    auto close = [&] {
        if (paragraph.empty()) return;
        if (any) description += "\n\n";
        description += paragraph;
        any = true;
        paragraph.clear();
    };
    for (std::string_view line : lines) {
        const std::string_view t = trim_unicode_space(line);
        if (t.empty()) {
            close();
            continue;
        }
        if (!paragraph.empty()) paragraph += ' ';
        paragraph += t;
    }
    close();
    if (any) out.description = std::move(description);
    return out;
}

}  // namespace zemt::bake::source
