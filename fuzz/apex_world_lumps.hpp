#pragma once
// The fuzz input of the Apex world meshes (and, with their own lump list,
// of the world's collision tree): an options byte (model index in
// bits 0-1, keep ground cover in bit 2), the lengths of the mesh lumps as
// u16 in kWorldFuzzLumps order, then their bytes one after another (the
// last ones cut short when the input ends).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zemt-bake/apex/rbsp.hpp"

namespace zemt::fuzz {

inline constexpr std::array<std::uint8_t, 12> kWorldFuzzLumps = {2, 3, 14, 15, 30, 71, 72, 73, 74, 79, 80, 82};

// The lumps of the world's collision tree, in the same input form.
inline constexpr std::array<std::uint8_t, 6> kCollisionFuzzLumps = {14, 18, 3, 20, 19, 16};
// The lighting lumps (lightmap headers and texels, probe records and
// references), the entity text as lump 0, and the game lump.
inline constexpr std::array<std::uint8_t, 6> kLightingFuzzLumps = {83, 98, 101, 104, 0, 35};

inline bake::apex::RbspHeader decode_lumps_input(std::span<const std::byte> b, std::span<const std::uint8_t> lumps) {
    bake::apex::RbspHeader h;
    const std::size_t table = 1 + 2 * lumps.size();
    if (b.size() < table) return h;
    std::size_t at = table;
    for (std::size_t i = 0; i < lumps.size(); ++i) {
        const std::size_t len = std::size_t(b[1 + 2 * i]) | std::size_t(b[2 + 2 * i]) << 8;
        const std::size_t take = std::min(len, b.size() - at);
        h.lumps[lumps[i]].assign(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + take));
        at += take;
    }
    return h;
}
inline bake::apex::RbspHeader decode_world_input(std::span<const std::byte> b) {
    return decode_lumps_input(b, kWorldFuzzLumps);
}

inline std::vector<std::byte> encode_lumps_input(const bake::apex::RbspHeader& h, std::uint8_t options,
                                                 std::span<const std::uint8_t> lumps) {
    std::vector<std::byte> out{std::byte{options}};
    std::vector<std::byte> body;
    for (std::uint8_t lump : lumps) {
        auto it = h.lumps.find(lump);
        const std::size_t len = it == h.lumps.end() ? 0 : std::min<std::size_t>(it->second.size(), 0xFFFF);
        out.push_back(std::byte(len & 0xFF));
        out.push_back(std::byte(len >> 8));
        if (len) body.insert(body.end(), it->second.begin(), it->second.begin() + std::ptrdiff_t(len));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
inline std::vector<std::byte> encode_world_input(const bake::apex::RbspHeader& h, std::uint8_t options) {
    return encode_lumps_input(h, options, kWorldFuzzLumps);
}

}  // namespace zemt::fuzz
