#include "zemt-bake/source/vbsp.hpp"

#include <algorithm>
#include <cstring>

#include "platform/utf8.hpp"

namespace zemt::bake::source {

using platform::Error;
using platform::Result;

namespace {

Result<std::uint16_t> parse_u16(LumpCursor& c) { return c.u16(); }
Result<std::int32_t> parse_i32(LumpCursor& c) { return c.i32(); }
Result<BspVec3> parse_vec3(LumpCursor& c) { return c.vec3(); }
Result<std::array<std::uint16_t, 2>> parse_edge(LumpCursor& c) {
    ZEMT_TRY(std::uint16_t a, c.u16());
    ZEMT_TRY(std::uint16_t b, c.u16());
    return std::array<std::uint16_t, 2>{a, b};
}

template <typename T>
Result<T> with_line(Result<T> r, const std::string& line) {
    if (!r) r.error().context(line);
    return r;
}

std::int64_t clamp0(std::int32_t v) { return v < 0 ? 0 : v; }

}  // namespace

Result<std::vector<GameLump>> read_vbsp_game_lumps(std::span<const std::byte> file) {
    ZEMT_TRY(VbspLump lump, read_vbsp_lump(file, 35));
    const std::span<const std::byte> dir = lump.view();
    std::vector<GameLump> out;
    if (dir.empty()) return out;
    LumpCursor c(dir);
    ZEMT_TRY(std::int32_t count, with_line(c.i32(), "lump 35: count"));
    if (count < 0) return platform::fail("lump 35: negative game lump count");
    struct Entry {
        std::int32_t id, offset, length;
        std::uint16_t flags, version;
    };
    std::vector<Entry> entries;
    entries.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), c.remaining() / 16));
    for (std::int32_t k = 0; k < count; ++k) {
        Entry e{};
        ZEMT_TRY(e.id, with_line(c.i32(), fmt::format("lump 35: game lump {}", k)));
        ZEMT_TRY(e.flags, c.u16());
        ZEMT_TRY(e.version, c.u16());
        ZEMT_TRY(e.offset, c.i32());
        ZEMT_TRY(e.length, c.i32());
        if (e.offset < 0 || e.length < 0) return platform::failf("lump 35: game lump {}: negative offset/length", k);
        entries.push_back(e);
    }
    const std::int64_t lump_end =
        std::min<std::int64_t>(static_cast<std::int64_t>(file.size()), clamp0(lump.offset) + clamp0(lump.length));
    // Every game lump is copied out of the file, and entries may name the
    // same bytes: the spans copied together must fit in the file, or a short
    // directory of entries over one large span copies it thousands of times.
    // The game lumps of a map lie apart, so theirs always do.
    std::uint64_t held = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (e.id == 0 && e.length == 0) continue;
        std::int64_t end = 0;
        if (e.flags & 1) {
            end = k + 1 < entries.size() && entries[k + 1].offset > e.offset ? entries[k + 1].offset : lump_end;
        } else {
            end = std::int64_t{e.offset} + e.length;
        }
        if (end < e.offset || end > static_cast<std::int64_t>(file.size()))
            return platform::failf("lump 35: game lump {}: {}..{} runs past the {} byte file", k, e.offset, end,
                                   file.size());
        held += static_cast<std::uint64_t>(end - e.offset);  // each span is within the file: no wrap
        if (held > file.size())
            return platform::failf("lump 35: game lump {}: {}..{} brings the game lumps to {} bytes, more than the {} "
                                   "byte file holds",
                                   k, e.offset, end, held, file.size());
        auto bytes = decode_lzma_lump(file.subspan(static_cast<std::size_t>(e.offset),
                                                   static_cast<std::size_t>(end - e.offset)));
        if (!bytes) return std::unexpected(std::move(bytes).error().context(fmt::format("lump 35: game lump {}", k)));
        out.push_back(GameLump{e.id, e.flags, e.version, bytes->to_owned()});
    }
    return out;
}

Result<Vbsp> read_vbsp(std::span<const std::byte> file) {
    ZEMT_TRY(VbspHeader header, read_vbsp_header(file));
    Vbsp m;
    m.version = header.version;
    m.map_revision = header.map_revision;
    {
        ZEMT_TRY(VbspLump entities, read_vbsp_lump(file, 0));
        const auto text = entities.view();
        const auto* p = reinterpret_cast<const char*>(text.data());
        const void* nul = text.empty() ? nullptr : std::memchr(p, 0, text.size());
        const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : text.size();
        m.entities = platform::utf8_lossy(std::string_view(p, n));
    }
    ZEMT_TRY(m.planes, read_lump_records<BspPlane>(file, 1, 20, [](RecordFields& c) { return bsp_plane_fields(c); }));
    ZEMT_TRY(m.texdata, read_lump_records<BspTexData>(file, 2, 32, [](RecordFields& c) { return bsp_texdata_fields(c); }));
    ZEMT_TRY(m.vertexes, read_lump_records<BspVec3>(file, 3, 12, parse_vec3));
    ZEMT_TRY(m.leafs, read_vbsp_leafs(file, m.version));
    ZEMT_TRY(m.nodes, read_lump_records<BspNode>(file, 5, 32, [](RecordFields& c) { return bsp_node_fields(c); }));
    ZEMT_TRY(m.leaf_faces, read_lump_records<std::uint16_t>(file, 16, 2, parse_u16));
    ZEMT_TRY(m.leaf_brushes, read_lump_records<std::uint16_t>(file, 17, 2, parse_u16));
    ZEMT_TRY(m.texinfo, read_lump_records<BspTexInfo>(file, 6, 72, [](RecordFields& c) { return bsp_texinfo_fields(c); }));
    ZEMT_TRY(m.faces, read_lump_records<BspFace>(file, 7, 56, [](RecordFields& c) { return bsp_face_fields(c); }));
    ZEMT_TRY(m.faces_hdr, read_lump_records<BspFace>(file, 58, 56, [](RecordFields& c) { return bsp_face_fields(c); }));
    ZEMT_TRY(m.lighting, read_lump_raw(file, 8));
    ZEMT_TRY(m.lighting_hdr, read_lump_raw(file, 53));
    ZEMT_TRY(m.edges, (read_lump_records<std::array<std::uint16_t, 2>>(file, 12, 4, parse_edge)));
    ZEMT_TRY(m.surfedges, read_lump_records<std::int32_t>(file, 13, 4, parse_i32));
    ZEMT_TRY(m.models, read_lump_records<BspModel>(file, 14, 48, [](RecordFields& c) { return bsp_model_fields(c); }));
    ZEMT_TRY(m.world_lights, read_vbsp_worldlights(file, kLumpWorldLights, m.version));
    ZEMT_TRY(m.world_lights_hdr, read_vbsp_worldlights(file, kLumpWorldLightsHdr, m.version));
    ZEMT_TRY(m.brushes, read_lump_records<BspBrush>(file, 18, 12, [](RecordFields& c) { return bsp_brush_fields(c); }));
    ZEMT_TRY(m.brush_sides, read_lump_records<BspBrushSide>(file, 19, 8, [](RecordFields& c) { return bsp_brush_side_fields(c); }));
    ZEMT_TRY(m.dispinfo, read_lump_records<BspDispInfo>(file, 26, 176, [](RecordFields& c) { return bsp_dispinfo_fields(c); }));
    ZEMT_TRY(m.disp_verts, read_lump_records<BspDispVert>(file, 33, 20, [](RecordFields& c) { return bsp_disp_vert_fields(c); }));
    ZEMT_TRY(m.disp_tris, read_lump_records<std::uint16_t>(file, 48, 2, parse_u16));
    ZEMT_TRY(m.game_lumps, read_vbsp_game_lumps(file));
    ZEMT_TRY(m.pakfile, read_lump_raw(file, 40));
    ZEMT_TRY(m.texdata_string_data, read_lump_raw(file, 43));
    ZEMT_TRY(m.texdata_string_table, read_lump_records<std::int32_t>(file, 44, 4, parse_i32));
    if (auto overlays = read_lump_records<BspOverlay>(file, 45, 352, [](RecordFields& c) { return bsp_overlay_fields(c); })) m.overlays = std::move(*overlays);
    m.leaf_ambient_index = read_leaf_ambient_index(file, kLumpLeafAmbientIndex);
    m.leaf_ambient_lighting = read_leaf_ambient_lighting(file, kLumpLeafAmbientLighting);
    m.leaf_ambient_index_hdr = read_leaf_ambient_index(file, kLumpLeafAmbientIndexHdr);
    m.leaf_ambient_lighting_hdr = read_leaf_ambient_lighting(file, kLumpLeafAmbientLightingHdr);
    if (auto cubemaps = read_lump_records<BspCubemap>(file, 42, 16, [](RecordFields& c) { return bsp_cubemap_fields(c); })) m.cubemaps = std::move(*cubemaps);
    return m;
}

namespace {

const GameLump* find_game_lump(const Vbsp& map, std::int32_t id) {
    for (const GameLump& g : map.game_lumps)
        if (g.id == id) return &g;
    return nullptr;
}

// `count` fixed names, read one by one (nothing reserved past what the bytes hold).
Result<std::vector<std::string>> read_names(LumpCursor& c, std::uint32_t count) {
    std::vector<std::string> names;
    names.reserve(std::min<std::size_t>(count, c.remaining() / 128));
    for (std::uint32_t i = 0; i < count; ++i) {
        ZEMT_TRY(std::string name, c.fixed_name());
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

Result<std::optional<StaticProps>> read_vbsp_static_props(const Vbsp& map) {
    const GameLump* g = find_game_lump(map, kGameLumpStaticProps);
    if (!g) return std::optional<StaticProps>();
    const auto part = [&](const char* name) { return fmt::format("sprp v{}: {}", g->version, name); };
    StaticProps out;
    out.version = g->version;
    LumpCursor c(g->bytes);
    ZEMT_TRY(std::int32_t names, with_line(c.i32(), part("dict count")));
    if (names < 0) return platform::fail("sprp: negative dict count");
    ZEMT_TRY(out.names, with_line(read_names(c, static_cast<std::uint32_t>(names)), part("dict")));
    ZEMT_TRY(std::int32_t leaves, with_line(c.i32(), part("leaf count")));
    if (leaves < 0) return platform::fail("sprp: negative leaf count");
    out.leaves.reserve(std::min<std::size_t>(static_cast<std::size_t>(leaves), c.remaining() / 2));
    for (std::int32_t i = 0; i < leaves; ++i) {
        ZEMT_TRY(std::uint16_t leaf, with_line(c.u16(), part("leafs")));
        out.leaves.push_back(leaf);
    }
    ZEMT_TRY(std::int32_t props, with_line(c.i32(), part("prop count")));
    if (props < 0) return platform::fail("sprp: negative prop count");
    if (props == 0) return std::optional<StaticProps>(std::move(out));
    const std::size_t rest = c.remaining();
    const auto count = static_cast<std::size_t>(props);
    if (rest % count != 0)
        return platform::failf("sprp v{}: {} bytes is not a multiple of {} props", g->version, rest, props);
    const std::size_t size = rest / count;
    if (size < 56)
        return platform::failf("sprp v{}: {} byte props are shorter than the 56 byte v4 layout", g->version, size);
    const std::span<const std::byte> records = std::span<const std::byte>(g->bytes).subspan(c.position());
    out.props.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        LumpCursor r(records.subspan(i * size, size));
        StaticProp p;
        ZEMT_TRY(p.origin, r.vec3());
        ZEMT_TRY(p.angles, r.vec3());
        ZEMT_TRY(p.model, r.u16());
        ZEMT_TRY(p.first_leaf, r.u16());
        ZEMT_TRY(p.leaf_count, r.u16());
        ZEMT_TRY(p.solid, r.u8());
        ZEMT_TRY(p.flags, r.u8());
        ZEMT_TRY(p.skin, r.i32());
        ZEMT_TRY(p.fade_min, r.f32());
        ZEMT_TRY(p.fade_max, r.f32());
        ZEMT_TRY(p.lighting_origin, r.vec3());
        if (p.model >= out.names.size())
            return platform::failf("sprp: prop {}: type {} of {}", i, p.model, out.names.size());
        p.model_name = out.names[p.model];
        out.props.push_back(std::move(p));
    }
    return std::optional<StaticProps>(std::move(out));
}

Result<std::uint32_t> read_dprp_count(LumpCursor& c, std::string_view part) {
    ZEMT_TRY(std::int32_t n, with_line(c.i32(), fmt::format("dprp: {} count", part)));
    if (n < 0) return platform::failf("dprp: negative {} count", part);
    return static_cast<std::uint32_t>(n);
}

Result<std::optional<DetailProps>> read_vbsp_detail_props(const Vbsp& map) {
    const GameLump* g = find_game_lump(map, kGameLumpDetailProps);
    if (!g) return std::optional<DetailProps>();
    DetailProps out;
    LumpCursor c(g->bytes);
    ZEMT_TRY(std::uint32_t models, read_dprp_count(c, "model"));
    ZEMT_TRY(out.models, read_names(c, models));
    ZEMT_TRY(std::uint32_t sprites, read_dprp_count(c, "sprite"));
    out.sprites.reserve(std::min<std::size_t>(sprites, c.remaining() / 32));
    for (std::uint32_t i = 0; i < sprites; ++i) {
        DetailSprite s;
        for (auto* pair : {&s.ul, &s.lr, &s.tex_ul, &s.tex_lr})
            for (float& f : *pair) {
                ZEMT_TRY(f, c.f32());
            }
        out.sprites.push_back(s);
    }
    ZEMT_TRY(std::uint32_t objects, read_dprp_count(c, "object"));
    if (objects == 0) return std::optional<DetailProps>(std::move(out));
    const std::size_t size = c.remaining() / objects;
    if (size < 52)
        return platform::failf("dprp v{}: {} byte objects are shorter than the {} byte v4 layout", g->version, size, 52);
    const std::span<const std::byte> records = std::span<const std::byte>(g->bytes).subspan(c.position());
    out.objects.reserve(objects);
    for (std::size_t i = 0; i < objects; ++i) {
        LumpCursor r(records.subspan(i * size, size));
        DetailObject o;
        ZEMT_TRY(o.origin, r.vec3());
        ZEMT_TRY(o.angles, r.vec3());
        ZEMT_TRY(o.index, r.u16());
        ZEMT_TRY_VOID(r.skip(2));  // the leaf
        ZEMT_TRY(o.lighting, r.rgbe());
        ZEMT_TRY_VOID(r.skip(8));
        ZEMT_TRY(o.orientation, r.u8());
        ZEMT_TRY_VOID(r.skip(3));
        ZEMT_TRY(o.type, r.u8());
        ZEMT_TRY_VOID(r.skip(3));
        ZEMT_TRY(o.scale, r.f32());
        out.objects.push_back(o);
    }
    return std::optional<DetailProps>(std::move(out));
}

}  // namespace zemt::bake::source
