// The Call of Duty 4 collision map and model records: what each retains,
// how far the stream moves, sides shared through the side array or read in
// place, the bound on sides read through offset pointers, and one 80-byte
// brush with inline sides laid out byte by byte.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cpu_time.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/cod4/zone/brush.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace z4 = zemt::bake::cod4::zone;
namespace raw = z4::raw;
using cod4test::ClipBrushSpec;
using cod4test::ClipMapSpec;
using cod4test::INL;
using cod4test::Rec;
using cod4test::XModelSpec;
using cod4test::ZoneWriter;
using Sides = ClipBrushSpec::Sides;

platform::Result<z4::Cod4Zone> load_clip_zone(std::vector<std::uint8_t> bytes) {
    return iw::load_zone<z4::Iw3Game>(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                      std::nullopt, false, {});
}
template <class T>
const T* clip_entry(const z4::Cod4Zone& zone, std::size_t i) {
    if (i >= zone.entries.size()) return nullptr;
    const auto* r = std::get_if<z4::Record>(&zone.assets[zone.entries[i].second]);
    return r ? std::get_if<T>(r) : nullptr;
}
std::string clip_asset_name(const z4::Cod4Zone& zone, std::optional<std::uint32_t> index) {
    return index ? std::string(z4::asset_name(zone.assets.at(*index))) : std::string("(none)");
}
std::vector<std::uint8_t> clipmap_zone(const ClipMapSpec& c, std::uint32_t type = 10) {
    return cod4test::iw3_zone({type}, [&](ZoneWriter& z) { cod4test::write_clipmap(z, c); });
}
std::vector<std::uint8_t> xmodel_zone(const XModelSpec& m, const std::vector<std::string>& strings = {}) {
    return cod4test::iw3_zone({3}, [&](ZoneWriter& z) { cod4test::write_xmodel(z, m); }, strings);
}

// Three planes, a side array of three sides on them, two loose sides (on
// planes 2 and 0), and brushes that take their sides every way.
ClipMapSpec brush_map() {
    return {.name = "maps/mp/mp_c.d3dbsp",
            .planes = {{1, 0, 0, 8}, {0, 1, 0, 16}, {0, 0, 1, 32}},
            .materials = {{.name = "clip", .surface_flags = 0x10, .contents = 0x10000},
                          {.name = std::string(64, 'm'), .contents = 1}},
            .sides = {{.plane = 0, .material = 0}, {.plane = 1, .material = 1}, {.plane = -1, .inline_plane = {0, 0, -1, 4}, .material = 1}},
            .loose_sides = {{.plane = 2, .material = 5}, {.plane = 0, .material = 6}},
            .brushes = {{.sides = Sides::SideArray, .first = 1, .side_count = 2, .mins = {-1, -2, -3}, .maxs = {1, 2, 3},
                         .contents = 0x10001, .axial = {0, 1, 2, 3, 4, -1}},
                        {.sides = Sides::SideArray, .first = 1, .side_count = 1},
                        {.sides = Sides::Inline, .inline_sides = {{.plane = -1, .inline_plane = {0, -1, 0, 2}, .material = 9}},
                         .edges = true},
                        {.sides = Sides::Loose, .first = 0, .side_count = 2},
                        {.sides = Sides::None, .side_count = 4}}};
}

TEST(Cod4ClipMap, BrushesIndexOneSharedSideList) {
    auto zone = load_clip_zone(clipmap_zone(brush_map()));
    ASSERT_TRUE(zone) << zone.error().to_string();
    const raw::ClipMap* c = clip_entry<raw::ClipMap>(*zone, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "maps/mp/mp_c.d3dbsp");
    using S = z4::ClipBrushSide;
    EXPECT_EQ(c->brush_sides, (std::vector<S>{{{1, 0, 0}, 8, 0}, {{0, 1, 0}, 16, 1}, {{0, 0, -1}, 4, 1},
                                              {{0, -1, 0}, 2, 9},                       // brush 2, inline
                                              {{0, 0, 1}, 32, 5}, {{1, 0, 0}, 8, 6}}));  // brush 3, in place
    ASSERT_EQ(c->brushes.size(), 5u);
    struct Want {
        std::uint64_t first, count;
    };
    const Want want[] = {{1, 2}, {1, 1}, {3, 1}, {4, 2}, {0, 4}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(c->brushes[i].first_side, want[i].first) << i;
        EXPECT_EQ(c->brushes[i].side_count, want[i].count) << i;
    }
    EXPECT_EQ(c->brushes[0].mins, (std::array<float, 3>{-1, -2, -3}));
    EXPECT_EQ(c->brushes[0].maxs, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(c->brushes[0].contents, 0x10001u);
    EXPECT_EQ(c->brushes[0].axial_materials, (std::array<std::int16_t, 6>{0, 1, 2, 3, 4, -1}));
    ASSERT_EQ(c->materials.size(), 2u);
    EXPECT_EQ(c->materials[0].name, "clip");
    EXPECT_EQ(c->materials[0].surface_flags, 0x10u);
    EXPECT_EQ(c->materials[0].contents, 0x10000u);
    EXPECT_EQ(c->materials[1].name, std::string(64, 'm'));  // no zero byte: all 64
    EXPECT_EQ(c->planes.size(), 60u);
    EXPECT_EQ(zone->stream.cursor, zone->stream.zone.size());
}

TEST(Cod4ClipMap, TrianglesNodesPartitionsAndEntities) {
    XModelSpec barrel{.name = "barrel"};
    ClipMapSpec spec{.name = "c",
                     .planes = {{0, 0, 1, 0}},
                     .static_models = {{.model = INL, .model_spec = {.name = "rock"}, .origin = {1, 2, 3},
                                        .mins = {-1, -1, -1}, .maxs = {4, 4, 4}}},
                     .node_planes = {0, -1},
                     .leafs = 2,
                     .leaf_brushes = {0, 1},
                     .leaf_brush_nodes = {{.axis = 1, .brush_count = 2, .contents = 1, .brushes = {0, 1}},
                                          {.axis = 2, .brush_count = 0, .contents = 5, .children = {3, -4}}},
                     .verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                     .borders = 2,
                     .partitions = {{.triangle_count = 3, .border_count = 2, .first_triangle = 7}},
                     .trees = {{.material = 1, .child_count = 0, .partition = 0}},
                     .cmodels = {{.mins = {-8, -8, -8}, .maxs = {8, 8, 8}}, {}, {}},
                     .map_ents = std::string("{\n\"classname\" \"worldspawn\"\n}\n"),
                     .runtime = true};
    spec.dyn[0].push_back({.kind = 1, .rotation = {0, 0, 0.5f, 0.5f}, .origin = {5, 6, 7}, .model = INL,
                           .model_spec = barrel, .brush_models = {2, 3}, .pieces = true, .health = 50,
                           .contents = 0x2000});
    spec.dyn[1].push_back({.kind = 2});
    for (std::uint32_t type : {10u, 11u}) {
        spec.triangles.resize(type == 10 ? 10 : 11, {0, 1, 2});
        auto zone = load_clip_zone(clipmap_zone(spec, type));
        ASSERT_TRUE(zone) << zone.error().to_string();
        ASSERT_EQ(zone->entries.size(), 1u);
        EXPECT_EQ(zone->entries[0].first, type);
        const raw::ClipMap* c = clip_entry<raw::ClipMap>(*zone, 0);
        ASSERT_TRUE(c);
        // 10 triangles: 30 indices and one walkable word; 11: 33 and two.
        EXPECT_EQ(c->tri_indices.size(), type == 10 ? 60u : 66u);
        EXPECT_EQ(c->tri_edge_is_walkable.size(), type == 10 ? 4u : 8u);
        EXPECT_EQ(c->verts.size(), 36u);
        EXPECT_EQ(c->leafs.size(), 88u);
        EXPECT_EQ(c->borders.size(), 56u);
        EXPECT_EQ(c->aabb_trees.size(), 32u);
        EXPECT_EQ(c->cmodels.size(), 3u * 72u);
        ASSERT_EQ(c->static_models.size(), 1u);
        EXPECT_EQ(clip_asset_name(*zone, c->static_models[0].model), "rock");
        EXPECT_EQ(c->static_models[0].origin, (std::array<float, 3>{1, 2, 3}));
        EXPECT_EQ(c->static_models[0].maxs, (std::array<float, 3>{4, 4, 4}));
        ASSERT_EQ(c->leaf_brush_nodes.size(), 2u);
        EXPECT_EQ(c->leaf_brush_nodes[0].brushes, (std::vector<std::uint16_t>{0, 1}));
        EXPECT_EQ(c->leaf_brush_nodes[0].children, (std::array<std::int16_t, 2>{0, 0}));
        EXPECT_TRUE(c->leaf_brush_nodes[1].brushes.empty());
        EXPECT_EQ(c->leaf_brush_nodes[1].children, (std::array<std::int16_t, 2>{3, -4}));
        EXPECT_EQ(c->leaf_brush_nodes[1].contents, 5u);
        EXPECT_EQ(c->leaf_brush_nodes[1].axis, 2);
        ASSERT_EQ(c->partitions.size(), 1u);
        EXPECT_EQ(c->partitions[0].first_triangle, 7u);
        EXPECT_EQ(c->partitions[0].triangle_count, 3);
        EXPECT_EQ(c->partitions[0].border_count, 2);
        EXPECT_EQ(clip_asset_name(*zone, c->map_ents), "c");
        ASSERT_EQ(c->dyn_ents[0].size(), 1u);
        const raw::ClipDynEntity& d = c->dyn_ents[0][0];
        EXPECT_EQ(clip_asset_name(*zone, d.model), "barrel");
        EXPECT_EQ(d.kind, 1u);
        EXPECT_EQ(d.quat, (std::array<float, 4>{0, 0, 0.5f, 0.5f}));
        EXPECT_EQ(d.origin, (std::array<float, 3>{5, 6, 7}));
        EXPECT_EQ(d.brush_models, (std::array<std::uint16_t, 2>{2, 3}));
        EXPECT_EQ(d.strength, 50);
        EXPECT_EQ(d.contents, 0x2000u);
        ASSERT_EQ(c->dyn_ents[1].size(), 1u);
        EXPECT_EQ(c->dyn_ents[1][0].kind, 2u);
        EXPECT_FALSE(c->dyn_ents[1][0].model);
        // The runtime poses, clients and collisions of both lists.
        EXPECT_EQ(zone->stream.blocks[1].position, (32u + 12u + 20u) * 2u);
        EXPECT_EQ(zone->stream.cursor, zone->stream.zone.size());
    }
}

TEST(Cod4ClipMap, SpareBrushesAndFailures) {
    // An inline spare brush reads its sides and appends them; an offset one reads nothing.
    ClipMapSpec inline_spare = brush_map();
    inline_spare.spare_brush = INL;
    inline_spare.spare = {.sides = Sides::Inline, .inline_sides = {{.plane = 0, .material = 3}}};
    auto a = load_clip_zone(clipmap_zone(inline_spare));
    ASSERT_TRUE(a) << a.error().to_string();
    EXPECT_EQ(clip_entry<raw::ClipMap>(*a, 0)->brush_sides.size(), 7u);
    ClipMapSpec offset_spare = brush_map();
    offset_spare.spare_brush = ((4u << 28) | 0u) + 1;
    auto b = load_clip_zone(clipmap_zone(offset_spare));
    ASSERT_TRUE(b) << b.error().to_string();
    EXPECT_EQ(clip_entry<raw::ClipMap>(*b, 0)->brush_sides.size(), 6u);
    EXPECT_EQ(b->stream.cursor, b->stream.zone.size());

    // Failures name the collision map and the innermost section.
    ClipMapSpec cut = brush_map();
    auto bytes = clipmap_zone(cut);
    bytes.resize(bytes.size() - 30);
    auto c = load_clip_zone(bytes);
    ASSERT_FALSE(c);
    EXPECT_NE(c.error().to_string().find("clipmap maps/mp/mp_c.d3dbsp"), std::string::npos) << c.error().to_string();
    EXPECT_NE(c.error().to_string().find("brush[2]"), std::string::npos) << c.error().to_string();
}

TEST(Cod4ClipMap, SidesReadThroughOffsetPointersAreBoundedByTheZone) {
    // 65,535 brushes, each claiming 2^31 sides in place: the first already passes the bound.
    ClipMapSpec hostile{.name = "c", .planes = {{1, 0, 0, 0}}, .loose_sides = {{.plane = 0}}};
    hostile.brushes.assign(65535, {.sides = Sides::Loose, .first = 0, .side_count = 0x8000'0000u});
    // The load on one thread, this one: its processor time, whatever the machine's load.
    const auto bytes = clipmap_zone(hostile);
    const double cpu0 = platform::thread_cpu_seconds().value();
    std::optional<decltype(load_clip_zone(bytes))> loaded;
    platform::pool::with_threads(1, [&] { loaded.emplace(load_clip_zone(bytes)); });
    const double took = platform::thread_cpu_seconds().value() - cpu0;
    auto& r = *loaded;
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("brush sides read through offset pointers pass"), std::string::npos)
        << r.error().to_string();
    EXPECT_NE(r.error().to_string().find("brush[0]"), std::string::npos) << r.error().to_string();
    EXPECT_LT(took, 10.0);
    // Many brushes of a few sides each stop once their sum passes it (a zone
    // of about 5.2 MB holds no more than 437,000 sides).
    ClipMapSpec many{.name = "c", .planes = {{1, 0, 0, 0}}};
    many.loose_sides.assign(8, {.plane = 0});
    many.brushes.assign(65535, {.sides = Sides::Loose, .first = 0, .side_count = 8});
    auto m = load_clip_zone(clipmap_zone(many));
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().to_string().find("brush sides read through offset pointers pass"), std::string::npos)
        << m.error().to_string();
}

// ---- one brush with inline sides laid out byte by byte ----

TEST(Cod4Laid, BrushWithInlineSides) {
    // The brush (80 bytes) at 0, read earlier; then in the stream: its two
    // 12-byte sides at 80, side 0's inline plane at 104, side 1's at 124,
    // and the one edge byte at 144.
    std::vector<std::uint8_t> z(145, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(z.data() + at, &v, 4); };
    auto putf = [&](std::size_t at, float v) { std::memcpy(z.data() + at, &v, 4); };
    putf(0, -4);        // mins
    put32(12, 1);       // contents
    putf(16, 4);        // maxs
    put32(28, 2);       // sideCount
    put32(32, INL);     // sides inline
    put32(36, 0x00020001);  // axialMaterials 1, 2
    put32(48, INL);     // edges inline
    put32(80, INL);     // side 0: plane inline
    put32(84, 7);       //         material 7
    put32(92, INL);     // side 1: plane inline
    put32(96, 8);       //         material 8
    putf(104, 1);       // plane 0: normal (1, 0, 0)
    putf(116, 16);      //          dist 16
    put32(120, 0xAABBCCDD);
    putf(128, -1);      // plane 1: normal (0, -1, 0)
    putf(136, 12);      //          dist 12
    z[144] = 0x5A;      // the edge
    iw::ZoneStream s(iw::Bytes(z), 0, iw::IW3_ZONE_LAYOUT);
    s.push_block(4);
    auto brush = s.read_stream_bytes(80);
    ASSERT_TRUE(brush);
    z4::BrushSideList list;
    list.sides.push_back({{9, 9, 9}, 9, 9});  // a side already listed
    auto first = z4::read_brush(s, *brush, std::nullopt, list);
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(*first, 1u);
    EXPECT_EQ(list.sides, (std::vector<z4::ClipBrushSide>{{{9, 9, 9}, 9, 9}, {{1, 0, 0}, 16, 7}, {{0, -1, 0}, 12, 8}}));
    EXPECT_EQ(s.cursor, 145u);
    EXPECT_EQ(s.blocks[4].position, 145u);
    EXPECT_EQ(s.inline_pointers, 4u);  // the sides, two planes, the edge
}

// ---- models ----

TEST(Cod4Model, BonesLodsAndNames) {
    struct Case {
        const char* what;
        std::uint8_t bones, roots;
        std::uint16_t lod_count;
        std::size_t lods;
    };
    const Case cases[] = {
        {"10 bones of which 1 is a root; lodCount 6", 10, 1, 6, 4},
        {"more roots than bones; lodCount 0", 2, 5, 0, 0},
        {"3 bones of which 1 is a root; lodCount 2", 3, 1, 2, 2},
    };
    for (const Case& c : cases) {
        XModelSpec m{.name = "m", .bone_count = c.bones, .root_bone_count = c.roots,
                     .lods = {{100, 1, 0}, {200, 2, 1}, {300, 3, 2}, {400, 4, 3}}, .lod_count = c.lod_count};
        m.bone_names.assign(c.bones, 0);
        m.bone_names.back() = 7;  // past the zone's two script strings
        m.bone_names.front() = 1;
        auto zone = load_clip_zone(xmodel_zone(m, {"root", "tag_origin"}));
        ASSERT_TRUE(zone) << c.what << ": " << zone.error().to_string();
        const raw::XModel* x = clip_entry<raw::XModel>(*zone, 0);
        ASSERT_TRUE(x) << c.what;
        ASSERT_EQ(x->lods.size(), c.lods) << c.what;
        if (c.lods) {
            EXPECT_EQ(x->lods.back(), (iw::ModelLod{100.0f * static_cast<float>(c.lods), std::uint16_t(c.lods),
                                                    std::uint16_t(c.lods - 1)}));
        }
        ASSERT_EQ(x->bone_names.size(), c.bones) << c.what;
        EXPECT_EQ(x->bone_names.front(), "tag_origin") << c.what;
        EXPECT_EQ(x->bone_names.back(), "") << c.what;
        EXPECT_EQ(x->bone_matrices.size(), c.bones * 32u) << c.what;
        EXPECT_EQ(x->bone_count, c.bones);
        EXPECT_EQ(x->root_bone_count, c.roots);
        // Parents, rotations and translations follow the bones that are not roots.
        EXPECT_EQ(zone->stream.cursor, zone->stream.zone.size()) << c.what;
    }
}

TEST(Cod4Model, SurfacesCollisionAndPhysics) {
    cod4test::ModelSurfaceSpec blended{.vertex_count = 3, .triangles = {{0, 1, 2}}, .blend = {2, 1, 0, 0},
                                       .runs = {{.bone_offset = 192, .vertex_count = 3, .triangle_count = 1, .tree = true}}};
    cod4test::ModelSurfaceSpec negative{.vertex_count = 1, .blend = {-3, 0, 0, 0}};
    XModelSpec m{.name = "props/crate", .surfaces = {blended, negative}, .material_pointers = {INL, 0},
                 .materials = {{.name = "crate_mtl"}},
                 .collision = {{.triangles = {std::array<float, 12>{}}, .mins = {-1, -1, -1}, .maxs = {1, 1, 1},
                                .bone = 2, .contents = 1, .surface_flags = 0x100}},
                 .mins = {-2, -2, 0}, .maxs = {2, 2, 4}, .radius = 3, .contents = 0x1, .flags = 4,
                 .phys_preset = "wood", .phys_geometry = true};
    auto zone = load_clip_zone(xmodel_zone(m));
    ASSERT_TRUE(zone) << zone.error().to_string();
    const raw::XModel* x = clip_entry<raw::XModel>(*zone, 0);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->name, "props/crate");
    ASSERT_EQ(x->surfaces.size(), 2u);
    const raw::ModelSurface& s = x->surfaces[0];
    EXPECT_EQ(s.vertex_count, 3);
    EXPECT_EQ(s.triangle_count, 1);
    EXPECT_EQ(s.vertices.size(), 96u);
    EXPECT_EQ(s.triangles.size(), 6u);
    EXPECT_TRUE(s.blended);  // (2, 1, 0, 0): 5 blend entries read
    EXPECT_EQ(s.rigid_runs, (std::vector<raw::ModelRigidRun>{{3, 3, 0, 1}}));
    EXPECT_TRUE(x->surfaces[1].blended);  // (-3, 0, 0, 0): none read, still blended
    ASSERT_EQ(x->materials.size(), 2u);
    EXPECT_EQ(clip_asset_name(*zone, x->materials[0]), "crate_mtl");
    EXPECT_FALSE(x->materials[1]);
    ASSERT_EQ(x->collision_surfaces.size(), 1u);
    EXPECT_EQ(x->collision_surfaces[0].triangles.size(), 48u);
    EXPECT_EQ(x->collision_surfaces[0].bone_index, 2);
    EXPECT_EQ(x->collision_surfaces[0].surface_flags, 0x100u);
    EXPECT_EQ(x->collision_surfaces[0].maxs, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(clip_asset_name(*zone, x->phys_preset), "wood");
    EXPECT_EQ(x->mins, (std::array<float, 3>{-2, -2, 0}));
    EXPECT_EQ(x->maxs, (std::array<float, 3>{2, 2, 4}));
    EXPECT_EQ(x->radius, 3.0f);
    EXPECT_EQ(x->flags, 4);
    EXPECT_EQ(zone->stream.cursor, zone->stream.zone.size());
    // Vertices land in block 7 and triangles in block 8, each at alignment 16.
    EXPECT_EQ(zone->stream.blocks[7].position, 96u + 32u);
    EXPECT_EQ(zone->stream.blocks[8].position, 16u);

    // The surfaces are never shared: an offset pointer is refused inside the model.
    auto refused = load_clip_zone(xmodel_zone({.name = "m", .patch = [](Rec& r) {
                                                   r.u8(6, 1).u32(32, ((4u << 28) | 0u) + 1);
                                               }}));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().to_string().find("on a field the game never shares"), std::string::npos);
    EXPECT_NE(refused.error().to_string().find("xmodel m"), std::string::npos) << refused.error().to_string();
}

TEST(Cod4Model, LodHeadsOfEitherRecordSize) {
    std::vector<std::uint8_t> b(64, 0);
    const float d0 = 10, d1 = 20;
    std::memcpy(b.data(), &d0, 4);
    b[4] = 3;
    b[6] = 1;
    std::memcpy(b.data() + 32, &d1, 4);
    b[36] = 5;
    EXPECT_EQ(iw::xmodel_lod_heads(b, 32, 4), (std::vector<iw::ModelLod>{{10, 3, 1}, {20, 5, 0}}));
    EXPECT_EQ(iw::xmodel_lod_heads(b, 28, 1), (std::vector<iw::ModelLod>{{10, 3, 1}}));
    EXPECT_TRUE(iw::xmodel_lod_heads(b, 28, 0).empty());
}

}  // namespace
