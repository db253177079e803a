// Assembly mends what importers hand it: a scene with one bad record of each
// kind assembles into a level that the writer takes and the reader opens and
// verifies, each mend told by one note; a scene that needs no mend is left
// as it is.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/saturating.hpp"
#include "platform/testing.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/assemble/assemble.hpp"
#include "zemt-bake/assemble/assemble_mend.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_write.hpp"

namespace zemt::bake {
namespace {

namespace fs = std::filesystem;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class Quiet final : public StageProgress {
public:
    void report(std::string_view, float) override {}
};

class NoSky final : public SkySource {
public:
    std::optional<SkyCandidate> counterpart_sky(bool, std::string_view) override { return std::nullopt; }
    platform::Result<CubeFaces> load_sky(std::string_view, std::uint32_t) override { return platform::fail("no sky"); }
};

IrVertex vertex(Vec3f p) {
    IrVertex v;
    v.position = p;
    v.normal = {0, 0, 1};
    return v;
}

IrFace face(std::vector<Vec3f> points, std::vector<std::uint32_t> indices) {
    IrFace f;
    for (Vec3f p : points) f.vertices.push_back(vertex(p));
    f.indices = std::move(indices);
    f.lightmap_mode = kLightmapNone;
    return f;
}

Site site(std::string name, Vec3 lo, Vec3 hi) {
    Site s;
    s.name = std::move(name);
    s.lo = lo;
    s.hi = hi;
    return s;
}

BakedCamera camera(std::string name, float fov) {
    BakedCamera c;
    c.name = std::move(name);
    c.pos = {1, 2, 3};
    c.fov_x = fov;
    return c;
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
}

// One world model with a floor face; a 1x1 RGBA8 texture of one mip.
IrScene sound_scene() {
    IrScene s;
    s.name = "mended";
    Image tex;
    tex.width = tex.height = 1;
    tex.encoding = ImageEncoding::Rgba8;
    tex.mips = tex.layers = 1;
    tex.bytes = std::vector<std::byte>(4, std::byte{200});
    s.images = {tex};
    Material m;
    m.name = "m";
    s.materials = {m};
    s.material_flags = {0};
    IrModel world;
    world.bounds = {0, 0, 0, 64, 64, 8};
    world.faces = {face({{0, 0, 0}, {64, 0, 0}, {0, -64, 0}}, {0, 1, 2})};
    s.models = {world};
    s.instances = {IrInstance{}};
    Spawn sp;
    sp.pos = {8, 8, -8};
    s.spawns = {sp};
    s.sites = {site("A", {0, 0, 0}, {8, 8, 8})};
    s.cameras = {camera("intro", 90)};
    PunctualLight light;
    light.pos = {1, 1, 1};
    light.intensity = 100;
    s.punctual_lights = {light};
    return s;
}

// The sound scene with one bad record of each kind.
IrScene bad_scene() {
    IrScene s = sound_scene();
    s.sites.push_back(site("nan", {0, kNan, 0}, {8, 8, 8}));
    s.sites.push_back(site("crossed", {0, 0, 9}, {8, 8, 8}));
    s.sites.push_back(site(repeat("\xE2\x82\xAC", 25), {0, 0, 0}, {1, 1, 1}));  // 75 bytes
    Breakable glass;
    glass.site = 1;  // the site left out
    Breakable pane;
    pane.site = 3;   // the long-named one, renumbered to 1
    s.breakables = {glass, pane};
    s.cameras.push_back(camera("wide", kInf));
    s.cameras.push_back(camera(repeat("ab", 150), 70));
    Spawn lost;
    lost.pos = {kNan, 0, 0};
    s.spawns.push_back(lost);
    PunctualLight far;
    far.pos = {0, -kInf, 0};
    s.punctual_lights.push_back(far);
    Image deep = s.images[0];
    deep.mips = 40;  // forty 1x1 mips
    deep.bytes = std::vector<std::byte>(40 * 4, std::byte{7});
    s.images.push_back(deep);
    // A face whose second triangle has a NaN corner, a patch quad and a
    // mesh collider with one each.
    s.models[0].faces.push_back(
        face({{0, 0, 0}, {8, 0, 0}, {0, 8, 0}, {kNan, 8, 0}}, {0, 1, 2, 1, 3, 2}));
    IrPatchQuad quad;
    quad.corners = {Vec3f{0, 0, 0}, Vec3f{8, 0, 0}, Vec3f{8, kInf, 0}, Vec3f{0, 8, 0}};
    IrPatchQuad good_quad;
    good_quad.corners = {Vec3f{0, 0, 0}, Vec3f{8, 0, 0}, Vec3f{8, 8, 0}, Vec3f{0, 8, 0}};
    s.models[0].patch_quads = {quad, good_quad};
    s.models[0].patch_sources = {5};
    IrMeshCollider mc;
    mc.points = {{0, 0, 0}, {kNan, 0, 0}, {8, 8, 0}, {0, 8, 0}};
    mc.triangles = {{0, 1, 2}, {0, 2, 3}};
    s.models[0].mesh_colliders = {mc};
    // Texts that are not UTF-8.
    s.materials[0].name = "m\xFF";
    IrEntity world;
    world.set("classname", "worldspawn");
    world.set("message", "hi\xC0!");
    s.entities = {world};
    // References past their lists: a door and a teleport destination the
    // scene lacks, a ride mount past its path.
    s.breakables[0].door = 4;
    s.instances[0].links.door = 3;
    Trigger lost_teleport;
    lost_teleport.kind = Teleport{2};
    Trigger push;
    push.kind = Push{{0, 0, 300}};
    s.triggers = {lost_teleport, push};
    Use button;
    button.targets = {{TargetKind::Trigger, 0}, {TargetKind::Trigger, 1}, {TargetKind::Door, 0}};
    s.uses = {button};
    Ride line;
    line.path = {{0, 0, 0}, {8, 0, 0}};
    line.mounts = {0, 5};
    s.rides = {line};
    return s;
}

TEST(AssembleMend, OneBadRecordOfEachKindLeavesALevelThatOpens) {
    BakeStats stats;
    NoSky sky;
    Quiet quiet;
    Options options = options_default();
    options.no_post = true;
    auto out = assemble(bad_scene(), sky, options, stats, quiet);
    ASSERT_TRUE(out) << out.error().to_string();
    const Level& level = out->level;

    const std::string cut = repeat("\xE2\x82\xAC", 21);  // 63 bytes: the 22nd character would pass 64
    ASSERT_EQ(level.sites.size(), 2u);
    EXPECT_EQ(level.sites[0].name, "A");
    EXPECT_EQ(level.sites[1].name, cut);
    ASSERT_EQ(level.sim.breakables.size(), 2u);
    EXPECT_EQ(level.sim.breakables[0].site, std::nullopt);
    EXPECT_EQ(level.sim.breakables[1].site, 1u);
    ASSERT_EQ(level.cameras.size(), 2u);
    EXPECT_EQ(level.cameras[0].name, "intro");
    EXPECT_EQ(level.cameras[1].name, repeat("ab", 128));
    EXPECT_EQ(level.sim.spawns.size(), 1u);
    EXPECT_EQ(level.lighting.punctual_lights.size(), 1u);
    ASSERT_EQ(level.textures.size(), 2u);
    EXPECT_EQ(level.textures[1].mips, 32);
    EXPECT_EQ(level.textures[1].bytes.size(), 32u * 4);
    for (const Vertex& v : level.geometry.vertices)
        EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y) && std::isfinite(v.pos.z));
    EXPECT_EQ(level.geometry.indices.size(), 2u * 3);  // the floor and the face's first triangle
    EXPECT_EQ(level.geometry.materials[0].name, "m\xEF\xBF\xBD");
    ASSERT_EQ(level.entities.size(), 1u);
    EXPECT_EQ(level.entities[0].keys.back(), (KeyValue{"message", "hi\xEF\xBF\xBD!"}));
    EXPECT_EQ(level.sim.breakables[0].door, std::nullopt);
    ASSERT_EQ(level.sim.triggers.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Push>(level.sim.triggers[0].kind));
    ASSERT_EQ(level.sim.uses.size(), 1u);
    EXPECT_EQ(level.sim.uses[0].targets, (std::vector<UseTarget>{{TargetKind::Trigger, 0}}));
    ASSERT_EQ(level.sim.rides.size(), 1u);
    EXPECT_EQ(level.sim.rides[0].mounts, std::vector<std::uint32_t>{0});

    const std::vector<std::string> want = {
        "2 texts not UTF-8: invalid sequences replaced (material \"m\xEF\xBF\xBD\", entity value "
        "\"hi\xEF\xBF\xBD!\")",
        "1 site names cut to 64 bytes (\"" + cut + "\")",
        "1 sites left out: non-finite bound (\"nan\")",
        "1 sites left out: bounds crossed (\"crossed\")",
        "1 camera names cut to 256 bytes (\"" + repeat("ab", 128) + "\")",
        "1 cameras left out: non-finite value (\"wide\")",
        "1 spawns left out: non-finite position (#1)",
        "1 punctual lights left out: non-finite position (#1)",
        "2 references past their lists cleared (breakable 0 door 4, instance 0 door 3)",
        "1 triggers left out: teleport destination missing (#0 to 2)",
        "2 use targets left out: past their lists (use 0 trigger 0, use 0 door 0)",
        "1 ride mounts left out: past the path (ride 0 mount 5)",
        "1 textures kept their 32 largest mips (texture 1)",
        "left out: 2 triangles, 1 patch quad with a non-finite corner",
    };
    ASSERT_GE(stats.notes.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(stats.notes.begin(), stats.notes.begin() + want.size()), want);

    platform::testutil::TempDir dir;
    const fs::path path = dir.path() / "mended.zemt";
    ASSERT_TRUE(write_verified_level_file(path, level)) << "the writer takes the mended level";
    auto file = LevelFile::open(path);
    ASSERT_TRUE(file) << file.error().to_string();
    auto back = load_and_verify_level(*file);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->sites, level.sites);
    EXPECT_EQ(back->cameras, level.cameras);
}

TEST(AssembleMend, ASoundSceneIsLeftAsItIs) {
    IrScene scene = sound_scene();
    scene.models[0].patch_sources = {1, 2, 3};  // longer than the quads: kept as given
    const IrScene before = scene;
    BakeStats stats;
    mend_scene(scene, stats);
    EXPECT_TRUE(scene.models == before.models);
    EXPECT_EQ(scene.sites, before.sites);
    EXPECT_EQ(scene.cameras, before.cameras);
    EXPECT_EQ(scene.spawns, before.spawns);
    EXPECT_EQ(scene.images, before.images);
    EXPECT_TRUE(stats.notes.empty());
}

TEST(AssembleMend, NotesNameTheFirstThreeAndCountTheRest) {
    IrScene scene = sound_scene();
    for (int i = 0; i < 5; ++i) scene.cameras.push_back(camera("c" + std::to_string(i), kNan));
    BakeStats stats;
    mend_scene(scene, stats);
    EXPECT_EQ(stats.notes, std::vector<std::string>{
                               "5 cameras left out: non-finite value (\"c0\", \"c1\", \"c2\" and 2 more)"});
    EXPECT_EQ(scene.cameras.size(), 1u);
}

// A key that meets another once mended keeps one value, the other goes with
// the repeated ones; a still's name is mended before it is cut.
TEST(AssembleMend, KeysAndStillNamesThatAreNotUtf8) {
    IrScene scene = sound_scene();
    IrEntity e;
    e.set("a\xFF", "1");
    e.set("a\xEF\xBF\xBD", "2");
    e.set("b", "3");
    scene.entities = {e};
    BakeStats stats;
    mend_scene(scene, stats);
    const std::string a = "a\xEF\xBF\xBD";
    EXPECT_EQ(scene.entities[0].keys, (std::map<std::string, std::string, std::less<>>{{a, "1"}, {"b", "3"}}));
    EXPECT_EQ(scene.entities[0].repeated, (std::vector<std::pair<std::string, std::string>>{{a, "2"}}));
    EXPECT_EQ(stats.notes, std::vector<std::string>{"1 texts not UTF-8: invalid sequences replaced (entity key \"" +
                                                    a + "\")"});

    std::vector<Shot> stills(1);
    stills[0].name = repeat("x", 255) + "\xFF";
    BakeStats still_stats;
    mend_stills(stills, still_stats);
    EXPECT_EQ(stills[0].name, repeat("x", 255));  // U+FFFD takes three bytes: past 256
    EXPECT_EQ(still_stats.notes.size(), 2u);
}

TEST(AssembleMend, StillsWithANonFinitePoseAreLeftOut) {
    std::vector<Shot> stills(3);
    stills[0].name = "thumb";
    stills[1].name = "wide";
    stills[1].pitch = kNan;
    stills[2].name = repeat("x", 300);
    BakeStats stats;
    mend_stills(stills, stats);
    ASSERT_EQ(stills.size(), 2u);
    EXPECT_EQ(stills[1].name.size(), kShotNameCap);
    EXPECT_EQ(stats.notes, (std::vector<std::string>{"1 still names cut to 256 bytes (\"" + repeat("x", 256) + "\")",
                                                     "1 stills left out: non-finite value (\"wide\")"}));
}

// The one float-to-integer conversion: truncation toward zero inside the
// range, the nearest end past it, 0 for NaN.
TEST(AssembleMend, SaturatingCastOfFloats) {
    using platform::saturating_cast;
    struct Case {
        float v;
        std::int64_t i32, u8, i16, u32;
    };
    const Case cases[] = {
        {0.0f, 0, 0, 0, 0},
        {-0.0f, 0, 0, 0, 0},
        {2.9f, 2, 2, 2, 2},
        {-2.9f, -2, 0, -2, 0},
        {255.5f, 255, 255, 255, 255},
        {256.0f, 256, 255, 256, 256},
        {-32768.5f, -32768, 0, -32768, 0},
        {32767.9f, 32767, 255, 32767, 32767},
        {2147483520.0f, 2147483520, 255, 32767, 2147483520},
        {2147483648.0f, 2147483647, 255, 32767, 2147483648},
        {-2147483648.0f, -2147483648, 0, -32768, 0},
        {4294967296.0f, 2147483647, 255, 32767, 4294967295},
        {kInf, 2147483647, 255, 32767, 4294967295},
        {-kInf, -2147483648, 0, -32768, 0},
        {kNan, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturating_cast<std::int32_t>(c.v), c.i32) << c.v;
        EXPECT_EQ(saturating_cast<std::uint8_t>(c.v), c.u8) << c.v;
        EXPECT_EQ(saturating_cast<std::int16_t>(c.v), c.i16) << c.v;
        EXPECT_EQ(saturating_cast<std::uint32_t>(c.v), c.u32) << c.v;
    }
    EXPECT_EQ(saturating_cast<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_cast<std::uint64_t>(-1e30), 0u);
}

TEST(AssembleMend, NamesAreCutAtAWholeCharacter) {
    struct Case {
        std::string text;
        std::size_t cap, want;
    };
    const Case cases[] = {
        {"abc", 3, 3},
        {"abcd", 3, 3},
        {"a\xC3\xA9", 2, 1},              // é would pass the cap
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, 3},  // one € of two
        {"\xF0\x9F\x98\x80z", 4, 4},        // the emoji fits, the z does not
        {"\xFF\xFFzz", 3, 3},               // invalid bytes count one each
        {"", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::utf8_prefix_within(c.text, c.cap), c.want) << c.text;
}

}  // namespace
}  // namespace zemt::bake
