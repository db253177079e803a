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









Result<BspPlane> parse_bsp_plane(LumpCursor& c) { return parse_record_at<BspPlane>(c, 20, bsp_plane_fields); }
Result<BspTexData> parse_bsp_texdata(LumpCursor& c) { return parse_record_at<BspTexData>(c, 32, bsp_texdata_fields); }
Result<BspNode> parse_bsp_node(LumpCursor& c) { return parse_record_at<BspNode>(c, 32, bsp_node_fields); }
Result<BspTexInfo> parse_bsp_texinfo(LumpCursor& c) { return parse_record_at<BspTexInfo>(c, 72, bsp_texinfo_fields); }
Result<BspFace> parse_bsp_face(LumpCursor& c) { return parse_record_at<BspFace>(c, 56, bsp_face_fields); }
Result<BspModel> parse_bsp_model(LumpCursor& c) { return parse_record_at<BspModel>(c, 48, bsp_model_fields); }
Result<BspBrush> parse_bsp_brush(LumpCursor& c) { return parse_record_at<BspBrush>(c, 12, bsp_brush_fields); }
Result<BspBrushSide> parse_bsp_brush_side(LumpCursor& c) {
    return parse_record_at<BspBrushSide>(c, 8, bsp_brush_side_fields);
}

Result<std::vector<BspLeaf>> read_vbsp_leafs(std::span<const std::byte> file, std::int32_t version) {
    ZEMT_TRY(VbspLump lump, read_vbsp_lump(file, kLumpLeafs));
    const std::size_t length = lump.view().size();
    std::size_t size = version < 20 && lump.version <= 0 ? 56 : 32;
    if (length != 0 && length % size != 0) size = size == 56 ? 32 : 56;
    const bool with_cube = size == 56;
    auto parse = [with_cube](RecordFields& c) {
        BspLeaf l;
        c.into(l.contents);
        c.into(l.cluster);
        const auto area_flags = c.get<std::uint16_t>();
        l.area = area_flags & 0x1FF;
        l.flags = static_cast<std::uint16_t>(area_flags >> 9);
        c.into(l.mins);
        c.into(l.maxs);
        c.into(l.first_leaf_face);
        c.into(l.leaf_face_count);
        c.into(l.first_leaf_brush);
        c.into(l.leaf_brush_count);
        c.into(l.water_data);
        if (with_cube) {
            AmbientCube cube;
            for (auto& side : cube) side = c.rgbe();
            l.ambient = cube;
            c.skip(2);
        }
        return l;
    };
    return parse_lump_records<BspLeaf>(lump.view(), kLumpLeafs, size, parse);
}

namespace {

AmbientCube ambient_cube_fields(RecordFields& c) {
    AmbientCube cube;
    for (auto& side : cube) side = c.rgbe();
    return cube;
}

}  // namespace

std::vector<LeafAmbientSample> read_leaf_ambient_lighting(std::span<const std::byte> file, int lump) {
    auto with_pos = read_lump_records<LeafAmbientSample>(file, lump, 28, [](RecordFields& c) {
        LeafAmbientSample s;
        s.cube = ambient_cube_fields(c);
        c.into(s.pos);
        c.skip(1);
        return s;
    });
    if (with_pos) return std::move(*with_pos);
    auto centred = read_lump_records<LeafAmbientSample>(file, lump, 24, [](RecordFields& c) {
        LeafAmbientSample s;
        s.cube = ambient_cube_fields(c);
        return s;
    });
    if (centred) return std::move(*centred);
    return {};
}

std::vector<LeafAmbientIndex> read_leaf_ambient_index(std::span<const std::byte> file, int lump) {
    auto index = read_lump_records<LeafAmbientIndex>(file, lump, 4, [](RecordFields& c) {
        LeafAmbientIndex i;
        c.into(i.sample_count);
        c.into(i.first_sample);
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
    return parse_lump_records<WorldLight>(bytes.view(), lump, size, [wide](RecordFields& c) {
        WorldLight w;
        c.into(w.origin);
        c.into(w.intensity);
        c.into(w.normal);
        if (wide) c.into(w.shadow_cast_offset);
        c.into(w.cluster);
        c.into(w.type);
        c.into(w.style);
        c.into(w.stopdot);
        c.into(w.stopdot2);
        c.into(w.exponent);
        c.into(w.radius);
        c.into(w.constant_attn);
        c.into(w.linear_attn);
        c.into(w.quadratic_attn);
        c.into(w.flags);
        c.into(w.texinfo);
        c.into(w.owner);
        return w;
    });
}





Result<BspDispInfo> parse_bsp_dispinfo(LumpCursor& c) { return parse_record_at<BspDispInfo>(c, 176, bsp_dispinfo_fields); }
Result<BspDispVert> parse_bsp_disp_vert(LumpCursor& c) { return parse_record_at<BspDispVert>(c, 20, bsp_disp_vert_fields); }
Result<BspOverlay> parse_bsp_overlay(LumpCursor& c) { return parse_record_at<BspOverlay>(c, 352, bsp_overlay_fields); }
Result<BspCubemap> parse_bsp_cubemap(LumpCursor& c) { return parse_record_at<BspCubemap>(c, 16, bsp_cubemap_fields); }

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
