#include "zemt-app/ui/picture.hpp"

#include <algorithm>

#include "zemt-app/view/level_index.hpp"

namespace zemt::app::ui {

std::optional<Picture> picture_to_image(std::string_view name, const Image& image) {
    auto decoded = view::decode_image_rgba(image);
    if (!decoded) return std::nullopt;
    Picture p;
    p.name = std::string(name);
    p.width = decoded->width;
    p.height = decoded->height;
    p.rgba = std::move(decoded->rgba);
    return p;
}

RgbaPixels reduce_to_fit(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
    RgbaPixels out;
    max_side = std::max<std::uint32_t>(max_side, 1);
    const std::uint32_t longest = std::max(width, height);
    if (longest <= max_side) {
        out.width = width;
        out.height = height;
        out.rgba.assign(rgba, rgba + std::uint64_t{width} * height * 4);
        return out;
    }
    const double scale = static_cast<double>(max_side) / longest;
    out.width = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(width * scale), 1, max_side);
    out.height = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(height * scale), 1, max_side);
    out.rgba.resize(std::uint64_t{out.width} * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint64_t y0 = std::uint64_t{y} * height / out.height;
        const std::uint64_t y1 = std::max(y0 + 1, std::uint64_t{y + 1} * height / out.height);
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::uint64_t x0 = std::uint64_t{x} * width / out.width;
            const std::uint64_t x1 = std::max(x0 + 1, std::uint64_t{x + 1} * width / out.width);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::uint64_t sy = y0; sy < y1; ++sy)
                for (std::uint64_t sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += rgba[(sy * width + sx) * 4 + static_cast<unsigned>(c)];
            const std::uint64_t n = (y1 - y0) * (x1 - x0);
            for (int c = 0; c < 4; ++c)
                out.rgba[(std::uint64_t{y} * out.width + x) * 4 + static_cast<unsigned>(c)] =
                    static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

void make_picture_texture(const render::Gpu& gpu, Picture& picture) {
    if (picture.texture || picture.rgba.empty()) return;
    const std::uint32_t max_side = gpu.caps.max_texture_dim ? gpu.caps.max_texture_dim : 16384;
    RgbaPixels px = reduce_to_fit(picture.rgba.data(), static_cast<std::uint32_t>(picture.width),
                                  static_cast<std::uint32_t>(picture.height), max_side);
    auto scope = gpu.use();
    picture.texture = render::make_gl_object(gpu, render::GlKind::Texture, picture.name, GL_TEXTURE_2D);
    const GLuint t = picture.texture.name();
    glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(t, GL_TEXTURE_MAX_LEVEL, 0);
    glTextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureStorage2D(t, 1, GL_RGBA8, static_cast<GLsizei>(px.width), static_cast<GLsizei>(px.height));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTextureSubImage2D(t, 0, 0, 0, static_cast<GLsizei>(px.width), static_cast<GLsizei>(px.height), GL_RGBA,
                        GL_UNSIGNED_BYTE, px.rgba.data());
    picture.rgba.clear();
    picture.rgba.shrink_to_fit();
}

}  // namespace zemt::app::ui
