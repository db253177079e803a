#pragma once
// Reading inside Halo 2 tag data: fields at an offset of a record, tag
// references and 16-bit indices, tag blocks (arrays of records), geometry
// blocks with their `rsrc` resources, the section parts and vertex streams
// every geometry reader needs, and index strips turned into triangles.
//
// Every read is bounded by the inflated cache (resource bytes by their
// geometry block), offsets saturate instead of wrapping, and a failed read
// is an error value. Nothing is copied: blocks, geometry data, resources and
// streams borrow the cache's bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/ir/bytes.hpp"

namespace zemt::bake::halo2 {

// An array of records inside tag data: element i is the view at
// offset + i * element size. The whole array lies inside the cache.
struct TagBlock {
    const Halo2Cache* cache = nullptr;
    std::uint64_t offset = 0;  // 0 for an empty block
    std::uint64_t count = 0;
    std::uint64_t element_size = 0;

    bool empty() const { return count == 0; }
    // The view of element i; i must be below count.
    TagView element(std::uint64_t i) const { return {cache, offset + i * element_size}; }
};

// One resource entry of a geometry block.
struct GeometryResource {
    std::uint32_t size = 0;
    std::uint32_t offset = 0;  // within the block's data
    std::int16_t primary = 0;
    std::int16_t secondary = 0;
    std::uint8_t type = 0;  // 0 section data, 2 a vertex buffer
    bool operator==(const GeometryResource&) const = default;
};

// A geometry block: its resources and its data after the header, with the
// vertex and triangle counts of the record that holds it.
struct GeometryBlock {
    std::vector<GeometryResource> resources;
    std::span<const std::uint8_t> data;
    std::uint16_t vertex_count = 0;
    std::uint16_t triangle_count = 0;
};

// One part of a render section: a range of the strip indices, its type, a
// value carried and its material index.
struct SectionPart {
    std::uint16_t first_index = 0;
    std::uint16_t index_count = 0;
    std::uint16_t type = 0;
    std::uint16_t carried = 0;
    std::uint16_t material = 0;
    bool operator==(const SectionPart&) const = default;
};

// One vertex buffer of a geometry block.
struct VertexStream {
    std::span<const std::uint8_t> bytes;
    std::uint8_t stride = 0;
    std::uint8_t kind = 0;  // what it holds (positions, texture coordinates, ...)
};

using Triangle = std::array<std::uint32_t, 3>;

// ---- Fields of a record (the byte reader's truncation message past the end) ----

ByteResult<std::uint32_t> read_u32_field(TagView view, std::uint64_t field);
ByteResult<std::uint16_t> read_u16_field(TagView view, std::uint64_t field);
ByteResult<std::uint8_t> read_u8_field(TagView view, std::uint64_t field);
ByteResult<std::int16_t> read_i16_field(TagView view, std::uint64_t field);
ByteResult<float> read_f32_field(TagView view, std::uint64_t field);
ByteResult<std::array<float, 3>> read_vec3_field(TagView view, std::uint64_t field);

// The tag index of the tag reference at the field (its i16 at field + 4);
// none when negative or unreadable. Never fails.
std::optional<std::uint16_t> read_index16(TagView view, std::uint64_t field);
// The i16 at the field as an index; none when negative or unreadable.
std::optional<std::uint16_t> read_block_index16(TagView view, std::uint64_t field);

// The tag block at the field (count, then address), its elements of the
// given size checked to lie inside the cache.
platform::Result<TagBlock> read_block(TagView view, std::uint64_t field, std::uint64_t element_size);

// The field offsets of a geometry block's description in its owner record.
struct GeometryFields {
    std::uint64_t block_offset = 0;
    std::uint64_t block_size = 0;
    std::uint64_t header_size = 0;
    std::uint64_t resources = 0;
};

// The geometry block a record describes; empty (no resources, no data) when
// its offset is 0xFFFFFFFF or its size 0.
platform::Result<GeometryBlock> read_geometry_block(TagView view, std::uint16_t vertex_count,
                                                    std::uint16_t triangle_count, const GeometryFields& fields);

// The bytes of a resource: after the four unread bytes and the `rsrc` marker.
platform::Result<std::span<const std::uint8_t>> resource_bytes(const GeometryBlock& block,
                                                               const GeometryResource& resource);

// The parts of the first type-0 resource with primary locator 0 (one part
// per secondary-locator bytes); none without one.
platform::Result<std::vector<SectionPart>> read_section_parts(const GeometryBlock& block);

// The streams named by the 32-byte headers of the first type-0 resource
// with secondary locator 32, stream i's bytes from the first type-2
// resource with secondary locator i (a stream without one is left out).
platform::Result<std::vector<VertexStream>> read_vertex_streams(const GeometryBlock& block);

// The first stream of the kind; none without one.
const VertexStream* first_stream_of_kind(std::span<const VertexStream> streams, std::uint8_t kind);
// The little-endian f32 at `at` of a stream's bytes; 0.0 past their end.
float stream_f32(std::span<const std::uint8_t> bytes, std::uint64_t at);
// The strip indices: the first section-data resource with primary locator
// 32, its bytes as little-endian u16 (an odd last byte dropped); empty
// without one.
platform::Result<std::vector<std::uint16_t>> read_strip_indices(const GeometryBlock& block);

// The triangles of indices [first, first + count) (clipped to the list): a
// strip with every other triangle turned, or a plain list of triples.
// Triangles with two equal indices are dropped.
std::vector<Triangle> strip_to_triangles(std::span<const std::uint16_t> indices, std::uint64_t first,
                                         std::uint64_t count, bool plain);

// 0, 1, ..., n - 1.
std::vector<std::uint32_t> halo2_index_list(std::uint32_t n);

// For each element i of [first, last), the little-endian u32 at
// (i + base) * stride of the data; an element whose four bytes do not lie
// inside the data reads as the bytes 00 00 00 FF. The caller bounds the range.
std::vector<std::uint32_t> halo2_block_u32s(std::span<const std::uint8_t> data, std::uint64_t stride,
                                            std::uint64_t base, std::uint64_t first, std::uint64_t last);

}  // namespace zemt::bake::halo2
