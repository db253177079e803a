// The pieces both Star Wars Battlefront II benchmarks generate their maps
// from: a xorshift stream, noise bytes from it and 256 x 256 DXT textures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/tests/swbf2_install_writer.hpp"

namespace swbf2bench {

using swbf2test::Buf;

// Where a generated texture's level 0 lies in common.lvl, and its block format.
struct TextureLevel {
    std::size_t offset;
    bool bc3;
};

inline std::uint32_t next(std::uint32_t& x) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
}

inline Buf noise(std::size_t n, std::uint32_t& x) {
    Buf b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::byte(next(x) & 0xFF);
    return b;
}

// A 256 x 256 DXT1 (even i) or DXT5 (odd i) texture with its full chain of levels.
inline Buf texture(int i, std::uint32_t& x) {
    const bool bc3 = i % 2 == 1;
    std::vector<Buf> levels;
    for (std::uint32_t side = 256; side >= 1; side /= 2) {
        const std::size_t blocks = std::size_t((side + 3) / 4) * ((side + 3) / 4);
        levels.push_back(noise(blocks * (bc3 ? 16 : 8), x));
    }
    return swbf2test::texture_chunk("tex" + std::to_string(i),
                                    {{swbf2test::four(bc3 ? "DXT5" : "DXT1"), 256, 256, 1, {levels}}});
}

}  // namespace swbf2bench
