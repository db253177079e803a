#pragma once
// The geometry section ("geometry"): materials, the vertex and index arrays
// (moved as single blocks), and the batches.
//
// The codec tests the structure of the buffer only; whether a batch's range,
// material or other index names an existing element is left to the level's
// cross-reference checks.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/codecs/section_buffer.hpp"
#include "zemt/level/geometry.hpp"
#include "zemt/schema/level_generated.h"

namespace zemt::codecs {

platform::Result<Geometry> decode_geometry_section(std::span<const std::byte> payload);

// Equal geometries give identical bytes.
std::vector<std::byte> encode_geometry_section(const Geometry& geometry);
// The same bytes in the builder's own buffer (no copy of the section).
SectionBuffer encode_geometry_section_buffer(const Geometry& geometry);

// Never below the encoded size: 52 bytes per vertex and 4 per index plus the
// materials and batches.
std::uint64_t geometry_section_bound(const Geometry& geometry);

// A cursor over the verified batches vector; next_batch gives the next batch,
// or none at the end.
struct BatchCursor {
    const flatbuffers::Vector<flatbuffers::Offset<fb::Batch>>* vector = nullptr;
    flatbuffers::uoffset_t next = 0;
};
std::optional<Batch> next_batch(BatchCursor& cursor);

}  // namespace zemt::codecs
