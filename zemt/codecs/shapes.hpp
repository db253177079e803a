#pragma once
// The Hull and Mesh tables, shared by the simulation section (collider shapes,
// collision models) and the props section (prop model hulls).
//
// The readers take a table of a buffer that has passed verification as a
// whole and cannot fail; lists are carried as stored, unchecked. The writers
// always store every field, empty vectors included, in a fixed order.

#include <cstdint>

#include <flatbuffers/flatbuffers.h>

#include "zemt/level/shapes.hpp"
#include "zemt/schema/level_generated.h"

namespace zemt::codecs {

Hull decode_hull_shape(const fb::Hull* table);
Mesh decode_mesh_shape(const fb::Mesh* table);

// Creates points, loops, sizes, then the table (sizes, loops, points added).
flatbuffers::Offset<fb::Hull> encode_hull_shape(flatbuffers::FlatBufferBuilder& builder,
                                                const Hull& hull);
// Creates vertices, indices, then the table (indices, vertices added).
flatbuffers::Offset<fb::Mesh> encode_mesh_shape(flatbuffers::FlatBufferBuilder& builder,
                                                const Mesh& mesh);

// Size bounds of the tables the writers add (see "zemt/codecs/section_bound.hpp").
std::uint64_t hull_shape_bound(const Hull& hull);
std::uint64_t mesh_shape_bound(const Mesh& mesh);

}  // namespace zemt::codecs
