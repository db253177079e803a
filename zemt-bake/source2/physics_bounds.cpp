#include "zemt-bake/source2/physics_bounds.hpp"

#include <algorithm>
#include <limits>

#include "zemt-bake/source2/kv3.hpp"

namespace zemt::bake::source2 {

platform::Result<Source2Physics> read_resource_physics(const Resource& resource) {
    ZEMT_TRY(const Kv3Document doc, resource_block_kv3(resource, "PHYS"));
    return read_source2_physics(doc.root());
}

std::optional<Aabb> physics_bounds(const Source2Physics& physics, const std::optional<PhysicsTransform>& transform) {
    constexpr float kMax = std::numeric_limits<float>::max();
    Vec3 lo{kMax, kMax, kMax}, hi{-kMax, -kMax, -kMax};
    auto widen = [&](const Vec3f& v) {
        Vec3 p{v[0], v[1], v[2]};
        if (transform) {
            const PhysicsTransform& m = *transform;
            p = {m[0] * v[0] + m[1] * v[1] + m[2] * v[2] + m[3], m[4] * v[0] + m[5] * v[1] + m[6] * v[2] + m[7],
                 m[8] * v[0] + m[9] * v[1] + m[10] * v[2] + m[11]};
        }
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    };
    for (const PhysicsHull& h : physics.hulls)
        for (const Vec3f& v : h.vertices) widen(v);
    for (const PhysicsMesh& m : physics.meshes)
        for (const Vec3f& v : m.vertices) widen(v);
    if (!(lo.x <= hi.x)) return std::nullopt;
    return Aabb{lo, hi};
}

}  // namespace zemt::bake::source2
