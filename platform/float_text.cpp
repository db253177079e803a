#include "platform/float_text.hpp"

#include <charconv>
#include <cmath>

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

}  // namespace platform
