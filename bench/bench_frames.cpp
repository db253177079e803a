// Frames of a generated OpenArena-sized level on llvmpipe at 1600 x 960:
// 300,000 small triangles over the whole view, 200 BC7 textures of 512 x 512
// with every mip (decoded to RGBA8 on a device without BPTC, mips kept), a
// 2048 x 2048 lightmap atlas in gamma space (as OpenArena's levels).
//   BM_Frame/<mode>       render_frame in each view mode (0 "Lit" .. 11 "UV checker")
//   BM_FrameLitAniso1     "Lit" with the material sampler's anisotropy at 1
//   BM_FrameGeneral/<mode> the same frames with the general world program (every
//                         switch read from the uniforms, every branch run), as
//                         every frame was drawn before the per-draw programs
//   BM_FrameOneMip/<mode> "Lit" and "Albedo" of the same level with 64 x 64
//                         one-layer RGBA8 textures: those upload their first
//                         level only, and llvmpipe's anisotropic read of a
//                         texture without mips costs several times more
//   BM_FloorFrame/<eye height>/<anisotropy> "Lit" of a textured floor from
//                         eye height, looking level, with the material sampler's
//                         anisotropy at 8 (as made) or 1: llvmpipe's anisotropic
//                         read walks every texel of a pixel's footprint on the
//                         mip level it picks, and a texture has no level small
//                         enough for the pixels near the horizon
//   BM_FlatFrame          the reference: the same triangles with one flat-colour
//                         program into the same targets, then the same post pass
// Each benchmark draws one untimed frame first (llvmpipe compiles its shaders
// on first use); every iteration ends with glFinish.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/frames_level.hpp"
#include "zemt-render/frame.hpp"
#include "zemt-render/programs.hpp"
#include "zemt-render/renderer.hpp"
#include "zemt-render/scene.hpp"

namespace {

using namespace zemt;
using namespace zemt::render;

constexpr uint32_t kWidth = 1600, kHeight = 960;

struct Bench {
    Gpu gpu;
    std::optional<Renderer> renderer;
    std::optional<GpuScene> scene;          // BC7 textures with their mips
    std::optional<GpuScene> one_mip_scene;  // RGBA8 textures, one level each
    std::optional<GpuScene> floor_scene;
    GlObject target;
    GlObject flat_program;
};

GpuScene bench_scene(Bench& b, framesbench::Textures form) {
    return commit_scene(*b.renderer, prepare_level(b.gpu.caps, framesbench::generated_level(form),
                                                   framesbench::generated_lighting()));
}

Bench& bench() {
    static Bench* b = [] {
        auto* out = new Bench;
        const auto& cell = shared_gpu();
        if (!cell) return out;
        out->gpu = *cell;
        out->renderer.emplace(out->gpu);
        out->scene.emplace(bench_scene(*out, framesbench::Textures::Bc7));
        auto use = out->gpu.use();
        out->target = make_gl_object(out->gpu, GlKind::Texture, "bench target", GL_TEXTURE_2D);
        glTextureStorage2D(out->target.name(), 1, GL_RGBA8, kWidth, kHeight);
        // The reference program: positions through view_proj, one colour.
        out->flat_program = make_gl_object(out->gpu, GlKind::Program, "flat");
        const char* vs =
            "#version 450 core\n"
            "layout(std140, binding = 0) uniform Frame { mat4 view_proj; } frame;\n"
            "layout(location = 0) in vec3 in_pos;\n"
            "void main() { gl_Position = frame.view_proj * vec4(in_pos, 1.0); }\n";
        const char* fs =
            "#version 450 core\n"
            "layout(location = 0) out vec4 out_color;\n"
            "void main() { out_color = vec4(0.6, 0.5, 0.4, 1.0); }\n";
        for (auto [stage, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vs}, std::pair{GLenum(GL_FRAGMENT_SHADER), fs}}) {
            GlObject s = make_gl_object(out->gpu, GlKind::Shader, "flat", stage);
            glShaderSource(s.name(), 1, &text, nullptr);
            glCompileShader(s.name());
            check_shader_compiled(out->gpu, s.name(), "flat");
            glAttachShader(out->flat_program.name(), s.name());
        }
        glLinkProgram(out->flat_program.name());
        check_program_linked(out->gpu, out->flat_program.name(), "flat");
        return out;
    }();
    return *b;
}

Camera bench_camera() {
    Camera c;
    c.fov_x = 100;
    return c;
}

void finish(const Gpu& gpu) {
    auto use = gpu.use();
    glFinish();
}

void frame(Bench& b, uint32_t mode, GpuScene& scene) {
    FrameOptions o;
    o.mode = mode;
    if (render_frame(*b.renderer, &scene, bench_camera(), o, b.target.name(), kWidth, kHeight))
        read_exposure(*b.renderer, scene);
    finish(b.gpu);
}

void frame(Bench& b, uint32_t mode) { frame(b, mode, *b.scene); }

void BM_Frame(benchmark::State& state) {
    Bench& b = bench();
    if (!b.scene) return state.SkipWithError("no GPU");
    const auto mode = uint32_t(state.range(0));
    frame(b, mode);  // untimed: llvmpipe compiles on first use
    for (auto _ : state) frame(b, mode);
    state.SetLabel(std::string(kViewModeNames[mode]));
    state.counters["triangles"] = double(b.renderer->stats.triangles);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameGeneral(benchmark::State& state) {
    Bench& b = bench();
    if (!b.scene) return state.SkipWithError("no GPU");
    const auto mode = uint32_t(state.range(0));
    b.renderer->programs->specialise = false;
    frame(b, mode);
    for (auto _ : state) frame(b, mode);
    b.renderer->programs->specialise = true;
    state.SetLabel(std::string(kViewModeNames[mode]));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameGeneral)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameLitAniso1(benchmark::State& state) {
    Bench& b = bench();
    if (!b.scene) return state.SkipWithError("no GPU");
    const GLuint sampler = b.renderer->samplers[kMaterialSampler]->name();
    {
        auto use = b.gpu.use();
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, 1.0f);
    }
    frame(b, 0);
    for (auto _ : state) frame(b, 0);
    {
        auto use = b.gpu.use();
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, 8.0f);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameLitAniso1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameOneMip(benchmark::State& state) {
    Bench& b = bench();
    if (!b.scene) return state.SkipWithError("no GPU");
    if (!b.one_mip_scene) b.one_mip_scene.emplace(bench_scene(b, framesbench::Textures::Rgba8));
    const auto mode = uint32_t(state.range(0));
    frame(b, mode, *b.one_mip_scene);
    for (auto _ : state) frame(b, mode, *b.one_mip_scene);
    state.SetLabel(std::string(kViewModeNames[mode]));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameOneMip)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorFrame(benchmark::State& state) {
    Bench& b = bench();
    if (!b.scene) return state.SkipWithError("no GPU");
    if (!b.floor_scene)
        b.floor_scene.emplace(commit_scene(*b.renderer, prepare_level(b.gpu.caps, framesbench::floor_level(), {})));
    Camera c = bench_camera();
    c.pos = {0, double(state.range(0)), 0};
    const float aniso = float(state.range(1));
    const GLuint sampler = b.renderer->samplers[kMaterialSampler]->name();
    auto set_aniso = [&](float a) {
        auto use = b.gpu.use();
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, a);
    };
    set_aniso(aniso);
    auto floor_frame = [&] {
        render_frame(*b.renderer, &*b.floor_scene, c, {}, b.target.name(), kWidth, kHeight);
        finish(b.gpu);
    };
    floor_frame();
    for (auto _ : state) floor_frame();
    set_aniso(8.0f);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloorFrame)
    ->ArgsProduct({{50, 10}, {8, 1}})
    ->ArgNames({"eye", "aniso"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same triangles, one draw, one flat colour, into the same "hdr" and
// depth, then the frame's post pass into the same target.
void flat_frame(Bench& b) {
    Renderer& r = *b.renderer;
    const GpuScene& s = *b.scene;
    auto use = b.gpu.use();
    PassScope pass;
    Programs& p = *r.programs;
    const Frame f = frame_uniform(&s, bench_camera(), {}, kWidth, kHeight);
    glNamedBufferSubData(r.frame_buffer->name(), 0, sizeof(Frame), &f);
    const RenderTargets& t = *r.targets;
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer.name());
    glViewport(0, 0, kWidth, kHeight);
    glDepthMask(GL_TRUE);
    glClearNamedFramebufferfv(t.framebuffer.name(), GL_COLOR, 0, kHdrClear.data());
    const GLfloat zero = 0;
    glClearNamedFramebufferfv(t.framebuffer.name(), GL_DEPTH, 0, &zero);
    apply_world_state(world_state(16));
    glBindBufferBase(GL_UNIFORM_BUFFER, gl_binding::kFrameUniform, r.frame_buffer->name());
    glUseProgram(b.flat_program.name());
    glVertexArrayVertexBuffer(p.world_vao.name(), 0, s.world_vertices->name(), 0, sizeof(Vertex));
    glVertexArrayElementBuffer(p.world_vao.name(), s.world_indices->name());
    glBindVertexArray(p.world_vao.name());
    glDrawElements(GL_TRIANGLES, GLsizei(s.world_triangles * 3), GL_UNSIGNED_INT, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, p.target_fbo.name());
    glUseProgram(p.post.name());
    apply_fixed_state(kPostState);
    t.post_group.bind();
    glBindVertexArray(p.empty_vao.name());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
}

void BM_FlatFrame(benchmark::State& state) {
    Bench& b = bench();
    if (!b.scene) return state.SkipWithError("no GPU");
    frame(b, 0);  // makes the targets and attaches the caller's texture
    flat_frame(b);
    for (auto _ : state) flat_frame(b);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlatFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
