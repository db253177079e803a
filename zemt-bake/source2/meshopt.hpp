#pragma once
// The meshoptimizer buffer codecs of Source 2 meshes, versions 0 and 1: an
// encoded index buffer back to 32-bit indices, an encoded vertex buffer back
// to its vertex bytes. Every read is tested against the stream; every fault
// is an error value and no partial output is returned. Decoding keeps no
// state between calls.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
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

// The instruction sets the vertex decoder runs on. Every path gives the same
// bytes and the same errors; the scalar one is the reference the others are
// tested against.
enum class MeshoptVertexPath : std::uint8_t { scalar, ssse3, avx2 };

// The paths this processor runs, scalar first; the last is the one the
// decoder uses unless told otherwise.
std::span<const MeshoptVertexPath> meshopt_vertex_paths();
std::string_view meshopt_vertex_path_name(MeshoptVertexPath path);

// The same decode on a given path (one this processor lacks runs as the
// best one it has below it).
platform::Result<std::vector<std::byte>> meshopt_decode_vertex_buffer(std::span<const std::byte> data,
                                                                      std::uint64_t vertex_count,
                                                                      std::uint64_t vertex_size,
                                                                      MeshoptVertexPath path);

// The same decode into out, which holds exactly vertex count × vertex size
// bytes, for a caller that keeps its buffer; after an error out holds no
// meaningful bytes.
platform::Result<void> meshopt_decode_vertex_buffer_into(std::span<const std::byte> data, std::uint64_t vertex_count,
                                                         std::uint64_t vertex_size, std::span<std::byte> out,
                                                         MeshoptVertexPath path);

// "meshopt: stream ended at {}".
platform::Error meshopt_stream_ended_error(std::uint64_t position);

}  // namespace zemt::bake::source2
