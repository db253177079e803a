// The view's element words.

#include "zemt-app/view/hover_text.hpp"

#include <variant>

#include <fmt/format.h>

#include "zemt-bake/assemble/assemble_colliders.hpp"
#include "zemt-bake/bake/spawn_fixups.hpp"
#include "zemt-diag/dump.hpp"

namespace zemt::app::view {

namespace {

// The detail of the target after the two blanks; empty when its list has
// no such entry.
std::string target_detail(const LevelIndex& index, const diag::Findings* findings, const Target& t) {
    using namespace target_tag;
    const diag::DiagLevel& d = index.diag;
    const std::size_t i = t.index();
    const std::string sep(kHoverSeparator);
    switch (t.tag()) {
        case kCollider:
            return i < d.colliders.size() ? collider_hover_text(d.colliders[i].flags, d.colliders[i].kind) : "";
        case kSurface:
            return i < d.batches.size() ? surface_hover_text(d.materials, d.batches[i].material) : "";
        case kMaterial:
            return "material" + sep + (i < d.materials.size() ? d.materials[i].name : std::string("?"));
        case kTexture: return "texture";
        case kBreakable: return "breakable";
        case kDoor: return "door";
        case kTrigger: return i < d.triggers.size() ? trigger_hover_text(d.triggers[i].kind) : "";
        case kTeleport: return "teleport destination";
        case kSpawn: return i < d.spawns.size() ? spawn_hover_text(d.spawns[i]) : "";
        case kEntity: return i < d.entities.size() ? entity_hover_text(d.entities[i]) : "";
        case kLight: return "light";
        case kSection: return "section";
        case kProp: {
            if (i >= d.props.props.size()) return "";
            const std::size_t m = d.props.props[i].model;
            return m < d.props.models.size() ? "prop" + sep + d.props.models[m].name : "";
        }
        case kSite:
            return i < d.sites.size()
                       ? "site" + sep + std::string(site_kind_name(d.sites[i].kind)) + " " + d.sites[i].name
                       : "";
        case kHurt: return i < d.hurt_volumes.size() ? "hurt volume" + sep + d.hurt_volumes[i].name : "";
        case kLadder: return "ladder";
        case kUse: return "use volume";
        case kRide: return "ride";
        case kReflectionProbe: return "reflection probe";
        case kCamera: return i < index.cameras.size() ? "camera" + sep + index.cameras[i].name : "";
        case kProblem:
            return findings && i < findings->findings.size()
                       ? "problem" + sep + std::string(findings->findings[i].id)
                       : "";
        default: return "";
    }
}

}  // namespace

std::string collider_hover_text(std::uint32_t flags, ColliderKind kind) {
    return fmt::format("collider{}{} {}", kHoverSeparator, bake::collider_kind_name(kind),
                       diag::collider_flag_names(flags));
}

std::string spawn_hover_text(const Spawn& spawn) {
    std::string s = fmt::format("spawn{}{}", kHoverSeparator, bake::spawn_kind_name(spawn.kind));
    if (spawn.team) {
        s += ' ';
        s += *spawn.team;
    }
    return s;
}

std::string trigger_hover_text(const TriggerKind& kind) {
    return fmt::format("trigger{}{}", kHoverSeparator, std::holds_alternative<Teleport>(kind) ? "teleport" : "push");
}

std::string entity_hover_text(const Entity& entity) {
    std::string s = fmt::format("entity{}{}", kHoverSeparator, entity.classname);
    for (const KeyValue& kv : entity.keys) {
        if (kv.key != "targetname") continue;
        s += " \"";
        s += kv.value;
        s += '"';
        break;
    }
    return s;
}

std::string surface_hover_text(std::span<const Material> materials, std::uint32_t material) {
    return fmt::format("surface{}{}", kHoverSeparator, material < materials.size() ? materials[material].name : "?");
}

std::string target_label(const LevelIndex& index, const diag::Findings* findings, const Target& target) {
    return target_short_name(target) + "  " + target_detail(index, findings, target);
}

}  // namespace zemt::app::view
