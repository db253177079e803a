#include "zemt-proto/json.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/float_text.hpp"
#include "platform/utf8.hpp"

namespace zemt::proto {

namespace {

// Bytes that a string cannot copy as they are: control bytes, the quote,
// the backslash and everything from 0x80 (checked as UTF-8).
constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = true;
    t['\\'] = true;
    for (int c = 0x80; c < 0x100; ++c) t[c] = true;
    return t;
}();

template <typename F>
void float_text(JsonOut& out, F v, int fixed_lo, int fixed_hi) {
    if (!std::isfinite(v)) {
        out.text += "null";
        ++out.non_finite;
        return;
    }
    char buf[64];
    char* p = buf;
    if (std::signbit(v)) *p++ = '-';
    if (v == F(0)) {
        std::memcpy(p, "0.0", 3);
        out.text.append(buf, static_cast<std::size_t>(p + 3 - buf));
        return;
    }
    const platform::ShortestDigits sd = platform::shortest_digits(v);
    const int n = sd.count;
    const int e = sd.exponent;
    if (e >= fixed_lo && e <= fixed_hi) {
        if (e < 0) {
            *p++ = '0';
            *p++ = '.';
            for (int i = 0; i < -e - 1; ++i) *p++ = '0';
            std::memcpy(p, sd.digits, static_cast<std::size_t>(n));
            p += n;
        } else if (e >= n - 1) {
            std::memcpy(p, sd.digits, static_cast<std::size_t>(n));
            p += n;
            for (int i = 0; i < e - n + 1; ++i) *p++ = '0';
            *p++ = '.';
            *p++ = '0';
        } else {
            std::memcpy(p, sd.digits, static_cast<std::size_t>(e + 1));
            p += e + 1;
            *p++ = '.';
            std::memcpy(p, sd.digits + e + 1, static_cast<std::size_t>(n - e - 1));
            p += n - e - 1;
        }
    } else {
        *p++ = sd.digits[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, sd.digits + 1, static_cast<std::size_t>(n - 1));
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = e < 0 ? '-' : '+';
        p = std::to_chars(p, buf + sizeof buf, e < 0 ? -e : e).ptr;
    }
    out.text.append(buf, static_cast<std::size_t>(p - buf));
}

void escape_byte(std::string& s, unsigned char c) {
    switch (c) {
        case '"': s += "\\\""; return;
        case '\\': s += "\\\\"; return;
        case 8: s += "\\b"; return;
        case 9: s += "\\t"; return;
        case 10: s += "\\n"; return;
        case 12: s += "\\f"; return;
        case 13: s += "\\r"; return;
        default: break;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const char e[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
    s.append(e, 6);
}

}  // namespace

void json_string(JsonOut& out, std::string_view text) {
    std::string& s = out.text;
    s.reserve(s.size() + text.size() + 2);
    s += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t run = 0, i = 0;  // text[run, i) is copied as it is
    while (i < n) {
        const unsigned char c = p[i];
        if (!kSpecial[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const platform::Utf8Step step = platform::utf8_step(text, i);
            if (step.valid) {
                i += step.length;
                continue;
            }
            s.append(text.data() + run, i - run);
            s += "\xEF\xBF\xBD";
            i += step.length;
            run = i;
            continue;
        }
        s.append(text.data() + run, i - run);
        escape_byte(s, c);
        run = ++i;
    }
    s.append(text.data() + run, n - run);
    s += '"';
}

void json_f32(JsonOut& out, float v) { float_text(out, v, -6, 12); }
void json_f64(JsonOut& out, double v) { float_text(out, v, -5, 15); }

void json_u64(JsonOut& out, std::uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.text.append(buf, r.ptr);
}

void json_i64(JsonOut& out, std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.text.append(buf, r.ptr);
}

platform::Status json_path(JsonOut& out, const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (!platform::is_valid_utf8(native)) return platform::fail("path contains invalid UTF-8 characters");
    json_string(out, native);
    return {};
}

ObjectWriter ObjectWriter::open(JsonOut& out) {
    out.text += '{';
    return ObjectWriter(out, State::First);
}

ObjectWriter ObjectWriter::empty(JsonOut& out) {
    out.text += "{}";
    return ObjectWriter(out, State::Empty);
}

JsonOut& ObjectWriter::key(std::string_view key) {
    if (state_ == State::Rest) out_.text += ',';
    state_ = State::Rest;
    json_string(out_, key);
    out_.text += ':';
    return out_;
}

void ObjectWriter::close() {
    if (state_ != State::Empty) out_.text += '}';
}

ObjectWriter json_begin_tagged(JsonOut& out, std::string_view tag_key, std::string_view variant) {
    ObjectWriter w = ObjectWriter::open(out);
    json_string(w.key(tag_key), variant);
    return w;
}

void json_field_bool(ObjectWriter& w, std::string_view key, bool v) { w.key(key).text += v ? "true" : "false"; }

void json_field_opt_bool(ObjectWriter& w, std::string_view key, const std::optional<bool>& v) {
    w.key(key).text += !v ? "null" : *v ? "true" : "false";
}

void json_field_u32(ObjectWriter& w, std::string_view key, std::uint32_t v) { json_u64(w.key(key), v); }
void json_field_u64(ObjectWriter& w, std::string_view key, std::uint64_t v) { json_u64(w.key(key), v); }
void json_field_i32(ObjectWriter& w, std::string_view key, std::int32_t v) { json_i64(w.key(key), v); }

void json_field_opt_u32(ObjectWriter& w, std::string_view key, const std::optional<std::uint32_t>& v) {
    JsonOut& o = w.key(key);
    if (v) json_u64(o, *v);
    else o.text += "null";
}

void json_field_opt_u64(ObjectWriter& w, std::string_view key, const std::optional<std::uint64_t>& v) {
    JsonOut& o = w.key(key);
    if (v) json_u64(o, *v);
    else o.text += "null";
}

void json_field_f32(ObjectWriter& w, std::string_view key, float v) { json_f32(w.key(key), v); }

void json_field_opt_f32(ObjectWriter& w, std::string_view key, const std::optional<float>& v) {
    JsonOut& o = w.key(key);
    if (v) json_f32(o, *v);
    else o.text += "null";
}

void json_field_str(ObjectWriter& w, std::string_view key, std::string_view v) { json_string(w.key(key), v); }

void json_field_opt_str(ObjectWriter& w, std::string_view key, const std::optional<std::string>& v) {
    JsonOut& o = w.key(key);
    if (v) json_string(o, *v);
    else o.text += "null";
}

void json_field_pose(ObjectWriter& w, std::string_view key, const std::optional<std::array<float, 6>>& v) {
    JsonOut& o = w.key(key);
    if (!v) {
        o.text += "null";
        return;
    }
    o.text += '[';
    for (std::size_t i = 0; i < 6; ++i) json_f32_item(o, (*v)[i], i == 0);
    o.text += ']';
}

void json_string_list(JsonOut& out, std::span<const std::string> list) {
    out.text += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.text += ',';
        json_string(out, list[i]);
    }
    out.text += ']';
}

void json_vec3(JsonOut& out, std::span<const float, 3> v) {
    out.text += '[';
    for (std::size_t i = 0; i < 3; ++i) json_f32_item(out, v[i], i == 0);
    out.text += ']';
}

void json_vec3(JsonOut& out, const zemt::Vec3& v) {
    const std::array<float, 3> a{v.x, v.y, v.z};
    json_vec3(out, a);
}

void json_f32_item(JsonOut& out, float v, bool first) {
    if (!first) out.text += ',';
    json_f32(out, v);
}

// ------------------------------------------------------------------ the tree

void write_json_value(JsonOut& out, const JsonValue& v) {
    struct Writer {
        JsonOut& out;
        void operator()(std::monostate) const { out.text += "null"; }
        void operator()(bool b) const { out.text += b ? "true" : "false"; }
        void operator()(std::uint64_t u) const { json_u64(out, u); }
        void operator()(std::int64_t i) const { json_i64(out, i); }
        void operator()(double d) const { json_f64(out, d); }
        void operator()(const std::string& s) const { json_string(out, s); }
        void operator()(const JsonArray& a) const {
            out.text += '[';
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out.text += ',';
                write_json_value(out, a[i]);
            }
            out.text += ']';
        }
        void operator()(const JsonObject& o) const {
            out.text += '{';
            bool first = true;
            for (const auto& [k, val] : o) {
                if (!first) out.text += ',';
                first = false;
                json_string(out, k);
                out.text += ':';
                write_json_value(out, val);
            }
            out.text += '}';
        }
    };
    std::visit(Writer{out}, v.data);
}

void value_put(JsonObject& o, std::string_view key, JsonValue v) {
    o.insert_or_assign(std::string(key), std::move(v));
}

void value_put_str(JsonObject& o, std::string_view key, std::string_view v) {
    value_put(o, key, JsonValue(std::string(v)));
}
void value_put_bool(JsonObject& o, std::string_view key, bool v) { value_put(o, key, JsonValue(v)); }
void value_put_u64(JsonObject& o, std::string_view key, std::uint64_t v) { value_put(o, key, JsonValue(v)); }
void value_put_i64(JsonObject& o, std::string_view key, std::int64_t v) {
    if (v >= 0) value_put(o, key, JsonValue(static_cast<std::uint64_t>(v)));
    else value_put(o, key, JsonValue(v));
}
void value_put_f32(JsonObject& o, std::string_view key, float v) { value_put(o, key, value_f32(v)); }

void value_put_opt_str(JsonObject& o, std::string_view key, const std::optional<std::string>& v) {
    value_put(o, key, v ? JsonValue(*v) : JsonValue());
}
void value_put_opt_bool(JsonObject& o, std::string_view key, const std::optional<bool>& v) {
    value_put(o, key, v ? JsonValue(*v) : JsonValue());
}
void value_put_opt_u32(JsonObject& o, std::string_view key, const std::optional<std::uint32_t>& v) {
    value_put(o, key, v ? JsonValue(std::uint64_t{*v}) : JsonValue());
}
void value_put_opt_u64(JsonObject& o, std::string_view key, const std::optional<std::uint64_t>& v) {
    value_put(o, key, v ? JsonValue(*v) : JsonValue());
}
void value_put_opt_f32(JsonObject& o, std::string_view key, const std::optional<float>& v) {
    value_put(o, key, v ? value_f32(*v) : JsonValue());
}
void value_put_str_list(JsonObject& o, std::string_view key, std::span<const std::string> v) {
    value_put(o, key, value_str_list(v));
}
void value_put_pose(JsonObject& o, std::string_view key, const std::optional<std::array<float, 6>>& v) {
    if (!v) {
        value_put(o, key, JsonValue());
        return;
    }
    JsonArray a;
    a.reserve(6);
    for (float f : *v) a.push_back(value_f32(f));
    value_put(o, key, JsonValue(std::move(a)));
}

JsonValue value_f32(float v) { return std::isfinite(v) ? JsonValue(static_cast<double>(v)) : JsonValue(); }
JsonValue value_f64(double v) { return std::isfinite(v) ? JsonValue(v) : JsonValue(); }

JsonValue value_str_list(std::span<const std::string> v) {
    JsonArray a;
    a.reserve(v.size());
    for (const auto& s : v) a.emplace_back(s);
    return JsonValue(std::move(a));
}

JsonValue value_vec3(std::span<const float, 3> v) {
    JsonArray a;
    a.reserve(3);
    for (float f : v) a.push_back(value_f32(f));
    return JsonValue(std::move(a));
}

JsonValue value_pair_list(std::span<const std::pair<std::string, std::string>> v) {
    JsonArray a;
    a.reserve(v.size());
    for (const auto& [k, val] : v) a.emplace_back(JsonArray{JsonValue(k), JsonValue(val)});
    return JsonValue(std::move(a));
}

}  // namespace zemt::proto
