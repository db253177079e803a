// The worker's headless GPU: opened once per process and lent to one stills
// job at a time with its context current on the job's thread; a failure to
// open one is kept and every later job fails with the same text (checked in
// a child process of its own, where the adapter variable names no adapter).

#include <gtest/gtest.h>

#include <EGL/egl.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/view/headless_gpu.hpp"
#include "zemt-render/gl.hpp"

namespace zemt::app::view {
namespace {

constexpr const char* kChildVariable = "ZEMT_TEST_HEADLESS_GPU_CHILD";

// One stills job's use of the GPU: a lease, a GL call on this thread.
std::string stills_job() {
    auto lease = lend_headless_gpu();
    if (!lease) return "failed: " + lease.error().to_string();
    const GLubyte* renderer = glGetString(GL_RENDERER);
    return renderer ? std::string("rendered on ") + reinterpret_cast<const char*>(renderer) : "no GL";
}

TEST(ViewGpuLease, TwoStillsInOneProcessOpenTheGpuOnce) {
    const auto& first = headless_gpu();
    if (!first) ZEMT_NEEDS_INSTALL("no windowless GPU: " << first.error());
    const render::Gpu* opened = &*first;
    const auto* device_before = opened->device.get();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    for (int job = 0; job < 2; ++job) {
        SCOPED_TRACE(job);
        auto lease = lend_headless_gpu();
        ASSERT_TRUE(lease) << lease.error().to_string();
        EXPECT_EQ(&lease->gpu(), opened) << "the same Gpu, not a second one";
        EXPECT_EQ(lease->gpu().device.get(), device_before);
        EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT) << "current on the job's thread while lent";
        EXPECT_NE(glGetString(GL_RENDERER), nullptr);
    }
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "given back after the job";
    EXPECT_EQ(&*headless_gpu(), opened);

    // Jobs on other threads take turns: each finds the context current on its own thread.
    std::string a, b;
    std::thread ta([&] { a = stills_job(); });
    std::thread tb([&] { b = stills_job(); });
    ta.join();
    tb.join();
    EXPECT_TRUE(a.starts_with("rendered on ")) << a;
    EXPECT_EQ(a, b);
}

// Runs only as the child of the next test: two stills jobs, one line each.
TEST(ViewGpuLease, ChildBody) {
    if (!std::getenv(kChildVariable))
        ZEMT_SKIP_HERE("the body of the child process "
                       "ViewGpuLease.WithoutAnAdapterEveryStillsJobFailsWithTheSameText runs");
    std::cout << stills_job() << '\n' << stills_job() << '\n' << std::flush;
}

TEST(ViewGpuLease, WithoutAnAdapterEveryStillsJobFailsWithTheSameText) {
    auto self = platform::current_executable();
    ASSERT_TRUE(self) << self.error().to_string();
    platform::SpawnOptions o;
    o.args = {"--gtest_filter=ViewGpuLease.ChildBody", "--gtest_brief=1"};
    o.env = {{kChildVariable, "1"}, {"ZEMT_GPU_ADAPTER", "no-such-adapter-anywhere"}};
    o.pipe_stdout = true;
    auto child = platform::spawn(*self, o);
    ASSERT_TRUE(child) << child.error().to_string();
    std::string out;
    std::byte buf[4096];
    for (;;) {
        auto n = child->read_stdout(buf);
        ASSERT_TRUE(n) << n.error().to_string();
        if (*n == 0) break;
        out.append(reinterpret_cast<const char*>(buf), *n);
    }
    auto code = child->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << out;
    const std::string line = "failed: no GPU adapter is called no-such-adapter-anywhere\n";
    EXPECT_NE(out.find(line + line), std::string::npos) << out;
}

}  // namespace
}  // namespace zemt::app::view
