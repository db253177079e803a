#include "zemt-render/overlay.hpp"

#include <algorithm>
#include <bit>

#include "zemt-render/programs.hpp"

namespace zemt::render {
namespace {

constexpr uint64_t kOverlayStride = sizeof(OverlayVertex);

}  // namespace

uint64_t overlay_capacity(uint64_t n) { return std::max<uint64_t>(1024, std::bit_ceil(n)); }

std::optional<OverlayBuffer> overlay_vertex_buffer(const Gpu& gpu, std::span<const std::vector<OverlayVertex>> lists,
                                                   bool triangles) {
    uint64_t total = 0;
    for (const auto& l : lists) total += l.size();
    if (total == 0) return std::nullopt;
    auto use = gpu.use();
    OverlayBuffer out;
    out.kind = triangles ? OverlayKind::Triangles : OverlayKind::Lines;
    out.size = total * kOverlayStride;
    out.buffer = make_buffer_sized(gpu, triangles ? "overlay tris" : "overlay lines", out.size, true);
    uint64_t c = 0;
    for (const auto& l : lists) {
        if (!l.empty())
            glNamedBufferSubData(out.buffer->name(), GLintptr(c * kOverlayStride), GLsizeiptr(l.size() * kOverlayStride),
                                 l.data());
        out.ranges.emplace_back(uint32_t(c), uint32_t(c + l.size()));
        c += l.size();
    }
    return out;
}

void draw_scene_lines(Renderer& r, std::span<const SceneDraw> draws, const GpuBuffer& vertices,
                      const GpuBuffer& indices, const BindGroup& draws_group, bool translucent) {
    Programs& p = *r.programs;
    glVertexArrayVertexBuffer(p.wire_vao.name(), 0, vertices.name(), 0, sizeof(Vertex));
    glVertexArrayElementBuffer(p.wire_vao.name(), indices.name());
    glBindVertexArray(p.wire_vao.name());
    for (const SceneDraw& d : draws) {
        if (d.translucent && !translucent) continue;
        draws_group.bind(d.slot_offset);
        glDrawElements(GL_TRIANGLES, GLsizei(d.index_count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(uintptr_t(d.first_index) * sizeof(uint32_t)));
    }
}

void draw_overlay(Renderer& r, const GpuScene* scene, const FrameOptions& o, std::span<const OverlayDraw> draws,
                  const Overlay& overlay, bool wireframe, GLuint target) {
    auto use = r.gpu.use();
    Programs& p = *r.programs;

    // The per-frame lists, back to back: tris, tris_top, lines, lines_top.
    const uint64_t n = overlay.vertex_count();
    if (n > 0 && (!p.overlay_buffer || p.overlay_capacity < n)) {
        p.overlay_capacity = overlay_capacity(n);
        p.overlay_buffer = make_buffer_sized(r.gpu, "overlay", p.overlay_capacity * kOverlayStride, true);
    }
    const std::vector<OverlayVertex>* lists[4] = {&overlay.tris, &overlay.tris_top, &overlay.lines,
                                                  &overlay.lines_top};
    std::pair<uint64_t, uint64_t> frame_ranges[4] = {};
    uint64_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const auto& l = *lists[i];
        if (!l.empty())
            glNamedBufferSubData(p.overlay_buffer->name(), GLintptr(at * kOverlayStride),
                                 GLsizeiptr(l.size() * kOverlayStride), l.data());
        frame_ranges[i] = {at, at + l.size()};
        at += l.size();
    }

    if (!r.targets) return;
    PassScope pass;
    const RenderTargets& t = *r.targets;
    const GLuint fbo = p.target_fbo.name();
    if (p.target_texture != target || p.target_depth != t.depth->name()) {
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
        glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, t.depth->name(), 0);
        check_framebuffer_complete(r.gpu, fbo, "target");
        p.target_texture = target;
        p.target_width = t.width;
        p.target_height = t.height;
        p.target_depth = t.depth->name();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, GLsizei(t.width), GLsizei(t.height));
    (scene ? scene->scene_bind_group : r.default_frame_group).bind();

    if (scene && wireframe && p.has_wire) {
        glUseProgram(p.wire.name());
        apply_fixed_state(kWireState);
        draw_scene_lines(r, scene->world_draws, *scene->world_vertices, *scene->world_indices,
                         scene->draws_bind_group, o.translucent);
        if (o.props && scene->prop_vertices && scene->prop_indices)
            draw_scene_lines(r, scene->prop_draws, *scene->prop_vertices, *scene->prop_indices,
                             scene->draws_bind_group, o.translucent);
    }

    glUseProgram(p.overlay.name());
    glBindVertexArray(p.overlay_vao.name());
    const GLuint vao = p.overlay_vao.name();
    for (int group = 0; group < 4; ++group) {
        const bool triangles = group < 2, on_top = (group & 1) != 0;
        apply_fixed_state(kOverlayStates[size_t((triangles ? 2 : 0) + (on_top ? 1 : 0))]);
        const GLenum mode = triangles ? GL_TRIANGLES : GL_LINES;
        for (const OverlayDraw& d : draws) {
            if (!d.buffer || d.on_top != on_top) continue;
            if ((d.buffer->kind == OverlayKind::Triangles) != triangles) continue;
            glVertexArrayVertexBuffer(vao, 0, d.buffer->buffer->name(), 0, GLsizei(kOverlayStride));
            const auto& ranges = d.buffer->ranges;
            if (d.ranges) {
                for (uint64_t i : *d.ranges) {
                    if (i >= ranges.size()) continue;
                    const auto [start, end] = ranges[size_t(i)];
                    if (end > start) glDrawArrays(mode, GLint(start), GLsizei(end - start));
                }
            } else if (!ranges.empty() && ranges.back().second > 0) {
                glDrawArrays(mode, 0, GLsizei(ranges.back().second));
            }
        }
        const auto [start, end] = frame_ranges[group];
        if (end > start && p.overlay_buffer) {
            glVertexArrayVertexBuffer(vao, 0, p.overlay_buffer->name(), 0, GLsizei(kOverlayStride));
            glDrawArrays(mode, GLint(start), GLsizei(end - start));
        }
    }
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace zemt::render
