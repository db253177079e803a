#pragma once
// Prop fixtures: a loose game folder that models (from the model fixture
// writer), materials and .phy files are written into, the bake's material and
// texture tables over it, small in-memory BSP trees with solid and lit leaves,
// and "sprp" / "dprp" game lumps laid out field by field.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing.hpp"
#include "zemt-bake/source/prop_placers.hpp"
#include "zemt-bake/tests/source_model_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace proptest {

namespace src = zemt::bake::source;
using zemt::bake::Vec3f;
using Bytes = std::vector<std::byte>;

// A model of n vertices spread over the box lo..hi, all drawn: triangles
// (i, i + 1, i + 2) around the list, one mesh of material 0, every normal `normal`.
inline mdltest::ModelFixture spread_model(std::uint16_t n, Vec3f lo, Vec3f hi, Vec3f normal = {1, 0, 0}) {
    mdltest::ModelFixture f = mdltest::box_model();
    f.mdl.hull_min = lo;
    f.mdl.hull_max = hi;
    f.vvd.vertices.clear();
    for (std::uint16_t i = 0; i < n; ++i) {
        mdltest::VvdVertexSpec v;
        const float t = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        // Corners first (so a box of 8 spans lo..hi exactly), then the diagonal.
        if (i < 8)
            v.position = {i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]};
        else
            v.position = {lo[0] + t * (hi[0] - lo[0]), lo[1] + t * (hi[1] - lo[1]), lo[2] + t * (hi[2] - lo[2])};
        v.normal = normal;
        v.uv = {t, 1 - t};
        f.vvd.vertices.push_back(v);
    }
    f.vvd.lod_vertices = mdltest::all_levels(n);
    mdltest::VtxGroup group;
    for (std::uint16_t v = 0; v < n; ++v) group.vertices.push_back(v);
    std::vector<std::uint16_t> tris;
    for (std::uint16_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) tris.push_back(static_cast<std::uint16_t>((i + k) % n));
    group.strips = {mdltest::VtxStrip{0x01, tris}};
    mdltest::ModelSpec model;
    model.meshes = {mdltest::MeshSpec{0, mdltest::all_levels(n)}};
    model.lods = {mdltest::VtxLevel{0, {mdltest::VtxMesh{{group}}}}};
    f.mdl.parts = {mdltest::BodyPartSpec{{model}}};
    f.write();
    return f;
}

// A game folder with its material and texture tables and a report.
struct PropGame {
    platform::testutil::TempDir tmp;
    src::SourceVfs vfs{{src::dir_mount(tmp / "game")}};
    src::SourceTextures textures{.vfs = &vfs, .max_size = 64};
    src::SourceMaterials mats;
    zemt::bake::BakeStats report{"test"};
    zemt::bake::IrSymbols symbols;

    void file(std::string_view path, std::span<const std::byte> b) { sourcetest::write_file(tmp / "game" / path, b); }
    // models/<stem>.mdl, .vvd, .dx90.vtx.
    void model(std::string_view stem, const mdltest::ModelFixture& f) {
        const std::string s(stem);
        file("models/" + s + ".mdl", f.mdl_bytes);
        file("models/" + s + ".vvd", f.vvd_bytes);
        file("models/" + s + ".dx90.vtx", f.vtx_bytes);
    }
    void vmt(std::string_view name, std::string_view text) {
        file("materials/" + std::string(name) + ".vmt", sourcetest::bytes_of(text));
    }
    std::optional<src::SourcePropModel> load(std::string_view name) {
        return src::load_source_prop_model(vfs, name, mats, textures, std::nullopt, report);
    }
    src::EntityPropInputs inputs(std::span<const zemt::bake::IrEntity> entities, const src::Vbsp& map) {
        src::EntityPropInputs in;
        in.entities = entities;
        in.map = &map;
        in.vfs = &vfs;
        in.materials = &mats;
        in.textures = &textures;
        in.report = &report;
        in.symbols = &symbols;
        return in;
    }
};

inline src::BspNode prop_node(std::int32_t plane, std::int32_t front, std::int32_t back) {
    src::BspNode n;
    n.plane = plane;
    n.children = {front, back};
    return n;
}

// A horizontal slab solid between z = a and z = b, open above and below;
// the leaf below carries one ambient sample whose faces are told apart.
inline src::Vbsp slab_map(float a, float b) {
    src::Vbsp m;
    m.planes = {{{0, 0, 1}, b}, {{0, 0, 1}, a}};
    m.nodes = {prop_node(0, -1, 1), prop_node(1, -2, -3)};
    m.leafs.resize(3);
    m.leafs[1].contents = 1;
    m.leaf_ambient_index = {{0, 0}, {0, 0}, {1, 0}};
    src::LeafAmbientSample s;
    for (std::uint8_t d = 0; d < 6; ++d) s.cube[d] = {static_cast<std::uint8_t>(d + 1), 0, 0, 0};
    m.leaf_ambient_lighting = {s};
    return m;
}

// ---- game lumps ----

inline void lump_name(Bytes& o, std::string_view name) {
    const std::size_t at = o.size();
    o.resize(at + 128);
    std::memcpy(o.data() + at, name.data(), std::min<std::size_t>(name.size(), 127));
}

struct StaticPropSpec {
    Vec3f origin{}, angles{};
    std::uint16_t model = 0, first_leaf = 0, leaf_count = 0;
    std::uint8_t solid = 0, flags = 0;
    std::int32_t skin = 0;
    Vec3f lighting_origin{};
};

// "sprp" version 4: the names (128 bytes each), the leaf list (u16), the
// props as 56-byte records: origin, angles, model u16, first leaf u16, leaf
// count u16, solid u8, flags u8, skin i32, two fade distances, lighting origin.
inline src::GameLump sprp_lump(const std::vector<std::string>& names, const std::vector<std::uint16_t>& leaves,
                               const std::vector<StaticPropSpec>& props) {
    Bytes o;
    mdltest::puti(o, static_cast<std::int32_t>(names.size()));
    for (const auto& n : names) lump_name(o, n);
    mdltest::puti(o, static_cast<std::int32_t>(leaves.size()));
    for (std::uint16_t l : leaves) mdltest::put16(o, l);
    mdltest::puti(o, static_cast<std::int32_t>(props.size()));
    for (const StaticPropSpec& p : props) {
        const std::size_t at = o.size();
        for (float f : p.origin) mdltest::putf(o, f);
        for (float f : p.angles) mdltest::putf(o, f);
        mdltest::put16(o, p.model);
        mdltest::put16(o, p.first_leaf);
        mdltest::put16(o, p.leaf_count);
        mdltest::put8(o, p.solid);
        mdltest::put8(o, p.flags);
        mdltest::puti(o, p.skin);
        mdltest::putf(o, 0);
        mdltest::putf(o, 0);
        for (float f : p.lighting_origin) mdltest::putf(o, f);
        if (o.size() - at != 56) throw std::logic_error("static prop record is not 56 bytes");
    }
    return src::GameLump{src::kGameLumpStaticProps, 0, 4, std::move(o)};
}

struct DetailSpriteSpec {
    std::array<float, 8> values{};  // ul x y, lr x y, tex ul u v, tex lr u v
};
struct DetailObjectSpec {
    Vec3f origin{}, angles{};
    std::uint16_t index = 0;
    std::array<std::uint8_t, 4> lighting{};  // r, g, b, signed exponent
    std::uint8_t orientation = 0, type = 0;
    float scale = 0;
};

// "dprp" version 4: the model names, the sprites (eight f32 each) and the
// objects as 52-byte records: origin, angles, index u16, leaf u16, lighting
// (4 bytes), 8 bytes, orientation u8, 3 bytes, type u8, 3 bytes, scale f32.
inline src::GameLump dprp_lump(const std::vector<std::string>& models, const std::vector<DetailSpriteSpec>& sprites,
                               const std::vector<DetailObjectSpec>& objects) {
    Bytes o;
    mdltest::puti(o, static_cast<std::int32_t>(models.size()));
    for (const auto& n : models) lump_name(o, n);
    mdltest::puti(o, static_cast<std::int32_t>(sprites.size()));
    for (const auto& s : sprites)
        for (float f : s.values) mdltest::putf(o, f);
    mdltest::puti(o, static_cast<std::int32_t>(objects.size()));
    for (const DetailObjectSpec& d : objects) {
        const std::size_t at = o.size();
        for (float f : d.origin) mdltest::putf(o, f);
        for (float f : d.angles) mdltest::putf(o, f);
        mdltest::put16(o, d.index);
        mdltest::put16(o, 0);
        for (std::uint8_t b : d.lighting) mdltest::put8(o, b);
        mdltest::pad(o, 8);
        mdltest::put8(o, d.orientation);
        mdltest::pad(o, 3);
        mdltest::put8(o, d.type);
        mdltest::pad(o, 3);
        mdltest::putf(o, d.scale);
        if (o.size() - at != 52) throw std::logic_error("detail object record is not 52 bytes");
    }
    return src::GameLump{src::kGameLumpDetailProps, 0, 4, std::move(o)};
}

inline zemt::bake::IrEntity prop_entity(std::initializer_list<std::pair<std::string, std::string>> keys) {
    zemt::bake::IrEntity e;
    for (const auto& [k, v] : keys) e.set(k, v);
    return e;
}

}  // namespace proptest
