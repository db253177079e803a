// Apex world meshes: the lump records laid out from their tables, the tests
// that draw, leave out or drop a mesh in their order, the corner reads of
// the four vertex kinds, welding by exact bits, the model's run of meshes
// and the kept messages, and the ground-cover names.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/apex/world.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"
#include "zemt-bake/tests/apex_support/world_fixtures.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;
using fixture::WorldSpec;
using fixture::WorldVertex;

ApexMaterialSet set_of(std::vector<std::uint8_t> sky, std::vector<bool> blended) {
    ApexMaterialSet s;
    s.sky = std::move(sky);
    s.blended = std::move(blended);
    return s;
}

TEST(ApexWorld, LumpRecordsLaidOutByteByByte) {
    RbspHeader h;
    using R = fixture::Row;
    h.lumps[14] = fixture::from_rows(64, {R{0, {0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x40, 0xC0}},
                                          R{12, {0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0xC0, 0x40}},
                                          R{24, {0, 0, 0, 0, 1, 0, 0, 0}}});
    // One triangle, lit-bump (flags bits 9-10 = 1), sort 0.
    h.lumps[80] = fixture::from_rows(28, {R{0, {0, 0, 0, 0, 1, 0}}, R{22, {0, 0, 0x00, 0x02, 0x00, 0x00}}});
    // Texture data 1, lightmap page 3, vertex offset 1.
    h.lumps[82] = fixture::from_rows(12, {R{0, {1, 0, 3, 0, 0xEE, 0xEE, 0xEE, 0xEE, 1, 0, 0, 0}}});
    h.lumps[79] = fixture::from_rows(6, {R{0, {0, 0, 1, 0, 0, 0}}});
    h.lumps[73] = fixture::from_rows(
        96, {// record 1: position 0, normal 0, uv (0.5, 0.25), lightmap (0.125, 1), colour 10 20 30 40
             R{32, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E}},
             R{52, {0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x80, 0x3F, 10, 20, 30, 40}},
             // record 2: position 1, normal 5 (past lump 30), uv (1, 0), colour 1 2 3 4
             R{64, {1, 0, 0, 0, 5, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0}},
             R{84, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}}});
    h.lumps[3] = fixture::from_rows(24, {R{0, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40}},
                                         R{12, {0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0xC0, 0x40}}});
    h.lumps[30] = fixture::from_rows(12, {R{4, {0x00, 0x00, 0x80, 0x3F}}});
    h.lumps[2] = fixture::from_rows(32, {R{0, {0, 0, 0, 0}}, R{16, {4, 0, 0, 0}}, R{28, {0x10, 0, 0, 0}}});
    h.lumps[15] = fixture::text(std::string("abc\0wall\0", 9));

    const std::vector<std::uint32_t> map = {7, 9};
    auto w = build_world_meshes(h, set_of({0, 0}, {false, true}), map, 0, false);
    ASSERT_TRUE(w) << w.error().to_string();
    EXPECT_EQ(w->model.bounds, (std::array<float, 6>{-1, -2, -3, 4, 5, 6}));
    ASSERT_EQ(w->model.faces.size(), 1u);
    const IrFace& f = w->model.faces[0];
    EXPECT_EQ(f.indices, (std::vector<std::uint32_t>{0, 1, 0}));
    EXPECT_EQ(f.lightmap_mode, kLightmapPage);
    EXPECT_EQ(f.lightmap_page, 3u);
    EXPECT_EQ(f.material, 9u);
    IrVertex a;
    a.position = {1, 2, 3};
    a.normal = {0, 1, 0};
    a.uv = {0.5f, 0.25f};
    a.lightmap_uv = {0.125f, 1.0f};
    a.color = {10, 20, 30, 40};
    a.alpha_cut = 215;
    IrVertex b;
    b.position = {4, 5, 6};
    b.normal = {0, 0, 1};
    b.uv = {1, 0};
    b.lightmap_uv = {0, 0};
    b.color = {1, 2, 3, 4};
    b.alpha_cut = 251;
    EXPECT_EQ(f.vertices, (std::vector<IrVertex>{a, b}));
    EXPECT_TRUE(w->dropped.empty());
    EXPECT_EQ(w->left_out, 0u);
}

std::string describe(const MeshOutcome& o) {
    if (const IrFace* f = std::get_if<IrFace>(&o))
        return fmt::format("part {} {} m{} p{}", f->vertices.size(), f->indices.size(), f->material,
                           f->lightmap_mode == kLightmapPage ? std::int64_t(f->lightmap_page) : -1);
    if (std::holds_alternative<MeshLeftOut>(o)) return "left out";
    return "dropped: " + std::get<MeshDropped>(o).message;
}

TEST(ApexWorld, EachMeshDrawnLeftOutOrDroppedInTestOrder) {
    WorldSpec w;
    w.texdata = {{"world/wall", 0},  {"TOOLS\\nodraw", 0}, {"tOoLs\\", 0},     {"tools", 0},
                 {"sky/dome", 0},    {"models/foliage/grass_01", 0},         {"world/extra", 0}};
    for (std::size_t k = 0; k < 4; ++k)
        w.vertices[k] = {WorldVertex{0, 0, {0, 0}}, WorldVertex{1, 0, {1, 0}}, WorldVertex{2, 0, {0, 1}}};
    w.indices = {0, 1, 2, 1, 1, 1};
    const std::uint32_t n = std::uint32_t(w.indices.size());
    w.sorts = {{0, 2, 0}, {1, -1, 0}, {2, -1, 0}, {3, -1, 0}, {4, -1, 0},
               {5, -1, 0}, {0, -1, 2}, {0, -1, 0xFFFFFFFF}, {-5, -1, 0}, {6, 4, 0}};
    struct Case {
        WorldSpec::Mesh mesh;
        const char* want;
        const char* with_ground_cover;  // when it differs
    };
    const std::uint32_t kind0 = 0, kind1 = 1u << 9, kind2 = 2u << 9, kind3 = 3u << 9;
    const Case cases[] = {
        {{0, 1, 99, 0}, "dropped: mesh names material sort 99", nullptr},
        {{1000, 1, 1, 0}, "left out", nullptr},  // a tool surface whatever its indices
        {{0, 1, 2, 0}, "left out", nullptr},
        {{0, 1, 3, 0}, "part 3 3 m13 p-1", nullptr},
        {{0, 1, 4, 0}, "left out", nullptr},
        {{0, 1, 5, 0}, "left out", "part 3 3 m15 p-1"},
        {{0, 1, 0, 1u << 17}, "left out", nullptr},
        {{0, 1, 0, 1u << 18}, "left out", nullptr},
        {{0, 1, 0, 1u << 16 | 1u << 19}, "part 3 3 m10 p2", nullptr},
        {{n - 1, 1, 0, 0}, "dropped: a mesh draws indices 5..8", nullptr},
        {{n, 0, 0, 0}, "part 0 0 m10 p2", nullptr},
        {{n + 1, 0, 0, 0}, "dropped: a mesh draws indices 7..7", nullptr},
        {{0xFFFFFFFF, 1, 0, 0}, "dropped: a mesh draws indices 4294967295..4294967298", nullptr},
        {{0, 0xFFFF, 0, 0}, "dropped: a mesh draws indices 0..196605", nullptr},
        {{0, 1, 6, kind0}, "dropped: an unlit vertex 3 is missing", nullptr},
        {{0, 1, 6, kind1}, "dropped: a lit-bump vertex 3 is missing", nullptr},
        {{0, 1, 6, kind2}, "dropped: an unlit vertex 3 is missing", nullptr},
        {{0, 1, 6, kind3}, "dropped: an unlit-ts vertex 3 is missing", nullptr},
        {{3, 1, 7, kind3}, "dropped: an unlit-ts vertex 4294967296 is missing", nullptr},  // never wraps to 0
        {{3, 1, 0, kind1}, "part 1 3 m10 p2", nullptr},
        {{0, 1, 8, kind2}, "part 3 3 m10 p-1", nullptr},  // texture data -5 counts as 0
        {{0, 1, 9, kind0}, "part 3 3 m6 p4", nullptr},    // past the map: its own index
    };
    for (const Case& c : cases) w.meshes.push_back(c.mesh);
    const RbspHeader h = w.header();
    const WorldLumps lumps = world_lumps(h).value();
    const ApexMaterialSet set = set_of({0, 0, 0, 0, 1}, {});
    const std::vector<std::uint32_t> map = {10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const MeshRecord m = mesh_record(lumps, i);
        EXPECT_EQ(describe(build_mesh_part(h, lumps, set, map, m, false)), cases[i].want) << "mesh " << i;
        const char* keep = cases[i].with_ground_cover ? cases[i].with_ground_cover : cases[i].want;
        EXPECT_EQ(describe(build_mesh_part(h, lumps, set, map, m, true)), keep) << "mesh " << i;
    }
}

TEST(ApexWorld, WeldingByExactBits) {
    WorldSpec w;
    w.texdata = {{"world/a", 0}};
    w.positions = {{1, 1, 1}};
    w.normals = {{0, 1, 0}};
    w.vertices[1] = {
        WorldVertex{0, 0, {0.0f, 1}, {0, 0}, {1, 1, 1, 1}},
        WorldVertex{0, 0, {0.0f, 1}, {0, 0}, {9, 9, 9, 9}},    // same key, other colour
        WorldVertex{0, 0, {-0.0f, 1}, {0, 0}, {2, 2, 2, 2}},   // -0.0 apart from 0.0
        WorldVertex{0, 0, {0.0f, 1}, {-0.0f, 0}, {3, 3, 3, 3}},
        WorldVertex{0, 7, {0.0f, 1}, {0, 0}, {4, 4, 4, 4}},    // normal past lump 30
        WorldVertex{5, 0, {0.0f, 1}, {0, 0}, {5, 5, 5, 5}},    // position past lump 3
    };
    w.indices = {0, 1, 2, 3, 4, 5, 1, 0, 2};
    w.sorts = {{0, -1, 0}};
    w.meshes = {{0, 3, 0, 1u << 9}};
    w.models = {{{}, {}, 0, 1}};
    const RbspHeader h = w.header();
    const WorldLumps lumps = world_lumps(h).value();
    auto o = build_mesh_part(h, lumps, set_of({}, {}), {}, mesh_record(lumps, 0), false);
    const IrFace& f = std::get<IrFace>(o);
    EXPECT_EQ(f.indices, (std::vector<std::uint32_t>{0, 0, 1, 2, 3, 4, 0, 0, 1}));
    ASSERT_EQ(f.vertices.size(), 5u);
    EXPECT_EQ(f.vertices[0].color, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(f.vertices[0].position, (Vec3f{1, 1, 1}));
    EXPECT_EQ(f.vertices[0].normal, (Vec3f{0, 1, 0}));
    EXPECT_TRUE(std::signbit(f.vertices[1].uv[0]));
    EXPECT_TRUE(std::signbit(f.vertices[2].lightmap_uv[0]));
    EXPECT_EQ(f.vertices[3].normal, (Vec3f{0, 0, 1}));
    EXPECT_EQ(f.vertices[4].position, (Vec3f{0, 0, 0}));
    for (const IrVertex& v : f.vertices) {
        EXPECT_EQ(v.alpha_cut, 0);  // not a blended material
        EXPECT_FALSE(v.tangent);
    }
    EXPECT_EQ(f.lightmap_mode, kLightmapFullbright);
    EXPECT_EQ(f.material, 0u);
}

TEST(ApexWorld, TheModelsRunAndTheKeptMessages) {
    WorldSpec w;
    w.texdata = {{"world/a", 0}, {"tools\\x", 0}};
    w.vertices[0] = {WorldVertex{}, WorldVertex{}, WorldVertex{}};
    w.indices = {0, 1, 2};
    w.sorts = {{0, -1, 0}, {1, -1, 0}};
    for (int i = 0; i < 3; ++i) w.meshes.push_back({0, 1, 0, 0});
    for (int i = 0; i < 10; ++i) w.meshes.push_back({std::uint32_t(100 + i), 1, 0, 0});
    for (int i = 0; i < 2; ++i) w.meshes.push_back({0, 1, 1, 0});
    w.models = {{{}, {}, 0, 15}, {{}, {}, 15, 5}, {{}, {}, 13, 1000}, {{}, {}, 2, 0}};
    const RbspHeader h = w.header();
    const ApexMaterialSet set;

    auto all = build_world_meshes(h, set, {}, 0, false).value();
    EXPECT_EQ(all.model.faces.size(), 3u);
    EXPECT_EQ(all.left_out, 2u);
    ASSERT_EQ(all.dropped.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(all.dropped[i], fmt::format("a mesh draws indices {}..{}", 100 + i, 103 + i));

    auto past = build_world_meshes(h, set, {}, 1, false).value();
    EXPECT_TRUE(past.model.faces.empty());
    EXPECT_TRUE(past.dropped.empty());
    EXPECT_EQ(past.left_out, 0u);
    EXPECT_EQ(build_world_meshes(h, set, {}, 2, false).value().left_out, 2u);  // clamped to the meshes there are
    EXPECT_TRUE(build_world_meshes(h, set, {}, 3, false).value().model.faces.empty());

    auto missing = build_world_meshes(h, set, {}, 4, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "the level has no model 4");
    RbspHeader none = h;
    none.lumps.erase(14);
    EXPECT_EQ(build_world_meshes(none, set, {}, 0, false).error().to_string(), "the level has no model 0");
    RbspHeader ragged = h;
    ragged.lumps[80].push_back(std::byte{0});
    EXPECT_FALSE(build_world_meshes(ragged, set, {}, 0, false));
}

TEST(ApexWorld, TheSameWithOneAndEightThreads) {
    const RbspHeader h = fixture::strip_world(600, 20).header();
    const ApexMaterialSet set = set_of({0, 0}, {false, true});
    const std::vector<std::uint32_t> map = {4, 5};
    std::optional<WorldMeshes> one, eight;
    platform::pool::with_threads(1, [&] { one = build_world_meshes(h, set, map, 0, false).value(); });
    platform::pool::with_threads(8, [&] { eight = build_world_meshes(h, set, map, 0, false).value(); });
    ASSERT_EQ(one->model.faces.size(), 600u);
    EXPECT_EQ(one->model, eight->model);
    EXPECT_EQ(one->model.faces[1].vertices[3].alpha_cut, 255 - 3);
}

TEST(ApexWorld, GroundCoverNames) {
    const std::pair<const char*, bool> cases[] = {
        {"models/foliage/grass_01", true},  {"MODELS\\FOLIAGE\\SHRUB", true},   {"models/foliage/tree_pine_01", false},
        {"models/foliage/palm_a", false},   {"models/foliage/log_b", false},    {"models/props/grass", false},
        {"foliage/Stump", false},           {"x/FOLIAGE/TRUNK_a", false},       {"foliage/logs", true},
        {"foliage", false},                 {"", false},                        {"a/foliage\\vine", true},
    };
    for (auto [name, want] : cases) EXPECT_EQ(is_ground_cover_name(name), want) << name;
}

}  // namespace
}  // namespace zemt::bake::apex
