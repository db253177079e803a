#pragma once
// Helpers of the frame tests: the shared windowless GPU, a renderer on it, an
// RGBA8 colour target, pixel access and the comparison of a frame with a
// reference image.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "zemt-render/frame.hpp"
#include "zemt-render/overlay.hpp"
#include "zemt-render/programs.hpp"
#include "zemt-render/renderer.hpp"

namespace zemt::render::ftest {

inline const Gpu& test_gpu() {
    const auto& cell = shared_gpu();
    if (!cell) throw std::runtime_error("no GPU: " + cell.error());
    return *cell;
}

inline Renderer make_renderer() { return Renderer(test_gpu()); }
// A renderer whose material sampler filters as a hardware device's does
// (anisotropy 8, which a software device turns off): the reference images
// of the view modes were drawn so.
inline Renderer make_hardware_sampling_renderer() {
    Renderer r(test_gpu());
    auto use = r.gpu.use();
    glSamplerParameterf(r.samplers[kMaterialSampler]->name(), GL_TEXTURE_MAX_ANISOTROPY, kMaterialAnisotropy);
    return r;
}

// An RGBA8 texture of the given size, as the 3D view and the stills give render_frame.
struct Target {
    GlObject texture;
    uint32_t width = 0, height = 0;
    Target(const Gpu& gpu, uint32_t w, uint32_t h) : width(w), height(h) {
        auto use = gpu.use();
        texture = make_gl_object(gpu, GlKind::Texture, "test target", GL_TEXTURE_2D);
        glTextureStorage2D(texture.name(), 1, GL_RGBA8, GLsizei(w), GLsizei(h));
    }
    GLuint name() const { return texture.name(); }
};

struct Image8 {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows from the top
    std::array<int, 3> at(uint32_t x, uint32_t y) const {
        const size_t i = (size_t(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    bool uniform() const {
        for (size_t i = 4; i < rgba.size(); ++i)
            if (rgba[i] != rgba[i % 4]) return false;
        return true;
    }
};

inline Image8 read_image(Renderer& r, const Target& t) {
    return {t.width, t.height, read_target(r, t.name(), t.width, t.height)};
}

// Pixels of two images with any channel further apart than `threshold`.
inline size_t pixels_beyond(const Image8& a, const Image8& b, int threshold) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > threshold) {
                ++n;
                break;
            }
    return n;
}

inline std::string rgb_text(std::array<int, 3> c) {
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

// Every channel within `tolerance`.
inline ::testing::AssertionResult near_rgb(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 2) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(got[c] - want[c]) > tolerance)
            return ::testing::AssertionFailure() << rgb_text(got) << " is not within " << tolerance << " of "
                                                 << rgb_text(want);
    return ::testing::AssertionSuccess();
}

// Compares a frame with the reference PNG of that name kept beside the tests
// (per channel within 3, at most 0.5 % of the pixels beyond). A failing run
// writes the frame and a difference image into the build tree. With
// ZEMT_RENDER_WRITE_REFERENCES set the frame becomes the reference instead.
::testing::AssertionResult matches_reference(const Image8& image, const std::string& name);

}  // namespace zemt::render::ftest
