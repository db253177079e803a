#include "zemt-bake/source2/entity_records.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/ir/names.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source2/door_motion.hpp"

namespace zemt::bake::source2 {

namespace {

constexpr float kRecordRadians = 0.017453292f;

Vec3f apply_placement(const std::optional<Matrix3x4>& m, const Vec3f& p) {
    if (!m) return p;
    const Matrix3x4& a = *m;
    return {a[0] * p[0] + a[1] * p[1] + a[2] * p[2] + a[3], a[4] * p[0] + a[5] * p[1] + a[6] * p[2] + a[7],
            a[8] * p[0] + a[9] * p[1] + a[10] * p[2] + a[11]};
}

void grow_box(std::optional<Aabb>& box, const Vec3& p) {
    if (!box) {
        box = Aabb{p, p};
        return;
    }
    box->lo = Vec3{std::min(box->lo.x, p.x), std::min(box->lo.y, p.y), std::min(box->lo.z, p.z)};
    box->hi = Vec3{std::max(box->hi.x, p.x), std::max(box->hi.y, p.y), std::max(box->hi.z, p.z)};
}

// A trimmed key parsed as a number, none when absent or not one.
std::optional<float> record_number(const IrEntity& e, std::string_view key) { return entity_f32(e, key); }

float record_speed(const IrEntity& e) {
    const auto s = record_number(e, "speed");
    return s && std::isfinite(*s) && *s > 0.0f ? *s : 100.0f;
}

}  // namespace

std::optional<Matrix3x4> entity_placement(const IrEntity& entity, bool scaled) {
    const Vec3f o = entity_vec3(entity, "origin").value_or(Vec3f{0, 0, 0});
    const Vec3f a = entity_vec3(entity, "angles").value_or(Vec3f{0, 0, 0});
    Vec3f k{1, 1, 1};
    if (scaled)
        if (const auto s = entity_vec3(entity, "scales"))
            for (int i = 0; i < 3; ++i) k[i] = std::isfinite((*s)[i]) && std::abs((*s)[i]) > 0.0001f ? (*s)[i] : 1.0f;
    const bool identity = o[0] == 0.0f && o[1] == 0.0f && o[2] == 0.0f && a[0] == 0.0f && a[1] == 0.0f &&
                          a[2] == 0.0f && std::abs(k[0] - 1.0f) <= 0.000001f && std::abs(k[1] - 1.0f) <= 0.000001f &&
                          std::abs(k[2] - 1.0f) <= 0.000001f;
    if (identity) return std::nullopt;
    const float p = a[0] * kRecordRadians, y = a[1] * kRecordRadians, r = a[2] * kRecordRadians;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r),
                cr = std::cos(r);
    return Matrix3x4{cp * cy * k[0], (sp * sr * cy - sy * cr) * k[1], (sp * cr * cy + sy * sr) * k[2], o[0],
                     cp * sy * k[0], (sp * sr * sy + cy * cr) * k[1], (sp * cr * sy - cy * sr) * k[2], o[1],
                     -sp * k[0],     sr * cp * k[1],                  cr * cp * k[2],                  o[2]};
}

Vec3 placed_level_point(const std::optional<Matrix3x4>& placement, const Vec3f& p) {
    const Vec3f q = apply_placement(placement, p);
    return Vec3{q[0], q[2], -q[1]};
}

std::optional<Aabb> placed_physics_box(const Source2Physics& physics, const std::optional<Matrix3x4>& placement) {
    std::optional<Aabb> box;
    for (const PhysicsHull& h : physics.hulls)
        for (const Vec3f& v : h.vertices) grow_box(box, placed_level_point(placement, v));
    for (const PhysicsMesh& m : physics.meshes)
        for (const Vec3f& v : m.vertices) grow_box(box, placed_level_point(placement, v));
    return box;
}

std::optional<Door> source2_door(const IrEntity& entity, std::string_view classname, const Aabb& box,
                                 std::uint32_t instance) {
    Door door;
    if (classname == "func_door") {
        const std::optional<DoorSlide> slide = read_door_slide(entity, box.lo, box.hi);
        if (!slide) return std::nullopt;
        door.kind = Slide{slide->direction, slide->distance};
        door.wait = slide->wait;
        door.trigger = slide->flags != 0 ? DoorTrigger::Use : DoorTrigger::Proximity;
    } else {
        float angle = 90.0f;
        if (const auto d = record_number(entity, "distance"); d && std::isfinite(*d) && std::abs(*d) >= 1.0f) angle = *d;
        if (classname == "func_door_rotating" && (entity_spawnflags(entity, 0) & 2u) != 0) angle = -angle;
        const Vec3f o = entity_vec3(entity, "origin").value_or(Vec3f{0, 0, 0});
        door.kind = Swing{Vec3{o[0], o[2], -o[1]}, angle, Vec3{0.0f, 1.0f, 0.0f}};
        door.wait = record_number(entity, "returndelay").value_or(-1.0f);
        door.trigger = DoorTrigger::Use;
    }
    door.model = instance;
    door.speed = record_speed(entity);
    door.lo = box.lo;
    door.hi = box.hi;
    return door;
}

Mover source2_mover(const IrEntity& entity, const Aabb& box) {
    const Vec3 dir = move_direction(entity);
    const float distance = record_number(entity, "movedistance").value_or(0.0f);
    float speed = 100.0f;
    if (const auto s = record_number(entity, "speed"); s && *s > 0.0f) speed = *s;
    Mover m;
    m.kind = MoverKind::Bob;
    m.path = {PathPoint{Vec3{0, 0, 0}, 0.0f, 0.0f},
              PathPoint{Vec3{dir.x * distance, dir.y * distance, dir.z * distance}, 0.0f, speed}};
    m.lo = box.lo;
    m.hi = box.hi;
    m.start = MoverStart::Idle;
    m.trigger = DoorTrigger::Use;
    return m;
}

Breakable source2_breakable(const IrEntity& entity, const BreakableInput& in, const FilterIndex& filters,
                            BreakableCounts& counts) {
    Breakable b;
    b.model = in.instance;
    b.lo = in.box.lo;
    b.hi = in.box.hi;

    const bool has_prop_data = in.prop_data != nullptr && in.prop_data->has_value();
    std::uint8_t kind = 0;
    const auto material = entity_get(entity, "material");
    if (in.all_glass || in.classname == "func_breakable_surf") {
        kind = 0;
    } else if (material && trim_unicode_space(*material) == "0") {
        kind = 0;
    } else if (has_prop_data) {
        kind = breakable_material_from_name((*in.prop_data)->base);
        if (kind == kNoBreakableMaterial) kind = breakable_material_from_name(in.model);
        if (kind == kNoBreakableMaterial) kind = 0;
    } else if (in.brush) {
        kind = 1;
    } else {
        kind = breakable_material_from_name(in.model);
        if (kind == kNoBreakableMaterial) kind = 0;
    }
    b.kind = static_cast<BreakableKind>(kind);

    const DamageFilter filter = breakable_damage_filter(entity, filters);
    if (filter.unresolved) ++counts.unmodelled;
    if (filter.applies) {
        if (filter.harmed_by != 0)
            ++counts.filtered;
        else
            ++counts.trigger_only;
        b.harmed_by = filter.harmed_by;
    }

    // A prop-data record without hit points (a break list alone) leaves the
    // health to the entity's own key, as a prop without prop data.
    if (has_prop_data && (*in.prop_data)->health > -1.0f) {
        b.health = f32_to_u32_saturating(std::max((*in.prop_data)->health, 0.0f));
    } else if (const auto h = record_number(entity, "health")) {
        b.health = f32_to_u32_saturating(std::max(*h, 0.0f));
    } else {
        b.health = 1;
    }
    return b;
}

HurtRule source2_hurt_rule(const IrEntity& entity) {
    // A damage that reads as NaN counts as no number at all.
    float damage = record_number(entity, "damage").value_or(10.0f);
    if (std::isnan(damage)) damage = 10.0f;
    if (damage < 0.0f) return {std::nullopt, "trigger_hurt (heals)"};
    if ((entity_spawnflags(entity, 1) & 1u) == 0) return {std::nullopt, "trigger_hurt (not for players)"};
    const float amount = damage * 0.5f;
    if (amount >= 0.0f && amount < 100.0f) return {HurtKind{Damage{amount, 0.5f}}, {}};
    return {HurtKind{Kill{}}, {}};
}

std::vector<HurtVolume> source2_hurt_volumes(const std::string& name, const HurtKind& kind,
                                             const Source2Physics& physics, const std::optional<Matrix3x4>& placement,
                                             std::uint64_t* reduced) {
    std::vector<HurtVolume> out;
    for (const PhysicsHull& h : physics.hulls) {
        std::vector<Vec3f> points;
        points.reserve(h.vertices.size());
        for (const Vec3f& v : h.vertices) {
            const Vec3 p = placed_level_point(placement, v);
            points.push_back({p.x, p.y, p.z});
        }
        HullWork work;
        std::optional<IrPointBrush> brush = convex_collider_from_points(name, ColliderAttributes{}, points, work);
        if (!brush) continue;
        if (reduced != nullptr) *reduced += work.reduced;
        HurtVolume v;
        v.name = name;
        v.kind = kind;
        v.lo = Vec3{brush->lo[0], brush->lo[1], brush->lo[2]};
        v.hi = Vec3{brush->hi[0], brush->hi[1], brush->hi[2]};
        for (const IrPlane& p : brush->planes) v.planes.push_back(Plane{Vec3{p.normal[0], p.normal[1], p.normal[2]}, p.d});
        out.push_back(std::move(v));
    }
    return out;
}

std::uint64_t build_source2_water_volumes(IrModel& world, std::span<const Material> materials,
                                          std::span<const Aabb> bodies, IrSymbols& symbols,
                                          std::vector<std::string>& notes) {
    std::vector<IrMeshHull> prisms;
    for (const IrFace& f : world.faces) {
        if (f.material >= materials.size() || !materials[f.material].water) continue;
        const std::size_t n = f.vertices.size();
        for (std::size_t i = 0; i + 3 <= f.indices.size(); i += 3) {
            const std::uint32_t ia = f.indices[i], ib = f.indices[i + 1], ic = f.indices[i + 2];
            if (ia >= n || ib >= n || ic >= n) continue;
            const Vec3f& a = f.vertices[ia].position;
            const Vec3f& b = f.vertices[ib].position;
            const Vec3f& c = f.vertices[ic].position;
            const Vec3f u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const Vec3f w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const Vec3f nrm{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            const float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
            if (!(len >= 0.000001f) || 0.5f * len > std::abs(nrm[2])) continue;
            const Vec3f centre{(a[0] + b[0] + c[0]) / 3.0f, (a[1] + b[1] + c[1]) / 3.0f, (a[2] + b[2] + c[2]) / 3.0f};
            float depth = 512.0f;
            bool offered = false;
            for (const Aabb& body : bodies) {
                if (!(body.lo.x <= centre[0] && centre[0] <= body.hi.x && body.lo.y <= centre[1] &&
                      centre[1] <= body.hi.y && body.lo.z - 8.0f <= centre[2] && centre[2] <= body.hi.z + 8.0f))
                    continue;
                const float offer = std::max(centre[2] - body.lo.z, 16.0f);
                depth = offered ? std::min(depth, offer) : offer;
                offered = true;
            }
            IrMeshHull hull;
            hull.points = {a, b, c, {a[0], a[1], a[2] - depth}, {b[0], b[1], b[2] - depth}, {c[0], c[1], c[2] - depth}};
            hull.faces = {{0, 1, 2}, {3, 4, 5}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}};
            hull.material = f.material;
            hull.flags = collider_flag::water;
            hull.kind = ColliderKind::Volume;
            prisms.push_back(std::move(hull));
        }
    }
    if (prisms.empty()) return 0;
    notes.push_back(fmt::format("{} water volumes under the drawn water surfaces, {} func_water bodies bounding their depth",
                                prisms.size(), bodies.size()));
    IrSource s;
    s.kind = symbols::SourceKind::Synthetic;
    s.model = symbols::kNone;
    s.index = symbols::kNone;
    s.sub = symbols::kNone;
    s.entity = symbols::kNone;
    s.material = symbols::kNone;
    s.surface_flags = symbols::kNone;
    s.name = symbols.intern("water volume under a water surface");
    symbols.sources.push_back(s);
    const auto record = static_cast<std::int32_t>(symbols.sources.size() - 1);
    if (world.hull_sources.size() < world.mesh_hulls.size()) world.hull_sources.resize(world.mesh_hulls.size(), -1);
    for (IrMeshHull& h : prisms) {
        world.mesh_hulls.push_back(std::move(h));
        world.hull_sources.push_back(record);
    }
    return prisms.size();
}

}  // namespace zemt::bake::source2
