#pragma once
// Vertex attributes of Source 2 meshes: the DXGI formats a vertex field is
// stored in, the three packings of normals (two bytes with a tangent in the
// next two, ten-bit octahedral pairs, plain vectors that may be unsigned)
// and floats as colour bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "zemt-bake/source2/kv3.hpp"

namespace zemt::bake::source2 {

// Up to four numbers of one field of one vertex.
struct AttributeValues {
    std::array<float, 4> v{};
    std::uint8_t count = 0;
};

// The numbers of a field: the bytes run from the field's offset to the end
// of the vertex and are read from their start. Formats 2, 6, 10, 11, 13, 16,
// 28, 29, 31, 34, 35, 37 and 41; none for any other and for too few bytes.
std::optional<AttributeValues> decode_vertex_attribute(std::span<const std::byte> bytes, std::uint32_t format);

// Two bytes of a compressed normal.
std::array<float, 3> decode_compressed_normal(std::uint8_t a, std::uint8_t b);
// A 32-bit word of two ten-bit octahedral coordinates (bits 12-21, 22-31).
std::array<float, 3> decode_packed_normal(std::uint32_t v);

struct DecodedNormal {
    std::array<float, 3> normal{0, 0, 1};
    std::optional<std::array<float, 4>> tangent;  // format 28 only
};
// A NORMAL field: format 28 (compressed normal and tangent, missing bytes
// as 0), 42 (packed word), or the numbers of any other format (11 and 29
// taken as unsigned when they pass the unit-length test).
DecodedNormal decode_normal(std::span<const std::byte> bytes, std::uint32_t format);

// -1 below 0, else +1 (NaN too).
inline float tangent_sign(float w) { return w < 0 ? -1.0f : 1.0f; }

// 255 above 1, else max(c, 0) x 255 to the nearest, halves away from zero;
// NaN as 0.
std::uint8_t byte_colour(float c);

}  // namespace zemt::bake::source2
