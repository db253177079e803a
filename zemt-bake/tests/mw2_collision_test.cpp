// The Modern Warfare 2 collision stage: brush colliders (the take rule, the
// chosen material, the flags, water, ladders, the labels), the ownership of
// brush models' brushes and the script brush models, the hurt volumes of
// trigger_hurt (brush models, cmodel bounds, trigger models laid out byte by
// byte), and the hulls over the collision triangles (partitions and
// collision boxes laid out byte by byte, vertex segments, the winding swap,
// the groups' order).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/mw2/scene.hpp"
#include "zemt-bake/mw2/stages.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"
#include "zemt-bake/tests/mw2_map_fixtures.hpp"
#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

namespace zb = zemt::bake;
namespace iw = zb::iw;
namespace m2 = zb::mw2;
namespace mz = m2::zone;
namespace raw = mz::raw;
namespace types = mw2test::types;
using mw2test::ZoneWriter;
using zb::Vec3f;
using zemt::symbols::kNone;

// The zone: a water material the water brushes name.
std::vector<std::uint8_t> pool_zone_bytes() {
    return mw2test::write_zone({{types::material, [](ZoneWriter& w) {
                                     mw2test::write_material(w, mw2test::fixture::material("mtl_pool", "wc_water", "pool_col"));
                                 }}})
        .bytes;
}

struct ClipScene {
    iwtest::MemoryImages images;
    zb::Options options;
    zb::BakeStats report{"mp_zemt_mw2"};
    zb::NoProgress progress;
    mz::Mw2Zone zone = load_zone();
    raw::GfxWorld world;
    raw::ClipMap clip;
    iw::IwTextureContext textures{images, 64};
    std::unique_ptr<m2::Mw2Build> b;

    ClipScene() { images.add("pool_col", iwtest::iwi_solid_argb8(4, 4, 20, 60, 90, 255)); }
    static mz::Mw2Zone load_zone() {
        auto z = mw2zonetest::load(pool_zone_bytes());
        EXPECT_TRUE(z) << mw2zonetest::failure(z);
        return std::move(*z);
    }
    // The build over the clip map, with the entities of `text`.
    m2::Mw2Build& build(std::string_view text = "") {
        b = std::make_unique<m2::Mw2Build>(options, report, progress, zone, world, textures);
        b->clip = &clip;
        b->entities = zb::parse_entity_lump(text);
        return *b;
    }
    void add_map_ents(std::span<const std::uint8_t> models, std::span<const std::uint8_t> hulls) {
        raw::MapEnts ents;
        ents.trigger_models = models;
        ents.trigger_hulls = hulls;
        zone.assets.emplace_back(mz::Record{ents});
    }
    bool has_note(std::string_view text) const {
        return std::find(report.notes.begin(), report.notes.end(), text) != report.notes.end();
    }
    const zemt::symbols::SymbolSource& brush_source(std::size_t k) const {
        return b->symbols.sources.at(static_cast<std::size_t>(b->geometry.brush_sources.at(k)));
    }
    std::string_view text(std::uint32_t id) const { return b->symbols.strings.at(id); }
};

raw::ClipMaterial clip_mat(std::string name, std::uint32_t surface_flags, std::uint32_t contents = 1) {
    return {std::move(name), surface_flags, contents};
}

// A 16-unit cube brush at the origin without sides, its six axial materials given.
raw::ClipBrush brush_cube(std::uint32_t contents, std::array<std::int16_t, 6> axial) {
    raw::ClipBrush br;
    br.mins = {0, 0, 0};
    br.maxs = {16, 16, 16};
    br.contents = contents;
    br.axial_materials = axial;
    return br;
}

}  // namespace

TEST(Mw2Collision, BrushCollidersByContents) {
    // Material 0 caulk, 1 concrete, 2 metal with the ladder bit, 3 a clip
    // water material (contents 0x20), 4 the surface flags of the label case.
    struct Case {
        const char* name;
        std::uint32_t contents;
        std::array<std::int16_t, 6> axial;
        bool collider;
        zemt::ColliderKind kind;
        std::uint32_t flags;
        std::string chosen;
    };
    const Case cases[] = {
        {"solid, every face caulk", 0x1, {0, 0, 0, 0, 0, 0}, true, zemt::ColliderKind::Brush, 0x10, "caulk"},
        {"player clip only", 0x10000, {1, 1, 1, 1, 1, 1}, true, zemt::ColliderKind::Volume, 0x130, "concrete"},
        {"player and shot clip", 0x12000, {1, 1, 1, 1, 1, 1}, true, zemt::ColliderKind::Volume, 0x10, "concrete"},
        {"water of tool faces", 0x20, {0, 0, 0, 0, 0, 0}, true, zemt::ColliderKind::Volume, 0x40, "caulk"},
        {"solid water", 0x21, {1, 1, 1, 1, 1, 1}, true, zemt::ColliderKind::Brush, 0x0, "concrete"},
        {"neither solid, water nor clip", 0x2, {1, 1, 1, 1, 1, 1}, false, {}, 0, ""},
        {"contents 4", 0x4, {1, 1, 1, 1, 1, 1}, false, {}, 0, ""},
        {"a metal ladder", 0x1, {2, 2, 2, 2, 2, 2}, true, zemt::ColliderKind::Brush, 0x3, "ladder_metal"},
        {"no faces' material valid", 0x1, {9, 9, 9, 9, 9, 9}, true, zemt::ColliderKind::Brush, 0x0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipScene s;
        s.clip.materials = {clip_mat("caulk", 0), clip_mat("concrete", 5u << 20),
                            clip_mat("ladder_metal", (13u << 20) | 0x8)};
        s.clip.brushes = {brush_cube(c.contents, c.axial)};
        m2::collision_stage(s.build());
        EXPECT_EQ(s.report.source_brushes, 1u);
        ASSERT_EQ(s.b->geometry.brushes.size(), c.collider ? 1u : 0u);
        if (!c.collider) continue;
        const zb::IrBrush& br = s.b->geometry.brushes[0];
        EXPECT_EQ(br.kind, c.kind);
        EXPECT_EQ(br.flags, c.flags);
        EXPECT_EQ(br.planes.size(), 6u);
        EXPECT_EQ(s.text(s.brush_source(0).name), c.chosen);
        EXPECT_EQ(s.brush_source(0).kind, zemt::symbols::SourceKind::Brush);
        EXPECT_EQ(s.brush_source(0).model, 0u);
        EXPECT_EQ(s.brush_source(0).index, 0u);
        EXPECT_EQ(s.brush_source(0).entity, kNone);
        EXPECT_EQ(s.brush_source(0).contents_flags, c.contents);
        EXPECT_EQ(s.report.ladder_colliders, c.chosen == "ladder_metal" ? 1u : 0u);
    }
}

TEST(Mw2Collision, ChosenMaterialLabelSidesAndWater) {
    ClipScene s;
    s.clip.materials = {clip_mat("mtl_a", 0), clip_mat("mtl_b", 0xd00000), clip_mat("mtl_c", 0),
                        clip_mat("clip_water", 0, 0x20), clip_mat("mtl_pool", 0, 0x20)};
    // Brush 0: four sides; the axial faces name 1 three times and 2 three
    // times, the sides name 0 twice and 2 and 1 once: 1 and 2 tie at four,
    // the smaller index wins.
    raw::ClipBrush tie = brush_cube(0x1, {1, 1, 1, 2, 2, 2});
    tie.first_side = 0;
    tie.side_count = 4;
    s.clip.brush_sides = {{{1, 0, 0}, 8, 0}, {{0, 1, 0}, 8, 0}, {{0, 0, 1}, 8, 2}, {{-1, 0, 0}, 2, 1}};
    // Brush 1: water whose sixth axial face is the pool material; its sides
    // run past the side list and are cut there.
    raw::ClipBrush pool = brush_cube(0x20, {3, 3, 3, 3, 3, 4});
    pool.first_side = 3;
    pool.side_count = 5;
    s.clip.brushes = {tie, pool};
    m2::collision_stage(s.build());
    ASSERT_EQ(s.b->geometry.brushes.size(), 2u);
    // 4 sides give 10 planes, the six box faces first.
    const auto& planes = s.b->geometry.brushes[0].planes;
    ASSERT_EQ(planes.size(), 10u);
    EXPECT_EQ(planes[0], (zb::IrPlane{{-1, 0, 0}, -0.0f}));
    EXPECT_EQ(planes[1], (zb::IrPlane{{1, 0, 0}, 16}));
    EXPECT_EQ(planes[6], (zb::IrPlane{{1, 0, 0}, 8}));
    EXPECT_EQ(s.text(s.brush_source(0).name), "mtl_b");
    EXPECT_EQ(s.text(s.brush_source(0).label), "surf metal 0xd00000 contents 0x1");
    EXPECT_EQ(s.brush_source(0).surface_flags, 0xd00000u);
    EXPECT_EQ(s.b->geometry.brushes[0].flags, 0x2u);  // metal's footstep class
    // The water brush: the pool material classified into a scene material,
    // the water bit set.
    const zb::IrBrush& water = s.b->geometry.brushes[1];
    EXPECT_EQ(water.planes.size(), 7u);
    EXPECT_EQ(water.kind, zemt::ColliderKind::Volume);
    // Its chosen material: clip_water is a tool, then mtl_b (side 3) and
    // mtl_pool tie at one and the smaller index wins: metal's class.
    EXPECT_EQ(water.flags, 0x42u);
    ASSERT_TRUE(water.material);
    EXPECT_LT(*water.material, s.b->materials.materials.size());
    EXPECT_TRUE(s.b->materials.materials[*water.material].water);
    EXPECT_TRUE(s.has_note("clip materials named water: clip_water 0x20"));
}

TEST(Mw2Collision, BrushModelOwnershipAndScriptBrushModels) {
    // cmodel 0 the world (node 0: brush 0), 1 and 2 nothing, 3 the leaf
    // node 1 (brush 1).
    const std::vector<std::uint16_t> world = {0}, door = {1};
    const auto setup = [&](ClipScene& s) {
        s.clip.materials = {clip_mat("concrete", 5u << 20)};
        s.clip.brushes = {brush_cube(0x1, {0, 0, 0, 0, 0, 0}), brush_cube(0x1, {0, 0, 0, 0, 0, 0})};
        s.clip.leaf_brush_nodes.resize(3);
        s.clip.leaf_brush_nodes[0].brushes = world;
        s.clip.leaf_brush_nodes[1].brushes = door;
        s.clip.cmodels.resize(4);
        s.clip.cmodels[1].root_node = 2;
        s.clip.cmodels[2].root_node = 2;
        s.clip.cmodels[3].root_node = 1;
    };
    {
        SCOPED_TRACE("no entity names model 3");
        ClipScene s;
        setup(s);
        m2::collision_stage(s.build());
        ASSERT_EQ(s.b->geometry.brushes.size(), 1u);
        EXPECT_EQ(s.brush_source(0).index, 0u);
        EXPECT_TRUE(std::none_of(s.report.notes.begin(), s.report.notes.end(),
                                 [](const std::string& n) { return n.ends_with("script brush models keep their collision"); }));
    }
    struct Case {
        const char* model;
        bool kept;
    };
    for (const Case& c : {Case{"*3", true}, Case{"*+3", true}, Case{"*", false}, Case{"*3a", false}, Case{"*-3", false}}) {
        SCOPED_TRACE(c.model);
        ClipScene s;
        setup(s);
        const std::string text = fmt::format(
            "{{ \"classname\" \"worldspawn\" }}\n{{ \"classname\" \"script_brushmodel\" \"model\" \"{}\" \"origin\" \"100 0 0\" }}\n",
            c.model);
        m2::collision_stage(s.build(text));
        ASSERT_EQ(s.b->geometry.brushes.size(), c.kept ? 2u : 1u);
        EXPECT_EQ(s.has_note("1 script brush models keep their collision"), c.kept);
        if (!c.kept) continue;
        // Moved by 100 along x, and its source names entity 1.
        const auto& planes = s.b->geometry.brushes[1].planes;
        EXPECT_EQ(planes[0], (zb::IrPlane{{-1, 0, 0}, -100}));
        EXPECT_EQ(planes[1], (zb::IrPlane{{1, 0, 0}, 116}));
        EXPECT_EQ(s.brush_source(1).index, 1u);
        EXPECT_EQ(s.brush_source(1).entity, 1u);
    }
    {
        SCOPED_TRACE("a non-finite origin counts as absent");
        ClipScene s;
        setup(s);
        m2::collision_stage(s.build("{ \"classname\" \"script_brushmodel\" \"model\" \"*3\" \"origin\" \"nan 0 0\" }"));
        ASSERT_EQ(s.b->geometry.brushes.size(), 2u);
        EXPECT_EQ(s.b->geometry.brushes[1].planes[1], (zb::IrPlane{{1, 0, 0}, 16}));
    }
}

TEST(Mw2Collision, SharedChildrenOfAClipMapAreWalkedOnce) {
    // 65 levels whose two children both lead to the next level's node: the
    // leaf below the 64th lies at depth 64 and is reached; 2^64 paths lead
    // there, walked once each node.
    ClipScene s;
    s.clip.materials = {clip_mat("concrete", 0)};
    s.clip.brushes = {brush_cube(0x1, {0, 0, 0, 0, 0, 0}), brush_cube(0x1, {0, 0, 0, 0, 0, 0})};
    const std::vector<std::uint16_t> leaf = {1};
    s.clip.leaf_brush_nodes.resize(65);
    for (int i = 0; i < 64; ++i) s.clip.leaf_brush_nodes[i].children = {1, 1};
    s.clip.leaf_brush_nodes[64].brushes = leaf;
    s.clip.cmodels.resize(2);
    s.clip.cmodels[1].root_node = 0;
    const m2::BrushTree<m2::Mw2Game> tree(s.clip);
    EXPECT_EQ(m2::game_submodel_brushes(tree, 1), (std::vector<std::uint64_t>{1}));
    m2::collision_stage(s.build());
    ASSERT_EQ(s.b->geometry.brushes.size(), 1u);  // brush 1 held back by model 1
    EXPECT_EQ(s.brush_source(0).index, 0u);
}

TEST(Mw2HurtVolumes, KindsModelsAndBounds) {
    // Trigger models, 8 bytes each: contents u32 at 0, hull count u16 at 4,
    // first hull u16 at 6. Model 2 has two hulls from hull 1; model 3 none.
    std::vector<std::uint8_t> models(4 * 8, 0);
    const auto put16 = [](std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t x) { std::memcpy(v.data() + at, &x, 2); };
    put16(models, 2 * 8 + 4, 2);
    put16(models, 2 * 8 + 6, 1);
    // Hulls, 32 bytes each: centre at 0, half size at 12.
    std::vector<std::uint8_t> hulls(3 * 32, 0);
    const auto hull = [&](std::size_t k, Vec3f c, Vec3f h) {
        std::memcpy(hulls.data() + 32 * k, c.data(), 12);
        std::memcpy(hulls.data() + 32 * k + 12, h.data(), 12);
    };
    hull(1, {0, 0, 10}, {10, 10, 10});
    hull(2, {30, 0, 10}, {10, 10, 10});
    const std::string text =
        "{ \"classname\" \"trigger_hurt\" \"targetname\" \"pit\" \"model\" \"*1\" }\n"
        "{ \"classname\" \"trigger_hurt\" \"model\" \"*1\" \"dmg\" \" 99.5 \" }\n"
        "{ \"classname\" \"trigger_hurt\" \"model\" \"*1\" \"dmg\" \"100\" }\n"
        "{ \"classname\" \"trigger_hurt\" \"model\" \"*1\" \"dmg\" \"-1\" }\n"
        "{ \"classname\" \"trigger_hurt\" \"model\" \"*1\" \"dmg\" \"abc\" }\n"
        "{ \"classname\" \"trigger_hurt\" \"model\" \"*7\" \"origin\" \"0 0 100\" }\n"
        "{ \"classname\" \"trigger_hurt\" \"model\" \"?2\" \"origin\" \"0 0 5\" }\n"
        "{ \"classname\" \"trigger_hurt\" \"model\" \"?3\" }\n"
        "{ \"classname\" \"trigger_hurt\" \"model\" \"?2305843009213693951\" }\n"
        "{ \"classname\" \"trigger_hurt\" \"model\" \"prop_barrel\" }\n"
        "{ \"classname\" \"trigger_hurt\" }\n";
    ClipScene s;
    s.add_map_ents(models, hulls);
    s.clip.materials = {clip_mat("concrete", 0)};
    // Brush model 1 holds brushes 0 to 2; model 7 none, its bounds 0..20 in x.
    for (int k = 0; k < 3; ++k) s.clip.brushes.push_back(brush_cube(0x4, {0, 0, 0, 0, 0, 0}));
    const std::vector<std::uint16_t> three = {0, 1, 2};
    s.clip.leaf_brush_nodes.resize(2);
    s.clip.leaf_brush_nodes[0].brushes = three;
    s.clip.cmodels.resize(8);
    s.clip.cmodels[1].root_node = 0;
    s.clip.cmodels[7].root_node = 1;
    s.clip.cmodels[7].mins = {0, 0, 0};
    s.clip.cmodels[7].maxs = {20, 20, 20};
    m2::collision_stage(s.build(text));
    const auto& v = s.b->out.hurt_volumes;
    // Five entities of three brushes each, then the cmodel box and the trigger box.
    ASSERT_EQ(v.size(), 17u);
    EXPECT_EQ(v[0].name, "trigger_hurt pit");
    EXPECT_EQ(v[0].kind, zemt::HurtKind(zemt::Damage{5, 0.05f}));
    EXPECT_EQ(v[2].name, v[0].name);
    EXPECT_EQ(v[3].kind, zemt::HurtKind(zemt::Damage{99.5f, 0.05f}));
    EXPECT_EQ(v[6].kind, zemt::HurtKind(zemt::Kill{}));
    EXPECT_EQ(v[9].kind, zemt::HurtKind(zemt::Kill{}));
    EXPECT_EQ(v[12].kind, zemt::HurtKind(zemt::Damage{5, 0.05f}));
    // The cmodel bounds moved by the origin, in level axes (x, z, -y).
    EXPECT_EQ(v[15].lo, (zemt::Vec3{0, 100, -20}));
    EXPECT_EQ(v[15].hi, (zemt::Vec3{20, 120, 0}));
    // The trigger box over both hulls, moved up by 5.
    EXPECT_EQ(v[16].lo, (zemt::Vec3{-10, 5, -10}));
    EXPECT_EQ(v[16].hi, (zemt::Vec3{40, 25, 10}));
    EXPECT_TRUE(s.has_note("trigger_hurt *7: no brushes, cmodel bounds used"));
    EXPECT_TRUE(s.has_note("trigger_hurt ?2: trigger bounds used"));
    // ?3 has no hulls; 2^61 - 1, where 8 (N + 1) wraps to 0, lies past the records.
    EXPECT_EQ(s.report.dropped_entities.at("trigger_hurt (no volume)"), 2u);
    EXPECT_EQ(s.report.dropped_entities.at("trigger_hurt (no brush model)"), 2u);
    // No collider: contents 4 is neither solid, water nor clip.
    EXPECT_TRUE(s.b->geometry.brushes.empty());
}

TEST(Mw2HurtVolumes, WithoutTheirSources) {
    const std::string text = "{ \"classname\" \"trigger_hurt\" \"model\" \"*7\" }\n"
                             "{ \"classname\" \"trigger_hurt\" \"model\" \"?2\" }\n";
    ClipScene s;  // seven cmodels (0 to 6) and no map entities record
    s.clip.cmodels.resize(7);
    m2::collision_stage(s.build(text));
    EXPECT_TRUE(s.b->out.hurt_volumes.empty());
    EXPECT_EQ(s.report.dropped_entities.at("trigger_hurt (no volume)"), 2u);
    // Without a clip map the stage makes nothing.
    ClipScene none;
    m2::Mw2Build& b = none.build(text);
    b.clip = nullptr;
    m2::collision_stage(b);
    EXPECT_TRUE(b.out.hurt_volumes.empty());
    EXPECT_TRUE(none.report.dropped_entities.empty());
    EXPECT_EQ(none.report.source_brushes, 0u);
}

namespace {

// A partition record, 16 bytes: triangle count u8 at 0, border count u8 at
// 1, vertex segment u8 at 2, first triangle i32 at 4, borders pointer at 8.
void partition_rec(std::vector<std::uint8_t>& out, std::uint8_t count, std::uint8_t segment, std::int32_t first) {
    std::uint8_t r[16] = {};
    r[0] = count;
    r[2] = segment;
    std::memcpy(r + 4, &first, 4);
    out.insert(out.end(), r, r + 16);
}

// A collision box record, 32 bytes: centre at 0, material u16 at 12, child
// count u16 at 14, half size at 16, partition i32 at 28. Bytes 24 and 26
// (where Black Ops keeps them) hold other values.
void leaf_box_rec(std::vector<std::uint8_t>& out, std::uint16_t material, std::uint16_t children, std::int32_t part) {
    std::uint8_t r[32] = {};
    std::memcpy(r + 12, &material, 2);
    std::memcpy(r + 14, &children, 2);
    const std::uint16_t decoy = 0x5151;
    std::memcpy(r + 24, &decoy, 2);
    std::memcpy(r + 26, &decoy, 2);
    std::memcpy(r + 28, &part, 4);
    out.insert(out.end(), r, r + 32);
}

std::vector<std::uint8_t> clip_vertex_bytes(const std::vector<Vec3f>& vs) {
    std::vector<std::uint8_t> out(12 * vs.size());
    std::memcpy(out.data(), vs.data(), out.size());
    return out;
}

}  // namespace

using ClipTri = std::array<std::uint64_t, 3>;

TEST(Mw2PatchColliders, PartitionsAndMaterials) {
    raw::ClipMap clip;
    // 2051 vertices; 2048 to 2050 lie far off.
    std::vector<Vec3f> vs(2051, Vec3f{0, 0, 0});
    vs[1] = {64, 0, 0}, vs[2] = {0, 64, 0}, vs[3] = {64, 64, 0};
    vs[2048] = {1000, 0, 0}, vs[2049] = {1064, 0, 0}, vs[2050] = {1000, 64, 0};
    const std::vector<std::uint8_t> verts = clip_vertex_bytes(vs);
    // Triangles 0 to 6; 6's corner 2051 lies past the vertices.
    const std::vector<std::uint16_t> tris = {0, 1, 2, 1, 3, 2, 1, 3, 2, 0, 1, 3, 0, 1, 2, 0, 1, 2, 0, 1, 2051};
    const std::vector<std::uint8_t> indices = mw2test::bytes_of(tris);
    std::vector<std::uint8_t> parts, boxes;
    partition_rec(parts, 2, 0, 0);     // p0: 0, 1
    partition_rec(parts, 1, 0, 5);     // p1: 5
    partition_rec(parts, 2, 0, 2);     // p2: 2, 3 (no leaf box)
    partition_rec(parts, 2, 2, 4);     // p3: 4 at segment 2, and 5 again (taken by p1)
    partition_rec(parts, 200, 0, -3);  // p4: from 0 (all taken), 6 dropped, then past the index array
    leaf_box_rec(boxes, 7, 0, 0);
    leaf_box_rec(boxes, 2, 0, 1);
    leaf_box_rec(boxes, 4, 0, 1);  // p1 has a material already: the first box wins
    leaf_box_rec(boxes, 3, 2, 2);  // an inner box names no partition
    leaf_box_rec(boxes, 4, 0, 3);
    clip.verts = verts;
    clip.tri_indices = indices;
    clip.partitions = parts;
    clip.aabb_trees = boxes;
    const m2::CollisionTriangles found = m2::collision_triangle_groups<m2::Mw2Game>(clip);
    EXPECT_EQ(found.vertices.size(), 2051u);
    EXPECT_EQ(found.dropped, 1u);
    // Five face up, none down: no swap.
    const std::map<std::uint16_t, std::vector<ClipTri>> groups = {
        {2, {{0, 1, 2}}}, {4, {{2048, 2049, 2050}}}, {7, {{0, 1, 2}, {1, 3, 2}}}, {65535, {{1, 3, 2}, {0, 1, 3}}}};
    EXPECT_EQ(found.groups, groups);
    // The patch colliders: sources in ascending material order 2, 4, 7, 65535.
    ClipScene s;
    s.clip = clip;
    s.clip.materials = {clip_mat("m0", 0), clip_mat("m1", 0), clip_mat("grass", 10u << 20),
                        clip_mat("m3", 0), clip_mat("m4", 0), clip_mat("m5", 0),
                        clip_mat("m6", 0), clip_mat("metal_floor", (13u << 20) | 0x8)};
    m2::patch_colliders(s.build());
    std::vector<std::uint32_t> order;
    for (const auto& src : s.b->symbols.sources) {
        if (src.kind != zemt::symbols::SourceKind::Patch) continue;
        order.push_back(src.index);
        if (src.index == 7) {
            EXPECT_EQ(s.text(src.label), "surf metal 0xd00008");
        }
        if (src.index != 65535) continue;
        EXPECT_EQ(s.text(src.label), "surf default 0x0");
        EXPECT_EQ(s.text(src.name), "");
        EXPECT_EQ(src.surface_flags, 0u);
        EXPECT_EQ(src.contents_flags, 0u);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 4, 7, 65535}));
    EXPECT_TRUE(s.has_note("1 collision triangles index past the 2051 clip vertices"));
    for (const auto& h : s.b->geometry.mesh_hulls) EXPECT_EQ(h.kind, zemt::ColliderKind::Patch);
    EXPECT_EQ(s.report.patch_colliders, s.b->geometry.mesh_hulls.size());
}

TEST(Mw2PatchColliders, DroppedTrianglesAndTheWindingSwap) {
    struct Case {
        const char* name;
        std::size_t down, up;
        bool swapped;
    };
    for (const Case& c : {Case{"600 down, 400 up", 600, 400, true}, Case{"500 each", 500, 500, false}}) {
        SCOPED_TRACE(c.name);
        ClipScene s;
        std::vector<Vec3f> vs(1000, Vec3f{0, 0, 0});
        vs[1] = {64, 0, 0}, vs[2] = {0, 64, 0};
        const std::vector<std::uint8_t> verts = clip_vertex_bytes(vs);
        std::vector<std::uint16_t> tris;
        for (std::size_t k = 0; k < c.down; ++k) tris.insert(tris.end(), {0, 2, 1});
        for (std::size_t k = 0; k < c.up; ++k) tris.insert(tris.end(), {0, 1, 2});
        for (int k = 0; k < 3; ++k) tris.insert(tris.end(), {0, 1, 1000});  // one past the last vertex
        const std::vector<std::uint8_t> indices = mw2test::bytes_of(tris);
        std::vector<std::uint8_t> parts;
        const std::size_t total = tris.size() / 3;
        for (std::size_t first = 0; first < total; first += 200)
            partition_rec(parts, static_cast<std::uint8_t>(std::min<std::size_t>(200, total - first)), 0,
                      static_cast<std::int32_t>(first));
        s.clip.verts = verts;
        s.clip.tri_indices = indices;
        s.clip.partitions = parts;
        const m2::CollisionTriangles found = m2::collision_triangle_groups<m2::Mw2Game>(s.clip);
        ASSERT_EQ(found.groups.size(), 1u);
        const auto& group = found.groups.at(65535);
        ASSERT_EQ(group.size(), c.down + c.up);
        EXPECT_EQ(group.front(), c.swapped ? (ClipTri{0, 1, 2}) : (ClipTri{0, 2, 1}));
        EXPECT_EQ(group.back(), c.swapped ? (ClipTri{0, 2, 1}) : (ClipTri{0, 1, 2}));
        m2::patch_colliders(s.build());
        EXPECT_TRUE(s.has_note("3 collision triangles index past the 1000 clip vertices"));
        for (const auto& h : s.b->geometry.mesh_hulls) EXPECT_EQ(h.flags, 0u);
    }
    // No partitions: no hull, no note, no patch source.
    ClipScene empty;
    m2::patch_colliders(empty.build());
    EXPECT_TRUE(empty.b->geometry.mesh_hulls.empty());
    EXPECT_TRUE(empty.report.notes.empty());
    EXPECT_TRUE(empty.b->symbols.sources.empty());
}
