#pragma once
// Star Wars Battlefront II `ucfb` files for the tests, the fuzz seeds and the
// benchmarks, written from the container's definition: a chunk is its four
// id letters, a little-endian 32-bit payload size, the payload, and zero
// fill up to the next multiple of four. On top of that, writers of the chunk
// kinds the readers take (worlds and objects, config chunks and paths,
// models, textures, terrain, collision meshes and primitives), each laid out
// as the format's tables give it.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace swbf2test {

using Buf = std::vector<std::byte>;

inline void put_u8(Buf& b, std::uint8_t v) { b.push_back(std::byte{v}); }
inline void put_u16(Buf& b, std::uint16_t v) {
    put_u8(b, std::uint8_t(v));
    put_u8(b, std::uint8_t(v >> 8));
}
inline void put_u32(Buf& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) put_u8(b, std::uint8_t(v >> (8 * i)));
}
inline void put_f32(Buf& b, float v) { put_u32(b, std::bit_cast<std::uint32_t>(v)); }
inline void put_text(Buf& b, std::string_view s) {
    for (char c : s) put_u8(b, std::uint8_t(c));
}
inline void put(Buf& b, const Buf& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Buf bytes_of(std::string_view s) {
    Buf b;
    put_text(b, s);
    return b;
}
// The text and its terminating zero.
inline Buf cstr(std::string_view s) {
    Buf b = bytes_of(s);
    put_u8(b, 0);
    return b;
}
inline Buf u32s(std::initializer_list<std::uint32_t> values) {
    Buf b;
    for (std::uint32_t v : values) put_u32(b, v);
    return b;
}
inline Buf f32s(std::initializer_list<float> values) {
    Buf b;
    for (float v : values) put_f32(b, v);
    return b;
}
inline Buf cat(std::initializer_list<Buf> parts) {
    Buf b;
    for (const Buf& p : parts) put(b, p);
    return b;
}

// One chunk with its fill; `id` is four letters.
inline Buf chunk(std::string_view id, const Buf& payload) {
    Buf b;
    put_text(b, id.substr(0, 4));
    put_u32(b, std::uint32_t(payload.size()));
    put(b, payload);
    while (b.size() % 4 != 0) put_u8(b, 0);
    return b;
}
// The payload of a chunk the writers made: the bytes after its header, as
// many as its size says (its fill left off).
inline Buf payload_of(const Buf& c) {
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= std::uint32_t(std::to_integer<std::uint8_t>(c.at(4 + std::size_t(i)))) << (8 * i);
    return Buf(c.begin() + 8, c.begin() + 8 + std::ptrdiff_t(size));
}

// A chunk whose payload is its children, one after another.
inline Buf node(std::string_view id, std::initializer_list<Buf> children) { return chunk(id, cat(children)); }
inline Buf node(std::string_view id, const std::vector<Buf>& children) {
    Buf b;
    for (const Buf& c : children) put(b, c);
    return chunk(id, b);
}

// A text child, zero-terminated ("NAME", "TYPE", "TNAM", ...).
inline Buf text_chunk(std::string_view id, std::string_view text) { return chunk(id, cstr(text)); }
inline Buf name_chunk(std::string_view name) { return text_chunk("NAME", name); }

// A whole file: "ucfb", the root size and the root's children.
inline Buf ucfb_file(const Buf& root) {
    Buf b;
    put_text(b, "ucfb");
    put_u32(b, std::uint32_t(root.size()));
    put(b, root);
    return b;
}
inline Buf ucfb_file(std::initializer_list<Buf> children) { return ucfb_file(cat(children)); }

// A "lvl_" sublevel: its name hash, the size of what follows and its chunks.
inline Buf sublevel(std::uint32_t hash, const Buf& children) {
    Buf p = u32s({hash, std::uint32_t(children.size())});
    put(p, children);
    return chunk("lvl_", p);
}

// The game's name hash, written out here so that fixtures need not call the
// reader they test.
inline std::uint32_t name_hash(std::string_view text) {
    std::uint32_t h = 0x811C9DC5u;
    for (char ch : text) {
        std::uint8_t c = std::uint8_t(ch);
        if (c >= 'A' && c <= 'Z') c |= 0x20;
        if (c == '\\') c = '/';
        if (c == '_') c = 0x7F;
        h = (h ^ c) * 0x01000193u;
    }
    return h;
}

// ---- Config chunks ----

// A "DATA" parameter: hash, value count, values, then the text's length
// (with its zero) and the text when there is one.
inline Buf config_data(std::uint32_t hash, std::initializer_list<std::uint32_t> values,
                       std::optional<std::string_view> text = std::nullopt) {
    Buf p;
    put_u32(p, hash);
    put_u8(p, std::uint8_t(values.size()));
    for (std::uint32_t v : values) put_u32(p, v);
    if (text) {
        put_u32(p, std::uint32_t(text->size() + 1));
        put(p, cstr(*text));
    }
    return chunk("DATA", p);
}
inline Buf config_floats(std::uint32_t hash, std::initializer_list<float> values) {
    Buf p;
    put_u32(p, hash);
    put_u8(p, std::uint8_t(values.size()));
    for (float v : values) put_f32(p, v);
    return chunk("DATA", p);
}
inline Buf config_floats(std::uint32_t hash, const std::vector<float>& values) {
    Buf p;
    put_u32(p, hash);
    put_u8(p, std::uint8_t(values.size()));
    for (float v : values) put_f32(p, v);
    return chunk("DATA", p);
}
inline Buf config_scope(std::initializer_list<Buf> children) { return node("SCOP", children); }
inline Buf config_scope(const std::vector<Buf>& children) { return node("SCOP", children); }

// The hashes of a "path" chunk's entries: Path, Nodes, Node, Position and Rotation.
inline constexpr std::uint32_t kPathEntry = 0x84874D36u, kPathNodes = 0x514E905Au, kPathNode = 0xB1C14E0Du,
                               kNodePosition = 0x934F4E0Au, kNodeRotation = 0x21AC415Fu;

struct PathNodeSpec {
    std::array<float, 3> position{};
    std::optional<std::array<float, 4>> rotation;  // stored (w, x, y, z)
};
struct PathSpec {
    std::string name;
    std::vector<PathNodeSpec> nodes;
};

// A "path" chunk: a "NAME" and, per path, its entry with the node list below it.
inline Buf path_chunk(std::string_view name, const std::vector<PathSpec>& paths) {
    Buf p = name_chunk(name);
    for (const PathSpec& path : paths) {
        std::vector<Buf> nodes;
        for (const PathNodeSpec& n : path.nodes) {
            std::vector<Buf> fields{config_floats(kNodePosition, {n.position[0], n.position[1], n.position[2]})};
            if (n.rotation)
                fields.push_back(config_floats(kNodeRotation, {(*n.rotation)[0], (*n.rotation)[1], (*n.rotation)[2],
                                                               (*n.rotation)[3]}));
            nodes.push_back(config_data(kPathNode, {}));
            nodes.push_back(config_scope(fields));
        }
        put(p, config_data(kPathEntry, {}, path.name));
        put(p, config_scope({config_data(kPathNodes, {}), config_scope(nodes)}));
    }
    return chunk("path", p);
}

// ---- Worlds ----

struct ObjectSpec {
    std::string kind = "inst";  // "inst", "regn", "BARR" or "Hint"
    std::string class_name;
    std::string name;
    std::array<float, 12> xfrm{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // m0 .. m8, position
    std::optional<std::array<float, 3>> size;
    std::vector<std::pair<std::uint32_t, std::string>> properties;
};

inline Buf object_chunk(const ObjectSpec& o) {
    Buf xfrm;
    for (float v : o.xfrm) put_f32(xfrm, v);
    std::vector<Buf> info{text_chunk("TYPE", o.class_name), name_chunk(o.name), chunk("XFRM", xfrm)};
    if (o.size) info.push_back(chunk("SIZE", f32s({(*o.size)[0], (*o.size)[1], (*o.size)[2]})));
    std::vector<Buf> children{node("INFO", info)};
    for (const auto& [hash, value] : o.properties) children.push_back(chunk("PROP", cat({u32s({hash}), cstr(value)})));
    return node(o.kind, children);
}

struct WorldSpec {
    std::string name;
    std::string terrain;  // empty: no "TNAM"
    std::string sky;      // empty: no "SNAM"
    std::vector<ObjectSpec> objects;
};

inline Buf world_chunk(const WorldSpec& w) {
    std::vector<Buf> children{name_chunk(w.name)};
    if (!w.terrain.empty()) children.push_back(text_chunk("TNAM", w.terrain));
    if (!w.sky.empty()) children.push_back(text_chunk("SNAM", w.sky));
    for (const ObjectSpec& o : w.objects) children.push_back(object_chunk(o));
    return node("wrld", children);
}

// ---- Models ----

struct VertexSpec {
    std::array<float, 3> position{};
    std::array<float, 3> normal{0, 0, 1};
    std::array<std::uint8_t, 4> bgra{0, 0, 0, 255};
    std::array<float, 2> uv{};
};

// A "VBUF" of the given flags: the 12-byte header (count, stride, flags)
// and one record per vertex with the attributes the flags name, in order;
// attributes this writer has no value for are written as zeros.
inline Buf vertex_buffer(std::uint32_t flags, const std::vector<VertexSpec>& vertices) {
    std::uint32_t stride = 12;
    for (auto [bit, size] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
             {4, 4}, {8, 8}, {32, 12}, {64, 24}, {128 | 256, 4}, {512, 8}, {2048, 4}})
        if (flags & bit) stride += size;
    Buf p = u32s({std::uint32_t(vertices.size()), stride, flags});
    for (const VertexSpec& v : vertices) {
        for (float c : v.position) put_f32(p, c);
        if (flags & 4) put_u32(p, 0);
        if (flags & 8) put(p, u32s({0, 0}));
        if (flags & 32)
            for (float c : v.normal) put_f32(p, c);
        if (flags & 64) put(p, Buf(24));
        if (flags & (128 | 256))
            for (std::uint8_t c : v.bgra) put_u8(p, c);
        if (flags & 512)
            for (float c : v.uv) put_f32(p, c);
        if (flags & 2048) put_u32(p, 0);
    }
    return chunk("VBUF", p);
}

inline Buf index_buffer(const std::vector<std::uint16_t>& strip) {
    Buf p = u32s({std::uint32_t(strip.size())});
    for (std::uint16_t i : strip) put_u16(p, i);
    return chunk("IBUF", p);
}

struct MaterialSpec {
    std::uint32_t flags = 0;
    std::array<std::uint8_t, 4> diffuse_bgra{255, 255, 255, 255};
    std::array<std::uint8_t, 4> specular_bgra{0, 0, 0, 255};
    std::uint32_t exponent = 50;
};
inline Buf material_chunk(const MaterialSpec& m) {
    Buf p = u32s({m.flags});
    for (std::uint8_t c : m.diffuse_bgra) put_u8(p, c);
    for (std::uint8_t c : m.specular_bgra) put_u8(p, c);
    put_u32(p, m.exponent);
    return chunk("MTRL", p);
}
inline Buf texture_name_chunk(std::uint32_t slot, std::string_view name) {
    return chunk("TNAM", cat({u32s({slot}), cstr(name)}));
}

struct SegmentSpec {
    std::uint32_t flags = 2 | 32 | 512;
    std::vector<VertexSpec> vertices;
    std::vector<std::uint16_t> strip;
    std::optional<MaterialSpec> material;
    std::vector<std::pair<std::uint32_t, std::string>> textures;  // slot, name
};
inline Buf segment_chunk(const SegmentSpec& s) {
    std::vector<Buf> children;
    if (s.material) children.push_back(material_chunk(*s.material));
    for (const auto& [slot, name] : s.textures) children.push_back(texture_name_chunk(slot, name));
    children.push_back(vertex_buffer(s.flags, s.vertices));
    children.push_back(index_buffer(s.strip));
    return node("segm", children);
}

// A "modl": "NAME", an "INFO" with the box at bytes 8 to 31, the segments.
inline Buf model_chunk(std::string_view name, const std::vector<SegmentSpec>& segments,
                       std::array<float, 6> bounds = {}) {
    Buf info = u32s({0, 0});
    for (float v : bounds) put_f32(info, v);
    std::vector<Buf> children{name_chunk(name), chunk("INFO", info)};
    for (const SegmentSpec& s : segments) children.push_back(segment_chunk(s));
    return node("modl", children);
}

// ---- Textures ----

struct FormatSpec {
    std::uint32_t code = 0;  // a Direct3D format number or four letters as a word
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t type = 1;
    std::vector<std::vector<Buf>> faces;  // per face, the "BODY" bytes of each level
};
inline constexpr std::uint32_t four(const char (&id)[5]) {
    return std::uint32_t(std::uint8_t(id[0])) | std::uint32_t(std::uint8_t(id[1])) << 8 |
           std::uint32_t(std::uint8_t(id[2])) << 16 | std::uint32_t(std::uint8_t(id[3])) << 24;
}

inline Buf format_chunk(const FormatSpec& f) {
    Buf info = u32s({f.code});
    put_u16(info, f.width);
    put_u16(info, f.height);
    put(info, u32s({0}));
    put_u8(info, f.type);
    put(info, Buf(3));
    std::vector<Buf> children{chunk("INFO", info)};
    for (const std::vector<Buf>& face : f.faces) {
        std::vector<Buf> levels;
        for (const Buf& body : face) levels.push_back(node("LVL_", {chunk("INFO", u32s({0, 0})), chunk("BODY", body)}));
        children.push_back(node("FACE", levels));
    }
    return node("FMT_", children);
}
inline Buf texture_chunk(std::string_view name, const std::vector<FormatSpec>& formats) {
    std::vector<Buf> children{name_chunk(name)};
    for (const FormatSpec& f : formats) children.push_back(format_chunk(f));
    return node("tex_", children);
}

// ---- Terrain ----

struct TerrainVertexSpec {
    std::array<float, 3> position{};
    std::array<float, 3> normal{0, 1, 0};
    std::array<std::uint8_t, 3> bgr{};
};
struct PatchSpec {
    std::vector<std::uint8_t> layers;  // the layer-index count byte is their number
    std::vector<TerrainVertexSpec> vertices;
    std::uint32_t stride = 28;
};

inline Buf patch_chunk(const PatchSpec& p) {
    Buf info;
    put_u8(info, std::uint8_t(p.layers.size()));
    for (std::uint8_t l : p.layers) put_u8(info, l);
    Buf vbuf = u32s({std::uint32_t(p.vertices.size()), p.stride, 0});
    for (const TerrainVertexSpec& v : p.vertices) {
        for (float c : v.position) put_f32(vbuf, c);
        for (float c : v.normal) put_f32(vbuf, c);
        for (std::uint8_t c : v.bgr) put_u8(vbuf, c);
        put_u8(vbuf, 0);
        for (std::uint32_t k = 28; k < p.stride; ++k) put_u8(vbuf, 0);
    }
    return node("PTCH", {chunk("INFO", info), chunk("VBUF", vbuf)});
}

struct TerrainSpec {
    std::string name;
    float unit = 1;
    std::uint16_t grid_size = 8;
    std::vector<std::string> layers;  // "LTEX" names, zero-separated
    std::uint16_t layer_count = 0xFFFF;  // 0xFFFF: the number of names
    std::string detail;
    std::vector<PatchSpec> patches;
};

inline Buf terrain_chunk(const TerrainSpec& t) {
    Buf info;
    put_f32(info, t.unit);
    put(info, Buf(12));
    put_u16(info, t.grid_size);
    put(info, Buf(4));
    put_u16(info, t.layer_count == 0xFFFF ? std::uint16_t(t.layers.size()) : t.layer_count);
    Buf ltex;
    for (const std::string& l : t.layers) put(ltex, cstr(l));
    std::vector<Buf> patches;
    for (const PatchSpec& p : t.patches) patches.push_back(patch_chunk(p));
    std::vector<Buf> children{name_chunk(t.name), chunk("INFO", info), chunk("LTEX", ltex)};
    if (!t.detail.empty()) children.push_back(text_chunk("DTLX", t.detail));
    children.push_back(node("PCHS", patches));
    return node("tern", children);
}

// ---- Collision ----

// A "LEAF": the corner count, six unread bytes, the indices.
inline Buf leaf_chunk(const std::vector<std::uint16_t>& indices) {
    Buf p;
    put_u8(p, std::uint8_t(indices.size()));
    put(p, Buf(6));
    for (std::uint16_t i : indices) put_u16(p, i);
    return chunk("LEAF", p);
}

inline Buf collision_chunk(std::string_view name, std::uint32_t vertex_count,
                           const std::vector<std::array<float, 3>>& positions, const Buf& tree,
                           std::optional<std::uint8_t> mask = std::nullopt) {
    Buf posi;
    for (const auto& p : positions)
        for (float c : p) put_f32(posi, c);
    std::vector<Buf> children{name_chunk(name), chunk("INFO", u32s({vertex_count})), chunk("POSI", posi), tree};
    if (mask) children.push_back(chunk("MASK", Buf{std::byte{*mask}}));
    return node("coll", children);
}

struct PrimitiveSpec {
    std::string name;
    std::string parent;
    std::uint32_t shape = 4;  // 1 sphere, 2 cylinder, 4 box
    std::array<float, 3> dims{1, 1, 1};
    std::optional<std::array<float, 12>> xfrm;
    std::optional<std::uint8_t> mask;
};
inline Buf primitives_chunk(std::string_view info_name, const std::vector<PrimitiveSpec>& prims) {
    std::vector<Buf> children{text_chunk("INFO", info_name)};
    for (const PrimitiveSpec& p : prims) {
        children.push_back(name_chunk(p.name));
        if (!p.parent.empty()) children.push_back(text_chunk("PRNT", p.parent));
        if (p.xfrm) {
            Buf x;
            for (float v : *p.xfrm) put_f32(x, v);
            children.push_back(chunk("XFRM", x));
        }
        children.push_back(chunk("DATA", cat({u32s({p.shape}), f32s({p.dims[0], p.dims[1], p.dims[2]})})));
        if (p.mask) children.push_back(chunk("MASK", Buf{std::byte{*p.mask}}));
    }
    return node("prim", children);
}

// ---- Sky and lights ----

// The hashes of a "sky_" chunk: the dome scope with its texture, turn and
// colour; the fog scope with its colour and range.
inline constexpr std::uint32_t kSkyDome = 0x185AB6C2u, kSkyDomeTexture = 0x3C6468F4u, kSkyDomeAngle = 0xAD544418u,
                               kSkyColour = 0x1C9640EBu, kSkyFog = 0x06C0D3E6u, kSkyFogColour = 0x023B1FCEu,
                               kSkyFogRange = 0xCF49A8D4u;

struct SkySpec {
    std::string name;  // empty: no "NAME"
    std::optional<std::string> dome_texture;
    std::optional<float> dome_angle;
    std::vector<float> sky_colour;  // as many numbers as given; none when empty
    std::vector<float> fog_colour;
    std::vector<float> fog_range;
    bool fog_scope = true;  // write the fog scope (when it holds anything)
};

inline Buf sky_chunk(const SkySpec& s) {
    std::vector<Buf> dome;
    if (s.dome_texture) dome.push_back(config_data(kSkyDomeTexture, {}, *s.dome_texture));
    if (s.dome_angle) dome.push_back(config_floats(kSkyDomeAngle, {*s.dome_angle}));
    if (!s.sky_colour.empty()) dome.push_back(config_floats(kSkyColour, s.sky_colour));
    std::vector<Buf> fog;
    if (!s.fog_colour.empty()) fog.push_back(config_floats(kSkyFogColour, s.fog_colour));
    if (!s.fog_range.empty()) fog.push_back(config_floats(kSkyFogRange, s.fog_range));
    Buf p = s.name.empty() ? Buf{} : name_chunk(s.name);
    put(p, config_data(kSkyDome, {}));
    put(p, config_scope(dome));
    if (s.fog_scope && !fog.empty()) {
        put(p, config_data(kSkyFog, {}));
        put(p, config_scope(fog));
    }
    return chunk("sky_", p);
}

// The hashes of a "lght" chunk: a light entry and its fields, the global
// entry with the sun's name and the two ambient colours.
inline constexpr std::uint32_t kLightEntry = 0xE29D1E2Fu, kLightType = 0x5127F14Du, kLightPosition = 0x934F4E0Au,
                               kLightRotation = 0x21AC415Fu, kLightColour = 0x3D7E6258u, kLightRange = 0xFADC0CD2u,
                               kLightCone = 0xDD404B6Au, kLightStatic = 0xD290C23Bu, kLightGlobal = 0xF7548F33u,
                               kLightSunName = 0xDB56693Au, kLightAmbient1 = 0xA710DC3Cu, kLightAmbient2 = 0x4EA76B2Au;

struct LightSpec {
    std::string name;
    std::optional<float> type;
    std::vector<float> position;
    std::vector<float> rotation;  // stored (w, x, y, z)
    std::vector<float> colour;
    std::optional<float> range;
    std::vector<float> cone;
    bool is_static = false;
};
struct LightsSpec {
    std::string name = "lights";
    std::vector<LightSpec> lights;
    std::optional<std::string> sun;
    std::vector<float> ambient1;
    std::vector<float> ambient2;
};

inline Buf lights_chunk(const LightsSpec& l) {
    Buf p = name_chunk(l.name);
    for (const LightSpec& light : l.lights) {
        std::vector<Buf> fields;
        if (light.type) fields.push_back(config_floats(kLightType, {*light.type}));
        if (!light.position.empty()) fields.push_back(config_floats(kLightPosition, light.position));
        if (!light.rotation.empty()) fields.push_back(config_floats(kLightRotation, light.rotation));
        if (!light.colour.empty()) fields.push_back(config_floats(kLightColour, light.colour));
        if (light.range) fields.push_back(config_floats(kLightRange, {*light.range}));
        if (!light.cone.empty()) fields.push_back(config_floats(kLightCone, light.cone));
        if (light.is_static) fields.push_back(config_data(kLightStatic, {}));
        put(p, config_data(kLightEntry, {}, light.name));
        put(p, config_scope(fields));
    }
    std::vector<Buf> global;
    if (l.sun) global.push_back(config_data(kLightSunName, {}, *l.sun));
    if (!l.ambient1.empty()) global.push_back(config_floats(kLightAmbient1, l.ambient1));
    if (!l.ambient2.empty()) global.push_back(config_floats(kLightAmbient2, l.ambient2));
    put(p, config_data(kLightGlobal, {}));
    put(p, config_scope(global));
    return chunk("lght", p);
}

// A small map file holding one chunk or more of every kind the readers take:
// textures, a model with its collision mesh and primitives, a terrain, a
// world with placed objects, paths, a sky (its dome the rock texture) and a
// light chunk (a sun, a point and a spot light) in the base
// layer, and three sublevels (abc2_conquest, abc_ctf and one no name
// matches) with worlds and a model of their own.
inline Buf sample_map() {
    const Buf red_bc1{std::byte{0x00}, std::byte{0xF8}, std::byte{0x1F}, std::byte{0x00},
                      std::byte{0},    std::byte{0},    std::byte{0},    std::byte{0}};
    const Buf grass = texture_chunk("Grass", {{21, 1, 1, 1, {{cat({u32s({0x40302010})})}}},
                                              {four("DXT1"), 8, 8, 1, {{cat({red_bc1, red_bc1, red_bc1, red_bc1}), red_bc1}}}});
    const Buf rock = texture_chunk("rock", {{50, 2, 2, 1, {{bytes_of("\x10\x20\x30\x40"), bytes_of("\x50")}}}});
    const std::vector<VertexSpec> quad{{{0, 0, 0}, {0, 1, 0}, {1, 2, 3, 255}, {0, 0}},
                                       {{1, 0, 0}, {0, 1, 0}, {1, 2, 3, 255}, {1, 0}},
                                       {{0, 1, 0}, {0, 1, 0}, {1, 2, 3, 255}, {0, 1}},
                                       {{1, 1, 0}, {0, 1, 0}, {1, 2, 3, 255}, {1, 1}}};
    const Buf tree = model_chunk("Tree1",
                                 {{.flags = 2 | 32 | 128 | 512, .vertices = quad, .strip = {0, 1, 2, 3},
                                   .material = MaterialSpec{.flags = 1}, .textures = {{0, "Grass"}, {1, "tree_bump"}}}},
                                 {0, 0, 0, 1, 1, 0});
    const Buf coll = collision_chunk("Tree1", 4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                     node("TREE", {leaf_chunk({0, 1, 2}), node("NODE", {leaf_chunk({1, 3, 2})})}), 1);
    const Buf prims = primitives_chunk(
        "tree1", {{.name = "p1", .shape = 4, .dims = {1, 2, 1}},
                  {.name = "p2", .parent = "p1", .shape = 2, .dims = {0.5f, 1, 0},
                   .xfrm = std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0}}});
    PatchSpec patch{.layers = {0, 1}};
    for (int z = 0; z < 9; z += 4)
        for (int x = 0; x < 9; x += 4)
            patch.vertices.push_back({{float(x), float(x + z) / 8, float(z)}, {0, 1, 0}, {40, 80, 120}});
    const Buf terrain = terrain_chunk({.name = "abc2", .unit = 1, .grid_size = 16, .layers = {"Grass", "rock"},
                                       .detail = "detail", .patches = {patch, PatchSpec{}, patch}});
    const Buf world = world_chunk(
        {.name = "abc2", .terrain = "abc2", .sky = "Sky1",
         .objects = {{.class_name = "com_bldg_tree", .name = "tree_1", .xfrm = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 5},
                      .properties = {{name_hash("Team"), "1"}, {name_hash("GeometryName"), "tree1"}}},
                     {.kind = "regn", .class_name = "soundspace", .name = "r1", .size = std::array<float, 3>{4, 4, 4}},
                     {.kind = "BARR", .class_name = "", .name = "b1"},
                     {.kind = "Hint", .class_name = "1", .name = "h1"}}});
    const Buf paths = path_chunk("paths", {{"spawn1", {{{1, 0, 1}, {{1, 0, 0, 0}}}, {{2, 0, 2}, std::nullopt}}}});
    const Buf conquest = sublevel(
        name_hash("abc2_conquest"),
        cat({world_chunk({.name = "abc2_conquest",
                          .objects = {{.class_name = "com_bldg_controlzone", .name = "cp1",
                                       .properties = {{name_hash("CaptureRegion"), "cp1_capture"},
                                                      {name_hash("SpawnPath"), "spawn1"}}}}}),
             model_chunk("tree1", {{.flags = 2, .vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 0, 1}}}, .strip = {0, 1, 2}}})}));
    const Buf ctf = sublevel(name_hash("abc_ctf"),
                             world_chunk({.name = "abc2_ctf", .objects = {{.class_name = "com_item_flag", .name = "f1"}}}));
    return ucfb_file({grass, rock, tree, coll, prims, terrain, world, paths, sky_chunk({.name = "sky1", .dome_texture = "Rock", .dome_angle = 30, .sky_colour = {40, 80, 200},
                                 .fog_colour = {0.5f, 0.5f, 0.6f}, .fog_range = {10, 300}}),
                      lights_chunk({.name = "abc2",
                                    .lights = {{.name = "Sun", .type = 1, .rotation = {0.9f, 0.3f, 0.1f, 0}},
                                               {.name = "lamp", .position = {5, 1, 5}, .colour = {255, 200, 100}, .range = 4},
                                               {.name = "spot", .type = 3, .range = 6, .cone = {0.2f, 0.4f}, .is_static = true}},
                                    .sun = "sun", .ambient1 = {0.2f, 0.2f, 0.25f}, .ambient2 = {0.3f, 0.25f, 0.2f}}), chunk("entc", text_chunk("TYPE", "com_bldg_tree")), conquest,
                      ctf, sublevel(0x1234, world_chunk({.name = "zzz"}))});
}

}  // namespace swbf2test
