#include "zemt-bake/assemble/assemble_props.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/fault.hpp"
#include "zemt-bake/assemble/assemble_axes.hpp"
#include "zemt-bake/assemble/assemble_surface.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {

namespace {

struct Box {
    Vec3 lo, hi;
    bool any = false;
    void add(Vec3 p) {
        if (!any) {
            lo = hi = p;
            any = true;
            return;
        }
        lo = trace::vmin(lo, p);
        hi = trace::vmax(hi, p);
    }
};

}  // namespace

void count_gameplay_lists(const IrScene& scene, BakeStats& stats) {
    stats.breakables = scene.breakables.size();
    stats.breakables_glass = static_cast<std::uint64_t>(std::count_if(
        scene.breakables.begin(), scene.breakables.end(), [](const Breakable& b) { return b.kind == BreakableKind::Glass; }));
    stats.doors_sliding = static_cast<std::uint64_t>(std::count_if(
        scene.doors.begin(), scene.doors.end(), [](const Door& d) { return std::holds_alternative<Slide>(d.kind); }));
    stats.doors_swinging = scene.doors.size() - stats.doors_sliding;
    stats.doors_use_key = static_cast<std::uint64_t>(std::count_if(
        scene.doors.begin(), scene.doors.end(), [](const Door& d) { return d.trigger == DoorTrigger::Use; }));
    stats.jump_pads = static_cast<std::uint64_t>(std::count_if(
        scene.triggers.begin(), scene.triggers.end(), [](const Trigger& t) { return std::holds_alternative<Push>(t.kind); }));
    stats.teleporters = scene.triggers.size() - stats.jump_pads;
    stats.kill_volumes = static_cast<std::uint64_t>(std::count_if(
        scene.hurt_volumes.begin(), scene.hurt_volumes.end(),
        [](const HurtVolume& h) { return std::holds_alternative<Kill>(h.kind); }));
    stats.damage_volumes = scene.hurt_volumes.size() - stats.kill_volumes;
}

std::vector<PropLod> map_prop_lods(std::span<const IrPropLod> lods, std::span<const std::uint32_t> surface_of_mesh) {
    std::vector<PropLod> out;
    out.reserve(lods.size());
    bool any = false;
    for (const IrPropLod& lod : lods) {
        PropLod l;
        const auto first = std::lower_bound(surface_of_mesh.begin(), surface_of_mesh.end(), lod.first);
        l.first_mesh = static_cast<std::uint32_t>(first - surface_of_mesh.begin());
        const std::uint64_t end64 = std::uint64_t{lod.first} + lod.count;
        const std::uint32_t end = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(end64, std::numeric_limits<std::uint32_t>::max()));
        const auto last = std::lower_bound(first, surface_of_mesh.end(), end);
        l.mesh_count = static_cast<std::uint32_t>(last - first);
        if (lod.count != 0 && l.mesh_count == 0 && !out.empty()) {
            l.first_mesh = out.back().first_mesh;
            l.mesh_count = out.back().mesh_count;
        }
        l.distance = lod.distance;
        if (l.mesh_count != 0) any = true;
        out.push_back(l);
    }
    if (!any) out.clear();
    return out;
}

std::optional<Hull> convert_prop_hull(const IrHull& hull) {
    const std::size_t n = hull.points.size();
    if (n < 4 || n > 65535) return std::nullopt;
    Hull h;
    std::size_t usable = 0;
    for (const auto& face : hull.faces) {
        if (face.size() < 3 || face.size() > 65535) continue;
        if (!std::all_of(face.begin(), face.end(), [&](std::uint32_t i) { return i < n; })) continue;
        ++usable;
        h.sizes.push_back(static_cast<std::uint16_t>(face.size()));
        for (std::uint32_t i : face) h.loops.push_back(static_cast<std::uint16_t>(i));
    }
    if (usable < 4) return std::nullopt;
    h.points.reserve(n);
    for (const Vec3f& p : hull.points) h.points.push_back(game_to_level(p));
    return h;
}

PropModel convert_prop_model(const IrPropModel& model, std::span<const std::uint8_t> material_flags,
                             std::uint32_t vertex_color_shift, Props& props, std::uint64_t& tangents) {
    PropModel out;
    out.name = model.name;
    std::vector<std::uint32_t> surface_of_mesh;
    Box box;
    for (std::size_t s = 0; s < model.surfaces.size(); ++s) {
        auto conv = convert_prop_surface(model.surfaces[s], material_flags, vertex_color_shift);
        if (!conv) continue;
        const std::uint64_t base = props.vertices.size();
        if (base + conv->vertices.size() > std::numeric_limits<std::uint32_t>::max())
            platform::fault("the props cannot hold more than 4294967295 vertices");
        const std::uint64_t first_index = props.indices.size();
        if (first_index + 3 * conv->triangles.size() > std::numeric_limits<std::uint32_t>::max())
            platform::fault("the props cannot hold more than 4294967295 indices");
        for (const Vertex& v : conv->vertices) box.add(v.pos);
        props.vertices.insert(props.vertices.end(), conv->vertices.begin(), conv->vertices.end());
        for (const auto& t : conv->triangles)
            for (std::uint32_t i : t) props.indices.push_back(static_cast<std::uint32_t>(base + i));
        tangents += conv->generated_tangents;
        out.meshes.push_back({conv->material, static_cast<std::uint32_t>(first_index),
                              static_cast<std::uint32_t>(3 * conv->triangles.size())});
        surface_of_mesh.push_back(static_cast<std::uint32_t>(s));
    }
    if (box.any) {
        out.lo = box.lo;
        out.hi = box.hi;
    }
    out.lods = map_prop_lods(model.lods, surface_of_mesh);
    for (const IrHull& h : model.hulls)
        if (auto hull = convert_prop_hull(h)) out.hulls.push_back(std::move(*hull));
    out.mass = model.mass;
    out.surface = model.surface;
    return out;
}

CollisionModel convert_collision_model(const IrCollisionModel& model) {
    CollisionModel out;
    out.name = model.name;
    Box box;
    out.mesh.vertices.reserve(model.points.size());
    for (const Vec3f& p : model.points) {
        out.mesh.vertices.push_back(game_to_level(p));
        box.add(out.mesh.vertices.back());
    }
    const std::size_t n = model.points.size();
    for (const auto& t : model.triangles) {
        if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
        out.mesh.indices.insert(out.mesh.indices.end(), {t[0], t[2], t[1]});
    }
    if (box.any) {
        out.lo = box.lo;
        out.hi = box.hi;
    }
    return out;
}

Quat prop_rotation(const std::array<Vec3f, 3>& axes) {
    // R has the axis images as columns; R' = C R C^T with C (x, y, z) ->
    // (x, z, -y) sends each column to level axes and each row likewise, so
    // column j of R' is the level form of the game column pi(j), where
    // pi = (0, 2, 1) and the third column is negated.
    const Vec3 y = game_to_level(axes[1]);
    const std::array<Vec3, 3> col = {game_to_level(axes[0]), game_to_level(axes[2]), Vec3{-y.x, -y.y, -y.z}};
    // m_cr: column c, row r.
    const float m00 = col[0].x, m01 = col[0].y, m02 = col[0].z;
    const float m10 = col[1].x, m11 = col[1].y, m12 = col[1].z;
    const float m20 = col[2].x, m21 = col[2].y, m22 = col[2].z;
    Quat q;
    if (m22 <= 0.0f) {
        const float dif10 = m11 - m00;
        const float omm22 = 1.0f - m22;
        if (dif10 <= 0.0f) {
            const float four_xsq = omm22 - dif10;
            const float inv = 0.5f / std::sqrt(four_xsq);
            q = {four_xsq * inv, (m01 + m10) * inv, (m02 + m20) * inv, (m12 - m21) * inv};
        } else {
            const float four_ysq = omm22 + dif10;
            const float inv = 0.5f / std::sqrt(four_ysq);
            q = {(m01 + m10) * inv, four_ysq * inv, (m12 + m21) * inv, (m20 - m02) * inv};
        }
    } else {
        const float sum10 = m11 + m00;
        const float opm22 = 1.0f + m22;
        if (sum10 <= 0.0f) {
            const float four_zsq = opm22 - sum10;
            const float inv = 0.5f / std::sqrt(four_zsq);
            q = {(m02 + m20) * inv, (m12 + m21) * inv, four_zsq * inv, (m01 - m10) * inv};
        } else {
            const float four_wsq = opm22 + sum10;
            const float inv = 0.5f / std::sqrt(four_wsq);
            q = {(m12 - m21) * inv, (m20 - m02) * inv, (m01 - m10) * inv, four_wsq * inv};
        }
    }
    const float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const bool finite = std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
    if (!finite || !(len2 > 1e-6f)) return Quat{};
    const float len = std::sqrt(len2);
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

float prop_scale(float scale) { return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f; }

std::vector<Collider> place_props(std::vector<IrProp> placed, std::span<const CollisionModel> collision_models,
                                  Props& props) {
    std::stable_sort(placed.begin(), placed.end(),
                     [](const IrProp& a, const IrProp& b) { return a.model < b.model; });
    std::vector<Collider> colliders;
    props.props.reserve(props.props.size() + placed.size());
    for (const IrProp& p : placed) {
        Prop out;
        out.model = p.model;
        out.pos = game_to_level(p.position);
        out.rot = prop_rotation(p.rotation);
        const float s = prop_scale(p.scale);
        out.scale3 = {s, s, s};
        // -1 names no entity; other negative values cannot name one either.
        if (p.entity >= 0) out.entity = static_cast<std::uint32_t>(p.entity);
        out.motion = static_cast<PropMotion>(p.motion);
        out.solidity = static_cast<PropSolidity>(p.solidity);
        props.props.push_back(out);

        if (p.kind != kPropWithCollider || p.collision_model >= collision_models.size()) continue;
        const CollisionModel& cm = collision_models[p.collision_model];
        if (cm.mesh.indices.size() < 3) continue;
        Collider c;
        c.shape = Instance{p.collision_model, out.pos, out.rot, out.scale3};
        Box box;
        for (int k = 0; k < 8; ++k) {
            const Vec3 corner{k & 1 ? cm.hi.x : cm.lo.x, k & 2 ? cm.hi.y : cm.lo.y, k & 4 ? cm.hi.z : cm.lo.z};
            box.add(trace::operator+(trace::rotate(out.rot, trace::operator*(corner, s)), out.pos));
        }
        c.lo = box.lo;
        c.hi = box.hi;
        c.flags = p.collider_flags;
        c.kind = ColliderKind::Prop;
        colliders.push_back(std::move(c));
    }
    return colliders;
}

}  // namespace zemt::bake
