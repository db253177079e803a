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

// One record each: the fields of exactly its bytes, or the next record of a
// cursor ("ran out at byte {} of {}" at the record's start when it is short).
inline BspPlane bsp_plane_fields(RecordFields& c) {
    BspPlane p;
    c.into(p.normal);
    c.into(p.dist);
    c.into(p.type);
    return p;
}

inline BspTexData bsp_texdata_fields(RecordFields& c) {
    BspTexData t;
    c.into(t.reflectivity);
    c.into(t.name_index);
    c.into(t.width);
    c.into(t.height);
    c.into(t.view_width);
    c.into(t.view_height);
    return t;
}

inline BspNode bsp_node_fields(RecordFields& c) {
    BspNode n;
    c.into(n.plane);
    c.into(n.children);
    c.into(n.mins);
    c.into(n.maxs);
    c.into(n.first_face);
    c.into(n.face_count);
    c.into(n.area);
    c.skip(2);
    return n;
}

inline BspTexInfo bsp_texinfo_fields(RecordFields& c) {
    BspTexInfo t;
    c.into(t.texture);
    c.into(t.lightmap);
    c.into(t.flags);
    c.into(t.texdata);
    return t;
}

inline BspFace bsp_face_fields(RecordFields& c) {
    BspFace f;
    c.into(f.plane);
    c.into(f.side);
    c.into(f.on_node);
    c.into(f.first_edge);
    c.into(f.edge_count);
    c.into(f.texinfo);
    c.into(f.dispinfo);
    c.into(f.fog_volume);
    c.into(f.styles);
    c.into(f.light_offset);
    c.into(f.area);
    c.into(f.lightmap_mins);
    c.into(f.lightmap_size);
    c.into(f.original_face);
    c.into(f.primitive_count);
    c.into(f.first_primitive);
    c.into(f.smoothing_groups);
    return f;
}

inline BspModel bsp_model_fields(RecordFields& c) {
    BspModel m;
    c.into(m.mins);
    c.into(m.maxs);
    c.into(m.origin);
    c.into(m.head_node);
    c.into(m.first_face);
    c.into(m.face_count);
    return m;
}

inline BspBrush bsp_brush_fields(RecordFields& c) {
    BspBrush b;
    c.into(b.first_side);
    c.into(b.side_count);
    c.into(b.contents);
    return b;
}

inline BspBrushSide bsp_brush_side_fields(RecordFields& c) {
    BspBrushSide s;
    c.into(s.plane);
    c.into(s.texinfo);
    c.into(s.dispinfo);
    c.into(s.bevel);
    return s;
}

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

inline BspDispInfo bsp_dispinfo_fields(RecordFields& c) {
    BspDispInfo d;
    c.into(d.start);
    c.into(d.first_vert);
    c.into(d.first_tri);
    c.into(d.power);
    c.into(d.min_tess);
    c.into(d.smoothing_angle);
    c.into(d.contents);
    c.into(d.map_face);
    c.skip(2);
    c.into(d.lightmap_alpha_start);
    c.into(d.lightmap_sample_start);
    c.skip(88);
    c.into(d.allowed_verts);
    return d;
}

inline BspDispVert bsp_disp_vert_fields(RecordFields& c) {
    BspDispVert v;
    c.into(v.vec);
    c.into(v.dist);
    c.into(v.alpha);
    return v;
}

inline BspOverlay bsp_overlay_fields(RecordFields& c) {
    BspOverlay o;
    c.into(o.id);
    c.into(o.texinfo);
    c.into(o.face_count_and_order);
    c.into(o.faces);
    c.into(o.u);
    c.into(o.v);
    c.into(o.uv_points);
    c.into(o.origin);
    c.into(o.normal);
    return o;
}

inline BspCubemap bsp_cubemap_fields(RecordFields& c) {
    BspCubemap m;
    c.into(m.origin);
    c.into(m.size);
    return m;
}

platform::Result<BspDispInfo> parse_bsp_dispinfo(LumpCursor& c);
platform::Result<BspDispVert> parse_bsp_disp_vert(LumpCursor& c);
platform::Result<BspOverlay> parse_bsp_overlay(LumpCursor& c);
platform::Result<BspCubemap> parse_bsp_cubemap(LumpCursor& c);

}  // namespace zemt::bake::source
