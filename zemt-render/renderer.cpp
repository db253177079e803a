#include "zemt-render/renderer.hpp"

#include "zemt-render/programs.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace zemt::render {

namespace {

std::uint64_t padded_buffer_size(std::uint64_t n) {
    const std::uint64_t rounded = n % 4 == 0 ? n : n + (4 - n % 4);
    return std::max<std::uint64_t>(rounded, 4);
}

BufferRef new_buffer(const Gpu& gpu, std::string_view label, std::uint64_t size, const std::byte* data,
                     std::size_t data_len, bool dynamic) {
    auto b = std::make_shared<GpuBuffer>();
    b->object = make_gl_object(gpu, GlKind::Buffer, label);
    b->size = padded_buffer_size(size);
    b->label = std::string(label);
    const GLbitfield flags = dynamic ? GL_DYNAMIC_STORAGE_BIT : 0;
    if (data_len == b->size) {
        glNamedBufferStorage(b->name(), static_cast<GLsizeiptr>(b->size), data, flags);
    } else {
        // Zero-padded to the buffer's size: the storage starts from zeroes.
        std::vector<std::byte> padded(static_cast<std::size_t>(b->size));
        if (data_len != 0) std::memcpy(padded.data(), data, data_len);
        glNamedBufferStorage(b->name(), static_cast<GLsizeiptr>(b->size), padded.data(), flags);
    }
    return b;
}

SamplerRef make_sampler(const Gpu& gpu, std::string_view label, GLenum wrap, GLenum mag, GLenum min, float aniso) {
    auto s = std::make_shared<GlObject>(make_gl_object(gpu, GlKind::Sampler, label));
    const GLuint n = s->name();
    glSamplerParameteri(n, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrap));
    glSamplerParameteri(n, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag));
    glSamplerParameteri(n, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    glSamplerParameterf(n, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(n, GL_TEXTURE_MAX_LOD, 32.0f);
    glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    if (aniso > 1.0f) glSamplerParameterf(n, GL_TEXTURE_MAX_ANISOTROPY, aniso);
    return s;
}

}  // namespace

BufferRef make_buffer(const Gpu& gpu, std::string_view label, std::span<const std::byte> bytes, bool dynamic) {
    return new_buffer(gpu, label, bytes.size(), bytes.data(), bytes.size(), dynamic);
}

BufferRef make_buffer_sized(const Gpu& gpu, std::string_view label, std::uint64_t size, bool dynamic) {
    return new_buffer(gpu, label, size, nullptr, 0, dynamic);
}

TextureRef make_texture(const Gpu& gpu, std::string_view label, GLenum format, std::uint32_t width,
                        std::uint32_t height, std::uint32_t layers, std::uint32_t levels) {
    auto t = std::make_shared<GpuTexture>();
    t->target = layers > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    t->object = make_gl_object(gpu, GlKind::Texture, label, t->target);
    t->format = format;
    t->width = std::max<std::uint32_t>(width, 1);
    t->height = std::max<std::uint32_t>(height, 1);
    t->layers = std::max<std::uint32_t>(layers, 1);
    t->levels = std::max<std::uint32_t>(levels, 1);
    t->label = std::string(label);
    if (t->target == GL_TEXTURE_2D) {
        glTextureStorage2D(t->name(), static_cast<GLsizei>(t->levels), format, static_cast<GLsizei>(t->width),
                           static_cast<GLsizei>(t->height));
    } else {
        glTextureStorage3D(t->name(), static_cast<GLsizei>(t->levels), format, static_cast<GLsizei>(t->width),
                           static_cast<GLsizei>(t->height), static_cast<GLsizei>(t->layers));
    }
    return t;
}

TextureRef make_texture_view(const Gpu& gpu, const TextureRef& of, GLenum target, std::uint32_t first_layer,
                             std::uint32_t layers) {
    // A view needs a name that no glCreate* has given a target yet.
    GLuint n = 0;
    glGenTextures(1, &n);
    glTextureView(n, target, of->name(), of->format, 0, of->levels, first_layer, layers);
    if (!of->label.empty()) glObjectLabel(GL_TEXTURE, n, static_cast<GLsizei>(of->label.size()), of->label.data());
    auto v = std::make_shared<GpuTexture>();
    v->object = GlObject(gpu.device, GlKind::Texture, n);
    v->target = target;
    v->format = of->format;
    v->width = of->width;
    v->height = of->height;
    v->layers = layers;
    v->levels = of->levels;
    v->label = of->label;
    v->parent = of;
    return v;
}

TextureRef view_2d(const Gpu& gpu, const TextureRef& of) {
    if (of->target == GL_TEXTURE_2D) return of;
    return make_texture_view(gpu, of, GL_TEXTURE_2D, 0, 1);
}

TextureRef solid_texture(const Gpu& gpu, std::array<std::uint8_t, 4> rgba, GLenum format, std::uint32_t layers) {
    TextureRef t = make_texture(gpu, "solid", format, 1, 1, layers, 1);
    for (std::uint32_t layer = 0; layer < t->layers; ++layer) {
        if (t->target == GL_TEXTURE_2D) {
            glTextureSubImage2D(t->name(), 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        } else {
            glTextureSubImage3D(t->name(), 0, 0, 0, static_cast<GLint>(layer), 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                rgba.data());
        }
    }
    return t;
}

void BindGroup::bind(std::uint32_t dynamic_offset) const {
    for (const BufferBinding& b : buffers) {
        if (!b.buffer) continue;
        const std::uint64_t offset = b.offset + (b.dynamic ? dynamic_offset : 0);
        const std::uint64_t size = b.size != 0 ? b.size : b.buffer->size;
        glBindBufferRange(b.target, b.index, b.buffer->name(), static_cast<GLintptr>(offset),
                          static_cast<GLsizeiptr>(size));
    }
    for (const TextureBinding& t : textures) {
        glBindTextureUnit(t.unit, t.view ? t.view->name() : 0);
        glBindSampler(t.unit, t.sampler ? t.sampler->name() : 0);
    }
}

WorldState world_state(PipelineKey key) {
    WorldState s;
    const unsigned blend = (key >> 2) & 3u;
    switch (blend) {
        case 1: s = {.blend = true, .src_rgb = GL_SRC_ALPHA, .dst_rgb = GL_ONE_MINUS_SRC_ALPHA}; break;
        case 2: s = {.blend = true, .src_rgb = GL_ONE, .dst_rgb = GL_ONE}; break;
        case 3: s = {.blend = true, .src_rgb = GL_DST_COLOR, .dst_rgb = GL_ZERO}; break;
        default: break;
    }
    // Blended modes keep the fragment's alpha: one, zero.
    s.src_alpha = GL_ONE;
    s.dst_alpha = GL_ZERO;
    s.depth_write = (key >> 4) & 1u;
    s.cull_back = ((key >> 5) & 1u) == 0;
    s.depth_offset = (key >> 6) & 1u;
    s.offset_constant = s.depth_offset ? 1.0f : 0.0f;
    s.offset_slope = s.depth_offset ? 1.75f : 0.0f;
    return s;
}

void apply_world_state(const WorldState& s) {
    if (s.blend) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(s.src_rgb, s.dst_rgb, s.src_alpha, s.dst_alpha);
    } else {
        glDisable(GL_BLEND);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GEQUAL);
    glDepthMask(s.depth_write ? GL_TRUE : GL_FALSE);
    glFrontFace(GL_CCW);
    if (s.cull_back) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (s.depth_offset) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(s.offset_slope, s.offset_constant);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0.0f, 0.0f);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

BindGroup frame_bind_group(const BufferRef& frame_buffer, const std::array<SamplerRef, 4>& samplers,
                           const std::array<TextureRef, 8>& views, const TextureRef& sky_cube) {
    BindGroup g;
    g.label = "frame";
    g.buffers.push_back({GL_UNIFORM_BUFFER, gl_binding::kFrameUniform, frame_buffer, 0, 0, false});
    static constexpr std::array<GLuint, 8> units = {
        gl_binding::kLightmap,     gl_binding::kLightmapL1Red,    gl_binding::kLightmapL1Green,
        gl_binding::kLightmapL1Blue, gl_binding::kSunVisibility, gl_binding::kGridAmbient,
        gl_binding::kGridDirectional, gl_binding::kGridDirection,
    };
    for (std::size_t i = 0; i < views.size(); ++i)
        g.textures.push_back({units[i], views[i], samplers[kLightmapSampler]});
    g.textures.push_back({gl_binding::kSkyCube, sky_cube, samplers[kSkySampler]});
    return g;
}

float material_anisotropy(const GpuCaps& caps) {
    return caps.software ? kSoftwareMaterialAnisotropy : kMaterialAnisotropy;
}

Renderer::Renderer(Gpu g) : gpu(std::move(g)) {
    auto scope = gpu.use();
    programs = make_pipelines(gpu);
    white = solid_texture(gpu, {255, 255, 255, 255}, GL_RGBA8, 1);
    black = solid_texture(gpu, {0, 0, 0, 255}, GL_RGBA8, 1);
    grey = solid_texture(gpu, {128, 128, 128, 255}, GL_SRGB8_ALPHA8, 1);
    flat = solid_texture(gpu, {128, 128, 255, 255}, GL_RGBA8, 1);
    sky_fallback = solid_texture(gpu, {90, 110, 140, 255}, GL_RGBA8, 6);
    sky_fallback_cube = make_texture_view(gpu, sky_fallback, GL_TEXTURE_CUBE_MAP, 0, 6);
    samplers[kLightmapSampler] = make_sampler(gpu, "lightmap", GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, 1);
    samplers[kSkySampler] = make_sampler(gpu, "sky", GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, 1);
    samplers[kMaterialSampler] =
        make_sampler(gpu, "material", GL_REPEAT, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, material_anisotropy(gpu.caps));
    samplers[kMaterialNoMipSampler] =
        make_sampler(gpu, "material nomips", GL_REPEAT, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, 1);
    frame_buffer = make_buffer_sized(gpu, "frame", sizeof(Frame), true);
    lum_buffer = make_buffer_sized(gpu, "lum", kLumBytes, true);
    lum_read = make_buffer_sized(gpu, "lum read", kLumBytes, true);
    post_sampler = make_sampler(gpu, "post", GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, 1);
    default_frame_group = frame_bind_group(frame_buffer, samplers, {white, flat, flat, flat, white, black, black, flat},
                                           sky_fallback_cube);
}

Renderer::~Renderer() {
    if (!gpu.device) return;
    // Every GL object below is freed inside the device's scope.
    auto scope = gpu.use();
    targets.reset();
    targets_ahead.clear();
    textures_ahead.clear();
    programs.reset();
    default_frame_group = {};
    white = black = grey = flat = sky_fallback = sky_fallback_cube = nullptr;
    samplers = {};
    frame_buffer = lum_buffer = lum_read = nullptr;
    post_sampler = nullptr;
}

Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

const WorldPipeline& Renderer::world_pipeline(PipelineKey key) {
    auto it = world_pipelines.find(key);
    if (it != world_pipelines.end()) return it->second;
    WorldPipeline p{key, fmt::format("world {}", key), world_state(key)};
    return world_pipelines.emplace(key, std::move(p)).first->second;
}

}  // namespace zemt::render
