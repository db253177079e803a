#pragma once
// Source 2 entity lumps: compiled resources whose DATA block lists entities
// as KV3 objects (or as nested KV3 documents in blobs) and names child lumps
// read after the lump's own entities. Keys become lower-case entity keys
// with text values; `find_env_sky` and `entity_colour` are the two small
// key readers the sky, fog and light readers share.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/vfs.hpp"

namespace zemt::bake::source2 {

inline constexpr std::string_view kSource2EntitiesLogTarget = "zemt_bake::source2::entities";

// Appends the entities of a lump and of its child lumps, depth first: a
// lump's own entities, then each child's with its children. A missing lump
// logs "{}: missing entity lump" and succeeds; a child naming a lump being
// read higher up the chain is skipped with the warning
// "{}: child lump {} is already being read". Lumps that exist but do not
// read fail under their name; the first failure stops the walk, entities
// appended before it stay.
platform::Status read_source2_entity_lumps(const Source2Vfs& vfs, std::string_view lump,
                                           std::vector<IrEntity>& entities);

// One lump's DATA root: appends its entities (those with at least one key)
// and the names of its child lumps, backslashes turned into slashes. The
// nested documents of m_keyValuesData parse under the limits given.
void read_source2_entity_lump(const Kv3Value& root, std::vector<IrEntity>& entities, std::vector<std::string>& children,
                              Kv3Limits limits = {});

// The entity of one keys object: every member with a text form under its
// key in ASCII lower case, a later duplicate replacing an earlier one. A
// value that is not an Object gives an entity without keys.
IrEntity kv3_object_to_entity(const Kv3Value& value);

// The text of a value as an entity key holds it; none for Null, Blob and
// Object.
std::optional<std::string> kv3_entity_text(const Kv3Value& value);

// The env_sky that decides the sky: the first with a skyname that does not
// start disabled, else the first with a skyname; none without.
const IrEntity* find_env_sky(std::span<const IrEntity> entities);

// A key read as a colour: the first three numbers of its value, all divided
// by 255 when one passes 1.5; none with fewer than three.
std::optional<std::array<float, 3>> entity_colour(const IrEntity& entity, std::string_view key);

}  // namespace zemt::bake::source2
