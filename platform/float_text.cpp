#include "platform/float_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace platform {

namespace {

template <typename F>
ShortestDigits digits_of(F v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    ShortestDigits out;
    const char* p = buf;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') out.digits[out.count++] = *p;
    // Past the 'e': an optional sign and the magnitude.
    ++p;
    const bool negative = p < r.ptr && *p == '-';
    if (p < r.ptr && (*p == '-' || *p == '+')) ++p;
    int e = 0;
    for (; p < r.ptr; ++p) e = e * 10 + (*p - '0');
    out.exponent = negative ? -e : e;
    return out;
}

}  // namespace

ShortestDigits shortest_digits(float v) { return digits_of(v); }
ShortestDigits shortest_digits(double v) { return digits_of(v); }

std::string positional_digits(const ShortestDigits& d) {
    const std::string_view digits(d.digits, d.count);
    const int e = d.exponent;
    const int n = static_cast<int>(d.count);
    std::string out;
    if (e < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-e - 1), '0');
        out += digits;
    } else if (e >= n - 1) {
        out += digits;
        out.append(static_cast<std::size_t>(e - (n - 1)), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(e) + 1);
        out += '.';
        out += digits.substr(static_cast<std::size_t>(e) + 1);
    }
    return out;
}

}  // namespace platform
