// Frames of a generated OpenArena-sized level on llvmpipe at 1600 x 960:
// 300,000 small triangles over the whole view, 200 RGBA8 textures with their
// mips, a 2048 x 2048 lightmap atlas in gamma space (as OpenArena's levels).
//   BM_Frame/<mode>       render_frame in each view mode (0 "Lit" .. 11 "UV checker")
//   BM_FrameLitAniso1     "Lit" with the material sampler's anisotropy at 1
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

#include "zemt-render/frame.hpp"
#include "zemt-render/programs.hpp"
#include "zemt-render/renderer.hpp"
#include "zemt-render/scene.hpp"

namespace {

using namespace zemt;
using namespace zemt::render;

constexpr uint32_t kWidth = 1600, kHeight = 960;
constexpr uint32_t kTextures = 200;
constexpr uint32_t kSide = 64;
constexpr uint32_t kAtlas = 2048;
// 300,000 triangles: a grid of 500 x 300 quads facing the camera.
constexpr uint32_t kColumns = 500, kRows = 300;

Image rgba_image(uint32_t side, uint8_t mips, uint32_t seed, ColorSpace space) {
    Image img;
    img.width = img.height = side;
    img.encoding = ImageEncoding::Rgba8;
    img.color = space;
    img.mips = mips;
    img.layers = 1;
    uint32_t x = 0x9E3779B9u ^ seed;
    for (uint32_t level = 0, s = side; level < mips; ++level, s = std::max<uint32_t>(s / 2, 1))
        for (uint32_t i = 0; i < s * s; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            img.bytes.push_back(std::byte(x));
            img.bytes.push_back(std::byte(x >> 8));
            img.bytes.push_back(std::byte(x >> 16));
            img.bytes.push_back(std::byte{255});
        }
    return img;
}

Level generated_level() {
    Level l;
    l.name() = "frames bench";
    l.meta().kind = MapKind::Q3;
    // The grid spans 2000 x 1200 units at z = -1000, filling a 100-degree view.
    const float w = 2600.0f / kColumns, h = 1560.0f / kRows;
    for (uint32_t r = 0; r <= kRows; ++r)
        for (uint32_t c = 0; c <= kColumns; ++c) {
            Vertex v{};
            v.pos = {-1300.0f + c * w, -780.0f + r * h, -1000.0f};
            v.normal = {0, 0, 1};
            v.uv = {c * 0.25f, r * 0.25f};
            v.lm_uv = {float(c) / kColumns, float(r) / kRows};
            v.color = {255, 255, 255, 255};
            l.geometry.vertices.push_back(v);
        }
    for (uint32_t m = 0; m < kTextures; ++m) {
        Material mat;
        mat.name = "textures/bench/" + std::to_string(m);
        mat.texture = m;
        l.geometry.materials.push_back(mat);
        l.textures.push_back(rgba_image(kSide, 7, m, ColorSpace::Srgb));
    }
    // One batch per row and a half: materials change along the grid.
    const uint32_t stride = kColumns + 1;
    for (uint32_t r = 0; r < kRows; ++r) {
        for (uint32_t c = 0; c < kColumns; ++c) {
            const uint32_t a = r * stride + c;
            for (uint32_t i : {a, a + 1, a + stride + 1, a, a + stride + 1, a + stride})
                l.geometry.indices.push_back(i);
        }
        for (uint32_t half = 0; half < 2; ++half) {
            Batch b;
            b.material = (r * 2 + half) % kTextures;
            b.first_index = (r * kColumns + half * (kColumns / 2)) * 6;
            b.index_count = (kColumns / 2) * 6;
            l.geometry.batches.push_back(b);
        }
    }
    Lightmap lm;
    lm.color = rgba_image(kAtlas, 1, 7, ColorSpace::Srgb);
    lm.gain = 1;
    lm.encoding = LightmapEncoding::Gamma8;
    l.lightmaps.push_back(std::move(lm));
    return l;
}

struct Bench {
    Gpu gpu;
    std::optional<Renderer> renderer;
    std::optional<GpuScene> scene;
    GlObject target;
    GlObject flat_program;
};

Bench& bench() {
    static Bench* b = [] {
        auto* out = new Bench;
        const auto& cell = shared_gpu();
        if (!cell) return out;
        out->gpu = *cell;
        out->renderer.emplace(out->gpu);
        Lighting lighting;
        LightingProfile p;
        p.name = "bench";
        p.lightmap = 0;
        p.lightmap_scale = {1, 1, 1};
        lighting.profiles.push_back(p);
        out->scene.emplace(commit_scene(*out->renderer, prepare_level(out->gpu.caps, generated_level(), lighting)));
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

void frame(Bench& b, uint32_t mode) {
    FrameOptions o;
    o.mode = mode;
    if (render_frame(*b.renderer, &*b.scene, bench_camera(), o, b.target.name(), kWidth, kHeight))
        read_exposure(*b.renderer, *b.scene);
    finish(b.gpu);
}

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
