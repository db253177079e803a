// The collider display's geometry and the mesh job.

#include "zemt-app/view/collider_meshes.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "platform/pool.hpp"
#include "zemt-app/view/siphash.hpp"
#include "zemt-trace/polytope.hpp"

namespace zemt::app::view {

namespace {

using render::OverlayVertex;
using render::Rgba;

render::Vec3f vf3(Vec3 p) { return {p.x, p.y, p.z}; }

void put_segment(std::vector<OverlayVertex>& out, Vec3 a, Vec3 b, const Rgba& c) {
    out.push_back({vf3(a), c});
    out.push_back({vf3(b), c});
}
void put_triangle(std::vector<OverlayVertex>& out, Vec3 a, Vec3 b, Vec3 c, const Rgba& k) {
    out.push_back({vf3(a), k});
    out.push_back({vf3(b), k});
    out.push_back({vf3(c), k});
}

Vec3 quat_rotate(const Quat& q, Vec3 v) {
    // v + 2w (q x v) + 2 q x (q x v)
    const Vec3 u{q.x, q.y, q.z};
    const auto cross = [](Vec3 a, Vec3 b) {
        return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const Vec3 t = cross(u, v);
    const Vec3 t2{2 * t.x, 2 * t.y, 2 * t.z};
    const Vec3 c2 = cross(u, t2);
    return {v.x + q.w * t2.x + c2.x, v.y + q.w * t2.y + c2.y, v.z + q.w * t2.z + c2.z};
}

constexpr std::array<float, 3> kWhite{1, 1, 1};
constexpr std::array<float, 3> kGrey{0.5f, 0.5f, 0.5f};

}  // namespace

const trace::SimCollider* world_collider(const trace::SimWorld& world, std::uint32_t i) {
    if (!world.shared || i >= world.collider_count()) return nullptr;
    const trace::SimShared& s = *world.shared;
    const std::uint32_t slot = i < s.slots.size() ? s.slots[i] : trace::no_slot;
    if (slot == trace::no_slot) return &s.colliders[i];
    return slot < world.copies.size() ? &world.copies[slot] : nullptr;
}

Vec3 same_point(Vec3 p) { return p; }

Vec3 place_instance_point(const trace::SimInstance& inst, Vec3 p) {
    const Vec3 r = quat_rotate(inst.rot, {p.x * inst.scale.x, p.y * inst.scale.y, p.z * inst.scale.z});
    return {r.x + inst.pos.x, r.y + inst.pos.y, r.z + inst.pos.z};
}

void push_mesh_outline(std::vector<OverlayVertex>* segments, std::vector<OverlayVertex>* triangles,
                       std::span<const Vec3> corners, std::span<const std::uint32_t> indices,
                       const std::function<Vec3(Vec3)>& place, const Rgba& segment_colour,
                       const Rgba& triangle_colour) {
    if (indices.size() < 3) return;
    const std::size_t n = std::min<std::size_t>(indices.size() / 3, kMaxMeshTriangles);
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint32_t ia = indices[3 * t], ib = indices[3 * t + 1], ic = indices[3 * t + 2];
        if (ia >= corners.size() || ib >= corners.size() || ic >= corners.size()) continue;
        const Vec3 a = place(corners[ia]), b = place(corners[ib]), c = place(corners[ic]);
        if (segments) {
            put_segment(*segments, a, b, segment_colour);
            put_segment(*segments, b, c, segment_colour);
            put_segment(*segments, c, a, segment_colour);
        }
        if (triangles) put_triangle(*triangles, a, b, c, triangle_colour);
    }
}

void add_collider_shape(const trace::SimCollider& c, const ShapeSink& sink) {
    if (const auto* planes = std::get_if<trace::SimPlanes>(&c.shape)) {
        if (!sink.edges && !sink.solids) return;
        const auto faces = trace::planes_to_faces(planes->planes);
        if (sink.edges)
            for (const auto& [a, b] : trace::unique_face_edges(faces)) put_segment(*sink.edges, a, b, sink.edge_colour);
        if (sink.solids)
            for (const trace::PlaneFace& f : faces)
                for (std::size_t j = 1; j + 1 < f.points.size(); ++j)
                    put_triangle(*sink.solids, f.points[0], f.points[j], f.points[j + 1], sink.solid_colour);
    } else if (const auto* mesh = std::get_if<trace::SimMeshShape>(&c.shape)) {
        if (mesh->mesh)
            push_mesh_outline(sink.edges, sink.solids, mesh->mesh->vertices, mesh->mesh->indices, same_point,
                              sink.edge_colour, sink.solid_colour);
    } else if (const auto* inst = std::get_if<trace::SimInstance>(&c.shape)) {
        if (inst->mesh)
            push_mesh_outline(sink.edges, sink.solids, inst->mesh->vertices, inst->mesh->indices,
                              [inst](Vec3 p) { return place_instance_point(*inst, p); }, sink.edge_colour,
                              sink.solid_colour);
    }
}

std::array<float, 3> source_hue(std::uint64_t key) {
    const double t0 = double(key % 100003u) * 0.61803398875 + 0.13;
    const double t = t0 - std::floor(t0);
    const float h = static_cast<float>(t) * 6.0f;
    std::array<float, 3> out{};
    const float ns[3] = {5, 3, 1};
    for (int i = 0; i < 3; ++i) {
        const float k = std::fmod(h + ns[i], 6.0f);
        out[i] = 1.0f - 0.6f * std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f);
    }
    return out;
}

std::optional<std::uint64_t> source_key(const LevelIndex& index, std::uint32_t i) {
    if (index.symbols) {
        const symbols::Symbols& s = *index.symbols;
        if (i >= s.colliders.size()) return std::nullopt;
        const std::uint32_t src = s.colliders[i].source;
        if (src >= s.sources.size()) return std::nullopt;
        SipHasher h = sip13();
        h.write(symbols::describe_source(s, s.sources[src]));
        h.write_u8(0xFF);
        const std::uint64_t key = h.finish();
        if (key == UINT64_MAX) return std::nullopt;
        return key;
    }
    if (i >= index.diag.colliders.size()) return std::nullopt;
    const auto& source = index.diag.colliders[i].source;
    if (!source) return std::nullopt;
    return std::uint64_t{*source};
}

std::array<float, 3> collider_colour(const LevelIndex& index, ColorBy by, std::uint32_t i) {
    if (i >= index.diag.colliders.size()) return kWhite;
    const Collider& c = index.diag.colliders[i];
    namespace f = collider_flag;
    switch (by) {
        case ColorBy::Flags:
            if ((c.flags & f::nodraw) && !(c.flags & f::playerthrough)) return {1.0f, 0.25f, 0.9f};
            if (c.flags & f::sky) return {0.55f, 0.8f, 1.0f};
            if (c.flags & f::ladder) return {1.0f, 0.9f, 0.2f};
            if (c.flags & f::water) return {0.25f, 0.5f, 1.0f};
            if (c.flags & f::playerthrough) return {1.0f, 0.6f, 0.2f};
            if (c.flags & f::shootthrough) return {0.7f, 1.0f, 0.3f};
            return {0.92f, 0.92f, 0.92f};
        case ColorBy::Owner:
            if (c.breakable) return {1.0f, 0.3f, 0.3f};
            if (c.door) return {0.3f, 1.0f, 0.45f};
            if (c.mover || c.ride) return {0.3f, 0.9f, 1.0f};
            if (c.climb) return {1.0f, 0.9f, 0.2f};
            return {0.85f, 0.85f, 0.85f};
        case ColorBy::Kind:
            switch (c.kind) {
                case ColliderKind::Brush: return {0.9f, 0.9f, 0.9f};
                case ColliderKind::Detail: return {0.5f, 0.85f, 1.0f};
                case ColliderKind::Patch: return {1.0f, 0.75f, 0.3f};
                case ColliderKind::Prop: return {0.6f, 1.0f, 0.5f};
                case ColliderKind::Mesh: return {1.0f, 0.5f, 0.8f};
                case ColliderKind::Volume: return {0.7f, 0.55f, 1.0f};
            }
            return {0.9f, 0.9f, 0.9f};
        case ColorBy::Size: {
            const auto side = [](float lo, float hi) {
                const float d = hi - lo;
                return d > 0 ? d : 0.0f;
            };
            const float s = std::max({side(c.lo.x, c.hi.x), side(c.lo.y, c.hi.y), side(c.lo.z, c.hi.z)});
            if (s < 16) return {1.0f, 0.3f, 0.3f};
            if (s < 128) return {1.0f, 0.7f, 0.25f};
            if (s < 1024) return {0.4f, 1.0f, 0.45f};
            return {0.4f, 0.65f, 1.0f};
        }
        case ColorBy::Source:
            if (const auto key = source_key(index, i)) return source_hue(*key);
            return kGrey;
    }
    return kWhite;
}

ColliderCellMesh build_collider_cell(const LevelIndex& index, std::span<const std::uint8_t> shown,
                                     CollisionMode mode, ColorBy by, CellKey cell) {
    ColliderCellMesh out;
    out.cell = cell;
    const auto it = index.collider_cells.find(cell);
    if (it == index.collider_cells.end()) return out;
    const bool edges = mode == CollisionMode::Edges || mode == CollisionMode::Both;
    const bool solids = mode == CollisionMode::Solids || mode == CollisionMode::Both;
    if (!edges && !solids) return out;
    const trace::SimWorld& world = index.diag_index.world;
    for (const std::uint32_t row : it->second) {
        if (row >= shown.size() || shown[row] != 1) continue;
        const trace::SimCollider* c = world_collider(world, row);
        if (!c) continue;
        const auto rgb = collider_colour(index, by, row);
        ShapeSink sink;
        sink.edges = edges ? &out.lines : nullptr;
        sink.solids = solids ? &out.solids : nullptr;
        sink.edge_colour = {rgb[0], rgb[1], rgb[2], 0.85f};
        sink.solid_colour = {rgb[0], rgb[1], rgb[2], 0.2f};
        add_collider_shape(*c, sink);
    }
    return out;
}

std::vector<ColliderCellMesh> build_collider_meshes(const LevelIndex& index, std::span<const std::uint8_t> shown,
                                                    CollisionMode mode, ColorBy by, std::span<const CellKey> cells) {
    return platform::pool::map<ColliderCellMesh>(
        cells.size(), [&](std::size_t k) { return build_collider_cell(index, shown, mode, by, cells[k]); });
}

TaskReceiver<std::vector<ColliderCellMesh>> collider_mesh_job(ColliderMeshStart start, RepaintHandle repaint) {
    return spawn_task<std::vector<ColliderCellMesh>>(std::move(repaint), [s = std::move(start)]() mutable {
        static const std::vector<std::uint8_t> kNone;
        const std::vector<std::uint8_t>& shown = s.shown ? *s.shown : kNone;
        auto out = build_collider_meshes(*s.index, shown, s.options.colliders, s.options.color_by, s.cells);
        // The inputs go before the message is sent.
        s.index.reset();
        s.shown.reset();
        return out;
    });
}

}  // namespace zemt::app::view
