#include "zemt-app/settings_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zemt::app {

// The length of the well-formed UTF-8 sequence at p, or 0 when there is none.
static std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
    unsigned char c = *p;
    if (c < 0x80) return 1;
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        std::size_t n = utf8_sequence(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        std::size_t n = utf8_sequence(p, end);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++p;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
    return out;
}

namespace {

bool is_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

struct TextTraits {
    bool dquote = false, squote = false, backslash = false, newline = false, control = false;
    bool dquote_run3 = false, squote_run3 = false;
};

TextTraits traits_of(std::string_view text) {
    TextTraits t;
    int drun = 0, srun = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        drun = c == '"' ? drun + 1 : 0;
        srun = c == '\'' ? srun + 1 : 0;
        if (drun >= 3) t.dquote_run3 = true;
        if (srun >= 3) t.squote_run3 = true;
        if (c == '"') t.dquote = true;
        if (c == '\'') t.squote = true;
        if (c == '\\') t.backslash = true;
        if (c == '\n') t.newline = true;
        if (is_control(c)) t.control = true;
    }
    return t;
}

// The body of a basic string: quotes, backslashes and control characters
// escaped; a line feed kept as it is when the string is multi-line.
void append_escaped(std::string& out, std::string_view text, bool multiline) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '\n':
                if (multiline)
                    out += '\n';
                else
                    out += "\\n";
                break;
            default:
                if (is_control(c)) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
}

bool is_bare_key(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

void append_toml_string(std::string& out, std::string_view text) {
    TextTraits t = traits_of(text);
    if (!t.dquote && !t.backslash && !t.newline && !t.control) {
        out += '"';
        out += text;
        out += '"';
    } else if (!t.squote && !t.newline && !t.control) {
        out += '\'';
        out += text;
        out += '\'';
    } else if (!t.control && !t.backslash && !t.dquote_run3) {
        out += "\"\"\"\n";
        out += text;
        out += "\"\"\"";
    } else if (!t.control && !t.squote_run3) {
        out += "'''\n";
        out += text;
        out += "'''";
    } else if (t.newline) {
        out += "\"\"\"\n";
        append_escaped(out, text, true);
        out += "\"\"\"";
    } else {
        out += '"';
        append_escaped(out, text, false);
        out += '"';
    }
}

void append_toml_key(std::string& out, std::string_view key) {
    if (is_bare_key(key)) {
        out += key;
        return;
    }
    TextTraits t = traits_of(key);
    if ((t.backslash || t.dquote) && !t.squote && !t.control && !t.newline) {
        out += '\'';
        out += key;
        out += '\'';
        return;
    }
    out += '"';
    append_escaped(out, key, false);
    out += '"';
}

void append_f32(std::string& out, float value) {
    if (std::isnan(value)) {
        out += std::signbit(value) ? "-nan" : "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    out += s;
    if (s.find('.') == std::string_view::npos) out += ".0";
}

float narrow_to_f32(double value) {
    if (std::isnan(value)) return std::copysign(std::numeric_limits<float>::quiet_NaN(), std::signbit(value) ? -1.0f : 1.0f);
    constexpr double kMax = std::numeric_limits<float>::max();
    // Halfway between the largest float and 2^128: from here on IEEE rounding gives infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    double mag = std::fabs(value);
    if (mag > kMax) {
        float r = mag >= kOverflow ? std::numeric_limits<float>::infinity()
                                   : std::numeric_limits<float>::max();
        return value < 0 ? -r : r;
    }
    return static_cast<float>(value);
}

}  // namespace zemt::app
