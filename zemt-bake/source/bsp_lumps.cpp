#include "zemt-bake/source/bsp_lumps.hpp"

#include <fmt/format.h>

namespace zemt::bake::source {

using platform::Result;

const std::array<FlagName, 14> kContentsFlagNames = {{
    {0x1, "solid"},        {0x2, "window"},        {0x4, "aux"},          {0x8, "grate"},
    {0x10, "slime"},       {0x20, "water"},        {0x40, "mist"},        {0x80, "opaque"},
    {0x100, "testfogvolume"}, {0x10000, "playerclip"}, {0x20000, "monsterclip"}, {0x8000000, "detail"},
    {0x10000000, "translucent"}, {0x20000000, "ladder"},
}};

const std::array<FlagName, 16> kSurfaceFlagNames = {{
    {0x1, "light"},     {0x2, "sky2d"},      {0x4, "sky"},         {0x8, "warp"},
    {0x10, "trans"},    {0x20, "noportal"},  {0x40, "trigger"},    {0x80, "nodraw"},
    {0x100, "hint"},    {0x200, "skip"},     {0x400, "nolight"},   {0x800, "bumplight"},
    {0x1000, "noshadows"}, {0x2000, "nodecals"}, {0x4000, "nochop"}, {0x8000, "hitbox"},
}};

Result<BspPlane> parse_bsp_plane(LumpCursor& c) {
    BspPlane p;
    ZEMT_TRY(p.normal, c.vec3());
    ZEMT_TRY(p.dist, c.f32());
    ZEMT_TRY(p.type, c.i32());
    return p;
}

Result<BspTexData> parse_bsp_texdata(LumpCursor& c) {
    BspTexData t;
    ZEMT_TRY(t.reflectivity, c.vec3());
    ZEMT_TRY(t.name_index, c.i32());
    ZEMT_TRY(t.width, c.i32());
    ZEMT_TRY(t.height, c.i32());
    ZEMT_TRY(t.view_width, c.i32());
    ZEMT_TRY(t.view_height, c.i32());
    return t;
}

Result<BspNode> parse_bsp_node(LumpCursor& c) {
    BspNode n;
    ZEMT_TRY(n.plane, c.i32());
    ZEMT_TRY(n.children[0], c.i32());
    ZEMT_TRY(n.children[1], c.i32());
    ZEMT_TRY(n.mins, c.i16_triple());
    ZEMT_TRY(n.maxs, c.i16_triple());
    ZEMT_TRY(n.first_face, c.u16());
    ZEMT_TRY(n.face_count, c.u16());
    ZEMT_TRY(n.area, c.i16());
    ZEMT_TRY_VOID(c.skip(2));
    return n;
}

Result<BspTexInfo> parse_bsp_texinfo(LumpCursor& c) {
    BspTexInfo t;
    ZEMT_TRY(t.texture[0], c.f32x4());
    ZEMT_TRY(t.texture[1], c.f32x4());
    ZEMT_TRY(t.lightmap[0], c.f32x4());
    ZEMT_TRY(t.lightmap[1], c.f32x4());
    ZEMT_TRY(t.flags, c.i32());
    ZEMT_TRY(t.texdata, c.i32());
    return t;
}

Result<BspFace> parse_bsp_face(LumpCursor& c) {
    BspFace f;
    ZEMT_TRY(f.plane, c.u16());
    ZEMT_TRY(f.side, c.u8());
    ZEMT_TRY(f.on_node, c.u8());
    ZEMT_TRY(f.first_edge, c.i32());
    ZEMT_TRY(f.edge_count, c.i16());
    ZEMT_TRY(f.texinfo, c.i16());
    ZEMT_TRY(f.dispinfo, c.i16());
    ZEMT_TRY(f.fog_volume, c.i16());
    for (auto& s : f.styles) {
        ZEMT_TRY(s, c.u8());
    }
    ZEMT_TRY(f.light_offset, c.i32());
    ZEMT_TRY(f.area, c.f32());
    ZEMT_TRY(f.lightmap_mins, c.i32_pair());
    ZEMT_TRY(f.lightmap_size, c.i32_pair());
    ZEMT_TRY(f.original_face, c.i32());
    ZEMT_TRY(f.primitive_count, c.u16());
    ZEMT_TRY(f.first_primitive, c.u16());
    ZEMT_TRY(f.smoothing_groups, c.u32());
    return f;
}

Result<BspModel> parse_bsp_model(LumpCursor& c) {
    BspModel m;
    ZEMT_TRY(m.mins, c.vec3());
    ZEMT_TRY(m.maxs, c.vec3());
    ZEMT_TRY(m.origin, c.vec3());
    ZEMT_TRY(m.head_node, c.i32());
    ZEMT_TRY(m.first_face, c.i32());
    ZEMT_TRY(m.face_count, c.i32());
    return m;
}

Result<BspBrush> parse_bsp_brush(LumpCursor& c) {
    BspBrush b;
    ZEMT_TRY(b.first_side, c.i32());
    ZEMT_TRY(b.side_count, c.i32());
    ZEMT_TRY(b.contents, c.i32());
    return b;
}

Result<BspBrushSide> parse_bsp_brush_side(LumpCursor& c) {
    BspBrushSide s;
    ZEMT_TRY(s.plane, c.u16());
    ZEMT_TRY(s.texinfo, c.i16());
    ZEMT_TRY(s.dispinfo, c.i16());
    ZEMT_TRY(s.bevel, c.u16());
    return s;
}

Result<std::vector<BspLeaf>> read_vbsp_leafs(std::span<const std::byte> file, std::int32_t version) {
    ZEMT_TRY(VbspLump lump, read_vbsp_lump(file, kLumpLeafs));
    const std::size_t length = lump.view().size();
    std::size_t size = version < 20 && lump.version <= 0 ? 56 : 32;
    if (length != 0 && length % size != 0) size = size == 56 ? 32 : 56;
    const bool with_cube = size == 56;
    auto parse = [with_cube](LumpCursor& c) -> Result<BspLeaf> {
        BspLeaf l;
        ZEMT_TRY(l.contents, c.i32());
        ZEMT_TRY(l.cluster, c.i16());
        ZEMT_TRY(std::uint16_t area_flags, c.u16());
        l.area = area_flags & 0x1FF;
        l.flags = static_cast<std::uint16_t>(area_flags >> 9);
        ZEMT_TRY(l.mins, c.i16_triple());
        ZEMT_TRY(l.maxs, c.i16_triple());
        ZEMT_TRY(l.first_leaf_face, c.u16());
        ZEMT_TRY(l.leaf_face_count, c.u16());
        ZEMT_TRY(l.first_leaf_brush, c.u16());
        ZEMT_TRY(l.leaf_brush_count, c.u16());
        ZEMT_TRY(l.water_data, c.i16());
        if (with_cube) {
            AmbientCube cube;
            for (auto& side : cube) {
                ZEMT_TRY(side, c.rgbe());
            }
            l.ambient = cube;
            ZEMT_TRY_VOID(c.skip(2));
        }
        return l;
    };
    return parse_lump_records<BspLeaf>(lump.view(), kLumpLeafs, size, parse);
}

namespace {

Result<AmbientCube> parse_cube(LumpCursor& c) {
    AmbientCube cube;
    for (auto& side : cube) {
        ZEMT_TRY(side, c.rgbe());
    }
    return cube;
}

}  // namespace

std::vector<LeafAmbientSample> read_leaf_ambient_lighting(std::span<const std::byte> file, int lump) {
    auto with_pos = read_lump_records<LeafAmbientSample>(file, lump, 28, [](LumpCursor& c) -> Result<LeafAmbientSample> {
        LeafAmbientSample s;
        ZEMT_TRY(s.cube, parse_cube(c));
        for (auto& p : s.pos) {
            ZEMT_TRY(p, c.u8());
        }
        ZEMT_TRY_VOID(c.skip(1));
        return s;
    });
    if (with_pos) return std::move(*with_pos);
    auto centred = read_lump_records<LeafAmbientSample>(file, lump, 24, [](LumpCursor& c) -> Result<LeafAmbientSample> {
        LeafAmbientSample s;
        ZEMT_TRY(s.cube, parse_cube(c));
        return s;
    });
    if (centred) return std::move(*centred);
    return {};
}

std::vector<LeafAmbientIndex> read_leaf_ambient_index(std::span<const std::byte> file, int lump) {
    auto index = read_lump_records<LeafAmbientIndex>(file, lump, 4, [](LumpCursor& c) -> Result<LeafAmbientIndex> {
        LeafAmbientIndex i;
        ZEMT_TRY(i.sample_count, c.u16());
        ZEMT_TRY(i.first_sample, c.u16());
        return i;
    });
    if (index) return std::move(*index);
    return {};
}

Result<std::vector<WorldLight>> read_vbsp_worldlights(std::span<const std::byte> file, int lump, std::int32_t version) {
    ZEMT_TRY(VbspLump bytes, read_vbsp_lump(file, lump));
    const std::size_t length = bytes.view().size();
    std::size_t size = 0;
    if (version >= 21 && length % 100 == 0) {
        size = 100;
    } else if (length % 88 == 0) {
        size = 88;
    } else {
        return platform::failf("lump {}: {} bytes fits neither the 88 byte (v19/20) nor the 100 byte (v21) worldlight",
                               lump, length);
    }
    const bool wide = size == 100;
    return parse_lump_records<WorldLight>(bytes.view(), lump, size, [wide](LumpCursor& c) -> Result<WorldLight> {
        WorldLight w;
        ZEMT_TRY(w.origin, c.vec3());
        ZEMT_TRY(w.intensity, c.vec3());
        ZEMT_TRY(w.normal, c.vec3());
        if (wide) {
            ZEMT_TRY(w.shadow_cast_offset, c.vec3());
        }
        ZEMT_TRY(w.cluster, c.i32());
        ZEMT_TRY(w.type, c.i32());
        ZEMT_TRY(w.style, c.i32());
        ZEMT_TRY(w.stopdot, c.f32());
        ZEMT_TRY(w.stopdot2, c.f32());
        ZEMT_TRY(w.exponent, c.f32());
        ZEMT_TRY(w.radius, c.f32());
        ZEMT_TRY(w.constant_attn, c.f32());
        ZEMT_TRY(w.linear_attn, c.f32());
        ZEMT_TRY(w.quadratic_attn, c.f32());
        ZEMT_TRY(w.flags, c.i32());
        ZEMT_TRY(w.texinfo, c.i32());
        ZEMT_TRY(w.owner, c.i32());
        return w;
    });
}

Result<BspDispInfo> parse_bsp_dispinfo(LumpCursor& c) {
    BspDispInfo d;
    ZEMT_TRY(d.start, c.vec3());
    ZEMT_TRY(d.first_vert, c.i32());
    ZEMT_TRY(d.first_tri, c.i32());
    ZEMT_TRY(d.power, c.i32());
    ZEMT_TRY(d.min_tess, c.i32());
    ZEMT_TRY(d.smoothing_angle, c.f32());
    ZEMT_TRY(d.contents, c.i32());
    ZEMT_TRY(d.map_face, c.u16());
    ZEMT_TRY_VOID(c.skip(2));
    ZEMT_TRY(d.lightmap_alpha_start, c.i32());
    ZEMT_TRY(d.lightmap_sample_start, c.i32());
    ZEMT_TRY_VOID(c.skip(88));
    for (auto& w : d.allowed_verts) {
        ZEMT_TRY(w, c.u32());
    }
    return d;
}

Result<BspDispVert> parse_bsp_disp_vert(LumpCursor& c) {
    BspDispVert v;
    ZEMT_TRY(v.vec, c.vec3());
    ZEMT_TRY(v.dist, c.f32());
    ZEMT_TRY(v.alpha, c.f32());
    return v;
}

Result<BspOverlay> parse_bsp_overlay(LumpCursor& c) {
    BspOverlay o;
    ZEMT_TRY(o.id, c.i32());
    ZEMT_TRY(o.texinfo, c.i16());
    ZEMT_TRY(o.face_count_and_order, c.u16());
    for (auto& f : o.faces) {
        ZEMT_TRY(f, c.i32());
    }
    for (auto* range : {&o.u, &o.v})
        for (float& f : *range) {
            ZEMT_TRY(f, c.f32());
        }
    for (auto& p : o.uv_points) {
        ZEMT_TRY(p, c.vec3());
    }
    ZEMT_TRY(o.origin, c.vec3());
    ZEMT_TRY(o.normal, c.vec3());
    return o;
}

Result<BspCubemap> parse_bsp_cubemap(LumpCursor& c) {
    BspCubemap m;
    for (auto& v : m.origin) {
        ZEMT_TRY(v, c.i32());
    }
    ZEMT_TRY(m.size, c.i32());
    return m;
}

std::string flag_names_text(std::uint32_t word, std::span<const FlagName> table) {
    std::string out;
    std::uint32_t named = 0;
    for (const auto& [bit, name] : table) {
        if (!(word & bit)) continue;
        if (!out.empty()) out += '|';
        out += name;
        named |= bit;
    }
    const std::uint32_t left = word & ~named;
    if (left) {
        if (!out.empty()) out += '|';
        out += fmt::format("{:#x}", left);
    }
    return out.empty() ? "-" : out;
}

std::string describe_brush_flags(std::uint32_t surface_flags, std::uint32_t contents) {
    return fmt::format("contents {} surf {}", flag_names_text(contents, kContentsFlagNames),
                       flag_names_text(surface_flags, kSurfaceFlagNames));
}

}  // namespace zemt::bake::source
