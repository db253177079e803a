// Frames without a level: the procedural sky against the CPU mirror, the
// targets' sizes, and the GL state a frame leaves to the window's GUI.

#include <gtest/gtest.h>

#include "zemt-render/tests/render_frames.hpp"
#include "zemt-render/tests/render_mirror.hpp"
#include "zemt-render/tests/render_testkit.hpp"

namespace zemt::render {
namespace {

using ftest::make_renderer;
using ftest::near_rgb;
using ftest::Target;

TEST(RenderFrame, WithoutALevelTheProceduralSkyFillsTheFrame) {
    rtest::GpuLogCapture log;
    Renderer r = make_renderer();
    const auto errors = r.gpu.error_count();
    Target target(r.gpu, 96, 64);
    Camera cam;
    cam.fov_x = 90;
    cam.yaw = 30;
    cam.pitch = 10;
    for (bool sky : {true, false}) {
        SCOPED_TRACE(sky ? "sky on" : "sky off");
        FrameOptions o;
        o.sky = sky;
        o.exposure = 1.3f;
        r.stats = {7, 7};
        EXPECT_FALSE(render_frame(r, nullptr, cam, o, target.name(), 96, 64));
        EXPECT_EQ(r.stats.draw_calls, 0u);
        EXPECT_EQ(r.stats.triangles, 0u);
        const auto img = ftest::read_image(r, target);
        const Frame f = frame_uniform(nullptr, cam, o, 96, 64);
        EXPECT_EQ(f.post[0], 1.3f);
        EXPECT_EQ(f.post[1], 1.0f);
        // Every pixel, the top row and the horizon among them.
        int worst = 0;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 96; ++x) {
                const auto want = mirror::post(mirror::procedural_sky(f, mirror::pixel_ray(f, 96, 64, x, y)), 1.3f, true);
                const auto got = img.at(x, y);
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
            }
        EXPECT_LE(worst, 2);
        // The zenith is brighter than the horizon (1.4 times the fog colour there).
        EXPECT_GT(img.at(48, 0)[2], img.at(48, 63)[2]);
    }
    EXPECT_EQ(r.gpu.error_count(), errors);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(RenderFrame, TheHorizonBandAndTheZenith) {
    Renderer r = make_renderer();
    Target target(r.gpu, 64, 64);
    Camera cam;
    cam.fov_x = 106.26020470831196;  // 90 degrees vertically at any aspect
    render_frame(r, nullptr, cam, {}, target.name(), 64, 64);
    const auto img = ftest::read_image(r, target);
    const Frame f = frame_uniform(nullptr, cam, {}, 64, 64);
    // At the horizon (up = 0.5) the gradient gives 1 + 0.4 x 0.5^0.55 = 1.2732 times
    // the fog colour (0.3, 0.33, 0.38) and the band pulls it halfway back: 1.1366
    // times; the sun lies behind the camera. Clamped, then the 2.2 gamma.
    const auto horizon = mirror::post({0.3f * 1.1366f, 0.33f * 1.1366f, 0.38f * 1.1366f}, 1, true);
    EXPECT_TRUE(near_rgb(img.at(32, 32), horizon, 3));
    EXPECT_TRUE(near_rgb(img.at(32, 0), mirror::post(mirror::procedural_sky(f, mirror::pixel_ray(f, 64, 64, 32, 0)), 1, true)));
    // Looking straight up: the zenith, 1.4 times the horizon colour, and the sun's
    // glow 0.8^12 x 0.18 = 0.0124 (its direction (0.4, 0.8, 0.3) is not normalised).
    cam.pitch = 90;
    render_frame(r, nullptr, cam, {}, target.name(), 64, 64);
    const auto up = ftest::read_image(r, target);
    EXPECT_TRUE(near_rgb(up.at(32, 32), mirror::post({0.4324f, 0.4744f, 0.5444f}, 1, true), 3));
}

TEST(RenderFrame, TargetsFollowTheRequestedSize) {
    Renderer r = make_renderer();
    EXPECT_FALSE(r.targets);
    Target one(r.gpu, 1, 1);
    render_frame(r, nullptr, Camera{}, {}, one.name(), 0, 0);
    ASSERT_TRUE(r.targets);
    EXPECT_EQ(r.targets->width, 1u);
    EXPECT_EQ(r.targets->height, 1u);
    const auto hdr = r.targets->hdr;
    const auto depth = r.targets->depth;
    render_frame(r, nullptr, Camera{}, {}, one.name(), 0, 0);
    EXPECT_EQ(r.targets->hdr, hdr) << "the same size keeps the targets";
    EXPECT_EQ(r.targets->depth, depth);
    Target other(r.gpu, 5, 3);
    render_frame(r, nullptr, Camera{}, {}, other.name(), 5, 3);
    EXPECT_EQ(r.targets->width, 5u);
    EXPECT_EQ(r.targets->height, 3u);
    EXPECT_NE(r.targets->hdr, hdr);
    EXPECT_NE(r.targets->depth, depth);
    EXPECT_EQ(r.targets->hdr->width, 5u);
    EXPECT_EQ(r.targets->depth->height, 3u);
    // The post group samples the new "hdr".
    ASSERT_EQ(r.targets->post_group.textures.size(), 1u);
    EXPECT_EQ(r.targets->post_group.textures[0].view, r.targets->hdr);
    ASSERT_EQ(r.targets->lum_group.textures.size(), 1u);
    EXPECT_EQ(r.targets->lum_group.textures[0].view, r.targets->hdr);
}

TEST(RenderFrame, ClipControlAndTheBoundFramebufferAreLeftAsTheyWere) {
    Renderer r = make_renderer();
    Target target(r.gpu, 16, 16);
    Target gui(r.gpu, 16, 16);
    struct Case {
        GLenum origin, depth;
    };
    for (const Case c : {Case{GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE}, Case{GL_UPPER_LEFT, GL_ZERO_TO_ONE}}) {
        auto use = r.gpu.use();
        GlObject fbo = make_gl_object(r.gpu, GlKind::Framebuffer, "gui");
        glNamedFramebufferTexture(fbo.name(), GL_COLOR_ATTACHMENT0, gui.name(), 0);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo.name());
        glClipControl(c.origin, c.depth);
        glViewport(1, 2, 3, 4);
        glEnable(GL_SCISSOR_TEST);
        render_frame(r, nullptr, Camera{}, {}, target.name(), 16, 16);
        Overlay overlay;
        push_segment(overlay, false, {0, 0, -10}, {1, 1, -10}, {1, 1, 1, 1});
        draw_overlay(r, nullptr, {}, {}, overlay, false, target.name());
        GLint origin = 0, depth = 0, draw = 0, read = 0, viewport[4] = {};
        glGetIntegerv(GL_CLIP_ORIGIN, &origin);
        glGetIntegerv(GL_CLIP_DEPTH_MODE, &depth);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(GLenum(origin), c.origin);
        EXPECT_EQ(GLenum(depth), c.depth);
        EXPECT_EQ(GLuint(draw), fbo.name());
        EXPECT_EQ(GLuint(read), fbo.name());
        EXPECT_EQ(viewport[0], 1);
        EXPECT_EQ(viewport[3], 4);
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    }
}

}  // namespace
}  // namespace zemt::render
