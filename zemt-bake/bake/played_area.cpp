#include "zemt-bake/bake/played_area.hpp"

#include <cmath>

namespace zemt::bake {

Aabb played_area_bounds(std::span<const Spawn> spawns, const Aabb& level) {
    if (spawns.empty()) return level;
    Vec3 lo = spawns[0].pos, hi = lo;
    for (const Spawn& s : spawns) {
        lo = {std::fmin(lo.x, s.pos.x), std::fmin(lo.y, s.pos.y), std::fmin(lo.z, s.pos.z)};
        hi = {std::fmax(hi.x, s.pos.x), std::fmax(hi.y, s.pos.y), std::fmax(hi.z, s.pos.z)};
    }
    // Spawns that all sit within 512 units say nothing about the map's extent.
    if (hi.x - lo.x < 512.0f && hi.y - lo.y < 512.0f && hi.z - lo.z < 512.0f) return level;
    const Vec3 glo{lo.x - 1536.0f, lo.y - 512.0f, lo.z - 1536.0f};
    const Vec3 ghi{hi.x + 1536.0f, hi.y + 3072.0f, hi.z + 1536.0f};
    return {{std::fmax(glo.x, level.lo.x), std::fmax(glo.y, level.lo.y), std::fmax(glo.z, level.lo.z)},
            {std::fmin(ghi.x, level.hi.x), std::fmin(ghi.y, level.hi.y), std::fmin(ghi.z, level.hi.z)}};
}

}  // namespace zemt::bake
