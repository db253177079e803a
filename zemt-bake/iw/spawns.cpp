#include "zemt-bake/iw/spawns.hpp"

#include <string>
#include <string_view>

#include "zemt-bake/ir/entities.hpp"

namespace zemt::bake::iw {

namespace {

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

std::optional<Spawn> spawn_from_entity(const IrEntity& entity) {
    const std::string_view cls = entity_get(entity, "classname").value_or(std::string_view());
    Spawn s;
    if (cls == "mp_dm_spawn" || cls == "mp_tdm_spawn") {
        s.kind = SpawnKind::Deathmatch;
    } else if (cls == "info_player_start" || cls == "mp_global_intermission") {
        s.kind = SpawnKind::Start;
    } else if (cls.starts_with("mp_") && has(cls, "_spawn")) {
        if (has(cls, "allies") || has(cls, "attacker")) {
            s.kind = SpawnKind::Team, s.team = std::string("allies");
        } else if (has(cls, "axis") || has(cls, "defender")) {
            s.kind = SpawnKind::Team, s.team = std::string("axis");
        } else {
            s.kind = SpawnKind::Deathmatch;
        }
    } else {
        return std::nullopt;
    }
    const std::optional<Vec3f> origin = entity_vec3(entity, "origin");
    if (!origin) return std::nullopt;
    s.pos = Vec3{(*origin)[0], (*origin)[2], -(*origin)[1]};
    if (const auto angle = entity_f32(entity, "angle"))
        s.yaw = *angle - 90.0f;
    else if (const auto angles = entity_vec3(entity, "angles"))
        s.yaw = (*angles)[1] - 90.0f;
    else
        s.yaw = -90.0f;
    return s;
}

}  // namespace zemt::bake::iw
