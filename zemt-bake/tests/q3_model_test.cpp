// Draw surfaces, brushes and patches of Quake III brush models into the
// scene's models, the collider flag word of a shader-lump entry and the
// patch colliders, on maps built in memory.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/q3/colliders.hpp"
#include "zemt-bake/q3/model.hpp"
#include "zemt-bake/q3/patch.hpp"
#include "zemt-bake/tests/q3_map_writer.hpp"

namespace zb = zemt::bake;
namespace q3 = zemt::bake::q3;
using q3test::map_vertex;
using q3test::shader_table_of;

namespace {

constexpr std::string_view kScripts = R"(
textures/test/ladder
{
    surfaceparm ladder
}
textures/test/sky
{
    skyparms env/test 512 -
    surfaceparm sky
}
textures/test/clangs
{
    surfaceparm metalstep
}
textures/test/ghost
{
    surfaceparm nonsolid
}
textures/test/clip
{
    surfaceparm nodraw
    surfaceparm playerclip
}
)";

// Shader-lump entries of the fixture maps.
enum Entry : std::int32_t {
    kWall = 0,    // solid, drawn
    kHidden = 1,  // solid, not drawn
    kWater = 2,   // water, drawn
    kLava = 3,    // lava, drawn
    kSky = 4,     // solid sky, drawn
    kClip = 5,    // player clip tool, not drawn
    kGhost = 6,   // solid but "nonsolid" in its script, drawn
    kSlime = 7,   // slime, drawn
    kEntryCount = 8,
};

struct Fixture {
    q3::Ibsp map;
    q3::ShaderTable shaders = shader_table_of(kScripts);
    std::vector<std::optional<std::uint32_t>> material_of_shader;
    std::vector<std::uint32_t> row_of_shader;
    std::size_t fog_count = 2;
    std::vector<zb::IrModel> models;
    std::vector<zemt::HurtVolume> hurts;
    zb::IrSymbols symbols;
    zb::BakeStats stats;

    Fixture() {
        map.shaders = {
            {"textures/test/wall", 0, 0x1},          {"textures/test/hidden", 0, 0x1},
            {"textures/test/water", 0, 0x20},        {"textures/test/lava", 0, 0x8},
            {"textures/test/sky", 0x4, 0x1},         {"textures/test/clip", 0x80, 0x10000},
            {"textures/test/ghost", 0, 0x1},         {"textures/test/slime", 0, 0x10},
        };
        material_of_shader = {10, std::nullopt, 12, 13, 14, std::nullopt, 16, 17};
        for (std::uint32_t i = 0; i < kEntryCount; ++i) row_of_shader.push_back(i);
        // Vertices of a planar quad, then of a 3 x 5 patch grid.
        for (int i = 0; i < 4; ++i) map.vertices.push_back(map_vertex(float(i % 2) * 64, float(i / 2) * 64, 0));
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                map.vertices.push_back(map_vertex(float(c) * 32, float(r) * 32, float((r % 2) * 16), 100));
        // Planes: a box of six axial sides, then sides facing up and down.
        map.planes = {{{1, 0, 0}, 64}, {{-1, 0, 0}, 0}, {{0, 1, 0}, 64}, {{0, -1, 0}, 0},
                      {{0, 0, 1}, 32}, {{0, 0, -1}, 0}};
    }

    // A model over the given faces and brushes.
    void model(std::int32_t first_face, std::int32_t faces, std::int32_t first_brush, std::int32_t brushes) {
        q3::BspModel m;
        m.mins = {0, 0, 0};
        m.maxs = {64, 64, 32};
        m.first_face = first_face;
        m.num_faces = faces;
        m.first_brush = first_brush;
        m.num_brushes = brushes;
        map.models.push_back(m);
    }

    // A box brush whose six sides use side_shader (the top side top_shader).
    std::int32_t box_brush(std::int32_t shader, std::int32_t side_shader, std::int32_t top_shader) {
        const auto first = static_cast<std::int32_t>(map.brush_sides.size());
        for (std::int32_t p = 0; p < 6; ++p) map.brush_sides.push_back({p, p == 4 ? top_shader : side_shader});
        map.brushes.push_back({first, 6, shader});
        return static_cast<std::int32_t>(map.brushes.size() - 1);
    }

    void run(std::uint64_t model = 0, bool door = false, std::int64_t owner = -1) {
        models.resize(map.models.size());
        zb::IrInstance use;
        use.model = model;
        if (door) use.links.door = 0;
        ASSERT_TRUE(q3::convert_q3_model(map, material_of_shader, row_of_shader, shaders, fog_count, use, owner,
                                         models, hurts, symbols, stats));
    }
};

q3::BspFace planar(std::int32_t shader, std::int32_t first_vertex, std::int32_t num_vertices,
                   std::int32_t first_mesh, std::int32_t num_mesh) {
    q3::BspFace f;
    f.shader = shader;
    f.effect = -1;
    f.kind = 1;
    f.first_vertex = first_vertex;
    f.num_vertices = num_vertices;
    f.first_mesh_vertex = first_mesh;
    f.num_mesh_vertices = num_mesh;
    f.lightmap = 0;
    f.normal = {0, 0, 1};
    return f;
}

q3::BspFace patch_face(std::int32_t shader, std::int32_t w, std::int32_t h, std::int32_t num_vertices = 15) {
    q3::BspFace f;
    f.shader = shader;
    f.effect = -1;
    f.kind = 2;
    f.first_vertex = 4;
    f.num_vertices = num_vertices;
    f.lightmap = -1;
    f.patch_size = {w, h};
    return f;
}

}  // namespace

TEST(Q3ColliderFlags, WordsOfShaderEntries) {
    const auto table = shader_table_of(kScripts);
    struct Case {
        const char* name;
        std::int32_t surface, contents;
        std::uint32_t flags;
    };
    const Case cases[] = {
        // Ladder by surface flag: ladder and its 0x20.
        {"textures/plain/step", 0x8, 0x1, 0x21},
        // Ladder by surface parameter, without solid.
        {"textures/test/ladder", 0, 0, 0x21},
        // Player clip alone; with solid nothing.
        {"textures/plain/step", 0, 0x10000, 0x120},
        {"textures/plain/step", 0, 0x10001, 0},
        // Monster and bot clip count as clip; a ladder with solid clip keeps 0x20.
        {"textures/plain/step", 0, 0x20000, 0x120},
        {"textures/plain/step", 0, 0x400000, 0x120},
        {"textures/plain/step", 0x8, 0x10001, 0x21},
        // Sky by flag and by script: 0x8 once.
        {"textures/test/sky", 0x4, 0x1, 0x8},
        {"textures/test/sky", 0, 0x1, 0x8},
        {"textures/plain/step", 0x4, 0x1, 0x8},
        // Footsteps: a name missing from every script still gives its kind.
        {"textures/base_floor/metal_grate", 0, 0x1, 0x2},
        {"textures/old/woodplanks", 0, 0x1, 0x4},
        {"TEXTURES/TEST/CLANGS", 0, 0x1, 0x2},
        {"textures/test/clip", 0x80, 0x10000, 0x120},
    };
    for (const auto& c : cases) {
        const q3::BspShader entry{c.name, c.surface, c.contents};
        EXPECT_EQ(q3::shader_collider_flags(entry, table), c.flags) << c.name << " " << c.surface << " " << c.contents;
    }
    EXPECT_EQ(q3::shader_footstep_kind("textures/test/clangs", table), 2);
    EXPECT_EQ(q3::shader_footstep_kind("textures/test/ghost", table), 0);
}

TEST(Q3PatchColliders, NineQuadsABlock) {
    std::vector<q3::BspVertex> grid;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) grid.push_back(map_vertex(float(c) * 10, float(r) * 10, float(c * r)));
    struct Case {
        std::int32_t w, h;
        std::size_t pieces;
    };
    for (const Case& c : {Case{3, 3, 9}, Case{5, 3, 18}, Case{3, 5, 18}, Case{5, 5, 36}, Case{4, 3, 0}, Case{3, 2, 0},
                          Case{1, 1, 0}}) {
        std::vector<q3::BspVertex> control(grid.begin(), grid.begin() + c.w * c.h);
        const auto quads = q3::build_patch_colliders(control, c.w, c.h, 0x42);
        EXPECT_EQ(quads.size(), c.pieces) << c.w << "x" << c.h;
        for (const auto& q : quads) EXPECT_EQ(q.flags, 0x42u);
    }
    // Fewer control vertices than the grid needs.
    EXPECT_TRUE(q3::build_patch_colliders(std::span(grid).first(8), 3, 3, 0).empty());

    // The pieces follow the level 3 grid of each block, corners (g, g+1, f+1, f).
    std::vector<q3::BspVertex> control(grid.begin(), grid.begin() + 15);
    const auto quads = q3::build_patch_colliders(control, 5, 3, 0);
    const auto blocks = q3::tessellate_patch(control, 5, 3, 3);
    ASSERT_EQ(blocks.size(), 2u);
    ASSERT_EQ(quads.size(), 18u);
    for (std::size_t b = 0; b < 2; ++b)
        for (std::size_t k = 0; k < 9; ++k) {
            const std::uint64_t g = (k / 3) * 4 + k % 3, f = g + 4;
            const std::uint64_t corner[4] = {g, g + 1, f + 1, f};
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(quads[b * 9 + k].corners[i], blocks[b].vertices[corner[i]].position);
                EXPECT_EQ(quads[b * 9 + k].normals[i], blocks[b].vertices[corner[i]].normal);
            }
        }
    // The first corner is the first control point, the block's far corner the
    // third control point of the third row.
    EXPECT_EQ(quads[0].corners[0], control[0].position);
    EXPECT_EQ(quads[8].corners[2], control[2 * 5 + 2].position);
}

TEST(Q3Model, FaceSkipsAreTalliedByReason) {
    struct Case {
        const char* what;
        q3::BspFace face;
        const char* tally;
        bool registered;
    };
    auto with = [](q3::BspFace f, auto edit) {
        edit(f);
        return f;
    };
    const q3::BspFace good = planar(kWall, 0, 4, 0, 6);
    const Case cases[] = {
        {"shader past the table", with(good, [](auto& f) { f.shader = 8; }), "shader index out of range", false},
        {"negative shader", with(good, [](auto& f) { f.shader = -1; }), "shader index out of range", false},
        {"shader not drawn", with(good, [](auto& f) { f.shader = kHidden; }), "shader not drawn", false},
        {"vertices past the lump", with(good, [](auto& f) { f.first_vertex = 17; }),
         "vertex range outside the vertex lump", false},
        {"vertex sum past 32 bits", with(good, [](auto& f) { f.first_vertex = std::numeric_limits<std::int32_t>::max(); }),
         "vertex range outside the vertex lump", false},
        {"no vertices", with(good, [](auto& f) { f.num_vertices = 0; }), "no vertices", false},
        {"negative vertex count", with(good, [](auto& f) { f.num_vertices = -3; }), "no vertices", false},
        {"two meshverts", with(good, [](auto& f) { f.num_mesh_vertices = 2; }), "fewer than three meshverts", true},
        {"4x3 patch", patch_face(kWall, 4, 3), "patch control grid is not an odd grid of at least 3x3", true},
        {"1x3 patch", patch_face(kWall, 1, 3), "patch control grid is not an odd grid of at least 3x3", true},
        {"patch larger than its vertices", patch_face(kWall, 5, 5),
         "patch control grid is not an odd grid of at least 3x3", true},
        // 65537 x 65535 wraps to -1 in 32 bits.
        {"patch area past 32 bits", patch_face(kWall, 65537, 65535),
         "patch control grid is not an odd grid of at least 3x3", true},
        {"flare", with(good, [](auto& f) { f.kind = 4; }), "face type 4 (billboard/unknown)", true},
        {"negative type", with(good, [](auto& f) { f.kind = -7; }), "face type -7 (billboard/unknown)", true},
    };
    for (const Case& c : cases) {
        Fixture fx;
        fx.map.mesh_vertices = {0, 1, 2, 2, 1, 3};
        fx.map.faces = {c.face};
        fx.model(0, 1, 0, 0);
        fx.run();
        EXPECT_EQ(fx.stats.skipped_faces, (std::map<std::string, std::uint64_t>{{c.tally, 1}})) << c.what;
        EXPECT_TRUE(fx.models[0].faces.empty()) << c.what;
        EXPECT_EQ(fx.symbols.sources.size(), c.registered ? 1u : 0u) << c.what;
    }
}

TEST(Q3Model, PlanarFacesKeepTheirVerticesAndWholeTriangles) {
    Fixture fx;
    // Second triangle names vertex 4 of a four-vertex face; the next face's
    // meshverts run past the list; the third has 7 entries (an incomplete group).
    fx.map.mesh_vertices = {0, 1, 2, 2, 1, 4, 0, 2, 3, 1, 0, 3, 2};
    q3::BspFace a = planar(kWall, 0, 4, 0, 6);
    a.effect = 1;
    a.lightmap = 3;
    a.normal = {0, 0, -1};
    q3::BspFace b = planar(kWater, 0, 4, 10, 6);
    b.kind = 3;
    b.effect = 2;  // no such fog volume
    b.lightmap = -1;
    q3::BspFace c = planar(kSky, 0, 4, 6, 7);
    fx.map.faces = {a, b, c};
    fx.model(0, 3, 0, 0);
    fx.run(0, false, 5);

    const auto& m = fx.models[0];
    ASSERT_EQ(m.faces.size(), 3u);
    EXPECT_EQ(m.faces[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(m.faces[1].indices.empty());
    EXPECT_EQ(m.faces[2].indices, (std::vector<std::uint32_t>{0, 2, 3, 1, 0, 3}));
    EXPECT_EQ(m.face_fogs, (std::vector<std::int32_t>{1, -1, -1}));
    EXPECT_EQ(m.face_sources, (std::vector<std::int32_t>{0, 1, 2}));

    const auto& f = m.faces[0];
    EXPECT_EQ(f.material, 10u);
    EXPECT_EQ(f.lightmap_mode, zb::kLightmapPage);
    EXPECT_EQ(f.lightmap_page, 3u);
    EXPECT_EQ(f.has_normal_hint, 1);
    EXPECT_EQ(f.normal_hint, (zb::Vec3f{0, 0, -1}));
    EXPECT_EQ(f.keep_vertex_color, 0);
    ASSERT_EQ(f.vertices.size(), 4u);
    const auto& src = fx.map.vertices[3];
    EXPECT_EQ(f.vertices[3].position, src.position);
    EXPECT_EQ(f.vertices[3].uv, src.tex_coord);
    EXPECT_EQ(f.vertices[3].lightmap_uv, src.lightmap_coord);
    EXPECT_EQ(f.vertices[3].normal, src.normal);
    EXPECT_EQ(f.vertices[3].color, src.color);
    EXPECT_FALSE(f.vertices[3].tangent.has_value());
    EXPECT_EQ(m.faces[1].lightmap_mode, zb::kLightmapNone);
    EXPECT_EQ(m.faces[1].material, 12u);

    // Sources: kind, lump index, no extra, the row, the entry's words, and
    // the model and owner given to the conversion.
    ASSERT_EQ(fx.symbols.sources.size(), 3u);
    const auto& s = fx.symbols.sources[2];
    EXPECT_EQ(s.kind, zemt::symbols::SourceKind::Face);
    EXPECT_EQ(s.index, 2u);
    EXPECT_EQ(s.sub, zemt::symbols::kNone);
    EXPECT_EQ(s.material, std::uint32_t{kSky});
    EXPECT_EQ(s.surface_flags, 0x4u);
    EXPECT_EQ(s.contents_flags, 0x1u);
    EXPECT_EQ(s.model, 0u);
    EXPECT_EQ(s.entity, 5u);
    EXPECT_EQ(fx.symbols.strings.at(s.label), "contents solid surf sky");
    EXPECT_TRUE(fx.stats.skipped_faces.empty());
}

TEST(Q3Model, PatchesGiveAPieceABlockAndColliders) {
    struct Case {
        const char* what;
        std::int32_t shader;
        std::size_t colliders;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"solid", kWall, 18, 0},
        {"solid sky", kSky, 18, 0x8},
        {"nonsolid in its script", kGhost, 0, 0},
        {"water is not solid", kWater, 0, 0},
    };
    for (const Case& c : cases) {
        Fixture fx;
        fx.map.faces = {planar(kWall, 0, 4, 0, 0), patch_face(c.shader, 3, 5)};
        fx.model(0, 2, 0, 0);
        fx.run();
        const auto& m = fx.models[0];
        ASSERT_EQ(m.faces.size(), 2u) << c.what;
        for (const auto& p : m.faces) {
            EXPECT_EQ(p.vertices.size(), 49u);
            EXPECT_EQ(p.indices, q3::patch_grid_indices(6));
            EXPECT_EQ(p.indices.size(), 216u);
            EXPECT_EQ(p.has_normal_hint, 0);
            EXPECT_EQ(p.normal_hint, (zb::Vec3f{0, 0, 0}));
            EXPECT_EQ(p.lightmap_mode, zb::kLightmapNone);
            EXPECT_EQ(p.material, *fx.material_of_shader[c.shader]);
        }
        // Block corners are control points: the second block starts at row 2.
        EXPECT_EQ(m.faces[1].vertices[0].position, fx.map.vertices[4 + 2 * 3].position);
        // Source 0 is the first face, registered before its meshverts were counted.
        EXPECT_EQ(m.face_sources, (std::vector<std::int32_t>{1, 1})) << c.what;
        EXPECT_EQ(fx.symbols.sources.at(1).kind, zemt::symbols::SourceKind::Patch);
        EXPECT_EQ(fx.symbols.sources.at(1).index, 1u);
        EXPECT_EQ(m.patch_quads.size(), c.colliders) << c.what;
        EXPECT_EQ(m.patch_sources, std::vector<std::int32_t>(c.colliders, 1)) << c.what;
        for (const auto& q : m.patch_quads) EXPECT_EQ(q.flags, c.flags) << c.what;
        // The first face has no meshverts.
        EXPECT_EQ(fx.stats.skipped_faces.at("fewer than three meshverts"), 1u);
    }
}

TEST(Q3Model, BrushesBecomeCollidersAndLiquidsHurt) {
    struct Case {
        const char* what;
        std::int32_t shader, sides, top;
        bool door;
        zemt::ColliderKind kind;
        std::optional<std::uint32_t> material;
        std::uint32_t flags;
        std::optional<float> damage;  // a hurt volume of this amount
    };
    const Case cases[] = {
        {"structural", kWall, kWall, kWall, false, zemt::ColliderKind::Brush, std::nullopt, 0, std::nullopt},
        {"sky side", kWall, kWall, kSky, false, zemt::ColliderKind::Brush, std::nullopt, 0x8, std::nullopt},
        {"all tool sides", kClip, kClip, kClip, false, zemt::ColliderKind::Volume, std::nullopt, 0x130, std::nullopt},
        {"some tool sides", kClip, kClip, kWall, false, zemt::ColliderKind::Volume, std::nullopt, 0x120, std::nullopt},
        {"water with a drawn top", kWater, kHidden, kWater, false, zemt::ColliderKind::Volume, 12, 0x40, std::nullopt},
        {"water with lava on top", kWater, kWater, kLava, false, zemt::ColliderKind::Volume, 13, 0x40, std::nullopt},
        // No liquid side: the brush's own shader.
        {"water with plain sides", kWater, kWall, kWall, false, zemt::ColliderKind::Volume, 12, 0x40, std::nullopt},
        {"lava", kLava, kLava, kLava, false, zemt::ColliderKind::Volume, 13, 0x40, 30.0f},
        {"slime", kSlime, kSlime, kSlime, false, zemt::ColliderKind::Volume, 17, 0x40, 10.0f},
        {"lava in a door", kLava, kLava, kLava, true, zemt::ColliderKind::Volume, 13, 0x40, std::nullopt},
    };
    for (const Case& c : cases) {
        Fixture fx;
        for (int i = 0; i < 12; ++i) fx.box_brush(kHidden, kHidden, kHidden);  // solid, skipped by the model range
        fx.box_brush(c.shader, c.sides, c.top);
        fx.model(0, 0, 12, 1);
        fx.run(0, c.door);
        const auto& m = fx.models[0];
        ASSERT_EQ(m.brushes.size(), 1u) << c.what;
        const auto& b = m.brushes[0];
        EXPECT_EQ(b.kind, c.kind) << c.what;
        EXPECT_EQ(b.material, c.material) << c.what;
        EXPECT_EQ(b.flags, c.flags) << c.what;
        ASSERT_EQ(b.planes.size(), 6u);
        EXPECT_EQ(b.planes[4], (zb::IrPlane{{0, 0, 1}, 32}));
        EXPECT_EQ(m.brush_sources, (std::vector<std::int32_t>{0}));
        const auto& s = fx.symbols.sources.at(0);
        EXPECT_EQ(s.kind, zemt::symbols::SourceKind::Brush);
        EXPECT_EQ(s.index, 12u);
        EXPECT_EQ(s.sub, 6u);
        EXPECT_EQ(s.material, static_cast<std::uint32_t>(c.shader));
        if (c.damage) {
            ASSERT_EQ(fx.hurts.size(), 1u) << c.what;
            const auto& h = fx.hurts[0];
            EXPECT_EQ(h.name, std::string(c.shader == kLava ? "lava" : "slime") + " 12");
            EXPECT_EQ(h.kind, (zemt::HurtKind{zemt::Damage{*c.damage, 1.0f}}));
            // The map box 0..64 x 0..64 x 0..32 in level axes.
            EXPECT_EQ(h.lo, (zemt::Vec3{0, 0, -64}));
            EXPECT_EQ(h.hi, (zemt::Vec3{64, 32, 0}));
        } else {
            EXPECT_TRUE(fx.hurts.empty()) << c.what;
        }
    }
}

TEST(Q3Model, BrushContentsKindsAndFlags) {
    struct Case {
        std::int32_t contents;
        bool kept;
        zemt::ColliderKind kind;
        bool hurts;
    };
    const Case cases[] = {
        {0x0, false, {}, false},
        {0x40, false, {}, false},            // fog alone
        {0x1, true, zemt::ColliderKind::Brush, false},
        {0x8000001, true, zemt::ColliderKind::Detail, false},
        {0x9, true, zemt::ColliderKind::Brush, false},        // solid lava: no hurt volume
        {0x10008, true, zemt::ColliderKind::Volume, false},   // clipped lava
        {0x8000008, true, zemt::ColliderKind::Volume, true},  // detail lava is still lava
        {0x10000, true, zemt::ColliderKind::Volume, false},
    };
    for (const Case& c : cases) {
        Fixture fx;
        fx.map.shaders.push_back({"textures/plain/thing", 0, c.contents});
        fx.material_of_shader.push_back(30);
        fx.box_brush(kEntryCount, kEntryCount, kEntryCount);
        fx.model(0, 0, 0, 1);
        fx.run();
        const auto& m = fx.models[0];
        ASSERT_EQ(m.brushes.size(), c.kept ? 1u : 0u) << std::hex << c.contents;
        EXPECT_EQ(fx.symbols.sources.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(m.brushes[0].kind, c.kind) << std::hex << c.contents;
        }
        EXPECT_EQ(fx.hurts.size(), c.hurts ? 1u : 0u) << std::hex << c.contents;
    }
}

TEST(Q3Model, LiquidTopSideTies) {
    // The top is the liquid side with the largest upward component; of equal
    // ones the last; -0 orders below +0. Non-liquid sides never count.
    struct Case {
        const char* what;
        std::vector<q3::BspBrushSide> sides;  // planes: 4 up, 6 +0, 7 -0, 8 up
        std::int32_t top;
    };
    const Case cases[] = {
        {"equal tops, the later", {{4, kWater}, {8, kLava}}, kLava},
        {"+0 above a later -0", {{6, kLava}, {7, kSlime}}, kLava},
        {"-0 below a later +0", {{7, kLava}, {6, kSlime}}, kSlime},
        {"up beats +0", {{4, kSlime}, {6, kLava}}, kSlime},
        {"a solid side above does not count", {{6, kLava}, {8, kWall}}, kLava},
        {"a side past the shaders does not count", {{6, kLava}, {8, 99}}, kLava},
        {"a negative side shader does not count", {{6, kLava}, {8, -1}}, kLava},
    };
    for (const Case& c : cases) {
        Fixture fx;
        fx.map.planes.push_back({{1, 0, 0.0f}, 1});
        fx.map.planes.push_back({{0, 1, -0.0f}, 1});
        fx.map.planes.push_back({{0, 0, 1}, 2});
        fx.map.brush_sides = c.sides;
        fx.map.brushes = {{0, static_cast<std::int32_t>(c.sides.size()), kWater}};
        fx.model(0, 0, 0, 1);
        fx.run();
        ASSERT_EQ(fx.models[0].brushes.size(), 1u);
        EXPECT_EQ(fx.models[0].brushes[0].material, fx.material_of_shader[c.top]) << c.what;
    }
}

TEST(Q3Model, ModelRangesAndUseChecks) {
    Fixture fx;
    fx.map.mesh_vertices = {0, 1, 2};
    fx.map.faces = {planar(kWall, 0, 4, 0, 3), planar(kWall, 0, 4, 0, 3)};
    fx.box_brush(kWall, kWall, kWall);
    fx.model(0, 2, 0, 1);
    fx.model(1, 50, 0, 50);  // counts cut at the lists' ends
    fx.model(3, 1, 0, 1);    // first face past the faces: nothing at all
    fx.model(2, -4, 1, 1);   // first face at the end is fine; first brush at the end too
    fx.model(-5, 1, -2, 1);  // negative firsts count as 0
    for (std::uint64_t m = 0; m < 5; ++m) fx.run(m);
    fx.run(5);  // no such model
    fx.run(std::numeric_limits<std::uint64_t>::max());
    const std::size_t faces[] = {2, 1, 0, 0, 1};
    const std::size_t brushes[] = {1, 1, 0, 0, 1};
    for (std::size_t m = 0; m < 5; ++m) {
        EXPECT_EQ(fx.models[m].faces.size(), faces[m]) << m;
        EXPECT_EQ(fx.models[m].brushes.size(), brushes[m]) << m;
    }
    EXPECT_EQ(fx.symbols.sources.size(), 7u);
    EXPECT_EQ(fx.symbols.sources.back().model, 4u);
    EXPECT_EQ(fx.symbols.sources.back().entity, zemt::symbols::kNone);
}
