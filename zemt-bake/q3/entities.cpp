#include "zemt-bake/q3/entities.hpp"

#include <cmath>
#include <numbers>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/q3/shader_table.hpp"

namespace zemt::bake::q3 {

namespace {

constexpr GameTypes kAllGameTypes = 0x7FF;

// A number key: absent when missing, not a number, or not finite.
std::optional<float> num(const IrEntity& e, std::string_view key) {
    auto v = entity_f32(e, key);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// A vector key: absent when fewer than three numbers or any is not finite.
std::optional<Vec3f> vec(const IrEntity& e, std::string_view key) {
    auto v = entity_vec3(e, key);
    if (!v) return std::nullopt;
    for (float c : *v)
        if (!std::isfinite(c)) return std::nullopt;
    return v;
}

bool has_key(const IrEntity& e, std::string_view key) { return entity_get(e, key).has_value(); }

std::string_view classname(const IrEntity& e) { return entity_get(e, "classname").value_or(std::string_view{}); }

float positive_or(const IrEntity& e, std::string_view key, float fallback) {
    const auto v = num(e, key);
    return v && *v > 0.0f ? *v : fallback;
}

// "angle", else "ANGLE", else 0.
float angle_of(const IrEntity& e) {
    if (auto a = num(e, "angle")) return *a;
    if (auto a = num(e, "ANGLE")) return *a;
    return 0.0f;
}

// The direction of a map angle in level axes: -1 up, -2 down, else the
// horizontal (cos a, 0, -sin a), normalised; none when it cannot be.
std::optional<Vec3> angle_direction(float angle) {
    if (std::fabs(angle + 1.0f) <= 0.5f) return Vec3{0, 1, 0};
    if (std::fabs(angle + 2.0f) <= 0.5f) return Vec3{0, -1, 0};
    const double r = static_cast<double>(angle) * std::numbers::pi / 180.0;
    const float x = static_cast<float>(std::cos(r)), z = static_cast<float>(-std::sin(r));
    const float f = 1.0f / std::sqrt(x * x + z * z);
    if (!std::isfinite(f) || !(f > 0.0f)) return std::nullopt;
    return Vec3{x * f, 0.0f, z * f};
}

GameTypes game_type_bit(std::uint64_t number) {
    static constexpr GameTypes kBits[12] = {1, 2, 0, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
    return number < 12 ? kBits[number] : 0;
}

}  // namespace

Vec3 level_point(const Vec3f& p) { return {p[0], p[2], -p[1]}; }

Aabb level_box(const MapBox& b) {
    const auto lo = [&](int a) { return std::min(b.mins[a], b.maxs[a]); };
    const auto hi = [&](int a) { return std::max(b.mins[a], b.maxs[a]); };
    return Aabb{{lo(0), lo(2), -hi(1)}, {hi(0), hi(2), -lo(1)}};
}

std::uint32_t entity_flags_u32(const IrEntity& e, std::string_view key) {
    const auto v = entity_f32(e, key);
    return v ? f32_to_u32_saturating(*v) : 0;
}

std::optional<GameTypes> parse_game_types(std::string_view text) {
    const std::string_view t = trim_unicode_space(text);
    if (t.empty()) return std::nullopt;
    GameTypes bits = 0;
    bool spaced = t.find(',') != std::string_view::npos;
    for (std::size_t i = 0; i < t.size() && !spaced; ++i)
        if (unicode_space_at(t, i) != 0) spaced = true;
    if (spaced) {
        std::size_t start = 0;
        while (start <= t.size()) {
            std::size_t end = t.find_first_of(", \t", start);
            if (end == std::string_view::npos) end = t.size();
            std::string_view piece = t.substr(start, end - start);
            start = end + 1;
            if (piece.empty()) continue;
            if (piece.front() == '+') piece.remove_prefix(1);
            if (piece.empty()) return std::nullopt;
            std::uint64_t value = 0;
            for (char c : piece) {
                if (c < '0' || c > '9') return std::nullopt;
                value = value >= 100 ? 100 : value * 10 + static_cast<std::uint64_t>(c - '0');
            }
            bits |= game_type_bit(value);
        }
    } else {
        for (char c : t) {
            if (c < '0' || c > '9') return std::nullopt;
            bits |= game_type_bit(static_cast<std::uint64_t>(c - '0'));
        }
    }
    if (bits == 0) return std::nullopt;
    return bits;
}

std::optional<GameTypes> entity_match_types(const IrEntity& e) {
    if (auto v = entity_get(e, "gametype")) return parse_game_types(*v);
    if (auto v = entity_get(e, "g_gametype")) return parse_game_types(*v);
    return std::nullopt;
}

std::optional<GameTypes> entity_game_types(const IrEntity& e) {
    if (auto set = entity_match_types(e)) return set;
    if (auto v = entity_get(e, "gamemode_open"))
        if (auto open = parse_game_types(*v)) return ~*open & kAllGameTypes;
    return std::nullopt;
}

TargetsIndex index_targetnames(const std::vector<IrEntity>& entities) {
    TargetsIndex index;
    for (std::size_t i = 0; i < entities.size(); ++i)
        if (auto name = entity_get(entities[i], "targetname")) index.try_emplace(std::string(*name), i);
    return index;
}

namespace {

const IrEntity* lookup(const TargetsIndex& index, const std::vector<IrEntity>& entities, const IrEntity& e) {
    const auto target = entity_get(e, "target");
    if (!target || index.empty()) return nullptr;
    const auto it = index.find(std::string(*target));
    if (it == index.end() || it->second >= entities.size()) return nullptr;
    return &entities[it->second];
}

}  // namespace

const IrEntity* resolve_target(const TargetsIndex& index, const std::vector<IrEntity>& entities, const IrEntity& e) {
    const IrEntity* cur = lookup(index, entities, e);
    for (int relays = 0; cur && classname(*cur) == "target_teleporter"; ++relays) {
        if (relays == 3) return nullptr;
        cur = lookup(index, entities, *cur);
    }
    return cur;
}

std::optional<Door> q3_door(const IrEntity& e, const MapBox& box) {
    const auto cls = classname(e);
    Door d;
    if (cls == "func_door") {
        const auto dir = angle_direction(angle_of(e));
        if (!dir) return std::nullopt;
        const Aabb lb = level_box(box);
        const float travel = std::fabs((lb.hi.x - lb.lo.x) * dir->x) + std::fabs((lb.hi.y - lb.lo.y) * dir->y) +
                             std::fabs((lb.hi.z - lb.lo.z) * dir->z) - num(e, "lip").value_or(8.0f);
        if (!(travel > 0.0f)) return std::nullopt;
        d.kind = Slide{*dir, travel};
        d.wait = num(e, "wait").value_or(2.0f);
        d.speed = positive_or(e, "speed", 100.0f);
        d.trigger = d.wait < 0.0f ? DoorTrigger::Use : DoorTrigger::Proximity;
        d.lo = lb.lo;
        d.hi = lb.hi;
        return d;
    }
    if (cls == "func_rotating_door") {
        const auto origin = vec(e, "origin");
        if (!origin) return std::nullopt;
        Swing s;
        s.hinge = level_point(*origin);
        const auto direction = num(e, "direction");
        s.degrees = direction && *direction >= 0.0f ? 90.0f : -90.0f;
        s.axis = {0, 1, 0};
        d.kind = s;
        d.speed = positive_or(e, "speed", 180.0f);
        d.wait = num(e, "wait").value_or(-1.0f);
        d.trigger = DoorTrigger::Use;
        MapBox moved = box;
        for (int a = 0; a < 3; ++a) {
            moved.mins[a] += (*origin)[a];
            moved.maxs[a] += (*origin)[a];
        }
        const Aabb lb = level_box(moved);
        d.lo = lb.lo;
        d.hi = lb.hi;
        return d;
    }
    return std::nullopt;
}

std::optional<Mover> q3_mover(const IrEntity& e, const MapBox& box, const TargetsIndex& index,
                              const std::vector<IrEntity>& entities) {
    const auto cls = classname(e);
    const float wait = num(e, "wait").value_or(0.0f);
    const std::uint32_t flags = entity_flags_u32(e, "spawnflags");
    Mover m;
    const Aabb lb = level_box(box);
    m.lo = lb.lo;
    m.hi = lb.hi;
    m.trigger = has_key(e, "targetname") ? DoorTrigger::Use : DoorTrigger::Proximity;
    m.start = MoverStart::Running;
    if (cls == "func_plat") {
        const float lip = num(e, "lip").value_or(8.0f);
        float height = 0.0f;
        if (auto h = num(e, "height"); h && *h > 0.0f)
            height = *h;
        else
            height = std::max(box.maxs[2] - box.mins[2] - lip, 0.0f);
        if (!(height > 0.0f)) return std::nullopt;
        const float speed = positive_or(e, "speed", 200.0f);
        m.kind = MoverKind::Plat;
        m.path = {PathPoint{{0, 0, 0}, wait, 0.0f}, PathPoint{{0, -height, 0}, 0.0f, speed}};
        m.start = MoverStart::Idle;
        return m;
    }
    if (cls == "func_bobbing") {
        float height = 32.0f;
        if (auto h = num(e, "height"); h && *h != 0.0f) height = *h;
        Vec3 offset{0, height, 0};
        if (flags & 4)
            offset = {height, 0, 0};
        else if (flags & 8)
            offset = {0, 0, -height};
        m.kind = MoverKind::Bob;
        m.path = {PathPoint{{0, 0, 0}, wait, 0.0f}, PathPoint{offset, 0.0f, positive_or(e, "speed", 200.0f)}};
        return m;
    }
    if (cls == "func_rotating") {
        Vec3 axis{0, 1, 0};
        if (flags & 4)
            axis = {1, 0, 0};
        else if (flags & 8)
            axis = {0, 0, -1};
        const float speed = positive_or(e, "speed", 100.0f);
        m.kind = MoverKind::Spin;
        m.spin = {axis.x * speed, axis.y * speed, axis.z * speed};
        m.path = {PathPoint{{0, 0, 0}, wait, 0.0f}};
        return m;
    }
    if (cls == "func_train") {
        const IrEntity* first = lookup(index, entities, e);
        if (!first) return std::nullopt;
        const auto first_origin = vec(*first, "origin");
        if (!first_origin) return std::nullopt;
        const float train_speed = positive_or(e, "speed", 100.0f);
        const IrEntity* corner = first;
        while (corner && m.path.size() < 64) {
            const auto o = vec(*corner, "origin");
            if (!o) break;
            const Vec3f d{(*o)[0] - (*first_origin)[0], (*o)[1] - (*first_origin)[1], (*o)[2] - (*first_origin)[2]};
            m.path.push_back(PathPoint{level_point(d), num(*corner, "wait").value_or(0.0f),
                                       positive_or(*corner, "speed", train_speed)});
            corner = lookup(index, entities, *corner);
            if (corner == first) break;
        }
        if (m.path.size() < 2) return std::nullopt;
        m.kind = MoverKind::Train;
        return m;
    }
    return std::nullopt;
}

std::optional<Trigger> q3_trigger(const IrEntity& e, const MapBox& box, const TargetsIndex& index,
                                  const std::vector<IrEntity>& entities, std::vector<TeleportDest>& dests,
                                  float gravity) {
    const auto cls = classname(e);
    Trigger t;
    const Aabb lb = level_box(box);
    t.lo = lb.lo;
    t.hi = lb.hi;
    if (cls == "trigger_teleport") {
        const IrEntity* dest = resolve_target(index, entities, e);
        if (!dest) return std::nullopt;
        const auto origin = vec(*dest, "origin");
        if (!origin) return std::nullopt;
        float yaw = -90.0f;
        if (auto a = num(*dest, "angle"))
            yaw = *a > -0.5f ? *a - 90.0f : -90.0f;
        else if (auto as = vec(*dest, "angles"))
            yaw = (*as)[1] > -0.5f ? (*as)[1] - 90.0f : -90.0f;
        dests.push_back(TeleportDest{level_point({(*origin)[0], (*origin)[1], (*origin)[2] - 24.0f}), yaw});
        t.kind = Teleport{static_cast<std::uint32_t>(dests.size() - 1)};
        return t;
    }
    if (cls == "trigger_push") {
        const IrEntity* target = resolve_target(index, entities, e);
        const auto to = target ? vec(*target, "origin") : std::nullopt;
        if (to) {
            const float cx = (box.mins[0] + box.maxs[0]) * 0.5f, cy = (box.mins[1] + box.maxs[1]) * 0.5f,
                        cz = (box.mins[2] + box.maxs[2]) * 0.5f;
            const float h = (*to)[2] - cz;
            if (!(h > 0.0f)) return std::nullopt;
            const float t2 = h / (0.5f * gravity);
            if (!std::isfinite(t2) || !(t2 > 0.0f)) return std::nullopt;
            const float time = std::sqrt(t2);
            const float dx = (*to)[0] - cx, dy = (*to)[1] - cy;
            Vec3 v{0, gravity * time, 0};
            if (dx != 0.0f || dy != 0.0f) {
                v.x = dx / time;
                v.z = -dy / time;
            }
            t.kind = Push{v};
            return t;
        }
        const auto speed = num(e, "speed");
        if (!speed || !(*speed > 0.0f)) return std::nullopt;
        float pitch = 0.0f, yaw = 0.0f;
        if (auto as = vec(e, "angles")) {
            pitch = (*as)[0];
            yaw = (*as)[1];
        } else if (auto a = num(e, "angle")) {
            yaw = *a;
        } else {
            return std::nullopt;
        }
        Vec3 dir;
        if (std::fabs(yaw + 1.0f) <= 0.5f) {
            dir = {0, 1, 0};
        } else if (std::fabs(yaw + 2.0f) <= 0.5f) {
            dir = {0, -1, 0};
        } else {
            const double y = static_cast<double>(yaw) * std::numbers::pi / 180.0;
            const double p = static_cast<double>(pitch) * std::numbers::pi / 180.0;
            dir = {static_cast<float>(std::cos(y) * std::cos(p)), static_cast<float>(-std::sin(p)),
                   static_cast<float>(-std::sin(y) * std::cos(p))};
        }
        t.kind = Push{Vec3{dir.x * *speed, dir.y * *speed, dir.z * *speed}};
        return t;
    }
    return std::nullopt;
}

std::vector<Use> q3_button_uses(const std::vector<ButtonEntity>& buttons, const UseNames& names,
                                std::map<std::string, std::uint64_t>& dropped) {
    std::vector<Use> out;
    const auto is_target = [](std::string_view key) {
        if (key.size() != 6) return false;
        for (std::size_t i = 0; i < 6; ++i) {
            char c = key[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != "target"[i]) return false;
        }
        return true;
    };
    for (const auto& b : buttons) {
        const IrEntity& e = *b.entity;
        Use u;
        const auto add = [&](const std::string& value) {
            if (auto it = names.find(value); it != names.end()) u.targets.push_back(it->second);
        };
        for (const auto& [key, value] : e.keys)
            if (is_target(key)) add(value);
        for (const auto& [key, value] : e.repeated)
            if (is_target(key)) add(value);
        if (u.targets.empty()) {
            ++dropped["func_button (nothing to aim at)"];
            continue;
        }
        const Vec3 dir = angle_direction(angle_of(e)).value_or(Vec3{0, 0, 0});
        u.look = {-dir.x, -dir.y, -dir.z};
        const auto wait = num(e, "wait");
        u.once = wait && *wait < 0.0f;
        if (auto only = entity_get(e, "only")) u.team = ascii_lower(trim_unicode_space(*only));
        u.gametypes = entity_match_types(e);
        const Aabb lb = level_box(b.box);
        u.lo = lb.lo;
        u.hi = lb.hi;
        u.reach = 64.0f;
        u.hold = 0.0f;
        u.kind = UseKind::Button;
        out.push_back(std::move(u));
    }
    return out;
}

std::optional<Spawn> q3_spawn(const IrEntity& e) {
    const auto cls = classname(e);
    Spawn s;
    if (cls == "info_player_deathmatch")
        s.kind = SpawnKind::Deathmatch;
    else if (cls == "info_player_start")
        s.kind = SpawnKind::Start;
    else if (cls == "info_ut_spawn")
        s.kind = SpawnKind::UrbanTerror;
    else
        return std::nullopt;
    const auto origin = vec(e, "origin");
    if (!origin) return std::nullopt;
    s.pos = level_point({(*origin)[0], (*origin)[1], (*origin)[2] - 24.0f});
    if (auto a = num(e, "angle"))
        s.yaw = *a - 90.0f;
    else if (auto as = vec(e, "angles"))
        s.yaw = (*as)[1] - 90.0f;
    else
        s.yaw = -90.0f;
    if (auto team = entity_get(e, "team")) s.team = std::string(*team);
    s.gametypes = entity_match_types(e);
    return s;
}

std::optional<IrSite> q3_site(const IrEntity& e) {
    const auto cls = classname(e);
    IrSite site;
    float half = 16.0f, height = 32.0f;
    std::optional<std::string> label;
    if (cls == "info_ut_bombsite") {
        site.kind = SiteKind::Bombsite;
        half = positive_or(e, "range", 64.0f);
        height = 56.0f;
    } else if (cls == "team_CTF_redflag") {
        site.kind = SiteKind::Flag;
        label = "red";
    } else if (cls == "team_CTF_blueflag") {
        site.kind = SiteKind::Flag;
        label = "blue";
    } else if (cls == "team_CAH_capturepoint") {
        site.kind = SiteKind::Capture;
    } else {
        return std::nullopt;
    }
    const auto origin = vec(e, "origin");
    if (!origin) return std::nullopt;
    const float x = (*origin)[0], y = (*origin)[1], z = (*origin)[2];
    site.lo = {x - half, z - 24.0f, -y - half};
    site.hi = {x + half, z - 24.0f + height, -y + half};
    if (auto name = entity_get(e, "targetname"))
        site.name = std::string(*name);
    else if (label)
        site.name = *label;
    site.team = label;
    site.gametypes = entity_match_types(e);
    return site;
}

}  // namespace zemt::bake::q3
