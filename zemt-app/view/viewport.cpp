// The viewport texture and the view's frame render.

#include "zemt-app/view/viewport.hpp"

#include <cmath>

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
    render::draw_overlay(*in.renderer, in.scene, in.options, {}, in.overlay ? *in.overlay : kEmpty, in.wire,
                         t.texture.name());
    render::submit_frame(*in.renderer);
    if (measured) render::read_exposure(*in.renderer, *in.scene);
    return t.id();
}

}  // namespace zemt::app::view
