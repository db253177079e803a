// The twelve view modes of one level that holds every kind of surface, and
// real baked levels drawn in every mode.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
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
    Renderer r = make_hardware_sampling_renderer();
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

// "hdr" as half floats, four a pixel.
std::vector<uint16_t> read_hdr(Renderer& r) {
    auto use = r.gpu.use();
    const RenderTargets& t = *r.targets;
    std::vector<uint16_t> out(size_t(t.width) * t.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(t.hdr->name(), 0, GL_RGBA, GL_HALF_FLOAT, GLsizei(out.size() * 2), out.data());
    return out;
}

// Draws every mode of a scene twice, with the general world program and with
// the programs made for each draw's switches, and expects the same "hdr" bits
// and the same target bytes.
void expect_specialised_like_general(Renderer& r, GpuScene& scene, const Camera& cam, Target& target,
                                     uint32_t modes = kViewModeCount) {
    for (uint32_t mode = 0; mode < modes; ++mode) {
        SCOPED_TRACE(kViewModeNames[mode]);
        FrameOptions o;
        o.mode = mode;
        r.programs->specialise = false;
        render_frame(r, &scene, cam, o, target.name(), target.width, target.height);
        const auto general_hdr = read_hdr(r);
        const Image8 general = read_image(r, target);
        r.programs->specialise = true;
        render_frame(r, &scene, cam, o, target.name(), target.width, target.height);
        const auto special_hdr = read_hdr(r);
        const Image8 special = read_image(r, target);
        size_t halves = 0;
        for (size_t i = 0; i < general_hdr.size(); ++i) halves += general_hdr[i] != special_hdr[i];
        EXPECT_EQ(halves, 0u) << "of " << general_hdr.size() << " hdr halves differ";
        EXPECT_EQ(pixels_beyond(general, special, 0), 0u);
        EXPECT_GT(r.stats.draw_calls, 0u);
    }
}

TEST(RenderModes, ProgramsMadeForEachDrawDrawTheGeneralProgramsPixels) {
    rtest::GpuLogCapture log;
    Renderer r = make_renderer();
    const auto errors = r.gpu.error_count();
    Target target(r.gpu, 96, 72);
    Camera cam;
    cam.fov_x = 100;
    // Every kind of surface, linear lighting with the sun and the light grid,
    // under each fog mode.
    for (FogMode fog : {FogMode::Exp, FogMode::Linear, FogMode::ExpStart, FogMode::Gradient, FogMode::None}) {
        SCOPED_TRACE(int(fog));
        auto [level, lighting] = every_surface_level();
        lighting.profiles[0].fog_mode = fog;
        lighting.profiles[0].fog_density = 0.004f;
        lighting.profiles[0].fog_start = 40;
        lighting.profiles[0].fog_end = 300;
        GpuScene scene = commit_scene(r, prepare_level(r.gpu.caps, std::move(level), std::move(lighting)));
        // Fog is seen in "Lit" and on multiplying surfaces in every mode.
        expect_specialised_like_general(r, scene, cam, target, fog == FogMode::Exp ? kViewModeCount : 2);
    }
    // Gamma-space lighting: the lit box room with blended, alpha-tested and
    // two-layer faces inside it, with and without its lightmap.
    for (bool lightmap : {true, false}) {
        SCOPED_TRACE(lightmap ? "lightmapped room" : "room without lightmap");
        BoxRoom room = box_room();
        Level& l = room.level;
        Lighting lighting = std::move(l.lighting);
        if (!lightmap) {
            l.lightmaps.clear();
            lighting.profiles[0].lightmap.reset();
        }
        for (auto [blend, x] : {std::pair{BlendMode::Alpha, -60.0f}, {BlendMode::Additive, -20.0f},
                                {BlendMode::Multiply, 20.0f}}) {
            Material m;
            m.kind.blend = blend;
            m.kind.depth_write = false;
            add_face(l, {x, 0, -60}, {0, 0, 1}, 15, add_material(l, {200, 120, 60, 140}, m), 200, true);
        }
        Material tested;
        tested.kind.alpha_test = AlphaTest::Ge128;
        add_face(l, {60, 0, -60}, {0, 0, 1}, 15, add_material(l, {90, 200, 90, 200}, tested), 255, true);
        Material layered;
        layered.maps.albedo_b = uint32_t(l.textures.size());
        l.textures.push_back(solid_image({40, 90, 220, 255}));
        add_face(l, {0, 40, -70}, {0, 0, 1}, 15, add_material(l, {220, 200, 60, 255}, layered), 255, true);
        Material water;
        water.water.emplace();
        add_face(l, {0, -40, -70}, {0, 1, 0}, 25, add_material(l, {120, 160, 200, 80}, water));
        GpuScene scene = commit_scene(r, prepare_level(r.gpu.caps, std::move(l), std::move(lighting)));
        ASSERT_TRUE(scene.style.gamma_space);
        expect_specialised_like_general(r, scene, cam, target);
    }
    // A baked level: its own materials, sky and lighting.
    const auto levels = platform::testutil::baked_test_levels();
    if (!levels.empty()) {
        SCOPED_TRACE(levels[0].string());
        auto file = LevelFile::open(levels[0]);
        ASSERT_TRUE(file) << file.error().to_string();
        auto scene = upload_scene(r, *file);
        ASSERT_TRUE(scene) << scene.error().to_string();
        Camera level_cam;
        if (!scene->camera_poses.empty()) {
            const CameraPose& p = scene->camera_poses.front();
            level_cam.pos = {p.pos[0], p.pos[1], p.pos[2]};
            level_cam.yaw = p.yaw;
            level_cam.pitch = p.pitch;
            level_cam.fov_x = p.fov_x;
        }
        expect_specialised_like_general(r, *scene, level_cam, target);
    }
    // Programs were made, none failed.
    EXPECT_GT(r.programs->world_variants.size(), 12u);
    for (const auto& [key, program] : r.programs->world_variants) {
        EXPECT_NE(program.name(), 0u) << key;
    }
    EXPECT_EQ(r.gpu.error_count(), errors);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(RenderModes, BakedLevelsDrawInEveryMode) {
    const auto levels = platform::testutil::baked_test_levels();
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked levels in ZEMT_TEST_LEVELS");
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
            if (mode != uint32_t(ViewMode::SunVisibility) && mode != uint32_t(ViewMode::VertexColour)) {
                EXPECT_FALSE(read_image(r, target).uniform()) << kViewModeNames[mode];
            }
        }
    }
    EXPECT_EQ(r.gpu.error_count(), errors);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zemt::render
