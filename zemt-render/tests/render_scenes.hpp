#pragma once
// Hand-made levels for the frame tests: solid-colour textures and faces of
// quads, uploaded through the renderer's own upload.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zemt-render/scene.hpp"
#include "zemt-render/tests/render_mirror.hpp"

namespace zemt::render::ftest {

using Rgba8 = std::array<uint8_t, 4>;

// A 4 x 4 image of one colour, RGBA8.
inline Image solid_image(Rgba8 c, ColorSpace space = ColorSpace::Srgb, uint8_t layers = 1) {
    Image img;
    img.width = 4;
    img.height = 4;
    img.encoding = ImageEncoding::Rgba8;
    img.color = space;
    img.mips = 1;
    img.layers = layers;
    img.bytes.resize(size_t(64) * layers);
    for (size_t i = 0; i < img.bytes.size(); i += 4)
        for (int k = 0; k < 4; ++k) img.bytes[i + k] = std::byte(c[k]);
    return img;
}

// What the world program reads of a texel of an sRGB texture.
inline mirror::C3 decoded(Rgba8 c) { return mirror::srgb_decode(mirror::from_bytes(c[0], c[1], c[2])); }

// A material drawing texture `texture`, opaque, one-sided, writing depth.
inline Material flat_material(uint32_t texture) {
    Material m;
    m.name = "flat";
    m.texture = texture;
    return m;
}

// Adds a texture and a material drawing it; returns the material's index.
inline uint32_t add_material(Level& l, Rgba8 colour, Material m = {}) {
    l.textures.push_back(solid_image(colour));
    if (m.name.empty()) m.name = "m";
    m.texture = uint32_t(l.textures.size() - 1);
    l.geometry.materials.push_back(std::move(m));
    return uint32_t(l.geometry.materials.size() - 1);
}

// A square face of half-size `half` centred on c, facing along n (counter-
// clockwise seen from that side), as one batch of material `material`.
// With `varied`, the vertices carry four distinct colours and alphas and the
// lightmap coordinates span the face twice over.
inline void add_face(Level& l, mirror::C3 c, mirror::C3 n, float half, uint32_t material, uint8_t alpha = 255,
                     bool varied = false) {
    const mirror::C3 v = std::fabs(n[1]) > 0.5f ? mirror::C3{0, 0, 1} : mirror::C3{0, 1, 0};
    const mirror::C3 u = {v[1] * n[2] - v[2] * n[1], v[2] * n[0] - v[0] * n[2], v[0] * n[1] - v[1] * n[0]};
    const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
    const uint32_t base = uint32_t(l.geometry.vertices.size());
    for (int i = 0; i < 4; ++i) {
        Vertex vx{};
        float p[3];
        for (int k = 0; k < 3; ++k) p[k] = c[k] + (u[k] * su[i] + v[k] * sv[i]) * half;
        vx.pos = {p[0], p[1], p[2]};
        vx.normal = {n[0], n[1], n[2]};
        vx.uv = {su[i] * 0.5f + 0.5f, sv[i] * 0.5f + 0.5f};
        vx.lm_uv = varied ? Vec2{su[i] + 1, sv[i] + 1} : Vec2{0.5f, 0.5f};
        static constexpr std::array<std::array<uint8_t, 4>, 4> corners = {
            {{255, 90, 90, 255}, {90, 255, 90, 170}, {90, 90, 255, 0}, {255, 255, 90, 90}}};
        vx.color = varied ? corners[i] : std::array<uint8_t, 4>{255, 255, 255, alpha};
        l.geometry.vertices.push_back(vx);
    }
    Batch b;
    b.material = material;
    b.first_index = uint32_t(l.geometry.indices.size());
    b.index_count = 6;
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) l.geometry.indices.push_back(base + i);
    l.geometry.batches.push_back(b);
}

// A profile without fog, lit by nothing but what the caller sets.
inline LightingProfile plain_profile() {
    LightingProfile p;
    p.name = "test";
    p.lightmap_scale = {1, 1, 1};
    p.light_scale = 1;
    p.fog_density = 0;
    p.fog_mode = FogMode::Exp;
    return p;
}

inline Lighting lighting_of(LightingProfile p) {
    Lighting l;
    l.profiles.push_back(std::move(p));
    return l;
}

// The pixel a world point lands on.
inline std::array<uint32_t, 2> pixel_of(const Frame& f, uint32_t w, uint32_t h, mirror::C3 p) {
    const auto c = mat4_mul(f.view_proj, {p[0], p[1], p[2], 1});
    const double x = (double(c[0]) / c[3] + 1) / 2 * w, y = (1 - double(c[1]) / c[3]) / 2 * h;
    return {uint32_t(std::clamp(x, 0.0, double(w - 1))), uint32_t(std::clamp(y, 0.0, double(h - 1)))};
}

}  // namespace zemt::render::ftest
