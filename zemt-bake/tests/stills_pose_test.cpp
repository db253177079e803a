// The still pose and the JPEG stills: cameras chosen by purpose, the
// look-out from the first spawn over hand-made collision worlds, the view
// from above a level without spawns, and frames turned into stills, rows
// and files.

#include <cmath>

#include <gtest/gtest.h>

#include "zemt-bake/image/image.hpp"
#include "zemt-bake/stills/shots.hpp"
#include "zemt-bake/tests/share_fixture.hpp"
#include "zemt-trace/tests/fixtures.hpp"

namespace zemt::bake {
namespace {

using sharetest::error_text;
using sharetest::TempDir;
namespace fs = std::filesystem;

BakedCamera camera(CameraPurpose purpose, float x, float fov) {
    BakedCamera c;
    c.purpose = purpose;
    c.pos = {x, 2, 3};
    c.yaw = 10;
    c.pitch = -5;
    c.roll = 1;
    c.fov_x = fov;
    return c;
}

Level spawn_level(float yaw, std::vector<Collider> colliders = {}) {
    Level l;
    Spawn s;
    s.pos = {100, 0, 200};
    s.yaw = yaw;
    l.sim.spawns.push_back(s);
    l.sim.colliders = std::move(colliders);
    return l;
}

TEST(StillsPose, CamerasByPurpose) {
    Level l;
    l.cameras = {camera(CameraPurpose::Menu, 1, 90), camera(CameraPurpose::Overview, 2, 80),
                 camera(CameraPurpose::Thumbnail, 3, 0), camera(CameraPurpose::Other, 4, 70),
                 camera(CameraPurpose::Overview, 5, 60), camera(CameraPurpose::Thumbnail, 6, 50)};
    ShotOptions shots;
    Pose p = default_shot_camera(l, shots, 50);
    EXPECT_EQ(p.camera, 2);
    EXPECT_EQ(p.purpose, CameraPurpose::Thumbnail);
    EXPECT_EQ(p.pos, (std::array<float, 3>{3, 2, 3}));
    EXPECT_EQ(p.fov_x, 100.0f);  // its own is 0
    EXPECT_EQ(p.yaw, 10.0f);
    EXPECT_EQ(p.pitch, -5.0f);
    EXPECT_EQ(p.roll, 1.0f);

    // No Thumbnail: the first Overview; a NaN or negative field of view is 100.
    for (float fov : {std::nanf(""), -3.0f, 80.0f}) {
        Level o;
        o.cameras = {camera(CameraPurpose::Menu, 1, 90), camera(CameraPurpose::Overview, 2, fov),
                     camera(CameraPurpose::Overview, 5, 60)};
        p = default_shot_camera(o, shots, 50);
        EXPECT_EQ(p.camera, 1);
        EXPECT_EQ(p.purpose, CameraPurpose::Overview);
        EXPECT_EQ(p.fov_x, fov == 80.0f ? 80.0f : 100.0f);
    }

    // A given pose wins unchanged.
    Pose given;
    given.pos = {7, 8, 9};
    given.camera = 4;
    given.purpose = CameraPurpose::Menu;
    given.fov_x = 33;
    shots.pose = given;
    EXPECT_EQ(default_shot_camera(l, shots, 50), given);

    // Only Menu and Other cameras: the look-out from the spawn.
    Level m = spawn_level(0);
    m.cameras = {camera(CameraPurpose::Menu, 1, 90), camera(CameraPurpose::Other, 2, 90)};
    p = default_shot_camera(m, ShotOptions{}, 50);
    EXPECT_EQ(p.camera, -1);
    EXPECT_EQ(p.purpose, CameraPurpose::Other);
}

TEST(StillsPose, LookOutFromTheSpawn) {
    // Open space: every score is 4144 and the spawn's own heading wins; the
    // camera stands 96 behind the eye, the eye 74 above the spawn.
    {
        const Level l = spawn_level(30);
        const Pose p = default_shot_camera(l, ShotOptions{}, 50);
        const float r = 30.0f * 0.017453292f;
        EXPECT_FLOAT_EQ(p.pos[0], 100 + std::sin(r) * 96);
        EXPECT_FLOAT_EQ(p.pos[1], 74);
        EXPECT_FLOAT_EQ(p.pos[2], 200 + std::cos(r) * 96);
        EXPECT_EQ(p.yaw, 30.0f);
        EXPECT_EQ(p.pitch, -8.0f);
        EXPECT_EQ(p.roll, 0.0f);
        EXPECT_EQ(p.fov_x, 100.0f);
        EXPECT_EQ(p.camera, -1);
    }
    // Walls 10 units from the eye all round: pull-back 0, the camera at the eye.
    {
        std::vector<Collider> walls = {
            trace::testing::box_brush({110, -100, 0}, {120, 200, 400}), trace::testing::box_brush({80, -100, 0}, {90, 200, 400}),
            trace::testing::box_brush({0, -100, 210}, {200, 200, 220}), trace::testing::box_brush({0, -100, 180}, {200, 200, 190})};
        const Level l = spawn_level(0, walls);
        const Pose p = default_shot_camera(l, ShotOptions{}, 50);
        EXPECT_FLOAT_EQ(p.pos[0], 100);
        EXPECT_FLOAT_EQ(p.pos[1], 74);
        EXPECT_FLOAT_EQ(p.pos[2], 200);
        EXPECT_EQ(p.yaw, 45.0f);  // the diagonals see farthest, the first of them wins
    }
    // Spawn yaw 350 whose best heading is i = 1: 395 reduced to 35.
    {
        // Pillars 40 units ahead of every heading but the second.
        std::vector<Collider> walls;
        for (int i = 0; i < 8; ++i) {
            if (i == 1) continue;
            const float r = (350.0f + 45.0f * static_cast<float>(i)) * 0.017453292f;
            const float x = 100 - std::sin(r) * 40, z = 200 - std::cos(r) * 40;
            walls.push_back(trace::testing::box_brush({x - 5, -100, z - 5}, {x + 5, 300, z + 5}));
        }
        const Level w = spawn_level(350, walls);
        const Pose p = default_shot_camera(w, ShotOptions{}, 50);
        EXPECT_NEAR(p.yaw, 35.0f, 1e-3f);
    }
    // No spawns: above the middle of the bounds.
    {
        Level l;
        l.sim.bounds = {{-100, 0, -100}, {100, 200, 100}};
        const Pose p = default_shot_camera(l, ShotOptions{}, 50);
        EXPECT_EQ(p.pos, (std::array<float, 3>{0, 356, 512}));
        EXPECT_EQ(p.yaw, 0.0f);
        EXPECT_EQ(p.pitch, -25.0f);
        EXPECT_EQ(p.fov_x, 100.0f);
    }
}

RenderedFrame frame(ShotPreset preset, std::int64_t short_by = 0) {
    const auto size = *shot_preset_size(preset);
    RenderedFrame f;
    f.preset = preset;
    f.pixels.resize(static_cast<std::size_t>(std::int64_t{size.width} * size.height * 4 - short_by));
    for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<std::uint8_t>((i * 7) >> 5);
    return f;
}

TEST(StillsJpegs, FramesBecomeStillsRowsAndFiles) {
    TempDir dir;
    Pose pose;
    pose.pos = {1, 2, 3};
    pose.yaw = 45;
    pose.camera = 2;
    pose.purpose = CameraPurpose::Thumbnail;
    pose.fov_x = 90;
    ShotOptions shots;
    shots.out_dir = (dir.path() / "jpegs" / "deep").string();
    std::vector<RenderedFrame> frames;
    frames.push_back(frame(ShotPreset::Thumb));
    RenderedFrame other;
    other.preset = ShotPreset::Other;
    frames.push_back(std::move(other));
    frames.push_back(frame(ShotPreset::Wide));
    auto r = write_still_jpegs("dm1", pose, std::move(frames), shots);
    ASSERT_TRUE(r) << error_text(r);
    ASSERT_EQ(r->shots.size(), 2u);
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->shots[0].name, "thumb");
    EXPECT_EQ(r->shots[1].name, "wide");
    EXPECT_EQ(r->shots[1].camera, 2);
    EXPECT_EQ(r->shots[1].purpose, CameraPurpose::Thumbnail);
    EXPECT_EQ(r->shots[1].image.encoding, ImageEncoding::Jpeg);
    EXPECT_EQ(r->shots[1].image.width, 1920u);
    EXPECT_EQ(r->rows[1].preset, "wide");
    EXPECT_EQ(r->rows[1].width, 1920u);
    EXPECT_EQ(r->rows[1].height, 816u);
    EXPECT_EQ(r->rows[1].bytes, r->shots[1].image.bytes.size());
    for (const char* name : {"dm1.thumb.jpg", "dm1.wide.jpg"})
        EXPECT_EQ(fs::file_size(fs::path(*shots.out_dir) / name), name[4] == 't' ? r->rows[0].bytes : r->rows[1].bytes);

    std::vector<RenderedFrame> short_frame;
    short_frame.push_back(frame(ShotPreset::Wide, 1));
    EXPECT_EQ(error_text(write_still_jpegs("dm1", pose, std::move(short_frame), ShotOptions{})),
              "the wide frame did not fit 1920x816");
    EXPECT_TRUE(write_still_jpegs("dm1", pose, {}, ShotOptions{})->shots.empty());
}

TEST(StillsJpegs, ALevelNameThatIsNotAFileNameWritesNothing) {
    for (const char* name : {"../x", "", ".", "..", "a/b"}) {
        TempDir dir;
        ShotOptions shots;
        shots.out_dir = (dir.path() / "out").string();
        std::vector<RenderedFrame> frames;
        frames.push_back(frame(ShotPreset::Thumb));
        auto r = write_still_jpegs(name, Pose{}, std::move(frames), shots);
        EXPECT_EQ(error_text(r), fmt::format("--shots-out: the level name {} is not a file name",
                                             platform::debug_quoted(name)));
        EXPECT_FALSE(fs::exists(dir.path() / "out"));
        EXPECT_FALSE(fs::exists(dir.path() / "x.thumb.jpg"));
    }
}

}  // namespace
}  // namespace zemt::bake
