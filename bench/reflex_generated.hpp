#pragma once
// What the Reflex benchmarks generate alike: the mip chain of a block
// texture filled with xorshift noise, so that the decoder meets every
// block mode.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zemt-bake/tests/reflex_maps.hpp"

namespace reflexbench {

inline std::vector<reflextest::Bytes> block_chain(std::uint32_t block_bytes, std::uint32_t seed, std::uint32_t side,
                                                  std::uint32_t mips) {
    std::vector<reflextest::Bytes> out;
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint32_t m = 0; m < mips; ++m) {
        const std::uint32_t s = std::max(side >> m, 1u);
        reflextest::Bytes mip(std::size_t{(s + 3) / 4} * ((s + 3) / 4) * block_bytes);
        for (std::byte& b : mip) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = std::byte(x & 0xFF);
        }
        out.push_back(std::move(mip));
    }
    return out;
}

}  // namespace reflexbench
