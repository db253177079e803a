#include "zemt-render/frame.hpp"

#include <algorithm>
#include <chrono>

#include "zemt-render/exposure.hpp"
#include "zemt-render/programs.hpp"

namespace zemt::render {
namespace {

// How long `read_exposure` waits for the measuring frame before it gives up
// (the exposure then stays as it was).
constexpr uint64_t kExposureWaitNs = 60ull * 1000 * 1000 * 1000;

RenderTargets new_targets(Renderer& r, uint32_t w, uint32_t h) {
    RenderTargets t;
    t.width = w;
    t.height = h;
    t.hdr = make_texture(r.gpu, "hdr", GL_RGBA16F, w, h, 1, 1);
    t.depth = make_texture(r.gpu, "depth", GL_DEPTH_COMPONENT32F, w, h, 1, 1);
    t.framebuffer = make_gl_object(r.gpu, GlKind::Framebuffer, "world");
    glNamedFramebufferTexture(t.framebuffer.name(), GL_COLOR_ATTACHMENT0, t.hdr->name(), 0);
    glNamedFramebufferTexture(t.framebuffer.name(), GL_DEPTH_ATTACHMENT, t.depth->name(), 0);
    check_framebuffer_complete(r.gpu, t.framebuffer.name(), "world");
    t.post_group.label = "post";
    t.post_group.buffers.push_back({GL_UNIFORM_BUFFER, gl_binding::kFrameUniform, r.frame_buffer, 0, 0, false});
    t.post_group.textures.push_back({gl_binding::kPostHdr, t.hdr, r.post_sampler});
    t.lum_group.label = "lum";
    t.lum_group.buffers.push_back({GL_SHADER_STORAGE_BUFFER, gl_binding::kLumStorage, r.lum_buffer, 0, 0, false});
    t.lum_group.textures.push_back({gl_binding::kLumHdr, t.hdr, nullptr});
    return t;
}

// The targets of a size: those made ahead for it, else new ones. (Every
// frame clears both before it draws, so they hold nothing of before.)
void make_targets(Renderer& r, uint32_t w, uint32_t h) {
    r.targets.reset();
    auto& ahead = r.targets_ahead;
    const auto it = std::find_if(ahead.begin(), ahead.end(),
                                 [&](const RenderTargets& t) { return t.width == w && t.height == h; });
    if (it != ahead.end()) {
        r.targets = std::move(*it);
        ahead.erase(it);
        return;
    }
    r.targets = new_targets(r, w, h);
}

// The caller's target (and the frame's depth) on the renderer's kept framebuffer.
void attach_target(Renderer& r, Programs& p, GLuint target, uint32_t w, uint32_t h) {
    const GLuint fbo = p.target_fbo.name();
    const GLuint depth = r.targets ? r.targets->depth->name() : 0;
    if (p.target_texture != target || p.target_width != w || p.target_height != h || p.target_depth != depth) {
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
        glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, depth, 0);
        check_framebuffer_complete(r.gpu, fbo, "target");
        p.target_texture = target;
        p.target_width = w;
        p.target_height = h;
        p.target_depth = depth;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, GLsizei(w), GLsizei(h));
}

struct WorldSink {
    Renderer& r;
    const GpuScene& scene;
    std::optional<WorldSwitches> frame;  // none: every draw takes the general program
    GLuint program = 0;                  // the one in use
    void set_pipeline(PipelineKey k) { apply_world_state(r.world_pipelines.at(k).state); }
    void bind_material(uint64_t m) {
        if (m < scene.materials.size()) scene.materials[size_t(m)].bind_group.bind();
    }
    void bind_draw(uint32_t offset) {
        scene.draws_bind_group.bind(offset);
        std::optional<WorldSwitches> switches;
        const size_t slot = offset / kDrawSlotBytes;
        if (frame && slot < scene.draw_records.size())
            if (auto d = draw_switches(scene.draw_records[slot])) switches = *frame | *d;
        const GLuint want = r.programs->world_program(r.gpu, switches);
        if (want != program) {
            glUseProgram(want);
            program = want;
        }
    }
    void draw(uint32_t count, uint32_t first) {
        glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(uintptr_t(first) * sizeof(uint32_t)));
    }
};

void draw_sky(Programs& p) {
    glUseProgram(p.sky.name());
    apply_fixed_state(kSkyState);
    glBindVertexArray(p.empty_vao.name());
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace

void make_targets_ahead(Renderer& r, uint32_t width, uint32_t height) {
    auto use = r.gpu.use();
    r.targets_ahead.push_back(new_targets(r, std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1)));
}

void make_texture_ahead(Renderer& r, std::string_view label, GLenum format, uint32_t width, uint32_t height) {
    auto use = r.gpu.use();
    r.textures_ahead.push_back(make_texture(r.gpu, label, format, width, height, 1, 1));
}

TextureRef texture_made_ahead(Renderer& r, std::string_view label, GLenum format, uint32_t width, uint32_t height) {
    auto& ahead = r.textures_ahead;
    const auto it = std::find_if(ahead.begin(), ahead.end(), [&](const TextureRef& t) {
        return t->label == label && t->format == format && t->width == width && t->height == height;
    });
    if (it == ahead.end()) return make_texture(r.gpu, label, format, width, height, 1, 1);
    TextureRef taken = std::move(*it);
    ahead.erase(it);
    return taken;
}

Frame frame_uniform(const GpuScene* scene, const Camera& camera, const FrameOptions& o, uint32_t width,
                    uint32_t height) {
    Frame f;
    const double aspect = double(width) / double(std::max<uint32_t>(height, 1));
    f.view_proj = camera.view_proj(aspect);
    f.inv_view_proj = mat4_inverse(f.view_proj);
    f.eye = {float(camera.pos[0]), float(camera.pos[1]), float(camera.pos[2]), 0};
    const float mode = float(o.mode);
    if (!scene) {
        f.fog = {0.3f, 0.33f, 0.38f, 0};
        f.fog_params = {1, 0, 0, 0};
        f.lm_gain = {1, 1, 1, 0};
        f.style = {0, 0, 0, 1};
        f.gamma = {0, 1, 1, 1};
        f.sun_dir = {0.4f, 0.8f, 0.3f, 0};
        f.sun_color = {1, 1, 1, 0};
        f.grid_origin = {0, 0, 0, 1};
        f.grid_step = {1, 1, 1, 0};
        f.grid_dims = {1, 1, 1, 1};
        f.ambient = {0, 0, 0, mode};
        f.sky = {0, 1.4f, 0, 0};
        f.post = {o.exposure, 1, 0, 0};
        return f;
    }
    const LightingStyle& s = scene->style;
    const GridPlacement& g = scene->grid;
    auto flag = [](bool b) { return b ? 1.0f : 0.0f; };
    f.fog = {s.fog_color[0], s.fog_color[1], s.fog_color[2], s.fog_density};
    f.fog_params = {s.fog_max, s.fog_mode, s.fog_start, s.fog_end};
    f.lm_gain = {s.lm_gain[0], s.lm_gain[1], s.lm_gain[2], flag(scene->has_lightmap)};
    f.style = {0, flag(s.has_l1), flag(s.sun), 1.0f};
    f.gamma = {flag(s.gamma_space), s.overbright, s.gamma_exponent, s.inv_overbright};
    f.sun_dir = {s.sun_dir[0], s.sun_dir[1], s.sun_dir[2], s.sun_intensity};
    f.sun_color = {s.sun_color[0], s.sun_color[1], s.sun_color[2], 0};
    f.grid_origin = {g.origin[0], g.origin[1], g.origin[2], g.gain};
    f.grid_step = {g.step[0], g.step[1], g.step[2], flag(scene->has_grid)};
    f.grid_dims = {g.dims[0], g.dims[1], g.dims[2], g.width};
    f.ambient = {s.ambient[0], s.ambient[1], s.ambient[2], mode};
    f.sky = {flag(scene->has_sky && o.sky), s.sky_zenith, 0, 0};
    if (o.mode == uint32_t(ViewMode::Lit)) f.post = {s.exposure * o.exposure, flag(s.clamp), 0, 0};
    else f.post = {1, 1, 0, 0};
    return f;
}

void draw_world(Renderer& r, const GpuScene& scene, std::span<const SceneDraw> draws, const GpuBuffer& vertices,
                const GpuBuffer& indices, bool translucent, DrawCounters& counters, const Frame* frame) {
    Programs& p = *r.programs;
    glVertexArrayVertexBuffer(p.world_vao.name(), 0, vertices.name(), 0, sizeof(Vertex));
    glVertexArrayElementBuffer(p.world_vao.name(), indices.name());
    glBindVertexArray(p.world_vao.name());
    glUseProgram(p.world.name());
    if (r.world_pipelines.empty()) return;
    WorldSink sink{r, scene, frame ? frame_switches(*frame) : std::nullopt, p.world.name()};
    walk_world_draws(
        draws, translucent, [](const SceneDraw& d) { return pipeline_key(d.state); },
        [&r](PipelineKey k) { return r.has_world_pipeline(k); }, sink, counters);
}

bool render_frame(Renderer& r, const GpuScene* scene, const Camera& camera, const FrameOptions& o, GLuint target,
                  uint32_t width, uint32_t height) {
    auto use = r.gpu.use();
    PassScope pass;
    Programs& p = *r.programs;
    const uint32_t w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
    if (!r.targets || r.targets->width != w || r.targets->height != h) make_targets(r, w, h);
    const RenderTargets& t = *r.targets;

    const Frame frame = frame_uniform(scene, camera, o, width, h);
    glNamedBufferSubData(r.frame_buffer->name(), 0, sizeof(Frame), &frame);

    // The world pass into "hdr".
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer.name());
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearNamedFramebufferfv(t.framebuffer.name(), GL_COLOR, 0, kHdrClear.data());
    const GLfloat far_depth = 0.0f;
    glClearNamedFramebufferfv(t.framebuffer.name(), GL_DEPTH, 0, &far_depth);
    DrawCounters counters;
    if (scene) {
        scene->scene_bind_group.bind();
        const bool props = scene->prop_vertices && scene->prop_indices && o.props && o.surfaces;
        if (o.surfaces) {
            draw_world(r, *scene, scene->world_draws, *scene->world_vertices, *scene->world_indices, false, counters, &frame);
            if (props)
                draw_world(r, *scene, scene->prop_draws, *scene->prop_vertices, *scene->prop_indices, false, counters, &frame);
        }
        if (o.sky) draw_sky(p);
        if (o.surfaces && o.translucent) {
            draw_world(r, *scene, scene->world_draws, *scene->world_vertices, *scene->world_indices, true, counters, &frame);
            if (props)
                draw_world(r, *scene, scene->prop_draws, *scene->prop_vertices, *scene->prop_indices, true, counters, &frame);
        }
    } else {
        r.default_frame_group.bind();
        draw_sky(p);
    }
    r.stats = {counters.draw_calls, counters.triangles};

    // The luminance of a level's first lit frame.
    bool measured = false;
    if (scene && o.mode == uint32_t(ViewMode::Lit) && !scene->exposure_settled) {
        glUseProgram(p.lum.name());
        t.lum_group.bind();
        glDispatchCompute(8, 8, 1);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        glCopyNamedBufferSubData(r.lum_buffer->name(), r.lum_read->name(), 0, 0, kLumBytes);
        if (p.lum_fence) glDeleteSync(p.lum_fence);
        p.lum_fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        measured = true;
    }

    // The post pass into the caller's target.
    attach_target(r, p, target, w, h);
    const GLfloat black[4] = {0, 0, 0, 1};
    glClearNamedFramebufferfv(p.target_fbo.name(), GL_COLOR, 0, black);
    glUseProgram(p.post.name());
    apply_fixed_state(kPostState);
    t.post_group.bind();
    glBindVertexArray(p.empty_vao.name());
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glBindVertexArray(0);
    glUseProgram(0);
    return measured;
}

void submit_frame(Renderer& r) {
    auto use = r.gpu.use();
    glFlush();
}

void read_exposure(Renderer& r, GpuScene& scene) {
    auto use = r.gpu.use();
    Programs& p = *r.programs;
    if (p.lum_fence) {
        const GLenum waited = glClientWaitSync(p.lum_fence, GL_SYNC_FLUSH_COMMANDS_BIT, kExposureWaitNs);
        glDeleteSync(p.lum_fence);
        p.lum_fence = nullptr;
        if (waited == GL_ALREADY_SIGNALED || waited == GL_CONDITION_SATISFIED) {
            std::vector<float> samples(kLumSamples);
            glGetNamedBufferSubData(r.lum_read->name(), 0, kLumBytes, samples.data());
            if (auto k = auto_exposure(samples)) scene.style.exposure *= *k;
        }
    }
    scene.exposure_settled = true;
}

std::vector<uint8_t> read_target(Renderer& r, GLuint texture, uint32_t width, uint32_t height) {
    auto use = r.gpu.use();
    std::vector<uint8_t> out(size_t(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    return out;
}

}  // namespace zemt::render
