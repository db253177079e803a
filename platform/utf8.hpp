#pragma once
// UTF-8 text: checking it, and making text of bytes that may not be UTF-8 by
// replacing each invalid sequence with U+FFFD (the maximal invalid prefix of
// a sequence becomes one replacement, as the Unicode standard recommends).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The next step over the bytes at s[i], a byte of 0x80 or above: the length
// of the valid sequence that starts there, or of the invalid prefix that one
// U+FFFD replaces. i must be below s.size().
struct Utf8Step {
    std::size_t length = 1;
    bool valid = false;
};
Utf8Step utf8_step(std::string_view s, std::size_t i);

bool is_valid_utf8(std::string_view s);

// The length of the longest start of s made of whole characters (an invalid
// sequence counting as one) that is at most `cap` bytes long: where s is cut
// to fit a limit without splitting a character.
std::size_t utf8_prefix_within(std::string_view s, std::size_t cap);

// Appends the UTF-8 bytes of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// Appends s with every invalid sequence replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view s);
std::string utf8_lossy(std::string_view s);
std::string utf8_lossy(std::span<const std::byte> bytes);

// The text between double quotes with backslash escapes for the quote, the
// backslash, line feed, carriage return, tab and NUL, and \u{x} for the other
// control characters (C0, DEL and the C1 range U+0080 to U+009F).
std::string debug_quoted(std::string_view text);

}  // namespace platform
