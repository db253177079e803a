#pragma once
// The shortest decimal digits of a float: the fewest digits d1...dn (d1 not
// zero, no trailing zeros) whose value d1.d2...dn x 10^exponent reads back
// as the same number, the nearest to the exact value among them. Every text
// form of floats lays these digits out its own way.

#include <cstdint>
#include <string>

namespace platform {

struct ShortestDigits {
    char digits[24];  // no sign, no point; not NUL-terminated
    std::uint8_t count = 0;
    int exponent = 0;  // of the first digit
};

// v finite and not zero; its sign is ignored.
ShortestDigits shortest_digits(float v);
ShortestDigits shortest_digits(double v);

// The digits in positional notation, never an exponent: "0.00123",
// "12300", "12.3"; no sign.
std::string positional_digits(const ShortestDigits& d);

}  // namespace platform
