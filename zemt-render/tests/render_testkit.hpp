#pragma once
// Helpers of the renderer's tests: the GPU's error records of a test, and
// texture read-back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.hpp"
#include "zemt-render/gpu.hpp"
#include "zemt-render/renderer.hpp"

namespace zemt::render::rtest {

// Collects, while it lives, the error-level records logged under the GPU's
// target, and every other record apart.
class GpuLogCapture {
public:
    GpuLogCapture() {
        platform::log::set_sink([this](platform::log::Level level, std::string_view target, std::string_view text) {
            std::lock_guard lock(mu_);
            if (level == platform::log::Level::Error && target == kGpuLogTarget) errors_.emplace_back(text);
            else other_.push_back(std::string(target) + " " + std::string(text));
        });
    }
    ~GpuLogCapture() { platform::log::set_sink(nullptr); }
    GpuLogCapture(const GpuLogCapture&) = delete;
    GpuLogCapture& operator=(const GpuLogCapture&) = delete;

    std::vector<std::string> errors() const {
        std::lock_guard lock(mu_);
        return errors_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> errors_;
    std::vector<std::string> other_;
};

// GL queries of a texture (inside the Gpu's scope).
inline GLint tex_param(const TextureRef& t, GLenum what) {
    GLint v = 0;
    glGetTextureParameteriv(t->name(), what, &v);
    return v;
}
inline GLint level_param(const TextureRef& t, GLint level, GLenum what) {
    GLint v = 0;
    glGetTextureLevelParameteriv(t->name(), level, what, &v);
    return v;
}
// The blocks of one level of a compressed texture.
inline std::vector<std::byte> read_compressed(const TextureRef& t, GLint level) {
    const GLint size = level_param(t, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE);
    std::vector<std::byte> out(static_cast<std::size_t>(size));
    glGetCompressedTextureImage(t->name(), level, size, out.data());
    return out;
}
// One level as RGBA8 texels, every layer.
inline std::vector<std::uint8_t> read_rgba8(const TextureRef& t, GLint level) {
    const auto w = level_param(t, level, GL_TEXTURE_WIDTH), h = level_param(t, level, GL_TEXTURE_HEIGHT);
    const auto d = std::max(1, level_param(t, level, GL_TEXTURE_DEPTH)) * (t->target == GL_TEXTURE_CUBE_MAP ? 6 : 1);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h * d * 4));
    glGetTextureImage(t->name(), level, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.size()), out.data());
    return out;
}

}  // namespace zemt::render::rtest
