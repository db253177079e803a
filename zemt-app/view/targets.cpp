// Target boxes, framing, go-to poses and the click modes.

#include "zemt-app/view/targets.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "zemt-diag/props.hpp"

namespace zemt::app::view {

namespace {

// min and max that give the other operand when one is NaN.
Aabb unite(const Aabb& a, const Aabb& b) {
    return {{std::fmin(a.lo.x, b.lo.x), std::fmin(a.lo.y, b.lo.y), std::fmin(a.lo.z, b.lo.z)},
            {std::fmax(a.hi.x, b.hi.x), std::fmax(a.hi.y, b.hi.y), std::fmax(a.hi.z, b.hi.z)}};
}

bool finite_box(const Aabb& b) {
    return std::isfinite(b.lo.x) && std::isfinite(b.lo.y) && std::isfinite(b.lo.z) && std::isfinite(b.hi.x) &&
           std::isfinite(b.hi.y) && std::isfinite(b.hi.z);
}

}  // namespace

std::string target_short_name(const Target& t) {
    static constexpr const char* kWords[] = {"site", "hurt", "ladder", "use", "ride", "probe", "camera", "problem"};
    if (t.is_element()) return fmt::format("{}{}", diag::element_kind_letter(t.element().kind()), t.index());
    const std::uint16_t tag = t.tag();
    if (tag <= target_tag::kProblem) return fmt::format("{}{}", kWords[tag - 13], t.index());
    return fmt::format("?{}", t.index());
}

std::optional<Aabb> target_bounds(const LevelIndex& index, const Target& t, const diag::Findings* findings) {
    using namespace target_tag;
    const diag::DiagLevel& d = index.diag;
    const std::uint32_t i = t.index();
    switch (t.tag()) {
        case kCollider:
            if (i >= d.colliders.size()) return std::nullopt;
            return Aabb{d.colliders[i].lo, d.colliders[i].hi};
        case kSurface:
            if (i >= d.batches.size()) return std::nullopt;
            return d.batches[i].bounds;
        case kMaterial: {
            std::optional<Aabb> box;
            for (const Batch& b : d.batches)
                if (b.material == i) box = box ? unite(*box, b.bounds) : b.bounds;
            return box;
        }
        case kProp: return diag::prop_world_bounds(d.props, i);
        case kRide:
            if (i >= index.rides.size()) return std::nullopt;
            return ride_box(index.rides[i].path);
        case kProblem: {
            if (!findings || i >= findings->findings.size()) return std::nullopt;
            const diag::Finding& f = findings->findings[i];
            if (f.aabb) return *f.aabb;
            const Vec3 p = f.position;
            return Aabb{{p.x - 24, p.y - 24, p.z - 24}, {p.x + 24, p.y + 24, p.z + 24}};
        }
        default:
            for (const MarkerBox& m : index.markers)
                if (target_eq(m.target, t)) return Aabb{m.lo, m.hi};
            return std::nullopt;
    }
}

bool frame_selection(render::Camera& camera, const LevelIndex& index, const diag::Findings* findings,
                     const Selection& selection) {
    std::optional<Aabb> box;
    for (const Target& t : selection) {
        const auto b = target_bounds(index, t, findings);
        // A box with an infinite or NaN corner would leave the eye non-finite for good.
        if (!b || !finite_box(*b)) continue;
        box = box ? unite(*box, *b) : *b;
    }
    if (!box) return false;
    camera.frame_box({box->lo.x, box->lo.y, box->lo.z}, {box->hi.x, box->hi.y, box->hi.z});
    return true;
}

std::vector<GotoTarget> goto_targets(std::span<const render::CameraPose> cameras,
                                     std::span<const render::SpawnPoint> spawns) {
    std::vector<GotoTarget> out;
    out.reserve(cameras.size() + spawns.size());
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const auto& c = cameras[i];
        out.push_back({fmt::format("camera {}", i), c.pos[0], c.pos[1], c.pos[2], c.yaw, c.pitch, c.roll, c.fov_x});
    }
    for (std::size_t i = 0; i < spawns.size(); ++i) {
        const auto& s = spawns[i];
        out.push_back({fmt::format("spawn {}", i), s.pos[0], s.pos[1] + 50.0f, s.pos[2], s.yaw, 0, 0, 100});
    }
    return out;
}

void pick_into_selection(Selection& selection, const Target& t, ClickMode mode) {
    const auto it = std::find(selection.begin(), selection.end(), t);
    switch (mode) {
        case ClickMode::Replace: selection.assign(1, t); break;
        case ClickMode::Add:
            if (it == selection.end()) selection.push_back(t);
            break;
        case ClickMode::Toggle:
            if (it != selection.end()) selection.erase(it);
            else selection.push_back(t);
            break;
    }
}

}  // namespace zemt::app::view
