#pragma once
// The binary vertex and index buffers of a Source 2 VBIB block: a table of
// 24-byte descriptors, each pointing at its layout records and its bytes in
// the same block, the bytes optionally zstd- and then meshopt-compressed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"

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

enum class VbibKind : std::uint8_t { Vertex = 0, Index = 1 };

// count descriptors from the table at `table` (absolute in the block), in
// table order. Compressed data goes through the capped decoders, so a small
// buffer claiming much ends in their errors before anything large is held.
platform::Result<std::vector<MeshBuffer>> read_vbib_buffers(std::span<const std::byte> block, std::uint64_t table,
                                                            std::uint64_t count, VbibKind kind);

}  // namespace zemt::bake::source2
