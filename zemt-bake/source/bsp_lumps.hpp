#pragma once
// The record layouts of the map's world lumps: planes, texture data, nodes,
// leafs (two record sizes), texture infos, faces, models, brushes and brush
// sides, the plain value lists, and the names of the contents and surface
// flag bits with the text made of a flag word.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/source/bsp.hpp"

namespace zemt::bake::source {

using BspVec3 = std::array<float, 3>;

struct BspPlane {
    BspVec3 normal{};
    float dist = 0;
    std::int32_t type = 0;
};

struct BspTexData {
    BspVec3 reflectivity{};
    std::int32_t name_index = 0;  // entry of texdata_string_table
    std::int32_t width = 0, height = 0, view_width = 0, view_height = 0;
};

struct BspNode {
    std::int32_t plane = 0;
    std::array<std::int32_t, 2> children{};  // >= 0 a node, else leaf -1 - child
    std::array<std::int16_t, 3> mins{}, maxs{};
    std::uint16_t first_face = 0, face_count = 0;
    std::int16_t area = 0;
};

using AmbientCube = std::array<Rgbe, 6>;

struct BspLeaf {
    std::int32_t contents = 0;
    std::int16_t cluster = 0;
    std::uint16_t area = 0;   // low 9 bits of the word at offset 6
    std::uint16_t flags = 0;  // its high 7 bits
    std::array<std::int16_t, 3> mins{}, maxs{};
    std::uint16_t first_leaf_face = 0, leaf_face_count = 0;
    std::uint16_t first_leaf_brush = 0, leaf_brush_count = 0;
    std::int16_t water_data = 0;
    std::optional<AmbientCube> ambient;  // 56-byte records only
};

struct BspTexInfo {
    std::array<std::array<float, 4>, 2> texture{};   // s, t axes (x, y, z, offset)
    std::array<std::array<float, 4>, 2> lightmap{};  // s, t axes
    std::int32_t flags = 0;
    std::int32_t texdata = 0;
};

struct BspFace {
    std::uint16_t plane = 0;
    std::uint8_t side = 0, on_node = 0;
    std::int32_t first_edge = 0;
    std::int16_t edge_count = 0, texinfo = 0, dispinfo = 0, fog_volume = 0;
    std::array<std::uint8_t, 4> styles{};
    std::int32_t light_offset = 0;
    float area = 0;
    std::array<std::int32_t, 2> lightmap_mins{}, lightmap_size{};
    std::int32_t original_face = 0;
    std::uint16_t primitive_count = 0, first_primitive = 0;
    std::uint32_t smoothing_groups = 0;
};

struct BspModel {
    BspVec3 mins{}, maxs{}, origin{};
    std::int32_t head_node = 0, first_face = 0, face_count = 0;
};

struct BspBrush {
    std::int32_t first_side = 0, side_count = 0, contents = 0;
};

struct BspBrushSide {
    std::uint16_t plane = 0;
    std::int16_t texinfo = 0, dispinfo = 0;
    std::uint16_t bevel = 0;
};

// One record each, read through a cursor over exactly its bytes.
platform::Result<BspPlane> parse_bsp_plane(LumpCursor& c);
platform::Result<BspTexData> parse_bsp_texdata(LumpCursor& c);
platform::Result<BspNode> parse_bsp_node(LumpCursor& c);
platform::Result<BspTexInfo> parse_bsp_texinfo(LumpCursor& c);
platform::Result<BspFace> parse_bsp_face(LumpCursor& c);
platform::Result<BspModel> parse_bsp_model(LumpCursor& c);
platform::Result<BspBrush> parse_bsp_brush(LumpCursor& c);
platform::Result<BspBrushSide> parse_bsp_brush_side(LumpCursor& c);

// Lump 10, 56-byte records (with the leaf's ambient cube) or 32-byte ones:
// 56 when the version is below 20 and the lump's directory version is 0 or
// less, else 32; a non-empty length that size does not divide takes the other.
platform::Result<std::vector<BspLeaf>> read_vbsp_leafs(std::span<const std::byte> file, std::int32_t version);

inline constexpr int kLumpLeafs = 10;

using FlagName = std::pair<std::uint32_t, std::string_view>;
extern const std::array<FlagName, 14> kContentsFlagNames;
extern const std::array<FlagName, 16> kSurfaceFlagNames;

// The names of the set bits joined by "|", then any bits no row names as
// "0x" and lower-case hex; "-" for 0.
std::string flag_names_text(std::uint32_t word, std::span<const FlagName> table);
// "contents {contents names} surf {surface names}".
std::string describe_brush_flags(std::uint32_t surface_flags, std::uint32_t contents);


// ---- Lighting, displacement, overlay and cubemap lumps ----

struct LeafAmbientIndex {
    std::uint16_t sample_count = 0;
    std::uint16_t first_sample = 0;
};

struct LeafAmbientSample {
    AmbientCube cube{};
    std::array<std::uint8_t, 3> pos{128, 128, 128};  // 0..255 across the leaf's bounds
};

struct WorldLight {
    BspVec3 origin{}, intensity{}, normal{};
    BspVec3 shadow_cast_offset{};  // (0, 0, 0) in 88-byte records
    std::int32_t cluster = 0, type = 0, style = 0;
    float stopdot = 0, stopdot2 = 0, exponent = 0, radius = 0;
    float constant_attn = 0, linear_attn = 0, quadratic_attn = 0;
    std::int32_t flags = 0, texinfo = 0, owner = 0;
};

struct BspDispInfo {
    BspVec3 start{};
    std::int32_t first_vert = 0, first_tri = 0, power = 0, min_tess = 0;
    float smoothing_angle = 0;
    std::int32_t contents = 0;
    std::uint16_t map_face = 0;
    std::int32_t lightmap_alpha_start = 0, lightmap_sample_start = 0;
    std::array<std::uint32_t, 10> allowed_verts{};
};

struct BspDispVert {
    BspVec3 vec{};
    float dist = 0, alpha = 0;
};

struct BspOverlay {
    std::int32_t id = 0;
    std::int16_t texinfo = 0;
    std::uint16_t face_count_and_order = 0;
    std::array<std::int32_t, 64> faces{};
    std::array<float, 2> u{}, v{};
    std::array<BspVec3, 4> uv_points{};
    BspVec3 origin{}, normal{};
};

struct BspCubemap {
    std::array<std::int32_t, 3> origin{};
    std::int32_t size = 0;
};

inline constexpr int kLumpWorldLights = 15, kLumpWorldLightsHdr = 54;
inline constexpr int kLumpLeafAmbientIndex = 52, kLumpLeafAmbientIndexHdr = 51;
inline constexpr int kLumpLeafAmbientLighting = 56, kLumpLeafAmbientLightingHdr = 55;

// Lump 56 or 55 as 28-byte samples, else as 24-byte ones at (128, 128, 128),
// else empty: never an error.
std::vector<LeafAmbientSample> read_leaf_ambient_lighting(std::span<const std::byte> file, int lump);
// Lump 52 or 51; empty on any failure.
std::vector<LeafAmbientIndex> read_leaf_ambient_index(std::span<const std::byte> file, int lump);
// Lump 15 or 54: 100-byte records from version 21 when they divide the
// length, else 88-byte ones.
platform::Result<std::vector<WorldLight>> read_vbsp_worldlights(std::span<const std::byte> file, int lump,
                                                                std::int32_t version);

platform::Result<BspDispInfo> parse_bsp_dispinfo(LumpCursor& c);
platform::Result<BspDispVert> parse_bsp_disp_vert(LumpCursor& c);
platform::Result<BspOverlay> parse_bsp_overlay(LumpCursor& c);
platform::Result<BspCubemap> parse_bsp_cubemap(LumpCursor& c);

}  // namespace zemt::bake::source
