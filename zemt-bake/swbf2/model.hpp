#pragma once
// Static models ("modl" chunks): their drawable segments ("segm"), each
// with the vertices of its first usable vertex buffer, the triangles of its
// index strip, its four texture names and its material record, and the
// model's box. Positions and normals stay in the file's axes and units;
// bone weights, tangent frames and further vertex data are stepped over.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/swbf2/ucfb.hpp"

namespace zemt::bake::swbf2 {

struct SegmentVertex {
    float u = 0;
    float v = 0;
    std::array<float, 3> position{};
    std::array<float, 3> normal{0, 1, 0};
    std::array<std::uint8_t, 4> colour{255, 255, 255, 255};  // red, green, blue, alpha
    bool operator==(const SegmentVertex&) const = default;
};

struct SegmentMaterial {
    std::uint32_t flags = 1;
    std::array<std::uint8_t, 4> diffuse{255, 255, 255, 255};  // red, green, blue, alpha
    std::array<std::uint8_t, 4> specular{0, 0, 0, 255};
    float specular_exponent = 50;
    bool operator==(const SegmentMaterial&) const = default;
};

struct ModelSegment {
    std::vector<SegmentVertex> vertices;
    std::vector<std::uint32_t> triangles;  // three per triangle
    std::array<std::optional<std::string>, 4> texture_names;  // lowercase
    SegmentMaterial material;
    std::uint8_t prelit = 0;  // the vertex buffer's flag 256
    bool operator==(const ModelSegment&) const = default;
};

struct Swbf2Model {
    std::string name;
    std::vector<ModelSegment> segments;  // at least one
    std::array<float, 6> bounds{};       // minimum then maximum corner
    bool operator==(const Swbf2Model&) const = default;
};

// Vertex buffer flag bits (the bits that name which attributes a record holds).
namespace vbuf {
inline constexpr std::uint32_t kPosition = 2, kBlend4 = 4, kBlend8 = 8, kNormal = 32, kTangents = 64,
                               kColour = 128, kLitColour = 256, kUv = 512, kExtra = 2048;
// Buffers with any of these bits are not read.
inline constexpr std::uint32_t kUnread = 4096 | 8192 | 16384 | 32768;
}  // namespace vbuf

// The record size the flags' attributes add up to.
std::uint32_t vertex_stride(std::uint32_t flags);

// A model chunk's payload; "{name}: no segment with a readable vertex
// buffer" when no segment is left.
platform::Result<Swbf2Model> read_swbf2_model(Bytes payload);

// A model's payload and where its child walk goes on.
struct ModelCursor {
    Bytes payload;
    std::uint64_t next = 0;
};
// The next "segm" at or after the cursor that yields a segment; the cursor
// moves past it. None once the children are used up.
std::optional<ModelSegment> read_model_segment(ModelCursor& cursor);

// The strip's triangles: each window of three indices below the vertex
// count and all different, in strip order, odd windows turned.
std::vector<std::uint32_t> strip_to_triangles(std::span<const std::uint16_t> strip, std::uint32_t vertex_count);

}  // namespace zemt::bake::swbf2
