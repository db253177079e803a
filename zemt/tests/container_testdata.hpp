#pragma once
// Generated contents for the container tests: incompressible noise and
// level-like data (float geometry with some noise mixed in).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zemt::testdata {

inline std::vector<std::byte> noise(std::size_t n, std::uint64_t seed = 1) {
    std::vector<std::byte> v(n);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(v.data() + i, &x, 8);
    }
    for (; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v[i] = static_cast<std::byte>(x);
    }
    return v;
}

// Vertices on a grid (positions, normals, uvs as floats) with a noisy block
// every so often: compresses, but not trivially.
inline std::vector<std::byte> level_like(std::size_t n, std::uint64_t seed = 7) {
    std::vector<std::byte> v(n);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    std::size_t i = 0;
    std::uint32_t k = 0;
    while (i < n) {
        float f[13];
        const float gx = static_cast<float>(k % 512) * 16.0f, gy = static_cast<float>(k / 512 % 512) * 16.0f;
        f[0] = gx; f[1] = gy; f[2] = static_cast<float>((k * 7) % 64);
        f[3] = 0.0f; f[4] = 0.0f; f[5] = 1.0f;
        f[6] = gx / 1024.0f; f[7] = gy / 1024.0f;
        f[8] = 0.5f; f[9] = 0.25f;
        x ^= x << 13; x ^= x >> 7; x ^= x << 17;
        std::uint32_t r = static_cast<std::uint32_t>(x);
        std::memcpy(&f[10], &r, 4);
        f[11] = 1.0f; f[12] = static_cast<float>(k & 3);
        const std::size_t take = std::min(sizeof f, n - i);
        std::memcpy(v.data() + i, f, take);
        i += take;
        ++k;
    }
    return v;
}

}  // namespace zemt::testdata
