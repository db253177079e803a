#pragma once
// Saturating arithmetic for sizes and offsets read from files: a sum or
// product past the largest value stays there, so a later bounds test fails
// instead of passing on a wrapped figure.

#include <cmath>
#include <concepts>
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

// A float as an integer of type I, the fraction dropped (toward zero): a
// value past I's range gives its nearest end, NaN gives 0. The one way game
// data's floats become integers (a plain cast of NaN or an out-of-range
// value is undefined); round or floor first where a rule asks for it.
template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F v) {
    if (std::isnan(v)) return 0;
    // The largest value as F is exact, or rounds up to the power of two just
    // past it; the smallest (0 or -2^n) is exact. At or past either end the
    // value saturates; between them the cast is defined.
    constexpr F top = static_cast<F>(std::numeric_limits<I>::max());
    constexpr I low = std::numeric_limits<I>::min();
    if (v >= top) return std::numeric_limits<I>::max();
    if (v <= static_cast<F>(low)) return low;
    return static_cast<I>(v);
}

}  // namespace platform
