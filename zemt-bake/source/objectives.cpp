#include "zemt-bake/source/objectives.hpp"

#include <algorithm>
#include <cmath>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/entities.hpp"
#include "zemt-bake/source/round_logic.hpp"

namespace zemt::bake::source {

namespace {

// An unsigned decimal with an optional '+': digits only, no overflow.
std::optional<std::uint64_t> zone_unsigned_decimal(std::string_view s, std::uint64_t max) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string zone_trimmed(const IrEntity& e, std::string_view key) {
    const auto v = entity_get(e, key);
    return v ? std::string(trim_unicode_space(*v)) : std::string();
}

Vec3f zone_level_axes(const Vec3f& p) { return {p[0], p[2], -p[1]}; }

void zone_sort_corners(Vec3f& lo, Vec3f& hi) {
    for (int k = 0; k < 3; ++k)
        if (hi[k] < lo[k]) std::swap(lo[k], hi[k]);
}

}  // namespace

std::optional<std::uint64_t> entity_model(const IrEntity& entity, std::size_t model_count) {
    const auto value = entity_get(entity, "model");
    if (!value || value->size() < 2 || value->front() != '*') return std::nullopt;
    const auto n = zone_unsigned_decimal(value->substr(1), UINT64_MAX);
    if (!n || *n == 0 || *n >= model_count) return std::nullopt;
    return n;
}

std::optional<IrSite> objective_zone_from_entity(const IrEntity& entity, const Vec3f& a, const Vec3f& b) {
    const auto cls = entity_get(entity, "classname");
    if (!cls) return std::nullopt;
    IrSite site;
    if (*cls == "func_bomb_target") {
        site.kind = SiteKind::Bombsite;
        const auto n = zone_unsigned_decimal(zone_trimmed(entity, "bomb_site_designation"), UINT32_MAX);
        if (n && *n <= 25) site.name = std::string(1, static_cast<char>('A' + *n));
        site.gametypes = 1u << 7;
    } else if (*cls == "func_hostage_rescue") {
        site.kind = SiteKind::Rescue;
        site.name = zone_trimmed(entity, "targetname");
    } else if (*cls == "func_capturezone") {
        site.kind = SiteKind::Capture;
        site.name = zone_trimmed(entity, "targetname");
        if (const auto team = entity_team_num(entity)) site.team = std::string(*team);
    } else if (*cls == "func_buyzone") {
        site.kind = SiteKind::Buyzone;
        const std::string team = zone_trimmed(entity, "TeamNum");
        site.name = team == "3" ? "ct" : team == "2" ? "t" : "";
        if (!site.name.empty()) site.team = site.name;
    } else if (*cls == "env_cs_place") {
        site.kind = SiteKind::Place;
        site.name = zone_trimmed(entity, "place_name");
        if (site.name.empty()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    Vec3f lo = a, hi = b;
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(a[k], b[k]);
        hi[k] = std::max(a[k], b[k]);
    }
    site.lo = {lo[0], lo[1], lo[2]};
    site.hi = {hi[0], hi[1], hi[2]};
    return site;
}

std::vector<OpenTrigger> read_source_brush_entities(std::span<const IrEntity> entities,
                                                    std::span<const BspModel> models) {
    std::vector<OpenTrigger> out;
    for (const IrEntity& e : entities) {
        const auto cls = entity_get(e, "classname");
        if (!cls || (*cls != "trigger_once" && *cls != "trigger_multiple")) continue;
        const auto n = entity_model(e, models.size());
        if (!n) continue;
        const BspModel& model = models[static_cast<std::size_t>(*n)];
        const Vec3f origin = zone_level_axes(entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0}));
        Vec3f lo = zone_level_axes(model.mins), hi = zone_level_axes(model.maxs);
        for (int k = 0; k < 3; ++k) {
            lo[k] += origin[k];
            hi[k] += origin[k];
        }
        zone_sort_corners(lo, hi);
        // A box at no place opens nothing.
        bool finite = true;
        for (int k = 0; k < 3; ++k) finite = finite && std::isfinite(lo[k]) && std::isfinite(hi[k]);
        if (!finite) continue;
        const auto filter = entity_get(e, "filtername");
        const std::uint8_t filtered = filter && !trim_unicode_space(*filter).empty() ? 1 : 0;
        for (std::string_view prefix : {"onstarttouch", "ontrigger"})
            for (const auto& [key, value] : entity_pairs_with_prefix(e, prefix)) {
                const auto fields = split_output_fields(value);
                if (fields.size() < 2 || !ascii_iequal(trim_unicode_space(fields[1]), "open")) continue;
                out.push_back({std::string(trim_unicode_space(fields[0])), lo, hi, filtered});
            }
    }
    return out;
}

}  // namespace zemt::bake::source
