// The windowless device on Mesa's llvmpipe: adapter choice by ZEMT_GPU_ADAPTER,
// the shared cell, the error watch and its counter, capabilities and their
// override, and the context's scope on other threads.

#include <EGL/egl.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-render/gpu.hpp"
#include "zemt-render/tests/render_testkit.hpp"

namespace zemt::render {
namespace {

using rtest::GpuLogCapture;

// Sets or unsets ZEMT_GPU_ADAPTER for one test.
class AdapterVariable {
public:
    explicit AdapterVariable(const char* value) {
        if (const char* old = std::getenv("ZEMT_GPU_ADAPTER")) old_ = old;
        if (value) ::setenv("ZEMT_GPU_ADAPTER", value, 1);
        else ::unsetenv("ZEMT_GPU_ADAPTER");
    }
    ~AdapterVariable() {
        if (old_) ::setenv("ZEMT_GPU_ADAPTER", old_->c_str(), 1);
        else ::unsetenv("ZEMT_GPU_ADAPTER");
    }

private:
    std::optional<std::string> old_;
};

TEST(RenderGpu, AdapterVariablePicksLlvmpipe) {
    struct Case {
        const char* value;  // null: unset
    };
    for (const Case c : {Case{nullptr}, Case{""}, Case{"LLVMPIPE"}, Case{"lLvM"}, Case{"pipe ("}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        AdapterVariable var(c.value);
        auto gpu = open_gpu();
        ASSERT_TRUE(gpu) << gpu.error().to_string();
        EXPECT_EQ(gpu->adapter_name.rfind("llvmpipe (", 0), 0u) << gpu->adapter_name;
        EXPECT_TRUE(gpu->headless());
        EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "open_gpu leaves no context current";
    }
}

TEST(RenderGpu, AdapterVariableMissNamesTheLowerCasedValue) {
    for (const char* value : {"NoSuch", "radeon RX"}) {
        AdapterVariable var(value);
        auto gpu = open_gpu();
        ASSERT_FALSE(gpu);
        std::string lower(value);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(gpu.error().to_string(), "no GPU adapter is called " + lower);
    }
}

TEST(RenderGpu, ContextIsCoreDebugAndRobust) {
    const ContextRequest req = context_request();
    ASSERT_FALSE(req.egl_attributes.empty());
    EXPECT_EQ(req.egl_attributes.back(), EGL_NONE);
    EXPECT_EQ(req.major, 4);
    EXPECT_EQ(req.minor, 5);
    EXPECT_FALSE(req.glfw_hints.empty());
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    auto scope = gpu->use();
    GLint major = 0, minor = 0, flags = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 45);
    EXPECT_TRUE(flags & GL_CONTEXT_FLAG_DEBUG_BIT);
    EXPECT_TRUE(flags & GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
}

TEST(RenderGpu, CellKeepsItsFirstOutcome) {
    int calls = 0;
    GpuCell failing([&]() -> platform::Result<Gpu> {
        ++calls;
        return platform::fail(platform::Error("EGL_BAD_DISPLAY").context("no GPU adapter"));
    });
    ASSERT_FALSE(failing.get());
    EXPECT_EQ(failing.get().error(), "no GPU adapter: EGL_BAD_DISPLAY");
    EXPECT_FALSE(failing.get());
    EXPECT_EQ(calls, 1) << "a failed opening is not retried";

    std::atomic<int> opens{0};
    GpuCell good([&]() -> platform::Result<Gpu> {
        ++opens;
        return open_gpu();
    });
    std::vector<std::thread> threads;
    std::vector<const Gpu*> seen(4, nullptr);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { seen[i] = good.get() ? &*good.get() : nullptr; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(opens.load(), 1);
    for (const Gpu* g : seen) {
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g, seen[0]);
    }
}

TEST(RenderGpu, SharedGpuIsOpenedOnce) {
    const auto& a = shared_gpu();
    ASSERT_TRUE(a) << a.error();
    const auto& b = shared_gpu();
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a->device, b->device);
    EXPECT_EQ(a->adapter_name.rfind("llvmpipe", 0), 0u);
}

TEST(RenderGpu, OneInvalidCallLogsOneErrorAndCountsOnEveryClone) {
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    const Gpu clone = *gpu;
    GpuLogCapture log;
    {
        auto scope = gpu->use();
        glBindBuffer(0x1234, 0);  // not a buffer target: GL_INVALID_ENUM
    }
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("GPU error: ", 0), 0u) << errors[0];
    EXPECT_EQ(gpu->error_count(), 1u);
    EXPECT_EQ(clone.error_count(), 1u);
    // A second device counts apart.
    auto other = open_gpu();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->error_count(), 0u);
    {
        auto scope = clone.use();
        glEnable(0xBEEF);
    }
    EXPECT_EQ(gpu->error_count(), 2u);
    EXPECT_EQ(other->error_count(), 0u);
    EXPECT_EQ(log.errors().size(), 2u);
}

TEST(RenderGpu, TheTextsOfTheLast64ErrorsAreKept) {
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    GpuLogCapture log;
    EXPECT_EQ(gpu->error_text(0), std::nullopt);
    {
        auto scope = gpu->use();
        for (int i = 0; i < 70; ++i) glBindBuffer(GLenum(0x1234 + i), 0);
    }
    report_gpu_error(*gpu, "the last one");
    const auto logged = log.errors();
    ASSERT_EQ(logged.size(), 71u);
    ASSERT_EQ(gpu->error_count(), 71u);
    const Gpu clone = *gpu;
    // Errors 7 .. 70 are kept, with the texts they were logged with.
    for (std::uint64_t i : {0u, 6u}) EXPECT_EQ(clone.error_text(i), std::nullopt) << i;
    for (std::uint64_t i : {7u, 8u, 69u, 70u})
        EXPECT_EQ("GPU error: " + clone.error_text(i).value_or("none"), logged[i]) << i;
    EXPECT_EQ(clone.error_text(70), "the last one");
    EXPECT_EQ(clone.error_text(71), std::nullopt);
}

TEST(RenderGpu, ShaderProgramAndFramebufferFailuresAreReported) {
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    GpuLogCapture log;
    auto scope = gpu->use();
    {
        GlObject sh = make_gl_object(*gpu, GlKind::Shader, "broken", GL_FRAGMENT_SHADER);
        const char* src = "#version 450 core\nvoid main() { this is not glsl; }\n";
        glShaderSource(sh.name(), 1, &src, nullptr);
        glCompileShader(sh.name());
        EXPECT_FALSE(check_shader_compiled(*gpu, sh.name(), "broken"));
        GlObject prog = make_gl_object(*gpu, GlKind::Program, "broken");
        glAttachShader(prog.name(), sh.name());
        glLinkProgram(prog.name());
        EXPECT_FALSE(check_program_linked(*gpu, prog.name(), "broken"));
        GlObject fb = make_gl_object(*gpu, GlKind::Framebuffer, "empty");
        EXPECT_FALSE(check_framebuffer_complete(*gpu, fb.name(), "empty"));
    }
    const auto errors = log.errors();
    ASSERT_GE(errors.size(), 3u);
    bool compile = false, link = false, fb = false;
    for (const auto& e : errors) {
        EXPECT_EQ(e.rfind("GPU error: ", 0), 0u) << e;
        compile |= e.find("shader broken does not compile") != std::string::npos;
        link |= e.find("program broken does not link") != std::string::npos;
        fb |= e.find("framebuffer empty is incomplete") != std::string::npos;
    }
    EXPECT_TRUE(compile && link && fb);
    EXPECT_EQ(gpu->error_count(), errors.size());
}

TEST(RenderGpu, CapabilitiesOfLlvmpipeAndTheirOverride) {
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    EXPECT_TRUE(gpu->caps.software);
    EXPECT_TRUE(gpu->caps.native_bc) << "Mesa offers S3TC with its sRGB forms";
    EXPECT_FALSE(gpu->caps.native_bptc) << "a software device decodes BC6H and BC7";
    EXPECT_TRUE(gpu->caps.lines);
    EXPECT_GE(gpu->caps.max_texture_dim, 8192u);
    EXPECT_GE(gpu->caps.max_array_layers, 256u);

    struct Case {
        GpuOverride o;
        GpuCaps want;
    };
    const GpuCaps base = gpu->caps;
    auto with = [&](auto f) {
        GpuCaps c = base;
        f(c);
        return c;
    };
    const std::vector<Case> cases = {
        {GpuOverride{.no_bc = true}, with([](GpuCaps& c) { c.native_bc = c.native_bptc = false; })},
        {GpuOverride{.native_bptc = true}, with([](GpuCaps& c) { c.native_bptc = true; })},
        {GpuOverride{.max_texture_dim = 2048}, with([](GpuCaps& c) { c.max_texture_dim = 2048; })},
        {GpuOverride{.max_array_layers = 4}, with([](GpuCaps& c) { c.max_array_layers = 4; })},
        {GpuOverride{.max_texture_dim = 1u << 30}, base},
        {GpuOverride{.no_lines = true}, with([](GpuCaps& c) { c.lines = false; })},
    };
    for (const Case& c : cases) {
        auto narrowed = open_gpu(c.o);
        ASSERT_TRUE(narrowed);
        EXPECT_EQ(narrowed->caps, c.want);
    }
}

TEST(RenderGpu, ScopeMovesTheContextBetweenThreads) {
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    GpuLogCapture log;
    std::optional<GlObject> buffer;
    std::thread maker([&] {
        auto scope = gpu->use();
        buffer.emplace(make_gl_object(*gpu, GlKind::Buffer, "made elsewhere"));
        const std::uint32_t v = 0xA5A5A5A5u;
        glNamedBufferStorage(buffer->name(), 4, &v, 0);
        {
            auto nested = gpu->use();  // nested scopes on one thread are fine
        }
        EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT) << "an inner scope keeps the outer one's context";
    });
    maker.join();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    {
        auto scope = gpu->use();
        std::uint32_t back = 0;
        glGetNamedBufferSubData(buffer->name(), 0, 4, &back);
        EXPECT_EQ(back, 0xA5A5A5A5u);
    }
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "the scope gives the context back";
    // Freed on yet another thread, inside its own scope.
    std::thread freer([&] { buffer.reset(); });
    freer.join();
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(gpu->error_count(), 0u);
}

}  // namespace
}  // namespace zemt::render
