// Reflex Effect entities over paks written by the test: effects and meshes
// read once by lowercased name, lights and their overrides, the slot
// material chain and colours, the blocks kept, the triangle budget with its
// lower levels and the instances left out past it, and the summary note.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/testing.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/reflex/scene.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

namespace zb = zemt::bake;
namespace rx = zemt::bake::reflex;
namespace rt = reflextest;

namespace {

// A mesh of the given slot names: per level, one block per slot of `tris`
// triangles over a fan of tris + 2 vertices, `indices` overriding the count.
rt::Bytes props_mesh(const std::vector<std::string>& slots, const std::vector<std::uint16_t>& tris_per_level,
                     std::optional<std::size_t> indices = std::nullopt) {
    rt::MeshSpec m;
    m.slots = slots;
    m.mask = (1u << tris_per_level.size()) - 1;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        std::vector<rt::MeshBlockSpec> levels;
        for (const std::uint16_t tris : tris_per_level) {
            rt::MeshBlockSpec b;
            b.format = 0x0C;
            for (std::uint16_t v = 0; v < tris + 2; ++v) {
                rx::ReflexMeshVertex vertex;
                vertex.position = {static_cast<float>(v), static_cast<float>(v * v % 7), 1};
                vertex.normal = {0, 1, 0};
                b.vertices.push_back(vertex);
            }
            for (std::uint16_t t = 0; t < tris; ++t) b.indices.insert(b.indices.end(), {0, std::uint16_t(t + 1), std::uint16_t(t + 2)});
            if (indices) b.indices.resize(*indices, 0);
            levels.push_back(b);
        }
        m.blocks.push_back(levels);
    }
    m.bones = {{"mount", -1, rt::bone_translation(0, 10, 0)}};
    return rt::mesh_file(m);
}

rt::Bytes props_effect(const std::vector<std::string>& meshes, bool point = false, bool spot = false,
                       std::array<float, 4> tint = {1, 1, 1, 1}) {
    std::vector<rt::Bytes> nodes;
    for (const std::string& mesh : meshes) {
        rx::EffectMeshNode n;
        n.mesh = mesh;
        n.tints[0] = tint;
        nodes.push_back(rt::effect_node(n));
    }
    if (point) nodes.push_back(rt::effect_node(rx::EffectPointLight{"mount", {1, 1, 1}, 2.0f, 4.0f, 64.0f}));
    if (spot) nodes.push_back(rt::effect_node(rx::EffectSpotLight{"mount", {1, 1, 1}, 2.0f, 4.0f, 64.0f, 30, 50, false}));
    return rt::effect_file(nodes);
}

struct PropPaks {
    platform::testutil::TempDir dir;
    zb::Pk3Vfs vfs;
    PropPaks() {
        const auto t = [](const rt::Bytes& b) { return rt::as_text(b); };
        rt::write_pak(dir / "base" / "a.pak",
                      {{"fx/one.effect", t(props_effect({"m/two_tris"}))},
                       {"fx/lit.effect", t(props_effect({"m/two_tris"}, true, true))},
                       {"fx/lights.effect", t(props_effect({}, true))},
                       {"fx/tinted.effect", t(props_effect({"m/two_tris"}, false, false, {0.5f, 1, 1, 1}))},
                       {"fx/nan_tint.effect", t(props_effect({"m/two_tris"}, false, false,
                                                             {std::numeric_limits<float>::quiet_NaN(),
                                                              std::numeric_limits<float>::infinity(), 0.5f, 1}))},
                       {"fx/lods.effect", t(props_effect({"m/lods", "m/one_level"}))},
                       {"fx/slots.effect", t(props_effect({"models/cliffs/cliff_a"}))},
                       {"fx/bare.effect", t(props_effect({"cliff_a"}))},
                       {"fx/blocks.effect", t(props_effect({"m/five", "m/two"}))},
                       {"m/two_tris.mesh", t(props_mesh({"a"}, {2}))},
                       {"m/lods.mesh", t(props_mesh({"a"}, {8, 4, 1}))},
                       {"m/one_level.mesh", t(props_mesh({"a"}, {6}))},
                       {"models/cliffs/cliff_a.mesh", t(props_mesh({"Material3", "rock", "textures/rock/a"}, {1}))},
                       {"cliff_a.mesh", t(props_mesh({"rock"}, {1}))},
                       {"m/five.mesh", t(props_mesh({"a"}, {2}, 5))},
                       {"m/two.mesh", t(props_mesh({"a"}, {2}, 2))}});
        auto zip = zb::open_zip(dir / "base" / "a.pak");
        if (!zip) throw std::runtime_error(zip.error().to_string());
        vfs.layers.push_back(*zip);
    }
};

const zb::Pk3Vfs& prop_paks() {
    static const PropPaks p;
    return p.vfs;
}

struct PropsBuilt {
    zb::BakeStats stats{"m"};
    rx::ReflexScene result;
    const zb::IrScene& scene() const { return result.scene; }
    const std::vector<zb::IrFace>& faces() const { return result.scene.models.at(0).faces; }
    std::vector<std::string> material_names() const {
        std::vector<std::string> out;
        for (const auto& m : result.scene.symbols.materials) out.push_back(m.name);
        return out;
    }
    // The props stage's summary note.
    std::string summary() const {
        for (const std::string& n : stats.notes)
            if (n.find(" prop instances of ") != std::string::npos) return n;
        return "(no summary)";
    }
};

// One Effect entity per line of property lines, at (0, 0, 0) unless given.
std::unique_ptr<PropsBuilt> build_props(const std::vector<std::vector<std::string>>& effects, std::uint64_t budget = 3000000) {
    rt::MapWriter w;
    w.version(8).global();
    for (const auto& props : effects) {
        w.entity("Effect");
        for (const std::string& p : props) w.line(2, p);
    }
    auto b = std::make_unique<PropsBuilt>();
    zb::Options options;
    options.map = "m";
    options.reflex_prop_tris = budget;
    zb::NoProgress progress;
    auto r = rx::build_reflex_scene_from_text(w.text(), prop_paks(), options, b->stats, progress, zb::testing::sizes_only_fit());
    if (!r) throw std::runtime_error(r.error().to_string());
    b->result = std::move(*r);
    return b;
}

}  // namespace

TEST(ReflexProps, EntitiesWithoutAnEffectAreCounted) {
    const auto b = build_props({{"Int32 effectName 3"},
                          {"String256 effectName fx/Missing"},
                          {"String256 effectName FX/missing"},
                          {"String256 effectName fx/lights"}});
    const auto& dropped = b->stats.dropped_entities;
    EXPECT_EQ(dropped.at("effect (unnamed)"), 1u);
    EXPECT_EQ(dropped.at("effect (missing)"), 2u);
    EXPECT_EQ(dropped.at("effect (no mesh)"), 1u);
    EXPECT_EQ(b->stats.unresolved_models, (std::vector<std::string>{"effect fx/Missing: no .effect in base/"}));
    // The lights-only effect places its light at the entity, no bone mesh.
    ASSERT_EQ(b->scene().punctual_lights.size(), 1u);
    EXPECT_EQ(b->scene().punctual_lights[0].pos, (zemt::Vec3{0, 0, -0.0f}));
    EXPECT_EQ(b->summary(), "0 prop instances of 0 meshes flattened into 0 triangles (0 instances at a lower LOD, budget 3000000)");
}

TEST(ReflexProps, ScaleAndBoneOffsets) {
    const struct {
        const char* scale;
        float factor;
    } cases[] = {{"Float effectScale 0", 1}, {"Float effectScale -2", 1}, {"Float effectScale 2", 2}, {"String8 effectScale x", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto b = build_props({{"String256 effectName fx/lit", "Vector3 position 1 2 3", c.scale}});
        ASSERT_EQ(b->faces().size(), 1u);
        // Mesh vertex 1 is (1, 1, 1): placed at P + s v, written (x, z, y).
        EXPECT_EQ(b->faces()[0].vertices[1].position, (zb::Vec3f{1 + c.factor, 3 + c.factor, 2 + c.factor}));
        EXPECT_EQ(b->faces()[0].has_normal_hint, 0);
        ASSERT_EQ(b->scene().punctual_lights.size(), 2u);
        // The bone 10 up, scaled; the radius is not.
        EXPECT_EQ(b->scene().punctual_lights[0].pos, (zemt::Vec3{1, 2 + 10 * c.factor, -3}));
        EXPECT_EQ(b->scene().punctual_lights[0].radius, 64.0f);
    }
}

TEST(ReflexProps, LightOverrides) {
    const auto point = build_props({{"String256 effectName fx/lit", "Bool8 pointLightOverridden 1"}});
    const auto& lights = point->scene().punctual_lights;
    ASSERT_EQ(lights.size(), 2u) << "the override and the effect's spot";
    EXPECT_EQ(lights[0].intensity * lights[0].radius, 128.0f);
    const zemt::PunctualLight* over = nullptr;
    for (const auto& l : lights)
        if (std::holds_alternative<zemt::PointLight>(l.shape)) over = &l;
    ASSERT_TRUE(over);
    EXPECT_EQ(over->radius, 128.0f);
    EXPECT_EQ(over->color, (zemt::Vec3{1, 1, 1}));
    EXPECT_EQ(over->falloff, (zemt::Falloff{zemt::SourceQuadratic{0.0625f, 0, 0, 0, 0}}));

    const auto spot = build_props({{"String256 effectName fx/lit", "Bool8 spotLightOverridden 1",
                              "Float spotLightInnerAnglesDegrees 60", "Float spotLightOuterAnglesDegrees 40"}});
    const zemt::SpotLight* cone = nullptr;
    for (const auto& l : spot->scene().punctual_lights)
        if (const auto* s = std::get_if<zemt::SpotLight>(&l.shape)) cone = s;
    ASSERT_TRUE(cone);
    EXPECT_EQ(cone->inner_cos, cone->outer_cos);
    EXPECT_NEAR(cone->outer_cos, std::cos(20.0f * 0.017453292f), 1e-6f);

    const auto dark = build_props({{"String256 effectName fx/lit", "Bool8 pointLightOverridden 1", "Float pointLightIntensity 0"}});
    ASSERT_EQ(dark->scene().punctual_lights.size(), 1u) << "no point light at all, the spot stays";
    EXPECT_TRUE(std::holds_alternative<zemt::SpotLight>(dark->scene().punctual_lights[0].shape));
}

TEST(ReflexProps, SlotMaterialsAndColours) {
    const auto cliffs = build_props({{"String256 effectName fx/slots"}, {"String256 effectName fx/bare"}});
    std::vector<std::string> names = cliffs->material_names();
    for (const char* want : {"common/materials/stone/stone", "models/cliffs/rock", "textures/rock/a", "/rock"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    const auto named = build_props({{"String256 effectName fx/slots", "String64 material1Name Custom/One",
                               "String64 material2Name \"\""}});
    names = named->material_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Custom/One"), names.end());

    const struct {
        std::vector<std::string> props;
        std::array<std::uint8_t, 4> want;
    } colours[] = {
        {{"String256 effectName fx/tinted", "ColourXRGB32 material0Albedo 00ff0000"}, {94, 188, 188, 255}},  // the grey 188 of a material without a file, red halved
        {{"String256 effectName fx/tinted", "ColourXRGB32 material0Albedo ffff0000"}, {255, 0, 0, 255}},
        // A tint of (NaN, inf, 0.5): the NaN channel as 0, the infinite one as 1.
        {{"String256 effectName fx/nan_tint"}, {0, 188, 94, 255}},
    };
    for (const auto& c : colours) {
        const auto b = build_props({c.props});
        ASSERT_EQ(b->faces().size(), 1u);
        EXPECT_EQ(b->faces()[0].vertices[0].color, c.want);
    }
}

TEST(ReflexProps, BlocksBudgetAndSummary) {
    // Five indices make one triangle; two make none.
    const auto blocks = build_props({{"String256 effectName fx/blocks"}});
    ASSERT_EQ(blocks->faces().size(), 1u);
    EXPECT_EQ(blocks->faces()[0].indices.size(), 3u);
    EXPECT_EQ(blocks->summary(), "2 prop instances of 2 meshes flattened into 1 triangles (0 instances at a lower LOD, budget 3000000)");

    // Budget 0: the three-level mesh goes down twice (8 -> 4 -> 1); the
    // one-level mesh never moves, and what is still over is left out.
    const auto lowered = build_props({{"String256 effectName fx/lods"}}, 0);
    EXPECT_EQ(lowered->summary(),
              "2 prop instances of 2 meshes flattened into 0 triangles (0 instances at a lower LOD, 2 left out over the "
              "budget, budget 0)");
    EXPECT_EQ(lowered->stats.dropped_entities.at("effect (over the triangle budget)"), 2u);
    // Budget 7: lods at 1 triangle, the one-level mesh's 6: both fit.
    const auto fits = build_props({{"String256 effectName fx/lods"}}, 7);
    EXPECT_EQ(fits->summary(), "2 prop instances of 2 meshes flattened into 7 triangles (1 instances at a lower LOD, budget 7)");
    // Three instances of 2 triangles under a budget of 5: the third is left out.
    const auto over = build_props({{"String256 effectName fx/one"}, {"String256 effectName FX/ONE"}, {"String256 effectName fx/one"}}, 5);
    EXPECT_EQ(over->summary(),
              "3 prop instances of 1 meshes flattened into 4 triangles (0 instances at a lower LOD, 1 left out over the "
              "budget, budget 5)");
    EXPECT_EQ(over->faces().size(), 2u);
}
