#pragma once
// Seeds of the Halo 2 cache fuzz target.

#include <string>
#include <vector>

#include "fuzz/seeds_apex.hpp"
#include "zemt-bake/halo2/layouts.hpp"

namespace zemt::fuzz {

// A cache whose tags reach every record reader (stored whole, in zlib
// chunks and in mixed chunks) and the synthetic install's caches.
std::vector<Seed> halo2_cache_seeds(std::vector<std::string>& problems);

// The bitmap elements fuzz_halo2_textures loads from its input: a texel and
// two block formats, a cube, and offsets with their top bits set.
inline std::vector<bake::halo2::BitmapData> halo2_textures_elements() {
    const auto e = [](std::uint16_t w, std::uint16_t h, std::uint16_t format, std::uint16_t mipmaps,
                      std::uint16_t kind, std::uint32_t offset) {
        bake::halo2::BitmapData d;
        d.width = w, d.height = h, d.format = format, d.mipmaps = mipmaps, d.kind = kind, d.data_offset = offset;
        return d;
    };
    return {e(16, 16, 11, 4, 0, 0),             // A8R8G8B8
            e(64, 64, 14, 6, 0, 0x40000000),    // DXT1
            e(32, 32, 16, 5, 2, 0x80000000),    // a DXT5 cube
            e(8, 8, 6, 3, 0, 0xC0000000),       // R5G6B5
            e(16, 16, 0, 0, 0, 8)};             // A8, after 8 bytes
}

// textures.dat files of the elements' textures, in raw and zlib segments.
std::vector<Seed> halo2_textures_seeds(std::vector<std::string>& problems);

}  // namespace zemt::fuzz
