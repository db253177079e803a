// Colliders and collision models of the simulation section.

#include <type_traits>
#include <variant>

#include "platform/pool.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/codecs/shapes.hpp"
#include "zemt/codecs/sim_records.hpp"
#include "zemt/codecs/sim_util.hpp"

namespace zemt::codecs {

namespace {

constexpr std::uint8_t kColliderKindCount = 6;
// Colliders per pool task: enough to keep the per-task cost small.
constexpr std::size_t kColliderGrain = 256;

platform::Result<ColliderShape> decode_shape(const fb::Collider& t) {
    const auto type = static_cast<std::uint8_t>(t.shape_type());
    if (type < 1 || type > 4) return platform::failf("unknown collider shape {}", type);
    // Verification lets a known type byte through only together with its table.
    const void* value = t.shape();
    if (!value) return platform::failf("collider shape {} without its table", type);
    switch (type) {
        case 1: {
            const auto* p = static_cast<const fb::Planes*>(value);
            return Planes{copy_structs<Plane>(p->planes())};
        }
        case 2: return decode_hull_shape(static_cast<const fb::Hull*>(value));
        case 3: return decode_mesh_shape(static_cast<const fb::Mesh*>(value));
        default: {
            const auto* it = static_cast<const fb::Instance*>(value);
            Instance inst;
            inst.model = it->model();
            inst.pos = struct_or<Vec3>(it, fb::Instance::VT_POS);
            inst.rot = struct_or<Quat>(it, fb::Instance::VT_ROT, Quat{});
            const float s = it->scale();  // 1.0 when absent
            inst.scale3 = struct_or<Vec3>(it, fb::Instance::VT_SCALE3, Vec3{s, s, s});
            return inst;
        }
    }
}

}  // namespace

platform::Result<ColliderKind> collider_kind_from_u8(std::uint8_t byte) {
    if (byte >= kColliderKindCount) return platform::failf("unknown collider kind {}", byte);
    return static_cast<ColliderKind>(byte);
}

platform::Result<Collider> decode_collider(const fb::Collider& t) {
    Collider c;
    ZEMT_TRY(c.shape, decode_shape(t));
    c.lo = struct_or<Vec3>(&t, fb::Collider::VT_LO);
    c.hi = struct_or<Vec3>(&t, fb::Collider::VT_HI);
    c.flags = t.flags();
    c.breakable = from_optional(t.breakable());
    c.door = from_optional(t.door());
    c.source = from_optional(t.source());
    c.material = from_optional(t.material());
    c.gametypes = from_optional(t.gametypes());
    c.mover = from_optional(t.mover());
    c.ride = from_optional(t.ride());
    c.climb = from_optional(t.climb());
    c.variants = from_optional(t.variants());
    c.variants_not = from_optional(t.variants_not());
    ZEMT_TRY(c.kind, collider_kind_from_u8(t.kind()));
    return c;
}

platform::Result<std::vector<Collider>> decode_colliders(const TableVector<fb::Collider>* v) {
    if (!v || v->size() == 0) return std::vector<Collider>{};
    return platform::pool::try_map<Collider>(
        v->size(),
        [v](std::size_t i) {
            return decode_collider(*v->Get(static_cast<flatbuffers::uoffset_t>(i)));
        },
        kColliderGrain);
}

CollisionModel decode_collision_model(const fb::CollisionModel& t) {
    CollisionModel m;
    m.name = schema::copy_string(t.name());
    if (const fb::Mesh* mesh = t.mesh()) m.mesh = decode_mesh_shape(mesh);
    m.lo = struct_or<Vec3>(&t, fb::CollisionModel::VT_LO);
    m.hi = struct_or<Vec3>(&t, fb::CollisionModel::VT_HI);
    return m;
}

flatbuffers::Offset<fb::Collider> encode_collider(flatbuffers::FlatBufferBuilder& b,
                                                  const Collider& c) {
    flatbuffers::Offset<void> shape;
    fb::ColliderShape type = fb::ColliderShape::NONE;
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Planes>) {
                const auto planes = create_structs<fb::Plane>(b, s.planes);
                shape = fb::CreatePlanes(b, planes).Union();
                type = fb::ColliderShape::Planes;
            } else if constexpr (std::is_same_v<S, Hull>) {
                shape = encode_hull_shape(b, s).Union();
                type = fb::ColliderShape::Hull;
            } else if constexpr (std::is_same_v<S, Mesh>) {
                shape = encode_mesh_shape(b, s).Union();
                type = fb::ColliderShape::Mesh;
            } else {
                const fb::Vec3 pos = fb_vec3(s.pos);
                const fb::Quat rot = fb_quat(s.rot);
                const fb::Vec3 scale3 = fb_vec3(s.scale3);
                shape = fb::CreateInstance(b, s.model, &pos, &rot, largest_component(s.scale3),
                                           &scale3)
                            .Union();
                type = fb::ColliderShape::Instance;
            }
        },
        c.shape);
    const fb::Vec3 lo = fb_vec3(c.lo);
    const fb::Vec3 hi = fb_vec3(c.hi);
    return fb::CreateCollider(b, type, shape, &lo, &hi, c.flags, to_optional(c.breakable),
                              to_optional(c.door), to_optional(c.source), to_optional(c.material),
                              to_optional(c.gametypes), to_optional(c.mover), to_optional(c.ride),
                              to_optional(c.climb), static_cast<std::uint8_t>(c.kind),
                              to_optional(c.variants), to_optional(c.variants_not));
}

flatbuffers::Offset<fb::CollisionModel> encode_collision_model(flatbuffers::FlatBufferBuilder& b,
                                                               const CollisionModel& m) {
    const auto name = b.CreateString(m.name);
    const auto mesh = encode_mesh_shape(b, m.mesh);
    const fb::Vec3 lo = fb_vec3(m.lo);
    const fb::Vec3 hi = fb_vec3(m.hi);
    return fb::CreateCollisionModel(b, name, mesh, &lo, &hi);
}

std::uint64_t collider_bound(const Collider& c) {
    std::uint64_t shape = 0;
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Planes>) {
                shape = bound::vector(s.planes.size(), 16) + bound::table(1);
            } else if constexpr (std::is_same_v<S, Hull>) {
                shape = hull_shape_bound(s);
            } else if constexpr (std::is_same_v<S, Mesh>) {
                shape = mesh_shape_bound(s);
            } else {
                shape = bound::table(5) + 2 * bound::struct_field(12) + bound::struct_field(16);
            }
        },
        c.shape);
    return shape + bound::table(16) + 2 * bound::struct_field(12);
}

std::uint64_t collision_model_bound(const CollisionModel& m) {
    return bound::string(m.name.size()) + mesh_shape_bound(m.mesh) + bound::table(4) +
           2 * bound::struct_field(12);
}

}  // namespace zemt::codecs
