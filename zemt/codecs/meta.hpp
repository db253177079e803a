#pragma once
// The meta section ("meta", version 0): the level's name and its LevelMeta.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "platform/error.hpp"
#include "zemt/level/meta.hpp"
#include "zemt/schema/level_generated.h"

namespace zemt::codecs {

struct MetaSection {
    std::string name;
    LevelMeta meta;
    bool operator==(const MetaSection&) const = default;
};

// Verifies the whole payload as a LevelMeta root and converts it. Fails with
// the verifier's fault, or "unknown map kind {}" for a kind byte of 20 or
// more (the level's or its origin's).
platform::Result<MetaSection> decode_meta_section(std::span<const std::byte> payload);

// The section's bytes; equal inputs give identical bytes.
std::vector<std::byte> encode_meta_section(std::string_view name, const LevelMeta& meta);

// At least the size of encode_meta_section's bytes.
std::uint64_t meta_section_bound(std::string_view name, const LevelMeta& meta);

// A stored map kind byte: 0 to 19, else "unknown map kind {}".
platform::Result<MapKind> decode_map_kind(std::uint8_t byte);

// A MapOrigin table of a verified buffer (the meta section's, or the sim
// section's SimMeta origin).
platform::Result<MapOrigin> decode_map_origin(const fb::MapOrigin& table);

// Creates the origin's name string (always), then the MapOrigin table with
// hash and kind left out when 0; the caller stores the offset in its
// `origin` field. Shared with the sim section's encoder.
flatbuffers::Offset<fb::MapOrigin> encode_map_origin(flatbuffers::FlatBufferBuilder& builder,
                                                     const MapOrigin& origin);

// A cursor over a verified vector of KeyValue tables; next_key_value gives
// the next pair, or none once the vector is used up.
struct KeyValueCursor {
    const flatbuffers::Vector<flatbuffers::Offset<fb::KeyValue>>* vector = nullptr;
    flatbuffers::uoffset_t next = 0;
};
std::optional<KeyValue> next_key_value(KeyValueCursor& cursor);

// Every pair of a verified KeyValue vector, in stored order (absent: empty).
std::vector<KeyValue> collect_key_values(
    const flatbuffers::Vector<flatbuffers::Offset<fb::KeyValue>>* vector);

// Creates the key string, the value string and the KeyValue table, for each
// pair in order, then the vector of them (always, also when empty).
flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::KeyValue>>> encode_key_values(
    flatbuffers::FlatBufferBuilder& builder, const std::vector<KeyValue>& pairs);

}  // namespace zemt::codecs
