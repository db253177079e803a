#pragma once
// The view's picking: one ray from the eye, the nearest candidate of each
// kind the view shows (a marker or problem, a collider, a draw surface, a
// placed prop), one of them chosen by the view's pick mode.

#include <cstdint>
#include <optional>
#include <span>

#include "zemt-app/settings.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/target.hpp"
#include "zemt-diag/findings.hpp"

namespace zemt::app::view {

// What a pick hit: the target, the surface triangle for a surface, the
// distance along the ray and the point.
struct PickHit {
    std::optional<std::uint32_t> triangle;
    Target target;
    float distance = 0.0f;
    Vec3 point;
    bool operator==(const PickHit&) const = default;
};

// The farthest a pick looks along its ray, and the most traces of its walk
// through hidden colliders.
inline constexpr float kPickReach = 65536.0f;
inline constexpr int kPickTraces = 8;

// The first pick along the ray (origin, unit direction or zero). `visibility`
// holds one byte per collider, non-zero where the collider filter shows it;
// while colliders are drawn, hidden ones are seen through, each trace
// passing one of them whole (on from one unit beyond where the ray leaves
// it), eight traces at most. With
// `markers_and_colliders_only` (the hover query) surfaces and props are not
// tested.
std::optional<PickHit> trace_pick(const LevelIndex& index, const DebugView& options,
                                  std::span<const std::uint8_t> visibility, const diag::Findings* findings,
                                  Vec3 origin, Vec3 dir, bool markers_and_colliders_only);

}  // namespace zemt::app::view
