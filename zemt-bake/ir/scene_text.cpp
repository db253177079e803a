#include "zemt-bake/ir/scene_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zemt::bake {

namespace {

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Whether the code point is White_Space.
bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool ieq(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}


}  // namespace

std::size_t unicode_space_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    const std::uint8_t b0 = byte_at(s, i);
    if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
    if (b0 == 0xC2 && i + 1 < s.size()) {
        const std::uint8_t b1 = byte_at(s, i + 1);
        return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
    }
    if ((b0 == 0xE1 || b0 == 0xE2 || b0 == 0xE3) && i + 2 < s.size()) {
        const std::uint8_t b1 = byte_at(s, i + 1);
        const std::uint8_t b2 = byte_at(s, i + 2);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
        const std::uint32_t c = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        return is_white_space(c) ? 3 : 0;
    }
    return 0;
}

std::size_t unicode_space_before(std::string_view s, std::size_t end) {
    if (end == 0 || end > s.size()) return 0;
    if (byte_at(s, end - 1) < 0x80) return is_white_space(byte_at(s, end - 1)) ? 1 : 0;
    if (end >= 2 && unicode_space_at(s, end - 2) == 2) return 2;
    if (end >= 3 && unicode_space_at(s, end - 3) == 3) return 3;
    return 0;
}

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        const std::size_t n = unicode_space_at(s, b);
        if (n == 0) break;
        b += n;
    }
    std::size_t e = s.size();
    while (e > b) {
        const std::size_t n = unicode_space_before(s, e);
        if (n == 0) break;
        e -= n;
    }
    return s.substr(b, e - b);
}

std::vector<std::string_view> split_unicode_space(std::string_view s) {
    std::vector<std::string_view> out;
    split_unicode_space(s, out);
    return out;
}

void split_unicode_space(std::string_view s, std::vector<std::string_view>& out) {
    out.clear();
    // ASCII bytes are told here, in line; only the others need the decoder.
    const auto space = [&](std::size_t i) -> std::size_t {
        const std::uint8_t b = byte_at(s, i);
        if (b < 0x80) return (b == 0x20 || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
        return unicode_space_at(s, i);
    };
    std::size_t i = 0;
    while (i < s.size()) {
        if (const std::size_t n = space(i)) {
            i += n;
            continue;
        }
        const std::size_t start = i;
        do {
            ++i;
        } while (i < s.size() && space(i) == 0);
        out.push_back(s.substr(start, i - start));
    }
}

namespace {

// The grammar of parse_decimal_f32, read to the nearest value of type F.
template <typename F>
std::optional<F> parse_decimal(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view body = text.substr(i);
    // A body that starts with a digit or a point follows the grammar below
    // exactly when from_chars reads all of it; only a value out of range
    // needs the slower path, which tells zero from infinity.
    if (!body.empty() && (is_ascii_digit(body.front()) || body.front() == '.')) {
        F v = 0;
        const auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == body.data() + body.size()) return negative ? -v : v;
        if (r.ec != std::errc::result_out_of_range) return std::nullopt;
    }
    if (ieq(body, "inf") || ieq(body, "infinity"))
        return negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    if (ieq(body, "nan"))
        return negative ? -std::numeric_limits<F>::quiet_NaN() : std::numeric_limits<F>::quiet_NaN();

    // digits [. digits] | . digits, then [e [sign] digits]
    std::size_t j = 0;
    std::size_t int_digits = 0;
    while (j < body.size() && is_ascii_digit(body[j])) ++j, ++int_digits;
    std::size_t frac_digits = 0;
    if (j < body.size() && body[j] == '.') {
        ++j;
        while (j < body.size() && is_ascii_digit(body[j])) ++j, ++frac_digits;
    }
    if (int_digits == 0 && frac_digits == 0) return std::nullopt;
    const std::size_t mantissa_end = j;
    if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
        ++j;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
        std::size_t exp_digits = 0;
        while (j < body.size() && is_ascii_digit(body[j])) ++j, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (j != body.size()) return std::nullopt;

    F v = 0;
    const char* first = body.data();
    const char* last = body.data() + body.size();
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // The value rounds to 0 or past the largest float; tell which by its
        // decimal magnitude: the position of the first non-zero digit
        // relative to the point, plus the exponent.
        long long magnitude = 0;
        bool found = false;
        long long pos = static_cast<long long>(int_digits);
        for (std::size_t k = 0; k < mantissa_end; ++k) {
            if (body[k] == '.') continue;
            --pos;
            if (body[k] != '0') {
                magnitude = pos;
                found = true;
                break;
            }
        }
        long long exp = 0;
        if (mantissa_end < body.size()) {
            std::size_t k = mantissa_end + 1;
            bool eneg = false;
            if (body[k] == '+' || body[k] == '-') eneg = body[k++] == '-';
            for (; k < body.size(); ++k) {
                exp = exp * 10 + (body[k] - '0');
                if (exp > 1000000000LL) break;
            }
            if (eneg) exp = -exp;
        }
        const bool huge = found && magnitude + exp > 0;
        v = huge ? std::numeric_limits<F>::infinity() : F(0);
    } else if (r.ec != std::errc() || r.ptr != last) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

}  // namespace

std::optional<float> parse_decimal_f32(std::string_view text) { return parse_decimal<float>(text); }
std::optional<double> parse_decimal_f64(std::string_view text) { return parse_decimal<double>(text); }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::optional<std::int32_t> parse_trimmed_i32(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : t) {
        if (!is_ascii_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > std::int64_t{1} << 31) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

}  // namespace zemt::bake
