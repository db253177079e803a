// The viewport texture and the view's frame render.

#include "zemt-app/view/viewport.hpp"

#include <cmath>

#include "zemt-app/view/highlights.hpp"
#include "zemt-render/frame.hpp"

namespace zemt::app::view {

void fit_viewport_texture(const render::Gpu& gpu, ViewportTexture& t, std::uint32_t width, std::uint32_t height) {
    if (t.texture && t.width == width && t.height == height) return;
    auto scope = gpu.use();
    if (!t.texture) {
        t.texture = render::make_gl_object(gpu, render::GlKind::Texture, "viewport", GL_TEXTURE_2D);
        glTextureParameteri(t.texture.name(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(t.texture.name(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(t.texture.name(), GL_TEXTURE_BASE_LEVEL, 0);
        glTextureParameteri(t.texture.name(), GL_TEXTURE_MAX_LEVEL, 0);
        glTextureParameteri(t.texture.name(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(t.texture.name(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Mutable storage, so the same name takes the new size.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, t.texture.name());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    t.width = width;
    t.height = height;
}

std::uint32_t viewport_pixels(double points, double pixels_per_point) {
    const double px = std::round(points * pixels_per_point);
    if (!(px >= 1)) return 1;  // also NaN
    if (px >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(px);
}

std::optional<std::uint32_t> render_view_frame(const render::Gpu& gpu, ViewportTexture& t, std::uint32_t width,
                                               std::uint32_t height, const ViewFrameInput& in) {
    fit_viewport_texture(gpu, t, width, height);
    if (!in.renderer || !in.scene || !in.camera) return std::nullopt;
    const bool measured =
        render::render_frame(*in.renderer, in.scene, *in.camera, in.options, t.texture.name(), width, height);
    static const render::Overlay kEmpty;
    render::draw_overlay(*in.renderer, in.scene, in.options, in.draws, in.overlay ? *in.overlay : kEmpty, in.wire,
                         t.texture.name());
    render::submit_frame(*in.renderer);
    if (measured) render::read_exposure(*in.renderer, *in.scene);
    return t.id();
}

std::vector<render::OverlayDraw> fill_frame_overlay(render::Overlay& overlay, ColliderView& colliders,
                                                    std::vector<std::uint8_t>& visibility, MarkerMemo& memo,
                                                    const FrameOverlayInput& in,
                                                    const ColliderUpkeepServices& services) {
    overlay.clear();
    if (!in.index || !in.gpu || !in.options) return {};
    static const Selection kNoSelection;
    static const std::optional<PickHit> kNoHit;
    const Selection& selection = in.selection ? *in.selection : kNoSelection;
    const ColliderSet selected = selected_collider_set(selection);
    MarkerInput m;
    m.index = in.index.get();
    m.checks = in.checks;
    m.show = in.options->show;
    m.xray = in.options->xray;
    m.eye = in.eye;
    push_markers(overlay, m, &memo, in.index);
    push_selection_highlights(overlay, *in.index, in.checks, selection, in.last_click ? *in.last_click : kNoHit,
                              in.hover ? *in.hover : kNoHit);
    return collider_upkeep(colliders, visibility, in.index, *in.options, selected, in.eye, services);
}

ColliderUpkeepServices gpu_collider_services(const render::Gpu& gpu, RepaintHandle repaint) {
    ColliderUpkeepServices s;
    s.make_buffer = [&gpu](const std::vector<render::OverlayVertex>& list,
                           bool triangles) -> std::shared_ptr<const render::OverlayBuffer> {
        auto b = render::overlay_vertex_buffer(gpu, std::span<const std::vector<render::OverlayVertex>>(&list, 1),
                                               triangles);
        if (!b) return nullptr;
        return std::make_shared<const render::OverlayBuffer>(std::move(*b));
    };
    s.repaint = std::move(repaint);
    return s;
}

}  // namespace zemt::app::view
