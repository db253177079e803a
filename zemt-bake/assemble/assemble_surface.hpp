#pragma once
// Surface vertices and batch grouping. A scene face (or a prop model's
// surface) becomes level vertices: game Z-up to level Y-up and moved by its
// placement, normals normalised, tangents packed or generated, vertex colours
// normalised, lightmap coordinates mapped into the atlas. Each triangle is
// then filed into a batch group keyed by its instance's links, material, fog
// volume and, for geometry without links, a 1024-unit cell.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <type_traits>
#include <algorithm>
#include <vector>

#include "zemt-bake/bake/atlas.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt/level/geometry.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake {

struct ConvertedSurface {
    std::vector<Vertex> vertices;                      // one per scene vertex, same order
    std::vector<std::array<std::uint32_t, 3>> triangles;  // indices into vertices
    std::uint64_t generated_tangents = 0;
    std::uint32_t material = 0;
    std::int32_t fog = -1;  // the caller's value; -1 for none
    Vec3 normal_hint;       // level frame; zero when the face has none
    std::uint32_t source = symbols::kNone;
};

// Converts one face; none when no triangle names only vertices it has. The
// face's material must lie inside material_flags (an internal fault
// otherwise).
std::optional<ConvertedSurface> convert_surface(const IrFace& face, std::int32_t fog, Vec3 offset,
                                                const LightmapAtlas* atlas,
                                                std::span<const std::uint8_t> material_flags,
                                                std::uint32_t vertex_color_shift);
// A prop model's surface: a face without lightmap, placed at the origin.
std::optional<ConvertedSurface> convert_prop_surface(const IrSurface& surface,
                                                     std::span<const std::uint8_t> material_flags,
                                                     std::uint32_t vertex_color_shift);

// Every face of one model on the pool, results in face order; fogs holds one
// fog index per face.
std::vector<std::optional<ConvertedSurface>> convert_faces_parallel(std::span<const IrFace> faces,
                                                                    std::span<const std::int32_t> fogs,
                                                                    Vec3 offset, const LightmapAtlas* atlas,
                                                                    std::span<const std::uint8_t> material_flags,
                                                                    std::uint32_t vertex_color_shift);

// The faces of one model converted straight into the end of a vertex buffer,
// on the pool: the same vertices and tangents as convert_surface gives face
// by face, without a list per face. Face k's vertices are the buffer's
// first_vertex[k] .. first_vertex[k + 1]; a face without a whole triangle
// has none. The vertex limit is tested for the model's vertices together
// before the buffer grows.
struct ModelFaces {
    std::vector<std::uint64_t> first_vertex;  // one per face, and the end
    std::uint64_t generated_tangents = 0;
};
ModelFaces convert_faces_into(std::span<const IrFace> faces, Vec3 offset, const LightmapAtlas* atlas,
                              std::span<const std::uint8_t> material_flags, std::uint32_t vertex_color_shift,
                              std::vector<Vertex>& buffer);

// Room for n records, the new memory first written on the pool: a
// fresh large allocation costs a page fault per page, and faults taken on
// many threads at once finish sooner.
template <typename T>
void reserve_on_the_pool(std::vector<T>& v, std::size_t n);
// Grows a buffer of plain records to n elements, reserving on the pool (at
// least twice the old room) when it has too little.
template <typename T>
void grow_on_the_pool(std::vector<T>& v, std::size_t n);

// The largest vertex count a level holds: its indices are 32-bit.
inline constexpr std::uint64_t kMaxLevelVertices = 4294967295u;
// An internal fault when a buffer holding `have` vertices cannot take `adding` more.
void check_vertex_limit(std::uint64_t have, std::uint64_t adding);

// A signed 16-bit normalised tangent component: clamped to -1..1, times
// 32767, rounded to nearest.
std::int16_t pack_snorm16(float v);

struct BatchKey {
    std::optional<std::uint32_t> breakable;
    std::optional<std::uint32_t> door;
    std::optional<std::uint32_t> mover;
    std::optional<std::uint32_t> gametypes;
    std::uint32_t material = 0;
    std::uint32_t fog = 0xFFFFFFFFu;  // the fog index as u32: none orders after every volume
    std::int32_t cell_x = 0;
    std::int32_t cell_y = 0;
    std::int32_t cell_z = 0;
    auto operator<=>(const BatchKey&) const = default;
    bool operator==(const BatchKey&) const = default;
};

struct TriangleRun {
    std::uint32_t count = 0;
    std::uint32_t source = symbols::kNone;
    bool operator==(const TriangleRun&) const = default;
};

struct BatchGroup {
    std::vector<std::uint32_t> indices;  // three per triangle
    std::vector<TriangleRun> runs;       // consecutive triangles of one source
};

struct BatchGroups {
    std::map<BatchKey, BatchGroup> groups;
    std::uint64_t created = 0;  // groups made
    std::uint64_t tested = 0;   // triangles compared with a hint
    std::uint64_t opposed = 0;  // of those, facing against it
    // The group the last triangle went to (a node of `groups`, which keeps
    // its place when the map moves): the triangles of one face mostly share it.
    std::optional<BatchKey> last_key;
    BatchGroup* last_group = nullptr;

    BatchGroups() = default;
    BatchGroups(BatchGroups&&) = default;
    BatchGroups& operator=(BatchGroups&&) = default;
    BatchGroups(const BatchGroups&) = delete;
    BatchGroups& operator=(const BatchGroups&) = delete;
};

// Files one triangle (indices into vertices) with its winding reversed.
void group_triangle(BatchGroups& state, std::span<const Vertex> vertices, const InstanceLinks& links,
                    std::uint32_t material, std::int32_t fog, std::array<std::uint32_t, 3> triangle,
                    Vec3 hint, std::uint32_t source);

namespace detail {
// Writes zeros over [p, p + bytes) in blocks on the pool.
void zero_on_the_pool(std::byte* p, std::size_t bytes);
}  // namespace detail

template <typename T>
void reserve_on_the_pool(std::vector<T>& v, std::size_t n) {
    if (n <= v.capacity()) return;
    v.reserve(n);
    // The storage past the elements holds none yet: its bytes are only
    // written, so the pages are in place before elements are made there.
    detail::zero_on_the_pool(reinterpret_cast<std::byte*>(v.data() + v.size()), (v.capacity() - v.size()) * sizeof(T));
}

template <typename T>
void grow_on_the_pool(std::vector<T>& v, std::size_t n) {
    if (n <= v.size()) return;
    if (n > v.capacity()) reserve_on_the_pool(v, std::max(n, 2 * v.capacity()));
    v.resize(n);
}

}  // namespace zemt::bake
