#pragma once
// The renderer's programs and fixed pipelines in GL: one linked program per
// module ("world", "sky", "post", "lum", "overlay", "wire"), a vertex array per
// vertex layout, and the fixed-function state of every pipeline as a record
// applied when the pipeline is set. World pipelines share the world program;
// their state comes from `world_state(key)`.
//
// Every pass runs with glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE): depth 0 to
// 1 for the reversed projection, and row 0 of every target is its top.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zemt-render/gl.hpp"
#include "zemt-render/gpu.hpp"
#include "zemt-render/renderer.hpp"

namespace zemt::render {

// Fixed-function state of one of the fixed pipelines.
struct FixedState {
    GLenum topology = GL_TRIANGLES;  // GL_TRIANGLES or GL_LINES
    bool polygon_lines = false;      // triangles drawn as their edges
    bool depth = true;               // the pass has a depth attachment
    GLenum depth_func = GL_GEQUAL;   // reversed depth; GL_ALWAYS for "on top"
    bool depth_write = false;
    float bias_constant = 0;  // glPolygonOffset units
    float bias_slope = 0;     // glPolygonOffset factor
    bool alpha_blend = false;  // colour: src*a + dst*(1-a); alpha: src + dst*(1-a)
    bool operator==(const FixedState&) const = default;
};

inline constexpr FixedState kSkyState{.topology = GL_TRIANGLES, .depth_func = GL_GEQUAL};
inline constexpr FixedState kPostState{.topology = GL_TRIANGLES, .depth = false};
// Overlay pipelines by index: 2 for triangles plus 1 for on top.
inline constexpr std::array<FixedState, 4> kOverlayStates = {{
    {.topology = GL_LINES, .depth_func = GL_GEQUAL, .alpha_blend = true},
    {.topology = GL_LINES, .depth_func = GL_ALWAYS, .alpha_blend = true},
    {.topology = GL_TRIANGLES, .depth_func = GL_GEQUAL, .bias_constant = 2, .bias_slope = 1.0f, .alpha_blend = true},
    {.topology = GL_TRIANGLES, .depth_func = GL_ALWAYS, .alpha_blend = true},
}};
inline constexpr FixedState kWireState{.topology = GL_TRIANGLES,
                                       .polygon_lines = true,
                                       .depth_func = GL_GEQUAL,
                                       .bias_constant = 2,
                                       .bias_slope = 1.0f,
                                       .alpha_blend = true};

// Sets a fixed pipeline's state on the current context.
void apply_fixed_state(const FixedState& s);

// The GLSL source of one stage of a module: "#version 450 core", the stage's
// define, `defines` (lines of "#define"), the common header and the module's
// text ("lum": its text alone).
std::string shader_source(std::string_view module, GLenum stage, std::string_view defines = {});

// One linked program; 0 when compiling or linking failed (logged as a GPU error).
GlObject make_program(const Gpu& gpu, std::string_view module, std::string_view defines = {});

// The switches of the world program's fragment stage, as the key of a world
// program made with them fixed: bits 0-3 the view mode (0-11), 4-6 the fog
// mode (1, 2, 4, or 0 for the exponential default), 7 the frame has a
// lightmap, 8 a light grid, 9 gamma-space lighting, 10 no L1 planes, 11 sun
// visibility, 12 a sky cube; bits 13-14 the draw's blend, 15-16 its alpha
// test, 17 lightmapped, 18 water, 19 a second layer. None where a value lies
// outside what the key holds exactly: that frame or draw takes the general
// program, which reads every switch from the uniforms.
using WorldSwitches = uint32_t;
std::optional<WorldSwitches> frame_switches(const Frame& frame);
std::optional<WorldSwitches> draw_switches(const Draw& draw);
// The "#define" lines of a world program made for `switches` (frame | draw).
std::string world_switch_defines(WorldSwitches switches);

// The world (stride 52), wire (52, position only) and overlay (28) vertex
// layouts, and the empty layout of the full-screen programs.
enum class VertexLayout : uint8_t { World, Wire, Overlay, None };
GlObject make_vertex_array(const Gpu& gpu, VertexLayout layout);

struct Programs {
    GlObject world, sky, post, lum, overlay, wire;
    // World programs with the switches of one kind of draw in one view mode
    // fixed, made on first use; a name of 0 marks one that failed to build
    // (its draws take `world`). `specialise` off draws every world surface
    // with the general program.
    std::unordered_map<WorldSwitches, GlObject> world_variants;
    bool specialise = true;
    GlObject world_vao, wire_vao, overlay_vao, empty_vao;
    bool has_wire = false;  // the device draws polygons as lines

    // The caller's colour target on a framebuffer kept across frames,
    // re-attached when the texture's name or size changes.
    GlObject target_fbo;
    GLuint target_texture = 0;
    uint32_t target_width = 0, target_height = 0;
    GLuint target_depth = 0;

    // Set when a frame copied its luminance to "lum read"; `read_exposure` waits on it.
    GLsync lum_fence = nullptr;

    // The per-frame overlay vertices, kept across frames; grows only.
    BufferRef overlay_buffer;
    uint64_t overlay_capacity = 0;  // in vertices

    // The world program for `switches`, made on first use; `world` when none.
    GLuint world_program(const Gpu& gpu, std::optional<WorldSwitches> switches);

    Programs() = default;
    ~Programs();
    Programs(const Programs&) = delete;
    Programs& operator=(const Programs&) = delete;
};

// Every program, vertex array and fixed pipeline, on the current context of `gpu`.
std::shared_ptr<Programs> make_pipelines(const Gpu& gpu);

// Saves what the passes change (clip control, framebuffer bindings, viewport,
// scissor test) and sets the renderer's clip control; restores on scope exit,
// so that the window's GUI draws as before.
class PassScope {
public:
    PassScope();
    ~PassScope();
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    GLint origin_ = GL_LOWER_LEFT, depth_mode_ = GL_NEGATIVE_ONE_TO_ONE;
    GLint draw_fbo_ = 0, read_fbo_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
    GLboolean scissor_ = GL_FALSE;
};

}  // namespace zemt::render
