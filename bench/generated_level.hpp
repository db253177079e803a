#pragma once
// The level benchmark's generated level: about `mib` MiB unpacked (1024: 2
// million vertices, 256 MiB of BC1 textures, a sim of mesh colliders of about
// 480 MB and an extension section of about 160 MB), the same bytes on every run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zemt/level/level.hpp"

namespace benchlevel {

using namespace zemt;

inline constexpr std::size_t kGeneratedMiB = 1024 * 1024;

inline std::uint64_t xorshift(std::uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// A BC1 2048x2048 texture (2 MiB): blocks from a small set of endpoint pairs
// with noisy indices, as baked textures look to a compressor.
inline Image bc1_texture(std::uint64_t seed) {
    Image img;
    img.width = 2048;
    img.height = 2048;
    img.encoding = ImageEncoding::Bc1;
    img.mips = 1;
    img.layers = 1;
    img.bytes.resize(2 * kGeneratedMiB);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < img.bytes.size(); i += 8) {
        std::uint64_t r = xorshift(x);
        std::uint32_t ends = static_cast<std::uint32_t>(0x7BEF0000u | ((r >> 40) & 0x1F));
        std::uint32_t idx = static_cast<std::uint32_t>(r) & static_cast<std::uint32_t>(r >> 20);
        std::memcpy(img.bytes.data() + i, &ends, 4);
        std::memcpy(img.bytes.data() + i + 4, &idx, 4);
    }
    return img;
}

inline Level make_level(std::size_t mib) {
    const double s = static_cast<double>(mib) / 1024.0;
    Level l;
    l.sim.name = "generated";
    l.sim.meta.title = "Generated";
    std::uint64_t x = 12345;

    // Geometry: 2 million vertices at full size, three indices each.
    const std::size_t verts = static_cast<std::size_t>(2'000'000 * s);
    l.geometry.vertices.resize(verts);
    for (std::size_t i = 0; i < verts; ++i) {
        Vertex& v = l.geometry.vertices[i];
        v.pos = {static_cast<float>(i % 1024) * 8.0f, static_cast<float>((i / 1024) % 1024) * 8.0f,
                 static_cast<float>(xorshift(x) % 512) * 0.25f};
        v.normal = {0, 1, 0};
        v.uv = {v.pos.x / 2048.0f, v.pos.y / 2048.0f};
        v.lm_uv = {v.uv.x * 0.5f, v.uv.y * 0.5f};
        v.color = {255, 255, 255, 255};
    }
    l.geometry.indices.resize(verts * 3);
    for (std::size_t i = 0; i < l.geometry.indices.size(); ++i)
        l.geometry.indices[i] = static_cast<std::uint32_t>((i / 3 + i % 3) % (verts ? verts : 1));
    l.geometry.materials.resize(1);
    Batch b;
    b.index_count = static_cast<std::uint32_t>(l.geometry.indices.size());
    l.geometry.batches.push_back(b);

    // 256 MiB of BC1 textures at full size.
    const std::size_t textures = std::max<std::size_t>(1, static_cast<std::size_t>(128 * s));
    for (std::size_t i = 0; i < textures; ++i) l.textures.push_back(bc1_texture(i));

    // A sim of mesh colliders: about 480 MB at full size.
    const std::size_t colliders = std::max<std::size_t>(1, static_cast<std::size_t>(2000 * s));
    for (std::size_t c = 0; c < colliders; ++c) {
        Mesh m;
        m.vertices.resize(10'000);
        for (std::size_t i = 0; i < m.vertices.size(); ++i)
            m.vertices[i] = {static_cast<float>(c * 64 + i % 100), static_cast<float>(i / 100),
                             static_cast<float>(xorshift(x) % 64)};
        m.indices.resize(30'000);
        for (std::size_t i = 0; i < m.indices.size(); ++i) m.indices[i] = static_cast<std::uint32_t>((i / 3 + i % 3) % 10'000);
        Collider col;
        col.shape = std::move(m);
        col.lo = {static_cast<float>(c * 64), 0, 0};
        col.hi = {static_cast<float>(c * 64 + 100), 100, 64};
        l.sim.colliders.push_back(std::move(col));
    }

    // An extension section fills the rest: about 160 MB at full size.
    Bytes extra(static_cast<std::size_t>(160.0 * s * kGeneratedMiB));
    for (std::size_t i = 0; i + 8 <= extra.size(); i += 8) {
        std::uint64_t r = xorshift(x) & 0x0F0F0F0F0F0F0F0Full;
        std::memcpy(extra.data() + i, &r, 8);
    }
    l.extensions.push_back(ExtensionSection{"bench.extra", std::move(extra), 0, true});
    return l;
}

}  // namespace benchlevel
