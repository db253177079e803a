#pragma once
// The generated OpenArena-sized level the frame and stills benchmarks draw:
// 300,000 small triangles filling a 100-degree view from the origin, 200
// textures, a 2048 x 2048 lightmap atlas in gamma space (as OpenArena's
// levels), and its lighting profile. The textures take one of two forms:
//   Textures::Bc7   512 x 512 BC7 with every mip, as the level upload's own
//                   benchmark and baked OpenArena levels have them; a device
//                   without BPTC gets them decoded to RGBA8, every mip kept.
//   Textures::Rgba8 64 x 64 RGBA8 images holding their mips; a one-layer RGBA8
//                   image uploads its first level only, so these textures
//                   have one mip level on every device.

#include <algorithm>
#include <cstdint>
#include <string>

#include "zemt/bc/image.hpp"
#include "zemt/level/level.hpp"

namespace framesbench {

using namespace zemt;

constexpr uint32_t kTextures = 200;
constexpr uint32_t kSide = 64;
constexpr uint32_t kBc7Side = 512;
constexpr uint8_t kBc7Mips = 10;
constexpr uint32_t kAtlas = 2048;
// 300,000 triangles: a grid of 500 x 300 quads facing the camera.
constexpr uint32_t kColumns = 500, kRows = 300;

inline Image rgba_image(uint32_t side, uint8_t mips, uint32_t seed, ColorSpace space) {
    Image img;
    img.width = img.height = side;
    img.encoding = ImageEncoding::Rgba8;
    img.color = space;
    img.mips = mips;
    img.layers = 1;
    uint32_t x = 0x9E3779B9u ^ seed;
    for (uint32_t level = 0, s = side; level < mips; ++level, s = std::max<uint32_t>(s / 2, 1))
        for (uint32_t i = 0; i < s * s; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            img.bytes.push_back(std::byte(x));
            img.bytes.push_back(std::byte(x >> 8));
            img.bytes.push_back(std::byte(x >> 16));
            img.bytes.push_back(std::byte{255});
        }
    return img;
}

enum class Textures { Rgba8, Bc7 };

// BC7 blocks of noise: every mode the bytes happen to name, as the upload
// benchmark's level.
inline Image bc7_image(uint32_t side, uint8_t mips, uint32_t seed) {
    Image img;
    img.width = img.height = side;
    img.encoding = ImageEncoding::Bc7;
    img.color = ColorSpace::Srgb;
    img.mips = mips;
    img.layers = 1;
    img.bytes.resize(static_cast<size_t>(bc::image_byte_size(img).value_or(0)));
    uint32_t x = 0x9E3779B9u ^ seed;
    for (auto& b : img.bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = std::byte(x);
    }
    return img;
}

inline Level generated_level(Textures form = Textures::Rgba8) {
    Level l;
    l.name() = "frames bench";
    l.meta().kind = MapKind::Q3;
    // The grid spans 2000 x 1200 units at z = -1000, filling a 100-degree view.
    const float w = 2600.0f / kColumns, h = 1560.0f / kRows;
    for (uint32_t r = 0; r <= kRows; ++r)
        for (uint32_t c = 0; c <= kColumns; ++c) {
            Vertex v{};
            v.pos = {-1300.0f + c * w, -780.0f + r * h, -1000.0f};
            v.normal = {0, 0, 1};
            v.uv = {c * 0.25f, r * 0.25f};
            v.lm_uv = {float(c) / kColumns, float(r) / kRows};
            v.color = {255, 255, 255, 255};
            l.geometry.vertices.push_back(v);
        }
    for (uint32_t m = 0; m < kTextures; ++m) {
        Material mat;
        mat.name = "textures/bench/" + std::to_string(m);
        mat.texture = m;
        l.geometry.materials.push_back(mat);
        l.textures.push_back(form == Textures::Bc7 ? bc7_image(kBc7Side, kBc7Mips, m)
                                                   : rgba_image(kSide, 7, m, ColorSpace::Srgb));
    }
    // One batch per row and a half: materials change along the grid.
    const uint32_t stride = kColumns + 1;
    for (uint32_t r = 0; r < kRows; ++r) {
        for (uint32_t c = 0; c < kColumns; ++c) {
            const uint32_t a = r * stride + c;
            for (uint32_t i : {a, a + 1, a + stride + 1, a, a + stride + 1, a + stride})
                l.geometry.indices.push_back(i);
        }
        for (uint32_t half = 0; half < 2; ++half) {
            Batch b;
            b.material = (r * 2 + half) % kTextures;
            b.first_index = (r * kColumns + half * (kColumns / 2)) * 6;
            b.index_count = (kColumns / 2) * 6;
            l.geometry.batches.push_back(b);
        }
    }
    Lightmap lm;
    lm.color = rgba_image(kAtlas, 1, 7, ColorSpace::Srgb);
    lm.gain = 1;
    lm.encoding = LightmapEncoding::Gamma8;
    l.lightmaps.push_back(std::move(lm));
    return l;
}

// A floor seen from eye height, as the view's camera stands at a spawn: 16000
// units square in the plane y = 0 around the origin, 64 x 64 quads, one
// two-sided material with a 64 x 64 BC7 texture of every mip repeating every
// 64 units, no lightmap. Towards the horizon a pixel covers ever more texels.
inline Level floor_level() {
    Level l;
    l.name() = "floor bench";
    l.meta().kind = MapKind::Q3;
    constexpr uint32_t n = 64;
    constexpr float half = 8000.0f, step = 2 * half / n;
    for (uint32_t r = 0; r <= n; ++r)
        for (uint32_t c = 0; c <= n; ++c) {
            Vertex v{};
            v.pos = {-half + c * step, 0.0f, -half + r * step};
            v.normal = {0, 1, 0};
            v.uv = {v.pos.x / 64.0f, v.pos.z / 64.0f};
            v.color = {255, 255, 255, 255};
            l.geometry.vertices.push_back(v);
        }
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t c = 0; c < n; ++c) {
            const uint32_t a = r * (n + 1) + c;
            for (uint32_t i : {a, a + n + 2, a + 1, a, a + n + 1, a + n + 2}) l.geometry.indices.push_back(i);
        }
    Material mat;
    mat.name = "textures/bench/floor";
    mat.texture = 0;
    mat.kind.two_sided = true;
    l.geometry.materials.push_back(mat);
    l.textures.push_back(bc7_image(64, 7, 3));
    Batch b;
    b.material = 0;
    b.first_index = 0;
    b.index_count = uint32_t(l.geometry.indices.size());
    l.geometry.batches.push_back(b);
    return l;
}

// The level's one lighting profile: the lightmap at scale 1.
inline Lighting generated_lighting() {
    Lighting lighting;
    LightingProfile p;
    p.name = "bench";
    p.lightmap = 0;
    p.lightmap_scale = {1, 1, 1};
    lighting.profiles.push_back(p);
    return lighting;
}

}  // namespace framesbench
