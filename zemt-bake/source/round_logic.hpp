#pragma once
// The state a Source map takes while a round is played: the entity
// input/output wiring followed from the entities that fire by themselves
// (round start, timers, control points, trains, flags) through the logic
// entities that pass signals on, giving each entity a fate: a gate opened,
// a wall or prop removed or hidden. Nothing players set off is a start.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::source {

enum class RoundLogicFate : std::uint8_t {
    Unchanged = 0,
    GateOpened = 1,       // a "func_door" the round opens
    SwingGateOpened = 2,  // a "func_door_rotating" the round opens or toggles
    Removed = 3,          // killed, disabled, or hung (by "parentname") under a killed entity
    Hidden = 4,           // a dynamic prop turned off
    CollisionOff = 5,     // a dynamic prop whose collision is disabled
};

// Every (key, value) whose key begins with `prefix`, ASCII letters folded:
// the current values in key order, then the earlier values of repeated keys
// in the order they were pushed aside. Borrowed from the entity.
std::vector<std::pair<std::string_view, std::string_view>> entity_pairs_with_prefix(const IrEntity& entity,
                                                                                    std::string_view prefix);

// The pieces of an output value between separators (',' and the escape
// character 27), untrimmed; empty pieces are kept.
std::vector<std::string_view> split_output_fields(std::string_view value);

// Whether an output target names an entity: a trailing '*' matches every
// name that begins with the rest (ASCII letters folded, ending on a character
// boundary of the name), else the whole name. An empty name never matches.
bool target_name_matches(std::string_view pattern, std::string_view name);

// The positions, in entity order, of the entities whose class is one of the
// thirteen that fire by themselves during a round.
std::vector<std::uint64_t> round_logic_entities(std::span<const IrEntity> entities);

// One fate per entity, in entity order.
std::vector<RoundLogicFate> resolve_round_logic(std::span<const IrEntity> entities);

}  // namespace zemt::bake::source
