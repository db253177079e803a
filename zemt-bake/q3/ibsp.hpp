#pragma once
// Quake III maps: IBSP files of version 46. The header's directory of 17
// lumps is read into typed lists of the lumps the bake uses, and every index
// one record holds into another list is checked before the map is handed on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/zip.hpp"

namespace zemt::bake::q3 {

using Vec2f = std::array<float, 2>;
using Vec3f = std::array<float, 3>;

inline constexpr std::int32_t kIbspVersion = 46;
inline constexpr std::size_t kIbspHeaderSize = 144;
inline constexpr std::size_t kLightmapPageTexels = 128 * 128;
inline constexpr std::size_t kLightmapPageSize = kLightmapPageTexels * 3;

struct BspShader {
    std::string name;
    std::int32_t surface_flags = 0;
    std::int32_t contents = 0;
};

struct BspPlane {
    Vec3f normal{};
    float dist = 0;
};

struct BspModel {
    Vec3f mins{}, maxs{};
    std::int32_t first_face = 0, num_faces = 0;
    std::int32_t first_brush = 0, num_brushes = 0;
};

struct BspBrush {
    std::int32_t first_side = 0, num_sides = 0;
    std::int32_t shader = 0;
};

struct BspBrushSide {
    std::int32_t plane = 0;
    std::int32_t shader = 0;  // not validated
};

struct BspVertex {
    Vec3f position{};
    Vec2f tex_coord{};
    Vec2f lightmap_coord{};
    Vec3f normal{};
    std::array<std::uint8_t, 4> color{};  // red, green, blue, alpha
    bool operator==(const BspVertex&) const = default;
};

struct BspEffect {
    std::string name;
    std::int32_t brush = 0;
    std::int32_t visible_side = 0;
};

struct BspFace {
    std::int32_t shader = 0;
    std::int32_t effect = 0;
    std::int32_t kind = 0;
    std::int32_t first_vertex = 0, num_vertices = 0;
    std::int32_t first_mesh_vertex = 0, num_mesh_vertices = 0;
    std::int32_t lightmap = -1;  // page index, negative for none
    Vec3f normal{};
    std::array<std::int32_t, 2> patch_size{};  // width, height of a patch's control grid
};

struct Ibsp {
    std::string entities;
    std::vector<BspShader> shaders;
    std::vector<BspPlane> planes;
    std::vector<BspModel> models;
    std::vector<BspBrush> brushes;
    std::vector<BspBrushSide> brush_sides;
    std::vector<BspVertex> vertices;
    std::vector<std::int32_t> mesh_vertices;
    std::vector<BspEffect> effects;
    std::vector<BspFace> faces;
    std::vector<Bytes> lightmaps;  // 128 x 128 RGB pages
    Bytes light_grid;              // 8 bytes per cell
};

struct BspLump {
    std::span<const std::byte> bytes;
    std::size_t count = 0;
};

struct BspBox {
    Vec3f mins{}, maxs{};
};

// Reads and checks a whole map.
platform::Result<Ibsp> read_ibsp(std::span<const std::byte> file);
// One lump of the directory, checked against the file and its record size.
// The file must be at least a header long.
platform::Result<BspLump> ibsp_lump(std::span<const std::byte> file, int lump, std::size_t record_size);
// The box enclosed by a brush's axis-aligned sides, when it has all six.
std::optional<BspBox> brush_box(const Ibsp& map, std::int64_t brush);

}  // namespace zemt::bake::q3
