#pragma once
// The renderer's long-lived resources on one `Gpu`, and the GL form of the
// drawing machinery:
//   device        = a 4.5 core context (`Gpu`)
//   view          = glTextureView of immutable storage (`make_texture_view`)
//   bind group    = a record of texture units, samplers and buffer ranges (`BindGroup`)
//   dynamic offset = glBindBufferRange at bind time (`BindGroup::bind`)
//   pipeline      = program + state (`WorldState` from the one-byte `PipelineKey`)
//
// Every function here that touches GL runs inside the `Gpu`'s `use()` scope
// (or on the window thread for the window's `Gpu`); the `Renderer` takes that
// scope itself in its constructor.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-render/gl.hpp"
#include "zemt-render/gpu.hpp"

namespace zemt::render {

// ---- Shader uniforms (std140) ----

using Vec4f = std::array<float, 4>;
using Vec4u = std::array<std::uint32_t, 4>;
using Mat4f = std::array<float, 16>;  // column by column

inline constexpr Mat4f kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The per-frame uniform of every program with the common header.
struct alignas(16) Frame {
    Mat4f view_proj{};
    Mat4f inv_view_proj{};
    Vec4f eye{};
    Vec4f fog{};
    Vec4f fog_params{};
    Vec4f lm_gain{};
    Vec4f style{};
    Vec4f gamma{};
    Vec4f sun_dir{};
    Vec4f sun_color{};
    Vec4f grid_origin{};
    Vec4f grid_step{};
    Vec4f grid_dims{};
    Vec4f ambient{};
    Vec4f sky{};
    Vec4f post{};
};
static_assert(sizeof(Frame) == 352);
static_assert(offsetof(Frame, view_proj) == 0);
static_assert(offsetof(Frame, inv_view_proj) == 64);
static_assert(offsetof(Frame, eye) == 128);
static_assert(offsetof(Frame, fog) == 144);
static_assert(offsetof(Frame, fog_params) == 160);
static_assert(offsetof(Frame, lm_gain) == 176);
static_assert(offsetof(Frame, style) == 192);
static_assert(offsetof(Frame, gamma) == 208);
static_assert(offsetof(Frame, sun_dir) == 224);
static_assert(offsetof(Frame, sun_color) == 240);
static_assert(offsetof(Frame, grid_origin) == 256);
static_assert(offsetof(Frame, grid_step) == 272);
static_assert(offsetof(Frame, grid_dims) == 288);
static_assert(offsetof(Frame, ambient) == 304);
static_assert(offsetof(Frame, sky) == 320);
static_assert(offsetof(Frame, post) == 336);

// The per-draw uniform, one in each 256-byte slot of a scene's "draws" buffer.
struct alignas(16) Draw {
    Mat4f model = kIdentity;
    Vec4u flags{};
    Vec4f tint{1, 1, 1, 1};
    Vec4f uv_scale{1, 1, 0, 0};
    Vec4f mask{};
};
static_assert(sizeof(Draw) == 128);
static_assert(offsetof(Draw, model) == 0);
static_assert(offsetof(Draw, flags) == 64);
static_assert(offsetof(Draw, tint) == 80);
static_assert(offsetof(Draw, uv_scale) == 96);
static_assert(offsetof(Draw, mask) == 112);

inline constexpr std::uint32_t kDrawSlotBytes = 256;
inline constexpr std::uint32_t kLumSamples = 64 * 64;
inline constexpr std::uint32_t kLumBytes = kLumSamples * 4;

// ---- Binding points of the programs (layout(binding = N) in GLSL) ----

namespace gl_binding {
// Uniform buffers.
inline constexpr GLuint kFrameUniform = 0;  // Frame (world, sky, overlay, wire)
inline constexpr GLuint kDrawUniform = 1;   // Draw, a 128-byte window at the draw's slot
inline constexpr GLuint kPostUniform = 2;   // the post program's uniform
// Shader storage buffers.
inline constexpr GLuint kLumStorage = 0;  // the 64 x 64 luminance samples
// Texture units; each unit's sampler object is bound on the same unit.
inline constexpr GLuint kLightmap = 0;
inline constexpr GLuint kLightmapL1Red = 1;
inline constexpr GLuint kLightmapL1Green = 2;
inline constexpr GLuint kLightmapL1Blue = 3;
inline constexpr GLuint kSunVisibility = 4;
inline constexpr GLuint kGridAmbient = 5;      // texel loads only
inline constexpr GLuint kGridDirectional = 6;  // texel loads only
inline constexpr GLuint kGridDirection = 7;    // texel loads only
inline constexpr GLuint kSkyCube = 8;          // samplerCube
inline constexpr GLuint kAlbedo = 9;
inline constexpr GLuint kAlbedoB = 10;
inline constexpr GLuint kPostHdr = 11;
inline constexpr GLuint kLumHdr = 12;  // texel loads only
}  // namespace gl_binding

// ---- GL resources ----

struct GpuBuffer {
    GlObject object;
    std::uint64_t size = 0;
    std::string label;
    GLuint name() const { return object.name(); }
};
using BufferRef = std::shared_ptr<const GpuBuffer>;

// A texture (immutable storage) or a view of one.
struct GpuTexture {
    GlObject object;
    GLenum target = GL_TEXTURE_2D;  // GL_TEXTURE_2D, GL_TEXTURE_2D_ARRAY or GL_TEXTURE_CUBE_MAP
    GLenum format = GL_RGBA8;       // the internal format
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t layers = 1;
    std::uint32_t levels = 1;
    std::string label;
    std::shared_ptr<const GpuTexture> parent;  // the texture a view looks into
    GLuint name() const { return object.name(); }
};
using TextureRef = std::shared_ptr<const GpuTexture>;
using SamplerRef = std::shared_ptr<const GlObject>;

// A buffer of `bytes`, at least 4 bytes and a multiple of 4, zero-padded;
// written with glNamedBufferSubData later when `dynamic`.
BufferRef make_buffer(const Gpu& gpu, std::string_view label, std::span<const std::byte> bytes, bool dynamic = false);
// An uninitialised (zero-filled) buffer of `size` bytes (rounded as above).
BufferRef make_buffer_sized(const Gpu& gpu, std::string_view label, std::uint64_t size, bool dynamic = true);
// Immutable storage: GL_TEXTURE_2D when `layers` is 1, else GL_TEXTURE_2D_ARRAY.
TextureRef make_texture(const Gpu& gpu, std::string_view label, GLenum format, std::uint32_t width,
                        std::uint32_t height, std::uint32_t layers, std::uint32_t levels);
// A view of `layers` layers from `first_layer` of a texture, as `target`.
TextureRef make_texture_view(const Gpu& gpu, const TextureRef& of, GLenum target, std::uint32_t first_layer,
                             std::uint32_t layers);
// The texture itself when it is already a single-layer 2D texture, else a 2D
// view of its layer 0.
TextureRef view_2d(const Gpu& gpu, const TextureRef& of);

// A 1 x 1 texture "solid" of one colour in every layer (layers 1 or 6).
TextureRef solid_texture(const Gpu& gpu, std::array<std::uint8_t, 4> rgba, GLenum format, std::uint32_t layers);

// ---- Bind groups ----

struct TextureBinding {
    GLuint unit = 0;
    TextureRef view;
    SamplerRef sampler;  // may be empty: no sampler object on the unit
};
struct BufferBinding {
    GLenum target = GL_UNIFORM_BUFFER;  // or GL_SHADER_STORAGE_BUFFER
    GLuint index = 0;
    BufferRef buffer;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // 0: the whole buffer
    bool dynamic = false;    // the bind call's offset is added
};
struct BindGroup {
    std::string label;
    std::vector<BufferBinding> buffers;
    std::vector<TextureBinding> textures;
    // Binds every range and texture unit; `dynamic_offset` moves the ranges
    // marked dynamic.
    void bind(std::uint32_t dynamic_offset = 0) const;
};

// ---- Draw state and world pipelines ----

// The part of a material that decides the world pipeline.
struct DrawState {
    std::uint32_t alpha_func = 0;  // 0 none, 1 alpha > 0, 2 alpha < 0.5, 3 alpha >= 0.5
    std::uint32_t blend = 0;       // 0 opaque, 1 alpha, 2 additive, 3 multiply
    std::uint8_t depth_write = 0;
    std::uint8_t two_sided = 0;
    std::uint8_t offset = 0;
    std::uint8_t water = 0;
    bool operator==(const DrawState&) const = default;
};

using PipelineKey = std::uint8_t;

constexpr PipelineKey pipeline_key(const DrawState& s) {
    return static_cast<PipelineKey>((s.alpha_func & 3u) | (s.blend & 3u) << 2 | (s.depth_write & 1u) << 4 |
                                    (s.two_sided & 1u) << 5 | (s.offset & 1u) << 6 | (s.water & 1u) << 7);
}

// The fixed-function state of one world pipeline: colour target rgba16float,
// depth compare greater-equal (reversed depth), front faces counter-clockwise.
struct WorldState {
    bool blend = false;
    GLenum src_rgb = GL_ONE;
    GLenum dst_rgb = GL_ZERO;
    GLenum src_alpha = GL_ONE;
    GLenum dst_alpha = GL_ZERO;
    bool depth_write = true;
    bool cull_back = true;
    bool depth_offset = false;
    float offset_constant = 0.0f;  // glPolygonOffset units
    float offset_slope = 0.0f;     // glPolygonOffset factor
    bool operator==(const WorldState&) const = default;
};

// The state a key asks for. Only the blend mode, depth write, two-sided and
// depth offset bits change it; alpha test and water are read by the program.
WorldState world_state(PipelineKey key);
// Sets the GL state of a world pipeline on the current context.
void apply_world_state(const WorldState& s);

struct WorldPipeline {
    PipelineKey key = 0;
    std::string label;  // "world {key}"
    WorldState state;
};

// ---- Renderer ----

// The programs and pipelines of the frame renderer, defined with them.
struct Programs;

struct RenderTargets {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    TextureRef hdr;    // rgba16float
    TextureRef depth;  // depth32float
    GlObject framebuffer;
    BindGroup post_group;
    BindGroup lum_group;
};

struct RenderStats {
    std::uint64_t draw_calls = 0;
    std::uint64_t triangles = 0;
};

enum SamplerIndex : std::size_t { kLightmapSampler = 0, kSkySampler = 1, kMaterialSampler = 2, kMaterialNoMipSampler = 3 };

// The material sampler's anisotropy: 8, and off (1) on a software device.
// Mesa's llvmpipe reads every texel of a pixel's footprint for an
// anisotropic lookup, so grazing surfaces (floors seen from eye height) made
// frames of a real level take seconds; it samples them plainly instead.
inline constexpr float kMaterialAnisotropy = 8.0f;
inline constexpr float kSoftwareMaterialAnisotropy = 1.0f;
float material_anisotropy(const GpuCaps& caps);

class Renderer {
public:
    // Makes every resource below, inside the `Gpu`'s scope.
    explicit Renderer(Gpu gpu);
    ~Renderer();
    Renderer(Renderer&&) noexcept;
    Renderer& operator=(Renderer&&) noexcept;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The cached world pipeline of a key, made on first use.
    const WorldPipeline& world_pipeline(PipelineKey key);
    // Whether the key is cached.
    bool has_world_pipeline(PipelineKey key) const { return world_pipelines.contains(key); }

    Gpu gpu;
    std::array<SamplerRef, 4> samplers;
    TextureRef white, black, grey, flat, sky_fallback;
    TextureRef sky_fallback_cube;  // the cube view of `sky_fallback`
    BufferRef frame_buffer;  // "frame", one Frame
    BufferRef lum_buffer;    // "lum", 64 x 64 floats
    BufferRef lum_read;      // "lum read"
    SamplerRef post_sampler;
    BindGroup default_frame_group;
    std::optional<RenderTargets> targets;
    // Frame targets and textures made ahead of the frames that need them
    // (`make_targets_ahead`, `make_texture_ahead`): a frame of a size takes
    // them instead of making its own.
    std::vector<RenderTargets> targets_ahead;
    std::vector<TextureRef> textures_ahead;
    RenderStats stats;
    std::map<PipelineKey, WorldPipeline> world_pipelines;
    // The programs and fixed pipelines; made by the frame renderer.
    std::shared_ptr<Programs> programs;
};

// The "frame" bind group: the frame buffer at the Frame binding, the eight
// views (lightmap, L1 red, green, blue, sun visibility, grid ambient, grid
// directional, grid direction) on their units with the lightmap sampler, and
// the sky cube with the sky sampler.
BindGroup frame_bind_group(const BufferRef& frame_buffer, const std::array<SamplerRef, 4>& samplers,
                           const std::array<TextureRef, 8>& views, const TextureRef& sky_cube);

}  // namespace zemt::render
