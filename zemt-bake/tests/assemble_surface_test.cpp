// Surface conversion and batch grouping: triangles, frames, lightmap modes
// and colours, alpha cut, tangents packed and generated, hints, cells, keys
// and runs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/fault.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/assemble/assemble_surface.hpp"

namespace zemt::bake {
namespace {

IrVertex vertex_at(Vec3f p, Vec2f uv = {0, 0}) {
    IrVertex v;
    v.position = p;
    v.normal = {0, 0, 1};
    v.uv = uv;
    return v;
}

// The game-frame triangle (0,0,0) (1,0,0) (0,1,0) with uvs (0,0) (1,0) (0,1).
IrFace triangle_face() {
    IrFace f;
    f.vertices = {vertex_at({0, 0, 0}, {0, 0}), vertex_at({1, 0, 0}, {1, 0}), vertex_at({0, 1, 0}, {0, 1})};
    f.indices = {0, 1, 2};
    f.lightmap_mode = kLightmapNone;
    return f;
}

const std::vector<std::uint8_t> kPlain{0, 0};
const std::vector<std::uint8_t> kFullbright{1, 1};

LightmapAtlas ten_by_six_atlas() {
    IrLightmapPage p;
    p.width = 10;
    p.height = 6;
    p.texels.assign(60, Rgbf{0.5f, 0.5f, 0.5f});
    auto a = pack_lightmap_atlas(std::vector{p}, {}, 1.0f, LightmapEncoding::LinearHdr);
    return std::move(*a);
}

TEST(ConvertSurface, TrianglesAndFrames) {
    IrFace f = triangle_face();
    f.vertices[0].position = {1, 2, 3};
    f.vertices[0].normal = {0, 2, 0};
    f.indices = {0, 1, 2, 2, 1};  // a trailing pair is ignored
    auto s = convert_surface(f, 4, {10, 20, 30}, nullptr, kPlain, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->triangles, (std::vector<std::array<std::uint32_t, 3>>{{0, 1, 2}}));
    EXPECT_EQ(s->vertices[0].pos, (Vec3{11, 23, 28}));
    EXPECT_EQ(s->vertices[0].normal, (Vec3{0, 0, -1}));
    EXPECT_EQ(s->vertices[1].normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(s->fog, 4);
    EXPECT_EQ(s->source, symbols::kNone);
    EXPECT_EQ(s->normal_hint, (Vec3{0, 0, 0}));

    // Triangles naming a vertex past the end are dropped; none left, nothing.
    f.indices = {0, 1, 3, 3, 2, 1};
    EXPECT_FALSE(convert_surface(f, -1, {0, 0, 0}, nullptr, kPlain, 0));
    f.indices = {0, 1};
    EXPECT_FALSE(convert_surface(f, -1, {0, 0, 0}, nullptr, kPlain, 0));

    // The normal hint turns to the level frame unnormalised.
    f = triangle_face();
    f.normal_hint = {0, 3, 0};
    f.has_normal_hint = 1;
    s = convert_surface(f, -1, {0, 0, 0}, nullptr, kPlain, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->normal_hint, (Vec3{0, 0, -3}));
    // A zero normal stays zero.
    f.vertices[2].normal = {0, 0, 0};
    s = convert_surface(f, -1, {0, 0, 0}, nullptr, kPlain, 0);
    EXPECT_EQ(s->vertices[2].normal, (Vec3{0, 0, 0}));
}

TEST(ConvertSurface, LightmapModesAndColours) {
    const LightmapAtlas atlas = ten_by_six_atlas();  // page at (4, 4) 10 x 6, cell at (24, 4), 32 x 16
    struct Case {
        const char* what;
        std::uint32_t mode;
        bool with_atlas;
        const std::vector<std::uint8_t>* flags;
        std::uint32_t shift;
        std::uint8_t keep;
        std::array<std::uint8_t, 4> in;
        std::uint8_t cut;
        std::array<std::uint8_t, 4> out;
        Vec2 lm;
    };
    const Case cases[] = {
        {"no lightmap, shift 1", kLightmapNone, false, &kPlain, 1, 0, {200, 100, 50, 99}, 0, {255, 127, 63, 255}, {0, 0}},
        {"no lightmap, shift 0", kLightmapNone, false, &kPlain, 0, 0, {200, 100, 50, 99}, 0, {200, 100, 50, 255}, {0, 0}},
        {"no lightmap, shift 33 reads 1", kLightmapNone, false, &kPlain, 33, 0, {200, 100, 50, 0}, 0, {255, 127, 63, 255}, {0, 0}},
        {"no lightmap, shift 31", kLightmapNone, false, &kPlain, 31, 0, {255, 1, 0, 0}, 0, {255, 1, 0, 255}, {0, 0}},
        {"no lightmap, fullbright material", kLightmapNone, false, &kFullbright, 1, 0, {200, 100, 50, 9}, 0, {255, 255, 255, 255}, {0, 0}},
        {"no atlas makes page mode none", kLightmapPage, false, &kPlain, 0, 1, {1, 2, 3, 4}, 0, {1, 2, 3, 255}, {0, 0}},
        {"alpha cut 40 of 255", kLightmapNone, false, &kPlain, 0, 0, {1, 2, 3, 0}, 40, {1, 2, 3, 215}, {0, 0}},
        {"page mode white", kLightmapPage, true, &kPlain, 0, 0, {1, 2, 3, 20}, 40, {255, 255, 255, 215}, {13.5f / 32, 4.5f / 16}},
        {"page mode keeps colour", kLightmapPage, true, &kPlain, 0, 1, {1, 2, 3, 20}, 40, {1, 2, 3, 0}, {13.5f / 32, 4.5f / 16}},
        {"page mode fullbright white", kLightmapPage, true, &kFullbright, 0, 1, {1, 2, 3, 20}, 0, {255, 255, 255, 255}, {13.5f / 32, 4.5f / 16}},
        {"fullbright cell", kLightmapFullbright, true, &kPlain, 1, 1, {200, 100, 50, 7}, 0, {255, 127, 63, 255}, {25.0f / 32, 5.0f / 16}},
    };
    for (const Case& c : cases) {
        IrFace f = triangle_face();
        f.lightmap_mode = c.mode;
        f.keep_vertex_color = c.keep;
        for (IrVertex& v : f.vertices) {
            v.color = c.in;
            v.alpha_cut = c.cut;
            v.lightmap_uv = {1.3f, -0.2f};  // clamped: the page's last column and first row centres
        }
        auto s = convert_surface(f, -1, {0, 0, 0}, c.with_atlas ? &atlas : nullptr, *c.flags, c.shift);
        ASSERT_TRUE(s) << c.what;
        EXPECT_EQ(s->vertices[0].color, c.out) << c.what;
        EXPECT_EQ(s->vertices[0].lm_uv, c.lm) << c.what;
    }

    // A page index past the placements reads the one-texel placement at 0, 0.
    IrFace f = triangle_face();
    f.lightmap_mode = 7;
    f.lightmap_page = 9;
    f.vertices[0].lightmap_uv = {0.5f, 0.5f};
    auto s = convert_surface(f, -1, {0, 0, 0}, &atlas, kPlain, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->vertices[0].lm_uv, (Vec2{0.5f / 32, 0.5f / 16}));
}

TEST(ConvertSurface, TangentsPackedAndGenerated) {
    // Level positions (0,0,0) (1,0,0) (0,0,-1), normal +y; uv u along +x.
    IrFace f = triangle_face();
    auto s = convert_surface(f, -1, {0, 0, 0}, nullptr, kPlain, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->generated_tangents, 3u);
    for (const Vertex& v : s->vertices) EXPECT_EQ(v.tangent, (std::array<std::int16_t, 4>{32767, 0, 0, 32767}));

    // Mirrored u: the tangent turns and the handedness is -1.
    for (IrVertex& v : f.vertices) v.uv[0] = -v.uv[0];
    s = convert_surface(f, -1, {0, 0, 0}, nullptr, kPlain, 0);
    for (const Vertex& v : s->vertices) EXPECT_EQ(v.tangent, (std::array<std::int16_t, 4>{-32767, 0, 0, -32767}));

    // Equal uvs give no tangent from the triangle: the axis rule. Normal +y
    // (|y| > 0.99) crosses (1,0,0); a zero normal gives a zero tangent.
    f = triangle_face();
    for (IrVertex& v : f.vertices) v.uv = {0.5f, 0.5f};
    f.vertices[1].normal = {0, 0, 0};
    f.vertices[2].normal = {1, 0, 0};
    s = convert_surface(f, -1, {0, 0, 0}, nullptr, kPlain, 0);
    EXPECT_EQ(s->vertices[0].tangent, (std::array<std::int16_t, 4>{0, 0, 32767, 32767}));  // (1,0,0) x (0,1,0)
    EXPECT_EQ(s->vertices[1].tangent, (std::array<std::int16_t, 4>{0, 0, 0, 32767}));
    EXPECT_EQ(s->vertices[2].tangent, (std::array<std::int16_t, 4>{0, 0, -32767, 32767}));  // (0,1,0) x (1,0,0)

    // Given tangents are turned, normalised and packed; only the missing one
    // is generated.
    f = triangle_face();
    f.vertices[0].tangent = IrTangent{0, 2, 0, -0.5f};
    f.vertices[1].tangent = IrTangent{0.6f, 0, 0.8f, 0.0f};
    f.vertices[2].tangent = IrTangent{0, 0, 0, -1.0f};
    s = convert_surface(f, -1, {0, 0, 0}, nullptr, kPlain, 0);
    EXPECT_EQ(s->generated_tangents, 0u);
    EXPECT_EQ(s->vertices[0].tangent, (std::array<std::int16_t, 4>{0, 0, -32767, -32767}));
    EXPECT_EQ(s->vertices[1].tangent, (std::array<std::int16_t, 4>{19660, 26214, 0, 32767}));
    EXPECT_EQ(s->vertices[2].tangent, (std::array<std::int16_t, 4>{0, 0, 0, -32767}));

    struct Pack {
        float v;
        std::int16_t want;
    };
    for (Pack p : {Pack{1.5f, 32767}, Pack{-2.0f, -32767}, Pack{0.5f, 16384}, Pack{-0.5f, -16384}, Pack{NAN, 0}})
        EXPECT_EQ(pack_snorm16(p.v), p.want) << p.v;
}

TEST(ConvertSurface, MaterialPastTheFlagsIsAFault) {
    IrFace f = triangle_face();
    f.material = 2;
    EXPECT_THROW(convert_surface(f, -1, {0, 0, 0}, nullptr, kPlain, 0), platform::Fault);
    IrSurface s;
    s.vertices = f.vertices;
    s.indices = f.indices;
    s.material = 5;
    EXPECT_THROW(convert_prop_surface(s, kPlain, 0), platform::Fault);
}

TEST(ConvertSurface, PropSurfacesHaveNoLightmap) {
    IrSurface s;
    s.vertices = triangle_face().vertices;
    for (IrVertex& v : s.vertices) v.color = {200, 100, 50, 10};
    s.indices = {0, 1, 2};
    s.material = 1;
    auto c = convert_prop_surface(s, kPlain, 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->material, 1u);
    EXPECT_EQ(c->vertices[0].color, (std::array<std::uint8_t, 4>{255, 127, 63, 255}));
    EXPECT_EQ(c->vertices[0].lm_uv, (Vec2{0, 0}));
}

TEST(ConvertFaces, InFaceOrderWhateverTheThreads) {
    std::vector<IrFace> faces;
    std::vector<std::int32_t> fogs;
    for (int i = 0; i < 300; ++i) {
        IrFace f = triangle_face();
        for (IrVertex& v : f.vertices) v.position[0] += static_cast<float>(i);
        if (i % 7 == 3) f.indices = {0, 1, 9};
        f.material = static_cast<std::uint32_t>(i % 2);
        faces.push_back(f);
        if (i < 250) fogs.push_back(i % 5);
    }
    std::vector<std::optional<ConvertedSurface>> one, eight;
    platform::pool::with_threads(1, [&] { one = convert_faces_parallel(faces, fogs, {1, 2, 3}, nullptr, kPlain, 0); });
    platform::pool::with_threads(8, [&] { eight = convert_faces_parallel(faces, fogs, {1, 2, 3}, nullptr, kPlain, 0); });
    ASSERT_EQ(one.size(), 300u);
    ASSERT_EQ(eight.size(), 300u);
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(one[i].has_value(), i % 7 != 3) << i;
        ASSERT_EQ(eight[i].has_value(), one[i].has_value()) << i;
        if (!one[i]) continue;
        EXPECT_EQ(one[i]->fog, i < 250 ? static_cast<std::int32_t>(i % 5) : -1);
        EXPECT_EQ(one[i]->material, i % 2);
        EXPECT_EQ(one[i]->vertices[0].pos, (Vec3{1.0f + static_cast<float>(i), 2, 3}));
        EXPECT_EQ(std::memcmp(one[i]->vertices.data(), eight[i]->vertices.data(), 3 * sizeof(Vertex)), 0) << i;
    }
}

std::vector<Vertex> level_vertices(std::vector<Vec3> positions) {
    std::vector<Vertex> out;
    for (Vec3 p : positions) {
        Vertex v{};
        v.pos = p;
        out.push_back(v);
    }
    return out;
}

TEST(GroupTriangle, WindingRunsHintsAndCells) {
    const auto verts = level_vertices({{0, 0, 0},
                                       {1, 0, 0},
                                       {0, 0, 1},
                                       {1500, 0, 0},
                                       {1501, 0, 0},
                                       {1500, 0, 1},
                                       {-10, 5000, 0},
                                       {NAN, 0, 0},
                                       {1e13f, 0, 0}});
    BatchGroups g;
    const InstanceLinks none;
    // The triangle's normal is (0, -1, 0): the first hint agrees, the second opposes.
    group_triangle(g, verts, none, 3, -1, {0, 1, 2}, {0, -1, 0}, 7);
    group_triangle(g, verts, none, 3, -1, {0, 1, 2}, {0, 2, 0}, 7);
    group_triangle(g, verts, none, 3, -1, {0, 1, 2}, {0, 0, 0}, 9);
    ASSERT_EQ(g.groups.size(), 1u);
    const BatchGroup& first = g.groups.begin()->second;
    EXPECT_EQ(first.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 2, 1, 0, 2, 1}));
    EXPECT_EQ(first.runs, (std::vector<TriangleRun>{{2, 7}, {1, 9}}));
    EXPECT_EQ(g.tested, 2u);
    EXPECT_EQ(g.opposed, 1u);
    EXPECT_EQ(g.created, 1u);

    // World geometry is split by 1024-unit cells of the centroid (NaN gives
    // 0, huge values saturate); an instance with any link is not.
    group_triangle(g, verts, none, 3, -1, {3, 4, 5}, {}, 1);
    group_triangle(g, verts, none, 3, -1, {6, 0, 1}, {}, 1);
    group_triangle(g, verts, none, 3, -1, {7, 0, 1}, {}, 1);
    group_triangle(g, verts, none, 3, -1, {8, 0, 1}, {}, 1);
    InstanceLinks door;
    door.door = 0;
    group_triangle(g, verts, door, 3, -1, {3, 4, 5}, {}, 1);
    group_triangle(g, verts, door, 3, -1, {0, 1, 2}, {}, 1);
    std::vector<BatchKey> keys;
    for (const auto& [k, v] : g.groups) keys.push_back(k);
    BatchKey k0;
    k0.material = 3;
    BatchKey k1 = k0;
    k1.cell_x = 1;
    BatchKey k2 = k0;
    k2.cell_x = -1;
    k2.cell_y = 1;
    BatchKey k3 = k0;
    k3.cell_x = std::numeric_limits<std::int32_t>::max();
    BatchKey kd = k0;
    kd.door = 0;
    // Map order: absent links first; cells signed.
    EXPECT_EQ(keys, (std::vector<BatchKey>{k2, k0, k1, k3, kd}));
    EXPECT_EQ(g.groups[k0].indices.size(), 12u);  // the NaN triangle joins cell 0
    EXPECT_EQ(g.groups[kd].indices.size(), 6u);
    EXPECT_EQ(g.created, 5u);
}

TEST(GroupTriangle, KeyOrder) {
    BatchKey fog5;
    fog5.fog = 5;
    BatchKey nofog;
    nofog.fog = static_cast<std::uint32_t>(-1);
    EXPECT_LT(fog5, nofog);  // no fog volume orders after every index
    BatchKey present;
    present.gametypes = 0;
    BatchKey absent;
    absent.material = 9;
    EXPECT_LT(absent, present);
    BatchKey low_mat;
    low_mat.breakable = 1;
    low_mat.material = 9;
    BatchKey high_break;
    high_break.breakable = 2;
    EXPECT_LT(low_mat, high_break);
}

}  // namespace
}  // namespace zemt::bake
