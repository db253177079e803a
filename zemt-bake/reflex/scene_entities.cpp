// The "entities" stage: placed entities become spawns, pickups with their
// flag sites, teleporters and jump pads with their trigger boxes, volumes
// with their boxes as keys, point lights and the entity list.

#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/reflex/keys.hpp"
#include "zemt-bake/reflex/scene_build.hpp"

namespace zemt::bake::reflex {

namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string>>;

Vec3f placed(const Vec3f& p) { return {p[0], p[1], -p[2]}; }
Vec3 entity_level_vec(const Vec3f& p) { return Vec3{p[0], p[1], p[2]}; }

std::optional<float> number(const ReflexEntity& e, std::string_view key) { return property_number(e, key); }

bool flag(const ReflexEntity& e, std::string_view key) {
    const ReflexProperty* p = find_reflex_property(e, key);
    if (!p) return false;
    if (const auto* v = std::get_if<bool>(&p->value)) return *v;
    if (const auto* i = std::get_if<std::int64_t>(&p->value)) return *i != 0;
    return false;
}

const std::string* name_value(const ReflexEntity& e, std::string_view key) {
    const ReflexProperty* p = find_reflex_property(e, key);
    return p ? std::get_if<std::string>(&p->value) : nullptr;
}

// The box of every brush vertex of the entity, placed; none without one.
std::optional<std::pair<Vec3f, Vec3f>> brush_box(const PlacedReflexEntity& e) {
    std::optional<std::pair<Vec3f, Vec3f>> box;
    for (const ReflexBrush& brush : e.brushes)
        for (const Vec3f& v : brush.vertices) {
            const Vec3f p = placed(v);
            if (!box) {
                box.emplace(p, p);
                continue;
            }
            for (std::size_t k = 0; k < 3; ++k) {
                box->first[k] = std::min(box->first[k], p[k]);
                box->second[k] = std::max(box->second[k], p[k]);
            }
        }
    return box;
}

std::string item_of(const ReflexEntity& e) {
    const ReflexProperty* p = find_reflex_property(e, "pickupType");
    if (!p) return "unknown";
    if (const auto* i = std::get_if<std::int64_t>(&p->value)) return std::string(reflex_item_name(*i));
    if (const auto* f = std::get_if<float>(&p->value))
        return std::string(reflex_item_name(platform::saturating_cast<std::int64_t>(*f)));
    return "unknown";
}

void add_pickup(ReflexBuild& b, const PlacedReflexEntity& e) {
    const std::string item = item_of(e.entity);
    if (item == "flag_team_a" || item == "flag_team_b") {
        const std::string team = item == "flag_team_a" ? "red" : "blue";
        const Vec3f p = placed(e.position);
        IrSite site;
        site.name = team;
        site.team = team;
        site.kind = SiteKind::Flag;
        site.lo = Vec3{p[0] - 16.0f, p[1], p[2] - 16.0f};
        site.hi = Vec3{p[0] + 16.0f, p[1] + 32.0f, p[2] + 16.0f};
        b.sites.push_back(std::move(site));
    }
    const Pairs extra{{"item", item}};
    b.entities.push_back(reflex_entity_keys(e, extra));
}

void add_spawn(ReflexBuild& b, const PlacedReflexEntity& e) {
    Spawn s;
    s.pos = entity_level_vec(placed(e.position));
    s.yaw = reflex_heading(e.rotation);
    if (flag(e.entity, "teamA")) {
        s.team = "red";
    } else if (flag(e.entity, "teamB")) {
        s.team = "blue";
    }
    s.kind = s.team ? SpawnKind::Team : SpawnKind::Deathmatch;
    b.spawns.push_back(std::move(s));
    b.entities.push_back(reflex_entity_keys(e));
}

void add_point_light(ReflexBuild& b, const PlacedReflexEntity& e) {
    std::array<float, 3> colour{1.0f, 1.0f, 1.0f};
    if (const ReflexProperty* p = find_reflex_property(e.entity, "color"))
        if (const auto* c = std::get_if<ReflexColour>(&p->value)) colour = reflex_colour_linear(c->bits);
    const float far = std::max(number(e.entity, "farAttenuation").value_or(256.0f), 8.0f);
    const float near = number(e.entity, "nearAttenuation").value_or(8.0f);
    PunctualLight light;
    light.pos = entity_level_vec(placed(e.position));
    light.color = Vec3{colour[0], colour[1], colour[2]};
    light.intensity = number(e.entity, "intensity").value_or(1.0f);
    light.radius = far;
    light.shape = PointLight{};
    light.falloff = SourceQuadratic{std::min(0.99f, std::max(0.0f, near / std::max(far, 0.001f))), 0, 0, 0, 0};
    b.lights.push_back(light);
}

void add_volume(ReflexBuild& b, const PlacedReflexEntity& e) {
    Pairs extra;
    if (const auto box = brush_box(e)) {
        extra.emplace_back("lo", reflex_value_text(box->first));
        extra.emplace_back("hi", reflex_value_text(box->second));
    }
    b.entities.push_back(reflex_entity_keys(e, extra));
}

void add_pad(ReflexBuild& b, const PlacedReflexEntity& e,
             const std::unordered_map<std::string, const PlacedReflexEntity*>& targets) {
    const std::string type = ascii_lower(e.kind);
    const auto box = brush_box(e);
    if (!box) {
        b.report.dropped_entities[type + " (no brushes)"] += 1;
        return;
    }
    const PlacedReflexEntity* target = nullptr;
    if (const std::string* name = name_value(e.entity, "target"))
        if (const auto it = targets.find(ascii_lower(*name)); it != targets.end()) target = it->second;
    if (!target) {
        b.report.dropped_entities[type + " (no target)"] += 1;
        b.entities.push_back(reflex_entity_keys(e));
        return;
    }
    const Vec3f t = placed(target->position);
    Trigger trigger;
    trigger.lo = entity_level_vec(box->first);
    trigger.hi = entity_level_vec(box->second);
    if (e.kind == "Teleporter") {
        b.teleport_dests.push_back(TeleportDest{entity_level_vec(t), reflex_heading(target->rotation)});
        trigger.kind = Teleport{static_cast<std::uint32_t>(b.teleport_dests.size() - 1)};
        b.triggers.push_back(std::move(trigger));
        return;
    }
    const std::optional<Vec3f> v = reflex_jump_velocity(t, box->first, box->second, b.options.gravity);
    if (!v) {
        b.report.dropped_entities["jumppad (no solution)"] += 1;
        return;
    }
    trigger.kind = Push{entity_level_vec(*v)};
    b.triggers.push_back(std::move(trigger));
}

}  // namespace

std::string_view reflex_item_name(std::int64_t item) {
    switch (item) {
        case 0: return "weapon_burstgun";
        case 1: return "weapon_shotgun";
        case 2: return "weapon_grenadelauncher";
        case 3: return "weapon_plasmarifle";
        case 4: return "weapon_rocketlauncher";
        case 5: return "weapon_ioncannon";
        case 6: return "weapon_boltrifle";
        case 7: return "weapon_stakelauncher";
        case 8: return "weapon_grapplinghook";
        case 20: return "ammo_burstgun";
        case 21: return "ammo_shotgun";
        case 22: return "ammo_grenadelauncher";
        case 23: return "ammo_plasmarifle";
        case 24: return "ammo_rocketlauncher";
        case 25: return "ammo_ioncannon";
        case 26: return "ammo_boltrifle";
        case 40: return "health_5";
        case 41: return "health_25";
        case 42: return "health_50";
        case 43: return "health_100";
        case 50: return "armor_5";
        case 51: return "armor_50";
        case 52: return "armor_100";
        case 53: return "armor_150";
        case 60: return "powerup_carnage";
        case 61: return "powerup_regen";
        case 62: return "powerup_resist";
        case 70: return "flag_team_a";
        case 71: return "flag_team_b";
        case 80: return "training_token";
        default: return "unknown";
    }
}

std::optional<Vec3f> reflex_jump_velocity(const Vec3f& target, const Vec3f& lo, const Vec3f& hi, float g) {
    if (!(g > 0.0f)) return std::nullopt;
    const float dy = target[1] - (lo[1] + hi[1]) / 2.0f;
    const float dx = target[0] - (lo[0] + hi[0]) / 2.0f;
    const float dz = target[2] - (lo[2] + hi[2]) / 2.0f;
    const auto bad = [](float t) { return t == 0.0f || !std::isfinite(t); };
    float t = 0.0f, vy = 0.0f;
    if (dy > 0.0f) {
        const float q = dy / (g / 2.0f);
        t = std::sqrt(q);
        if (q == 0.0f || bad(t)) return std::nullopt;
        vy = g * t;
    } else {
        const float d = std::sqrt(dx * dx + dz * dz);
        vy = std::sqrt(std::max(d / 4.0f, 48.0f) * 2.0f * g);
        t = (vy + std::sqrt(vy * vy - 2.0f * g * dy)) / g;
        if (bad(t)) return std::nullopt;
    }
    return Vec3f{dx / t, vy, dz / t};
}

void add_reflex_entities(ReflexBuild& b, std::span<const PlacedReflexEntity> entities) {
    std::unordered_map<std::string, const PlacedReflexEntity*> targets;
    for (const PlacedReflexEntity& e : entities) {
        if (e.kind != "Target") continue;
        if (const std::string* name = name_value(e.entity, "name")) targets[ascii_lower(*name)] = &e;
    }
    for (const PlacedReflexEntity& e : entities) {
        const std::string& type = e.kind;
        if (type == "Pickup") {
            add_pickup(b, e);
        } else if (type == "Effect") {
            b.effects.push_back(&e);
        } else if (type == "Target") {
            b.entities.push_back(reflex_entity_keys(e));
        } else if (type == "PlayerSpawn") {
            add_spawn(b, e);
        } else if (type == "PointLight") {
            add_point_light(b, e);
        } else if (type == "RaceStart" || type == "RaceFinish" || type == "TriggerVolume") {
            add_volume(b, e);
        } else if (type == "Teleporter" || type == "JumpPad") {
            add_pad(b, e, targets);
        } else {
            b.report.dropped_entities[ascii_lower(type)] += 1;
            b.entities.push_back(reflex_entity_keys(e));
        }
    }
}

}  // namespace zemt::bake::reflex
