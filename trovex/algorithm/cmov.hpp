#pragma once
// A select for choices the data makes in no order a branch predictor learns
// (a rANS state falling below its bound, a symbol's end past the table):
// the compiler turns a plain `c ? x : y` on them into a branch, missed
// often, where a conditional move costs one cycle. On x86-64 with GCC or
// Clang the choice is a `cmov`; elsewhere it is the plain select.

#include <concepts>
#include <cstdint>

namespace trovex {

// x when c, y otherwise; T an unsigned or signed integer of 32 or 64 bits.
template <std::integral T>
    requires(sizeof(T) == 4 || sizeof(T) == 8)
[[gnu::always_inline]] inline T cmov_select(bool c, T x, T y) {
#if defined(__x86_64__) && defined(__GNUC__)
    const uint32_t flag = c;
    __asm__("test %[c], %[c]\n\tcmovnz %[x], %[y]" : [y] "+r"(y) : [c] "r"(flag), [x] "r"(x) : "cc");
    return y;
#else
    return c ? x : y;
#endif
}

}  // namespace trovex
