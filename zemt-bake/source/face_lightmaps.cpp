#include "zemt-bake/source/face_lightmaps.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>

namespace zemt::bake::source {

float ldr_page_channel(float c) {
    const float x = std::min(c, 3.9951f);
    const float y = std::min(std::pow(x, 1.0f / 2.2f) * 0.5f, 1.0f);
    const float byte = std::clamp(std::round(y * 255.0f), 0.0f, 255.0f);
    const float z = byte / 255.0f;
    const float linear = z <= 0.04045f ? z / 12.92f : std::pow((z + 0.055f) / 1.055f, 2.4f);
    return linear * 4.594793f;
}

namespace {

// A sample channel through the 8-bit page for every (byte, exponent) pair:
// the same float expressions as the loop below, computed once.
const std::array<float, 256 * 256>& ldr_channel_table() {
    static const auto table = [] {
        auto t = std::make_unique<std::array<float, 256 * 256>>();
        for (int e = -128; e < 128; ++e) {
            const float scale = std::ldexp(1.0f, e);
            for (int b = 0; b < 256; ++b)
                (*t)[static_cast<std::size_t>(e + 128) * 256 + static_cast<std::size_t>(b)] =
                    ldr_page_channel(static_cast<float>(b) * scale / 255.0f);
        }
        return t;
    }();
    return *table;
}

}  // namespace

std::optional<std::vector<std::array<float, 3>>> face_lightmap_samples(std::span<const std::byte> lump,
                                                                       std::int32_t light_offset,
                                                                       std::array<std::int32_t, 2> luxels_minus_one,
                                                                       std::uint32_t style, bool hdr) {
    if (light_offset < 0) return std::nullopt;
    // Sides of at least 1 luxel; 1025 or more gives nothing.
    const std::int64_t w = std::max<std::int64_t>(std::int64_t{luxels_minus_one[0]} + 1, 1);
    const std::int64_t h = std::max<std::int64_t>(std::int64_t{luxels_minus_one[1]} + 1, 1);
    if (w >= 1025 || h >= 1025) return std::nullopt;
    const std::uint64_t block = static_cast<std::uint64_t>(w * h) * 4;
    // style < 2^32 and block < 2^23: the products fit in 64 bits.
    const std::uint64_t start = static_cast<std::uint64_t>(light_offset) + std::uint64_t{style} * block;
    if (start > lump.size() || block > lump.size() - start) return std::nullopt;
    std::vector<std::array<float, 3>> out;
    out.reserve(static_cast<std::size_t>(w * h));
    const std::byte* p = lump.data() + start;
    if (!hdr) {
        const auto& table = ldr_channel_table();
        for (std::int64_t i = 0; i < w * h; ++i, p += 4) {
            const std::size_t row = static_cast<std::size_t>(static_cast<std::int8_t>(p[3]) + 128) * 256;
            out.push_back({table[row + std::to_integer<std::uint8_t>(p[0])], table[row + std::to_integer<std::uint8_t>(p[1])],
                           table[row + std::to_integer<std::uint8_t>(p[2])]});
        }
        return out;
    }
    for (std::int64_t i = 0; i < w * h; ++i, p += 4) {
        const float scale = std::ldexp(1.0f, static_cast<std::int8_t>(p[3]));
        std::array<float, 3> c;
        for (int k = 0; k < 3; ++k) {
            c[k] = static_cast<float>(std::to_integer<std::uint8_t>(p[k])) * scale / 255.0f;
            if (!hdr) c[k] = ldr_page_channel(c[k]);
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace zemt::bake::source
