#pragma once
// The one-line words the view shows for what the pointer rests on and for
// each selected thing: five element formatters ("collider · brush concrete",
// "spawn · Team blue", ...) and `target_label`, the short name, two blanks
// and what the target is.

#include <span>
#include <string>

#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/target.hpp"
#include "zemt-diag/findings.hpp"

namespace zemt::app::view {

// The separator after the element word: a blank, U+00B7 MIDDLE DOT, a blank.
inline constexpr std::string_view kHoverSeparator = " \u00b7 ";

// "collider · " + the kind word + " " + the collider's flag words.
std::string collider_hover_text(std::uint32_t flags, ColliderKind kind);
// "spawn · " + the kind's name, then " " + the team text when there is one.
std::string spawn_hover_text(const Spawn& spawn);
// "trigger · teleport" for a teleport trigger, "trigger · push" for any other.
std::string trigger_hover_text(const TriggerKind& kind);
// "entity · " + the class name, then ` "value"` of the first key named
// exactly "targetname" (case matters) when there is one.
std::string entity_hover_text(const Entity& entity);
// "surface · " + the material's name, "?" when the index is out of range.
std::string surface_hover_text(std::span<const Material> materials, std::uint32_t material);

// The short name, two blanks and the detail of the target: empty where the
// target's index is past its list (a stale selection), and for a problem
// while there are no findings.
std::string target_label(const LevelIndex& index, const diag::Findings* findings, const Target& target);

}  // namespace zemt::app::view
