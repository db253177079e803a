#pragma once
// The pieces of the byte-exact TOML text that settings.toml and progress.toml
// are written in: strings in the first form that fits, keys bare or quoted,
// 32-bit floats in their shortest fixed form.

#include <string>
#include <string_view>

namespace zemt::app {

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Appends a text as a TOML string in the first of these forms that fits
// (tab and line feed are not control characters here; carriage return, the
// other characters below 32 and 127 are):
//   1. "basic"      no double quote, backslash, line feed or control character
//   2. 'literal'    no single quote, line feed or control character
//   3. """multi"""  no control character, backslash or run of three double quotes
//   4. '''multi'''  no control character or run of three single quotes
//   5. a basic string with escapes, multi-line when the text holds a line feed.
// Multi-line forms open with a line feed after the delimiter (which TOML drops),
// so a text that begins with a line feed keeps it.
void append_toml_string(std::string& out, std::string_view text);

// Appends a key: bare when it is one or more of A-Z a-z 0-9 "-" "_"; otherwise
// a basic string in double quotes, or a literal string in single quotes when the
// key holds a backslash or a double quote and no single quote and no control
// character. The empty key is written "".
void append_toml_key(std::string& out, std::string_view key);

// Appends a 32-bit float: the shortest decimal text that reads back as the same
// float, never with an exponent, ".0" appended when it has no point; "nan",
// "-nan", "inf" and "-inf" for the special values.
void append_f32(std::string& out, float value);

// Narrows a TOML float to 32 bits the way IEEE rounding does: values beyond
// the float range become infinities of their sign, NaN stays NaN with its sign.
float narrow_to_f32(double value);

}  // namespace zemt::app
