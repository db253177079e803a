// Every section encoder read back from its finished buffer: the order in which
// it created strings, vectors and tables (the first created lies farthest
// from the buffer's start) and the order in which it added each table's
// fields (the first added lies farthest from the table's start). Together
// they fix a section's bytes, and so a level's identity. The records below
// fill every optional part so that every child and every field is written.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt/codecs/acoustics.hpp"
#include "zemt/codecs/cameras.hpp"
#include "zemt/codecs/entities.hpp"
#include "zemt/codecs/geometry.hpp"
#include "zemt/codecs/image_lists.hpp"
#include "zemt/codecs/lighting.hpp"
#include "zemt/codecs/lightmaps.hpp"
#include "zemt/codecs/meta.hpp"
#include "zemt/codecs/minimap.hpp"
#include "zemt/codecs/props.hpp"
#include "zemt/codecs/shots.hpp"
#include "zemt/codecs/sim.hpp"
#include "zemt/codecs/sites.hpp"
#include "zemt/codecs/skies.hpp"
#include "zemt/codecs/textures.hpp"
#include "zemt/codecs/variants.hpp"
#include "zemt/schema/tables.hpp"
#include "zemt/tests/codecs_layout.hpp"
#include "zemt/tests/codecs_testutil.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace {

using namespace zemt;
using zemt::codecstest::Layout;
using Paths = std::vector<std::string>;

// Verifies the buffer as its section reader does, then lays it out and checks
// every table's field order against the generated builders' rule.
Layout laid_out(const std::vector<std::byte>& bytes, const schema::TableDesc& root) {
    auto ok = schema::verify_buffer(bytes, root);
    EXPECT_TRUE(ok.has_value()) << ok.error().message();
    if (!ok) return {};
    Layout l = codecstest::lay_out(bytes, std::string(root.name));
    codecstest::expect_builder_field_order(l);
    return l;
}

Image lay_image(std::uint32_t seed) { return leveltest::bc1(seed); }

Image lay_png(std::uint32_t seed) { return leveltest::png(seed); }

Paths with_image(const std::string& path) { return {path + ".bytes", path}; }

Paths cat(std::initializer_list<Paths> parts) {
    Paths out;
    for (const Paths& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(CodecsLayout, Meta) {
    LevelMeta m;
    m.title = "The Longest Yard";
    m.version = 3;
    m.author = "id";
    m.description = "space";
    m.created_unix = 1234567890123ull;
    m.generator = "zemt";
    m.kind = MapKind::Q3;
    m.origin = MapOrigin{"q3dm17", 0xABCDEF, MapKind::Q3};
    m.tags = {{"mode", "ffa"}, {"size", "small"}};
    Layout l = laid_out(codecs::encode_meta_section("q3dm17", m), schema::kLevelMeta);
    EXPECT_EQ(l.creation_order(),
              (Paths{"name", "title", "author", "description", "generator", "origin.name", "origin", "tags[0].key",
                     "tags[0].value", "tags[0]", "tags[1].key", "tags[1].value", "tags[1]", "tags", "."}));
    EXPECT_EQ(l.added_order("."), (Paths{"created_unix", "tags", "origin", "generator", "description", "author",
                                         "version", "title", "name", "kind"}));
    EXPECT_EQ(l.added_order("origin"), (Paths{"hash", "name", "kind"}));
    EXPECT_EQ(l.added_order("tags[0]"), (Paths{"value", "key"}));
}

TEST(CodecsLayout, Entities) {
    const std::vector<Entity> e = {{"worldspawn", {{"message", "hi"}, {"music", "x"}}}, {"light", {}}};
    Layout l = laid_out(codecs::encode_entities_section(e), schema::kEntities);
    EXPECT_EQ(l.creation_order(),
              (Paths{"items[0].classname", "items[0].keys[0].key", "items[0].keys[0].value", "items[0].keys[0]",
                     "items[0].keys[1].key", "items[0].keys[1].value", "items[0].keys[1]", "items[0].keys",
                     "items[0]", "items[1].classname", "items[1].keys", "items[1]", "items", "."}));
    EXPECT_EQ(l.added_order("items[0]"), (Paths{"keys", "classname"}));
}

Material layout_material() {
    Material m;
    m.name = "floor";
    m.texture = 2;
    m.kind.sort = 5;
    m.kind.alpha_test = AlphaTest::Ge128;
    m.pbr = Pbr{0x41, 2.5f, {1, 0.5f, 0.25f}, 3};
    m.maps = MaterialMaps{1, 2, 3, 4, 5, 6, 7, 8, 9};
    m.factors.values[5] = 0.5f;
    Shading s;
    s.phong_exponent = 8;
    s.lightwarp = 0;
    s.lightmapped = false;
    Anim a;
    TcMod scroll;
    scroll.kind = 2;
    scroll.a = 0.5f;
    scroll.wave = Wave{1, 0.1f, 0.2f, 0.3f, 0.4f};
    TcMod scale;
    scale.kind = 3;
    scale.b = 2.0f;
    a.tcmods = {scroll, scale};
    a.rgb_wave = Wave{2, 0.5f, 0.5f, 0, 1};
    a.alpha_wave = Wave{3, 0, 1, 0, 2};
    a.frames = {4, 5, 6};
    a.fps = 10;
    Deform d;
    d.kind = 1;
    d.spread = 0.1f;
    d.wave = Wave{1, 0, 3, 0, 0.5f};
    d.vector = {0, 1, 0};
    a.deform = d;
    s.anim = a;
    m.shading = s;
    Water w;
    w.fog_start = 10;
    w.scroll_a = {1, 2};
    m.water = w;
    m.falloff = MaterialFalloff{{1, 1, 1}, {0, 0, 0}, 2, 0.5f};
    MaterialMask mask;
    mask.vertex = false;
    mask.height = 1;
    m.mask = mask;
    return m;
}

TEST(CodecsLayout, Geometry) {
    Geometry g;
    g.materials = {layout_material(), Material{}};
    g.vertices.resize(3);
    g.indices = {0, 1, 2};
    Batch b;
    b.material = 1;
    b.first_index = 3;
    b.index_count = 3;
    b.breakable = 0;
    b.door = 1;
    b.fog = 2;
    b.gametypes = 4;
    b.variants = 5;
    b.variants_not = 6;
    g.batches = {b};
    Layout l = laid_out(codecs::encode_geometry_section(g), schema::kGeometry);
    const std::string anim = "materials[0].shading.anim";
    EXPECT_EQ(l.creation_order(),
              (Paths{"materials[0].name", "materials[0].pbr", "materials[0].maps", "materials[0].mask",
                     anim + ".tcmods[0].wave", anim + ".tcmods[0]", anim + ".tcmods[1]", anim + ".tcmods",
                     anim + ".rgb_wave", anim + ".alpha_wave", anim + ".frames", anim + ".deform.wave",
                     anim + ".deform", anim, "materials[0].shading", "materials[0].water", "materials[0].falloff",
                     "materials[0]", "materials[1].name", "materials[1].pbr", "materials[1].maps", "materials[1]",
                     "materials", "vertices", "indices", "batches[0]", "batches", "."}));
    // The orders the material encoder states for its own tables.
    EXPECT_EQ(l.added_order("materials[0]"), (Paths{"mask", "falloff", "water", "shading", "factors", "maps", "pbr",
                                                    "kind", "texture", "name"}));
    EXPECT_EQ(l.added_order("materials[0].pbr"), (Paths{"glow", "light_color", "surface_light", "parms"}));
    EXPECT_EQ(l.added_order("materials[0].maps"), (Paths{"orm_b", "normal_b", "paint", "detail", "specular",
                                                         "albedo_b", "emissive", "orm", "normal"}));
    EXPECT_EQ(l.added_order("batches[0]"), (Paths{"variants_not", "variants", "gametypes", "fog", "door",
                                                  "breakable", "bounds", "index_count", "first_index", "material"}));
    EXPECT_EQ(l.added_order("."), (Paths{"batches", "indices", "vertices", "materials"}));
}

TEST(CodecsLayout, ImageSections) {
    KeyedImage named;
    named.width = 64;
    named.height = 32;
    named.encoding = ImageEncoding::Bc7;
    named.color = ColorSpace::Linear;
    named.mips = 7;
    named.layers = 1;
    named.blob = codecs_test::blob_ref(1, 4096);
    KeyedImage bare = named;
    bare.blob.reset();
    Layout t = laid_out(codecs::encode_textures_section(std::vector{named, bare}), schema::kImageList);
    EXPECT_EQ(t.creation_order(), (Paths{"items[0]", "items[1]", "items", "."}));
    EXPECT_EQ(t.added_order("items[0]"), (Paths{"blob", "height", "width", "layers", "mips", "color", "encoding"}));

    Image cube = leveltest::bc1(9, 6);
    cube.color = ColorSpace::Linear;
    Layout c = laid_out(codecs::encode_cubemaps_section(std::vector{cube}), schema::kImageList);
    EXPECT_EQ(c.creation_order(), (Paths{"items[0].bytes", "items[0]", "items", "."}));
    EXPECT_EQ(c.added_order("items[0]"), (Paths{"bytes", "height", "width", "layers", "mips", "color", "encoding"}));

    KeyedSky sky{"space", named, 512.0f};
    Layout s = laid_out(codecs::encode_skies_section(std::vector{sky}), schema::kSkies);
    EXPECT_EQ(s.creation_order(), (Paths{"items[0].name", "items[0].cube", "items[0]", "items", "."}));
    EXPECT_EQ(s.added_order("items[0]"), (Paths{"cloud_height", "cube", "name"}));
}

TEST(CodecsLayout, Lightmaps) {
    Lightmap p;
    p.color = lay_image(1);
    p.l1 = std::array<Image, 3>{lay_image(2), lay_image(3), lay_image(4)};
    p.sun_visibility = lay_image(5);
    p.bump = std::array<Image, 3>{lay_image(6), lay_image(7), lay_image(8)};
    p.styles = {LightmapStyle{lay_image(9), 3}};
    p.gain = 2.0f;
    p.encoding = LightmapEncoding::Gamma8;
    Layout l = laid_out(codecs::encode_lightmaps_section(std::vector{p}), schema::kLightmaps);
    const std::string i = "items[0]";
    EXPECT_EQ(l.creation_order(),
              cat({with_image(i + ".color"), with_image(i + ".l1[0]"), with_image(i + ".l1[1]"),
                   with_image(i + ".l1[2]"), {i + ".l1"}, with_image(i + ".sun_visibility"),
                   with_image(i + ".bump[0]"), with_image(i + ".bump[1]"), with_image(i + ".bump[2]"),
                   {i + ".bump"}, with_image(i + ".styles[0].color"), {i + ".styles[0]", i + ".styles", i},
                   {"items", "."}}));
    EXPECT_EQ(l.added_order(i), (Paths{"styles", "bump", "gain", "sun_visibility", "l1", "color", "encoding"}));
}

TEST(CodecsLayout, Minimap) {
    Minimap m;
    m.bounds = Rect{-10, -20, 30, 40};
    m.image = lay_png(1);
    m.overlays = {MinimapOverlay{{0, 2}, lay_png(2), 3, 4}};
    Layout l = laid_out(codecs::encode_minimap_section(m), schema::kMinimap);
    EXPECT_EQ(l.creation_order(), cat({with_image("image"), {"overlays[0].sites"}, with_image("overlays[0].mask"),
                                       {"overlays[0]", "overlays", "."}}));
    EXPECT_EQ(l.added_order("overlays[0]"), (Paths{"mask", "y", "x", "sites"}));
    EXPECT_EQ(l.added_order("."), (Paths{"overlays", "image", "bounds"}));
}

TEST(CodecsLayout, Lighting) {
    Lighting g;
    LightingProfile p = default_lighting_profile();
    p.lightmap = 0;
    p.sky = 1;
    p.sun = Sun{{0, 1, 0}, {1, 1, 1}, 2.0f};
    p.sky_ambient = std::array<Vec3, 9>{};
    p.post = PostProcess{};
    p.post->exposure = 2.0f;
    p.post->lut = 0;
    p.fog_start = 0;
    p.fog_end = 100;
    p.fog_max = 0.5f;
    p.fog_mode = FogMode::Height;
    p.fog_height_falloff = 0.1f;
    p.sun_units = SunUnits::Source2;
    p.sun_shadow_channel = 0;
    p.sun_baked = true;
    p.fog_height_bottom = -5;
    p.fog_height_top = 50;
    p.variants = 1;
    g.profiles = {p};
    Light light;
    light.intensity = 300;
    g.lights = {light};
    LightGrid grid;
    grid.step = {64, 64, 128};
    grid.dims = {2, 2, 2};
    grid.ambient = lay_image(1);
    grid.directional = lay_image(2);
    grid.direction = lay_image(3);
    grid.kind = LightGridKind::AmbientCube;
    grid.faces = std::array<Image, 6>{lay_image(4), lay_image(5), lay_image(6),
                                      lay_image(7), lay_image(8), lay_image(9)};
    grid.sun_visibility = lay_image(10);
    grid.encoding = LightmapEncoding::Gamma8;
    grid.gain = 2.0f;
    g.light_grid = grid;
    g.sky_vis = SkyVis{{1, 2, 3}, 32.0f, {4, 4, 4}, lay_image(11)};
    Probe box;
    box.pos = {1, 2, 3};
    box.parallax = ProbeBox{{-1, -1, -1}, {1, 1, 1}};
    box.cubemap = 1;
    box.priority = -2;
    box.fade = 0.5f;
    box.intensity = 2;
    Probe sphere;
    sphere.parallax = ProbeSphere{5};
    g.probes = {box, sphere};
    PunctualLight spot;
    spot.intensity = 1;
    spot.radius = 2;
    spot.shape = SpotLight{{0, -1, 0}, 0.9f, 0.8f};
    spot.baked = true;
    spot.shadow_channel = 1;
    spot.falloff = SourceQuadratic{1, 2, 3, 4, 5};
    spot.variants = 0;
    spot.variants_not = 2;
    PunctualLight point;
    point.falloff = Iw3{300};
    g.punctual_lights = {spot, point};
    g.fog_volumes = {FogVolume{{{0, 0, 0}, {1, 1, 1}}, {1, 0, 0}, 64, 1, 0}};
    g.light_styles = {"a", "mmnmm"};
    Layout l = laid_out(codecs::encode_lighting_section(g), schema::kLighting);
    const std::string lg = "light_grid";
    EXPECT_EQ(l.creation_order(),
              cat({{"profiles[0].name", "profiles[0].sky_ambient", "profiles[0].post", "profiles[0]", "profiles"},
                   {"lights"}, with_image(lg + ".ambient"), with_image(lg + ".directional"),
                   with_image(lg + ".direction"), with_image(lg + ".faces[0]"), with_image(lg + ".faces[1]"),
                   with_image(lg + ".faces[2]"), with_image(lg + ".faces[3]"), with_image(lg + ".faces[4]"),
                   with_image(lg + ".faces[5]"), {lg + ".faces"}, with_image(lg + ".sun_visibility"), {lg},
                   with_image("sky_vis.image"), {"sky_vis"},
                   {"probes[0].parallax", "probes[0]", "probes[1].parallax", "probes[1]", "probes"},
                   {"punctual_lights[0].shape", "punctual_lights[0].falloff", "punctual_lights[0]",
                    "punctual_lights[1].shape", "punctual_lights[1].falloff", "punctual_lights[1]",
                    "punctual_lights"},
                   {"fog_volumes[0]", "fog_volumes", "light_styles[0]", "light_styles[1]", "light_styles", "."}}));
    // The orders the lighting Parts state for their tables.
    EXPECT_EQ(l.added_order("."), (Paths{"light_styles", "fog_volumes", "punctual_lights", "probes", "sky_vis",
                                         "light_grid", "lights", "profiles"}));
    EXPECT_EQ(l.added_order("profiles[0]"),
              (Paths{"variants", "fog_height_top", "fog_height_bottom", "fog_height_falloff", "fog_max", "fog_end",
                     "fog_start", "post", "sky_ambient", "fog_density", "fog_color", "light_scale", "sun", "ambient",
                     "lightmap_scale", "sky", "lightmap", "name", "sun_baked", "sun_shadow_channel", "sun_units",
                     "fog_mode"}));
    EXPECT_EQ(l.added_order(lg), (Paths{"gain", "sun_visibility", "faces", "direction", "directional", "ambient",
                                        "dims", "step", "origin", "encoding", "kind"}));
    EXPECT_EQ(l.added_order("sky_vis"), (Paths{"image", "dims", "step", "origin"}));
    EXPECT_EQ(l.added_order("probes[0].parallax"), (Paths{"hi", "lo"}));
    EXPECT_EQ(l.added_order("probes[0]"), (Paths{"intensity", "fade", "priority", "cubemap", "parallax",
                                                 "influence", "pos", "parallax_type"}));
    EXPECT_EQ(l.added_order("punctual_lights[0]"),
              (Paths{"variants_not", "variants", "falloff", "shape", "radius", "intensity", "color", "pos",
                     "falloff_type", "shadow_channel", "baked", "shape_type"}));
    EXPECT_EQ(l.added_order("punctual_lights[0].shape"), (Paths{"outer_cos", "inner_cos", "dir"}));
    EXPECT_EQ(l.added_order("punctual_lights[0].falloff"), (Paths{"hundred", "fifty", "q", "l", "c"}));
    EXPECT_EQ(l.added_order("fog_volumes[0]"), (Paths{"variants_not", "variants", "depth", "color", "bounds"}));
}

TEST(CodecsLayout, Props) {
    Props p;
    PropModel m;
    m.name = "crate";
    m.meshes = {PropMesh{1, 3, 6}};
    m.lo = {-1, -1, -1};
    m.hi = {1, 1, 1};
    m.hulls = {Hull{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2}, {3}}};
    m.mass = 20;
    m.surface = 4;
    m.lods = {PropLod{1, 2, 500}};
    p.models = {m};
    p.vertices.resize(3);
    p.indices = {0, 1, 2};
    Prop prop;
    prop.pos = {5, 0, 5};
    prop.rot = {0, 0.7071f, 0, 0.7071f};
    prop.scale3 = {1, 2, 3};
    prop.motion = PropMotion::Dynamic;
    prop.solidity = PropSolidity::Debris;
    prop.entity = 0;
    prop.variants = 0;
    prop.variants_not = 1;
    prop.model = 1;
    p.props = {prop};
    Layout l = laid_out(codecs::encode_props_section(p), schema::kProps);
    EXPECT_EQ(l.creation_order(),
              (Paths{"models[0].name", "models[0].meshes[0]", "models[0].meshes", "models[0].hulls[0].points",
                     "models[0].hulls[0].loops", "models[0].hulls[0].sizes", "models[0].hulls[0]", "models[0].hulls",
                     "models[0].lods[0]", "models[0].lods", "models[0]", "models", "vertices", "indices",
                     "props[0]", "props", "."}));
    EXPECT_EQ(l.added_order("models[0]"), (Paths{"lods", "mass", "hulls", "hi", "lo", "meshes", "name", "surface"}));
    EXPECT_EQ(l.added_order("props[0]"), (Paths{"scale3", "variants_not", "variants", "scale", "entity", "rot",
                                                "pos", "model", "solidity", "motion"}));
    EXPECT_EQ(l.added_order("."), (Paths{"props", "indices", "vertices", "models"}));
}

TEST(CodecsLayout, CamerasSitesAndStills) {
    BakedCamera cam;
    cam.name = "intro";
    cam.purpose = CameraPurpose::Menu;
    cam.pos = {1, 2, 3};
    cam.yaw = 10;
    cam.pitch = 20;
    cam.roll = 30;
    cam.fov_x = 90;
    Layout c = laid_out(codecs::encode_cameras_section(std::vector{cam}), schema::kCameras);
    EXPECT_EQ(c.creation_order(), (Paths{"cameras[0].name", "cameras[0]", "cameras", "."}));
    EXPECT_EQ(c.added_order("cameras[0]"), (Paths{"fov_x", "roll", "pitch", "yaw", "pos", "name", "purpose"}));

    Site site;
    site.name = "A";
    site.kind = SiteKind::Bombsite;
    site.hi = {1, 1, 1};
    site.team = "";
    site.gametypes = 0;
    site.variants = 1;
    site.variants_not = 2;
    Layout s = laid_out(codecs::encode_sites_section(std::vector{site}), schema::kSites);
    EXPECT_EQ(s.creation_order(), (Paths{"sites[0].name", "sites[0].team", "sites[0]", "sites", "."}));
    EXPECT_EQ(s.added_order("sites[0]"),
              (Paths{"variants_not", "variants", "gametypes", "team", "hi", "lo", "name", "kind"}));

    Shot shot;
    shot.name = "over";
    shot.preset = ShotPreset::Wide;
    shot.purpose = CameraPurpose::Overview;
    shot.camera = 0;
    shot.yaw = 1;
    shot.pitch = 2;
    shot.roll = 3;
    shot.fov_x = 70;
    shot.image = lay_png(3);
    Layout h = laid_out(codecs::encode_shots_section(std::vector{shot}), schema::kShots);
    EXPECT_EQ(h.creation_order(), cat({{"shots[0].name"}, with_image("shots[0].image"), {"shots[0]", "shots", "."}}));
    EXPECT_EQ(h.added_order("shots[0]"), (Paths{"image", "fov_x", "roll", "pitch", "yaw", "pos", "camera", "name",
                                                "purpose", "preset"}));
}

TEST(CodecsLayout, VariantsAndAcoustics) {
    Variants v;
    v.variants = {Variant{"day", "Day", 0, true, {"ffa", "ctf"}}};
    v.groups = {VariantGroup{"time", "Time", 0}};
    Layout l = laid_out(codecs::encode_variants_section(v), schema::kVariants);
    EXPECT_EQ(l.creation_order(),
              (Paths{"variants[0].name", "variants[0].label", "variants[0].modes[0]", "variants[0].modes[1]",
                     "variants[0].modes", "variants[0]", "groups[0].name", "groups[0].label", "groups[0]",
                     "variants", "groups", "."}));
    EXPECT_EQ(l.added_order("variants[0]"), (Paths{"modes", "group", "label", "name", "lighting"}));
    EXPECT_EQ(l.added_order("groups[0]"), (Paths{"default_variant", "label", "name"}));
    EXPECT_EQ(l.added_order("."), (Paths{"groups", "variants"}));

    Acoustics a;
    a.probes = {{{0, 0, 0}, 0, 0, 255, 45}};
    a.edges = {{0, 1.0f, std::nullopt, false}};
    a.rooms = {{2.6f, 0.35f, 12.5f, 0.9f, false}};
    Layout ac = laid_out(codecs::encode_acoustics_section(a), schema::kAcoustics);
    EXPECT_EQ(ac.creation_order(), (Paths{"probes", "edges", "rooms", "."}));
    EXPECT_EQ(ac.added_order("."), (Paths{"rooms", "edges", "probes"}));
}

// One record of every kind, each shape and kind variant once, every optional
// member present.
Sim layout_sim() {
    Sim s;
    s.name = "q3dm17";
    s.bounds = Aabb{{-1, -1, -1}, {1, 1, 1}};
    s.kill_y = -600;
    Collider planes;
    planes.shape = Planes{{Plane{{1, 0, 0}, 16}}};
    planes.flags = 1;
    planes.breakable = 0;
    planes.door = 0;
    planes.source = 0;
    planes.material = 0;
    planes.gametypes = 0;
    planes.mover = 0;
    planes.ride = 0;
    planes.climb = 0;
    planes.variants = 0;
    planes.variants_not = 0;
    planes.kind = ColliderKind::Detail;
    Collider hull;
    hull.shape = Hull{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2}, {3}};
    Collider mesh;
    mesh.shape = Mesh{{{0, 0, 0}, {8, 0, 0}, {0, 0, 8}}, {0, 1, 2}};
    Collider inst;
    inst.shape = Instance{0, {1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2}};
    inst.kind = ColliderKind::Prop;
    s.colliders = {planes, hull, mesh, inst};
    s.collision_models = {CollisionModel{"rock", Mesh{{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}}, {0, 0, 0},
                                         {1, 0, 1}}};
    s.collider_sources = {"brush 0"};
    Breakable br;
    br.model = 1;
    br.kind = BreakableKind::Wood;
    br.health = 50;
    br.door = 0;
    br.mover = 0;
    br.site = 0;
    br.gametypes = 1;
    br.variants = 0;
    br.variants_not = 0;
    br.stages = {BreakableStage{25, {0, 1}, {2}}};
    br.explodes = 128;
    br.harmed_by = 3;
    s.breakables = {br};
    Door slide;
    slide.model = 2;
    slide.health = 10;
    slide.kind = Slide{{0, 1, 0}, 64};
    slide.speed = 100;
    slide.wait = 2;
    slide.trigger = DoorTrigger::Use;
    slide.trigger_box = Aabb{};
    slide.gametypes = 0;
    slide.variants = 0;
    slide.variants_not = 0;
    slide.team = "red";
    Door swing;
    swing.kind = Swing{{1, 0, 0}, 90, {0, 0, 1}};
    s.doors = {slide, swing};
    Trigger push;
    push.model = 3;
    push.kind = Push{{0, 800, 0}};
    push.gametypes = 0;
    push.variants = 0;
    push.variants_not = 0;
    Trigger tele;
    tele.kind = Teleport{1};
    s.triggers = {push, tele};
    s.teleport_dests = {TeleportDest{{0, 0, 0}, 90}, TeleportDest{{1, 1, 1}, 0}};
    Spawn sp;
    sp.yaw = 45;
    sp.kind = SpawnKind::Team;
    sp.team = "blue";
    sp.gametypes = 4;
    sp.variants = 0;
    sp.variants_not = 0;
    s.spawns = {sp};
    s.meta.author = "id";
    s.meta.description = "space";
    s.meta.generator = "zemt";
    s.meta.created_unix = 99;
    s.meta.kind = MapKind::Q3;
    s.meta.origin = MapOrigin{"q3dm17", 7, MapKind::Q3};
    HurtVolume kill;
    kill.name = "void";
    kill.kind = Kill{};
    kill.planes = {Plane{{0, 1, 0}, -500}};
    kill.variants = 0;
    kill.variants_not = 0;
    HurtVolume dmg;
    dmg.name = "lava";
    dmg.kind = Damage{10, 0.5f};
    s.hurt_volumes = {kill, dmg};
    Mover mv;
    mv.kind = MoverKind::Train;
    mv.path = {PathPoint{{0, 0, 0}, 1, 100}};
    mv.spin = {0, 90, 0};
    mv.turn = 1;
    mv.batches = {0};
    mv.props = {0};
    mv.start = MoverStart::Running;
    mv.trigger = DoorTrigger::Automation;
    mv.trigger_box = Aabb{};
    mv.gametypes = 0;
    mv.team = "red";
    mv.variants = 0;
    mv.variants_not = 0;
    s.movers = {mv};
    Ride ride;
    ride.kind = RideKind::Rail;
    ride.path = {{0, 0, 0}, {10, 0, 0}};
    ride.speed = 300;
    ride.radius = 16;
    ride.two_way = true;
    ride.mounts = {0, 1};
    ride.gametypes = 0;
    ride.team = "";
    ride.variants = 0;
    ride.variants_not = 0;
    s.rides = {ride};
    Climb climb;
    climb.up = {0, 1, 0};
    climb.gametypes = 0;
    climb.variants = 0;
    climb.variants_not = 0;
    s.climbs = {climb};
    Use use;
    use.kind = UseKind::Lever;
    use.reach = 64;
    use.hold = 1;
    use.once = true;
    use.targets = {UseTarget{TargetKind::Door, 0}};
    use.team = "red";
    use.gametypes = 0;
    use.variants = 0;
    use.variants_not = 0;
    s.uses = {use};
    return s;
}

TEST(CodecsLayout, Sim) {
    Layout l = laid_out(codecs::encode_sim_section(layout_sim()), schema::kSim);
    EXPECT_EQ(l.creation_order(),
              (Paths{"name",
                     "colliders[0].shape.planes", "colliders[0].shape", "colliders[0]",
                     "colliders[1].shape.points", "colliders[1].shape.loops", "colliders[1].shape.sizes",
                     "colliders[1].shape", "colliders[1]",
                     "colliders[2].shape.vertices", "colliders[2].shape.indices", "colliders[2].shape",
                     "colliders[2]",
                     "colliders[3].shape", "colliders[3]", "colliders",
                     "collision_models[0].name", "collision_models[0].mesh.vertices",
                     "collision_models[0].mesh.indices", "collision_models[0].mesh", "collision_models[0]",
                     "collision_models",
                     "collider_sources[0]", "collider_sources",
                     "breakables[0].stages[0].batches", "breakables[0].stages[0].colliders",
                     "breakables[0].stages[0]", "breakables[0].stages", "breakables[0]", "breakables",
                     "doors[0].kind", "doors[0].team", "doors[0]", "doors[1].kind", "doors[1]", "doors",
                     "triggers[0].kind", "triggers[0]", "triggers[1].kind", "triggers[1]", "triggers",
                     "teleport_dests",
                     "spawns[0].team", "spawns[0]", "spawns",
                     "hurt_volumes[0].name", "hurt_volumes[0].kind", "hurt_volumes[0].planes", "hurt_volumes[0]",
                     "hurt_volumes[1].name", "hurt_volumes[1].kind", "hurt_volumes[1].planes", "hurt_volumes[1]",
                     "hurt_volumes",
                     "movers[0].path", "movers[0].batches", "movers[0].props", "movers[0].team", "movers[0]",
                     "movers",
                     "rides[0].path", "rides[0].mounts", "rides[0].team", "rides[0]", "rides",
                     "climbs[0]", "climbs",
                     "uses[0].targets", "uses[0].team", "uses[0]", "uses",
                     "meta.author", "meta.description", "meta.generator", "meta.origin.name", "meta.origin",
                     "meta", "."}));
    // The orders the element Parts state for their tables.
    EXPECT_EQ(l.added_order("breakables[0]"),
              (Paths{"site", "variants_not", "variants", "explodes", "mover", "stages", "gametypes", "door", "hi",
                     "lo", "health", "model", "harmed_by", "kind"}));
    EXPECT_EQ(l.added_order("breakables[0].stages[0]"), (Paths{"colliders", "batches", "health"}));
    EXPECT_EQ(l.added_order("doors[0]"),
              (Paths{"variants_not", "variants", "health", "team", "gametypes", "trigger_box", "hi", "lo", "wait",
                     "speed", "kind", "model", "trigger", "kind_type"}));
    EXPECT_EQ(l.added_order("doors[0].kind"), (Paths{"distance", "dir"}));
    EXPECT_EQ(l.added_order("doors[1].kind"), (Paths{"axis", "degrees", "hinge"}));
    EXPECT_EQ(l.added_order("triggers[0]"),
              (Paths{"variants_not", "variants", "gametypes", "hi", "lo", "kind", "model", "kind_type"}));
    EXPECT_EQ(l.added_order("spawns[0]"),
              (Paths{"variants_not", "variants", "gametypes", "team", "yaw", "pos", "kind"}));
    EXPECT_EQ(l.added_order("hurt_volumes[0]"),
              (Paths{"variants_not", "variants", "planes", "hi", "lo", "kind", "name", "kind_type"}));
    EXPECT_EQ(l.added_order("hurt_volumes[1].kind"), (Paths{"interval", "amount"}));
    EXPECT_EQ(l.added_order("movers[0]"),
              (Paths{"variants_not", "variants", "team", "gametypes", "trigger_box", "props", "batches", "hi", "lo",
                     "hinge", "turn", "spin", "path", "trigger", "start", "kind"}));
    EXPECT_EQ(l.added_order("rides[0]"), (Paths{"variants_not", "variants", "team", "gametypes", "mounts", "radius",
                                                "speed", "path", "two_way", "kind"}));
    EXPECT_EQ(l.added_order("climbs[0]"),
              (Paths{"variants_not", "variants", "gametypes", "bottom", "top", "facing", "up", "hi", "lo"}));
    EXPECT_EQ(l.added_order("uses[0]"), (Paths{"variants_not", "variants", "gametypes", "team", "targets", "hold",
                                               "reach", "look", "hi", "lo", "once", "kind"}));
    EXPECT_EQ(l.added_order("colliders[3].shape"), (Paths{"scale3", "scale", "rot", "pos"}));
    EXPECT_EQ(l.added_order("collision_models[0]"), (Paths{"hi", "lo", "mesh", "name"}));
    EXPECT_EQ(l.added_order("meta"),
              (Paths{"created_unix", "origin", "generator", "description", "author", "kind"}));
    EXPECT_EQ(l.added_order("meta.origin"), (Paths{"hash", "name", "kind"}));
}

}  // namespace
