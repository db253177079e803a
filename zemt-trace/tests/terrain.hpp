#pragma once
// A generated terrain for the tracing tests and the trace benchmark: square
// patches of cells x cells quads (two triangles each), each patch a mesh
// collider whose edges are shared with its neighbours, the heights from two
// waves.

#include <cmath>
#include <vector>

#include "zemt-trace/tests/fixtures.hpp"

namespace zemt::trace::testing {

// y = big sin(fx x) cos(fz z) + small sin(gx x + gz z)
struct TerrainWaves {
    float big, fx, fz;
    float small, gx, gz;
    float operator()(float x, float z) const {
        return big * std::sin(x * fx) * std::cos(z * fz) + small * std::sin(x * gx + z * gz);
    }
};

// Patch (pi, pj): its low corner at (pi size, pj size), the quads in rows
// along x.
inline Mesh terrain_patch(const TerrainWaves& height, int pi, int pj, float size, int cells) {
    Mesh m = floor_mesh({pi * size, 0, pj * size}, size, cells, 0);
    for (Vec3& v : m.vertices) v.y = height(v.x, v.z);
    return m;
}

// side x side patches, those of one z in a row, the rows along z.
inline std::vector<Collider> terrain_colliders(const TerrainWaves& height, int side, float size, int cells) {
    std::vector<Collider> colliders;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) colliders.push_back(mesh_collider(terrain_patch(height, i, j, size, cells)));
    return colliders;
}

}  // namespace zemt::trace::testing
