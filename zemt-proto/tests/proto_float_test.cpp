// Float texts over the whole range: every exponent with its boundary
// mantissas, and random bit patterns, are written in the notation the
// exponent asks for, with the fewest digits, and read back to the same bits.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "platform/testing.hpp"
#include "zemt-proto/protocol.hpp"

namespace zp = zemt::proto;

namespace {

// The digits and decimal exponent a text shows, checked against the layout
// rules independently of the writer: fixed notation only for exponents in
// [lo, hi], no leading or trailing zeros beyond the one of ".0".
struct Layout {
    std::string digits;
    int exponent = 0;
    std::string error;
};

Layout layout_of(std::string_view t, int lo, int hi) {
    Layout l;
    if (!t.empty() && t[0] == '-') t.remove_prefix(1);
    const std::size_t e = t.find('e');
    if (e != std::string_view::npos) {
        const std::string_view m = t.substr(0, e), x = t.substr(e + 1);
        if (m.empty() || m[0] < '1' || m[0] > '9') l.error = "mantissa lead";
        if (m.size() == 2 || (m.size() > 2 && (m[1] != '.' || m.back() == '0'))) l.error = "mantissa form";
        if (x.size() < 2 || (x[0] != '+' && x[0] != '-') || x[1] == '0') l.error = "exponent form";
        l.digits = std::string(1, m[0]) + std::string(m.size() > 2 ? m.substr(2) : "");
        std::from_chars(x.data() + 1, x.data() + x.size(), l.exponent);
        if (x[0] == '-') l.exponent = -l.exponent;
        if (l.exponent >= lo && l.exponent <= hi) l.error = "exponent form inside the fixed range";
        return l;
    }
    const std::size_t dot = t.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= t.size()) {
        l.error = "no point";
        return l;
    }
    const std::string_view ip = t.substr(0, dot), fp = t.substr(dot + 1);
    if (ip == "0") {
        const std::size_t nz = fp.find_first_not_of('0');
        if (nz == std::string_view::npos || fp.back() == '0') l.error = "fraction zeros";
        else {
            l.digits = std::string(fp.substr(nz));
            l.exponent = -static_cast<int>(nz) - 1;
        }
    } else {
        if (ip[0] == '0') l.error = "leading zero";
        l.exponent = static_cast<int>(ip.size()) - 1;
        if (fp == "0") {
            l.digits = std::string(ip);
            while (l.digits.size() > 1 && l.digits.back() == '0') l.digits.pop_back();
        } else {
            if (fp.back() == '0') l.error = "trailing zero";
            l.digits = std::string(ip) + std::string(fp);
        }
    }
    if (l.exponent < lo || l.exponent > hi) l.error = "fixed form outside the fixed range";
    return l;
}

// Whether the integer c times 10^scale reads back as |v|.
template <typename F>
bool reads_as(const std::string& c, int scale, F v) {
    const std::string s = c + "e" + std::to_string(scale);
    F back{};
    std::from_chars(s.data(), s.data() + s.size(), back);
    return back == std::fabs(v);
}

// No decimal with one digit fewer reads back as v: the candidates are the
// truncated digits and their two neighbours (the nearest lies among them).
template <typename F>
bool is_shortest(const Layout& l, F v) {
    const std::size_t n = l.digits.size();
    if (n <= 1) return true;
    const std::string cut = l.digits.substr(0, n - 1);
    const int scale = l.exponent - static_cast<int>(cut.size()) + 1;
    const std::uint64_t m = std::stoull(cut);
    for (std::uint64_t c : {m - 1, m, m + 1})
        if (c != 0 && reads_as(std::to_string(c), scale, v)) return false;
    return true;
}

template <typename F>
F parse_as(const std::string& s) {
    F v{};
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Shortness costs three parses: the random runs check it on a sample.
template <typename F>
std::string check(F v, bool shortest = true) {
    zp::JsonOut out;
    std::string text;
    constexpr bool is_f32 = sizeof(F) == 4;
    if constexpr (is_f32) zp::json_f32(out, v);
    else zp::json_f64(out, v);
    text = out.text;
    if (v == F(0)) return text == (std::signbit(v) ? "-0.0" : "0.0") ? "" : "zero " + text;
    const Layout l = is_f32 ? layout_of(text, -6, 12) : layout_of(text, -5, 15);
    if (!l.error.empty()) return l.error + ": " + text;
    if (std::signbit(v) != (text[0] == '-')) return "sign: " + text;
    if (!reads_as(l.digits, l.exponent - static_cast<int>(l.digits.size()) + 1, v)) return "digits do not read back: " + text;
    if (shortest && !is_shortest(l, v)) return "not the shortest: " + text;
    // Read back through the protocol reader.
    auto c = zp::parse_content(text);
    if (!c) return "unreadable: " + text;
    F back{};
    if constexpr (is_f32) {
        if (!zp::read_f32(*c, back)) return "refused: " + text;
    } else {
        if (!zp::read_f64(*c, back)) return "refused: " + text;
    }
    if (std::bit_cast<std::conditional_t<is_f32, std::uint32_t, std::uint64_t>>(back) !=
        std::bit_cast<std::conditional_t<is_f32, std::uint32_t, std::uint64_t>>(v))
        return "read back other bits: " + text;
    return "";
}

}  // namespace

TEST(ProtoFloat, EveryExponentWithBoundaryMantissas) {
    int failures = 0;
    for (std::uint32_t e = 0; e < 255; ++e) {
        for (std::uint32_t m : {0u, 1u, 2u, 0x400000u, 0x3FFFFFu, 0x7FFFFEu, 0x7FFFFFu, 0x123456u}) {
            for (std::uint32_t sign : {0u, 0x80000000u}) {
                const float v = std::bit_cast<float>(sign | (e << 23) | m);
                const std::string err = check(v);
                if (!err.empty() && ++failures < 20) ADD_FAILURE() << err;
            }
        }
    }
    for (std::uint64_t e = 0; e < 2047; ++e) {
        for (std::uint64_t m : {0ull, 1ull, 2ull, 1ull << 51, (1ull << 51) - 1, (1ull << 52) - 2, (1ull << 52) - 1,
                                0x123456789ABCDull}) {
            for (std::uint64_t sign : {0ull, 1ull << 63}) {
                const double v = std::bit_cast<double>(sign | (e << 52) | m);
                const std::string err = check(v);
                if (!err.empty() && ++failures < 20) ADD_FAILURE() << err;
            }
        }
    }
    // The powers of ten at the edges of the fixed range, both sides.
    for (int p = -45; p <= 38; ++p) {
        const float v = parse_as<float>("1e" + std::to_string(p));
        for (float x : {v, std::nextafter(v, 0.0f), std::nextafter(v, std::numeric_limits<float>::infinity())}) {
            const std::string err = check(x);
            if (!err.empty() && ++failures < 20) ADD_FAILURE() << err;
        }
    }
    for (int p = -323; p <= 308; ++p) {
        const double v = parse_as<double>("1e" + std::to_string(p));
        for (double x : {v, std::nextafter(v, 0.0), std::nextafter(v, std::numeric_limits<double>::infinity())}) {
            if (!std::isfinite(x)) continue;
            const std::string err = check(x);
            if (!err.empty() && ++failures < 20) ADD_FAILURE() << err;
        }
    }
    EXPECT_EQ(failures, 0);
}

// Ten million random patterns of each width, in four runs of a quarter
// (a tenth of that under the sanitizers, where each costs fifteen times as
// much); every 64th also proves it has the fewest digits.
class ProtoFloatRandom : public ::testing::TestWithParam<int> {};

TEST_P(ProtoFloatRandom, PatternsReadBackToTheSameBits) {
    std::mt19937_64 rng(0x5eed0000u + static_cast<unsigned>(GetParam()));
    int failures = 0;
    const int count = platform::testutil::kSanitizedBuild ? 250'000 : 2'500'000;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t r = rng();
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(r));
        if (std::isfinite(f)) {
            const std::string err = check(f, i % 64 == 0);
            if (!err.empty() && ++failures < 20) ADD_FAILURE() << err;
        }
        const double d = std::bit_cast<double>(rng());
        if (std::isfinite(d)) {
            const std::string err = check(d, i % 64 == 0);
            if (!err.empty() && ++failures < 20) ADD_FAILURE() << err;
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Quarters, ProtoFloatRandom, ::testing::Values(0, 1, 2, 3));
