// The Reflex scene builder over map texts written line by line: brushes to
// faces, colliders and hurt volumes; entities to spawns, flag sites,
// teleporters, jump pads, volumes and lights; the stages' progress, the
// light order, the sun, the fog, the title notes and the sky cube.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/image/sky_sources.hpp"
#include "zemt-bake/reflex/scene.hpp"
#include "zemt-bake/reflex/scene_build.hpp"
#include "zemt-bake/reflex/scene_light.hpp"
#include "zemt-bake/reflex/sky.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/tests/reflex_install_writer.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

namespace zb = zemt::bake;
namespace rx = zemt::bake::reflex;
namespace rt = reflextest;

namespace {

struct Recorder final : zb::StageProgress {
    std::vector<std::pair<std::string, float>> calls;
    void report(std::string_view label, float fraction) override { calls.emplace_back(label, fraction); }
    std::vector<float> of(std::string_view label) const {
        std::vector<float> out;
        for (const auto& [l, f] : calls)
            if (l == label) out.push_back(f);
        return out;
    }
};

struct Built {
    zb::BakeStats stats{"m"};
    Recorder progress;
    rx::ReflexScene result;
    const zb::IrScene& scene() const { return result.scene; }
    const zb::IrModel& world() const { return result.scene.models.at(0); }
};

std::unique_ptr<Built> build(const std::string& text, float gravity = 800.0f) {
    auto b = std::make_unique<Built>();
    zb::Options options;
    options.map = "m";
    options.gravity = gravity;
    static const zb::Pk3Vfs none;
    auto r = rx::build_reflex_scene_from_text(text, none, options, b->stats, b->progress, zb::testing::sizes_only_fit());
    if (!r) throw std::runtime_error(r.error().to_string());
    b->result = std::move(*r);
    return b;
}

// A map whose WorldSpawn holds the given brushes (each a vertex list and
// face lines) and properties, then the extra entity lines.
struct BrushSpec {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::string> faces;  // "indices colour texture" tails of face lines
    std::vector<std::string> fields = {};  // "offset_u offset_v scale_u scale_v rotation", one per face, or none
};

void write_brush(rt::MapWriter& w, const BrushSpec& b) {
    w.line(1, "brush").line(2, "vertices");
    for (const auto& v : b.vertices) w.line(3, fmt::format("{} {} {}", v[0], v[1], v[2]));
    w.line(2, "faces");
    for (std::size_t i = 0; i < b.faces.size(); ++i)
        w.line(3, (i < b.fields.size() ? b.fields[i] : std::string("0 0 1 1 0")) + " " + b.faces[i]);
}

std::string world_map(const std::vector<BrushSpec>& brushes, const std::vector<std::string>& world_props = {}) {
    rt::MapWriter w;
    w.version(8).global().entity("WorldSpawn");
    for (const std::string& p : world_props) w.line(2, p);
    for (const BrushSpec& b : brushes) write_brush(w, b);
    return w.text();
}

const std::vector<std::array<float, 3>> kQuad{{0, 0, 0}, {64, 0, 0}, {64, 0, 64}, {0, 0, 64}};

// The corners of the box lo..hi, i's bits picking x, z, y.
std::vector<std::array<float, 3>> box_vertices(float lx, float ly, float lz, float hx, float hy, float hz) {
    std::vector<std::array<float, 3>> v;
    for (int i = 0; i < 8; ++i) v.push_back({(i & 1) ? hx : lx, (i & 4) ? hy : ly, (i & 2) ? hz : lz});
    return v;
}
std::vector<std::string> box_faces(std::string_view texture) {
    std::vector<std::string> out;
    for (const char* q : {"0 1 3 2", "4 6 7 5", "0 4 5 1", "2 3 7 6", "0 2 6 4", "1 5 7 3"})
        out.push_back(fmt::format("{} 0xff808080 {}", q, texture));
    return out;
}

}  // namespace

TEST(ReflexScene, FaceIndicesKeepTheirFirstOccurrenceAndFanOut) {
    const auto b = build(world_map({{kQuad, {"0 1 1 2 0 3 0xff808080 base/floor"}}}));
    ASSERT_EQ(b->world().faces.size(), 1u);
    const zb::IrFace& f = b->world().faces[0];
    EXPECT_EQ(f.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(f.vertices.size(), 4u);
    // Map (64, 0, 64) lands at (x, z, y).
    EXPECT_EQ(f.vertices[2].position, (zb::Vec3f{64, 64, 0}));
    EXPECT_EQ(f.lightmap_mode, zb::kLightmapFullbright);
    EXPECT_EQ(f.keep_vertex_color, 1);
    EXPECT_EQ(f.has_normal_hint, 1);
    // Newell's normal of 0 -> x -> x+z -> z is -y in map terms, (0, 0, -1) here.
    EXPECT_EQ(f.normal_hint, (zb::Vec3f{0, 0, -1}));
    EXPECT_EQ(f.vertices[0].normal, f.normal_hint);
    EXPECT_TRUE(b->world().mesh_hulls.empty()) << "four points but one face";
}

TEST(ReflexScene, FacesOutOfRangeOrDegenerateAreSkipped) {
    const struct {
        const char* name;
        std::vector<std::array<float, 3>> vertices;
        std::string face;
    } cases[] = {
        {"indices past the vertex list", kQuad, "0 1 7 9 0xff808080 base/floor"},
        {"three collinear points", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, "0 1 2 0xff808080 base/floor"},
        {"repeats leaving two", kQuad, "1 1 2 2 1 0xff808080 base/floor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b = build(world_map({{c.vertices, {c.face}}}));
        EXPECT_TRUE(b->world().faces.empty());
    }
}

TEST(ReflexScene, TextureAxesFollowTheLargestNormalComponent) {
    // size: the fallback texture size, which every face without paks gets.
    zb::BakeStats stats("m");
    zb::Options options;
    const zb::Pk3Vfs none;
    const rx::ReflexBuild probe(options, stats, none);
    const float size = probe.fallback.texture_size;
    const struct {
        const char* name;
        std::vector<std::array<float, 3>> vertices;
        std::array<float, 2> want;  // the uv of vertex 1
    } cases[] = {
        {"floor: x, z", {{0, 0, 0}, {3, 0, 5}, {7, 0, 0}}, {3 / size, 5 / size}},
        {"wall facing z: x, y", {{0, 0, 0}, {3, 5, 0}, {7, 0, 0}}, {3 / size, 5 / size}},
        {"wall facing x: z, y", {{0, 0, 0}, {0, 5, 3}, {0, 0, 7}}, {3 / size, 5 / size}},
        // |Nz| = |Nx|: the z, y mapping.
        {"tie of x and z: z, y", {{0, 0, 0}, {4, 5, -4}, {8, 0, -8}}, {-4 / size, 5 / size}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b = build(world_map({{c.vertices, {"0 1 2 0xff808080 base/floor"}}}));
        ASSERT_EQ(b->world().faces.size(), 1u);
        EXPECT_EQ(b->world().faces[0].vertices[1].uv, c.want);
    }
    // Offset, a scale of 0 (as 1) and 2, rotation 90: a = t, b = -s.
    const auto b = build(world_map({{{{0, 0, 0}, {3, 0, 5}, {7, 0, 0}}, {"0 1 2 0xff808080 base/floor"}, {"8 -4 0 2 90"}}}));
    ASSERT_EQ(b->world().faces.size(), 1u);
    const zb::Vec2f uv = b->world().faces[0].vertices[1].uv;
    EXPECT_NEAR(uv[0], (5.0f + 8.0f) / size, 1e-5f);
    EXPECT_NEAR(uv[1], (-3.0f / 2.0f - 4.0f) / size, 1e-5f);
}

TEST(ReflexScene, FaceColoursNeedTheirAlphaByte) {
    zb::BakeStats stats("m");
    zb::Options options;
    const zb::Pk3Vfs none;
    const rx::ReflexBuild probe(options, stats, none);
    const struct {
        const char* colour;
        std::array<std::uint8_t, 4> want;
    } cases[] = {
        {"0x00ff0000", probe.fallback.colour},
        {"0x01ff0000", {255, 0, 0, 255}},
        {"0x80102030", {0x10, 0x20, 0x30, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        const auto b = build(world_map({{kQuad, {fmt::format("0 1 2 3 {}", c.colour)}}}));
        ASSERT_EQ(b->world().faces.size(), 1u);
        EXPECT_EQ(b->world().faces[0].vertices[0].color, c.want);
    }
}

TEST(ReflexScene, BrushCollidersFlagsAndEditorVolumes) {
    const auto box = box_vertices(0, 0, 0, 64, 32, 16);
    const auto b = build(world_map({
        {box, box_faces("base/wall")},
        {box, box_faces("internal/editor/textures/editor_clip")},
        {box, [] {
             auto f = box_faces("base/wall");
             f[3] = "2 3 7 6 0xff808080 internal/editor/textures/editor_areaportal";
             return f;
         }()},
        {box, box_faces("base/liquids/pool")},
    }));
    const zb::IrModel& w = b->world();
    ASSERT_EQ(w.mesh_hulls.size(), 3u) << "the editor volume leaves nothing";
    EXPECT_EQ(w.faces.size(), 12u) << "the wall's and the pool's six faces";
    const zb::IrMeshHull& wall = w.mesh_hulls[0];
    EXPECT_EQ(wall.kind, zemt::ColliderKind::Brush);
    EXPECT_EQ(wall.points.size(), 8u);
    EXPECT_EQ(wall.points[7], (zb::Vec3f{64, 16, 32}));
    EXPECT_EQ(wall.faces.size(), 6u);
    EXPECT_EQ(wall.faces[0], (std::vector<std::uint32_t>{0, 1, 3, 2}));
    EXPECT_EQ(wall.material, w.faces[0].material);
    EXPECT_EQ(wall.flags & 16u, 0u);
    const zb::IrMeshHull& clip = w.mesh_hulls[1];
    EXPECT_FALSE(clip.material);
    EXPECT_EQ(clip.flags & 16u, 16u) << "clip faces alone: nodraw";
    EXPECT_EQ(w.mesh_hulls[2].flags & 16u, 0u) << "water is drawn";
    EXPECT_EQ(b->stats.dropped_entities.at("editor volume brush"), 1u);
    // One source per face and per collider, in that order per brush.
    EXPECT_EQ(w.face_sources.size(), w.faces.size());
    EXPECT_EQ(w.hull_sources.size(), w.mesh_hulls.size());
    const auto& sources = b->scene().symbols.sources;
    ASSERT_EQ(sources.size(), 15u);
    EXPECT_EQ(sources[static_cast<std::size_t>(w.hull_sources[0])].kind, zemt::symbols::SourceKind::Brush);
    EXPECT_EQ(sources[static_cast<std::size_t>(w.face_sources[5])].kind, zemt::symbols::SourceKind::Face);
}

TEST(ReflexScene, LavaAndSlimeHurt) {
    const auto box = box_vertices(0, 0, 0, 64, 32, 16);
    // A tetrahedron with three of its faces: no collider, still a volume.
    const std::vector<std::array<float, 3>> tet{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {0, 0, 64}};
    const std::vector<std::string> three{"0 1 2 0xff808080 base/liquids/slime", "0 1 3 0xff808080 base/liquids/slime",
                                         "0 2 3 0xff808080 base/liquids/slime"};
    const auto b = build(world_map({{box, box_faces("base/liquids/lava")}, {tet, three}}));
    ASSERT_EQ(b->scene().hurt_volumes.size(), 2u);
    const zemt::HurtVolume& lava = b->scene().hurt_volumes[0];
    EXPECT_EQ(lava.name, "lava 0");
    EXPECT_EQ(lava.kind, (zemt::HurtKind{zemt::Damage{30.0f, 1.0f}}));
    EXPECT_TRUE(lava.planes.empty()) << "an axis box";
    EXPECT_EQ(lava.lo, (zemt::Vec3{0, 0, -16}));
    EXPECT_EQ(lava.hi, (zemt::Vec3{64, 32, -0.0f}));
    EXPECT_TRUE(std::signbit(lava.hi.z));
    const zemt::HurtVolume& slime = b->scene().hurt_volumes[1];
    EXPECT_EQ(slime.name, "slime 1");
    EXPECT_EQ(slime.kind, (zemt::HurtKind{zemt::Damage{10.0f, 1.0f}}));
    EXPECT_EQ(slime.planes.size(), 4u);
    EXPECT_EQ(b->world().mesh_hulls.size(), 1u) << "three faces make no collider";
}

// A lava brush of 128 points in a cube 0.003 across passes the hull build's
// bound: it still makes a volume (the hull of its support points), and the
// report says so once; a plain lava box beside it is not counted.
TEST(ReflexScene, AClusteredLavaBrushIsMadeFromItsSupportPointsAndSaysSo) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 0.003f);
    std::vector<std::array<float, 3>> cluster(128);
    for (auto& v : cluster) v = {100 + u(rng), 20 + u(rng), 50 + u(rng)};
    const auto b = build(world_map({{cluster, {"0 1 2 0xff808080 base/liquids/lava"}},
                                    {box_vertices(0, 0, 0, 64, 32, 16), box_faces("base/liquids/lava")}}));
    ASSERT_EQ(b->scene().hurt_volumes.size(), 2u);
    EXPECT_EQ(b->scene().hurt_volumes[0].name, "lava 0");
    EXPECT_GE(b->scene().hurt_volumes[0].planes.size(), 4u);
    const auto& notes = b->stats.notes;
    EXPECT_EQ(std::count(notes.begin(), notes.end(),
                         "1 lava and slime hurt volumes made from their support points: past the hull build's bound"),
              1);
}

TEST(ReflexScene, EntitiesBecomeGameplayRecords) {
    rt::MapWriter w;
    w.version(8).global();
    w.entity("Pickup").vec("position", 8, 0, 0).prop("Float", "pickupType", "4.9");
    w.entity("Pickup").vec("position", 0, 0, 0).prop("String32", "pickupType", "four");
    w.entity("Pickup").vec("position", 10, 20, 30).prop("UInt8", "pickupType", "70");
    w.entity("PlayerSpawn").vec("position", 1, 2, 3).vec("angles", 90, 0, 0)
        .prop("Bool8", "teamA", "1").prop("Bool8", "teamB", "1");
    w.entity("PlayerSpawn").vec("position", 0, 0, 0);
    w.entity("PointLight").vec("position", 1, 2, 0).prop("Float", "farAttenuation", "4").prop("Float", "nearAttenuation", "2");
    w.entity("PointLight").prop("Float", "nearAttenuation", "16").prop("Float", "farAttenuation", "8");
    w.entity("Target").vec("position", 100, 0, 50).vec("angles", 90, 0, 0).prop("String32", "name", "exit1");
    w.entity("Teleporter").prop("String32", "target", "Exit1");
    w.box(-16, 0, -16, 16, 8, 16);
    w.entity("Teleporter").prop("String32", "target", "exit1");
    w.entity("Teleporter").prop("String32", "target", "nowhere");
    w.box(-16, 0, -16, 16, 8, 16);
    w.entity("TriggerVolume");
    w.box(-4, 0, -8, 4, 2, 0);
    w.entity("Marker");
    const auto b = build(w.text());
    const zb::IrScene& s = b->scene();

    ASSERT_GE(s.entities.size(), 3u);
    EXPECT_EQ(s.entities[0].keys.at("item"), "weapon_rocketlauncher");
    EXPECT_EQ(s.entities[1].keys.at("item"), "unknown");
    EXPECT_EQ(s.entities[2].keys.at("item"), "flag_team_a");
    ASSERT_EQ(s.sites.size(), 1u);
    EXPECT_EQ(s.sites[0].name, "red");
    EXPECT_EQ(s.sites[0].kind, zemt::SiteKind::Flag);
    EXPECT_EQ(s.sites[0].lo, (zemt::Vec3{-6, 20, -46}));
    EXPECT_EQ(s.sites[0].hi, (zemt::Vec3{26, 52, -14}));

    ASSERT_EQ(s.spawns.size(), 2u);
    EXPECT_EQ(s.spawns[0].team, "red");
    EXPECT_EQ(s.spawns[0].kind, zemt::SpawnKind::Team);
    EXPECT_EQ(s.spawns[0].pos, (zemt::Vec3{1, 2, -3}));
    EXPECT_NEAR(s.spawns[0].yaw, -90.0f, 1e-4f);
    EXPECT_FALSE(s.spawns[1].team);
    EXPECT_EQ(s.spawns[1].kind, zemt::SpawnKind::Deathmatch);
    EXPECT_TRUE(std::signbit(s.spawns[1].pos.z));

    ASSERT_EQ(s.punctual_lights.size(), 2u);
    // Sorted by intensity x radius: radius 8 (raised from 4) ties with 8.
    EXPECT_EQ(s.punctual_lights[0].radius, 8.0f);
    EXPECT_EQ(s.punctual_lights[0].falloff, (zemt::Falloff{zemt::SourceQuadratic{0.25f, 0, 0, 0, 0}}));
    EXPECT_EQ(s.punctual_lights[1].falloff, (zemt::Falloff{zemt::SourceQuadratic{0.99f, 0, 0, 0, 0}}));

    ASSERT_EQ(s.teleport_dests.size(), 1u);
    EXPECT_EQ(s.teleport_dests[0].pos, (zemt::Vec3{100, 0, -50}));
    ASSERT_EQ(s.triggers.size(), 1u);
    EXPECT_EQ(s.triggers[0].kind, (zemt::TriggerKind{zemt::Teleport{0}}));
    EXPECT_EQ(s.triggers[0].lo, (zemt::Vec3{-16, 0, -16}));
    const auto& dropped = b->stats.dropped_entities;
    EXPECT_EQ(dropped.at("teleporter (no brushes)"), 1u);
    EXPECT_EQ(dropped.at("teleporter (no target)"), 1u);
    EXPECT_EQ(dropped.at("marker"), 1u);
    EXPECT_EQ(dropped.at("effect (props off)"), 0u);

    const zb::IrEntity* volume = nullptr;
    for (const zb::IrEntity& e : s.entities)
        if (e.keys.at("classname") == "triggervolume") volume = &e;
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->keys.at("lo"), "-4 0 -0");
    EXPECT_EQ(volume->keys.at("hi"), "4 2 8");
}

TEST(ReflexScene, PickupNumbersAndTheItemTable) {
    const struct {
        const char* kind;
        const char* value;
        const char* item;
    } cases[] = {
        {"Float", "4.9", "weapon_rocketlauncher"}, {"Float", "-0.5", "weapon_burstgun"},
        {"Float", "nan", "weapon_burstgun"},       {"Float", "1e30", "unknown"},
        {"UInt8", "43", "health_100"},             {"UInt8", "80", "training_token"},
        {"UInt8", "9", "unknown"},                 {"Bool8", "1", "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        rt::MapWriter w;
        w.version(8).global().entity("Pickup").prop(c.kind, "pickupType", c.value);
        const auto b = build(w.text());
        ASSERT_EQ(b->scene().entities.size(), 1u);
        EXPECT_EQ(b->scene().entities[0].keys.at("item"), c.item);
    }
}

TEST(ReflexScene, JumpPadLaunches) {
    const struct {
        const char* name;
        zb::Vec3f target;
        float gravity;
        std::optional<zb::Vec3f> want;
    } cases[] = {
        {"64 up: t = 0.4, vy = 320", {0, 64, 0}, 800, zb::Vec3f{0, 320, 0}},
        {"256 away: vy = 320, t = 0.8", {256, 0, 0}, 800, zb::Vec3f{320, 320, 0}},
        {"gravity 0", {0, 64, 0}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<zb::Vec3f> v = rx::reflex_jump_velocity(c.target, {-16, -1, -16}, {16, 1, 16}, c.gravity);
        ASSERT_EQ(v.has_value(), c.want.has_value());
        if (!v) continue;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR((*v)[k], (*c.want)[k], 1e-3f);
    }
    // Through a map: the trigger's push, and every pad at gravity 0 counted.
    rt::MapWriter w;
    w.version(8).global();
    w.entity("Target").vec("position", 0, 64, 0).prop("String32", "name", "top");
    w.entity("JumpPad").prop("String32", "target", "top");
    w.box(-16, -1, -16, 16, 1, 16);
    const auto lifted = build(w.text());
    ASSERT_EQ(lifted->scene().triggers.size(), 1u);
    const auto* push = std::get_if<zemt::Push>(&lifted->scene().triggers[0].kind);
    ASSERT_TRUE(push);
    EXPECT_NEAR(push->velocity.y, 320.0f, 1e-3f);
    const auto flat = build(w.text(), 0.0f);
    EXPECT_TRUE(flat->scene().triggers.empty());
    EXPECT_EQ(flat->stats.dropped_entities.at("jumppad (no solution)"), 1u);
}

TEST(ReflexScene, BrushProgressEvery512) {
    std::vector<BrushSpec> brushes(1000, BrushSpec{kQuad, {"0 1 2 3 0xff808080 base/floor"}});
    const auto b = build(world_map(brushes));
    EXPECT_EQ(b->progress.of("brushes"), (std::vector<float>{0.0f, 0.0f, 0.512f, 1.0f}));
    EXPECT_EQ(b->progress.of("map"), (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(b->progress.of("sky"), (std::vector<float>{0.0f, 1.0f}));
    std::vector<std::string> order;
    for (const auto& [label, f] : b->progress.calls)
        if (order.empty() || order.back() != label) order.push_back(label);
    EXPECT_EQ(order, (std::vector<std::string>{"map", "brushes", "entities", "light", "sky", "textures"}));
    const auto& bounds = b->world().bounds;
    EXPECT_EQ(bounds, (std::array<float, 6>{0, 0, 0, 64, 64, 0}));
}

TEST(ReflexScene, SunFogTitleAndNotes) {
    const struct {
        const char* name;
        std::vector<std::string> props;
        bool sun;
        float density;
        std::string title;
    } cases[] = {
        {"noon", {"Float sky.timeofday 12", "ColourXRGB32 fogColor ff808080", "Float fogDistanceEnd 0.5"}, true, 1.0f, "m"},
        {"dawn, end at the start", {"Float sky.timeofday 6", "ColourXRGB32 fogColor ff808080", "Float fogDistanceStart 4",
                                    "Float fogDistanceEnd 4", "Float title 3"}, false, 0.0f, "m"},
        {"default time, far fog", {"ColourXRGB32 fogColor ff808080", "Float fogDistanceEnd 2000", "String64 title Arena"},
         true, 1.0f / 2000.0f, "Arena"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b = build(world_map({}, c.props));
        const zb::IrScene& s = b->scene();
        EXPECT_EQ(s.sun.has_value(), c.sun);
        ASSERT_TRUE(s.fog);
        EXPECT_FLOAT_EQ(s.fog->density, c.density);
        EXPECT_NEAR(s.fog->color[0], 0.2158605f, 1e-6f);
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.description, "reflex/m");
        EXPECT_EQ(s.map_kind, zemt::MapKind::Reflex);
        EXPECT_TRUE(s.post);
    }
    const auto noon = build(world_map({}, {"Float sky.timeofday 12"}));
    ASSERT_TRUE(noon->scene().sun);
    EXPECT_NEAR(noon->scene().sun->dir.y, 1.0f, 1e-6f);
    EXPECT_EQ(noon->scene().sun->intensity, 120.0f);

    const auto owned = build(world_map({}, {"String64 title Arena", "String64 ownerString someone"}));
    const std::vector<std::string>& notes = owned->stats.notes;
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[0], "no base/ paks in the search path: materials fall back to grey and props are skipped");
    EXPECT_EQ(notes[1], "no m.light beside the map: the sky lights the interior");
    EXPECT_EQ(notes[2], "Arena by someone");

    // Without a WorldSpawn there is no fog, and the default sun.
    rt::MapWriter bare;
    bare.version(8).global().entity("Marker");
    const auto none = build(bare.text());
    EXPECT_FALSE(none->scene().fog);
    EXPECT_TRUE(none->scene().sun);
}

TEST(ReflexScene, SevenHundredLightsKeepTheStrongest) {
    rt::MapWriter w;
    w.version(8).global();
    for (int i = 0; i < 700; ++i)
        w.entity("PointLight").vec("position", static_cast<float>(i), 0, 0).prop("Float", "intensity",
                                                                               i % 7 == 0 ? "nan" : std::to_string(i));
    const auto b = build(w.text());
    const auto& lights = b->scene().punctual_lights;
    ASSERT_EQ(lights.size(), 512u);
    EXPECT_EQ(lights[0].pos.x, 699.0f);
    for (const zemt::PunctualLight& l : lights) EXPECT_FALSE(std::isnan(l.intensity));
    EXPECT_EQ(lights.back().intensity, lights[510].intensity - 1.0f - (static_cast<int>(lights.back().intensity + 1) % 7 == 0));

    // Keys that are not numbers go last, equal keys keep their order.
    std::vector<zemt::PunctualLight> list(4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float intensity[] = {nan, 2, 2, nan};
    for (std::size_t i = 0; i < 4; ++i) {
        list[i].intensity = intensity[i];
        list[i].radius = 1;
        list[i].pos.x = static_cast<float>(i);
    }
    rx::keep_strongest_lights(list);
    EXPECT_EQ(list[0].pos.x, 1.0f);
    EXPECT_EQ(list[1].pos.x, 2.0f);
    EXPECT_EQ(list[2].pos.x, 0.0f);
    EXPECT_EQ(list[3].pos.x, 3.0f);
}

TEST(ReflexSky, ParametersAndTheCube) {
    const rx::SkyParams defaults = rx::reflex_sky_params(std::nullopt);
    EXPECT_NEAR(rx::reflex_sun_elevation(defaults), 86.93f, 0.01f);
    const struct {
        float time;
        bool sun;
    } times[] = {{6, false}, {18, false}, {0, false}, {6.05f, true}, {6.04f, false}, {12, true}};
    for (const auto& t : times) {
        rx::SkyParams p;
        p.time_of_day = t.time;
        EXPECT_EQ(rx::reflex_sun_elevation(p) > 1.0f, t.sun) << t.time;
        EXPECT_EQ(rx::reflex_sun(p).has_value(), t.sun) << t.time;
    }

    zemt::bake::reflex::ReflexEntity world;
    world.type = "WorldSpawn";
    world.properties = {{"SKY.SUNSHARPNESS", rx::ReflexValue{std::string("sharp")}},
                        {"sky.sunSharpness", rx::ReflexValue{4.0f}},
                        {"sky.skyTopColor", rx::ReflexValue{rx::ReflexColour{0x00808080}}},
                        {"sky.skyTopColorIntensity", rx::ReflexValue{std::int64_t{2}}},
                        {"sky.skyHorizonColor", rx::ReflexValue{std::string("blue")}},
                        {"sky.skyHorizonColorIntensity", rx::ReflexValue{-3.0f}},
                        {"sky.skyBottomColorIntensity", rx::ReflexValue{std::string("x")}}};
    const rx::SkyParams p = rx::reflex_sky_params(world);
    EXPECT_EQ(p.sun_sharpness, 8.0f) << "the first match decides";
    EXPECT_NEAR(p.top[0], 2 * 0.2158605f, 1e-6f);
    EXPECT_EQ(p.horizon, (rx::Rgb3{0, 0, 0}));
    EXPECT_EQ(p.bottom, defaults.bottom);

    // Noon: the lobe is brightest at the centre of +y.
    rx::SkyParams noon;
    noon.time_of_day = 12;
    auto cube = rx::render_reflex_sky(noon, 8);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->size, 8u);
    const auto texel = [&](int f, int r, int c) { return cube->faces[f][(r * 8 + c) * 3]; };
    EXPECT_GT(texel(2, 3, 3), texel(2, 0, 0));
    // Beside the centre, d = (t, 1, s) with s = t = -1/8: k = 1 / sqrt(1 + 2/64).
    rx::SkyParams dusk = noon;
    dusk.time_of_day = 0;
    auto plain = rx::render_reflex_sky(dusk, 8);
    ASSERT_TRUE(plain);
    const float k = 1.0f / std::sqrt(1.0f + 2.0f / 64.0f);
    EXPECT_NEAR(texel(2, 3, 3) - plain->faces[2][(3 * 8 + 3) * 3], 0.35f * std::pow(k, 48.0f), 1e-5f);
    // No sun: the top colour straight up less the horizon's share.
    rx::SkyParams night;
    night.time_of_day = 0;
    auto dark = rx::render_reflex_sky(night, 128);
    ASSERT_TRUE(dark);
    EXPECT_GT(dark->faces[2][(64 * 128 + 64) * 3 + 2], 0.6f);

    // The driver's source halves a 128 cube once for a limit of 100.
    zb::RenderedSkySource source(std::move(*dark));
    auto limited = source.load_sky("m", 100);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->size, 64u);
    auto whole = source.load_sky("m", 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size, 128u);
}

TEST(ReflexScene, MapsAreFoundInAnyCaseOfTheSameLength) {
    rx::ReflexInstall install;
    install.roots = {"/a", "/b"};
    install.maps = {{"dm1", "/a/maps/dm1.map"}, {"Dm1", "/a/Dm1.map"}, {"ctf", "/b/ctf.map"}};
    EXPECT_EQ(rx::find_reflex_map_path(install, "Dm1"), std::filesystem::path("/a/Dm1.map"));
    EXPECT_EQ(rx::find_reflex_map_path(install, "DM1"), std::filesystem::path("/a/Dm1.map")) << "first in byte order";
    EXPECT_EQ(rx::find_reflex_map_path(install, "CTF"), std::filesystem::path("/b/ctf.map"));
    EXPECT_FALSE(rx::find_reflex_map_path(install, "ctf "));
    auto text = rx::read_reflex_map_text(install, "dm2");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().to_string(), "dm2: no such map under /a, /b. `zemt list --reflex <dir>` names the ones there are");
}

namespace {

// A light file of nx x ny x nz cells, each invalid until set.
struct LightGrid {
    rx::LightFile file;
    LightGrid(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz) {
        file.nx = nx;
        file.ny = ny;
        file.nz = nz;
        file.cell_size = 2.0f;
        file.coefficients.assign(std::size_t{nx} * ny * nz * rx::kLightCoefficients, 0.0f);
    }
    // A valid cell of constant c in every channel, with red's x term lx.
    void set(std::size_t cell, float c, float lx = 0.0f) {
        float* a = file.coefficients.data() + cell * rx::kLightCoefficients;
        a[3] = a[7] = a[11] = c;
        a[0] = lx;
        a[27] = 1.0f;
    }
};

}  // namespace

TEST(ReflexLight, TheGridIsEvaluatedMirroredAndFilled) {
    {
        // The red channel: C + Lx at +x, C - Lx (negative, so 0) at -x.
        LightGrid g(1, 1, 1);
        g.set(0, 1.0f, 2.0f);
        const zb::IrLightGrid grid = rx::light_grid_from_file(g.file);
        EXPECT_EQ(grid.faces[0][0], (zb::Vec3f{3, 1, 1}));
        EXPECT_EQ(grid.faces[1][0], (zb::Vec3f{0, 1, 1}));
        EXPECT_EQ(grid.faces[4][0], (zb::Vec3f{1, 1, 1}));
    }
    {
        // One empty cell between two lit ones: their mean in the first pass.
        LightGrid g(3, 1, 1);
        g.set(0, 1.0f);
        g.set(2, 3.0f);
        EXPECT_EQ(rx::light_grid_from_file(g.file).faces[2][1], (zb::Vec3f{2, 2, 2}));
    }
    {
        // Cell 6 lies five steps from the nearest lit cell: after four passes
        // it takes the mean of cells 0 (4) and 1 to 5 (8 each, cell 1 lit).
        LightGrid g(7, 1, 1);
        g.set(0, 4.0f);
        g.set(1, 8.0f);
        const zb::IrLightGrid grid = rx::light_grid_from_file(g.file);
        EXPECT_EQ(grid.faces[3][5], (zb::Vec3f{8, 8, 8}));
        EXPECT_FLOAT_EQ(grid.faces[3][6][0], 4.0f / 6.0f + 5.0f * (8.0f / 6.0f));
    }
    {
        // No lit cell: zeros.
        LightGrid g(2, 2, 2);
        const zb::IrLightGrid grid = rx::light_grid_from_file(g.file);
        for (const auto& face : grid.faces) EXPECT_EQ(face, std::vector<zb::Vec3f>(8, zb::Vec3f{}));
    }
    {
        // File cell (1, 0, 0) is grid cell 1 + 2 (0 + 1 (4 - 1)) = 7; the
        // origin's z is -(10 + 4 x 2).
        LightGrid g(2, 1, 4);
        g.file.origin = {1, 2, 10};
        g.set(1, 5.0f, 1.0f);
        g.set(0, 2.0f);
        const zb::IrLightGrid grid = rx::light_grid_from_file(g.file);
        EXPECT_EQ(grid.faces[0][7], (zb::Vec3f{6, 5, 5}));
        EXPECT_EQ(grid.origin, (zb::Vec3f{1, 2, -18}));
        EXPECT_EQ(grid.step, (zb::Vec3f{2, 2, 2}));
        EXPECT_EQ(grid.dims, (std::array<std::uint32_t, 3>{2, 1, 4}));
    }
}

TEST(ReflexLight, ProbesAreBoxedAndFacesThatDoNotDecodeAreDropped) {
    rx::LightFile file;
    rx::LightProbeRecord probe;
    probe.position = {100, 50, 200};
    for (auto& face : probe.faces) face = rt::bc1_solid(64, 64, 0xFFFF);
    file.probes.push_back(probe);
    rx::LightProbeRecord small = probe;
    for (auto& face : small.faces) face = rt::bc1_solid(32, 32, 0xFFFF);  // 512 bytes
    file.probes.push_back(small);
    const std::vector<zb::IrProbe> probes = rx::probes_from_light_file(file);
    ASSERT_EQ(probes.size(), 1u);
    const zb::IrProbe& p = probes[0];
    EXPECT_EQ(p.pos, (zemt::Vec3{100, 50, -200}));
    EXPECT_EQ(p.influence.lo, (zemt::Vec3{-668, -718, -968}));
    EXPECT_EQ(p.influence.hi, (zemt::Vec3{868, 818, 568}));
    EXPECT_EQ(p.size, 64u);
    EXPECT_EQ(p.fade, 128.0f);
    EXPECT_EQ(p.intensity, 1.0f);
    EXPECT_FALSE(p.parallax);
    ASSERT_EQ(p.faces[2].size(), 64u * 64u * 3u);
    EXPECT_NEAR(p.faces[2][0], 1.0f, 1e-6f) << "white stays white through the resampling";
}

TEST(ReflexLight, TheLightFileBesideTheMap) {
    platform::testutil::TempDir dir;
    rt::write_text(dir / "maps" / "a.map", "");
    rt::write_text(dir / "maps" / "A.LIGHT", "");
    rt::write_text(dir / "maps" / "b.map", "");
    rt::write_text(dir / "maps" / "b.light", rt::as_text(rt::lay(4, {{0, {0x02, 0x00, 0x99, 0x13}}})));
    EXPECT_EQ(rx::find_reflex_light_file(dir / "maps" / "a.map"), dir / "maps" / "A.LIGHT");
    EXPECT_FALSE(rx::find_reflex_light_file(dir / "maps" / "c.map"));
    zb::BakeStats stats("b");
    const rx::ReflexBakedLight none = rx::reflex_baked_light(dir / "maps" / "c.map", "c", stats);
    EXPECT_FALSE(none.grid);
    const rx::ReflexBakedLight broken = rx::reflex_baked_light(dir / "maps" / "b.map", "b", stats);
    EXPECT_FALSE(broken.grid);
    ASSERT_EQ(stats.notes.size(), 2u);
    EXPECT_EQ(stats.notes[0], "no c.light beside the map: the sky lights the interior");
    EXPECT_EQ(stats.notes[1], (dir / "maps" / "b.light").string() + ": 4 bytes is too short for a light file");

    rt::write_text(dir / "maps" / "d.map", "");
    rt::write_text(dir / "maps" / "d.light", rt::as_text(rt::synthetic_dm1_light()));
    const rx::ReflexBakedLight baked = rx::reflex_baked_light(dir / "maps" / "d.map", "d", stats);
    ASSERT_TRUE(baked.grid);
    EXPECT_EQ(baked.probes.size(), 1u);
    EXPECT_EQ(stats.notes.back(), "baked light: 2x2x2 probes at 64 units, 0 inside geometry, 1 reflection probes");
    EXPECT_EQ(baked.grid->faces[0][0], (zb::Vec3f{0.5f, 0.5f, 0.5f}));
}
