#pragma once
// The collider pass: checks of every collider on its own, then of clip
// shells and duplicated colliders.

#include <cstdint>
#include <vector>

#include "zemt-diag/findings.hpp"
#include "zemt-diag/index.hpp"

namespace zemt::diag {

struct ColliderContext {
    const DiagView& view;
    const DiagIndex& index;
    const DiagMesh& mesh;
    const symbols::Symbols* symbols;
    double level_volume;  // product of the level's extents, each at least 0
};

// How far the collider's box reaches past a box of art: the largest of 0 and
// the per-axis overhangs below and above.
float art_reach(Vec3 art_lo, Vec3 art_hi, const Collider& c);
// The findings of one collider, in step order.
std::vector<Finding> check_collider(const ColliderContext& cx, std::uint32_t i, const Collider& c);
void check_hollow_clip(const DiagView& view, const DiagMesh& mesh, const DiagIndex& index,
                       const symbols::Symbols* symbols, Findings& out);
void check_duplicate(const DiagView& view, Findings& out);

}  // namespace zemt::diag
