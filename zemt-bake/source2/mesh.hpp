#pragma once
// The vertex and index buffers of Source 2 meshes: the binary form of a VBIB
// block (a table of 24-byte descriptors, each pointing at its layout records
// and its bytes in the same block) and the KV3 form of a model's mesh entries
// (descriptions naming the blocks that hold the bytes). Either way the bytes
// may be zstd- and then meshopt-compressed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/source2/kv3.hpp"

namespace zemt::bake::source2 {

// One input layout field of a vertex buffer.
struct VertexField {
    std::string semantic;         // upper case: "POSITION", "TEXCOORD", ...
    std::string shader_semantic;  // empty from a VBIB block, which has none
    std::uint64_t semantic_index = 0;
    std::uint64_t offset = 0;  // byte offset inside one vertex
    std::uint32_t format = 0;  // the DXGI format number as stored
    bool operator==(const VertexField&) const = default;
};

// One decoded buffer: at least element_count × element_size bytes.
struct MeshBuffer {
    std::vector<std::byte> bytes;
    std::uint64_t element_count = 0;
    std::uint64_t element_size = 0;  // 4 after a meshopt index decode
    std::vector<VertexField> fields;  // vertex buffers only
};

// A vertex buffer: the bytes with their layout; vertex v occupies bytes
// [v * element_size, (v + 1) * element_size).
using VertexBuffer = MeshBuffer;

enum class VbibKind : std::uint8_t { Vertex = 0, Index = 1 };

// count descriptors from the table at `table` (absolute in the block), in
// table order. Compressed data goes through the capped decoders, so a small
// buffer claiming much ends in their errors before anything large is held.
platform::Result<std::vector<MeshBuffer>> read_vbib_buffers(std::span<const std::byte> block, std::uint64_t table,
                                                            std::uint64_t count, VbibKind kind);

// One buffer from its KV3 description and the bytes of the block it names:
// zstd when m_bCompressedZSTD, then meshopt when m_bMeshoptCompressed (an
// index decode leaves element size 4); at least count x size bytes, the
// product checked ("buffer holds {} bytes for {} x {}").
platform::Result<MeshBuffer> decode_mesh_buffer(const Kv3Value& description, std::span<const std::byte> block,
                                                VbibKind kind);

// A VertexField from one element of m_inputLayoutFields.
VertexField read_vertex_field(const Kv3Value& field);

// The buffers of a mesh entry in KV3 form: m_vertexBuffers and then
// m_indexBuffers, each naming its block by m_nBlockIndex among `blocks`.
struct MeshBufferLists {
    std::vector<VertexBuffer> vertex;
    std::vector<std::vector<std::uint32_t>> index;
};
platform::Result<MeshBufferLists> read_mesh_buffer_lists(const Kv3Value& mesh,
                                                         std::span<const std::span<const std::byte>> blocks);

// count indices of 2 bytes (element size 2) or 4 bytes (element size 4).
// Any other element size fails with "index element size {} is neither 2
// nor 4" when there are indices; the bytes must hold count x size.
platform::Result<std::vector<std::uint32_t>> index_buffer_to_u32(std::span<const std::byte> bytes,
                                                                 std::uint64_t count, std::uint64_t size);

}  // namespace zemt::bake::source2
