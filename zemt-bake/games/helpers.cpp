#include "zemt-bake/games/helpers.hpp"

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/q3/shader_table.hpp"

namespace zemt::bake::games {

std::vector<std::string> areaportal_window_targets(std::span<const IrEntity> entities) {
    std::vector<std::string> out;
    for (const IrEntity& e : entities) {
        const auto classname = entity_get(e, "classname");
        if (!classname || *classname != "func_areaportalwindow") continue;
        const auto target = entity_get(e, "target");
        if (!target) continue;
        const std::string_view trimmed = trim_unicode_space(*target);
        if (trimmed.empty()) continue;
        out.push_back(q3::ascii_lower(trimmed));
    }
    return out;
}

std::vector<std::uint32_t> entities_matching_target(const NameIndex& index, std::string_view target) {
    std::vector<std::uint32_t> out;
    if (target.empty()) return out;
    const bool wildcard = target.back() == '*';
    const std::string_view want = wildcard ? target.substr(0, target.size() - 1) : target;
    for (const auto& [name, indices] : index) {
        if (name.empty()) continue;
        const bool match = wildcard ? name.size() >= want.size() && ascii_iequal(std::string_view(name).substr(0, want.size()), want)
                                    : ascii_iequal(name, want);
        if (match) out.insert(out.end(), indices.begin(), indices.end());
    }
    return out;
}

}  // namespace zemt::bake::games
