#pragma once
// The entities section ("entities", version 0): the map's entities as text
// records, in stored order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/entities.hpp"
#include "zemt/schema/level_generated.h"

namespace zemt::codecs {

// Verifies the whole payload as an Entities root and converts every entity.
platform::Result<std::vector<Entity>> decode_entities_section(std::span<const std::byte> payload);

// The section's bytes; equal lists give identical bytes.
std::vector<std::byte> encode_entities_section(std::span<const Entity> entities);

// At least the size of encode_entities_section's bytes.
std::uint64_t entities_section_bound(std::span<const Entity> entities);

// A cursor over the verified `items` vector; next_entity gives the next
// entity, or none once the vector is used up.
struct EntityCursor {
    const flatbuffers::Vector<flatbuffers::Offset<fb::Entity>>* vector = nullptr;
    flatbuffers::uoffset_t next = 0;
};
std::optional<Entity> next_entity(EntityCursor& cursor);

}  // namespace zemt::codecs
