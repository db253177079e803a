#pragma once
// A level of one triangle and many 2048 x 2048 RGBA8 textures whose bytes
// compress enough to keep the writer's own work modest: 16 MiB a texture.

#include <cstddef>
#include <cstdint>

#include "zemt/level/level.hpp"

namespace benchlevel {

inline constexpr std::int64_t kTextureBytes = std::int64_t{2048} * 2048 * 4;

inline zemt::Level big_texture_level(int textures, std::uint32_t seed) {
    zemt::Level l;
    l.sim.name = "big";
    l.geometry.vertices.resize(3);
    l.geometry.indices = {0, 1, 2};
    l.geometry.materials.resize(1);
    zemt::Batch b;
    b.index_count = 3;
    l.geometry.batches.push_back(b);
    for (int t = 0; t < textures; ++t) {
        zemt::Image img;
        img.width = 2048;
        img.height = 2048;
        img.encoding = zemt::ImageEncoding::Rgba8;
        img.mips = 1;
        img.layers = 1;
        img.bytes.resize(static_cast<std::size_t>(kTextureBytes));
        std::uint32_t x = seed + static_cast<std::uint32_t>(t);
        for (std::size_t i = 0; i < img.bytes.size(); i += 4) {
            x = x * 1664525u + 1013904223u;
            img.bytes[i] = static_cast<std::byte>(x >> 24);
            img.bytes[i + 1] = static_cast<std::byte>(i >> 10);
            img.bytes[i + 2] = static_cast<std::byte>(t);
            img.bytes[i + 3] = std::byte{255};
        }
        l.textures.push_back(std::move(img));
    }
    return l;
}

}  // namespace benchlevel
