#pragma once
// Text helpers the scene readers share: Unicode white space (the
// White_Space property, read from UTF-8), trimming and splitting at it, and
// the decimal number grammar of entity values and command-line numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemt::bake {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The byte length of the White_Space character starting at text[i], or 0.
std::size_t unicode_space_at(std::string_view text, std::size_t i);
// The length of the White_Space character ending at text[end - 1], or 0.
std::size_t unicode_space_before(std::string_view text, std::size_t end);

std::string_view trim_unicode_space(std::string_view text);
// The pieces between runs of White_Space; none from leading or trailing space.
std::vector<std::string_view> split_unicode_space(std::string_view text);
// The same pieces into `out`, cleared first: a reader of many rows keeps one
// list's room.
void split_unicode_space(std::string_view text, std::vector<std::string_view>& out);

// A decimal number read to the nearest f32: an optional sign, digits with an
// optional fraction (one side of the point may be empty, not both) and an
// optional exponent (e or E, an optional sign, digits), or one of inf,
// infinity and nan in any letter case after the optional sign. The whole
// text must match; nothing is trimmed.
std::optional<float> parse_decimal_f32(std::string_view text);
// The same grammar read to the nearest f64.
std::optional<double> parse_decimal_f64(std::string_view text);
// The trimmed text as a signed 32-bit decimal integer: an optional sign and
// digits only; none for anything else or a value out of range.
std::optional<std::int32_t> parse_trimmed_i32(std::string_view text);

// ASCII letters in lower case, every other byte as it is.
std::string ascii_lower(std::string_view text);

// Whether two texts are equal with the ASCII letters A-Z folded to a-z:
// the same length in bytes, every other byte compared as it is.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace zemt::bake
