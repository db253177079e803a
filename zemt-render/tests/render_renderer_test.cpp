// The renderer's resources on llvmpipe: solid textures read back, the default
// frame group, buffer sizes, samplers, the world pipeline cache and its state
// records, and GL state as applied.

#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-render/renderer.hpp"
#include "zemt-render/tests/render_testkit.hpp"

namespace zemt::render {
namespace {

TEST(RenderRenderer, SolidTexturesBuffersAndSamplers) {
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    rtest::GpuLogCapture log;
    Renderer r(*gpu);
    auto scope = gpu->use();
    struct Case {
        TextureRef t;
        std::array<std::uint8_t, 4> rgba;
        GLenum format;
        std::uint32_t layers;
    };
    const std::vector<Case> cases = {
        {r.white, {255, 255, 255, 255}, GL_RGBA8, 1},   {r.black, {0, 0, 0, 255}, GL_RGBA8, 1},
        {r.grey, {128, 128, 128, 255}, GL_SRGB8_ALPHA8, 1}, {r.flat, {128, 128, 255, 255}, GL_RGBA8, 1},
        {r.sky_fallback, {90, 110, 140, 255}, GL_RGBA8, 6},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.t);
        EXPECT_EQ(c.t->label, "solid");
        EXPECT_EQ(c.t->layers, c.layers);
        EXPECT_EQ(rtest::level_param(c.t, 0, GL_TEXTURE_WIDTH), 1);
        EXPECT_EQ(rtest::level_param(c.t, 0, GL_TEXTURE_HEIGHT), 1);
        EXPECT_EQ(static_cast<GLenum>(rtest::level_param(c.t, 0, GL_TEXTURE_INTERNAL_FORMAT)), c.format);
        const auto px = rtest::read_rgba8(c.t, 0);
        for (std::uint32_t l = 0; l < c.layers; ++l)
            for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(px[l * 4 + ch], c.rgba[ch]) << "layer " << l;
    }
    ASSERT_TRUE(r.sky_fallback_cube);
    EXPECT_EQ(r.sky_fallback_cube->target, GL_TEXTURE_CUBE_MAP);
    // The cube view reads the same texels: face +Y of the view.
    std::array<std::uint8_t, 4 * 6> faces{};
    glGetTextureImage(r.sky_fallback_cube->name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, faces.size(), faces.data());
    EXPECT_EQ(faces[8], 90);
    EXPECT_EQ(faces[9], 110);
    EXPECT_EQ(faces[10], 140);

    const auto buffer_size = [](const BufferRef& b) {
        GLint64 v = 0;
        glGetNamedBufferParameteri64v(b->name(), GL_BUFFER_SIZE, &v);
        return v;
    };
    EXPECT_EQ(buffer_size(r.frame_buffer), 352);
    EXPECT_EQ(buffer_size(r.lum_buffer), 16384);
    EXPECT_EQ(buffer_size(r.lum_read), 16384);
    EXPECT_EQ(r.frame_buffer->label, "frame");
    EXPECT_EQ(r.lum_buffer->label, "lum");
    EXPECT_EQ(r.lum_read->label, "lum read");

    struct SamplerCase {
        SamplerRef s;
        GLint wrap, mag, min;
        float aniso;
    };
    const std::vector<SamplerCase> samplers = {
        {r.samplers[kLightmapSampler], GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, 1},
        {r.samplers[kSkySampler], GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, 1},
        {r.samplers[kMaterialSampler], GL_REPEAT, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, gpu->caps.software ? 1.0f : 8.0f},
        {r.samplers[kMaterialNoMipSampler], GL_REPEAT, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, 1},
        {r.post_sampler, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, 1},
    };
    for (const SamplerCase& c : samplers) {
        GLint v = 0;
        for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) {
            glGetSamplerParameteriv(c.s->name(), w, &v);
            EXPECT_EQ(v, c.wrap);
        }
        glGetSamplerParameteriv(c.s->name(), GL_TEXTURE_MAG_FILTER, &v);
        EXPECT_EQ(v, c.mag);
        glGetSamplerParameteriv(c.s->name(), GL_TEXTURE_MIN_FILTER, &v);
        EXPECT_EQ(v, c.min);
        GLfloat f = 0;
        glGetSamplerParameterfv(c.s->name(), GL_TEXTURE_MAX_ANISOTROPY, &f);
        EXPECT_EQ(f, c.aniso);
        glGetSamplerParameterfv(c.s->name(), GL_TEXTURE_MAX_LOD, &f);
        EXPECT_EQ(f, 32.0f);
    }
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
    EXPECT_EQ(gpu->error_count(), 0u);
}

// The material sampler keeps an anisotropy of 8 on a hardware device and
// samples plainly on a software one; the other samplers never filter so.
TEST(RenderRenderer, TheMaterialSamplersAnisotropyIsOffOnASoftwareDevice) {
    auto opened = open_gpu();
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(material_anisotropy(GpuCaps{.software = false}), 8.0f);
    EXPECT_EQ(material_anisotropy(GpuCaps{.software = true}), 1.0f);
    for (const bool software : {false, true}) {
        SCOPED_TRACE(software ? "software" : "hardware");
        Gpu gpu = *opened;
        gpu.caps.software = software;
        Renderer r(gpu);
        auto scope = gpu.use();
        GLfloat f = 0;
        glGetSamplerParameterfv(r.samplers[kMaterialSampler]->name(), GL_TEXTURE_MAX_ANISOTROPY, &f);
        EXPECT_EQ(f, software ? 1.0f : 8.0f);
        glGetSamplerParameterfv(r.samplers[kMaterialNoMipSampler]->name(), GL_TEXTURE_MAX_ANISOTROPY, &f);
        EXPECT_EQ(f, 1.0f);
    }
}

TEST(RenderRenderer, DefaultFrameGroupBindsTheFallbacks) {
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    Renderer r(*gpu);
    auto scope = gpu->use();
    const BindGroup& g = r.default_frame_group;
    EXPECT_EQ(g.label, "frame");
    ASSERT_EQ(g.buffers.size(), 1u);
    EXPECT_EQ(g.buffers[0].index, gl_binding::kFrameUniform);
    EXPECT_EQ(g.buffers[0].buffer, r.frame_buffer);
    ASSERT_EQ(g.textures.size(), 9u);
    const std::array<std::pair<GLuint, TextureRef>, 9> want = {{
        {gl_binding::kLightmap, r.white},
        {gl_binding::kLightmapL1Red, r.flat},
        {gl_binding::kLightmapL1Green, r.flat},
        {gl_binding::kLightmapL1Blue, r.flat},
        {gl_binding::kSunVisibility, r.white},
        {gl_binding::kGridAmbient, r.black},
        {gl_binding::kGridDirectional, r.black},
        {gl_binding::kGridDirection, r.flat},
        {gl_binding::kSkyCube, r.sky_fallback_cube},
    }};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(g.textures[i].unit, want[i].first);
        EXPECT_EQ(g.textures[i].view, want[i].second) << i;
        EXPECT_EQ(g.textures[i].sampler, i == 8 ? r.samplers[kSkySampler] : r.samplers[kLightmapSampler]);
    }
    g.bind();
    GLint bound = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, gl_binding::kFrameUniform, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), r.frame_buffer->name());
    glActiveTexture(GL_TEXTURE0 + gl_binding::kSkyCube);
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), r.sky_fallback_cube->name());
    glGetIntegerv(GL_SAMPLER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), r.samplers[kSkySampler]->name());
    EXPECT_EQ(gpu->error_count(), 0u);
}

TEST(RenderRenderer, DynamicOffsetMovesTheDrawWindow) {
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    auto scope = gpu->use();
    std::vector<std::byte> bytes(3 * kDrawSlotBytes);
    BufferRef draws = make_buffer(*gpu, "draws", bytes, true);
    BindGroup g{"draws", {{GL_UNIFORM_BUFFER, gl_binding::kDrawUniform, draws, 0, kDrawSlotBytes, true}}, {}};
    g.bind(2 * kDrawSlotBytes);
    GLint64 start = -1, size = -1;
    glGetInteger64i_v(GL_UNIFORM_BUFFER_START, gl_binding::kDrawUniform, &start);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, gl_binding::kDrawUniform, &size);
    EXPECT_EQ(start, 512);
    EXPECT_EQ(size, 256);
    EXPECT_EQ(gpu->error_count(), 0u);
}

TEST(RenderRenderer, BufferMakerPadsToFourBytes) {
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    auto scope = gpu->use();
    struct Case {
        std::size_t len;
        std::int64_t size;
    };
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{4, 4}, Case{5, 8}, Case{52, 52}}) {
        std::vector<std::byte> data(c.len, std::byte{0x7f});
        BufferRef b = make_buffer(*gpu, "b", data);
        EXPECT_EQ(b->size, static_cast<std::uint64_t>(c.size));
        std::vector<std::byte> back(static_cast<std::size_t>(c.size), std::byte{1});
        glGetNamedBufferSubData(b->name(), 0, c.size, back.data());
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_EQ(back[i], i < c.len ? std::byte{0x7f} : std::byte{0}) << "len " << c.len << " byte " << i;
    }
    EXPECT_EQ(gpu->error_count(), 0u);
}

TEST(RenderRenderer, WorldStateOfEveryKey) {
    // Opaque, depth-writing, one-sided, no offset, no alpha test: 16; two-sided 48.
    EXPECT_EQ(pipeline_key(DrawState{0, 0, 1, 0, 0, 0}), 16);
    EXPECT_EQ(pipeline_key(DrawState{0, 0, 1, 1, 0, 0}), 48);
    EXPECT_EQ(pipeline_key(DrawState{3, 2, 0, 1, 1, 1}), 3 | 2 << 2 | 1 << 5 | 1 << 6 | 1 << 7);
    struct Case {
        PipelineKey key;
        WorldState want;
    };
    const std::vector<Case> cases = {
        {16, {.depth_write = true, .cull_back = true}},
        {48, {.depth_write = true, .cull_back = false}},
        {0, {.depth_write = false, .cull_back = true}},
        {1 << 2, {.blend = true, .src_rgb = GL_SRC_ALPHA, .dst_rgb = GL_ONE_MINUS_SRC_ALPHA, .depth_write = false}},
        {2 << 2, {.blend = true, .src_rgb = GL_ONE, .dst_rgb = GL_ONE, .depth_write = false}},
        {3 << 2, {.blend = true, .src_rgb = GL_DST_COLOR, .dst_rgb = GL_ZERO, .depth_write = false}},
        {1 << 6 | 16,
         {.depth_write = true, .depth_offset = true, .offset_constant = 1.0f, .offset_slope = 1.75f}},
    };
    for (const Case& c : cases) EXPECT_EQ(world_state(c.key), c.want) << int(c.key);
    // Alpha test and water only tell keys apart.
    for (PipelineKey k = 0; k < 64; ++k) {
        EXPECT_EQ(world_state(k), world_state(static_cast<PipelineKey>(k & ~3u)));
        EXPECT_EQ(world_state(k), world_state(static_cast<PipelineKey>(k | 0x80)));
    }
}

TEST(RenderRenderer, WorldPipelineCacheAndAppliedState) {
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    Renderer r(*gpu);
    EXPECT_TRUE(r.world_pipelines.empty());
    const WorldPipeline& a = r.world_pipeline(16);
    EXPECT_EQ(a.label, "world 16");
    EXPECT_EQ(&r.world_pipeline(16), &a);
    r.world_pipeline(17);  // differs only in alpha test: an entry of its own
    EXPECT_EQ(r.world_pipelines.size(), 2u);
    EXPECT_EQ(r.world_pipeline(17).state, a.state);
    EXPECT_EQ(r.world_pipeline(48).label, "world 48");

    auto scope = gpu->use();
    apply_world_state(world_state(3 << 2 | 1 << 5 | 1 << 6));
    GLint v = 0;
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glGetIntegerv(GL_BLEND_SRC_RGB, &v);
    EXPECT_EQ(v, GL_DST_COLOR);
    glGetIntegerv(GL_BLEND_DST_RGB, &v);
    EXPECT_EQ(v, GL_ZERO);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &v);
    EXPECT_EQ(v, GL_ONE);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &v);
    EXPECT_EQ(v, GL_ZERO);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);
    glGetIntegerv(GL_DEPTH_FUNC, &v);
    EXPECT_EQ(v, GL_GEQUAL);
    GLfloat f = 0;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &f);
    EXPECT_EQ(f, 1.75f);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &f);
    EXPECT_EQ(f, 1.0f);
    apply_world_state(world_state(16));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(gpu->error_count(), 0u);
}

TEST(RenderRenderer, ViewsOfArrays) {
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    auto scope = gpu->use();
    TextureRef array = make_texture(*gpu, "t", GL_RGBA8, 4, 4, 3, 3);
    EXPECT_EQ(array->target, GL_TEXTURE_2D_ARRAY);
    TextureRef flat = view_2d(*gpu, array);
    EXPECT_EQ(flat->target, GL_TEXTURE_2D);
    EXPECT_EQ(flat->layers, 1u);
    GLint v = 0;
    glGetTextureParameteriv(flat->name(), GL_TEXTURE_VIEW_NUM_LAYERS, &v);
    EXPECT_EQ(v, 1);
    glGetTextureParameteriv(flat->name(), GL_TEXTURE_VIEW_NUM_LEVELS, &v);
    EXPECT_EQ(v, 3);
    TextureRef single = make_texture(*gpu, "t", GL_RGBA8, 4, 4, 1, 1);
    EXPECT_EQ(view_2d(*gpu, single), single);
    EXPECT_EQ(gpu->error_count(), 0u);
}

}  // namespace
}  // namespace zemt::render
