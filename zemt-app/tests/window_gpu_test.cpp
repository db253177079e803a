// The window's OpenGL context under Xvfb, opened in this process: the
// context the renderer asks for (4.5 core, debug) and the renderer's error
// watch on it once the App is made. Skipped without Xvfb.

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/glfw_window.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-render/gl.hpp"

using namespace zemt::app;

TEST(WindowGpu, TheContextIsTheRenderersAndItsErrorsAreWatched) {
    auto x = testx::Xvfb::start();
    ZEMT_REQUIRE_XVFB(x);
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir / "home").string());
    env.set("DISPLAY", x->display());

    WindowOptions options;
    options.maximized = false;
    auto window = GlfwWindow::open(options);
    ASSERT_TRUE(window) << window.error().to_string();

    GLint major = 0, minor = 0, profile = 0, flags = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 5);
    EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    EXPECT_NE(flags & GL_CONTEXT_FLAG_DEBUG_BIT, 0);

    CreationContext context;
    context.toolkit = window->get();
    context.gl_context = true;
    auto app = create_app(context);
    ASSERT_TRUE(app->view.gpu);
    EXPECT_FALSE(app->view.load_error);
    EXPECT_FALSE(app->view.gpu->adapter.empty());
    EXPECT_EQ(app->view.gpu->adapter, app->view.gpu->gpu.adapter_name);

    // A buffer name never made: GL_INVALID_OPERATION, seen by the watch.
    const std::uint64_t before = app->view.gpu->gpu.error_count();
    glBindBuffer(GL_ARRAY_BUFFER, 0x7fff'fff0u);
    EXPECT_EQ(app->view.gpu->gpu.error_count(), before + 1);
    (void)glGetError();

    // The window still draws its frames.
    (*window)->frame(app.get());
    (*window)->frame(app.get());
    EXPECT_EQ((*window)->frames(), 2u);
    EXPECT_EQ(app->view.gpu->gpu.error_count(), before + 1) << "a frame of the window made GPU errors";
    app.reset();
    window->reset();
}
