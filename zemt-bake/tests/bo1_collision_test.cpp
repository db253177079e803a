// The Black Ops collision and entities stages over the fixture map's zone
// with clip maps of their own: brush model records (72 bytes) and collision
// box records (32 bytes) laid out byte by byte, a brush's surface flag words
// (the count order, the signed tie order, the nodraw bit, the naming and
// water materials), hurt volumes from brush models only, collision
// triangles indexed as they stand, game-object sites on brush model boxes,
// the lighting sun at 1/16 and the sky of the world's one sky slot.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/bo1/scene.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/mw2/stages.hpp"
#include "zemt-bake/tests/bo1_map_fixtures.hpp"
#include "zemt-bake/tests/bo1_zone_checks.hpp"

namespace {

namespace zb = zemt::bake;
namespace iw = zb::iw;
namespace m2 = zb::mw2;
namespace b1 = zb::bo1;
namespace bz = b1::zone;
namespace raw = bz::raw;
using zb::Vec3f;

const std::vector<std::uint8_t>& map_zone_bytes() {
    static const std::vector<std::uint8_t> bytes = bo1test::bo1_scene_zone().finish();
    return bytes;
}

void put_f32s(std::vector<std::uint8_t>& out, std::size_t at, const Vec3f& v) { std::memcpy(out.data() + at, v.data(), 12); }
template <class T>
void put(std::vector<std::uint8_t>& out, std::size_t at, T v) {
    std::memcpy(out.data() + at, &v, sizeof v);
}

// A brush model record, 72 bytes: mins (three f32) at 0, maxs at 12, the
// root leaf-brush node (i32) at 64; the bytes between hold a filler never read.
void add_cmodel(std::vector<std::uint8_t>& out, const Vec3f& mins, const Vec3f& maxs, std::int32_t root) {
    const std::size_t at = out.size();
    out.resize(at + 72, 0xCD);
    put_f32s(out, at, mins);
    put_f32s(out, at + 12, maxs);
    put(out, at + 64, root);
}

// A collision box record, 32 bytes: the material (u16) at 24, the child
// count (u16) at 26, the partition (i32) at 28. `decoy_material` and
// `decoy_children` sit where a Modern Warfare 2 record keeps them (12, 14).
void add_box(std::vector<std::uint8_t>& out, std::uint16_t material, std::uint16_t children, std::int32_t partition,
             std::uint16_t decoy_material, std::uint16_t decoy_children) {
    const std::size_t at = out.size();
    out.resize(at + 32, 0);
    put(out, at + 12, decoy_material);
    put(out, at + 14, decoy_children);
    put(out, at + 24, material);
    put(out, at + 26, children);
    put(out, at + 28, partition);
}

raw::ClipBrush cube(std::uint32_t contents, std::array<std::uint32_t, 6> surface_flags) {
    raw::ClipBrush br;
    br.mins = {0, 0, 0};
    br.maxs = {16, 16, 16};
    br.contents = contents;
    for (std::size_t k = 0; k < 6; ++k) br.axial_words[6 + k] = surface_flags[k];
    return br;
}

raw::ClipMaterial clip_mat(std::string name, std::uint32_t surface_flags, std::uint32_t contents) {
    return {std::move(name), surface_flags, contents};
}

// The fixture map's zone with a clip map of the test's own.
struct ClipScene {
    iwtest::MemoryImages images = bo1test::bo1_fixture_images();
    zb::Options options;
    zb::BakeStats report{"mp_fixture"};
    zb::NoProgress progress;
    bz::Bo1Zone zone = load_zone();
    iw::IwTextureContext textures{images, 64};
    raw::ClipMap clip;
    std::vector<std::uint8_t> cmodels, verts, tri_indices, boxes;
    std::optional<b1::Bo1Records> records;
    b1::Bo1ClipMap view;
    std::string text;
    std::unique_ptr<b1::Bo1Build> b;

    static bz::Bo1Zone load_zone() {
        auto z = bo1test::load_bo1(bo1test::buffer_of(map_zone_bytes()));
        EXPECT_TRUE(z) << (z ? "" : z.error().to_string());
        return std::move(*z);
    }
    raw::GfxWorld& world() {
        for (auto& a : zone.assets)
            if (auto* r = std::get_if<bz::Record>(&a))
                if (auto* w = std::get_if<raw::GfxWorld>(r)) return *w;
        throw std::runtime_error("the fixture zone holds no world");
    }
    b1::Bo1Build& build(std::string entities = "", bool with_clip = true) {
        clip.submodels = cmodels;
        clip.verts = verts;
        clip.tri_indices = tri_indices;
        clip.aabb_trees = boxes;
        view = b1::bo1_clip_view(clip);
        auto r = b1::find_bo1_records(zone, "mp_fixture");
        EXPECT_TRUE(r);
        records = std::move(*r);
        b = std::make_unique<b1::Bo1Build>(options, report, progress, zone, records->world, textures);
        b->clip = with_clip ? &view : nullptr;
        text = std::move(entities);
        b->entity_text = text;
        b->entities = zb::parse_entity_lump(text);
        return *b;
    }
    bool has_note_starting(std::string_view start) const {
        return std::any_of(report.notes.begin(), report.notes.end(), [&](const std::string& n) { return n.starts_with(start); });
    }
    bool has_note(std::string_view text) const {
        return std::find(report.notes.begin(), report.notes.end(), text) != report.notes.end();
    }
    const zemt::symbols::SymbolSource& brush_source(std::size_t k) const {
        return b->symbols.sources.at(static_cast<std::size_t>(b->geometry.brush_sources.at(k)));
    }
    std::string_view symbol(std::uint32_t id) const { return b->symbols.strings.at(id); }
    std::uint32_t render_material(std::string_view name) {
        const auto asset = iw::find_zone_asset(zone, 6, name);
        EXPECT_TRUE(asset) << name;
        const auto binding = b1::Bo1Game::classify(*b, asset.value_or(0));
        EXPECT_TRUE(binding) << name;
        return binding ? binding->material : ~0u;
    }
};

// 2^61 - 1: 72 (N + 1) is 9 x 2^64, which wraps to 0.
constexpr const char* kWrappingModel = "*2305843009213693951";

}  // namespace

TEST(Bo1Collision, BrushValueLists) {
    // Materials: a nodraw tool, metal, bark; each of contents 0x1.
    struct Case {
        const char* name;
        std::uint32_t contents;
        std::array<std::uint32_t, 6> axial;
        std::vector<std::uint32_t> sides;
        std::uint64_t side_count;
        std::uint32_t sf, flags;
        const char* material;
        const char* label;
        zemt::ColliderKind kind;
    };
    const Case cases[] = {
        {"every word nodraw: the most frequent, nodraw", 0x1, {0x80, 0x80, 0x80, 0x80, 0x81, 0x81}, {0x81, 0x81, 0x81},
         3, 0x81, 0x10, "tool_nodraw", "surf default 0x81 contents 0x1", zemt::ColliderKind::Brush},
        {"nodraw axial words, four metal sides run past the list", 0x1, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
         {0xD00000, 0xD00000, 0xD00000, 0xD00000}, 99, 0xD00000, 0x2, "metal", "surf metal 0xd00000 contents 0x1",
         zemt::ColliderKind::Brush},
        {"equal counts: bit 31 first as signed", 0x1, {0x100000, 0x80D00000, 0x100000, 0x80D00000, 0x100000, 0x80D00000},
         {}, 0, 0x80D00000, 0x2, "tool_nodraw", "surf metal 0x80d00000 contents 0x1", zemt::ColliderKind::Brush},
        {"bark by count", 0x1, {0x100000, 0x100000, 0x100000, 0x100000, 0xD00000, 0xD00000}, {}, 0, 0x100000, 0x4,
         "bark", "surf bark 0x100000 contents 0x1", zemt::ColliderKind::Brush},
        {"player clip, no material by either word", 0x10000, {0x500000, 0x500000, 0x500000, 0x500000, 0x500000, 0x500000},
         {}, 0, 0x500000, 0x130, "", "surf concrete 0x500000 contents 0x10000", zemt::ColliderKind::Volume},
        {"a metal ladder", 0x1, {0xD00008, 0xD00008, 0xD00008, 0xD00008, 0xD00008, 0xD00008}, {}, 0, 0xD00008, 0x3,
         "tool_nodraw", "surf metal 0xd00008 contents 0x1", zemt::ColliderKind::Brush},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipScene s;
        s.clip.materials = {clip_mat("tool_nodraw", 0x80, 0x1), clip_mat("metal", 0xD00000, 0x1),
                            clip_mat("bark", 0x100000, 0x1)};
        raw::ClipBrush br = cube(c.contents, c.axial);
        br.first_side = 0;
        br.side_count = c.side_count;
        for (const std::uint32_t w : c.sides) s.clip.sides.push_back({{0, 0, 1}, 8, {c.contents, w}});
        s.clip.brushes = {br};
        m2::collision_stage(s.build());
        ASSERT_EQ(s.b->geometry.brushes.size(), 1u);
        const zb::IrBrush& collider = s.b->geometry.brushes[0];
        EXPECT_EQ(collider.flags, c.flags);
        EXPECT_EQ(collider.kind, c.kind);
        EXPECT_EQ(collider.planes.size(), 6u + c.sides.size());
        EXPECT_FALSE(collider.material);
        EXPECT_EQ(s.brush_source(0).surface_flags, c.sf);
        EXPECT_EQ(s.brush_source(0).contents_flags, c.contents);
        EXPECT_EQ(s.symbol(s.brush_source(0).name), c.material);
        EXPECT_EQ(s.symbol(s.brush_source(0).label), c.label);
        EXPECT_EQ(s.report.ladder_colliders, c.sf & 0x8 ? 1u : 0u);
    }
}

TEST(Bo1Collision, WaterMaterialIsTheClipMapsFirstWaterOne) {
    // The brush's words name the floor; the clip map's third material is its
    // first with contents bit 5 and gives the render material; without any,
    // the naming material does.
    for (const bool third_is_water : {true, false}) {
        SCOPED_TRACE(third_is_water ? "third material water" : "no water material");
        ClipScene s;
        s.clip.materials = {clip_mat("mc/floor", 0x500000, 0x1), clip_mat("mc/canopy", 0x100000, 0x1),
                            clip_mat("mc/wall_ua", 0x1400000, third_is_water ? 0x21u : 0x1u)};
        s.clip.brushes = {cube(0x20, {0x500000, 0x500000, 0x500000, 0x500000, 0x500000, 0x500000})};
        m2::collision_stage(s.build());
        ASSERT_EQ(s.b->geometry.brushes.size(), 1u);
        const zb::IrBrush& water = s.b->geometry.brushes[0];
        EXPECT_EQ(water.kind, zemt::ColliderKind::Volume);
        EXPECT_EQ(water.flags, 0x40u);
        EXPECT_EQ(s.symbol(s.brush_source(0).name), "mc/floor");
        ASSERT_TRUE(water.material);
        EXPECT_EQ(*water.material, s.render_material(third_is_water ? "mc/wall_ua" : "mc/floor"));
        EXPECT_NE(s.render_material("mc/wall_ua"), s.render_material("mc/floor"));
    }
}

TEST(Bo1Collision, BrushModelRecordsHurtVolumesAndScriptBrushModels) {
    ClipScene s;
    s.clip.materials = {clip_mat("metal", 0xD00000, 0x1)};
    s.clip.brushes = {cube(0x1, {0xD00000, 0xD00000, 0xD00000, 0xD00000, 0xD00000, 0xD00000}),
                      cube(0x1, {0xD00000, 0xD00000, 0xD00000, 0xD00000, 0xD00000, 0xD00000})};
    // Node 0 holds the world's brush 0, node 1 brush 1, node 2 nothing.
    s.clip.leaf_brush_nodes.resize(3);
    s.clip.leaf_brush_nodes[0].brushes = {0};
    s.clip.leaf_brush_nodes[1].brushes = {1};
    add_cmodel(s.cmodels, {0, 0, 0}, {512, 512, 256}, 0);
    add_cmodel(s.cmodels, {0, 0, 0}, {16, 16, 16}, 1);
    add_cmodel(s.cmodels, {0, 0, 0}, {32, 16, 8}, 2);
    const std::string hurts = fmt::format(
        "{{ \"classname\" \"trigger_hurt\" \"targetname\" \"lava\" \"model\" \"*1\" }}\n"
        "{{ \"classname\" \"trigger_hurt\" \"model\" \"*2\" \"origin\" \"100 0 0\" }}\n"
        "{{ \"classname\" \"trigger_hurt\" \"model\" \"?2\" }}\n"
        "{{ \"classname\" \"trigger_hurt\" \"model\" \"{}\" }}\n"
        "{{ \"classname\" \"trigger_hurt\" \"model\" \"*3\" }}\n",
        kWrappingModel);
    {
        SCOPED_TRACE("brush model 1 held back, its brush a hurt volume");
        m2::collision_stage(s.build(hurts));
        ASSERT_EQ(s.b->geometry.brushes.size(), 1u);
        EXPECT_EQ(s.brush_source(0).index, 0u);
        const auto& v = s.b->out.hurt_volumes;
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].name, "trigger_hurt lava");
        // Brush 1's cube, an axis box, kept as its box.
        EXPECT_EQ(v[0].lo, (zemt::Vec3{0, 0, -16}));
        EXPECT_EQ(v[0].hi, (zemt::Vec3{16, 16, 0}));
        // Record 2's box moved by the origin, in level axes (x, z, -y).
        EXPECT_EQ(v[1].lo, (zemt::Vec3{100, 0, -16}));
        EXPECT_EQ(v[1].hi, (zemt::Vec3{132, 8, 0}));
        EXPECT_TRUE(s.has_note("trigger_hurt *2: no brushes, cmodel bounds used"));
        EXPECT_FALSE(s.has_note_starting("trigger_hurt ?"));
        // "?2" names no trigger model here; the wrapping number and *3 lie past the three records.
        EXPECT_EQ(s.report.dropped_entities.at("trigger_hurt (no brush model)"), 1u);
        EXPECT_EQ(s.report.dropped_entities.at("trigger_hurt (no volume)"), 2u);
    }
    {
        SCOPED_TRACE("a script brush model keeps brush 1 at its origin");
        ClipScene t;
        t.clip = s.clip;
        t.cmodels = s.cmodels;
        m2::collision_stage(t.build("{ \"classname\" \"script_brushmodel\" \"model\" \"*1\" \"origin\" \"100 0 0\" }"));
        ASSERT_EQ(t.b->geometry.brushes.size(), 2u);
        EXPECT_EQ(t.b->geometry.brushes[1].planes[1], (zb::IrPlane{{1, 0, 0}, 116}));
        EXPECT_EQ(t.brush_source(1).entity, 0u);
        EXPECT_TRUE(t.has_note("1 script brush models keep their collision"));
    }
}

TEST(Bo1Collision, TrianglesIndexedAsTheyStand) {
    ClipScene s;
    s.clip.materials = {clip_mat("tool_nodraw", 0x80, 0x1), clip_mat("metal", 0xD00000, 0x1)};
    // Four vertices of a quad; triangle 2's last corner is 4, the vertex count.
    for (const Vec3f& p : {Vec3f{0, 0, 0}, Vec3f{64, 0, 0}, Vec3f{64, 64, 0}, Vec3f{0, 64, 0}}) {
        s.verts.resize(s.verts.size() + 12);
        put_f32s(s.verts, s.verts.size() - 12, p);
    }
    for (const std::uint16_t i : {0, 1, 2, 0, 2, 3, 0, 3, 4}) {
        s.tri_indices.resize(s.tri_indices.size() + 2);
        put(s.tri_indices, s.tri_indices.size() - 2, i);
    }
    // Partition 0 from triangle -1 (read as 0), three triangles; partition 1
    // names triangle 1 again.
    s.clip.partitions = {{0xFFFFFFFFu, 3, 0}, {1, 1, 0}};
    // An inner box whose bytes at 12 and 14 would read as a leaf of
    // material 0 in the other layout, then partition 0's leaf of material 1.
    add_box(s.boxes, 0, 2, 0, 0, 0);
    add_box(s.boxes, 1, 0, 0, 0, 4);
    m2::collision_stage(s.build());
    const m2::CollisionTriangles found = m2::collision_triangle_groups<b1::Bo1Game>(s.view);
    using Tri = std::array<std::uint64_t, 3>;
    ASSERT_EQ(found.groups.size(), 1u);
    ASSERT_EQ(found.groups.count(1), 1u);
    EXPECT_EQ(found.groups.at(1), (std::vector<Tri>{{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(found.dropped, 0u);
    EXPECT_FALSE(s.has_note_starting("1 collision triangles"));
    const auto patch = std::find_if(s.b->symbols.sources.begin(), s.b->symbols.sources.end(),
                                    [](const auto& src) { return src.kind == zemt::symbols::SourceKind::Patch; });
    ASSERT_NE(patch, s.b->symbols.sources.end());
    EXPECT_EQ(s.symbol(patch->name), "metal");
    EXPECT_EQ(s.symbol(patch->label), "surf metal 0xd00000");
}

TEST(Bo1Collision, NoClipMapNoColliders) {
    ClipScene s;
    m2::collision_stage(s.build("{ \"classname\" \"trigger_hurt\" \"model\" \"*1\" }", false));
    EXPECT_TRUE(s.b->geometry.brushes.empty());
    EXPECT_TRUE(s.b->out.hurt_volumes.empty());
    EXPECT_TRUE(s.report.dropped_entities.empty());
}

TEST(Bo1Entities, BrushModelSitesSunAndSky) {
    ClipScene s;
    add_cmodel(s.cmodels, {0, 0, 0}, {512, 512, 256}, 0);
    add_cmodel(s.cmodels, {0, 0, 0}, {16, 16, 16}, 0);
    add_cmodel(s.cmodels, {0, 0, 0}, {32, 16, 8}, 0);
    raw::GfxImage sky;
    sky.name = "skybox_dusk_ft";
    s.zone.assets.emplace_back(bz::Record{sky});
    s.world().sky_image = static_cast<std::uint32_t>(s.zone.assets.size() - 1);
    const auto site = [](const char* label, const char* rest) {
        return fmt::format(
            "{{ \"classname\" \"trigger_use\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"{}\" {} }}\n",
            label, rest);
    };
    const std::string text =
        "{ \"classname\" \"worldspawn\" \"sundirection\" \"-45 90 0\" \"suncolor\" \"2 1 0\" \"sunlight\" \"1.5\" "
        "\"ambient\" \"0.5\" \"diffusefraction\" \"0.25\" }\n"
        "{ \"classname\" \"mp_dm_spawn\" \"origin\" \"1 2 3\" }\n"
        "{ \"classname\" \"script_model\" \"model\" \"zemt_tree\" \"origin\" \"0 0 100\" }\n" +
        site("_a", "\"model\" \"*2\" \"origin\" \"100 0 0\"") + site("_b", "\"model\" \"*+2\"") +
        site("_c", "\"model\" \"?2\"") + site("_d", fmt::format("\"model\" \"{}\"", kWrappingModel).c_str()) +
        site("_e", "\"model\" \"*3\"") + site("_f", "\"model\" \"*2\" \"radius\" \"8\"");
    b1::Bo1Build& b = s.build(text);
    m2::lightmaps_stage(b);
    const std::uint64_t props = s.report.props;
    m2::entities_stage(b);
    EXPECT_EQ(s.report.props - props, 1u) << "the script model is placed";
    ASSERT_EQ(b.out.spawns.size(), 1u);
    ASSERT_EQ(b.out.sites.size(), 6u);
    const auto box = [&](std::size_t k) { return std::pair{b.out.sites[k].lo, b.out.sites[k].hi}; };
    using Box = std::pair<zemt::Vec3, zemt::Vec3>;
    // Brush model 2's record box moved by the origin, in level axes (x, z, -y).
    EXPECT_EQ(box(0), (Box{{100, 0, -16}, {132, 8, 0}}));
    EXPECT_EQ(box(1), (Box{{0, 0, -16}, {32, 8, 0}}));
    // No trigger models; past the records (the wrapping number too): the default box.
    const Box fallback{{-64, 0, -64}, {64, 72, 64}};
    EXPECT_EQ(box(2), fallback);
    EXPECT_EQ(box(3), fallback);
    EXPECT_EQ(box(4), fallback);
    // A radius above 1 comes first.
    EXPECT_EQ(box(5), (Box{{-8, 0, -8}, {8, 128, 8}}));
    // The worldspawn's sun (0.75, 0.375, 0) at 1/16: its colour normalised,
    // its intensity one sixteenth.
    ASSERT_TRUE(b.out.sun);
    EXPECT_EQ(b.out.sun->intensity, 0.046875f);
    EXPECT_EQ(b.out.sun->color, (zemt::Vec3{1, 0.5f, 0}));
    EXPECT_NEAR(b.out.sun->dir.y, 0.70710677f, 1e-6f);
    EXPECT_NEAR(b.out.sun->dir.z, -0.70710677f, 1e-6f);
    EXPECT_EQ(b.out.sky, std::optional<std::string>("skybox_dusk"));
    EXPECT_EQ(b.out.cloud_height, 512.0f);
}

TEST(Bo1Entities, SkySlotThatNamesNoImage) {
    for (const bool model : {true, false}) {
        SCOPED_TRACE(model ? "the slot names a model" : "the slot is empty");
        ClipScene s;
        s.world().sky_image = model ? iw::find_zone_asset(s.zone, 5, "zemt_tree") : std::nullopt;
        EXPECT_EQ(s.world().sky_image.has_value(), model);
        b1::Bo1Build& b = s.build("{ \"classname\" \"mp_dm_spawn\" \"origin\" \"1 2 3\" }\n");
        m2::entities_stage(b);
        EXPECT_FALSE(b.out.sky);
        EXPECT_FALSE(b.out.sun) << "no sun statement: no lighting sun";
    }
}
