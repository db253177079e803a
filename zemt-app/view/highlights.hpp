#pragma once
// Target highlights: the outline of one target in the frame's overlay (the
// selection in gold, the target under the pointer in white), and the
// wireframe of draw batches within a triangle budget.

#include <cstdint>
#include <optional>
#include <span>

#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/pick.hpp"
#include "zemt-app/view/targets.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-render/lines.hpp"

namespace zemt::app::view {

inline constexpr render::Rgba kSelectionColour{1.0f, 0.85f, 0.15f, 1.0f};
inline constexpr render::Rgba kHoverColour{1.0f, 1.0f, 1.0f, 0.6f};
// The most triangles one wireframe call draws.
inline constexpr std::uint64_t kWireframeBudget = 40000;

// The three edges of each whole triangle of the batches, in batch order, on
// top, within a budget of 40,000 triangles for the call.
void push_batch_wireframe(render::Overlay& o, const LevelIndex& index, std::span<const std::uint32_t> batches,
                          const render::Rgba& colour);

// Hit kind 1 with a triangle number: a surface triangle of the pick.
inline constexpr std::uint32_t kHitTriangle = 1;

// One target's outline by its kind; nothing for an index out of range.
void draw_target_highlight(render::Overlay& o, const LevelIndex& index, const diag::Findings* findings,
                           const Target& target, std::uint32_t hit_kind, std::uint32_t hit_triangle,
                           const render::Rgba& colour);

// The selection in gold (with the last click's triangle on its own target),
// then the hovered target in white unless it is selected.
void push_selection_highlights(render::Overlay& o, const LevelIndex& index, const diag::Findings* findings,
                               const Selection& selection, const std::optional<PickHit>& last_click,
                               const std::optional<PickHit>& hover);

}  // namespace zemt::app::view
