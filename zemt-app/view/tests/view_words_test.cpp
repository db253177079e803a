// The view's words as plain functions: the five hover texts and the target
// labels, the frame-time corner's lines, sampling and graph, the pose and
// point texts, the three-state override box's rule, and the dumps the view
// copies (their scope, context and options).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "platform/testing.hpp"
#include "zemt-app/view/camera_input.hpp"
#include "zemt-app/view/frame_corner.hpp"
#include "zemt-app/view/headless_gpu.hpp"
#include "zemt-app/view/hover_text.hpp"
#include "zemt-app/view/small_widgets.hpp"
#include "zemt-app/view/tests/view_fixture.hpp"
#include "zemt-app/view/view_dump.hpp"
#include "zemt/level_write.hpp"

namespace zemt::app::view {
namespace {

using namespace target_tag;

Spawn spawn_of(SpawnKind kind, std::optional<std::string> team) {
    Spawn s;
    s.kind = kind;
    s.team = std::move(team);
    return s;
}

Material material(std::string name) {
    Material m;
    m.name = std::move(name);
    return m;
}

TEST(ViewWords, HoverTextsNameTheElementAfterAMiddleDot) {
    const std::vector<Material> materials = {material("floor"), material("wall")};
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {collider_hover_text(0, ColliderKind::Brush), "collider \u00b7 brush concrete"},
        {collider_hover_text(0, ColliderKind::Volume), "collider \u00b7 volume concrete"},
        {spawn_hover_text(spawn_of(SpawnKind::Team, "blue")), "spawn \u00b7 Team blue"},
        {spawn_hover_text(spawn_of(SpawnKind::Team, std::nullopt)), "spawn \u00b7 Team"},
        {spawn_hover_text(spawn_of(SpawnKind::Deathmatch, "")), "spawn \u00b7 Deathmatch "},
        {spawn_hover_text(spawn_of(SpawnKind::UrbanTerror, "red")), "spawn \u00b7 UrbanTerror red"},
        {trigger_hover_text(Teleport{3}), "trigger \u00b7 teleport"},
        {trigger_hover_text(Push{{0, 800, 0}}), "trigger \u00b7 push"},
        {entity_hover_text(testing::entity("func_door", {{"TargetName", "a"}, {"targetname", "b"}})),
         "entity \u00b7 func_door \"b\""},
        {entity_hover_text(testing::entity("func_door", {{"targetname", "first"}, {"targetname", "second"}})),
         "entity \u00b7 func_door \"first\""},
        {entity_hover_text(testing::entity("light", {{"TargetName", "a"}})), "entity \u00b7 light"},
        {surface_hover_text(materials, 1), "surface \u00b7 wall"},
        {surface_hover_text(materials, 2), "surface \u00b7 ?"},
        {surface_hover_text({}, 0), "surface \u00b7 ?"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // The flag words are the dump's own.
    EXPECT_EQ(collider_hover_text(0x9, ColliderKind::Patch),
              "collider \u00b7 patch " + diag::collider_flag_names(0x9));
}

// A hand-made index with one entry in every list target_label reads.
LevelIndex label_index() {
    LevelIndex ix;
    diag::DiagLevel& d = ix.diag;
    d.colliders = {testing::box_brush({0, 0, 0}, {1, 1, 1})};
    d.materials = {material("floor")};
    Batch good, stale;
    good.material = 0;
    stale.material = 5;
    d.batches = {good, stale};
    Trigger push, tele;
    push.kind = Push{};
    tele.kind = Teleport{0};
    d.triggers = {push, tele};
    d.spawns = {spawn_of(SpawnKind::Start, "red")};
    d.entities = {testing::entity("worldspawn", {{"targetname", "w"}})};
    PropModel model;
    model.name = "crate";
    d.props.models = {model};
    Prop p0, p1;
    p0.model = 0;
    p1.model = 3;
    d.props.props = {p0, p1};
    Site site;
    site.name = "A";
    site.kind = SiteKind::Bombsite;
    d.sites = {site};
    HurtVolume hurt;
    hurt.name = "lava";
    d.hurt_volumes = {hurt};
    BakedCamera cam;
    cam.name = "overview";
    ix.cameras = {cam};
    return ix;
}

TEST(ViewWords, TargetLabelsAreTheShortNameTwoBlanksAndTheDetail) {
    const LevelIndex ix = label_index();
    diag::Findings findings;
    findings.findings.emplace_back("geometry.open_edge", diag::Severity::Warn, "open");
    const struct {
        Target t;
        bool with_findings;
        const char* want;
    } cases[] = {
        {{kCollider, 0}, false, "C0  collider \u00b7 brush concrete"},
        {{kCollider, 1}, false, "C1  "},  // stale: past the list
        {{kSurface, 0}, false, "S0  surface \u00b7 floor"},
        {{kSurface, 1}, false, "S1  surface \u00b7 ?"},
        {{kSurface, 2}, false, "S2  "},
        {{kMaterial, 0}, false, "M0  material \u00b7 floor"},
        {{kMaterial, 9}, false, "M9  material \u00b7 ?"},
        {{kTexture, 99}, false, "T99  texture"},
        {{kBreakable, 99}, false, "B99  breakable"},
        {{kDoor, 99}, false, "D99  door"},
        {{kTrigger, 0}, false, "G0  trigger \u00b7 push"},
        {{kTrigger, 1}, false, "G1  trigger \u00b7 teleport"},
        {{kTrigger, 2}, false, "G2  "},
        {{kTeleport, 99}, false, "P99  teleport destination"},
        {{kSpawn, 0}, false, "W0  spawn \u00b7 Start red"},
        {{kSpawn, 1}, false, "W1  "},
        {{kEntity, 0}, false, "E0  entity \u00b7 worldspawn \"w\""},
        {{kLight, 99}, false, "L99  light"},
        {{kSection, 3}, false, "X3  section"},
        {{kProp, 0}, false, "R0  prop \u00b7 crate"},
        {{kProp, 1}, false, "R1  "},  // its model is out of range
        {{kSite, 0}, false, "site0  site \u00b7 bombsite A"},
        {{kSite, 1}, false, "site1  "},
        {{kHurt, 0}, false, "hurt0  hurt volume \u00b7 lava"},
        {{kLadder, 99}, false, "ladder99  ladder"},
        {{kUse, 99}, false, "use99  use volume"},
        {{kRide, 99}, false, "ride99  ride"},
        {{kReflectionProbe, 99}, false, "probe99  reflection probe"},
        {{kCamera, 0}, false, "camera0  camera \u00b7 overview"},
        {{kCamera, 1}, false, "camera1  "},
        {{kProblem, 0}, false, "problem0  "},  // no findings yet
        {{kProblem, 0}, true, "problem0  problem \u00b7 geometry.open_edge"},
        {{kProblem, 1}, true, "problem1  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(target_label(ix, c.with_findings ? &findings : nullptr, c.t), c.want) << target_short_name(c.t);
}

TEST(ViewWords, CornerLinesFollowTheirFormsAndSwitchPoints) {
    CornerFacts f;
    f.frame_time_avg = 0.02f;
    f.build_ms = 1.234f;
    f.draws = 12;
    f.triangles = 999;
    f.textures = 40;
    f.missing_textures = 2;
    f.texture_bytes = 3145728;
    f.overlay_vertices = 77;
    const auto off = frame_corner_lines(f);
    ASSERT_EQ(off.size(), 5u) << "no colliders' line while collision is Off";
    EXPECT_EQ(off[0], "50 fps  20.00 ms");
    EXPECT_EQ(off[1], "1.23 ms to build and encode");
    EXPECT_EQ(off[2], "12 draws  999 tris");
    EXPECT_EQ(off[3], "40 textures, 2 missing, 3 MB");
    EXPECT_EQ(off[4], "77 overlay vertices");

    const struct {
        std::uint64_t tris;
        const char* line;
    } tris[] = {{999, "12 draws  999 tris"},
                {1000, "12 draws  1.0k tris"},
                {999999, "12 draws  1000.0k tris"},
                {1000000, "12 draws  1.00M tris"}};
    for (const auto& t : tris) {
        f.triangles = t.tris;
        EXPECT_EQ(frame_corner_lines(f)[2], t.line);
    }

    f.frame_time_avg = 0;
    EXPECT_EQ(frame_corner_lines(f)[0], "idle");
    f.frame_time_avg = -1;
    EXPECT_EQ(frame_corner_lines(f)[0], "idle");

    f.collision_on = true;
    f.colliders_shown = 5;
    f.colliders = 9;
    const struct {
        bool building, far;
        const char* line;
    } six[] = {{false, false, "5/9 colliders"},
               {true, false, "5/9 colliders, building"},
               {false, true, "5/9 colliders, far ones left out"},
               {true, true, "5/9 colliders, building, far ones left out"}};
    for (const auto& c : six) {
        f.building = c.building;
        f.far_left_out = c.far;
        const auto lines = frame_corner_lines(f);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[5], c.line);
    }
}

TEST(ViewWords, SamplingAveragesAndKeepsTheLast180) {
    float avg = 0;
    std::deque<float> ring;
    sample_frame_time(avg, ring, 0.02f);
    EXPECT_EQ(avg, 0.02f) << "the first sample is taken whole";
    sample_frame_time(avg, ring, 0.04f);
    EXPECT_FLOAT_EQ(avg, 0.02f * 0.9f + 0.04f * 0.1f);
    for (int i = 0; i < 300; ++i) sample_frame_time(avg, ring, static_cast<float>(i) * 0.0001f);
    ASSERT_EQ(ring.size(), kFrameTimeSamples);
    EXPECT_FLOAT_EQ(ring.front(), 120 * 0.1f) << "the oldest kept is the 121st of the last 300";
    EXPECT_FLOAT_EQ(ring.back(), 299 * 0.1f);

    // A stalled frame of 2 seconds counts as 100 ms: the camera step's cap.
    using clock = std::chrono::steady_clock;
    const clock::time_point t0{};
    const double dt = frame_dt(t0, t0 + std::chrono::seconds(2));
    std::deque<float> stalled = {10, 12};
    float a = 0.01f;
    sample_frame_time(a, stalled, static_cast<float>(dt));
    EXPECT_FLOAT_EQ(stalled.back(), 100.0f);
    const GraphPlan plan = frame_graph_plan(stalled);
    EXPECT_FLOAT_EQ(plan.scale, 100.0f) << "one stall lifts the scale";
    EXPECT_NEAR(plan.bars[0].height, 4.8f, 1e-4);
}

TEST(ViewWords, GraphNeedsTwoSamplesAndKeepsItsScaleSane) {
    EXPECT_TRUE(frame_graph_plan({}).bars.empty());
    EXPECT_TRUE(frame_graph_plan({12.0f}).bars.empty()) << "one sample draws no graph";

    const GraphPlan calm = frame_graph_plan({10.0f, 30.0f, 33.2f});
    EXPECT_FLOAT_EQ(calm.scale, 33.3f) << "samples below 33.3 keep the scale at 33.3";
    EXPECT_NEAR(calm.line_height, 16.7f / 33.3f * 48.0f, 1e-4) << "close to half height";
    EXPECT_NEAR(calm.bars[1].height, 30.0f / 33.3f * 48.0f, 1e-4);

    const GraphPlan low = frame_graph_plan({10.0f, 16.8f, 16.9f, 33.4f, 33.5f});
    ASSERT_EQ(low.bars.size(), 5u);
    EXPECT_FLOAT_EQ(low.scale, 33.5f) << "the largest sample above 33.3 is the scale";
    const struct {
        std::uint8_t r, g, b;
    } colours[] = {{110, 200, 120}, {110, 200, 120}, {240, 190, 70}, {240, 190, 70}, {240, 90, 80}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(low.bars[i].r, colours[i].r) << i;
        EXPECT_EQ(low.bars[i].g, colours[i].g) << i;
        EXPECT_EQ(low.bars[i].b, colours[i].b) << i;
        EXPECT_FLOAT_EQ(low.bars[i].x_from_right, static_cast<float>(5 - i)) << "the newest is rightmost";
    }
    EXPECT_FLOAT_EQ(low.bars[4].height, 48.0f) << "the largest sample fills the height";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const GraphPlan with_nan = frame_graph_plan({nan, 20.0f, nan});
    EXPECT_FLOAT_EQ(with_nan.scale, 33.3f) << "a NaN never becomes the scale";
    for (const GraphBar& b : with_nan.bars) EXPECT_FALSE(std::isnan(b.height));
    EXPECT_FALSE(std::isnan(with_nan.line_height));
}

TEST(ViewWords, PoseAndPointTextsRoundTheF32Values) {
    const struct {
        std::array<double, 6> pose;  // x, y, z, yaw, pitch, fov
        const char* want;
    } cases[] = {
        {{1.3, 64, -3.5, 90, -12.345, 100}, "1.3,64.0,-3.5,90.00,-12.35,100"},
        {{1, 2.5, -3, 90, -10.5, 90}, "1.0,2.5,-3.0,90.00,-10.50,90"},
        {{0, 0, 0, 0, 0, 99.6}, "0.0,0.0,0.0,0.00,0.00,100"},
        {{-0.04, 0.25, 0.35, 0.125, -0.001, 0.5}, "-0.0,0.2,0.3,0.12,-0.00,0"},
    };
    for (const auto& c : cases) {
        render::Camera cam;
        cam.pos = {c.pose[0], c.pose[1], c.pose[2]};
        cam.yaw = c.pose[3];
        cam.pitch = c.pose[4];
        cam.roll = 33;  // never written
        cam.fov_x = c.pose[5];
        EXPECT_EQ(pose_text(cam), c.want);
    }
    EXPECT_EQ(point_text({1.25f, -0.04f, 1000.0f}), "1.2 -0.0 1000.0");
}

TEST(ViewWords, OverrideBytesFollowThePresetWhenBroughtBack) {
    const struct {
        std::uint8_t byte;
        bool preset;
        bool shown;
        std::uint8_t after_flip;
    } cases[] = {
        {2, true, true, 0},    // follows an on preset: ticked; unticking stores 0
        {0, true, false, 2},   // ticking it again: back to the preset
        {1, false, true, 2},   // on over an off preset: unticking follows the preset
        {2, false, false, 1},
        {0, false, false, 1},
        {1, true, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(override_shown(c.byte, c.preset), c.shown) << int(c.byte) << c.preset;
        EXPECT_EQ(override_after(!c.shown, c.preset), c.after_flip) << int(c.byte) << c.preset;
    }
}

TEST(ViewWords, ARendererFaultHasItsOwnText) {
    const platform::Error e = renderer_broke_error();
    EXPECT_EQ(e.to_string(), "the renderer broke on this level");
}

TEST(ViewWords, AimTurnsYawAndPitchIntoADirection) {
    const struct {
        double yaw, pitch;
        float x, y, z;
    } cases[] = {{0, 0, 0, 0, -1}, {90, 0, -1, 0, 0}, {0, 90, 0, 1, 0}, {180, 0, 0, 0, 1}, {270, -45, 0.70710678f, -0.70710678f, 0}};
    for (const auto& c : cases) {
        render::Camera cam;
        cam.yaw = c.yaw;
        cam.pitch = c.pitch;
        const Vec3 d = view_aim(cam);
        EXPECT_NEAR(d.x, c.x, 1e-6) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(d.y, c.y, 1e-6) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(d.z, c.z, 1e-6) << c.yaw << " " << c.pitch;
    }
    const diag::DumpOptions o = view_dump_options();
    EXPECT_EQ(o.list_cap, 12u);
    EXPECT_EQ(o.table_cap, 24u);
    EXPECT_EQ(o.max_bytes, 180000u);
}

// The dumps over a real index of the small level.
struct ViewDumps : ::testing::Test {
    platform::testutil::TempDir dir;
    std::shared_ptr<const LevelIndex> ix;
    render::Camera cam;
    void SetUp() override {
        Level level = testing::small_level();
        Site site;
        site.name = "A";
        site.lo = {0, 0, 0};
        site.hi = {64, 64, 64};
        level.sites = {site};
        const auto path = dir.path() / "small.zemt";
        ASSERT_TRUE(write_level_file(path, level));
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file);
        auto built = index_level(path, *file);
        ASSERT_TRUE(built) << built.error().to_string();
        ix = std::make_shared<const LevelIndex>(std::move(*built));
        cam.pos = {10, 60, 300};
        cam.yaw = 30;
        cam.pitch = -10;
    }
    std::string selection(const Selection& s, const diag::Findings* f = nullptr) {
        std::string out = "kept\n";
        selection_dump_text(out, s, cam, f, *ix);
        return out;
    }
    std::string direct(const diag::DumpScope& scope, const diag::Findings& f) {
        const Vec3 eye{10, 60, 300};
        const diag::DumpContext ctx{eye, view_aim(cam), ix->dump_header, f, ix->diag_index};
        return diag::write_dump(scope, ix->view(), ix->mesh(), nullptr, ctx, view_dump_options());
    }
};

TEST_F(ViewDumps, OnlyElementTargetsReachTheSelectionScope) {
    const diag::Findings none;
    const std::string collider_only = direct(diag::DumpSelection{{diag::collider_ref(1)}}, none);
    EXPECT_EQ(selection({Target(kSite, 0), Target(kCollider, 1)}), "kept\n" + collider_only)
        << "a site and a collider dump only the collider; the text is appended";
    EXPECT_NE(collider_only.find("C1"), std::string::npos);

    const std::string empty = direct(diag::DumpSelection{}, none);
    EXPECT_EQ(selection({Target(kCamera, 0), Target(kProblem, 2)}), "kept\n" + empty)
        << "cameras and problems only: an empty selection list";
    EXPECT_NE(empty, collider_only);
}

TEST_F(ViewDumps, RunningChecksDumpAsIfThereWereNoFindings) {
    const diag::Findings empty;
    diag::Findings some;
    diag::Finding f("geometry.test_finding", diag::Severity::Error, "made up for the test");
    f.elements = {diag::collider_ref(1)};
    some.findings.push_back(f);
    const Selection s = {Target(kCollider, 1)};
    EXPECT_EQ(selection(s, nullptr), selection(s, &empty));
    EXPECT_NE(selection(s, nullptr), selection(s, &some)) << "the findings reach the dump when there are some";
}

TEST_F(ViewDumps, NearIsFromTheEyeAroundTheCameraWithNoRadius) {
    const diag::DumpScope scope = near_camera_scope(cam);
    const auto* near = std::get_if<diag::DumpNear>(&scope);
    ASSERT_NE(near, nullptr);
    EXPECT_TRUE(near->from_eye);
    EXPECT_EQ(near->centre, (Vec3{10, 60, 300}));
    EXPECT_FALSE(near->radius);
    std::string out;
    dump_for_view(out, cam, nullptr, *ix, scope);
    EXPECT_EQ(out, direct(scope, diag::Findings{}));
}

}  // namespace
}  // namespace zemt::app::view
