// The renderer's programs on llvmpipe: every module links without a GPU
// error, the uniform blocks match the C++ records byte for byte, the binding
// map, and the fixed pipelines' state records.

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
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

TEST(RenderPrograms, SwitchKeysOfFramesAndDraws) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const auto frame_with = [](auto edit) {
        Frame f;
        f.ambient = {0, 0, 0, 0};
        edit(f);
        return f;
    };
    struct FrameCase {
        const char* name;
        Frame frame;
        std::optional<WorldSwitches> key;
    };
    const FrameCase frames[] = {
        {"all off", frame_with([](Frame&) {}), 1u << 10},
        {"mode 11", frame_with([](Frame& f) { f.ambient[3] = 11; }), 11u | 1u << 10},
        {"mode 3.5 truncates to 3", frame_with([](Frame& f) { f.ambient[3] = 3.5f; }), 3u | 1u << 10},
        {"mode 12 takes the general program", frame_with([](Frame& f) { f.ambient[3] = 12; }), std::nullopt},
        {"a negative mode", frame_with([](Frame& f) { f.ambient[3] = -1; }), std::nullopt},
        {"a NaN mode", frame_with([](Frame& f) { f.ambient[3] = nan; }), std::nullopt},
        {"fog 1", frame_with([](Frame& f) { f.fog_params[1] = 1; }), 1u << 4 | 1u << 10},
        {"fog 2", frame_with([](Frame& f) { f.fog_params[1] = 2; }), 2u << 4 | 1u << 10},
        {"fog 3 is the default", frame_with([](Frame& f) { f.fog_params[1] = 3; }), 1u << 10},
        {"fog 4", frame_with([](Frame& f) { f.fog_params[1] = 4; }), 4u << 4 | 1u << 10},
        {"fog 4.9 truncates to 4", frame_with([](Frame& f) { f.fog_params[1] = 4.9f; }), 4u << 4 | 1u << 10},
        {"fog 5 is the default", frame_with([](Frame& f) { f.fog_params[1] = 5; }), 1u << 10},
        {"a NaN fog", frame_with([](Frame& f) { f.fog_params[1] = nan; }), std::nullopt},
        {"a fog beyond int", frame_with([](Frame& f) { f.fog_params[1] = 3e9f; }), std::nullopt},
        {"every flag", frame_with([](Frame& f) {
             f.lm_gain[3] = f.grid_step[3] = f.gamma[0] = f.style[2] = f.sky[0] = 1;
             f.style[1] = 1;
         }),
         1u << 7 | 1u << 8 | 1u << 9 | 1u << 11 | 1u << 12},
        {"flags at 0.5 are off, L1 at 0.5 is on",
         frame_with([](Frame& f) { f.lm_gain[3] = f.grid_step[3] = f.gamma[0] = f.style[1] = f.style[2] = f.sky[0] = 0.5f; }),
         0u},
        {"NaN flags are off", frame_with([](Frame& f) {
             f.lm_gain[3] = f.grid_step[3] = f.gamma[0] = f.style[1] = f.style[2] = f.sky[0] = nan;
         }),
         0u},
    };
    for (const auto& c : frames) EXPECT_EQ(frame_switches(c.frame), c.key) << c.name;

    const auto draw_with = [](Vec4u flags, float layers) {
        Draw d;
        d.flags = flags;
        d.mask = {0, 0, layers, 0};
        return d;
    };
    struct DrawCase {
        const char* name;
        Draw draw;
        std::optional<WorldSwitches> key;
    };
    const DrawCase draws[] = {
        {"opaque", draw_with({0, 0, 0, 7}, 0), 0u},
        {"lightmapped water", draw_with({3, 0, 0, 0}, 0), 1u << 17 | 1u << 18},
        {"multiply, alpha test 3", draw_with({0, 3, 3, 0}, 0), 3u << 13 | 3u << 15},
        {"blend 4 takes the general program", draw_with({0, 4, 0, 0}, 0), std::nullopt},
        {"alpha test 4 takes the general program", draw_with({0, 0, 4, 0}, 0), std::nullopt},
        {"layer bits 1", draw_with({0, 0, 0, 0}, 1), 1u << 19},
        {"layer bits 2.5 truncate to 2", draw_with({0, 0, 0, 0}, 2.5f), 1u << 19},
        {"layer bits 12 read no second layer", draw_with({0, 0, 0, 0}, 12), 0u},
        {"negative layer bits", draw_with({0, 0, 0, 0}, -1), std::nullopt},
        {"NaN layer bits", draw_with({0, 0, 0, 0}, nan), std::nullopt},
        {"layer bits beyond u32", draw_with({0, 0, 0, 0}, 4294967296.0f), std::nullopt},
    };
    for (const auto& c : draws) EXPECT_EQ(draw_switches(c.draw), c.key) << c.name;

    EXPECT_EQ(world_switch_defines(11u | 4u << 4 | 1u << 9 | 2u << 13 | 1u << 19),
              "#define ZEMT_KNOWN 1\n#define ZEMT_MODE 11\n#define ZEMT_FOG_MODE 4\n#define ZEMT_FRAME_LIGHTMAP false\n"
              "#define ZEMT_FRAME_GRID false\n#define ZEMT_FRAME_GAMMA true\n#define ZEMT_FRAME_NO_L1 false\n"
              "#define ZEMT_FRAME_SUN false\n#define ZEMT_FRAME_SKY false\n#define ZEMT_BLEND 2u\n"
              "#define ZEMT_ALPHA_TEST 0u\n#define ZEMT_LIGHTMAPPED false\n#define ZEMT_WATER false\n"
              "#define ZEMT_LAYERS true\n");
}

TEST(RenderPrograms, WorldProgramsForSwitchesAreMadeOnceAndKeepTheBlocks) {
    GpuLogCapture log;
    const Gpu& gpu = test_gpu();
    const auto errors_before = gpu.error_count();
    auto scope = gpu.use();
    auto p = make_pipelines(gpu);
    ASSERT_TRUE(p);
    const WorldSwitches key = 2u | 1u << 7 | 1u << 9 | 1u << 17;
    const GLuint made = p->world_program(gpu, key);
    EXPECT_NE(made, 0u);
    EXPECT_NE(made, p->world.name());
    EXPECT_EQ(p->world_program(gpu, key), made) << "made once";
    EXPECT_EQ(p->world_variants.size(), 1u);
    EXPECT_EQ(block_size(made, "Frame"), 352);
    EXPECT_EQ(block_size(made, "Draw"), 128);
    EXPECT_EQ(p->world_program(gpu, std::nullopt), p->world.name());
    p->specialise = false;
    EXPECT_EQ(p->world_program(gpu, key), p->world.name());
    EXPECT_EQ(gpu.error_count(), errors_before);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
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
