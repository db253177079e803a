// The Modern Warfare 2 scene builder up to its models stage: the material
// classifier over a zone of materials on each of its paths, the world
// surfaces and their vertex decoding, the sun and the lightmap pages, the
// model meshes with their baked light, the model collision hulls, the
// triangle budget and the dynamic entities, and the opening over fastfiles
// (its progress, the common zone, the missing world, the unresolved models).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/mw2/scene.hpp"
#include "zemt-bake/mw2/stages.hpp"
#include "platform/pool.hpp"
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
using mw2test::INL;
using mw2test::MaterialSpec;
using mw2test::ZoneWriter;
using zb::Vec3f;

struct Progress final : zb::StageProgress {
    std::vector<std::pair<std::string, float>> calls;
    void report(std::string_view label, float fraction) override { calls.emplace_back(label, fraction); }
};

// State bits words: blend source, destination and a non-zero operation.
constexpr std::uint64_t kAlphaState = 0x165, kAdditiveState = 0x122, kMultiplyState = 0x139;

MaterialSpec material(std::string name, std::string techset, std::uint64_t state = 0) {
    MaterialSpec m;
    m.name = std::move(name);
    if (!techset.empty()) m.techset = mw2test::inline_techset({.name = techset});
    m.state_bits = {state};  // every slot's entry is 0
    return m;
}
mw2test::TextureSpec texture(std::uint8_t semantic, std::string image) {
    return {.semantic = semantic, .image = mw2test::inline_image({.name = std::move(image)})};
}

// The materials of the classifier's paths, and the lightmap images.
std::vector<std::uint8_t> material_zone_bytes() {
    std::vector<MaterialSpec> ms;
    {
        MaterialSpec wall = material("mtl_wall", "wc_l_sm_r0c0");
        wall.surface_type_bits = (1u << 13) | (1u << 21);
        wall.textures = {texture(2, "wall_col"), texture(8, "wall_spec")};
        ms.push_back(wall);
    }
    ms.push_back(material("$default", ""));
    {
        MaterialSpec cam = material("mtl_cam", "wc_l_sm");
        cam.camera_region = 4;
        ms.push_back(cam);
    }
    {
        MaterialSpec mult = material("mtl_mult", "wc_unlit_tint", kMultiplyState);
        mult.textures = {texture(2, "mult_col")};
        ms.push_back(mult);
    }
    {
        MaterialSpec glass = material("mtl_glass", "wc_l_sm_b0c0", kAlphaState);
        glass.textures = {texture(2, "missing_col")};
        ms.push_back(glass);
    }
    {
        MaterialSpec flat = material("mtl_flat", "wc_l_sm_flat");
        flat.textures = {texture(2, "missing_col")};
        ms.push_back(flat);
    }
    {
        MaterialSpec add = material("mtl_add_ua", "effect_add_ua", kAdditiveState);
        add.textures = {texture(2, "fx_col")};
        ms.push_back(add);
    }
    {
        MaterialSpec blend = material("mtl_blend_ua", "effect_blend_ua", kAlphaState);
        blend.textures = {texture(2, "fx_col")};
        ms.push_back(blend);
    }
    {
        MaterialSpec water = material("mtl_water", "wc_water");
        water.textures = {texture(2, "water_col")};
        ms.push_back(water);
    }
    ms.push_back(material("mtl_rock", "mc_unlit_rock"));
    std::vector<mw2test::ZoneAsset> assets;
    for (const MaterialSpec& m : ms) assets.push_back({types::material, [m](ZoneWriter& w) { mw2test::write_material(w, m); }});
    // Lightmaps: 256 x 512 with a 256 x 256 L8 plane, and one of odd height.
    std::vector<std::uint8_t> texels(256 * 512 * 4);
    for (std::size_t t = 0; t < 256 * 512; ++t) texels[4 * t] = 40, texels[4 * t + 1] = 80, texels[4 * t + 2] = 120, texels[4 * t + 3] = 255;
    const std::vector<mw2test::ImageSpec> images = {
        {.name = "lightmap0_primary", .texture = INL, .format = 21, .data = texels, .width = 256, .height = 512},
        {.name = "lightmap0_secondary", .texture = INL, .format = 50, .data = std::vector<std::uint8_t>(256 * 256, 200),
         .width = 256, .height = 256},
        {.name = "lightmap1_primary", .texture = INL, .format = 21, .data = std::vector<std::uint8_t>(4 * 4 * 513, 9),
         .width = 4, .height = 513},
        {.name = "lightmap2_primary", .texture = INL, .format = 21, .data = {}, .width = 0, .height = 0}};
    for (const auto& i : images) assets.push_back({types::image, [i](ZoneWriter& w) { mw2test::write_image(w, i); }});
    return mw2test::write_zone(assets).bytes;
}

const std::vector<std::uint8_t>& material_zone() {
    static const std::vector<std::uint8_t> bytes = material_zone_bytes();
    return bytes;
}

iwtest::MemoryImages fixture_images() {
    iwtest::MemoryImages images;
    images.add("wall_col", iwtest::iwi_solid_argb8(4, 4, 90, 60, 30, 255));
    images.add("wall_spec", iwtest::iwi_solid_argb8(4, 4, 128, 128, 128, 0));
    images.add("mult_col", iwtest::iwi_solid_argb8(4, 4, 200, 200, 200, 255));
    images.add("fx_col", iwtest::iwi_solid_argb8(4, 4, 255, 128, 0, 255));
    images.add("water_col", iwtest::iwi_solid_argb8(4, 4, 20, 60, 90, 255));
    return images;
}

// A loaded material zone, a world of the test's own, and a builder over them.
struct Scene {
    iwtest::MemoryImages images = fixture_images();
    zb::Options options;
    zb::BakeStats report{"mp_zemt_mw2"};
    Progress progress;
    mz::Mw2Zone zone = load_zone();
    raw::GfxWorld world;
    iw::IwTextureContext textures{images, 64};
    std::unique_ptr<m2::Mw2Build> b;

    Scene() { reset(); }
    static mz::Mw2Zone load_zone() {
        auto z = mw2zonetest::load(material_zone());
        EXPECT_TRUE(z) << mw2zonetest::failure(z);
        return std::move(*z);
    }
    void reset() {
        report = zb::BakeStats("mp_zemt_mw2");
        b = std::make_unique<m2::Mw2Build>(options, report, progress, zone, world, textures);
    }
    std::uint32_t asset(std::string_view name, std::uint8_t type = types::material) const {
        const auto a = iw::find_zone_asset(zone, type, name);
        EXPECT_TRUE(a) << name;
        return a.value_or(0);
    }
    std::optional<iw::MaterialBinding> classify(std::string_view name) { return m2::Mw2Game::classify(*b, asset(name)); }
    const zemt::symbols::SymbolMaterial& symbol_of(std::string_view name) const {
        for (const auto& s : b->materials.symbol_materials)
            if (s.name == name) return s;
        throw std::runtime_error("no symbol material");
    }
    bool has_note(std::string_view text) const {
        return std::find(report.notes.begin(), report.notes.end(), text) != report.notes.end();
    }
};

// ---- the classifier ----

TEST(Mw2Classify, NotDrawnReasons) {
    Scene s;
    const std::uint32_t shadow = static_cast<std::uint32_t>(s.zone.assets.size());
    s.zone.assets.emplace_back(iw::ReferencePlaceholder{types::material, "mc/mtl_foo/shadowcaster"});
    s.zone.assets.emplace_back(iw::ReferencePlaceholder{types::material, "mc/mtl_foo"});
    struct Case {
        std::string name;
        std::string skipped;
        bool unresolved;
    };
    const std::vector<Case> cases = {
        {"$default", "not drawn ()", false},
        {"mtl_cam", "not drawn (camera region none)", false},
        {"mtl_glass", "not drawn (unresolved cut-out or blend)", true},
        {"mc/mtl_foo/shadowcaster", "not drawn (shadow caster)", false},
        {"mc/mtl_foo", "not drawn (in another zone)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t asset = c.name.starts_with("mc/") ? shadow + (c.name.ends_with("shadowcaster") ? 0 : 1)
                                                              : s.asset(c.name);
        EXPECT_FALSE(m2::Mw2Game::classify(*s.b, asset));
        EXPECT_EQ(s.symbol_of(c.name).skipped, c.skipped);
        EXPECT_FALSE(s.symbol_of(c.name).baked);
        EXPECT_EQ(s.report.skipped_faces.at(c.skipped), 0u);
        EXPECT_EQ(std::count(s.report.unresolved.begin(), s.report.unresolved.end(), c.name), c.unresolved ? 1 : 0);
    }
    EXPECT_EQ(s.b->materials.not_drawn, cases.size());
    // Camera region 4 still carries the surface notes.
    EXPECT_EQ(s.symbol_of("mtl_cam").props, "surf=default sort=0 gameflags=0x0");
    EXPECT_EQ(s.symbol_of("mtl_cam").shader, "wc_l_sm");
}

TEST(Mw2Classify, LitMaterialWithSpecularMap) {
    Scene s;
    const auto wall = s.classify("mtl_wall");
    ASSERT_TRUE(wall);
    EXPECT_TRUE(wall->lit);
    EXPECT_EQ(wall->collider_flags, 4u);  // wood, the highest of bits 13 and 21
    const auto& sym = s.symbol_of("mtl_wall");
    EXPECT_TRUE(sym.props.starts_with("surf=wood sort=0 gameflags=0x0")) << sym.props;
    // A specular map of mean alpha 0: p = 2^0 + 7 and r = sqrt(2 / 10).
    EXPECT_NE(sym.props.find("gloss=0.00 rough=0.45"), std::string::npos) << sym.props;
    const auto& m = s.b->materials.materials.at(wall->material);
    ASSERT_TRUE(m.shading);
    EXPECT_EQ(m.shading->phong_exponent, 8.0f);
    EXPECT_EQ(sym.albedo, "wall_col");
    EXPECT_EQ(sym.orm, "wall_spec");
    EXPECT_EQ(sym.baked, wall->material);
    EXPECT_EQ(sym.flags_label, "state 0x0/0x0");
    // Asked again: the same answer, nothing new in the symbols or the loads.
    const auto loads = s.images.loads;
    const std::size_t symbols = s.b->materials.symbol_materials.size();
    EXPECT_EQ(s.classify("mtl_wall"), wall);
    EXPECT_EQ(s.images.loads, loads);
    EXPECT_EQ(s.b->materials.symbol_materials.size(), symbols);
}

TEST(Mw2Classify, DrawKinds) {
    Scene s;
    const auto mult = s.classify("mtl_mult");
    ASSERT_TRUE(mult);
    EXPECT_EQ(mult->blend, 1);
    EXPECT_EQ(s.b->materials.material_flags.at(mult->material), 1);
    EXPECT_NE(s.symbol_of("mtl_mult").props.find(" multiply"), std::string::npos);
    EXPECT_EQ(s.symbol_of("mtl_mult").flags_label, "state 0x139/0x0");
    // An opaque material whose colour map is missing: a flat colour, listed.
    const auto flat = s.classify("mtl_flat");
    ASSERT_TRUE(flat);
    EXPECT_EQ(std::count(s.report.unresolved.begin(), s.report.unresolved.end(), "mtl_flat"), 1);
    const auto water = s.classify("mtl_water");
    ASSERT_TRUE(water);
    EXPECT_TRUE(s.b->materials.materials.at(water->material).water);
    EXPECT_EQ(s.b->materials.materials.at(water->material).pbr.parms, 4);
    EXPECT_NE(s.symbol_of("mtl_water").props.find(" water"), std::string::npos);
    const auto add = s.classify("mtl_add_ua");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->blend, 2);
    EXPECT_TRUE(add->vertex_colour);
    EXPECT_FALSE(add->lit);
    EXPECT_TRUE(s.symbol_of("mtl_add_ua").props.ends_with(" unlit"));
}

// ---- the world surfaces ----

struct WorldVertex {
    Vec3f p{};
    float binormal = 1;
    std::array<std::uint8_t, 4> bgra{255, 255, 255, 255};
    std::array<std::uint8_t, 4> normal{254, 127, 127, 63}, tangent{127, 254, 127, 63};
};
std::vector<std::uint8_t> world_vertices(const std::vector<WorldVertex>& vs) {
    std::vector<std::uint8_t> out;
    for (const WorldVertex& v : vs) {
        mw2test::Rec r(44);
        r.f32(0, v.p[0]).f32(4, v.p[1]).f32(8, v.p[2]).f32(12, v.binormal).raw(16, v.bgra.data(), 4);
        r.f32(20, v.p[0] / 64).f32(24, v.p[1] / 64).f32(28, 0.25f).f32(32, 0.75f);
        r.raw(36, v.normal.data(), 4).raw(40, v.tangent.data(), 4);
        out.insert(out.end(), r.b.begin(), r.b.end());
    }
    return out;
}

TEST(Mw2World, SurfacesAndVertices) {
    Scene s;
    std::vector<WorldVertex> vs;
    for (int k = 0; k < 15; ++k) {
        WorldVertex v;
        v.p = {static_cast<float>(64 * (k % 3 == 1)), static_cast<float>(64 * (k % 3 == 2)), 0};
        // Lengths 1.098 and 1.102 in turn: their mean is 1.100.
        v.normal[3] = static_cast<std::uint8_t>(88 + k % 2);
        vs.push_back(v);
    }
    vs[3].bgra = {200, 100, 50, 128};  // B, G, R, A
    vs[6].bgra = {10, 20, 30, 64};
    vs[9].binormal = -0.5f;
    vs[10].binormal = 0.0f;
    const std::vector<std::uint8_t> vertex_bytes = world_vertices(vs);
    const std::vector<std::uint16_t> index_values = {0, 1, 2, 0, 1, 3};
    const std::vector<std::uint8_t> index_bytes = mw2test::bytes_of(index_values);
    s.world.vertices = vertex_bytes;
    s.world.indices = index_bytes;
    s.world.skies = {{{0, 0x80000005u}, std::nullopt}};
    s.world.lightmaps = {{}};
    const auto surface = [](std::optional<std::uint32_t> material, std::int32_t first, std::uint16_t count,
                            std::int32_t base, std::uint8_t lightmap = 255) {
        raw::WorldSurface w;
        w.material = material;
        w.first_vertex = first;
        w.vertex_count = count;
        w.tri_count = 1;
        w.base_index = base;
        w.lightmap_index = lightmap;
        w.primary_light_index = 255;
        w.flags = 7;
        return w;
    };
    s.world.surfaces = {
        surface(std::nullopt, 0, 3, 0),                   // 0: the sky's
        surface(s.asset("mtl_add_ua"), 3, 3, 0),          // 1: colours times alpha
        surface(s.asset("mtl_blend_ua"), 6, 3, 0),        // 2: the blend weight from alpha
        surface(s.asset("mtl_wall"), 9, 3, 0, 0),         // 3: lit, with the lightmap
        surface(std::nullopt, 0, 3, 0),                   // 4: no material
        surface(s.asset("mtl_wall"), -1, 3, 0),           // 5: before the vertices
        surface(s.asset("mtl_wall"), 12, 3, 3),           // 6: vertex 3 of 3
        surface(s.asset("mtl_wall"), 13, 3, 0),           // 7: one vertex past the end
        surface(s.asset("mtl_wall"), 12, 3, 4),           // 8: one index past the end
        surface(s.asset("mtl_wall"), 0, 3, 0, 1),         // 9: lightmap 1 of 1
    };
    s.reset();
    m2::world_stage(*s.b);
    const zb::IrModel& g = s.b->geometry;
    ASSERT_EQ(g.faces.size(), 5u);
    EXPECT_EQ(s.report.skipped_faces.at("not drawn"), 1u);
    EXPECT_EQ(s.report.skipped_faces.at("out of range"), 3u);
    EXPECT_EQ(s.report.skipped_faces.at("index out of range"), 1u);
    EXPECT_EQ(s.report.source_faces, s.world.surfaces.size());
    EXPECT_EQ(s.b->sun_flags, std::vector<std::uint8_t>(5, 1));
    EXPECT_EQ(s.b->geometry.face_sources.size(), 5u);
    EXPECT_EQ(s.b->materials.materials.at(g.faces[0].material).name, "sky");
    EXPECT_EQ(g.faces[1].vertices[0].color, (std::array<std::uint8_t, 4>{25, 50, 100, 128}));
    EXPECT_EQ(g.faces[1].vertices[0].alpha_cut, 0);
    EXPECT_EQ(g.faces[2].vertices[0].color, (std::array<std::uint8_t, 4>{30, 20, 10, 64}));
    EXPECT_EQ(g.faces[2].vertices[0].alpha_cut, 191);
    // The lit wall: tangents with their signs, page 0; lightmap 1 of 1 has none.
    const zb::IrFace& lit = g.faces[3];
    ASSERT_TRUE(lit.vertices[0].tangent);
    EXPECT_EQ(lit.vertices[0].tangent->w, -1.0f);
    EXPECT_EQ(lit.vertices[1].tangent->w, 1.0f);
    EXPECT_EQ(lit.lightmap_mode, zb::kLightmapPage);
    EXPECT_EQ(lit.lightmap_page, 0u);
    EXPECT_EQ(g.faces[4].lightmap_mode, zb::kLightmapFullbright);
    EXPECT_FALSE(g.faces[1].vertices[0].tangent);
    for (const zb::IrFace& f : g.faces) {
        EXPECT_EQ(f.keep_vertex_color, 1);
        EXPECT_EQ(f.has_normal_hint, 0);
        for (const std::uint32_t i : f.indices) EXPECT_LT(i, f.vertices.size());
        for (const zb::IrVertex& v : f.vertices) {
            EXPECT_NEAR(v.normal[0], 1.0f, 1e-6f);
            EXPECT_TRUE(std::isfinite(v.position[0] + v.uv[0] + v.lightmap_uv[1]));
        }
    }
    const auto& src = s.b->symbols.sources.at(static_cast<std::size_t>(g.face_sources.at(1)));
    EXPECT_EQ(src.kind, zemt::symbols::SourceKind::Face);
    EXPECT_EQ(src.index, 1u);
    EXPECT_EQ(src.surface_flags, 7u);
    EXPECT_TRUE(s.has_note("world normals decode to mean length 1.100, the unpacking is off"));
}

TEST(Mw2World, SharedCornersAndWinding) {
    Scene s;
    // Two triangles over four vertices, the first facing along its normals.
    std::vector<WorldVertex> vs(4);
    vs[0].p = {0, 0, 0}, vs[1].p = {64, 0, 0}, vs[2].p = {0, 64, 0}, vs[3].p = {64, 64, 0};
    for (WorldVertex& v : vs) v.normal = {127, 127, 254, 63};
    const std::vector<std::uint8_t> vertex_bytes = world_vertices(vs);
    const std::vector<std::uint16_t> index_values = {3, 2, 1, 2, 1, 0};
    const std::vector<std::uint8_t> index_bytes = mw2test::bytes_of(index_values);
    s.world.vertices = vertex_bytes;
    s.world.indices = index_bytes;
    raw::WorldSurface w;
    w.material = s.asset("mtl_rock");
    w.vertex_count = 4;
    w.tri_count = 2;
    raw::WorldSurface empty = w;
    empty.tri_count = 0;
    s.world.surfaces = {w, empty};
    s.reset();
    m2::world_stage(*s.b);
    const auto& g = s.b->geometry;
    ASSERT_EQ(g.faces.size(), 2u);
    // First-use order of the world vertices 3, 2, 1, 0; the first triangle,
    // facing along +z as its normals do, gets its last two corners swapped.
    EXPECT_EQ(g.faces[0].indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(g.faces[0].vertices[0].position, (Vec3f{64, 64, 0}));
    EXPECT_TRUE(g.faces[1].vertices.empty());
    EXPECT_EQ(g.faces[1].normal_hint, (Vec3f{0, 0, 1}));
    EXPECT_FALSE(s.has_note("world normals decode to mean length 1.000, the unpacking is off"));
}

// ---- the sun and the lightmaps ----

TEST(Mw2Lightmaps, SunFromTheWorldspawn) {
    struct Case {
        std::string keys;
        Vec3f direction, colour;
    };
    const std::vector<Case> cases = {
        {R"("sundirection" "-45 90 0" "suncolor" "2 1 0" "sunlight" "1.5" "ambient" "0.5" "diffusefraction" "0.25")",
         {0, 0.70710677f, 0.70710677f}, {0.75f, 0.375f, 0}},
        {R"("sundirection" "-90 0 0" "sunlight" "0.3" "ambient" "0.3")", {0, 0, 1}, {0.025f, 0.025f, 0.025f}},
        {R"("sundirection" "0 0 0" "diffusefraction" "2")", {1, 0, 0}, {0, 0, 0}},
    };
    const mz::Mw2Zone zone = Scene::load_zone();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const auto sun = m2::mw2_world_sun(zone, 0, "{ \"classname\" \"worldspawn\" " + c.keys + " }");
        ASSERT_TRUE(sun);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(sun->direction[k], c.direction[k], 1e-4f);
            EXPECT_NEAR(sun->colour[k], c.colour[k], 1e-6f);
        }
    }
    EXPECT_FALSE(m2::mw2_world_sun(zone, 0, R"({ "classname" "worldspawn" "sundirection" "1 2" })"));
    EXPECT_FALSE(m2::mw2_world_sun(zone, 0, R"({ "classname" "info_null" "sundirection" "1 2 3" })"));
}

TEST(Mw2Lightmaps, PagesWaterAndSun) {
    Scene s;
    // A water surface of two triangles and one index left over.
    std::vector<WorldVertex> vs(4);
    vs[0].p = {0, 0, 64}, vs[1].p = {512, 0, 64}, vs[2].p = {0, 512, 64}, vs[3].p = {512, 512, 64};
    const std::vector<std::uint8_t> vertex_bytes = world_vertices(vs);
    const std::vector<std::uint16_t> index_values = {0, 1, 2, 2, 1, 3};
    const std::vector<std::uint8_t> index_bytes = mw2test::bytes_of(index_values);
    s.world.vertices = vertex_bytes;
    s.world.indices = index_bytes;
    raw::WorldSurface w;
    w.material = s.asset("mtl_water");
    w.vertex_count = 4;
    w.tri_count = 2;
    s.world.surfaces = {w};
    s.world.lightmaps = {{s.asset("lightmap0_primary", types::image), s.asset("lightmap0_secondary", types::image)},
                         {s.asset("lightmap1_primary", types::image), s.asset("lightmap0_secondary", types::image)},
                         {s.asset("lightmap2_primary", types::image), s.asset("lightmap0_secondary", types::image)},
                         {s.asset("lightmap0_primary", types::image), std::nullopt}};
    s.reset();
    m2::world_stage(*s.b);
    m2::lightmaps_stage(*s.b);
    const auto& g = s.b->geometry;
    ASSERT_EQ(g.mesh_hulls.size(), 2u);
    const zb::IrMeshHull& h = g.mesh_hulls[0];
    ASSERT_EQ(h.points.size(), 6u);
    EXPECT_EQ(h.points[3][2], 64.0f - 512.0f);
    EXPECT_EQ(h.faces.size(), 5u);
    EXPECT_EQ(h.flags, 64u);
    EXPECT_EQ(h.kind, zemt::ColliderKind::Volume);
    EXPECT_EQ(h.material, w.material ? s.b->geometry.faces[0].material : 0);
    EXPECT_TRUE(s.has_note("2 water volumes extruded 512 under the drawn water surfaces"));
    const auto& src = s.b->symbols.sources.at(static_cast<std::size_t>(g.hull_sources.at(1)));
    EXPECT_EQ(src.kind, zemt::symbols::SourceKind::Synthetic);
    EXPECT_EQ(s.b->symbols.strings.at(src.name), "water volume under a water surface");
    // No ComWorld and no worldspawn: the default sun.
    EXPECT_EQ(s.b->sun.direction, m2::kDefaultSunDirection);
    EXPECT_EQ(s.b->sun.colour, m2::kDefaultSunColour);
    // Page 0 at its L8 plane's size, page 3 at the primary's half height;
    // the odd height and the empty image fall back to one grey texel.
    ASSERT_EQ(s.b->lightmap_pages.size(), 4u);
    EXPECT_EQ(s.report.source_lightmaps, 4u);
    ASSERT_TRUE(s.b->lightmap_sources[0]);
    EXPECT_EQ(s.b->lightmap_sources[0]->mask_width, 256u);
    EXPECT_EQ(s.b->lightmap_sources[0]->mask_height, 256u);
    EXPECT_EQ(s.b->lightmap_sources[0]->ambient.at(0)[0], 120.0f / 255.0f);
    EXPECT_FALSE(s.b->lightmap_sources[1]);
    EXPECT_FALSE(s.b->lightmap_sources[2]);
    ASSERT_TRUE(s.b->lightmap_sources[3]);
    EXPECT_EQ(s.b->lightmap_sources[3]->mask_height, 256u);
    EXPECT_EQ(s.b->lightmap_sources[3]->sun_mask.at(0), 255);
    EXPECT_TRUE(s.has_note("lightmap 1: pages could not be decoded"));
    EXPECT_TRUE(s.has_note("lightmap 2: pages could not be decoded"));
    EXPECT_EQ(s.b->lightmap_pages[1].width, 1u);
}

// ---- models ----

// One 32-byte model vertex: position, colour B, G, R, A, texture
// coordinates, packed normal.
void model_vertex(std::vector<std::uint8_t>& out, Vec3f p, std::array<std::uint8_t, 4> bgra,
                  std::array<std::uint8_t, 4> normal = {127, 127, 254, 63}) {
    mw2test::Rec r(32);
    r.f32(0, p[0]).f32(4, p[1]).f32(8, p[2]).raw(16, bgra.data(), 4).u32(20, 0x3C003800u).raw(24, normal.data(), 4);
    out.insert(out.end(), r.b.begin(), r.b.end());
}

struct OneSurfaceModel {
    std::vector<std::uint8_t> vertices, triangles;
    raw::XModel model;
    OneSurfaceModel(std::uint32_t material, std::array<std::uint8_t, 4> bgra) {
        model_vertex(vertices, {0, 0, 0}, bgra);
        model_vertex(vertices, {16, 0, 0}, bgra);
        model_vertex(vertices, {0, 16, 0}, bgra);
        triangles = mw2test::bytes_of(std::vector<std::uint16_t>{0, 1, 2});
        model.name = "zemt_crate";
        model.bone_names = {"root"};
        model.lods = {{std::nullopt, 100, 1, 0}};
        raw::ModelSurface surface;
        surface.vertices = vertices;
        surface.triangles = triangles;
        surface.vertex_count = 3;
        surface.tri_count = 1;
        model.surfaces = {surface};
        model.materials = {material};
        model.maxs = {16, 16, 16};
    }
};

TEST(Mw2Models, VertexColours) {
    Scene s;
    s.reset();
    struct Case {
        std::string material;
        std::array<std::uint8_t, 4> bgra;
        Vec3f sun_direction, sun, ambient;
        std::optional<Vec3f> ground;
        std::uint8_t mode;
        std::array<std::uint8_t, 4> normal;
        std::array<std::uint8_t, 4> colour;
    };
    // Normals straight up; a sun 60 degrees off gives N.L = 0.5. The
    // ground's colour takes the full sun term whatever the normal.
    const Vec3f up = {0, 0, 1}, slanted = {0, 0.8660254f, 0.5f};
    const std::vector<Case> cases = {
        {"mtl_rock", {10, 20, 30, 40}, up, {1, 1, 1}, {0, 0, 0}, std::nullopt, 0, {127, 127, 254, 63}, {30, 20, 10, 40}},
        {"mtl_wall", {255, 128, 255, 9}, up, {1, 1, 1}, {0, 0, 0}, Vec3f{0.2f, 0.2f, 0.2f}, 0, {254, 127, 127, 63},
         {255, 154, 255, 255}},
        {"mtl_wall", {50, 100, 200, 9}, slanted, {0.8f, 0.6f, 0.4f}, {0.1f, 0.1f, 0.1f}, std::nullopt, 0,
         {127, 127, 254, 63}, {100, 40, 15, 255}},
        {"mtl_wall", {255, 255, 255, 255}, up, {1, 1, 1}, {0.25f, 0.5f, 0.75f}, std::nullopt, 1, {127, 127, 254, 63},
         {64, 128, 191, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        s.b->light.sun_direction = c.sun_direction;
        s.b->light.sun_colour = c.sun;
        s.b->ground.fallback = c.ambient;
        s.b->light.ground = &s.b->ground;
        OneSurfaceModel m(s.asset(c.material), c.bgra);
        m.vertices.clear();
        for (int k = 0; k < 3; ++k) model_vertex(m.vertices, {16.0f * (k == 1), 16.0f * (k == 2), 0}, c.bgra, c.normal);
        m.model.surfaces[0].vertices = m.vertices;
        const std::size_t before = s.b->geometry.faces.size();
        ASSERT_EQ(m2::model_meshes<m2::Mw2Game>(*s.b, m.model, {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1}, 0, std::nullopt, 0,
                                                {c.ground, c.mode}, false),
                  1u);
        const zb::IrFace& f = s.b->geometry.faces.at(before);
        EXPECT_EQ(f.vertices[0].color, c.colour);
        EXPECT_EQ(f.vertices[0].uv, (zb::Vec2f{1.0f, 0.5f}));  // u from the upper half
    }
}

TEST(Mw2Models, SurfaceFilters) {
    Scene s;
    OneSurfaceModel m(s.asset("mtl_rock"), {1, 2, 3, 4});
    m.model.surfaces.push_back(m.model.surfaces[0]);
    m.model.lods = {{std::nullopt, 100, 2, 0}, {std::nullopt, 200, 1, 1}};
    m.model.materials = {std::nullopt, s.asset("mtl_rock")};
    const iw::ModelPlacement at{{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1};
    // LOD 5 is the last; the first surface's material entry is none.
    EXPECT_EQ(m2::model_surface_range<m2::Mw2Game>(m.model, 5), (std::pair<std::size_t, std::size_t>{1, 2}));
    EXPECT_EQ(m2::model_meshes<m2::Mw2Game>(*s.b, m.model, at, 0, std::nullopt, 0, {}, false), 1u);
    EXPECT_EQ(s.b->symbols.sources.back().sub, 1u);
    // A damaged bone leaves its surface out; an index equal to the count drops it.
    m.model.surfaces[1].rigid_lists = {0};
    m.model.bone_names = {"Hood_D"};
    EXPECT_EQ(m2::model_meshes<m2::Mw2Game>(*s.b, m.model, at, 0, std::nullopt, 0, {}, false), 0u);
    m.model.bone_names = {"_des"};
    const std::vector<std::uint8_t> past = mw2test::bytes_of(std::vector<std::uint16_t>{0, 1, 3});
    m.model.surfaces[1].triangles = past;
    const std::size_t sources = s.b->symbols.sources.size();
    EXPECT_EQ(m2::model_meshes<m2::Mw2Game>(*s.b, m.model, at, 0, std::nullopt, 0, {}, false), 0u);
    EXPECT_EQ(s.b->symbols.sources.size(), sources);
    EXPECT_EQ(m2::model_surface_range<m2::Mw2Game>(raw::XModel{}, 0), (std::pair<std::size_t, std::size_t>{0, 0}));
}

using mw2test::box_triangles;
using mw2test::plane_form;

raw::ModelCollSurf coll_surface(std::span<const std::uint8_t> tris, Vec3f lo, Vec3f hi, std::uint32_t type = 21,
                                std::int32_t contents = 1) {
    raw::ModelCollSurf c;
    c.tris = tris;
    c.mins = lo;
    c.maxs = hi;
    c.extra_pair = {0, contents};
    c.flags = type << 20;
    return c;
}

TEST(Mw2Models, CollisionHulls) {
    const std::vector<std::uint8_t> box = plane_form(box_triangles({0, 0, 0}, {40, 40, 40}));
    raw::XModel model;
    model.name = "zemt_crate";
    model.coll_surfs = {coll_surface(box, {0, 0, 0}, {40, 40, 40})};
    m2::IwModelCache cache;
    const auto hulls = m2::build_model_hulls<m2::Mw2Game>(model, cache);
    ASSERT_EQ(hulls.size(), 1u);
    EXPECT_EQ(hulls[0].kind, zemt::ColliderKind::Prop);
    EXPECT_EQ(hulls[0].flags, 4u);  // wood
    std::vector<Vec3f> corners = hulls[0].points;
    std::sort(corners.begin(), corners.end());
    std::vector<Vec3f> expected;
    for (int i = 0; i < 8; ++i) expected.push_back({40.0f * (i >> 2 & 1), 40.0f * (i >> 1 & 1), 40.0f * (i & 1)});
    ASSERT_EQ(corners.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k)
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(corners[k][a], expected[k][a], 1e-3f);
    EXPECT_EQ(cache.tris_rebuilt, 12u);

    // A corner 8 units outside the stored box is used, 8.01 is rejected:
    // the top's two triangles and the sides' eight reach the top.
    for (const float out : {8.0f, 8.01f}) {
        SCOPED_TRACE(out);
        raw::XModel m;
        m.coll_surfs = {coll_surface(box, {0, 0, 0}, {40, 40, 40 - out})};
        m2::IwModelCache c;
        m2::build_model_hulls<m2::Mw2Game>(m, c);
        EXPECT_EQ(c.tris_rejected, out == 8.0f ? 0u : 10u);
    }
    // Contents 0x10000 alone is used, 0x4 alone is not; grass is counted;
    // the second of two equal keys is left out; too thin or too small.
    struct Case {
        raw::ModelCollSurf surface;
        std::size_t hulls;
        std::uint64_t foliage;
    };
    const std::vector<std::uint8_t> thin = plane_form(box_triangles({0, 0, 0}, {100, 100, 0.5f}));
    const std::vector<std::uint8_t> small = plane_form(box_triangles({0, 0, 0}, {7, 7, 7}));
    const std::vector<Case> cases = {
        {coll_surface(box, {0, 0, 0}, {40, 40, 40}, 21, 0x10000), 1, 0},
        {coll_surface(box, {0, 0, 0}, {40, 40, 40}, 21, 0x4), 0, 0},
        {coll_surface(box, {0, 0, 0}, {40, 40, 40}, 10), 0, 1},
        {coll_surface(thin, {0, 0, 0}, {100, 100, 0.5f}), 0, 0},
        {coll_surface(small, {0, 0, 0}, {7, 7, 7}), 0, 0},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        raw::XModel m;
        m.coll_surfs = {cases[k].surface};
        m2::IwModelCache c;
        EXPECT_EQ(m2::build_model_hulls<m2::Mw2Game>(m, c).size(), cases[k].hulls);
        EXPECT_EQ(c.foliage_left_non_solid, cases[k].foliage);
    }
    raw::XModel twice;
    twice.coll_surfs = {coll_surface(box, {1.01f, 0, 0}, {40, 40, 40}), coll_surface(box, {1.10f, 0, 0}, {40, 40, 40})};
    m2::IwModelCache c;
    EXPECT_EQ(m2::build_model_hulls<m2::Mw2Game>(twice, c).size(), 1u);
}

TEST(Mw2Models, PlacedCollisionIsCachedAndMirrored) {
    Scene s;
    const std::vector<std::uint8_t> box = plane_form(box_triangles({0, 0, 0}, {40, 40, 40}));
    raw::XModel model;
    model.name = "zemt_crate";
    model.coll_surfs = {coll_surface(box, {0, 0, 0}, {40, 40, 40})};
    EXPECT_EQ(m2::model_colliders<m2::Mw2Game>(*s.b, model, {{100, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1}, 0, std::nullopt), 1u);
    const std::uint64_t rebuilt = s.b->models.tris_rebuilt;
    EXPECT_EQ(m2::model_colliders<m2::Mw2Game>(*s.b, model, {{0, 0, 0}, {-1, 0, 0, 0, 1, 0, 0, 0, 1}, 1}, 1, std::nullopt), 1u);
    EXPECT_EQ(s.b->models.tris_rebuilt, rebuilt);
    const auto& hulls = s.b->geometry.mesh_hulls;
    ASSERT_EQ(hulls.size(), 2u);
    for (std::size_t f = 0; f < hulls[0].faces.size(); ++f) {
        std::vector<std::uint32_t> reversed(hulls[0].faces[f].rbegin(), hulls[0].faces[f].rend());
        EXPECT_EQ(hulls[1].faces[f], reversed);
    }
    EXPECT_EQ(hulls[0].points[0][0], hulls[1].points[0][0] * -1.0f + 100.0f);
    EXPECT_EQ(s.b->symbols.strings.at(s.b->symbols.sources.back().name), "zemt_crate collision");
}

TEST(Mw2Models, QuaternionRowsAndBudgetKey) {
    const auto quarter = m2::quaternion_rows({0, 0, 0.70710678f, 0.70710678f});
    const std::array<float, 9> expected = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(quarter[k], expected[k], 1e-6f);
    EXPECT_EQ(m2::quaternion_rows({0, 0, 0, 0}), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(m2::budget_key(2, {0, 0, 0}, {10, 30, 20}, 0), 60.0f);
    EXPECT_EQ(m2::budget_key(2, {0, 0, 0}, {10, 30, 20}, 6), 10.0f);
}

// The models stage over static models of 600, 500 and 300 triangles (in
// that order of their keys) under a budget of 1000, a clip map with two
// static models of another model and a dynamic entity.
TEST(Mw2Models, ModelsStage) {
    Scene s;
    const std::vector<std::uint8_t> box = plane_form(box_triangles({0, 0, 0}, {40, 40, 40}));
    std::vector<std::unique_ptr<OneSurfaceModel>> models;
    std::vector<std::vector<std::uint8_t>> triangle_bytes;
    const std::vector<std::uint16_t> counts = {600, 500, 300, 1};
    const std::vector<float> extents = {6000, 4000, 1800, 16};  // keys 10, 8 and 6
    std::vector<std::uint32_t> assets;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        auto m = std::make_unique<OneSurfaceModel>(s.asset("mtl_rock"), std::array<std::uint8_t, 4>{1, 2, 3, 4});
        std::vector<std::uint16_t> tris;
        for (std::uint16_t t = 0; t < counts[k]; ++t) tris.insert(tris.end(), {0, 1, 2});
        triangle_bytes.push_back(mw2test::bytes_of(tris));
        m->model.surfaces[0].triangles = triangle_bytes.back();
        m->model.surfaces[0].tri_count = counts[k];
        m->model.name = "zemt_model" + std::to_string(k);
        m->model.maxs = {extents[k], 1, 1};
        m->model.coll_surfs = {coll_surface(box, {0, 0, 0}, {40, 40, 40})};
        assets.push_back(static_cast<std::uint32_t>(s.zone.assets.size()));
        s.zone.assets.emplace_back(mz::Record{m->model});
        s.zone.asset_index[iw::AssetKey{types::xmodel, m->model.name}] = assets.back();
        models.push_back(std::move(m));
    }
    // Stored in the reverse of their keys' order.
    s.world.static_models.resize(3);
    for (std::size_t k = 0; k < 3; ++k) {
        auto& sm = s.world.static_models[k];
        sm.model = assets[2 - k];
        sm.placement = {static_cast<float>(100 * k), 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
        sm.primary_light_index = 255;
    }
    raw::ClipMap clip;
    clip.static_models.resize(2);
    for (auto& c : clip.static_models) {
        c.model = assets[3];
        c.inv_axis = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    }
    clip.static_models[1].origin = {1000, 0, 0};
    clip.static_models[1].maxs = {10, 10, 10};  // its model's centre lands far from this box
    raw::ClipDynEnt dyn;
    dyn.model = assets[3];
    dyn.origin = {0, 0, 500};
    dyn.quat = {0, 0, 0.70710678f, 0.70710678f};
    dyn.strength = 5;
    clip.dyn_ents[1] = {dyn};
    s.options.prop_budget = 1000;
    s.reset();
    s.b->clip = &clip;
    m2::models_stage(*s.b);
    EXPECT_EQ(s.progress.calls.back(), (std::pair<std::string, float>{"models", 0.3f}));
    // 600 placed, 500 left out (1100), 300 placed (900).
    EXPECT_EQ(s.report.props_left_out, 1u);
    EXPECT_EQ(s.report.props_left_out_solid, 0u);
    EXPECT_EQ(s.report.prop_models, 2u);
    EXPECT_EQ(s.report.clipmap_models, 2u);
    EXPECT_EQ(s.report.clipmap_models_solid, 2u);
    EXPECT_EQ(s.report.props, 3u);  // two statics and the dynamic entity
    EXPECT_TRUE(s.has_note("static model collision: 0 models from another zone, 0 with no usable axis, 1 landing away "
                           "from the bounds the clipmap gives them"));
    EXPECT_TRUE(s.has_note("1 dynamic entities placed as props"));
    ASSERT_EQ(s.b->breakables.size(), 1u);
    const auto& g = s.b->geometry;
    ASSERT_EQ(g.faces.size(), 3u);
    const auto source = [&](std::size_t f) { return s.b->symbols.sources.at(static_cast<std::size_t>(g.face_sources.at(f))); };
    EXPECT_EQ(source(0).index, 2u);  // the 600's placement
    EXPECT_EQ(source(1).index, 0u);  // the 300's
    // The dynamic entity of list 1: its instance number past the statics.
    EXPECT_EQ(source(2).index, 3u + 65536u);
    EXPECT_EQ(source(2).kind, zemt::symbols::SourceKind::Prop);
    // Turned a quarter about z: its model x axis runs along world y.
    EXPECT_NEAR(g.faces[2].vertices[1].position[0], 0.0f, 1e-4f);
    EXPECT_NEAR(g.faces[2].vertices[1].position[1], 16.0f, 1e-4f);
    EXPECT_NEAR(g.faces[2].vertices[1].position[2], 500.0f, 1e-4f);
    // Two clip-map placements and the dynamic entity's own, each of one box.
    EXPECT_EQ(g.mesh_hulls.size(), 3u);
}

// ---- the opening ----

std::vector<std::uint8_t> map_zone_bytes(bool world) {
    std::vector<mw2test::ZoneAsset> assets;
    assets.push_back({types::material, [](ZoneWriter& w) { mw2test::write_material(w, material("mtl_rock", "mc_unlit_rock")); }});
    if (world) {
        assets.push_back({types::gfx_map, [](ZoneWriter& w) { mw2test::write_gfx_world(w, {}); }});
        assets.push_back({types::map_ents, [](ZoneWriter& w) {
                              const std::string text = "{ \"classname\" \"worldspawn\" }";
                              mw2test::write_map_ents(w, {.name = "maps/mp/mp_zemt.d3dbsp",
                                                          .text = std::vector<std::uint8_t>(text.begin(), text.end())});
                          }});
    }
    return mw2test::write_zone(assets).bytes;
}

TEST(Mw2Opening, ProgressCommonZoneAndErrors) {
    const std::vector<std::uint8_t> map = map_zone_bytes(true), no_world = map_zone_bytes(false);
    // A common zone that stops at its second asset, a type no reader takes.
    const std::vector<std::uint8_t> stops = mw2test::write_zone({
        {types::material, [](ZoneWriter& w) { mw2test::write_material(w, material("mtl_common", "wc_l_sm")); }},
        {27, [](ZoneWriter&) {}},
    }).bytes;
    struct Case {
        std::string name;
        std::optional<std::vector<std::uint8_t>> common;
        bool no_common;
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases = {
        {"no common file", std::nullopt, false, {}},
        {"a common zone that does not load", std::vector<std::uint8_t>{1, 2, 3}, false,
         {"common_mp.ff not read, its assets stay placeholders: "}},
        {"no_common", std::vector<std::uint8_t>{1, 2, 3}, true, {}},
        {"the common zone", map, false, {}},
        {"a common zone that stops early", stops, false,
         {"common_mp.ff read up to asset #1 (localize), which this reader has no loader for"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iwtest::MemoryImages images;
        zb::Options options;
        options.map = "mp_zemt";
        options.no_common = c.no_common;
        zb::BakeStats report("mp_zemt");
        Progress progress;
        std::vector<std::string> opened;
        const m2::FastfileReader read = [&](std::string_view name) -> platform::Result<std::vector<std::uint8_t>> {
            opened.emplace_back(name);
            if (name == "common_mp") {
                if (!c.common) return platform::fail(platform::Error("zone/english/common_mp.ff"));
                return *c.common;
            }
            return map;
        };
        auto scene = m2::build_mw2_scene_with(read, images, options, report, progress);
        ASSERT_TRUE(scene) << scene.error().to_string();
        const std::vector<std::string> files =
            c.no_common ? std::vector<std::string>{"mp_zemt"} : std::vector<std::string>{"common_mp", "mp_zemt"};
        EXPECT_EQ(opened, files);
        // The builder's stages, then the encoder's own "textures" steps.
        const std::vector<std::pair<std::string, float>> stages = {{"read", 0.0f},      {"world", 0.05f},
                                                                  {"lightmaps", 0.2f},  {"models", 0.3f},
                                                                  {"collision", 0.5f},  {"entities", 0.7f},
                                                                  {"textures", 0.75f}};
        ASSERT_GE(progress.calls.size(), stages.size());
        EXPECT_EQ(std::vector(progress.calls.begin(), progress.calls.begin() + stages.size()), stages);
        std::size_t common_notes = 0;
        for (const std::string& n : report.notes) common_notes += n.starts_with("common_mp.ff");
        ASSERT_EQ(common_notes, c.notes.size());
        for (const std::string& n : c.notes)
            EXPECT_TRUE(std::any_of(report.notes.begin(), report.notes.end(), [&](const std::string& x) { return x.starts_with(n); }));
        EXPECT_EQ(scene->models.size(), 1u);
        EXPECT_EQ(scene->instances.size(), 1u);
        EXPECT_EQ(scene->entities.size(), 1u);
        EXPECT_EQ(scene->map_kind, zemt::MapKind::Mw2);
    }
    zb::Options options;
    options.map = "mp_zemt";
    options.no_common = true;
    zb::BakeStats report("mp_zemt");
    Progress progress;
    iwtest::MemoryImages images;
    auto failed = m2::build_mw2_scene_with([&](std::string_view) -> platform::Result<std::vector<std::uint8_t>> { return no_world; },
                                           images, options, report, progress);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "mp_zemt: the zone holds no gfxworld; is it a map?");
}

TEST(Mw2Opening, UnresolvedModelsOfTheMapOnly) {
    Scene s;
    s.zone.pending_references = {{4, "common_missing"}, {4, "map_missing"}, {5, "mtl_missing"}, {4, "map_missing"}};
    s.reset();
    m2::start_mw2_build(*s.b, {{4, "common_missing"}, {4, "resolved_later"}});
    EXPECT_EQ(s.report.unresolved_models, std::vector<std::string>{"map_missing"});
}

// ---- the fixture map ----

struct FixtureRun {
    zb::BakeStats report{"mp_zemt_mw2"};
    Progress progress;
    std::optional<m2::WorldSun> sun;
    std::vector<std::optional<iw::LightmapSource>> sources;
    zb::IrScene scene;
};

FixtureRun run_fixture() {
    static const std::vector<std::uint8_t> common = mw2test::mw2_common_zone(), map = mw2test::mw2_map_zone();
    FixtureRun out;
    zb::Options options;
    options.map = "mp_zemt_mw2";
    options.prop_budget = 1000;
    const m2::FastfileReader read = [&](std::string_view name) -> platform::Result<std::vector<std::uint8_t>> {
        return name == "common_mp" ? common : map;
    };
    auto zones = m2::open_mw2_zones(read, options, out.report);
    EXPECT_TRUE(zones) << zones.error().to_string();
    if (!zones) return out;
    auto world = m2::find_mw2_world(zones->zone, options.map);
    EXPECT_TRUE(world);
    if (!world) return out;
    iwtest::MemoryImages images = mw2test::mw2_fixture_images();
    iw::IwTextureContext textures(images, 64);
    m2::Mw2Build b(options, out.report, out.progress, zones->zone, **world, textures);
    m2::start_mw2_build(b, zones->common_pending);
    m2::run_mw2_stages(b);
    out.sun = b.sun;
    out.sources = b.lightmap_sources;
    out.scene = m2::hand_over_mw2_scene(b);
    return out;
}

TEST(Mw2FixtureMap, StagesUpToTheModels) {
    const FixtureRun r = run_fixture();
    const std::vector<std::pair<std::string, float>> stages = {
        {"world", 0.05f}, {"lightmaps", 0.2f}, {"models", 0.3f}, {"collision", 0.5f}, {"entities", 0.7f}};
    EXPECT_EQ(r.progress.calls, stages);
    ASSERT_EQ(r.scene.models.size(), 1u);
    const zb::IrModel& g = r.scene.models[0];
    // Nine surfaces: the glass is not drawn, eight parts.
    std::uint64_t skipped = 0;
    for (const auto& [reason, count] : r.report.skipped_faces) skipped += count;
    EXPECT_EQ(r.report.source_faces, 9u);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(r.report.skipped_faces.at("not drawn"), 1u);
    EXPECT_EQ(r.report.skipped_faces.at("not drawn (unresolved cut-out or blend)"), 0u);
    // Three crates under a budget of 1000 triangles, the dynamic entity.
    EXPECT_EQ(r.report.props, 4u);
    EXPECT_EQ(r.report.prop_models, 1u);
    EXPECT_EQ(r.report.clipmap_models, 2u);
    EXPECT_EQ(r.report.clipmap_models_solid, 2u);
    ASSERT_EQ(g.faces.size(), 8u + 4u);
    ASSERT_EQ(r.scene.breakables.size(), 1u);
    // The water surface's two triangles, and one box for each clip-map
    // placement and the dynamic entity.
    std::size_t volumes = 0, props = 0;
    for (const zb::IrMeshHull& h : g.mesh_hulls) {
        volumes += h.kind == zemt::ColliderKind::Volume;
        props += h.kind == zemt::ColliderKind::Prop;
    }
    EXPECT_EQ(volumes, 2u);
    EXPECT_EQ(props, 3u);
    // The sun of the worldspawn.
    ASSERT_TRUE(r.sun);
    EXPECT_NEAR(r.sun->direction[1], 0.70710677f, 1e-4f);
    EXPECT_NEAR(r.sun->direction[2], 0.70710677f, 1e-4f);
    EXPECT_NEAR(r.sun->colour[0], 0.75f, 1e-6f);
    EXPECT_NEAR(r.sun->colour[1], 0.375f, 1e-6f);
    // Lightmap 0 at its L8 plane's size; lightmap 1 of height 513 falls back.
    ASSERT_EQ(r.scene.lightmap_pages.size(), 2u);
    ASSERT_TRUE(r.sources[0]);
    EXPECT_EQ(r.sources[0]->mask_width, 256u);
    EXPECT_FALSE(r.sources[1]);
    EXPECT_NE(std::find(r.report.notes.begin(), r.report.notes.end(), "lightmap 1: pages could not be decoded"),
              r.report.notes.end());
    // The map names the common zone's materials; its prop's colour map is missing.
    EXPECT_NE(std::find(r.report.unresolved.begin(), r.report.unresolved.end(), "mtl_prop"), r.report.unresolved.end());
    EXPECT_TRUE(r.report.unresolved_models.empty());
    std::vector<std::string> names;
    for (const auto& m : r.scene.symbols.materials) names.push_back(m.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "mtl_common_concrete"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "mtl_common_metal"), names.end());
    // Every index in range, every float finite, every part with its source.
    ASSERT_EQ(g.face_sources.size(), g.faces.size());
    for (const zb::IrFace& f : g.faces) {
        EXPECT_LT(f.material, r.scene.materials.size());
        for (const std::uint32_t i : f.indices) ASSERT_LT(i, f.vertices.size());
        for (const zb::IrVertex& v : f.vertices)
            for (const float x : {v.position[0], v.position[1], v.position[2], v.normal[0], v.normal[1], v.normal[2], v.uv[0],
                                  v.uv[1], v.lightmap_uv[0], v.lightmap_uv[1]})
                ASSERT_TRUE(std::isfinite(x));
    }
    for (const std::int32_t s : g.face_sources) ASSERT_LT(static_cast<std::size_t>(s), r.scene.symbols.sources.size());
    for (const zb::IrMeshHull& h : g.mesh_hulls)
        for (const auto& face : h.faces)
            for (const std::uint32_t i : face) ASSERT_LT(i, h.points.size());
}

TEST(Mw2FixtureMap, SameWithOneAndEightThreads) {
    FixtureRun one, eight;
    platform::pool::with_threads(1, [&] { one = run_fixture(); });
    platform::pool::with_threads(8, [&] { eight = run_fixture(); });
    EXPECT_EQ(one.scene.models, eight.scene.models);
    EXPECT_EQ(one.scene.materials, eight.scene.materials);
    EXPECT_EQ(one.scene.lightmap_pages, eight.scene.lightmap_pages);
    EXPECT_EQ(one.report.notes, eight.report.notes);
}

}  // namespace
