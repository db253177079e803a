// Target highlights.

#include "zemt-app/view/highlights.hpp"

#include <algorithm>

#include "zemt-app/view/collider_meshes.hpp"
#include "zemt-app/view/markers.hpp"
#include "zemt-diag/props.hpp"

namespace zemt::app::view {

namespace {

using render::Rgba;

Rgba with_alpha(const Rgba& c, float a) { return {c[0], c[1], c[2], a}; }

void collider_highlight(render::Overlay& o, const LevelIndex& index, std::uint32_t i, const Rgba& colour) {
    const trace::SimCollider* c = world_collider(index.diag_index.world, i);
    if (!c) return;
    ShapeSink sink;
    sink.edges = &o.lines_top;
    sink.solids = &o.tris;
    sink.edge_colour = colour;
    sink.solid_colour = with_alpha(colour, colour[3] * 0.18f);
    add_collider_shape(*c, sink);
}

bool triangle_whole(const LevelIndex& index, std::uint64_t t, std::uint32_t (&abc)[3]) {
    const auto& idx = index.diag.indices;
    const auto vertices = index.diag.positions.size();
    if (3 * t + 2 >= idx.size()) return false;
    for (int k = 0; k < 3; ++k) {
        abc[k] = idx[3 * t + k];
        if (abc[k] >= vertices) return false;
    }
    return true;
}

}  // namespace

void push_batch_wireframe(render::Overlay& o, const LevelIndex& index, std::span<const std::uint32_t> batches,
                          const Rgba& colour) {
    std::uint64_t budget = kWireframeBudget;
    const auto& pos = index.diag.positions;
    for (const std::uint32_t bi : batches) {
        if (bi >= index.diag.batches.size()) continue;
        const Batch& b = index.diag.batches[bi];
        const std::uint64_t count = b.index_count / 3;
        const std::uint64_t taken = std::min(budget, count);
        const std::uint64_t first = b.first_index / 3;
        for (std::uint64_t t = first; t < first + taken; ++t) {
            std::uint32_t abc[3];
            if (!triangle_whole(index, t, abc)) continue;
            const Vec3f a = v3(pos[abc[0]]), bb = v3(pos[abc[1]]), c = v3(pos[abc[2]]);
            render::push_segment(o, true, a, bb, colour);
            render::push_segment(o, true, bb, c, colour);
            render::push_segment(o, true, c, a, colour);
        }
        if (count >= budget) break;
        budget -= count;
    }
}

void draw_target_highlight(render::Overlay& o, const LevelIndex& index, const diag::Findings* findings,
                           const Target& target, std::uint32_t hit_kind, std::uint32_t hit_triangle,
                           const Rgba& colour) {
    const std::uint32_t i = target.index();
    switch (target.tag()) {
        case target_tag::kCollider: collider_highlight(o, index, i, colour); return;
        case target_tag::kSurface: {
            if (i >= index.diag.batches.size()) return;
            const std::uint32_t one[1] = {i};
            push_batch_wireframe(o, index, one, colour);
            std::uint32_t abc[3];
            if (hit_kind == kHitTriangle && triangle_whole(index, hit_triangle, abc)) {
                const auto& pos = index.diag.positions;
                render::push_triangle(o, true, v3(pos[abc[0]]), v3(pos[abc[1]]), v3(pos[abc[2]]),
                                      with_alpha(colour, 0.45f));
            }
            return;
        }
        case target_tag::kMaterial: {
            std::vector<std::uint32_t> list;
            for (std::size_t b = 0; b < index.diag.batches.size(); ++b)
                if (index.diag.batches[b].material == i) list.push_back(static_cast<std::uint32_t>(b));
            push_batch_wireframe(o, index, list, colour);
            return;
        }
        case target_tag::kProp:
            if (auto k = diag::prop_box_corners(index.diag.props, i)) push_box_corner_edges(o, true, *k, colour);
            return;
        case target_tag::kCamera:
            if (i < index.cameras.size()) {
                const BakedCamera& c = index.cameras[i];
                push_camera_frustum(o, c.pos, c.yaw, c.pitch, c.fov_x, colour);
            }
            return;
        case target_tag::kProblem: {
            if (!findings || i >= findings->findings.size()) return;
            const diag::Finding& f = findings->findings[i];
            render::push_cross(o, true, v3(f.position), 24, colour);
            if (f.aabb) render::push_box_edges(o, true, v3(f.aabb->lo), v3(f.aabb->hi), colour);
            for (const diag::ElementRef& e : f.elements)
                if (auto b = target_bounds(index, Target::of(e), nullptr))
                    render::push_box_edges(o, true, v3(b->lo), v3(b->hi), with_alpha(colour, 0.5f));
            return;
        }
        default:
            if (auto b = target_bounds(index, target, findings))
                render::push_box_edges(o, true, v3(b->lo), v3(b->hi), colour);
            return;
    }
}

void push_selection_highlights(render::Overlay& o, const LevelIndex& index, const diag::Findings* findings,
                               const Selection& selection, const std::optional<PickHit>& last_click,
                               const std::optional<PickHit>& hover) {
    const auto detail = [](const PickHit& h, std::uint32_t& kind, std::uint32_t& tri) {
        kind = h.triangle ? kHitTriangle : 0;
        tri = h.triangle.value_or(0);
    };
    for (const Target& t : selection) {
        std::uint32_t kind = 0, tri = 0;
        if (last_click && target_eq(last_click->target, t)) detail(*last_click, kind, tri);
        draw_target_highlight(o, index, findings, t, kind, tri, kSelectionColour);
    }
    if (hover && std::find(selection.begin(), selection.end(), hover->target) == selection.end()) {
        std::uint32_t kind = 0, tri = 0;
        detail(*hover, kind, tri);
        draw_target_highlight(o, index, findings, hover->target, kind, tri, kHoverColour);
    }
}

}  // namespace zemt::app::view
