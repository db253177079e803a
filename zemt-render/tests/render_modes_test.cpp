// The twelve view modes of one level that holds every kind of surface, and
// real baked levels drawn in every mode.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing.hpp"
#include "zemt-render/tests/render_frames.hpp"
#include "zemt-render/tests/render_mirror.hpp"
#include "zemt-render/tests/render_scenes.hpp"
#include "zemt-render/tests/render_testkit.hpp"
#include "zemt/file.hpp"

namespace zemt::render {
namespace {

using namespace ftest;
using mirror::C3;

// An 8 x 8 image whose texels come from f(x, y).
template <class F>
Image pattern_image(ColorSpace space, F f, uint32_t w = 8, uint32_t h = 8) {
    Image img;
    img.width = w;
    img.height = h;
    img.encoding = ImageEncoding::Rgba8;
    img.color = space;
    img.mips = img.layers = 1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint8_t b : f(x, y)) img.bytes.push_back(std::byte(b));
    return img;
}

// A floor lit by a linear lightmap with sun visibility, beside a light-grid-lit
// unlit wall, a two-layer wall, water, an alpha-tested, an additive and an unlit
// surface; vertex colours everywhere.
std::pair<Level, Lighting> every_surface_level() {
    Level l;
    l.meta().kind = MapKind::Source2;  // linear, the sun added as a light
    auto checker = [](uint32_t x, uint32_t y) {
        const uint8_t v = ((x / 2 + y / 2) & 1) ? 230 : 120;
        return Rgba8{v, uint8_t(v / 2 + 60), 80, 255};
    };
    const uint32_t floor_m = add_material(l, {180, 160, 140, 255});
    l.textures.back() = pattern_image(ColorSpace::Srgb, checker);
    add_face(l, {0, -60, -150}, {0, 1, 0}, 120, floor_m, 255, true);

    Material layered;
    const uint32_t second = uint32_t(l.textures.size());
    l.textures.push_back(solid_image({40, 90, 220, 255}));
    layered.maps.albedo_b = second;
    add_face(l, {-100, 20, -200}, {0, 0, 1}, 60, add_material(l, {220, 200, 60, 255}, layered), 255, true);

    Material grid_lit;
    grid_lit.shading.emplace();
    grid_lit.shading->lightmapped = false;
    add_face(l, {60, 20, -220}, {0, 0, 1}, 60, add_material(l, {200, 200, 200, 255}, grid_lit), 255, true);

    Material water;
    water.water.emplace();
    water.water->fog_color = {0.1f, 0.4f, 0.5f};
    add_face(l, {-30, -50, -110}, {0, 1, 0}, 25, add_material(l, {120, 160, 200, 80}, water));

    Material tested;
    tested.kind.alpha_test = AlphaTest::Gt0;
    const uint32_t tested_m = add_material(l, {0, 0, 0, 0}, tested);
    l.textures.back() = pattern_image(ColorSpace::Srgb, [](uint32_t x, uint32_t y) {
        return ((x + y) & 1) ? Rgba8{250, 120, 40, 255} : Rgba8{0, 0, 0, 0};
    });
    add_face(l, {30, 60, -140}, {0, 0, 1}, 20, tested_m);

    Material additive;
    additive.kind.blend = BlendMode::Additive;
    additive.kind.depth_write = false;
    add_face(l, {-60, 65, -130}, {0, 0, 1}, 18, add_material(l, {90, 40, 160, 255}, additive));

    Material unlit;
    unlit.shading.emplace();
    unlit.shading->lightmapped = false;
    add_face(l, {70, -30, -120}, {0, 0, 1}, 15, add_material(l, {160, 220, 120, 255}, unlit), 255, true);

    Lightmap lm;
    lm.color = pattern_image(ColorSpace::Linear, [](uint32_t x, uint32_t y) {
        return Rgba8{uint8_t(60 + x * 24), uint8_t(80 + y * 20), 140, 255};
    });
    lm.sun_visibility = pattern_image(ColorSpace::Linear, [](uint32_t x, uint32_t) {
        return x < 4 ? Rgba8{0, 0, 0, 255} : Rgba8{255, 255, 255, 255};
    });
    lm.gain = 1;
    lm.encoding = LightmapEncoding::LinearHdr;
    l.lightmaps.push_back(lm);

    LightingProfile p = plain_profile();
    p.lightmap = 0;
    p.ambient = {0.05f, 0.05f, 0.05f};
    p.sun = Sun{{0.3f, 1, 0.4f}, {1, 0.9f, 0.7f}, 2};
    p.fog_color = {0.4f, 0.5f, 0.6f};
    Lighting lighting = lighting_of(p);
    LightGrid grid;
    grid.origin = {-200, -100, -300};
    grid.step = {200, 200, 200};
    grid.dims = {3, 2, 2};
    auto cells = [](auto f) { return pattern_image(ColorSpace::Linear, f, 12, 1); };
    grid.ambient = cells([](uint32_t i, uint32_t) { return Rgba8{uint8_t(40 + i * 15), 60, uint8_t(200 - i * 12), 255}; });
    grid.directional = cells([](uint32_t i, uint32_t) { return Rgba8{200, uint8_t(100 + i * 10), 60, 255}; });
    grid.direction = cells([](uint32_t, uint32_t) { return Rgba8{160, 230, 200, 255}; });
    grid.gain = 1;
    lighting.light_grid = grid;
    return {std::move(l), std::move(lighting)};
}

TEST(RenderModes, TwelveModesOfOneLevelDifferPairwise) {
    rtest::GpuLogCapture log;
    Renderer r = make_renderer();
    const auto errors = r.gpu.error_count();
    auto [level, lighting] = every_surface_level();
    GpuScene scene = commit_scene(r, prepare_level(r.gpu.caps, std::move(level), std::move(lighting)));
    ASSERT_TRUE(scene.has_lightmap);
    ASSERT_TRUE(scene.has_grid);
    ASSERT_TRUE(scene.style.sun);
    Target target(r.gpu, 96, 72);
    Camera cam;
    cam.fov_x = 100;
    std::vector<Image8> frames;
    for (uint32_t mode = 0; mode < kViewModeCount; ++mode) {
        FrameOptions o;
        o.mode = mode;
        render_frame(r, &scene, cam, o, target.name(), 96, 72);
        frames.push_back(read_image(r, target));
        EXPECT_TRUE(matches_reference(frames.back(), "mode-" + std::to_string(mode)));
    }
    const size_t one_percent = 96 * 72 / 100;
    for (uint32_t a = 0; a < kViewModeCount; ++a)
        for (uint32_t b = a + 1; b < kViewModeCount; ++b)
            EXPECT_GT(pixels_beyond(frames[a], frames[b], 8), one_percent)
                << kViewModeNames[a] << " and " << kViewModeNames[b] << " look alike";
    // "Normals": the floor faces +Y, (0.5, 1, 0.5) through the 2.2 gamma.
    const Frame f = frame_uniform(&scene, cam, {}, 96, 72);
    const auto floor_px = pixel_of(f, 96, 72, {10, -60, -60});
    EXPECT_TRUE(near_rgb(frames[3].at(floor_px[0], floor_px[1]), {186, 255, 186}, 1));
    EXPECT_EQ(r.gpu.error_count(), errors);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}


TEST(RenderModes, BakedLevelsDrawInEveryMode) {
    const auto levels = platform::testutil::baked_test_levels();
    if (levels.empty()) GTEST_SKIP() << "no baked levels in ZEMT_TEST_LEVELS";
    rtest::GpuLogCapture log;
    Renderer r = make_renderer();
    const auto errors = r.gpu.error_count();
    Target target(r.gpu, 160, 96);
    const size_t take = platform::testutil::kSanitizedBuild ? 1 : 2;
    for (size_t i = 0; i < levels.size() && i < take; ++i) {
        SCOPED_TRACE(levels[i].string());
        auto file = LevelFile::open(levels[i]);
        ASSERT_TRUE(file) << file.error().to_string();
        auto scene = upload_scene(r, *file);
        ASSERT_TRUE(scene) << scene.error().to_string();
        Camera cam;
        if (!scene->camera_poses.empty()) {
            const CameraPose& p = scene->camera_poses.front();
            cam.pos = {p.pos[0], p.pos[1], p.pos[2]};
            cam.yaw = p.yaw;
            cam.pitch = p.pitch;
            cam.roll = p.roll;
            cam.fov_x = p.fov_x;
        } else if (!scene->spawn_points.empty()) {
            const SpawnPoint& s = scene->spawn_points.front();
            cam.pos = {s.pos[0], s.pos[1] + 48, s.pos[2]};
            cam.yaw = s.yaw;
        }
        for (uint32_t mode = 0; mode < kViewModeCount; ++mode) {
            FrameOptions o;
            o.mode = mode;
            if (render_frame(r, &*scene, cam, o, target.name(), 160, 96)) read_exposure(r, *scene);
            EXPECT_GT(r.stats.draw_calls, 0u) << kViewModeNames[mode];
            // A level may carry no sun visibility (white everywhere) and white
            // vertex colours: those two modes may show one grey.
            if (mode != uint32_t(ViewMode::SunVisibility) && mode != uint32_t(ViewMode::VertexColour))
                EXPECT_FALSE(read_image(r, target).uniform()) << kViewModeNames[mode];
        }
    }
    EXPECT_EQ(r.gpu.error_count(), errors);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zemt::render
