#include "zemt-proto/read.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/float_text.hpp"
#include "platform/utf8.hpp"

namespace zemt::proto {

namespace {

using platform::Error;
using platform::Status;

constexpr int kDepthBudget = 128;

// Line and column (from 1) of the last character read, given how many bytes
// were read; after a line feed the column is 0.
std::string position_text(std::string_view text, std::size_t consumed) {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < consumed && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes a string body cannot take as they are.
constexpr std::array<bool, 256> kStringStop = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = true;
    t['\\'] = true;
    for (int c = 0x80; c < 0x100; ++c) t[c] = true;
    return t;
}();

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text), p_(text.data()), end_(text.data() + text.size()) {}

    std::size_t offset() const { return static_cast<std::size_t>(p_ - text_.data()); }

    // An error after `consumed` bytes were read.
    Error error_after(std::string message, const char* consumed) const {
        message += position_text(text_, static_cast<std::size_t>(consumed - text_.data()));
        return Error(std::move(message));
    }
    // An error at the character under the cursor (counted as read), or at
    // the end of the text.
    Error error_here(std::string message) const { return error_after(std::move(message), p_ < end_ ? p_ + 1 : end_); }
    Error error_read(std::string message) const { return error_after(std::move(message), p_); }

    void skip_blanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool at_end() const { return p_ >= end_; }
    char peek() const { return *p_; }
    void advance() { ++p_; }

    Status value(Content& out) {
        skip_blanks();
        if (p_ >= end_) return std::unexpected(error_here("EOF while parsing a value"));
        switch (*p_) {
            case '{': return object(out);
            case '[': return array(out);
            case '"': {
                ++p_;
                std::string s;
                if (auto r = string_body(s); !r) return r;
                out.data = std::move(s);
                return {};
            }
            case 't': return literal("true", out, Content::Data(true));
            case 'f': return literal("false", out, Content::Data(false));
            case 'n': return literal("null", out, Content::Data(std::monostate{}));
            default: break;
        }
        if (*p_ == '-' || is_digit(*p_)) return number(out);
        return std::unexpected(error_here("expected value"));
    }

    // The cursor is on an opening bracket: takes one unit of the budget.
    Status open_nesting() {
        if (budget_ == 1) return std::unexpected(error_here("recursion limit exceeded"));
        --budget_;
        ++p_;
        return {};
    }
    void close_nesting() { ++budget_; }

    // The cursor is just past the opening quote; ends just past the closing one.
    Status string_body(std::string& out) {
        while (true) {
            const char* run = p_;
            while (p_ < end_ && !kStringStop[static_cast<unsigned char>(*p_)]) ++p_;
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ >= end_) return std::unexpected(error_here("EOF while parsing a string"));
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return {};
            }
            if (c == '\\') {
                ++p_;
                if (auto r = escape(out); !r) return r;
                continue;
            }
            if (c < 0x20)
                return std::unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
            const std::size_t at = offset();
            const platform::Utf8Step step = platform::utf8_step(text_, at);
            if (!step.valid) {
                p_ += step.length - 1;
                return std::unexpected(error_here("invalid UTF-8 in a string"));
            }
            out.append(p_, step.length);
            p_ += step.length;
        }
    }

private:
    Status literal(std::string_view word, Content& out, Content::Data v) {
        for (char c : word) {
            if (p_ >= end_) return std::unexpected(error_here("EOF while parsing a value"));
            if (*p_ != c) return std::unexpected(error_here("expected ident"));
            ++p_;
        }
        out.data = std::move(v);
        return {};
    }

    Status hex4(std::uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ >= end_) return std::unexpected(error_here("EOF while parsing a string"));
            const int h = hex_value(*p_);
            if (h < 0) return std::unexpected(error_here("invalid escape"));
            v = v * 16 + static_cast<std::uint32_t>(h);
            ++p_;
        }
        return {};
    }

    // The cursor is just past a backslash.
    Status escape(std::string& out) {
        if (p_ >= end_) return std::unexpected(error_here("EOF while parsing a string"));
        const char c = *p_;
        switch (c) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                ++p_;
                std::uint32_t cp = 0;
                if (auto r = hex4(cp); !r) return r;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return std::unexpected(error_read("lone trailing surrogate in hex escape"));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (p_ + 1 >= end_ || p_[0] != '\\' || p_[1] != 'u') {
                        if (p_ >= end_ || (p_[0] == '\\' && p_ + 1 >= end_))
                            return std::unexpected(error_after("EOF while parsing a string", end_));
                        return std::unexpected(error_read("lone leading surrogate in hex escape"));
                    }
                    p_ += 2;
                    std::uint32_t lo = 0;
                    if (auto r = hex4(lo); !r) return r;
                    if (lo < 0xDC00 || lo > 0xDFFF)
                        return std::unexpected(error_read("lone leading surrogate in hex escape"));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                platform::append_utf8(out, cp);
                return {};
            }
            default: return std::unexpected(error_here("invalid escape"));
        }
        ++p_;
        return {};
    }

    Status number(Content& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ >= end_) return std::unexpected(error_here("EOF while parsing a value"));
        if (*p_ == '0') {
            ++p_;
            if (p_ < end_ && is_digit(*p_)) return std::unexpected(error_here("invalid number"));
        } else if (is_digit(*p_)) {
            while (p_ < end_ && is_digit(*p_)) ++p_;
        } else {
            return std::unexpected(error_here("invalid number"));
        }
        const char* int_end = p_;
        bool is_float = false;
        const char* frac_begin = p_;
        const char* frac_end = p_;
        if (p_ < end_ && *p_ == '.') {
            is_float = true;
            ++p_;
            if (p_ >= end_) return std::unexpected(error_here("EOF while parsing a value"));
            if (!is_digit(*p_)) return std::unexpected(error_here("invalid number"));
            frac_begin = p_;
            while (p_ < end_ && is_digit(*p_)) ++p_;
            frac_end = p_;
        }
        long long exponent = 0;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            is_float = true;
            ++p_;
            bool exp_negative = false;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
                exp_negative = *p_ == '-';
                ++p_;
            }
            if (p_ >= end_) return std::unexpected(error_here("EOF while parsing a value"));
            if (!is_digit(*p_)) return std::unexpected(error_here("invalid number"));
            while (p_ < end_ && is_digit(*p_)) {
                if (exponent < (1LL << 40)) exponent = exponent * 10 + (*p_ - '0');
                ++p_;
            }
            if (exp_negative) exponent = -exponent;
        }
        const char* digits = negative ? start + 1 : start;
        if (!is_float) {
            std::uint64_t u = 0;
            const auto r = std::from_chars(digits, int_end, u);
            if (r.ec == std::errc() && r.ptr == int_end) {
                if (!negative) {
                    out.data = u;
                    return {};
                }
                if (u != 0 && u <= std::uint64_t{1} << 63) {
                    out.data = u == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                                            : -static_cast<std::int64_t>(u);
                    return {};
                }
            }
        }
        double d = 0.0;
        const auto r = std::from_chars(start, p_, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Out of range either way: tell overflow from underflow by the
            // decimal exponent of the first significant digit.
            long long first = 0;
            bool nonzero = false;
            for (const char* q = digits; q < int_end; ++q) {
                if (*q != '0') {
                    first = static_cast<long long>(int_end - q) - 1;
                    nonzero = true;
                    break;
                }
            }
            if (!nonzero) {
                for (const char* q = frac_begin; q < frac_end; ++q) {
                    if (*q != '0') {
                        first = -static_cast<long long>(q - frac_begin) - 1;
                        nonzero = true;
                        break;
                    }
                }
            }
            if (nonzero && first + exponent > 0) return std::unexpected(error_read("number out of range"));
            d = negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || r.ptr != p_) {
            return std::unexpected(error_read("invalid number"));
        }
        out.data = d;
        return {};
    }

    Status array(Content& out) {
        if (auto r = open_nesting(); !r) return r;
        ContentArray items;
        skip_blanks();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            close_nesting();
            out.data = std::move(items);
            return {};
        }
        while (true) {
            items.emplace_back();
            if (auto r = value(items.back()); !r) return r;
            skip_blanks();
            if (p_ >= end_) return std::unexpected(error_here("EOF while parsing a list"));
            if (*p_ == ',') {
                ++p_;
                skip_blanks();
                if (p_ < end_ && *p_ == ']') return std::unexpected(error_here("trailing comma"));
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                break;
            }
            return std::unexpected(error_here("expected `,` or `]`"));
        }
        close_nesting();
        out.data = std::move(items);
        return {};
    }

public:
    // The cursor is on the opening quote of a key (or whatever stands there).
    Status key(std::string& out) {
        if (p_ >= end_) return std::unexpected(error_here("EOF while parsing an object"));
        if (*p_ != '"') return std::unexpected(error_here("key must be a string"));
        ++p_;
        return string_body(out);
    }
    Status colon() {
        skip_blanks();
        if (p_ >= end_) return std::unexpected(error_here("EOF while parsing an object"));
        if (*p_ != ':') return std::unexpected(error_here("expected `:`"));
        ++p_;
        return {};
    }
    // After a member: true when the object goes on, false at its end.
    platform::Result<bool> object_next() {
        skip_blanks();
        if (p_ >= end_) return std::unexpected(error_here("EOF while parsing an object"));
        if (*p_ == ',') {
            ++p_;
            skip_blanks();
            if (p_ < end_ && *p_ == '}') return std::unexpected(error_here("trailing comma"));
            return true;
        }
        if (*p_ == '}') {
            ++p_;
            return false;
        }
        return std::unexpected(error_here("expected `,` or `}`"));
    }
    platform::Result<bool> array_next() {
        skip_blanks();
        if (p_ >= end_) return std::unexpected(error_here("EOF while parsing a list"));
        if (*p_ == ',') {
            ++p_;
            skip_blanks();
            if (p_ < end_ && *p_ == ']') return std::unexpected(error_here("trailing comma"));
            return true;
        }
        if (*p_ == ']') {
            ++p_;
            return false;
        }
        return std::unexpected(error_here("expected `,` or `]`"));
    }

private:
    Status object(Content& out) {
        if (auto r = open_nesting(); !r) return r;
        ContentObject members;
        skip_blanks();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            close_nesting();
            out.data = std::move(members);
            return {};
        }
        while (true) {
            members.emplace_back();
            Member& m = members.back();
            if (auto r = key(m.key); !r) return r;
            if (auto r = colon(); !r) return r;
            if (auto r = value(m.value); !r) return r;
            auto more = object_next();
            if (!more) return std::unexpected(std::move(more).error());
            if (!*more) break;
        }
        close_nesting();
        out.data = std::move(members);
        return {};
    }

    std::string_view text_;
    const char* p_;
    const char* end_;
    int budget_ = kDepthBudget;
};

// The shortest digits that read back, laid out in plain decimal (no
// exponent), with ".0" after a whole number.
std::string float_description(double d) {
    std::string s = std::signbit(d) ? "-" : "";
    if (d == 0.0 || !std::isfinite(d)) {
        s += d == 0.0 ? "0.0" : std::isnan(d) ? "NaN" : "inf";
        return s;
    }
    const platform::ShortestDigits sd = platform::shortest_digits(d);
    const std::string digits(sd.digits, sd.count);
    const int e = sd.exponent;
    const int n = sd.count;
    if (e < 0) {
        s += "0.";
        s.append(static_cast<std::size_t>(-e - 1), '0');
        s += digits;
    } else if (e >= n - 1) {
        s += digits;
        s.append(static_cast<std::size_t>(e - n + 1), '0');
        s += ".0";
    } else {
        s.append(digits, 0, static_cast<std::size_t>(e + 1));
        s += '.';
        s.append(digits, static_cast<std::size_t>(e + 1));
    }
    return s;
}

// The variant named by a tag value; integers only where `count_text` is set.
platform::Result<std::size_t> tag_variant(const Content& v, std::span<const std::string_view> variants,
                                          bool integers) {
    if (const auto* s = std::get_if<std::string>(&v.data)) {
        for (std::size_t i = 0; i < variants.size(); ++i)
            if (variants[i] == *s) return i;
        return std::unexpected(unknown_variant(*s, variants));
    }
    if (integers) {
        if (const auto* u = std::get_if<std::uint64_t>(&v.data)) {
            if (*u < variants.size()) return static_cast<std::size_t>(*u);
            return std::unexpected(
                invalid_value(v, "variant index 0 <= i < " + std::to_string(variants.size())));
        }
    }
    return std::unexpected(invalid_type(v, "variant identifier"));
}

bool is_null(const Content& v) { return std::holds_alternative<std::monostate>(v.data); }

template <typename T>
Status read_unsigned(Content& v, T& out, std::string_view expected) {
    if (const auto* u = std::get_if<std::uint64_t>(&v.data)) {
        if (*u > std::numeric_limits<T>::max()) return std::unexpected(invalid_value(v, expected));
        out = static_cast<T>(*u);
        return {};
    }
    if (std::holds_alternative<std::int64_t>(v.data)) return std::unexpected(invalid_value(v, expected));
    return std::unexpected(invalid_type(v, expected));
}

}  // namespace

platform::Result<Content> parse_content(std::string_view text) {
    Parser p(text);
    Content c;
    if (auto r = p.value(c); !r) return std::unexpected(std::move(r).error());
    if (auto r = check_trailing(text, p.offset()); !r) return std::unexpected(std::move(r).error());
    return c;
}

platform::Status check_trailing(std::string_view text, std::size_t end) {
    for (std::size_t i = end; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        return platform::fail("trailing characters" + position_text(text, i + 1));
    }
    return {};
}

platform::Result<TopLevel> collect_top_tagged(std::string_view text, std::string_view tag_key,
                                              std::span<const std::string_view> variants,
                                              std::string_view expectation) {
    Parser p(text);
    p.skip_blanks();
    TopLevel top;
    const auto tag_value = [&](std::optional<std::size_t>& found) -> Status {
        Content tag;
        if (auto r = p.value(tag); !r) return r;
        auto v = tag_variant(tag, variants, false);
        if (!v) return std::unexpected(p.error_read(v.error().message()));
        found = *v;
        return {};
    };
    if (p.at_end() || (p.peek() != '{' && p.peek() != '[')) {
        Content v;
        if (auto r = p.value(v); !r) return std::unexpected(std::move(r).error());
        return std::unexpected(p.error_read(invalid_type(v, expectation).message()));
    }
    std::optional<std::size_t> found;
    if (p.peek() == '{') {
        if (auto r = p.open_nesting(); !r) return std::unexpected(std::move(r).error());
        ContentObject members;
        p.skip_blanks();
        bool more = true;
        if (!p.at_end() && p.peek() == '}') {
            p.advance();
            more = false;
        }
        while (more) {
            std::string key;
            if (auto r = p.key(key); !r) return std::unexpected(std::move(r).error());
            if (key == tag_key) {
                if (found) return std::unexpected(p.error_read(duplicate_field(tag_key).message()));
                if (auto r = p.colon(); !r) return std::unexpected(std::move(r).error());
                if (auto r = tag_value(found); !r) return std::unexpected(std::move(r).error());
            } else {
                if (auto r = p.colon(); !r) return std::unexpected(std::move(r).error());
                members.push_back(Member{std::move(key), {}});
                if (auto r = p.value(members.back().value); !r) return std::unexpected(std::move(r).error());
            }
            auto next = p.object_next();
            if (!next) return std::unexpected(std::move(next).error());
            more = *next;
        }
        p.close_nesting();
        if (!found) return std::unexpected(p.error_read(missing_field(tag_key).message()));
        top.fields.data = std::move(members);
    } else {
        if (auto r = p.open_nesting(); !r) return std::unexpected(std::move(r).error());
        ContentArray items;
        p.skip_blanks();
        if (!p.at_end() && p.peek() == ']') {
            p.advance();
            return std::unexpected(p.error_read(missing_field(tag_key).message()));
        }
        if (auto r = tag_value(found); !r) return std::unexpected(std::move(r).error());
        while (true) {
            auto next = p.array_next();
            if (!next) return std::unexpected(std::move(next).error());
            if (!*next) break;
            items.emplace_back();
            if (auto r = p.value(items.back()); !r) return std::unexpected(std::move(r).error());
        }
        p.close_nesting();
        top.fields.data = std::move(items);
    }
    top.variant = *found;
    top.end = p.offset();
    return top;
}

// ------------------------------------------------------------ refusals

std::string describe(const Content& v) {
    struct Describe {
        std::string operator()(std::monostate) const { return "unit value"; }
        std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
        std::string operator()(std::uint64_t u) const { return "integer `" + std::to_string(u) + "`"; }
        std::string operator()(std::int64_t i) const { return "integer `" + std::to_string(i) + "`"; }
        std::string operator()(double d) const { return "floating point `" + float_description(d) + "`"; }
        std::string operator()(const std::string& s) const { return "string " + platform::debug_quoted(s); }
        std::string operator()(const ContentArray&) const { return "sequence"; }
        std::string operator()(const ContentObject&) const { return "map"; }
    };
    return std::visit(Describe{}, v.data);
}

Error invalid_type(const Content& v, std::string_view expected) {
    return Error("invalid type: " + describe(v) + ", expected " + std::string(expected));
}
Error invalid_value(const Content& v, std::string_view expected) {
    return Error("invalid value: " + describe(v) + ", expected " + std::string(expected));
}
Error invalid_length(std::size_t n, std::string_view expected) {
    return Error("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}
Error missing_field(std::string_view name) { return Error("missing field `" + std::string(name) + "`"); }
Error duplicate_field(std::string_view name) { return Error("duplicate field `" + std::string(name) + "`"); }
Error unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return Error("unknown variant `" + std::string(name) + "`, expected " + name_list(names));
}

std::string name_list(std::span<const std::string_view> names) {
    std::string out;
    if (names.empty()) return "there are no variants";
    if (names.size() == 1) return "`" + std::string(names[0]) + "`";
    if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

Error record_too_short(const Shape& shape, std::size_t index) {
    const std::size_t n = shape.names.size();
    return invalid_length(index, std::string(shape.expectation) + " with " + std::to_string(n) +
                                     (n == 1 ? " element" : " elements"));
}

// ------------------------------------------------------------ field kinds

Status read_bool(Content& v, bool& out) {
    if (const auto* b = std::get_if<bool>(&v.data)) {
        out = *b;
        return {};
    }
    return std::unexpected(invalid_type(v, "a boolean"));
}

Status read_u16(Content& v, std::uint16_t& out) { return read_unsigned(v, out, "u16"); }
Status read_u32(Content& v, std::uint32_t& out) { return read_unsigned(v, out, "u32"); }
Status read_u64(Content& v, std::uint64_t& out) { return read_unsigned(v, out, "u64"); }
Status read_usize(Content& v, std::uint64_t& out) { return read_unsigned(v, out, "usize"); }

Status read_i32(Content& v, std::int32_t& out) {
    if (const auto* u = std::get_if<std::uint64_t>(&v.data)) {
        if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return std::unexpected(invalid_value(v, "i32"));
        out = static_cast<std::int32_t>(*u);
        return {};
    }
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) {
        if (*i < std::numeric_limits<std::int32_t>::min()) return std::unexpected(invalid_value(v, "i32"));
        out = static_cast<std::int32_t>(*i);
        return {};
    }
    return std::unexpected(invalid_type(v, "i32"));
}

Status read_f32(Content& v, float& out) {
    if (const auto* u = std::get_if<std::uint64_t>(&v.data)) {
        out = static_cast<float>(*u);
        return {};
    }
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) {
        out = static_cast<float>(*i);
        return {};
    }
    if (const auto* d = std::get_if<double>(&v.data)) {
        // Past the midpoint between the largest f32 and 2^128 the nearest
        // f32 is infinity; a plain conversion would be undefined there.
        constexpr double kOver = 0x1.ffffffp127;
        if (*d >= kOver) out = std::numeric_limits<float>::infinity();
        else if (*d <= -kOver) out = -std::numeric_limits<float>::infinity();
        else out = static_cast<float>(*d);
        return {};
    }
    return std::unexpected(invalid_type(v, "f32"));
}

Status read_f64(Content& v, double& out) {
    if (const auto* u = std::get_if<std::uint64_t>(&v.data)) {
        out = static_cast<double>(*u);
        return {};
    }
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) {
        out = static_cast<double>(*i);
        return {};
    }
    if (const auto* d = std::get_if<double>(&v.data)) {
        out = *d;
        return {};
    }
    return std::unexpected(invalid_type(v, "f64"));
}

Status read_string(Content& v, std::string& out) {
    if (auto* s = std::get_if<std::string>(&v.data)) {
        out = std::move(*s);
        return {};
    }
    return std::unexpected(invalid_type(v, "a string"));
}

Status read_path(Content& v, std::filesystem::path& out) {
    if (auto* s = std::get_if<std::string>(&v.data)) {
        out = std::filesystem::path(std::move(*s));
        return {};
    }
    return std::unexpected(invalid_type(v, "path string"));
}

Status read_string_list(Content& v, std::vector<std::string>& out) { return read_list(v, out, read_string); }

namespace {

template <typename T, typename F>
Status read_fixed(Content& v, std::span<T> out, F&& element) {
    const std::string expected = "an array of length " + std::to_string(out.size());
    auto* a = std::get_if<ContentArray>(&v.data);
    if (!a) return std::unexpected(invalid_type(v, expected));
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i >= a->size()) return std::unexpected(invalid_length(i, expected));
        if (auto s = element((*a)[i], out[i]); !s) return s;
    }
    if (a->size() > out.size())
        return std::unexpected(invalid_length(a->size(), out.size() == 1 ? std::string("1 element in sequence")
                                                                        : std::to_string(out.size()) +
                                                                              " elements in sequence"));
    return {};
}

}  // namespace

Status read_f32_array(Content& v, std::span<float> out) { return read_fixed(v, out, read_f32); }
Status read_f64_array(Content& v, std::span<double> out) { return read_fixed(v, out, read_f64); }
Status read_i32_array(Content& v, std::span<std::int32_t> out) { return read_fixed(v, out, read_i32); }

Status read_string_pair(Content& v, std::pair<std::string, std::string>& out) {
    auto* a = std::get_if<ContentArray>(&v.data);
    if (!a) return std::unexpected(invalid_type(v, "a tuple of size 2"));
    if (a->size() < 1) return std::unexpected(invalid_length(0, "a tuple of size 2"));
    if (auto s = read_string((*a)[0], out.first); !s) return s;
    if (a->size() < 2) return std::unexpected(invalid_length(1, "a tuple of size 2"));
    if (auto s = read_string((*a)[1], out.second); !s) return s;
    if (a->size() > 2) return std::unexpected(invalid_length(a->size(), "2 elements in sequence"));
    return {};
}

platform::Result<std::size_t> read_enum(Content& v, std::span<const std::string_view> names) {
    const auto find = [&](const std::string& name) -> platform::Result<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return std::unexpected(unknown_variant(name, names));
    };
    if (const auto* s = std::get_if<std::string>(&v.data)) return find(*s);
    if (auto* o = std::get_if<ContentObject>(&v.data)) {
        if (o->size() != 1) return std::unexpected(Error("invalid value: map, expected map with a single key"));
        auto i = find((*o)[0].key);
        if (!i) return i;
        const Content& unit = (*o)[0].value;
        const auto* inner = std::get_if<ContentObject>(&unit.data);
        if (!is_null(unit) && !(inner && inner->empty())) return std::unexpected(invalid_type(unit, "unit"));
        return i;
    }
    return std::unexpected(invalid_type(v, "string or map"));
}

JsonValue value_from_content(Content& v) {
    struct Convert {
        JsonValue operator()(std::monostate) const { return JsonValue(); }
        JsonValue operator()(bool b) const { return JsonValue(b); }
        JsonValue operator()(std::uint64_t u) const { return JsonValue(u); }
        JsonValue operator()(std::int64_t i) const { return JsonValue(i); }
        JsonValue operator()(double d) const { return JsonValue(d); }
        JsonValue operator()(std::string& s) const { return JsonValue(std::move(s)); }
        JsonValue operator()(ContentArray& a) const {
            JsonArray out;
            out.reserve(a.size());
            for (Content& e : a) out.push_back(value_from_content(e));
            return JsonValue(std::move(out));
        }
        JsonValue operator()(ContentObject& o) const {
            JsonObject out;
            for (Member& m : o) out.insert_or_assign(std::move(m.key), value_from_content(m.value));
            return JsonValue(std::move(out));
        }
    };
    return std::visit(Convert{}, v.data);
}

platform::Result<std::size_t> read_nested_tag(Content& v, std::string_view tag_key,
                                              std::span<const std::string_view> variants,
                                              std::string_view expectation) {
    if (auto* o = std::get_if<ContentObject>(&v.data)) {
        std::optional<std::size_t> found;
        for (Member& m : *o) {
            if (m.key != tag_key) continue;
            if (found) return std::unexpected(duplicate_field(tag_key));
            auto i = tag_variant(m.value, variants, true);
            if (!i) return i;
            found = *i;
        }
        if (!found) return std::unexpected(missing_field(tag_key));
        return *found;
    }
    if (auto* a = std::get_if<ContentArray>(&v.data)) {
        if (a->empty()) return std::unexpected(missing_field(tag_key));
        return tag_variant((*a)[0], variants, true);
    }
    return std::unexpected(invalid_type(v, expectation));
}

}  // namespace zemt::proto
