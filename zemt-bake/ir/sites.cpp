#include "zemt-bake/ir/sites.hpp"

#include <array>
#include <cstdint>
#include <fmt/format.h>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake {

void name_sites(std::span<IrSite> sites) {
    std::array<std::uint64_t, 256> counters{};
    for (IrSite& site : sites) {
        const std::uint64_t c = counters[static_cast<std::uint8_t>(site.kind)]++;
        if (!site.name.empty()) continue;
        if (site.kind == SiteKind::Bombsite)
            site.name = std::string(1, static_cast<char>('A' + c % 26));
        else
            site.name = fmt::format("{}{}", site_kind_name(site.kind), c + 1);
    }
}

void report_sites(BakeStats& stats, std::span<const IrSite> sites) {
    static constexpr std::array<SiteKind, 7> kOrder = {SiteKind::Bombsite, SiteKind::Flag,    SiteKind::Capture,
                                                       SiteKind::Hostage,  SiteKind::Rescue,  SiteKind::Buyzone,
                                                       SiteKind::Place};
    for (const SiteKind kind : kOrder) {
        std::size_t count = 0;
        std::string labels;
        for (const IrSite& site : sites) {
            if (site.kind != kind) continue;
            if (count++ != 0) labels += ", ";
            labels += site.team ? fmt::format("{} ({})", site.name, *site.team) : site.name;
        }
        if (count != 0) stats.notes.push_back(fmt::format("{} {} boxes: {}", count, site_kind_name(kind), labels));
    }
}

std::optional<IwGameObject> iw_game_object(const IrEntity& entity) {
    const auto object = entity_get(entity, "script_gameobjectname");
    if (!object) return std::nullopt;
    const std::string_view name = trim_unicode_space(*object);
    const std::string_view target = trim_unicode_space(entity_get(entity, "targetname").value_or(std::string_view{}));

    if (name == "ctf") {
        if (target == "ctf_zone_axis") return IwGameObject{"blue", "blue", SiteKind::Flag};
        if (target == "ctf_zone_allies") return IwGameObject{"red", "red", SiteKind::Flag};
        return std::nullopt;
    }
    if (name == "bombzone") {
        const auto label = entity_get(entity, "script_label");
        if (!label) return std::nullopt;
        std::string_view rest = trim_unicode_space(*label);
        while (!rest.empty() && rest.front() == '_') rest.remove_prefix(1);
        if (rest.empty()) return IwGameObject{std::string(target), std::nullopt, SiteKind::Bombsite};
        std::string upper(rest);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return IwGameObject{std::move(upper), std::nullopt, SiteKind::Bombsite};
    }
    return std::nullopt;
}

}  // namespace zemt::bake
