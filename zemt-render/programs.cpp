#include "zemt-render/programs.hpp"

#include <fmt/format.h>

#include "zemt-render/shader_texts.hpp"

namespace zemt::render {
namespace {

std::string_view module_text(std::string_view module) {
    if (module == "world") return shader_texts::world;
    if (module == "sky") return shader_texts::sky;
    if (module == "post") return shader_texts::post;
    if (module == "lum") return shader_texts::lum;
    if (module == "overlay") return shader_texts::overlay;
    if (module == "wire") return shader_texts::wire;
    return {};
}

const char* stage_name(GLenum stage) {
    switch (stage) {
        case GL_VERTEX_SHADER: return "vertex";
        case GL_FRAGMENT_SHADER: return "fragment";
        default: return "compute";
    }
}

}  // namespace

std::string shader_source(std::string_view module, GLenum stage, std::string_view defines) {
    if (module == "lum") return std::string(shader_texts::lum);
    std::string s = "#version 450 core\n";
    s += stage == GL_VERTEX_SHADER ? "#define ZEMT_VERTEX 1\n" : "#define ZEMT_FRAGMENT 1\n";
    s += defines;
    s += shader_texts::common;
    s += module_text(module);
    return s;
}

GlObject make_program(const Gpu& gpu, std::string_view module, std::string_view defines) {
    GlObject program = make_gl_object(gpu, GlKind::Program, module);
    const bool compute = module == "lum";
    const GLenum stages[2] = {compute ? GLenum(GL_COMPUTE_SHADER) : GLenum(GL_VERTEX_SHADER), GL_FRAGMENT_SHADER};
    bool ok = true;
    for (int i = 0; i < (compute ? 1 : 2); ++i) {
        const std::string label = fmt::format("{} {}", module, stage_name(stages[i]));
        GlObject shader = make_gl_object(gpu, GlKind::Shader, label, stages[i]);
        const std::string text = shader_source(module, stages[i], defines);
        const GLchar* src = text.c_str();
        const GLint len = GLint(text.size());
        glShaderSource(shader.name(), 1, &src, &len);
        glCompileShader(shader.name());
        if (!check_shader_compiled(gpu, shader.name(), label)) ok = false;
        glAttachShader(program.name(), shader.name());
    }
    if (!ok) return {};
    glLinkProgram(program.name());
    if (!check_program_linked(gpu, program.name(), module)) return {};
    return program;
}

GlObject make_vertex_array(const Gpu& gpu, VertexLayout layout) {
    static constexpr const char* labels[] = {"world", "wire", "overlay", "full screen"};
    GlObject vao = make_gl_object(gpu, GlKind::VertexArray, labels[int(layout)]);
    const GLuint v = vao.name();
    auto attribute = [v](GLuint location, GLint size, GLenum type, GLboolean normalised, GLuint offset) {
        glEnableVertexArrayAttrib(v, location);
        glVertexArrayAttribFormat(v, location, size, type, normalised, offset);
        glVertexArrayAttribBinding(v, location, 0);
    };
    switch (layout) {
        case VertexLayout::World:
            attribute(0, 3, GL_FLOAT, GL_FALSE, 0);
            attribute(1, 3, GL_FLOAT, GL_FALSE, 12);
            attribute(2, 2, GL_FLOAT, GL_FALSE, 24);
            attribute(3, 2, GL_FLOAT, GL_FALSE, 32);
            attribute(4, 4, GL_UNSIGNED_BYTE, GL_TRUE, 40);  // unorm8x4
            attribute(5, 4, GL_SHORT, GL_TRUE, 44);          // snorm16x4
            break;
        case VertexLayout::Wire: attribute(0, 3, GL_FLOAT, GL_FALSE, 0); break;
        case VertexLayout::Overlay:
            attribute(0, 3, GL_FLOAT, GL_FALSE, 0);
            attribute(1, 4, GL_FLOAT, GL_FALSE, 12);
            break;
        case VertexLayout::None: break;
    }
    return vao;
}

std::optional<WorldSwitches> frame_switches(const Frame& f) {
    // The program truncates these floats to int: only values it converts
    // exactly are taken.
    const float mode = f.ambient[3], fog = f.fog_params[1];
    if (!(mode >= 0.0f && mode < 12.0f)) return std::nullopt;
    if (!(fog > -2147483648.0f && fog < 2147483648.0f)) return std::nullopt;
    const auto fog_mode = static_cast<int32_t>(fog);
    WorldSwitches s = static_cast<uint32_t>(mode);
    s |= (fog_mode == 1 || fog_mode == 2 || fog_mode == 4 ? uint32_t(fog_mode) : 0u) << 4;
    s |= (f.lm_gain[3] > 0.5f ? 1u : 0u) << 7;
    s |= (f.grid_step[3] > 0.5f ? 1u : 0u) << 8;
    s |= (f.gamma[0] > 0.5f ? 1u : 0u) << 9;
    s |= (f.style[1] < 0.5f ? 1u : 0u) << 10;
    s |= (f.style[2] > 0.5f ? 1u : 0u) << 11;
    s |= (f.sky[0] > 0.5f ? 1u : 0u) << 12;
    return s;
}

std::optional<WorldSwitches> draw_switches(const Draw& d) {
    if (d.flags[1] > 3 || d.flags[2] > 3) return std::nullopt;
    if (!(d.mask[2] >= 0.0f && d.mask[2] < 4294967296.0f)) return std::nullopt;
    WorldSwitches s = d.flags[1] << 13 | d.flags[2] << 15;
    s |= (d.flags[0] & 1u) << 17;
    s |= ((d.flags[0] >> 1) & 1u) << 18;
    s |= ((static_cast<uint32_t>(d.mask[2]) & 3u) != 0 ? 1u : 0u) << 19;
    return s;
}

std::string world_switch_defines(WorldSwitches s) {
    const auto bit = [s](int n) { return (s >> n) & 1u ? "true" : "false"; };
    return fmt::format(
        "#define ZEMT_KNOWN 1\n#define ZEMT_MODE {}\n#define ZEMT_FOG_MODE {}\n#define ZEMT_FRAME_LIGHTMAP {}\n"
        "#define ZEMT_FRAME_GRID {}\n#define ZEMT_FRAME_GAMMA {}\n#define ZEMT_FRAME_NO_L1 {}\n"
        "#define ZEMT_FRAME_SUN {}\n#define ZEMT_FRAME_SKY {}\n#define ZEMT_BLEND {}u\n#define ZEMT_ALPHA_TEST {}u\n"
        "#define ZEMT_LIGHTMAPPED {}\n#define ZEMT_WATER {}\n#define ZEMT_LAYERS {}\n",
        s & 15u, (s >> 4) & 7u, bit(7), bit(8), bit(9), bit(10), bit(11), bit(12), (s >> 13) & 3u, (s >> 15) & 3u,
        bit(17), bit(18), bit(19));
}

GLuint Programs::world_program(const Gpu& gpu, std::optional<WorldSwitches> switches) {
    if (!specialise || !switches) return world.name();
    auto it = world_variants.find(*switches);
    if (it == world_variants.end())
        it = world_variants.emplace(*switches, make_program(gpu, "world", world_switch_defines(*switches))).first;
    return it->second.name() != 0 ? it->second.name() : world.name();
}

void apply_fixed_state(const FixedState& s) {
    if (s.alpha_blend) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    if (s.depth) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(s.depth_func);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(s.depth_write ? GL_TRUE : GL_FALSE);
    glFrontFace(GL_CCW);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, s.polygon_lines ? GL_LINE : GL_FILL);
    const bool bias = s.bias_constant != 0 || s.bias_slope != 0;
    const GLenum offset_mode = s.polygon_lines ? GL_POLYGON_OFFSET_LINE : GL_POLYGON_OFFSET_FILL;
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    if (bias) glEnable(offset_mode);
    glPolygonOffset(s.bias_slope, s.bias_constant);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

Programs::~Programs() {
    if (lum_fence) glDeleteSync(lum_fence);
}

std::shared_ptr<Programs> make_pipelines(const Gpu& gpu) {
    auto p = std::make_shared<Programs>();
    p->world = make_program(gpu, "world");
    p->sky = make_program(gpu, "sky");
    p->post = make_program(gpu, "post");
    p->lum = make_program(gpu, "lum");
    p->overlay = make_program(gpu, "overlay");
    p->has_wire = gpu.caps.lines;
    if (p->has_wire) p->wire = make_program(gpu, "wire");
    p->world_vao = make_vertex_array(gpu, VertexLayout::World);
    p->wire_vao = make_vertex_array(gpu, VertexLayout::Wire);
    p->overlay_vao = make_vertex_array(gpu, VertexLayout::Overlay);
    p->empty_vao = make_vertex_array(gpu, VertexLayout::None);
    p->target_fbo = make_gl_object(gpu, GlKind::Framebuffer, "target");
    return p;
}

PassScope::PassScope() {
    glGetIntegerv(GL_CLIP_ORIGIN, &origin_);
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &depth_mode_);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_SCISSOR_TEST);
}

PassScope::~PassScope() {
    glClipControl(GLenum(origin_), GLenum(depth_mode_));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fbo_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fbo_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    if (scissor_) glEnable(GL_SCISSOR_TEST);
    else glDisable(GL_SCISSOR_TEST);
}

}  // namespace zemt::render
