#pragma once
// Entities as the importers read them: the parser of entity lumps (brace
// blocks of quoted key and value strings, as Quake III, Source, the Call of
// Duty games and Apex Legends store them), the key lookups every later stage
// reads through, and the small entity rules several importers share: damage
// filters of breakables, one-line labels and the axis-box test of convex
// shapes.
//
// Lookups of optional keys and numbers answer none instead of failing; the
// caller picks the default.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"
#include "platform/memory.hpp"
#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake {

// Parses an entity lump in one pass. There are no escapes: a string runs from
// a double quote to the next one (or to the end of the text), braces and line
// breaks included. "{" opens a new entity (an entity still open is dropped;
// a pending key stays pending), "}" closes the open one (kept when it got at
// least one key) and forgets the pending key, and every other character is
// skipped. Entities come in the order of their closing braces; one still open
// at the end is lost. Never fails.
std::vector<IrEntity> parse_entity_lump(std::string_view text);
// The same parse, what the entities hold counted into `share` (in slices of
// 64 KiB to 8 MiB taken before the entities are kept): refused as the share is, with
// "entities" as the stage and the entities kept so far as its count.
platform::Result<std::vector<IrEntity>> parse_entity_lump(std::string_view text, platform::MemoryReservation& share);

// The value of a key: the exact key first, else the first key in key order
// that equals it with ASCII letters folded (same length in bytes). Borrowed
// from the entity; allocates nothing.
std::optional<std::string_view> entity_get(const IrEntity& entity, std::string_view key);

// The first three numbers of a key's value, split at Unicode white space;
// pieces that are not numbers are passed over. None with fewer than three.
std::optional<Vec3f> entity_vec3(const IrEntity& entity, std::string_view key);

// A key's value, trimmed of Unicode white space, read as one number.
std::optional<float> entity_f32(const IrEntity& entity, std::string_view key);

// The value of the first key that equals the wanted one with ASCII letters
// folded: the keys in key order, then the earlier values of repeated keys in
// their order. No exact-match preference.
std::optional<std::string_view> entity_get_nocase(const IrEntity& entity, std::string_view key);

// A float as an unsigned 32-bit integer: truncated toward zero, negative
// values and NaN give 0, values of 2^32 and above give 4294967295.
std::uint32_t f32_to_u32_saturating(float value);

// Which damage breaks a breakable entity. At most one of applies and
// unresolved is set; with neither the entity has no damage rule.
struct DamageFilter {
    bool applies = false;        // harmed_by is meaningful
    std::uint8_t harmed_by = 0;  // harm bits 0-3; 0 = only a trigger breaks it
    bool unresolved = false;     // names a filter that is missing or not a damage-type filter
    bool operator==(const DamageFilter&) const = default;
};

// The map's filter entities by their trimmed "targetname" in ASCII lower case
// (built by the importer from its entities whose classname begins with
// "filter_").
using FilterIndex = std::map<std::string, IrEntity, std::less<>>;

// Trigger-only func_breakable* entities (spawnflags bit 0) answer applies
// with nothing; otherwise the damage filter the entity names decides.
DamageFilter breakable_damage_filter(const IrEntity& entity, const FilterIndex& filters);

// "classname targetname", trimmed of Unicode white space at both ends; a
// missing key stands for the empty text.
std::string entity_label(const IrEntity& entity);

// Whether a convex shape's planes describe an axis-aligned box: six planes,
// each with a normal component whose magnitude exceeds 0.9999.
bool is_axis_box(std::span<const IrPlane> planes);

// For each entity whose classname is exactly "func_areaportalwindow" and
// whose target, trimmed of Unicode white space, is not empty: that target in
// ASCII lower case. In entity order. (Source bakes those windows as clip.)
std::vector<std::string> areaportal_window_targets(std::span<const IrEntity> entities);

// Names (trimmed, ASCII lower case) to the indices of the entities that bear
// them, in entity order.
using EntityNameIndex = std::unordered_map<std::string, std::vector<std::uint32_t>>;

// The indices of every entry whose non-empty name matches the target with
// ASCII letters folded: a prefix match when the target's last character is
// "*" (only that one is a wildcard), else the whole name. Entries in the
// index's own order, each entry's indices in its order. An empty target
// matches nothing.
std::vector<std::uint32_t> entities_matching_target(const EntityNameIndex& index, std::string_view target);

// A step over a list of entities for the readers that answer the next entity
// that qualifies: `next` is the position of the entity to look at next.
struct EntityCursor {
    std::span<const IrEntity> entities;
    std::size_t next = 0;
};

}  // namespace zemt::bake
