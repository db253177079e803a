// Hand-made levels drawn on llvmpipe and sampled against the CPU mirror and
// the reference images: a lit box room, skies, blended surfaces, depth, the
// overlay over the frame, and the one-time exposure.

#include <gtest/gtest.h>

#include "zemt-render/tests/render_frames.hpp"
#include "zemt-render/tests/render_mirror.hpp"
#include "zemt-render/tests/render_scenes.hpp"
#include "zemt-render/tests/render_testkit.hpp"

namespace zemt::render {
namespace {

using namespace ftest;
using mirror::C3;

class RenderPixels : public ::testing::Test {
protected:
    void SetUp() override { errors_before = renderer.gpu.error_count(); }
    void TearDown() override {
        EXPECT_EQ(log.errors(), std::vector<std::string>{});
        EXPECT_EQ(renderer.gpu.error_count(), errors_before);
    }
    GpuScene upload(Level level, Lighting lighting = {}) {
        return commit_scene(renderer, prepare_level(renderer.gpu.caps, std::move(level), std::move(lighting)));
    }
    Image8 draw(const GpuScene* scene, const Camera& cam, const FrameOptions& o = {}) {
        render_frame(renderer, scene, cam, o, target.name(), target.width, target.height);
        return read_image(renderer, target);
    }
    rtest::GpuLogCapture log;
    Renderer renderer = make_renderer();
    Target target{renderer.gpu, 64, 64};
    uint64_t errors_before = 0;
};

Camera looking(double yaw, double pitch, double fov_x = 90) {
    Camera c;
    c.yaw = yaw;
    c.pitch = pitch;
    c.fov_x = fov_x;
    return c;
}

TEST_F(RenderPixels, LitBoxRoomInGammaSpace) {
    // Six walls of distinct albedo around the camera, a BC7 lightmap in gamma space.
    BoxRoom room = box_room();
    Lighting lighting = std::move(room.level.lighting);
    GpuScene scene = upload(std::move(room.level), std::move(lighting));
    ASSERT_TRUE(scene.has_lightmap);
    ASSERT_TRUE(scene.style.gamma_space);

    // Looking at each wall's centre from the middle of the room.
    const C3 L = decoded(room.lm_texel);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kBoxRoomReferences[i]);
        const Image8 img = draw(&scene, looking(kBoxRoomViews[i].first, kBoxRoomViews[i].second));
        const C3 lit = mirror::gamma_lightmapped(decoded(kBoxRoomAlbedo[i]), L, scene.style.lm_gain,
                                                 scene.style.gamma_exponent, scene.style.overbright);
        EXPECT_TRUE(near_rgb(img.at(32, 32), mirror::post(lit, 1, true)));
        EXPECT_TRUE(matches_reference(img, kBoxRoomReferences[i]));
    }
    EXPECT_EQ(renderer.stats.draw_calls, 6u);
    EXPECT_EQ(renderer.stats.triangles, 12u);
}

TEST_F(RenderPixels, SkyCubeFacesInOrderAndOrientation) {
    // Six faces of 4 x 4 texels, each quadrant of each face its own colour.
    Image cube;
    cube.width = cube.height = 4;
    cube.encoding = ImageEncoding::Rgba8;
    cube.color = ColorSpace::Srgb;
    cube.mips = 1;
    cube.layers = 6;
    auto quadrant_colour = [](int face, int qx, int qy) {
        return Rgba8{uint8_t(40 + face * 40), uint8_t(60 + qx * 150), uint8_t(60 + qy * 150), 255};
    };
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const Rgba8 c = quadrant_colour(face, x / 2, y / 2);
                for (int k = 0; k < 4; ++k) cube.bytes.push_back(std::byte(c[k]));
            }
    Level l;
    l.skies.push_back(Sky{"cube", cube, 0});
    LightingProfile p = plain_profile();
    p.sky = 0;
    GpuScene scene = upload(std::move(l), lighting_of(p));
    ASSERT_TRUE(scene.has_sky);

    const std::pair<double, double> views[6] = {{-90, 0}, {90, 0}, {0, 90}, {0, -90}, {180, 0}, {0, 0}};
    for (int v = 0; v < 6; ++v) {
        SCOPED_TRACE(v);
        // 90 degrees each way on a square target: the frame shows one whole face.
        const Camera cam = looking(views[v].first, views[v].second, 106.26020470831196);
        const Image8 img = draw(&scene, cam);
        const Frame f = frame_uniform(&scene, cam, {}, 64, 64);
        for (uint32_t py : {16u, 47u})
            for (uint32_t px : {16u, 47u}) {
                const auto hit = mirror::cube_lookup(mirror::pixel_ray(f, 64, 64, px, py));
                EXPECT_EQ(hit.face, v);
                const Rgba8 texel = quadrant_colour(hit.face, hit.s < 0.5f ? 0 : 1, hit.t < 0.5f ? 0 : 1);
                EXPECT_TRUE(near_rgb(img.at(px, py), mirror::post(decoded(texel), f.post[0], false)))
                    << "pixel " << px << "," << py;
            }
        EXPECT_TRUE(matches_reference(img, "sky-cube-" + std::to_string(v)));
    }
}

TEST_F(RenderPixels, BlendedSurfacesOverAWall) {
    const Rgba8 wall_c{90, 140, 200, 255}, alpha_c{250, 60, 40, 128}, water_c{200, 220, 240, 100},
        add_c{60, 60, 20, 255}, mul_c{255, 128, 64, 255};
    const C3 water_fog{0.2f, 0.5f, 0.4f};
    Level l;
    add_face(l, {0, 0, -200}, {0, 0, 1}, 400, add_material(l, wall_c));
    Material alpha;
    alpha.kind.blend = BlendMode::Alpha;
    alpha.kind.depth_write = false;
    add_face(l, {-45, 45, -100}, {0, 0, 1}, 30, add_material(l, alpha_c, alpha));
    Material water;
    water.water.emplace();
    water.water->fog_color = {water_fog[0], water_fog[1], water_fog[2]};
    add_face(l, {45, 45, -100}, {0, 0, 1}, 30, add_material(l, water_c, water));
    Material additive;
    additive.kind.blend = BlendMode::Additive;
    additive.kind.depth_write = false;
    add_face(l, {-45, -45, -100}, {0, 0, 1}, 30, add_material(l, add_c, additive));
    Material multiply;
    multiply.kind.blend = BlendMode::Multiply;
    multiply.kind.depth_write = false;
    add_face(l, {45, -45, -100}, {0, 0, 1}, 30, add_material(l, mul_c, multiply));
    GpuScene scene = upload(std::move(l));

    const Camera cam = looking(0, 0);
    const Image8 img = draw(&scene, cam);
    const Frame f = frame_uniform(&scene, cam, {}, 64, 64);
    const float exposure = f.post[0];
    const bool clamp = f.post[1] > 0.5f;
    const C3 wall = decoded(wall_c);
    auto at = [&](C3 p) { return img.at(pixel_of(f, 64, 64, p)[0], pixel_of(f, 64, 64, p)[1]); };
    EXPECT_TRUE(near_rgb(at({0, 0, -200}), mirror::post(wall, exposure, clamp))) << "the wall";
    // Alpha: the texel's alpha over the wall.
    const float a = 128 / 255.0f;
    EXPECT_TRUE(near_rgb(at({-45, 45, -100}), mirror::post(mirror::mix(wall, decoded(alpha_c), a), exposure, clamp)))
        << "alpha";
    // Water: albedo tinted by its fog colour, then toward that colour by F, at least 0.55 opaque.
    {
        const C3 world{45, 45, -100};
        const C3 view = mirror::normalize(mirror::scale(world, -1));
        const float F = mirror::water_fresnel({0, 0, 1}, view);
        EXPECT_NEAR(F, 0.04f, 0.001f);
        const C3 colour = mirror::mix(mirror::mul(decoded(water_c), water_fog), water_fog, F);
        EXPECT_TRUE(near_rgb(at(world), mirror::post(mirror::mix(wall, colour, 0.55f), exposure, clamp))) << "water";
    }
    EXPECT_TRUE(near_rgb(at({-45, -45, -100}), mirror::post(mirror::add(wall, decoded(add_c)), exposure, clamp)))
        << "additive";
    EXPECT_TRUE(near_rgb(at({45, -45, -100}), mirror::post(mirror::mul(wall, decoded(mul_c)), exposure, clamp)))
        << "multiply";
    EXPECT_TRUE(matches_reference(img, "blended"));
}

TEST_F(RenderPixels, DepthOrderSkyAndOverlay) {
    const Rgba8 far_c{200, 200, 200, 255}, near_c{200, 40, 40, 255}, floor_c{60, 120, 60, 255};
    Level l;
    // A wall over the left half of the view, a nearer square in front of it, a floor below.
    add_face(l, {-150, 0, -200}, {0, 0, 1}, 150, add_material(l, far_c));
    add_face(l, {-40, 20, -100}, {0, 0, 1}, 15, add_material(l, near_c));
    add_face(l, {0, -60, -150}, {0, 1, 0}, 100, add_material(l, floor_c));
    GpuScene scene = upload(std::move(l));
    const Camera cam = looking(0, 0);
    const Frame f = frame_uniform(&scene, cam, {}, 64, 64);
    const float exposure = f.post[0];
    const bool clamp = f.post[1] > 0.5f;

    Image8 img = draw(&scene, cam);
    auto at = [&](const Image8& i, C3 p) { return i.at(pixel_of(f, 64, 64, p)[0], pixel_of(f, 64, 64, p)[1]); };
    EXPECT_TRUE(near_rgb(at(img, {-40, 20, -100}), mirror::post(decoded(near_c), exposure, clamp))) << "near hides far";
    EXPECT_TRUE(near_rgb(at(img, {-150, 60, -200}), mirror::post(decoded(far_c), exposure, clamp)));
    // Upper right: nothing drew there, the level's procedural sky shows.
    const auto sky_px = pixel_of(f, 64, 64, {120, 80, -200});
    EXPECT_TRUE(near_rgb(img.at(sky_px[0], sky_px[1]),
                         mirror::post(mirror::procedural_sky(f, mirror::pixel_ray(f, 64, 64, sky_px[0], sky_px[1])),
                                      exposure, clamp)));
    // With the sky off the clear colour stays where nothing drew.
    FrameOptions no_sky;
    no_sky.sky = false;
    const Image8 bare = draw(&scene, cam, no_sky);
    EXPECT_TRUE(near_rgb(bare.at(sky_px[0], sky_px[1]), mirror::post({0.02f, 0.02f, 0.025f}, exposure, clamp)));
    EXPECT_TRUE(near_rgb(at(bare, {-40, 20, -100}), at(img, {-40, 20, -100}), 0));

    // Overlay: a line behind the wall is hidden when depth-tested and shown on top;
    // a face lying exactly on the floor shows.
    const Rgba line_colour{1, 1, 0, 1}, face_colour{1, 0, 1, 1};
    auto count_colour = [](const Image8& i, std::array<int, 3> c) {
        size_t n = 0;
        for (uint32_t y = 0; y < i.height; ++y)
            for (uint32_t x = 0; x < i.width; ++x)
                if (near_rgb(i.at(x, y), c, 1)) ++n;
        return n;
    };
    for (bool on_top : {false, true}) {
        SCOPED_TRACE(on_top ? "on top" : "depth-tested");
        draw(&scene, cam);
        Overlay o;
        push_segment(o, on_top, {-250, -10, -300}, {-40, 40, -300}, line_colour);
        push_triangle(o, false, {-20, -60, -120}, {20, -60, -120}, {0, -60, -160}, face_colour);
        draw_overlay(renderer, &scene, {}, {}, o, false, target.name());
        const Image8 over = read_image(renderer, target);
        const size_t line_pixels = count_colour(over, {255, 255, 0});
        if (on_top) {
            EXPECT_GT(line_pixels, 10u);
        } else {
            EXPECT_EQ(line_pixels, 0u);
        }
        EXPECT_TRUE(near_rgb(at(over, {0, -60, -133}), {255, 0, 255}, 1)) << "the face on the floor";
        EXPECT_TRUE(matches_reference(over, on_top ? "overlay-on-top" : "overlay-depth-tested"));
    }
}

TEST_F(RenderPixels, ExposureIsMeasuredOnceOnTheFirstLitFrame) {
    // A bright linear level: every surface receives the ambient 4.
    auto bright_level = [] {
        Level l;
        const C3 normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        const uint32_t m = add_material(l, {255, 255, 255, 255});
        for (const C3& n : normals) add_face(l, mirror::scale(n, -100), n, 100, m);
        return l;
    };
    LightingProfile p = plain_profile();
    p.ambient = {4, 4, 4};
    GpuScene scene = upload(bright_level(), lighting_of(p));
    ASSERT_FALSE(scene.exposure_settled);
    ASSERT_EQ(scene.style.exposure, 1.0f);
    const Camera cam = looking(20, 10);

    // Luminance 4 everywhere: p95 4 gives 0.175, the median 0.03; clamped to 0.35.
    EXPECT_TRUE(render_frame(renderer, &scene, cam, {}, target.name(), 64, 64));
    submit_frame(renderer);
    read_exposure(renderer, scene);
    EXPECT_TRUE(scene.exposure_settled);
    EXPECT_NEAR(scene.style.exposure, 0.35f, 1e-6f);
    // No later frame measures, and the exposure stays.
    EXPECT_FALSE(render_frame(renderer, &scene, cam, {}, target.name(), 64, 64));
    EXPECT_NEAR(scene.style.exposure, 0.35f, 1e-6f);
    const Image8 img = read_image(renderer, target);
    EXPECT_TRUE(near_rgb(img.at(32, 32), mirror::post({4, 4, 4}, 0.35f, false)));

    // A fresh scene drawn in another mode first: no measurement, nothing settled.
    GpuScene other = upload(bright_level(), lighting_of(p));
    FrameOptions albedo;
    albedo.mode = uint32_t(ViewMode::Albedo);
    EXPECT_FALSE(render_frame(renderer, &other, cam, albedo, target.name(), 64, 64));
    EXPECT_FALSE(other.exposure_settled);
    // A read without a measuring frame keeps the exposure and settles.
    read_exposure(renderer, other);
    EXPECT_TRUE(other.exposure_settled);
    EXPECT_EQ(other.style.exposure, 1.0f);
    // A scene whose lighting is in gamma space starts settled.
    Level gamma = bright_level();
    gamma.meta().kind = MapKind::Q3;
    GpuScene settled = upload(std::move(gamma), lighting_of(p));
    EXPECT_TRUE(settled.exposure_settled);
    EXPECT_FALSE(render_frame(renderer, &settled, cam, {}, target.name(), 64, 64));
}

}  // namespace
}  // namespace zemt::render
