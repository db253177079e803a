// The IBSP reader and the patch tessellator on maps built here byte by byte.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/patch.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace q3 = zemt::bake::q3;
using q3test::Bytes;
using q3test::put32;

namespace {

void putf(Bytes& o, float f) { put32(o, std::bit_cast<std::uint32_t>(f)); }
void puti(Bytes& o, std::int32_t v) { put32(o, static_cast<std::uint32_t>(v)); }
void putname(Bytes& o, std::string_view name, std::size_t len = 64) {
    for (std::size_t i = 0; i < len; ++i) o.push_back(std::byte(i < name.size() ? name[i] : 0));
}

// A map as 17 lump byte strings; lumps are laid out after the header in order.
struct MapBuilder {
    std::array<Bytes, 17> lumps;
    // Directory overrides: lump -> (offset, length).
    std::map<int, std::pair<std::int32_t, std::int32_t>> dir;
    std::int32_t version = 46;
    std::string magic = "IBSP";

    Bytes build() const {
        Bytes out;
        for (char c : magic) out.push_back(std::byte(c));
        puti(out, version);
        std::size_t at = 144;
        std::array<std::pair<std::int32_t, std::int32_t>, 17> d;
        for (int i = 0; i < 17; ++i) {
            d[i] = {static_cast<std::int32_t>(at), static_cast<std::int32_t>(lumps[i].size())};
            at += lumps[i].size();
        }
        for (auto [i, v] : dir) d[i] = v;
        for (auto [o, l] : d) {
            puti(out, o);
            puti(out, l);
        }
        for (const auto& l : lumps) out.insert(out.end(), l.begin(), l.end());
        return out;
    }

    void shader(std::string_view name, std::int32_t flags = 0, std::int32_t contents = 1) {
        putname(lumps[1], name);
        puti(lumps[1], flags);
        puti(lumps[1], contents);
    }
    void plane(float nx, float ny, float nz, float dist) {
        for (float f : {nx, ny, nz, dist}) putf(lumps[2], f);
    }
    void vertex(float x, float y, float z, std::uint8_t r = 10) {
        for (float f : {x, y, z, 0.5f, 0.25f, 0.f, 0.f, 0.f, 0.f, 1.f}) putf(lumps[10], f);
        for (std::uint8_t c : {r, std::uint8_t(20), std::uint8_t(30), std::uint8_t(255)}) lumps[10].push_back(std::byte(c));
    }
    void face(std::int32_t shader, std::int32_t first_vertex, std::int32_t num_vertices, std::int32_t lightmap = -1,
              std::int32_t pw = 0, std::int32_t ph = 0, std::int32_t first_mesh = 0, std::int32_t num_mesh = 0) {
        Bytes& f = lumps[13];
        for (std::int32_t v : {shader, -1, 1, first_vertex, num_vertices, first_mesh, num_mesh, lightmap}) puti(f, v);
        for (int i = 0; i < 13; ++i) puti(f, 0);
        for (float v : {0.f, 0.f, 1.f}) putf(f, v);
        puti(f, pw);
        puti(f, ph);
    }
    void brush(std::int32_t first_side, std::int32_t num_sides, std::int32_t shader) {
        for (std::int32_t v : {first_side, num_sides, shader}) puti(lumps[8], v);
    }
    void side(std::int32_t plane, std::int32_t shader) {
        puti(lumps[9], plane);
        puti(lumps[9], shader);
    }
    void model(std::int32_t first_face, std::int32_t num_faces, std::int32_t first_brush, std::int32_t num_brushes) {
        for (int i = 0; i < 6; ++i) putf(lumps[7], static_cast<float>(i));
        for (std::int32_t v : {first_face, num_faces, first_brush, num_brushes}) puti(lumps[7], v);
    }
};

std::string error_of(const Bytes& file) {
    auto r = q3::read_ibsp(file);
    return r ? std::string("read") : r.error().to_string();
}

// A small valid map: one shader, a box brush of six axial planes, three
// vertices, one face, one model, one lightmap page, one effect.
MapBuilder small_map() {
    MapBuilder m;
    std::string ents = "{\n\"classname\" \"worldspawn\"\n}\n";
    m.lumps[0] = q3test::to_bytes(ents);
    m.shader("textures/base/wall", 4, 1);
    m.plane(1, 0, 0, 64);
    m.plane(-1, 0, 0, 16);  // x >= -16
    m.plane(0, 1, 0, 32);
    m.plane(0, -1, 0, 0);
    m.plane(0, 0, 2, 128);  // z <= 64
    m.plane(0, 0, -1, 8);
    m.plane(0.6f, 0.8f, 0, 10);  // slanted
    for (int i = 0; i < 6; ++i) m.side(i, 0);
    m.side(6, 99);  // a side's shader is not checked
    m.brush(0, 6, 0);
    m.brush(6, 1, 0);
    m.vertex(0, 0, 0);
    m.vertex(1, 0, 0);
    m.vertex(0, 1, 0);
    puti(m.lumps[11], 0);
    puti(m.lumps[11], 1);
    puti(m.lumps[11], 2);
    m.face(0, 0, 3, 0, 0, 0, 0, 3);
    m.model(0, 1, 0, 2);
    putname(m.lumps[12], "fog/red");
    puti(m.lumps[12], 0);
    puti(m.lumps[12], -1);
    m.lumps[14].assign(49152, std::byte{7});
    m.lumps[15].assign(16, std::byte{3});
    return m;
}

}  // namespace

TEST(Q3Ibsp, ReadsEveryLumpOfASmallMap) {
    auto r = q3::read_ibsp(small_map().build());
    ASSERT_TRUE(r) << r.error().to_string();
    const q3::Ibsp& m = *r;
    EXPECT_EQ(m.entities, "{\n\"classname\" \"worldspawn\"\n}\n");
    ASSERT_EQ(m.shaders.size(), 1u);
    EXPECT_EQ(m.shaders[0].name, "textures/base/wall");
    EXPECT_EQ(m.shaders[0].surface_flags, 4);
    EXPECT_EQ(m.planes.size(), 7u);
    EXPECT_EQ(m.brushes.size(), 2u);
    EXPECT_EQ(m.brush_sides.size(), 7u);
    EXPECT_EQ(m.brush_sides[6].shader, 99);
    ASSERT_EQ(m.vertices.size(), 3u);
    EXPECT_EQ(m.vertices[1].position, (q3::Vec3f{1, 0, 0}));
    EXPECT_EQ(m.vertices[1].tex_coord, (q3::Vec2f{0.5f, 0.25f}));
    EXPECT_EQ(m.vertices[1].normal, (q3::Vec3f{0, 0, 1}));
    EXPECT_EQ(m.vertices[1].color, (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
    EXPECT_EQ(m.mesh_vertices, (std::vector<std::int32_t>{0, 1, 2}));
    ASSERT_EQ(m.faces.size(), 1u);
    EXPECT_EQ(m.faces[0].num_vertices, 3);
    EXPECT_EQ(m.faces[0].num_mesh_vertices, 3);
    EXPECT_EQ(m.faces[0].effect, -1);
    EXPECT_EQ(m.faces[0].normal, (q3::Vec3f{0, 0, 1}));
    ASSERT_EQ(m.models.size(), 1u);
    EXPECT_EQ(m.models[0].maxs, (q3::Vec3f{3, 4, 5}));
    EXPECT_EQ(m.models[0].num_brushes, 2);
    ASSERT_EQ(m.effects.size(), 1u);
    EXPECT_EQ(m.effects[0].name, "fog/red");
    EXPECT_EQ(m.effects[0].visible_side, -1);
    ASSERT_EQ(m.lightmaps.size(), 1u);
    EXPECT_EQ(m.lightmaps[0].size(), 49152u);
    EXPECT_EQ(m.light_grid.size(), 16u);  // two cells

    auto box = q3::brush_box(m, 0);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->mins, (q3::Vec3f{-16, 0, -8}));
    EXPECT_EQ(box->maxs, (q3::Vec3f{64, 32, 64}));
    EXPECT_FALSE(q3::brush_box(m, 1));   // slanted only
    EXPECT_FALSE(q3::brush_box(m, 2));   // no such brush
    EXPECT_FALSE(q3::brush_box(m, -1));
}

TEST(Q3Ibsp, HeaderEdgeCases) {
    Bytes header = MapBuilder{}.build();
    ASSERT_EQ(header.size(), 144u);
    auto empty = q3::read_ibsp(header);
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_EQ(empty->entities, "");
    EXPECT_TRUE(empty->faces.empty());

    Bytes short_file(header.begin(), header.end() - 1);
    EXPECT_EQ(error_of(short_file), "too short to be a BSP");
    MapBuilder v47;
    v47.version = 47;
    EXPECT_EQ(error_of(v47.build()), "IBSP version 47, only 46 (Quake 3) is supported");
    MapBuilder vbsp;
    vbsp.magic = "VBSP";
    EXPECT_EQ(error_of(vbsp.build()), "not an IBSP file (magic [86, 66, 83, 80])");

    // Entity text stops at a NUL byte; bad UTF-8 in it is replaced.
    MapBuilder ents;
    static constexpr char kText[] = "{ \"a\" \"\xFF\" }\0garbage";
    ents.lumps[0] = q3test::to_bytes(std::string_view(kText, sizeof kText - 1));
    auto r = q3::read_ibsp(ents.build());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->entities, "{ \"a\" \"\xEF\xBF\xBD\" }");
}

TEST(Q3Ibsp, LumpDirectoryChecks) {
    const Bytes base = small_map().build();
    const auto size = base.size();
    struct Case {
        const char* what;
        int lump;
        std::pair<std::int32_t, std::int32_t> entry;
        std::string message;
    } cases[] = {
        {"negative offset", 2, {-1, 16}, "lump 2: negative offset/length"},
        {"negative length", 0, {144, -5}, "lump 0: negative offset/length"},
        {"past the file", 10, {200, 100000}, fmt::format("lump 10: 200+100000 runs past the {} byte file", size)},
        {"wrapping sum", 13, {0x7FFFFFF0, 0x7FFFFFF0},
         fmt::format("lump 13: 2147483632+2147483632 runs past the {} byte file", size)},
        {"not a multiple", 1, {144, 71}, "lump 1: 71 bytes is not a multiple of 72"},
        {"lightmap size", 14, {144, 100}, "lump 14: 100 bytes is not a multiple of 49152"},
    };
    for (const auto& c : cases) {
        MapBuilder m = small_map();
        m.dir[c.lump] = c.entry;
        EXPECT_EQ(error_of(m.build()), c.message) << c.what;
    }
    // A light grid lump that is unusable is dropped and the map still reads.
    for (std::pair<std::int32_t, std::int32_t> grid : {std::pair{144, 20}, std::pair{144, 1 << 30}, std::pair{-1, 8}}) {
        MapBuilder m = small_map();
        m.dir[15] = grid;
        auto r = q3::read_ibsp(m.build());
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_TRUE(r->light_grid.empty());
    }
    auto lump = q3::ibsp_lump(base, 10, 44);
    ASSERT_TRUE(lump);
    EXPECT_EQ(lump->count, 3u);
}

TEST(Q3Ibsp, CrossReferenceChecks) {
    struct Case {
        const char* what;
        std::function<void(MapBuilder&)> edit;
        std::string message;  // empty: the map reads
    } cases[] = {
        {"face shader", [](MapBuilder& m) { m.face(1, 0, 3); }, "face 1: texture 1 of 1"},
        {"face negative shader", [](MapBuilder& m) { m.face(-1, 0, 3); }, "face 1: texture -1 of 1"},
        {"face vertices", [](MapBuilder& m) { m.face(0, 1, 3); }, "face 1: vertices 1..+3 of 3"},
        {"face vertex range that would wrap", [](MapBuilder& m) { m.face(0, 2, 0x7FFFFFFF); },
         "face 1: vertices 2..+2147483647 of 3"},
        {"face meshverts", [](MapBuilder& m) { m.face(0, 0, 3, -1, 0, 0, 2, 2); }, "face 1: meshverts 2..+2 of 3"},
        {"face lightmap equal to the count", [](MapBuilder& m) { m.face(0, 0, 3, 1); }, "face 1: lightmap 1 of 1"},
        {"face lightmap -1", [](MapBuilder& m) { m.face(0, 0, 3, -1); }, ""},
        {"face lightmap -7", [](MapBuilder& m) { m.face(0, 0, 3, -7); }, ""},
        {"soup face with a 0 x 0 patch", [](MapBuilder& m) { m.face(0, 0, 3, -1, 0, 0); }, ""},
        {"negative patch size", [](MapBuilder& m) { m.face(0, 0, 3, -1, 3, -1); }, "face 1: patch size [3, -1]"},
        {"brush shader", [](MapBuilder& m) { m.brush(0, 1, 5); }, "brush 2: texture 5 of 1"},
        {"brush sides", [](MapBuilder& m) { m.brush(5, 3, 0); }, "brush 2: sides 5..+3 of 7"},
        {"brush side plane", [](MapBuilder& m) { m.side(7, 0); }, "brush side 7: plane 7 of 7"},
        {"model faces", [](MapBuilder& m) { m.model(1, 1, 0, 0); }, "model 1: faces 1..+1 of 1"},
        {"model brushes", [](MapBuilder& m) { m.model(0, 0, -1, 1); }, "model 1: brushes -1..+1 of 2"},
    };
    for (const auto& c : cases) {
        MapBuilder m = small_map();
        c.edit(m);
        EXPECT_EQ(error_of(m.build()), c.message.empty() ? "read" : c.message) << c.what;
    }
}

namespace {

q3::BspVertex cv(float x, float y, float z, std::uint8_t c = 255) {
    q3::BspVertex v;
    v.position = {x, y, z};
    v.tex_coord = {x / 10, y / 10};
    v.lightmap_coord = {y, x};
    v.normal = {0, 0, 1};
    v.color = {c, c, c, c};
    return v;
}

std::vector<q3::BspVertex> grid(int w, int h) {
    std::vector<q3::BspVertex> out;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) out.push_back(cv(static_cast<float>(c * 8), static_cast<float>(r * 8), static_cast<float>((r * c) % 3), static_cast<std::uint8_t>(100 + 10 * c)));
    return out;
}

}  // namespace

TEST(Q3Patch, BlocksAndCorners) {
    auto g = grid(3, 3);
    auto blocks = q3::tessellate_patch(g, 3, 3, 6);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].vertices.size(), 49u);
    EXPECT_EQ(blocks[0].level, 6u);
    EXPECT_EQ(q3::patch_grid_indices(6).size(), 216u);
    const auto& v = blocks[0].vertices;
    for (auto [vi, ci] : {std::pair{0, 0}, std::pair{6, 2}, std::pair{42, 6}, std::pair{48, 8}}) {
        EXPECT_EQ(v[vi].position, g[ci].position) << vi;
        EXPECT_EQ(v[vi].tex_coord, g[ci].tex_coord) << vi;
        EXPECT_EQ(v[vi].color, g[ci].color) << vi;
    }

    // 5 x 3 gives two blocks sharing control column 2; 5 x 5 gives four.
    auto g53 = grid(5, 3);
    auto two = q3::tessellate_patch(g53, 5, 3, 3);
    ASSERT_EQ(two.size(), 2u);
    for (int a = 0; a <= 3; ++a) EXPECT_EQ(two[0].vertices[a * 4 + 3], two[1].vertices[a * 4]) << a;
    auto g55 = grid(5, 5);
    EXPECT_EQ(q3::tessellate_patch(g55, 5, 5, 3).size(), 4u);

    // Unusable grids give nothing.
    EXPECT_TRUE(q3::tessellate_patch(g55, 4, 5, 3).empty());
    EXPECT_TRUE(q3::tessellate_patch(g55, 5, 1, 3).empty());
    EXPECT_TRUE(q3::tessellate_patch(g53, 5, 5, 3).empty());  // too few control vertices
    EXPECT_TRUE(q3::tessellate_patch(g, 3, 3, 0).empty());
    // Sides whose product would wrap 32 bits are refused, not wrapped.
    EXPECT_TRUE(q3::tessellate_patch(g, 5, 858993461, 3).empty());  // 5 x 858993461 wraps to 9 in 32 bits
    EXPECT_TRUE(q3::tessellate_patch(g, 0x7FFFFFFF, 3, 3).empty());
    // A block asked for past the control vertices is empty.
    EXPECT_TRUE(q3::tessellate_patch_block(g, 3, 1, 0, 3).vertices.empty());
}

TEST(Q3Patch, BlendWeightsColoursAndNormals) {
    q3::BspVertex a = cv(0, 0, 0), b = cv(4, 0, 0), c = cv(8, 8, 0);
    auto m = q3::blend_patch_vertices(a, b, c, 0.5f);
    EXPECT_EQ(m.position[0], 0.25f * 0 + 0.5f * 4 + 0.25f * 8);
    EXPECT_EQ(m.position[1], 2.0f);
    EXPECT_EQ(m.color[0], 255);  // 255 everywhere stays 255

    // 254.9 is cut to 254.
    q3::BspVertex c0 = cv(0, 0, 0, 254), c1 = cv(0, 0, 0, 255), c2 = cv(0, 0, 0, 255);
    c0.color[0] = 255;
    c1.color[0] = 255;
    c2.color[0] = 255;
    c0.color[1] = 254;
    c1.color[1] = 255;
    c2.color[1] = 254;
    auto cut = q3::blend_patch_vertices(c0, c1, c2, 0.5f);  // 0.25*254 + 0.5*255 + 0.25*254 = 254.5
    EXPECT_EQ(cut.color[0], 255);
    EXPECT_EQ(cut.color[1], 254);

    // Normals are renormalised unless they cancel out.
    q3::BspVertex n0 = a, n1 = a, n2 = a;
    n0.normal = {1, 0, 0};
    n1.normal = {0, 1, 0};
    n2.normal = {1, 0, 0};
    auto n = q3::blend_patch_vertices(n0, n1, n2, 0.5f);
    EXPECT_NEAR(std::hypot(n.normal[0], n.normal[1], n.normal[2]), 1.0f, 1e-6f);
    n0.normal = {1, 0, 0};
    n1.normal = {-1, 0, 0};
    n2.normal = {1, 0, 0};
    auto zero = q3::blend_patch_vertices(n0, n1, n2, 0.5f);  // 0.25 - 0.5 + 0.25 = 0
    EXPECT_EQ(zero.normal, (q3::Vec3f{0, 0, 0}));
}

TEST(Q3Patch, GridIndicesAndQuads) {
    EXPECT_EQ(q3::patch_grid_indices(1), (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
    auto idx = q3::patch_grid_indices(2);
    ASSERT_EQ(idx.size(), 24u);
    // Second cell of the first row: g = 1, f = 4.
    EXPECT_EQ(std::vector<std::uint32_t>(idx.begin() + 6, idx.begin() + 12), (std::vector<std::uint32_t>{1, 4, 2, 2, 4, 5}));
    auto quads = q3::patch_grid_quads(2);
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[0], (q3::PatchQuad{0, 1, 4, 3}));
    EXPECT_EQ(quads[3], (q3::PatchQuad{4, 5, 8, 7}));
    EXPECT_TRUE(q3::patch_grid_indices(0).empty());
    EXPECT_TRUE(q3::patch_grid_indices(1u << 20).empty());  // indices would not fit 32 bits
}
