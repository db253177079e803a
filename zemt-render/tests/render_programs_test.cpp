// The renderer's programs on llvmpipe: every module links without a GPU
// error, the uniform blocks match the C++ records byte for byte, the binding
// map, and the fixed pipelines' state records.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "zemt-render/programs.hpp"
#include "zemt-render/tests/render_testkit.hpp"

namespace zemt::render {
namespace {

using rtest::GpuLogCapture;

const Gpu& test_gpu() {
    const auto& cell = shared_gpu();
    if (!cell) throw std::runtime_error("no GPU: " + cell.error());
    return *cell;
}

struct Member {
    const char* name;
    size_t offset;
};

// The offset GL gives a block member, -1 when the program lacks it.
GLint member_offset(GLuint program, const std::string& name) {
    const GLchar* n = name.c_str();
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, &n, &index);
    if (index == GL_INVALID_INDEX) return -1;
    GLint offset = -1;
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
    return offset;
}

GLint block_size(GLuint program, const char* block) {
    const GLuint index = glGetUniformBlockIndex(program, block);
    if (index == GL_INVALID_INDEX) return -1;
    GLint size = -1;
    glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    return size;
}

GLint block_binding(GLuint program, const char* block) {
    const GLuint index = glGetUniformBlockIndex(program, block);
    if (index == GL_INVALID_INDEX) return -1;
    GLint binding = -1;
    glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_BINDING, &binding);
    return binding;
}

// The texture unit a sampler uniform reads, -1 when the program lacks it.
GLint sampler_unit(GLuint program, const char* name) {
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0) return -1;
    GLint unit = -1;
    glGetUniformiv(program, location, &unit);
    return unit;
}

TEST(RenderPrograms, EveryModuleLinksAndItsBlocksMatchTheRecords) {
    GpuLogCapture log;
    const Gpu& gpu = test_gpu();
    const auto errors_before = gpu.error_count();
    auto scope = gpu.use();
    auto p = make_pipelines(gpu);
    ASSERT_TRUE(p);
    const std::pair<const char*, const GlObject*> modules[] = {
        {"world", &p->world}, {"sky", &p->sky},         {"post", &p->post},
        {"lum", &p->lum},     {"overlay", &p->overlay}, {"wire", &p->wire},
    };
    for (const auto& [name, program] : modules) EXPECT_NE(program->name(), 0u) << name;
    EXPECT_TRUE(p->has_wire);
    EXPECT_EQ(gpu.error_count(), errors_before);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});

    const Member frame_members[] = {
        {"view_proj", offsetof(Frame, view_proj)},     {"inv_view_proj", offsetof(Frame, inv_view_proj)},
        {"eye", offsetof(Frame, eye)},                 {"fog", offsetof(Frame, fog)},
        {"fog_params", offsetof(Frame, fog_params)},   {"lm_gain", offsetof(Frame, lm_gain)},
        {"style", offsetof(Frame, style)},             {"gamma", offsetof(Frame, gamma)},
        {"sun_dir", offsetof(Frame, sun_dir)},         {"sun_color", offsetof(Frame, sun_color)},
        {"grid_origin", offsetof(Frame, grid_origin)}, {"grid_step", offsetof(Frame, grid_step)},
        {"grid_dims", offsetof(Frame, grid_dims)},     {"ambient", offsetof(Frame, ambient)},
        {"sky", offsetof(Frame, sky)},                 {"post", offsetof(Frame, post)},
    };
    const Member draw_members[] = {
        {"model", offsetof(Draw, model)}, {"flags", offsetof(Draw, flags)},       {"tint", offsetof(Draw, tint)},
        {"uv_scale", offsetof(Draw, uv_scale)}, {"mask", offsetof(Draw, mask)},
    };
    for (const auto& [name, program] : modules) {
        SCOPED_TRACE(name);
        const GLuint prog = program->name();
        if (std::string(name) == "lum") {
            EXPECT_EQ(block_size(prog, "Frame"), -1);
            const GLuint lum = glGetProgramResourceIndex(prog, GL_SHADER_STORAGE_BLOCK, "Lum");
            ASSERT_NE(lum, GL_INVALID_INDEX);
            const GLenum props[] = {GL_BUFFER_DATA_SIZE, GL_BUFFER_BINDING};
            GLint values[2] = {0, -1};
            glGetProgramResourceiv(prog, GL_SHADER_STORAGE_BLOCK, lum, 2, props, 2, nullptr, values);
            EXPECT_EQ(values[0], 4096 * 4);
            EXPECT_EQ(values[1], GLint(gl_binding::kLumStorage));
            EXPECT_EQ(sampler_unit(prog, "hdr"), GLint(gl_binding::kLumHdr));
            continue;
        }
        EXPECT_EQ(block_size(prog, "Frame"), 352);
        EXPECT_EQ(block_binding(prog, "Frame"), GLint(gl_binding::kFrameUniform));
        for (const auto& m : frame_members)
            EXPECT_EQ(member_offset(prog, std::string("Frame.") + m.name), GLint(m.offset)) << m.name;
        const bool has_draw = std::string(name) == "world" || std::string(name) == "wire";
        EXPECT_EQ(block_size(prog, "Draw"), has_draw ? 128 : -1);
        if (!has_draw) continue;
        EXPECT_EQ(block_binding(prog, "Draw"), GLint(gl_binding::kDrawUniform));
        for (const auto& m : draw_members)
            EXPECT_EQ(member_offset(prog, std::string("Draw.") + m.name), GLint(m.offset)) << m.name;
    }

    // Texture units: the frame group's textures in order, then the two albedo layers.
    const std::pair<const char*, GLuint> world_units[] = {
        {"lightmap", gl_binding::kLightmap},
        {"lm_l1_r", gl_binding::kLightmapL1Red},
        {"lm_l1_g", gl_binding::kLightmapL1Green},
        {"lm_l1_b", gl_binding::kLightmapL1Blue},
        {"lm_sun", gl_binding::kSunVisibility},
        {"grid_ambient", gl_binding::kGridAmbient},
        {"grid_directional", gl_binding::kGridDirectional},
        {"grid_direction", gl_binding::kGridDirection},
        {"sky_cube", gl_binding::kSkyCube},
        {"albedo_tex", gl_binding::kAlbedo},
        {"albedo_b_tex", gl_binding::kAlbedoB},
    };
    for (const auto& [name, unit] : world_units) EXPECT_EQ(sampler_unit(p->world.name(), name), GLint(unit)) << name;
    EXPECT_EQ(sampler_unit(p->sky.name(), "sky_cube"), GLint(gl_binding::kSkyCube));
    EXPECT_EQ(sampler_unit(p->post.name(), "hdr"), GLint(gl_binding::kPostHdr));
}

TEST(RenderPrograms, WithoutLineDrawingOnlyTheWireProgramIsMissing) {
    const Gpu& shared = test_gpu();
    Gpu gpu = shared;
    gpu.caps.lines = false;
    auto scope = gpu.use();
    auto p = make_pipelines(gpu);
    EXPECT_FALSE(p->has_wire);
    EXPECT_EQ(p->wire.name(), 0u);
    for (const GlObject* program : {&p->world, &p->sky, &p->post, &p->lum, &p->overlay})
        EXPECT_NE(program->name(), 0u);
}

TEST(RenderPrograms, FixedPipelineStates) {
    // Depth-tested overlay triangles are pulled toward the viewer so that a face
    // lying on a level surface passes the greater-equal test.
    EXPECT_EQ(kOverlayStates[2].bias_constant, 2.0f);
    EXPECT_EQ(kOverlayStates[2].bias_slope, 1.0f);
    EXPECT_EQ(kOverlayStates[0].topology, GLenum(GL_LINES));
    EXPECT_EQ(kOverlayStates[1].depth_func, GLenum(GL_ALWAYS));
    EXPECT_EQ(kOverlayStates[3].depth_func, GLenum(GL_ALWAYS));
    for (const auto& s : kOverlayStates) {
        EXPECT_TRUE(s.alpha_blend);
        EXPECT_FALSE(s.depth_write);
    }
    EXPECT_FALSE(kSkyState.depth_write);
    EXPECT_EQ(kSkyState.depth_func, GLenum(GL_GEQUAL));
    EXPECT_FALSE(kSkyState.alpha_blend);
    EXPECT_FALSE(kPostState.depth);
    EXPECT_TRUE(kWireState.polygon_lines);
    EXPECT_TRUE(kWireState.alpha_blend);
    EXPECT_EQ(kWireState.bias_constant, 2.0f);

    // Applied on a context, the state reads back as recorded.
    const Gpu& gpu = test_gpu();
    auto scope = gpu.use();
    apply_fixed_state(kWireState);
    GLint mode[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_LINE);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_LINE));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    GLfloat units = 0, factor = 0;
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    EXPECT_EQ(units, 2.0f);
    EXPECT_EQ(factor, 1.0f);
    apply_fixed_state(kOverlayStates[1]);
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL);
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, GL_ALWAYS);
    GLint src_alpha = 0, dst_alpha = 0;
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &src_alpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dst_alpha);
    EXPECT_EQ(src_alpha, GL_ONE);
    EXPECT_EQ(dst_alpha, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace
}  // namespace zemt::render
