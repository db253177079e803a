#include "zemt-bake/apex/entities.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "platform/saturating.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/apex/world.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::apex {

namespace {

std::string_view class_of(const IrEntity& e) { return entity_get(e, "classname").value_or(std::string_view()); }

std::optional<float> number_of(const IrEntity& e, std::string_view key) {
    const auto v = entity_get(e, key);
    if (!v) return std::nullopt;
    return parse_decimal_f32(trim_unicode_space(*v));
}

std::optional<std::uint64_t> digits_u64(std::string_view s, std::uint64_t max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

Vec3 to_level(const Vec3f& p) { return {p[0], p[2], -p[1]}; }

std::int64_t grid_step(std::int64_t k, std::int64_t d) {
    if ((d > 0 && k == std::numeric_limits<std::int64_t>::max()) || (d < 0 && k == std::numeric_limits<std::int64_t>::min()))
        return k;
    return k + d;
}

using GridKey = std::array<std::int64_t, 3>;
struct GridHash {
    std::size_t operator()(const GridKey& k) const {
        std::uint64_t h = std::uint64_t(k[0]) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(k[1]) * 0xC2B2AE3D27D4EB4Full ^
                          std::uint64_t(k[2]) * 0x165667B19E3779F9ull;
        return std::size_t(h ^ (h >> 31));
    }
};

}  // namespace

std::vector<IrEntity> collect_entities(const RbspHeader& header, std::span<const EntityFile> files) {
    std::vector<IrEntity> out;
    for (const EntityFile& f : files) {
        std::vector<IrEntity> more = parse_entity_lump(platform::utf8_lossy(f.bytes));
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    if (const auto lump = rbsp_lump(header, 0)) {
        std::vector<IrEntity> more = parse_entity_lump(platform::utf8_lossy(*lump));
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return out;
}

DynamicProps collect_dynamic_props(std::span<const IrEntity> entities) {
    DynamicProps out;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const IrEntity& e = entities[i];
        const std::string_view cls = class_of(e);
        if (cls != "prop_door" && cls != "prop_script" && cls != "prop_dynamic" && cls != "prop_dynamic_lightweight")
            continue;
        const auto model = entity_get(e, "model");
        if (!model || model->size() < 5 || !model->ends_with(".rmdl")) continue;
        if (const auto d = entity_get(e, "StartDisabled"); d && *d == "1") continue;
        if (model->size() >= 14 && model->starts_with("mdl/creatures/")) {
            ++out.creatures;
            continue;
        }
        const auto origin = entity_vec3(e, "origin");
        if (!origin) continue;
        DynamicProp p;
        p.model = std::string(*model);
        p.entity = std::uint32_t(i);
        p.origin = *origin;
        p.angles = entity_vec3(e, "angles").value_or(Vec3f{0, 0, 0});
        auto scale = number_of(e, "scale");
        if (!scale) scale = number_of(e, "modelscale");
        p.scale = scale ? (std::isfinite(*scale) && *scale > 0.0f ? *scale : 1.0f) : 1.0f;
        const auto solid = entity_get(e, "solid");
        p.solid = !(solid && *solid == "0");
        const auto skin = entity_get(e, "skin");
        p.skin = skin ? std::uint32_t(digits_u64(*skin, 0xFFFFFFFFull).value_or(0)) : 0;
        p.door = cls == "prop_door";
        out.props.push_back(std::move(p));
    }
    return out;
}

std::optional<std::uint64_t> brush_model_index(const IrEntity& entity) {
    const auto model = entity_get(entity, "model");
    if (!model || model->size() < 2 || model->front() != '*') return std::nullopt;
    return digits_u64(model->substr(1), std::numeric_limits<std::uint64_t>::max());
}

std::vector<Spawn> collect_spawn_points(std::span<const IrEntity> entities) {
    std::vector<Spawn> out;
    for (const IrEntity& e : entities) {
        const std::string_view cls = class_of(e);
        const bool start = cls == "info_spawnpoint_human_start";
        if (!start && cls != "info_spawnpoint_human") continue;
        const auto origin = entity_vec3(e, "origin");
        if (!origin) continue;
        Spawn s;
        s.pos = to_level(*origin);
        const auto angles = entity_vec3(e, "angles");
        s.yaw = angles ? (*angles)[1] - 90.0f : -90.0f;
        s.kind = start ? SpawnKind::Start : SpawnKind::Deathmatch;
        auto team = entity_get(e, "teamnum");
        if (!team) team = entity_get(e, "teamnumber");
        if (team && *team != "0" && *team != "-1") s.team = std::string(*team);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<Vec3f> merge_close_points(std::span<const Vec3f> points) {
    // A point within 0.01 of a kept one lies in the same or a neighbouring
    // cell of side 0.02 (twice the distance, so rounding in the division
    // never hides a neighbour), so each point looks at 27 cells.
    std::vector<Vec3f> kept;
    std::unordered_map<GridKey, std::vector<std::uint32_t>, GridHash> grid;
    auto cell = [](const Vec3f& p) {
        return GridKey{platform::saturating_cast<std::int64_t>(std::floor(p[0] / 0.02f)),
                       platform::saturating_cast<std::int64_t>(std::floor(p[1] / 0.02f)),
                       platform::saturating_cast<std::int64_t>(std::floor(p[2] / 0.02f))};
    };
    for (const Vec3f& p : points) {
        const GridKey k = cell(p);
        bool close = false;
        for (std::int64_t a = -1; a <= 1 && !close; ++a)
            for (std::int64_t b = -1; b <= 1 && !close; ++b)
                for (std::int64_t c = -1; c <= 1 && !close; ++c) {
                    const GridKey n{grid_step(k[0], a), grid_step(k[1], b), grid_step(k[2], c)};
                    const auto it = grid.find(n);
                    if (it == grid.end()) continue;
                    for (std::uint32_t q : it->second) {
                        const float dx = p[0] - kept[q][0], dy = p[1] - kept[q][1], dz = p[2] - kept[q][2];
                        if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.01f) {
                            close = true;
                            break;
                        }
                    }
                }
        if (close) continue;
        grid[k].push_back(std::uint32_t(kept.size()));
        kept.push_back(p);
    }
    return kept;
}

platform::Result<BrushEntities> collect_brush_entities(const RbspHeader& header, const ApexMaterialSet& set,
                                                       std::span<const std::uint32_t> material_map,
                                                       std::span<const IrEntity> entities,
                                                       std::uint32_t first_glass_model) {
    BrushEntities out;
    for (const IrEntity& e : entities) {
        const auto index = brush_model_index(e);
        if (!index) continue;
        const std::string cls(class_of(e));
        if (cls != "breachable_glass") {
            ++out.left_out[cls];
            continue;
        }
        if (*index > 0xFFFFFFFFull) return platform::failf("the level has no model {}", *index);
        ZEMT_TRY(WorldMeshes meshes, build_world_meshes(header, set, material_map, std::uint32_t(*index), true));
        std::vector<Vec3f> positions;
        for (const IrFace& f : meshes.model.faces)
            for (const IrVertex& v : f.vertices) positions.push_back(v.position);
        std::vector<Vec3f> points = merge_close_points(positions);
        if (points.size() > 64) {
            constexpr float inf = std::numeric_limits<float>::infinity();
            Vec3f lo{inf, inf, inf}, hi{-inf, -inf, -inf};
            for (const Vec3f& p : points)
                for (std::size_t a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], p[a]);
                    hi[a] = std::max(hi[a], p[a]);
                }
            points.clear();
            for (int c = 0; c < 8; ++c) points.push_back({(c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1], (c & 4) ? hi[2] : lo[2]});
        }
        HullWork work;
        HullFaces hull = hull_from_points(points, work);
        if (hull.faces.size() <= 3) {
            ++out.left_out[cls + " (nothing drawn)"];
            continue;
        }
        out.hulls_reduced += work.reduced;
        IrMeshHull collider;
        collider.points = points;
        collider.faces = std::move(hull.faces);
        collider.flags = 0;
        collider.kind = ColliderKind::Brush;
        IrModel model = std::move(meshes.model);
        model.mesh_hulls = {std::move(collider)};
        const Vec3f o = entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
        constexpr float inf = std::numeric_limits<float>::infinity();
        Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
        for (const Vec3f& p : model.mesh_hulls[0].points) {
            const Vec3 q{p[0] + o[0], p[2] + o[2], -(p[1] + o[1])};
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
        std::uint32_t health = 1;
        if (const auto h = number_of(e, "health"); h && std::isfinite(*h))
            health = platform::saturating_cast<std::uint32_t>(std::max(*h, 1.0f));
        Breakable b;
        b.model = first_glass_model + std::uint32_t(out.breakables.size());
        b.kind = BreakableKind::Glass;
        b.health = health;
        b.lo = lo;
        b.hi = hi;
        out.breakables.push_back(std::move(b));
        out.glass_models.push_back(std::move(model));
        out.pane_origins.push_back({o[0], o[2], -o[1]});
    }
    return out;
}

}  // namespace zemt::bake::apex
