#include "zemt-bake/source/entities.hpp"

#include <cmath>
#include <numbers>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::source {

std::optional<std::string_view> entity_text(const IrEntity& entity, std::string_view key) {
    const auto v = entity_get(entity, key);
    if (!v) return std::nullopt;
    return trim_unicode_space(*v);
}

std::string_view entity_class(const IrEntity& entity) {
    return entity_text(entity, "classname").value_or(std::string_view{});
}

std::optional<float> source_number(const IrEntity& entity, std::string_view key) {
    const auto v = entity_f32(entity, key);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<Vec3f> source_vector(const IrEntity& entity, std::string_view key) {
    const auto v = entity_vec3(entity, key);
    if (!v) return std::nullopt;
    for (float c : *v)
        if (!std::isfinite(c)) return std::nullopt;
    return v;
}

std::uint32_t entity_spawnflags(const IrEntity& entity) {
    const auto v = entity_f32(entity, "spawnflags");
    return v ? f32_to_u32_saturating(*v) : 0;
}

Vec3 source_to_level(const Vec3f& p) { return {p[0], p[2], -p[1]}; }

Vec3 source_angles_direction(const Vec3f& angles) {
    constexpr float kRad = std::numbers::pi_v<float> / 180.0f;
    const float pitch = angles[0] * kRad, yaw = angles[1] * kRad;
    return {std::cos(yaw) * std::cos(pitch), -std::sin(pitch), -std::sin(yaw) * std::cos(pitch)};
}

Aabb source_box_to_level(const Vec3f& mins, const Vec3f& maxs) {
    return {{mins[0], mins[2], -maxs[1]}, {maxs[0], maxs[2], -mins[1]}};
}

namespace {

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

float positive_or(std::optional<float> v, float fallback) { return v && *v > 0.0f ? *v : fallback; }

// The normalised direction of the "movedir" angles (missing: all zero, +x);
// none when its length is zero or not a normal number.
std::optional<Vec3> movedir(const IrEntity& entity) {
    const Vec3 d = source_angles_direction(source_vector(entity, "movedir").value_or(Vec3f{0, 0, 0}));
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!std::isnormal(len)) return std::nullopt;
    return scale(d, 1.0f / len);
}

}  // namespace

std::optional<Door> door_from_brush_entity(const IrEntity& entity, const Vec3f& mins, const Vec3f& maxs) {
    const std::string_view cls = entity_class(entity);
    const std::uint32_t flags = entity_spawnflags(entity);
    const Aabb box = source_box_to_level(mins, maxs);
    Door door;
    if (cls == "func_door_rotating") {
        const auto origin = source_vector(entity, "origin");
        if (!origin) return std::nullopt;
        const Vec3 hinge = source_to_level(*origin);
        float degrees = source_number(entity, "distance").value_or(90.0f);
        if (flags & 2u) degrees = -degrees;
        door.kind = Swing{hinge, degrees, Vec3{0.0f, 1.0f, 0.0f}};
        door.speed = positive_or(source_number(entity, "speed"), 100.0f);
        door.wait = source_number(entity, "wait").value_or(4.0f);
        door.trigger = DoorTrigger::Use;
        door.lo = add(box.lo, hinge);
        door.hi = add(box.hi, hinge);
        return door;
    }
    if (cls == "func_door") {
        const auto dir = movedir(entity);
        if (!dir) return std::nullopt;
        const float lip = source_number(entity, "lip").value_or(8.0f);
        const Vec3 size{box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z};
        const float distance =
            std::fabs(size.x * dir->x) + std::fabs(size.y * dir->y) + std::fabs(size.z * dir->z) - lip;
        if (!(distance > 0.0f)) return std::nullopt;
        door.kind = Slide{*dir, distance};
        door.wait = source_number(entity, "wait").value_or(4.0f);
        door.trigger = (flags & 1024u) || (flags & 256u) || door.wait < 0.0f ? DoorTrigger::Use : DoorTrigger::Proximity;
        door.speed = positive_or(source_number(entity, "speed"), 100.0f);
        door.lo = box.lo;
        door.hi = box.hi;
        return door;
    }
    return std::nullopt;
}

std::optional<Mover> mover_from_brush_entity(const IrEntity& entity, const Vec3f& mins, const Vec3f& maxs,
                                             const Vec3& origin) {
    const std::string_view cls = entity_class(entity);
    const std::uint32_t flags = entity_spawnflags(entity);
    const float wait = source_number(entity, "wait").value_or(0.0f);
    Mover mover;
    if (cls == "func_rotating") {
        float speed = 100.0f;
        if (const auto max_speed = source_number(entity, "maxspeed"))
            speed = *max_speed > 0.0f ? *max_speed : 100.0f;
        else
            speed = positive_or(source_number(entity, "speed"), 100.0f);
        const Vec3 axis = (flags & 4u) ? Vec3{1, 0, 0} : (flags & 8u) ? Vec3{0, 0, -1} : Vec3{0, 1, 0};
        const float sign = (flags & 2u) ? -1.0f : 1.0f;
        mover.kind = MoverKind::Spin;
        mover.path = {PathPoint{Vec3{}, wait, 0.0f}};
        mover.spin = scale(axis, sign * speed);
        mover.start = (flags & 1u) ? MoverStart::Running : MoverStart::Idle;
    } else if (cls == "func_movelinear") {
        const auto dir = movedir(entity);
        const auto distance = source_number(entity, "movedistance");
        if (!distance || !(*distance > 0.0f)) return std::nullopt;
        if (!dir) return std::nullopt;
        const float speed = positive_or(source_number(entity, "speed"), 100.0f);
        const auto start = source_number(entity, "startposition");
        mover.kind = MoverKind::Bob;
        mover.path = {PathPoint{Vec3{}, wait, 0.0f}, PathPoint{scale(*dir, *distance), 0.0f, speed}};
        mover.start = start && *start > 0.5f ? MoverStart::Paused : MoverStart::Idle;
    } else {
        return std::nullopt;
    }
    mover.trigger = DoorTrigger::Use;
    const Aabb box = source_box_to_level(mins, maxs);
    mover.lo = add(box.lo, origin);
    mover.hi = add(box.hi, origin);
    return mover;
}

namespace {

bool reads(const IrEntity& entity, std::string_view key, std::string_view want) {
    return entity_text(entity, key) == std::optional<std::string_view>(want);
}

}  // namespace

std::optional<Spawn> source_spawn_from_entity(const IrEntity& entity) {
    if (const auto enabled = entity_text(entity, "enabled"); enabled && (*enabled == "0" || ascii_iequal(*enabled, "false")))
        return std::nullopt;
    const std::string_view cls = entity_class(entity);
    Spawn spawn;
    if (cls == "info_player_counterterrorist") {
        spawn.kind = SpawnKind::Team;
        spawn.team = "ct";
    } else if (cls == "info_player_terrorist") {
        spawn.kind = SpawnKind::Team;
        spawn.team = "t";
    } else if (cls == "info_player_teamspawn") {
        if (reads(entity, "StartDisabled", "1")) return std::nullopt;
        spawn.kind = SpawnKind::Team;
        spawn.team = reads(entity, "TeamNum", "3") ? "blue" : "red";
    } else if (cls == "info_team_spawn") {
        if (reads(entity, "startdisabled", "1")) return std::nullopt;
        if (reads(entity, "teamnumber", "1")) {
            spawn.kind = SpawnKind::Team;
            spawn.team = "amber";
        } else if (reads(entity, "teamnumber", "2")) {
            spawn.kind = SpawnKind::Team;
            spawn.team = "sapphire";
        } else {
            spawn.kind = SpawnKind::Start;
        }
    } else if (cls == "info_player_start") {
        spawn.kind = SpawnKind::Start;
    } else if (cls == "info_player_deathmatch" || cls == "info_deathmatch_spawn") {
        spawn.kind = SpawnKind::Deathmatch;
    } else {
        return std::nullopt;
    }
    const auto origin = entity_vec3(entity, "origin");
    if (!origin) return std::nullopt;
    spawn.pos = source_to_level(*origin);
    const auto angles = entity_vec3(entity, "angles");
    spawn.yaw = angles ? (*angles)[1] - 90.0f : -90.0f;
    return spawn;
}

std::optional<std::string_view> entity_team_num(const IrEntity& entity) {
    const auto team = entity_text(entity, "TeamNum");
    if (team == std::optional<std::string_view>("3")) return "blue";
    if (team == std::optional<std::string_view>("2")) return "red";
    return std::nullopt;
}

std::optional<IrSite> point_site_from_entity(const IrEntity& entity) {
    const std::string_view cls = entity_class(entity);
    float half = 0;
    std::optional<std::string_view> team;
    IrSite site;
    if (cls == "info_hostage_spawn" || cls == "hostage_entity") {
        site.kind = SiteKind::Hostage;
        half = 36.0f;
    } else if (cls == "item_teamflag") {
        site.kind = SiteKind::Flag;
        half = 16.0f;
        team = entity_team_num(entity);
    } else {
        return std::nullopt;
    }
    const auto origin = entity_vec3(entity, "origin");
    if (!origin) return std::nullopt;
    const auto name = entity_text(entity, "targetname");
    if (name && !name->empty())
        site.name = std::string(*name);
    else if (team)
        site.name = std::string(*team);
    if (team) site.team = std::string(*team);
    const auto [x, y, z] = *origin;
    site.lo = {x - 16.0f, z, -y - 16.0f};
    site.hi = {x + 16.0f, z + 2.0f * half, -y + 16.0f};
    return site;
}

std::vector<Spawn> collect_entity_spawns(std::span<const IrEntity> entities) {
    std::vector<Spawn> out;
    for (const IrEntity& e : entities)
        if (auto s = source_spawn_from_entity(e)) out.push_back(std::move(*s));
    return out;
}

std::vector<IrSite> collect_point_sites(std::span<const IrEntity> entities) {
    std::vector<IrSite> out;
    for (const IrEntity& e : entities)
        if (auto s = point_site_from_entity(e)) out.push_back(std::move(*s));
    return out;
}

}  // namespace zemt::bake::source
