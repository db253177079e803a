#pragma once
// Saturating arithmetic for sizes and offsets read from files: a sum or
// product past the largest value stays there, so a later bounds test fails
// instead of passing on a wrapped figure.

#include <cstdint>
#include <limits>

namespace platform {

constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    return a > max - b ? max : a + b;
}

constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    return (b != 0 && a > max / b) ? max : a * b;
}

}  // namespace platform
