#pragma once
// The meshoptimizer buffer codecs of Source 2 meshes, versions 0 and 1: an
// encoded index buffer back to 32-bit indices, an encoded vertex buffer back
// to its vertex bytes. Every read is tested against the stream; every fault
// is an error value and no partial output is returned. Decoding keeps no
// state between calls.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::source2 {

// index count values (a multiple of 3), three per triangle.
platform::Result<std::vector<std::uint32_t>> meshopt_decode_index_buffer(std::span<const std::byte> data,
                                                                         std::uint64_t index_count);

// vertex count × vertex size bytes, vertex after vertex. The vertex size is a
// multiple of 4 from 4 to 256. A count the stream cannot hold (every block
// takes at least one byte per byte of the vertex in version 0, per 4-byte
// group in version 1) is refused before anything is reserved.
platform::Result<std::vector<std::byte>> meshopt_decode_vertex_buffer(std::span<const std::byte> data,
                                                                      std::uint64_t vertex_count,
                                                                      std::uint64_t vertex_size);

// "meshopt: stream ended at {}".
platform::Error meshopt_stream_ended_error(std::uint64_t position);

}  // namespace zemt::bake::source2
