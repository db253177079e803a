// The Call of Duty 4 stages after the lightmaps, each run on the fixture
// map's zones with records changed per case: model placement and its baked
// light, the vertex budget and its order, the models' collision hulls, the
// clip map's brushes, hurt volumes and patches, and the entities stage's
// spawns, script models, sites and sun.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/iw/stages_late.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"
#include "zemt-bake/tests/iw_collision_triangles.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace z4 = zemt::bake::cod4::zone;
namespace c4 = zemt::bake::cod4;
namespace zb = zemt::bake;
using zb::Vec3f;

struct QuietProgress final : zb::StageProgress {
    void report(std::string_view, float) override {}
};

struct NoImages final : iw::IwImageSource {
    std::optional<std::vector<std::byte>> load_iw_image(std::string_view) override { return std::nullopt; }
    std::vector<std::string> list_images() override { return {}; }
};

template <class T>
const T* first_of(const z4::Cod4Zone& zone) {
    for (const z4::Asset& a : zone.assets)
        if (const auto* r = std::get_if<z4::Record>(&a))
            if (const auto* t = std::get_if<T>(r)) return t;
    return nullptr;
}

z4::Cod4Zone load_fixture_zones() {
    auto common = iw::load_zone<z4::Iw3Game>(std::make_shared<const std::vector<std::uint8_t>>(cod4test::cod4_common_zone()),
                                             std::nullopt, false, {});
    EXPECT_TRUE(common) << common.error().to_string();
    auto zone = iw::load_zone<z4::Iw3Game>(std::make_shared<const std::vector<std::uint8_t>>(cod4test::cod4_map_zone()),
                                           std::move(*common), false, {});
    EXPECT_TRUE(zone) << zone.error().to_string();
    return std::move(*zone);
}

// The fixture map loaded, its world and clip map copied so that a case can
// change them, and the builder's state over them.
struct Stages {
    NoImages images;
    zb::Options options;
    zb::BakeStats report{"mp_zemt_cod4"};
    QuietProgress progress;
    z4::Cod4Zone zone = load_fixture_zones();
    z4::raw::GfxWorld world = *first_of<z4::raw::GfxWorld>(zone);
    z4::raw::ClipMap clip = *first_of<z4::raw::ClipMap>(zone);
    iw::IwTextureContext textures{images, 64};
    zb::IrScene scene;
    std::unique_ptr<c4::Cod4Build> b;

    Stages() { reset(); }
    // A fresh build over the current world and clip map.
    void reset() {
        report = zb::BakeStats("mp_zemt_cod4");
        scene = {};
        b.reset(new c4::Cod4Build{options, report, progress, zone, world, textures});
        b->clip = &clip;
        b->light.sun_direction = {0, 0, 1};
        b->light.sun_colour = {1, 1, 1};
    }
    // The entities stage, its spawns, sites and sun taken into `scene`.
    void run_entities() {
        iw::stages::entities_stage(*b);
        scene = std::exchange(b->out, {});
    }
    void entities(std::string text) {
        entity_text = std::move(text);
        b->entity_text = entity_text;
        b->entities = zb::parse_entity_lump(entity_text);
    }
    std::uint32_t asset(std::string_view name, std::uint8_t type = 3) const { return *iw::find_zone_asset(zone, type, name); }
    const z4::raw::XModel& model(std::string_view name) const { return model_at(asset(name)); }
    const z4::raw::XModel& model_at(std::uint32_t index) const { return *iw::zone_record<z4::raw::XModel>(zone, index); }
    std::string entity_text;
};

iw::ModelPlacement identity_at(Vec3f origin, float scale = 1.0f) {
    return {origin, {1, 0, 0, 0, 1, 0, 0, 0, 1}, scale};
}

// A model's surfaces placed through the shared stages, the model seen as
// the pillar's asset.
std::uint64_t place(Stages& s, const z4::raw::XModel& m, const iw::ModelPlacement& at, std::uint64_t index,
                    std::optional<std::uint32_t> entity, std::uint64_t lod, const c4::ModelLighting& lighting) {
    return iw::stages::model_meshes(*s.b, c4::cod4_model_view(m, s.asset("zemt_pillar")), at, index, entity, lod, lighting,
                                    false);
}

// A model's collision placed through the shared stages.
std::uint64_t place_collision(Stages& s, const z4::raw::XModel& m, std::uint32_t asset, const iw::ModelPlacement& at,
                              std::uint64_t index) {
    return iw::stages::model_colliders(*s.b, c4::cod4_model_view(m, asset), at, index, std::nullopt);
}

// One 32-byte model vertex.
void model_vertex(std::vector<std::uint8_t>& out, Vec3f p, std::array<std::uint8_t, 4> bgra, Vec3f n) {
    const std::size_t at = out.size();
    out.resize(at + 32);
    std::memcpy(out.data() + at, p.data(), 12);
    std::memcpy(out.data() + at + 16, bgra.data(), 4);
    const auto packed = cod4test::packed_unit(n[0], n[1], n[2]);
    std::memcpy(out.data() + at + 24, packed.data(), 4);
}

// A model of one surface on bone "root" with the given vertex and triangle
// bytes, drawn with the pillar's material.
z4::raw::XModel one_surface_model(const Stages& s, std::span<const std::uint8_t> verts, std::span<const std::uint8_t> tris) {
    z4::raw::XModel m;
    m.name = "zemt_test";
    m.bone_names = {"root"};
    m.lods = {{100.0f, 1, 0}};
    z4::raw::ModelSurface surface;
    surface.rigid_runs = {{0, 3, 0, 1}};
    surface.vertices = verts;
    surface.triangles = tris;
    surface.vertex_count = static_cast<std::uint16_t>(verts.size() / 32);
    m.surfaces = {surface};
    m.materials = {s.model("zemt_pillar").materials.at(0)};
    m.mins = {0, 0, 0};
    m.maxs = {1, 1, 1};
    return m;
}

TEST(Cod4Props, HalfPairs) {
    EXPECT_EQ(c4::unpack_half2(0x3C000000), (std::array<float, 2>{1.0f, 0.0f}));
    EXPECT_EQ(c4::unpack_half2(0x00003C00), (std::array<float, 2>{0.0f, 1.0f}));
    EXPECT_EQ(c4::unpack_half2(0x7C00FC00), (std::array<float, 2>{INFINITY, -INFINITY}));
    EXPECT_TRUE(std::isnan(c4::unpack_half2(0x7E000000)[0]));
    EXPECT_EQ(c4::unpack_half2(0x00010000)[0], std::ldexp(1.0f, -24));  // the smallest subnormal
}

TEST(Cod4Props, DamageBonesLevelsOfDetailAndBakedLight) {
    Stages s;
    // Bones whose lowered names end in a damage word are left out.
    struct Case {
        std::string bone;
        std::uint64_t placed;
    };
    for (const Case& c : {Case{"pillar_destroyed", 0}, Case{"Pillar_D", 0}, Case{"pillar_DMG", 0}, Case{"pillar_door", 1},
                          Case{"", 1}}) {
        z4::raw::XModel m = s.model("zemt_pillar");
        m.bone_names = {c.bone};
        EXPECT_EQ(place(s, m, identity_at({0, 0, 0}), 0, std::nullopt, 0, {}), c.placed)
            << c.bone;
    }
    // lod 1 of a model of one level of detail is level 0; a first surface
    // past the surfaces is an empty range.
    z4::raw::XModel m = s.model("zemt_pillar");
    EXPECT_EQ(place(s, m, identity_at({0, 0, 0}), 0, std::nullopt, 1, {}), 1u);
    m.lods[0].first_surface = 5;
    EXPECT_EQ(iw::stages::model_surface_range<c4::Cod4Game>(c4::cod4_model_view(m, 0), 0), (std::pair<std::size_t, std::size_t>{1, 1}));
    EXPECT_EQ(place(s, m, identity_at({0, 0, 0}), 0, std::nullopt, 0, {}), 0u);

    // A lit vertex (255, 255, 255, 10) facing a white sun fully, no ambient:
    // white and opaque. One of (200, 100, 0) takes its own share of the sun.
    std::vector<std::uint8_t> verts;
    model_vertex(verts, {0, 0, 0}, {255, 255, 255, 10}, {0, 0, 1});
    model_vertex(verts, {1, 0, 0}, {0, 100, 200, 255}, {0, 0, 1});
    model_vertex(verts, {0, 1, 0}, {255, 255, 255, 10}, {0, 0, 1});
    const std::vector<std::uint8_t> tris = {0, 0, 1, 0, 2, 0};
    const z4::raw::XModel lit = one_surface_model(s, verts, tris);
    const std::size_t before = s.b->geometry.faces.size();
    c4::ModelLighting none{Vec3f{0, 0, 0}, 0};
    ASSERT_EQ(place(s, lit, identity_at({10, 20, 30}, 2), 7, 3, 0, none), 1u);
    const zb::IrFace& face = s.b->geometry.faces.at(before);
    EXPECT_EQ(face.vertices[0].color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(face.vertices[1].color, (std::array<std::uint8_t, 4>{200, 100, 0, 255}));
    EXPECT_EQ(face.vertices[1].position, (Vec3f{12, 20, 30}));  // origin + scale x position
    EXPECT_EQ(face.lightmap_mode, zb::kLightmapFullbright);
    const auto& src = s.b->symbols.sources.at(static_cast<std::size_t>(s.b->geometry.face_sources.at(before)));
    EXPECT_EQ(src.kind, zemt::symbols::SourceKind::Prop);
    EXPECT_EQ(src.index, 7u);
    EXPECT_EQ(src.sub, 0u);
    EXPECT_EQ(src.entity, 3u);
    EXPECT_EQ(s.b->symbols.strings.at(src.name), "zemt_test");
    // Sun mode 1: the sun does not reach it, only the (zero) tint lights it.
    c4::ModelLighting shaded{Vec3f{0, 0, 0}, 1};
    ASSERT_EQ(place(s, lit, identity_at({0, 0, 0}), 7, std::nullopt, 0, shaded), 1u);
    EXPECT_EQ(s.b->geometry.faces.back().vertices[0].color, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    // An index past the vertices drops the surface.
    const std::vector<std::uint8_t> bad = {0, 0, 1, 0, 3, 0};
    EXPECT_EQ(place(s, one_surface_model(s, verts, bad), identity_at({0, 0, 0}), 0, std::nullopt, 0, none),
              0u);
}

// A prop whose centre lies on a light grid cell is lit by that cell: the
// fixture's cell at the game origin holds colour set 0, (160, 120, 90) in
// every direction, unpacked as 2 x byte / 255. Each channel is
// (S x C + A) x c / 255 with the sun term S, white sun C, the grid's A.
TEST(Cod4Props, BakedColourFromTheGridLattice) {
    Stages s;
    s.b->light.world = &s.world;
    std::vector<std::uint8_t> verts;
    model_vertex(verts, {0, 0, 0}, {50, 200, 100, 7}, {0, 0, 1});  // blue, green, red, alpha
    model_vertex(verts, {1, 0, 0}, {255, 255, 255, 255}, {0, 0, 1});
    model_vertex(verts, {0, 1, 0}, {50, 200, 100, 7}, {0, 0, 1});
    const std::vector<std::uint8_t> tris = {0, 0, 1, 0, 2, 0};
    z4::raw::XModel m = one_surface_model(s, verts, tris);
    m.mins = m.maxs = {0, 0, 0};
    struct Case {
        std::uint8_t sun_mode;
        std::array<std::uint8_t, 4> coloured, white;
    };
    // Sun mode 0 (facing the sun): 100 + 125.49, 200 + 188.24 past 1, 50 + 35.29;
    // mode 1: the grid alone, 125.49, 188.24, 35.29; white: 320 (past 1), 240, 180.
    for (const Case& c : {Case{0, {225, 255, 85, 255}, {255, 255, 255, 255}}, Case{1, {125, 188, 35, 255}, {255, 240, 180, 255}}}) {
        const std::size_t before = s.b->geometry.faces.size();
        ASSERT_EQ(place(s, m, identity_at({0, 0, 0}), 0, std::nullopt, 0, {std::nullopt, c.sun_mode}),
                  1u);
        const zb::IrFace& face = s.b->geometry.faces.at(before);
        EXPECT_EQ(face.vertices.at(0).color, c.coloured) << int(c.sun_mode);
        EXPECT_EQ(face.vertices.at(1).color, c.white) << int(c.sun_mode);
    }
    EXPECT_EQ(s.b->models.lit_by_grid, 2u);
    EXPECT_EQ(s.b->models.lit_by_floor, 0u);
}

// A model whose first level of detail draws an empty surface and whose
// second draws the next one: lod 0 places nothing, lod 1 and any lod past
// the last place the second surface with its own material.
TEST(Cod4Props, SurfacesOfASecondLevelOfDetail) {
    Stages s;
    std::vector<std::uint8_t> verts;
    model_vertex(verts, {0, 0, 0}, {255, 255, 255, 255}, {0, 0, 1});
    model_vertex(verts, {4, 0, 0}, {255, 255, 255, 255}, {0, 0, 1});
    model_vertex(verts, {0, 4, 0}, {255, 255, 255, 255}, {0, 0, 1});
    const std::vector<std::uint8_t> tris = {0, 0, 1, 0, 2, 0};
    z4::raw::XModel m = one_surface_model(s, verts, tris);
    z4::raw::ModelSurface empty;
    empty.rigid_runs = {{0, 0, 0, 1}};
    m.surfaces.insert(m.surfaces.begin(), empty);
    m.materials.insert(m.materials.begin(), std::nullopt);
    m.lods = {{100.0f, 1, 0}, {400.0f, 1, 1}};
    EXPECT_EQ(place(s, m, identity_at({0, 0, 0}), 9, std::nullopt, 0, {}), 0u);
    for (std::uint32_t lod : {1u, 5u}) {
        const std::size_t before = s.b->geometry.faces.size();
        ASSERT_EQ(place(s, m, identity_at({0, 0, 0}), 9, std::nullopt, lod, {}), 1u) << lod;
        const zb::IrFace& face = s.b->geometry.faces.at(before);
        EXPECT_EQ(face.vertices.at(1).position, (Vec3f{4, 0, 0}));
        const auto& src = s.b->symbols.sources.at(static_cast<std::size_t>(s.b->geometry.face_sources.at(before)));
        EXPECT_EQ(src.index, 9u);
        EXPECT_EQ(src.sub, 0u);  // counted from the level's first surface
    }
}

// A model of the given cost (its one surface's vertex count) and size, kept
// in the zone as a record of its own.
std::uint32_t costed_model(Stages& s, const std::string& name, std::uint16_t cost, float size) {
    z4::raw::XModel m;
    m.name = name;
    m.lods = {{100.0f, 1, 0}};
    z4::raw::ModelSurface surface;
    surface.vertex_count = cost;
    m.surfaces = {surface};
    m.maxs = {size, size, size};
    s.zone.assets.emplace_back(z4::Record(std::move(m)));
    return static_cast<std::uint32_t>(s.zone.assets.size() - 1);
}

z4::raw::WorldStaticModel static_at(std::uint32_t model, float scale = 1.0f) {
    z4::raw::WorldStaticModel m;
    m.model = model;
    m.axis = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    m.scale = scale;
    return m;
}

TEST(Cod4Models, BudgetOrderAndCounts) {
    Stages s;
    s.clip.static_models.clear();
    s.clip.dyn_ents = {};
    s.world.static_model_info = {};
    // Three of 6,000 vertices and one of 3,000 under a budget of 10,000: the
    // first in order goes in, the next two are refused without using the
    // budget up, and the smaller one still fits.
    const std::uint32_t a = costed_model(s, "a", 6000, 600), bb = costed_model(s, "b", 6000, 500),
                        c = costed_model(s, "c", 6000, 400), d = costed_model(s, "d", 3000, 10);
    s.world.static_models = {static_at(c), static_at(a), static_at(bb), static_at(d), static_at(a, NAN)};
    s.options.prop_budget = 10000;
    s.reset();
    iw::stages::models_stage(*s.b);
    EXPECT_EQ(s.report.props_left_out, 3u);  // b, c and the second a
    EXPECT_EQ(s.report.props_left_out_solid, 0u);
    EXPECT_EQ(s.report.prop_models, 2u);  // a and d
    EXPECT_EQ(s.report.props, 0u);        // the costed models have no vertex data to draw
    // No budget: everything is placed; two placements of one model are one model.
    s.options.prop_budget = 0;
    s.reset();
    iw::stages::models_stage(*s.b);
    EXPECT_EQ(s.report.props_left_out, 0u);
    EXPECT_EQ(s.report.prop_models, 4u);
    // A model the clip map lists outranks a larger one.
    s.world.static_models = {static_at(a), static_at(c)};
    s.clip.static_models = {{.model = c, .inv_axis = {1, 0, 0, 0, 1, 0, 0, 0, 1}}};
    s.options.prop_budget = 6000;
    s.reset();
    iw::stages::models_stage(*s.b);
    EXPECT_EQ(s.report.props_left_out, 1u);
    EXPECT_EQ(s.report.props_left_out_solid, 0u);  // a, not c, was left out
    EXPECT_EQ(s.report.clipmap_models, 1u);
    // A static model whose model is another zone's placeholder is named once.
    const std::uint32_t missing = s.asset("zemt_barrel");
    z4::raw::WorldStaticModel foreign = static_at(missing);
    s.zone.assets.emplace_back(iw::ReferencePlaceholder{3, "zemt_elsewhere"});
    foreign.model = static_cast<std::uint32_t>(s.zone.assets.size() - 1);
    s.world.static_models = {foreign, foreign};
    s.clip.static_models.clear();
    s.options.prop_budget = 0;
    s.reset();
    iw::stages::models_stage(*s.b);
    EXPECT_EQ(s.report.unresolved_models, std::vector<std::string>{"zemt_elsewhere"});
}

TEST(Cod4Models, DynamicEntitiesAndClipMapModels) {
    Stages s;
    // 100 static models without a model; the entry t = 3 of the second list
    // has the source index 100 + 65536 + 3, and a zero quaternion leaves it
    // unrotated.
    s.world.static_models.assign(100, z4::raw::WorldStaticModel{});
    const std::uint32_t pillar = s.asset("zemt_pillar");
    s.clip.dyn_ents[0].clear();
    s.clip.dyn_ents[1].assign(4, z4::raw::ClipDynEntity{});
    s.clip.dyn_ents[1][3].model = pillar;
    s.clip.dyn_ents[1][3].origin = {100, 0, 0};
    s.clip.dyn_ents[1][3].strength = 30;
    s.clip.static_models.clear();
    s.reset();
    iw::stages::models_stage(*s.b);
    ASSERT_EQ(s.b->geometry.faces.size(), 1u);
    const auto& src = s.b->symbols.sources.at(static_cast<std::size_t>(s.b->geometry.face_sources.at(0)));
    EXPECT_EQ(src.index, 65639u);
    const z4::raw::XModel& m = s.model("zemt_pillar");
    const zb::IrVertex& v = s.b->geometry.faces[0].vertices[0];
    float first[3];
    std::memcpy(first, m.surfaces[0].vertices.data(), 12);
    EXPECT_EQ(v.position, (Vec3f{first[0] + 100, first[1], first[2]}));
    EXPECT_EQ(s.report.props, 1u);
    ASSERT_EQ(s.b->breakables.size(), 1u);
    EXPECT_EQ(s.b->breakables[0].health, 30u);
    EXPECT_NE(std::find(s.report.notes.begin(), s.report.notes.end(), "1 dynamic entities placed as props"), s.report.notes.end());
    // The dynamic prop's collision: one box hull from the pillar's collision.
    ASSERT_EQ(s.b->geometry.mesh_hulls.size(), 1u);
    EXPECT_EQ(s.b->geometry.mesh_hulls[0].kind, zemt::ColliderKind::Prop);

    // Clip-map static models: another zone's, one without a usable axis, one
    // landing away from its bounds (still solid), one in place.
    s.world.static_models.clear();
    s.clip.dyn_ents = {};
    const std::array<float, 9> unit = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    s.zone.assets.emplace_back(iw::ReferencePlaceholder{3, "zemt_elsewhere"});
    const auto foreign = static_cast<std::uint32_t>(s.zone.assets.size() - 1);
    s.clip.static_models = {{.model = foreign, .inv_axis = unit},
                            {.model = pillar, .inv_axis = {}},
                            {.model = pillar, .origin = {0, 0, 0}, .inv_axis = unit, .mins = {500, 500, 0}, .maxs = {516, 516, 128}},
                            {.model = pillar, .origin = {0, 0, 0}, .inv_axis = unit, .mins = {-8, -8, 0}, .maxs = {8, 8, 128}},
                            {}};
    s.reset();
    iw::stages::models_stage(*s.b);
    EXPECT_EQ(s.report.clipmap_models, 5u);
    EXPECT_EQ(s.report.clipmap_models_solid, 2u);
    EXPECT_NE(std::find(s.report.notes.begin(), s.report.notes.end(),
                        "static model collision: 1 models from another zone, 1 with no usable axis, 1 landing away from "
                        "the bounds the clipmap gives them"),
              s.report.notes.end());
    // The pillar's hulls were built once: one source per placement, one entry in the cache.
    EXPECT_EQ(s.b->models.hulls.size(), 1u);
    EXPECT_EQ(s.b->geometry.mesh_hulls.size(), 2u);
}

using iwtest::box_triangles;
using iwtest::plane_form;

z4::raw::ModelCollisionSurface collision_surface(std::span<const std::uint8_t> tris, Vec3f lo, Vec3f hi,
                                                 std::uint32_t surface_type = 0) {
    z4::raw::ModelCollisionSurface c;
    c.triangles = tris;
    c.mins = lo;
    c.maxs = hi;
    c.contents = 1;
    c.surface_flags = surface_type << 20;
    return c;
}

TEST(Cod4ModelCollision, SurfacesPiecesAndHulls) {
    Stages s;
    const std::uint32_t asset = s.asset("zemt_pillar");
    auto hulls_of = [&](std::vector<z4::raw::ModelCollisionSurface> surfaces, const iw::ModelPlacement& at) {
        s.reset();
        z4::raw::XModel m = s.model("zemt_pillar");
        m.collision_surfaces = std::move(surfaces);
        place_collision(s, m, asset, at, 0);
        return s.b->geometry.mesh_hulls;
    };
    // A box 2 thick and 100 long is one convex hull of its eight corners.
    const auto thin = plane_form(box_triangles({0, 0, 0}, {100, 2, 50}));
    auto one = hulls_of({collision_surface(thin, {0, 0, 0}, {100, 2, 50})}, identity_at({0, 0, 0}));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].points.size(), 8u);
    EXPECT_EQ(one[0].faces.size(), 6u);
    EXPECT_EQ(one[0].kind, zemt::ColliderKind::Prop);
    EXPECT_EQ(s.b->models.tris_rebuilt, 12u);
    EXPECT_EQ(s.b->symbols.strings.at(s.b->symbols.sources.back().name), "zemt_pillar collision");
    // The same key twice: the second surface is passed over.
    EXPECT_EQ(hulls_of({collision_surface(thin, {0, 0, 0}, {100, 2, 50}), collision_surface(thin, {0, 0, 0}, {100, 2, 50})},
                       identity_at({0, 0, 0}))
                  .size(),
              1u);
    // A mirrored placement reverses every face.
    auto mirrored = hulls_of({collision_surface(thin, {0, 0, 0}, {100, 2, 50})}, {{0, 0, 0}, {-1, 0, 0, 0, 1, 0, 0, 0, 1}, 1});
    ASSERT_EQ(mirrored.size(), 1u);
    for (std::size_t f = 0; f < one[0].faces.size(); ++f) {
        std::vector<std::uint32_t> back(one[0].faces[f].rbegin(), one[0].faces[f].rend());
        EXPECT_EQ(mirrored[0].faces[f], back);
    }
    EXPECT_EQ(mirrored[0].points[1][0], -one[0].points[1][0]);
    // 400 units long: past a single hull, through the mesh hulls.
    const auto longer = plane_form(box_triangles({0, 0, 0}, {400, 20, 20}));
    EXPECT_GT(hulls_of({collision_surface(longer, {0, 0, 0}, {400, 20, 20})}, identity_at({0, 0, 0})).size(), 1u);
    // An L of two boxes is far from its hull: through the mesh hulls.
    auto l_shape = box_triangles({0, 0, 0}, {100, 10, 10});
    for (const auto& t : box_triangles({0, 10, 0}, {10, 100, 10})) l_shape.push_back(t);
    const auto l_bytes = plane_form(l_shape);
    EXPECT_GT(hulls_of({collision_surface(l_bytes, {0, 0, 0}, {100, 100, 10})}, identity_at({0, 0, 0})).size(), 1u);
    // Grass alone: nothing, counted once however often the model is placed.
    s.reset();
    z4::raw::XModel grassy = s.model("zemt_pillar");
    grassy.collision_surfaces = {collision_surface(thin, {0, 0, 0}, {100, 2, 50}, 10)};
    EXPECT_EQ(place_collision(s, grassy, asset, identity_at({0, 0, 0}), 0), 0u);
    EXPECT_EQ(place_collision(s, grassy, asset, identity_at({5, 0, 0}), 1), 0u);
    EXPECT_EQ(s.b->models.foliage_left_non_solid, 1u);
    EXPECT_TRUE(s.b->symbols.sources.empty());
    // A triangle whose svec and tvec are parallel is rejected, the others kept.
    std::vector<std::uint8_t> broken = thin;
    std::memcpy(broken.data() + 32, broken.data() + 16, 16);
    auto kept = hulls_of({collision_surface(broken, {0, 0, 0}, {100, 2, 50})}, identity_at({0, 0, 0}));
    EXPECT_EQ(s.b->models.tris_rejected, 1u);
    EXPECT_EQ(s.b->models.tris_rebuilt, 11u);
    EXPECT_EQ(kept.size(), 1u);
}

// Two models the zone does not find by name (a name with a comma is
// indexed without it) each keep the hulls of their own collision under
// their own asset index.
TEST(Cod4ModelCollision, ModelsNotFoundByNameKeepTheirOwnHulls) {
    Stages s;
    const z4::raw::XModel pillar = s.model("zemt_pillar");
    const auto thin = plane_form(box_triangles({0, 0, 0}, {100, 2, 50}));
    const auto cube = plane_form(box_triangles({0, 0, 0}, {60, 60, 60}));
    std::vector<std::uint32_t> assets;
    // The surfaces' triangles stay in `thin` and `cube`.
    for (const auto& [name, tris, maxs] : {std::tuple{"zemt,thin", &thin, Vec3f{100, 2, 50}},
                                           std::tuple{"zemt,cube", &cube, Vec3f{60, 60, 60}}}) {
        z4::raw::XModel m = pillar;
        m.name = name;
        m.collision_surfaces = {collision_surface(*tris, {0, 0, 0}, maxs)};
        s.zone.assets.emplace_back(z4::Record(std::move(m)));
        assets.push_back(static_cast<std::uint32_t>(s.zone.assets.size() - 1));
    }
    s.reset();
    for (std::size_t k = 0; k < assets.size(); ++k) {
        ASSERT_FALSE(iw::find_zone_asset(s.zone, 3, s.model_at(assets[k]).name));
        EXPECT_EQ(place_collision(s, s.model_at(assets[k]), assets[k], identity_at({0, 0, 0}), k), 1u);
    }
    ASSERT_EQ(s.b->geometry.mesh_hulls.size(), 2u);
    EXPECT_NE(s.b->geometry.mesh_hulls[0].points, s.b->geometry.mesh_hulls[1].points);
    EXPECT_EQ(s.b->models.hulls.size(), 2u);
}

const zb::IrBrush* brush_collider(const Stages& s, std::uint32_t brush) {
    for (std::size_t i = 0; i < s.b->geometry.brushes.size(); ++i)
        if (s.b->symbols.sources.at(static_cast<std::size_t>(s.b->geometry.brush_sources.at(i))).index == brush)
            return &s.b->geometry.brushes[i];
    return nullptr;
}

TEST(Cod4Collision, BrushModelNumbers) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> number;
    };
    for (const Case& c : {Case{"*", {}}, Case{"*+", {}}, Case{"*-3", {}}, Case{"*+12", 12}, Case{"*3", 3}, Case{" *4 ", 4},
                          Case{"*3a", {}}, Case{"3", {}}, Case{"*18446744073709551615", UINT64_MAX},
                          Case{"*18446744073709551616", {}}, Case{"*++1", {}}})
        EXPECT_EQ(c4::brush_model_number(c.text), c.number) << c.text;
}

TEST(Cod4Collision, HurtVolumes) {
    Stages s;
    struct Case {
        std::string dmg;  // the key's line, empty for none
        std::optional<float> damage;  // none: a kill volume
    };
    for (const Case& c : {Case{"\"dmg\" \"100\"", std::nullopt}, Case{"\"dmg\" \"99.5\"", 99.5f}, Case{"\"dmg\" \" 20 \"", 20.0f},
                          Case{"\"dmg\" \"abc\"", 5.0f}, Case{"", 5.0f}, Case{"\"dmg\" \"-1\"", std::nullopt}}) {
        s.reset();
        s.entities("{\n\"classname\" \"trigger_hurt\"\n\"model\" \"*1\"\n\"targetname\" \"pit\"\n" + c.dmg + "\n}\n");
        iw::stages::collision_stage(*s.b);
        ASSERT_EQ(s.b->out.hurt_volumes.size(), 1u) << c.dmg;
        const zemt::HurtVolume& v = s.b->out.hurt_volumes[0];
        EXPECT_EQ(v.name, "trigger_hurt pit");
        if (c.damage) {
            EXPECT_EQ(v.kind, zemt::HurtKind(zemt::Damage{*c.damage, 0.05f})) << c.dmg;
        } else {
            EXPECT_EQ(v.kind, zemt::HurtKind(zemt::Kill{})) << c.dmg;
        }
        // Brush 4 (600..700 x 0..512 x 0..256) in level axes.
        EXPECT_EQ(v.lo, (zemt::Vec3{600, 0, -512}));
        EXPECT_EQ(v.hi, (zemt::Vec3{700, 256, 0}));
    }
    // The model is read trimmed of blanks, as every brush model number is.
    s.reset();
    s.entities("{\n\"classname\" \"trigger_hurt\"\n\"model\" \" *1 \"\n}\n");
    iw::stages::collision_stage(*s.b);
    ASSERT_EQ(s.b->out.hurt_volumes.size(), 1u);
    EXPECT_EQ(s.b->out.hurt_volumes[0].lo, (zemt::Vec3{600, 0, -512}));
    // Models that name no brush model, one past the models (neither brushes
    // nor bounds), and a brush model whose brushes are gone (its bounds).
    s.reset();
    s.entities("{\"classname\" \"trigger_hurt\" \"model\" \"*\"}{\"classname\" \"trigger_hurt\" \"model\" \"*+\"}"
               "{\"classname\" \"trigger_hurt\" \"model\" \"*-3\"}{\"classname\" \"trigger_hurt\" \"model\" \"*+12\"}"
               "{\"classname\" \"trigger_hurt\" \"model\" \"*2\" \"origin\" \"0 0 10\"}");
    s.clip.brushes.resize(5);  // brush 5 of brush model 2 is gone
    iw::stages::collision_stage(*s.b);
    EXPECT_EQ(s.report.dropped_entities["trigger_hurt (no brush model)"], 3u);
    EXPECT_EQ(s.report.dropped_entities["trigger_hurt (no volume)"], 1u);
    ASSERT_EQ(s.b->out.hurt_volumes.size(), 1u);
    EXPECT_EQ(s.b->out.hurt_volumes[0].lo, (zemt::Vec3{900, 10, -300}));
    EXPECT_NE(std::find(s.report.notes.begin(), s.report.notes.end(), "trigger_hurt *2: no brushes, cmodel bounds used"),
              s.report.notes.end());
}

// Every trigger_hurt gives a volume per brush of its model: past 65,536 the
// volumes stop, and the note counts the entities left out.
TEST(Cod4Collision, HurtVolumesStopAtTheLimit) {
    Stages s;
    std::string text;
    for (int i = 0; i < 70000; ++i) text += "{\"classname\" \"trigger_hurt\" \"model\" \"*1\"}";
    s.entities(text);
    iw::stages::collision_stage(*s.b);
    EXPECT_EQ(s.b->out.hurt_volumes.size(), 65536u);
    EXPECT_NE(std::find(s.report.notes.begin(), s.report.notes.end(),
                        "hurt volumes: 4464 trigger_hurt entities past the first 65536 volumes left out"),
              s.report.notes.end());
    EXPECT_TRUE(s.report.dropped_entities.empty());
}

TEST(Cod4Collision, BrushOwnersMaterialsAndFlags) {
    Stages s;
    // The fixture: brush 2 is caulk only, brush 3 player clip, brush 4 water
    // of the hurt trigger's brush model, brush 5 the door's.
    s.entities("{\"classname\" \"script_brushmodel\" \"model\" \"*2\" \"origin\" \"1 0 0\"}"
               "{\"classname\" \"script_brushmodel\" \"model\" \"*+2\" \"origin\" \"0 0 5\"}");
    iw::stages::collision_stage(*s.b);
    EXPECT_EQ(s.report.source_brushes, 6u);
    EXPECT_NE(std::find(s.report.notes.begin(), s.report.notes.end(), "2 script brush models keep their collision"),
              s.report.notes.end());
    EXPECT_NE(std::find(s.report.notes.begin(), s.report.notes.end(), "clip materials named water: water 0x20"),
              s.report.notes.end());
    const zb::IrBrush* caulk = brush_collider(s, 2);
    ASSERT_TRUE(caulk);
    EXPECT_EQ(caulk->flags, 16u);
    EXPECT_EQ(caulk->kind, zemt::ColliderKind::Brush);
    const zb::IrBrush* player = brush_collider(s, 3);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->flags, 16u | 288u);
    EXPECT_EQ(player->kind, zemt::ColliderKind::Volume);
    EXPECT_FALSE(brush_collider(s, 4));  // owned by brush model 1, which no script brush model names
    // The later script brush model owns brush 5 and places it.
    const zb::IrBrush* door = brush_collider(s, 5);
    ASSERT_TRUE(door);
    EXPECT_EQ(door->planes.at(4).d, -5.0f);  // -(mins.z + origin.z)
    std::size_t door_at = 0;
    while (&s.b->geometry.brushes[door_at] != door) ++door_at;
    const auto& src = s.b->symbols.sources.at(static_cast<std::size_t>(s.b->geometry.brush_sources.at(door_at)));
    EXPECT_EQ(src.entity, 1u);
    EXPECT_EQ(s.b->symbols.strings.at(src.label), "surf default 0x0 contents 0x1");
    EXPECT_EQ(s.b->symbols.strings.at(src.name), "wc/zemt_floor_0");
    // Without a script brush model, brush model 2's brush has no collider.
    s.reset();
    s.entities("");
    iw::stages::collision_stage(*s.b);
    EXPECT_FALSE(brush_collider(s, 5));

    // Four clip faces against two of a visible concrete material: the
    // visible one; two visible materials tied: the lower index. Water and
    // solid together: a solid brush.
    s.clip.materials = {{.name = "clip_full", .contents = 1}, {.name = "metal_b", .surface_flags = 13u << 20, .contents = 1},
                        {.name = "concrete_a", .surface_flags = (5u << 20) | 0x8, .contents = 1},
                        {.name = "wood", .surface_flags = 21u << 20, .contents = 1}};
    s.clip.brushes = {{.contents = 1, .axial_materials = {0, 0, 0, 0, 2, 2}},
                      {.contents = 1, .axial_materials = {1, 1, 3, 3, -1, -1}},
                      {.contents = 0x21, .axial_materials = {2, 2, 2, 2, 2, 2}}};
    s.clip.cmodels = {};
    s.reset();
    iw::stages::collision_stage(*s.b);
    ASSERT_EQ(s.b->geometry.brushes.size(), 3u);
    EXPECT_EQ(s.b->geometry.brushes[0].flags, 1u);  // concrete (footsteps 0) with its ladder bit
    EXPECT_EQ(s.b->geometry.brushes[1].flags, 2u);  // metal_b (index 1) before wood (index 3)
    EXPECT_EQ(s.b->geometry.brushes[2].flags, 1u);
    EXPECT_EQ(s.b->geometry.brushes[2].kind, zemt::ColliderKind::Brush);
    EXPECT_EQ(s.report.ladder_colliders, 2u);
}

TEST(Cod4Collision, PatchTriangles) {
    Stages s;
    // Two partitions share the two triangles of the ramp: they land once, in
    // the first partition's group (material 2).
    s.clip.partitions = {{.first_triangle = 0, .triangle_count = 2}, {.first_triangle = 0, .triangle_count = 2}};
    s.entities("");
    iw::stages::collision_stage(*s.b);
    std::size_t patch_sources = 0;
    for (const auto& src : s.b->symbols.sources)
        if (src.kind == zemt::symbols::SourceKind::Patch) {
            ++patch_sources;
            EXPECT_EQ(src.index, 2u);
        }
    EXPECT_EQ(patch_sources, 1u);
    EXPECT_EQ(s.report.patch_colliders, s.b->geometry.mesh_hulls.size());
    // A flat patch wound clockwise seen from above is turned up: its hull
    // lies below the surface. A partition starting past the triangles adds
    // nothing.
    const std::vector<float> verts = {0, 0, 0, 0, 100, 0, 100, 0, 0};
    const std::vector<std::uint16_t> tris = {0, 1, 2};
    s.clip.verts = {reinterpret_cast<const std::uint8_t*>(verts.data()), verts.size() * 4};
    s.clip.tri_indices = {reinterpret_cast<const std::uint8_t*>(tris.data()), tris.size() * 2};
    s.clip.partitions = {{.first_triangle = 0, .triangle_count = 1}, {.first_triangle = 0x7FFFFFFF, .triangle_count = 200}};
    s.clip.aabb_trees = {};
    s.reset();
    s.entities("");
    iw::stages::collision_stage(*s.b);
    ASSERT_EQ(s.b->geometry.mesh_hulls.size(), 1u);
    float top = -INFINITY, bottom = INFINITY;
    for (const Vec3f& p : s.b->geometry.mesh_hulls[0].points) top = std::fmax(top, p[2]), bottom = std::fmin(bottom, p[2]);
    EXPECT_EQ(top, 0.0f);
    EXPECT_LT(bottom, 0.0f);
    EXPECT_EQ(s.b->symbols.strings.at(s.b->symbols.sources.back().label), "surf default 0x0");
    EXPECT_EQ(s.b->symbols.sources.back().index, 0xFFFFu);
}

TEST(Cod4Entities, SpawnsDropsScriptModelsAndSites) {
    Stages s;
    s.entities(
        "{\"classname\" \"mp_tdm_spawn\"}"                       // no origin: no spawn
        "{\"classname\" \"misc_foo\"}{\"classname\" \"misc_foo\"}{\"classname\" \"misc_foo\"}{\"targetname\" \"x\"}"
        "{\"classname\" \"script_model\" \"script_gameobjectname\" \" ctf \" \"model\" \"zemt_pillar\"}"
        "{\"classname\" \"script_model\" \"script_gameobjectname\" \"CTF\" \"model\" \"zemt_pillar\"}"
        "{\"classname\" \"script_model\"}"
        "{\"classname\" \"script_model\" \"model\" \"zemt_gone\"}{\"classname\" \"script_model\" \"model\" \"zemt_gone\"}"
        "{\"classname\" \"script_model\" \"model\" \"zemt_pillar\" \"modelscale\" \" 0.5 \" \"origin\" \"nan 0 0\"}"
        "{\"classname\" \"script_model\" \"model\" \"zemt_pillar\" \"modelscale\" \"-2\" \"angles\" \"0 90 0\"}"
        "{\"classname\" \"t\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_a\" \"radius\" \"1\" \"origin\" \"10 20 30\"}"
        "{\"classname\" \"t\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_b\" \"radius\" \"100\" \"height\" \"50\"}"
        "{\"classname\" \"t\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_c\" \"model\" \"*2\"}"
        "{\"classname\" \"t\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_d\" \"model\" \"*3\"}"
        "{\"classname\" \"t\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_e\" \"model\" \"*-3\"}"
        "{\"classname\" \"t\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_f\" \"model\" \"*2a\"}"
        "{\"classname\" \"t\" \"script_gameobjectname\" \"ctf\" \"targetname\" \"ctf_zone_axis\"}");
    s.run_entities();
    // The synthetic spawn above the world's centre (0..1536, 0..512, 0..256).
    ASSERT_EQ(s.scene.spawns.size(), 1u);
    EXPECT_EQ(s.scene.spawns[0].pos, (zemt::Vec3{768, 192, -256}));
    EXPECT_EQ(s.scene.spawns[0].kind, zemt::SpawnKind::Start);
    EXPECT_EQ(s.report.spawn_points, 0u);
    EXPECT_NE(std::find(s.report.notes.begin(), s.report.notes.end(),
                        "no spawn entities; a synthetic spawn is placed above the centre"),
              s.report.notes.end());
    EXPECT_EQ(s.report.entities_kept, s.b->entities.size());
    EXPECT_EQ(s.report.dropped_entities,
              (std::map<std::string, std::uint64_t>{{"", 1}, {"misc_foo", 3}, {"mp_tdm_spawn", 1}, {"script_model (ctf flag)", 1}}));
    EXPECT_EQ(s.report.unresolved_models, std::vector<std::string>{"zemt_gone"});
    EXPECT_EQ(s.report.props, 3u);  // "CTF" and the two scaled ones
    // The pillar's first vertex (x, y, z): at half size from the origin (nan
    // counts as absent), and at scale 1 turned a quarter about z, its
    // forward (0, 1, 0) and left (-1, 0, 0).
    const z4::raw::XModel& pillar = s.model("zemt_pillar");
    float p[3];
    std::memcpy(p, pillar.surfaces[0].vertices.data(), 12);
    const auto& faces = s.b->geometry.faces;
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(faces[1].vertices[0].position, (Vec3f{p[0] / 2, p[1] / 2, p[2] / 2}));
    const Vec3f turned = faces[2].vertices[0].position;
    EXPECT_NEAR(turned[0], -p[1], 1e-4f);
    EXPECT_NEAR(turned[1], p[0], 1e-4f);
    EXPECT_NEAR(turned[2], p[2], 1e-4f);
    const auto& src = s.b->symbols.sources.at(static_cast<std::size_t>(s.b->geometry.face_sources.at(2)));
    EXPECT_EQ(src.index, src.entity);
    // Script models collide like the dynamic entities.
    EXPECT_EQ(s.b->geometry.mesh_hulls.size(), 3u);

    // Sites: radius 1 is the default box, (10, 20, 30) in level axes; a
    // cylinder 200 x 200 x 50; brush model 2's bounds; *3 (past the table),
    // *-3 and *2a the default box.
    ASSERT_EQ(s.scene.sites.size(), 7u);
    EXPECT_EQ(s.scene.sites[0].name, "A");
    EXPECT_EQ(s.scene.sites[0].lo, (zemt::Vec3{-54, 30, -84}));
    EXPECT_EQ(s.scene.sites[0].hi, (zemt::Vec3{74, 102, 44}));
    EXPECT_EQ(s.scene.sites[1].lo, (zemt::Vec3{-100, 0, -100}));
    EXPECT_EQ(s.scene.sites[1].hi, (zemt::Vec3{100, 50, 100}));
    EXPECT_EQ(s.scene.sites[2].lo, (zemt::Vec3{900, 0, -300}));
    EXPECT_EQ(s.scene.sites[2].hi, (zemt::Vec3{1000, 128, -200}));
    for (std::size_t k = 3; k < 6; ++k) {
        EXPECT_EQ(s.scene.sites[k].lo, (zemt::Vec3{-64, 0, -64})) << k;
        EXPECT_EQ(s.scene.sites[k].hi, (zemt::Vec3{64, 72, 64})) << k;
    }
    EXPECT_EQ(s.scene.sites[6].name, "blue");
    EXPECT_EQ(s.scene.sites[6].kind, zemt::SiteKind::Flag);
    EXPECT_NE(std::find(s.report.notes.begin(), s.report.notes.end(), "6 bombsite boxes: A, B, C, D, E, F"),
              s.report.notes.end());
}

TEST(Cod4Entities, AGameObjectsBrushModelIsReadWithItsSpacesTrimmed) {
    Stages s;
    s.entities("{\"classname\" \"t\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_a\" \"model\" \" *2 \"}");
    s.run_entities();
    // Brush model 2's bounds, as for "*2".
    ASSERT_EQ(s.scene.sites.size(), 1u);
    EXPECT_EQ(s.scene.sites[0].lo, (zemt::Vec3{900, 0, -300}));
    EXPECT_EQ(s.scene.sites[0].hi, (zemt::Vec3{1000, 128, -200}));
}

TEST(Cod4Entities, SceneSun) {
    Stages s;
    struct Case {
        Vec3f direction, colour;
        std::optional<zemt::Sun> sun;
    };
    const Case cases[] = {
        {{0, 0, 2}, {2, 1, 0}, zemt::Sun{{0, 1, 0}, {1, 0.5f, 0}, 2.0f}},
        {{0, -3, 0}, {0.5f, 0.25f, -1}, zemt::Sun{{0, 0, 1}, {1, 0.5f, 0}, 0.5f}},
        {{INFINITY, 0, 0}, {1, 1, 1}, std::nullopt},  // its direction does not normalise: no sun
    };
    for (const Case& c : cases) {
        s.world.sun_light = z4::raw::WorldSunLight{.color = c.colour, .direction = c.direction};
        s.reset();
        s.entities("");
        s.run_entities();
        EXPECT_EQ(s.scene.sun, c.sun);
        EXPECT_EQ(s.report.sun.has_value(), c.sun.has_value());
    }
    // Neither a sun light nor a worldspawn sun: none.
    s.world.sun_light.reset();
    s.reset();
    s.entities("{\"classname\" \"worldspawn\"}");
    s.run_entities();
    EXPECT_FALSE(s.scene.sun);
}

}  // namespace

namespace {

// The whole builder over a loaded zone: a map without a vision file keeps
// no post-process record; with it, the vision's.
TEST(Cod4Scene, PostRecordOnlyFromAVisionFile) {
    zb::Options options;
    options.map = "mp_zemt_cod4";
    QuietProgress progress;
    for (const bool vision : {true, false}) {
        z4::Cod4Zone zone = load_fixture_zones();
        if (!vision) zone.asset_index.erase(iw::AssetKey{z4::Iw3Game::fold(31), "vision/mp_zemt_cod4.vision"});
        NoImages images;
        zb::BakeStats report("mp_zemt_cod4");
        auto scene = c4::build_cod4_scene_from_zone(zone, images, options, report, progress);
        ASSERT_TRUE(scene) << scene.error().to_string();
        EXPECT_EQ(scene->post.has_value(), vision);
        EXPECT_EQ(std::count(report.notes.begin(), report.notes.end(), "vision mp_zemt_cod4"), vision ? 1 : 0);
    }
}

}  // namespace

namespace {

template <class T>
T* record_of(z4::Cod4Zone& zone, std::optional<std::uint32_t> asset) {
    if (!asset || *asset >= zone.assets.size()) return nullptr;
    auto* r = std::get_if<z4::Record>(&zone.assets[*asset]);
    return r ? std::get_if<T>(r) : nullptr;
}

// Lightmap pairs that cannot be decoded become one grey texel with a note,
// so the page numbers stay; a sun mask held by another zone is full sun; a
// page is the colour image's size whatever its mask's.
TEST(Cod4Scene, LightmapPairsThatDoNotDecode) {
    zb::Options options;
    options.map = "mp_zemt_cod4";
    QuietProgress progress;
    struct Case {
        std::string what;
        std::function<void(z4::Cod4Zone&, z4::raw::GfxWorld&)> change;
        bool decoded;
    };
    const Case cases[] = {
        {"odd height", [](z4::Cod4Zone& z, z4::raw::GfxWorld& w) { record_of<z4::raw::GfxImage>(z, w.lightmaps[0].secondary)->height = 63; }, false},
        {"one byte short", [](z4::Cod4Zone& z, z4::raw::GfxWorld& w) {
             auto* image = record_of<z4::raw::GfxImage>(z, w.lightmaps[0].secondary);
             image->data = image->data.first(32 * 64 * 4 - 1);
         }, false},
        {"not A8R8G8B8", [](z4::Cod4Zone& z, z4::raw::GfxWorld& w) { record_of<z4::raw::GfxImage>(z, w.lightmaps[0].secondary)->format = 50; }, false},
        {"no colour image", [](z4::Cod4Zone&, z4::raw::GfxWorld& w) { w.lightmaps[0].secondary.reset(); }, false},
        {"sun mask of another zone", [](z4::Cod4Zone& z, z4::raw::GfxWorld& w) {
             z.assets.emplace_back(iw::ReferencePlaceholder{9, "*lightmap0_primary"});
             w.lightmaps[0].primary = static_cast<std::uint32_t>(z.assets.size() - 1);
         }, true},
        // The page keeps the colour image's size, not the mask's.
        {"a sun mask of 16 x 16", [](z4::Cod4Zone& z, z4::raw::GfxWorld& w) {
             auto* image = record_of<z4::raw::GfxImage>(z, w.lightmaps[0].primary);
             image->width = image->height = 16;
         }, true},
    };
    for (const Case& c : cases) {
        z4::Cod4Zone zone = load_fixture_zones();
        z4::raw::GfxWorld* world = nullptr;
        for (z4::Asset& a : zone.assets)
            if (auto* r = std::get_if<z4::Record>(&a))
                if (auto* w = std::get_if<z4::raw::GfxWorld>(r); w && !world) world = w;
        ASSERT_TRUE(world);
        c.change(zone, *world);
        NoImages images;
        zb::BakeStats report("mp_zemt_cod4");
        auto scene = c4::build_cod4_scene_from_zone(zone, images, options, report, progress);
        ASSERT_TRUE(scene) << c.what << ": " << scene.error().to_string();
        ASSERT_EQ(scene->lightmap_pages.size(), 2u) << c.what;
        EXPECT_EQ(report.source_lightmaps, 2u) << c.what;
        const zb::IrLightmapPage& page = scene->lightmap_pages[0];
        const bool noted = std::count(report.notes.begin(), report.notes.end(), "lightmap 0: pages could not be decoded") == 1;
        EXPECT_EQ(noted, !c.decoded) << c.what;
        if (c.decoded) {
            EXPECT_EQ(page.width, 32u) << c.what;
            EXPECT_EQ(page.height, 32u) << c.what;
        } else {
            EXPECT_EQ(page.width, 1u) << c.what;
            EXPECT_EQ(page.height, 1u) << c.what;
            EXPECT_FALSE(page.l1) << c.what;
            EXPECT_FALSE(page.sun_visibility) << c.what;
        }
        EXPECT_EQ(scene->lightmap_pages[1].width, 32u) << c.what;
    }
}

}  // namespace
