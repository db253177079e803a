#pragma once
// Reading protocol JSON. The text is strict JSON (RFC 8259) with a nesting
// budget of 128 (127 arrays and objects open at once read, the 128th does
// not). A record is first parsed into a collected value, entries in document
// order with repeated keys kept, and then read field by field: keys in any
// order, unrecognised keys skipped, a known key twice refused, missing keys
// defaulted, absent or refused as the record says. Every refusal is one
// message; syntax errors and the tag errors of a top-level record end in
// " at line L column C", the place where reading stopped.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt-proto/json.hpp"

namespace zemt::proto {

struct Member;
struct Content;
using ContentArray = std::vector<Content>;
using ContentObject = std::vector<Member>;

// A collected value. Numbers keep their class: an unsigned integer, a
// negative integer, or a double (any fraction or exponent, "-0", and
// integers beyond 64 bits).
struct Content {
    using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, ContentArray,
                              ContentObject>;
    Data data;
    bool operator==(const Content&) const = default;
};
struct Member {
    std::string key;
    Content value;
    bool operator==(const Member&) const = default;
};

// The whole text as one value; anything after it but blanks is refused with
// "trailing characters".
platform::Result<Content> parse_content(std::string_view text);

// A top-level tagged record read straight from the text: the tag (a string
// naming one of `variants`) found anywhere in the object or first in the
// array; every other member or element collected in order.
struct TopLevel {
    std::size_t variant = 0;
    Content fields;  // an object without the tag, or the array after the tag
    std::size_t end = 0;  // offset just past the value
};
platform::Result<TopLevel> collect_top_tagged(std::string_view text, std::string_view tag_key,
                                              std::span<const std::string_view> variants,
                                              std::string_view expectation);
// Refuses anything but blanks from `end` on.
platform::Status check_trailing(std::string_view text, std::size_t end);

// ------------------------------------------------------------ refusals

// "boolean `true`", "integer `7`", "floating point `7.0`", "string \"x\"",
// "unit value", "sequence", "map".
std::string describe(const Content& v);
platform::Error invalid_type(const Content& v, std::string_view expected);
platform::Error invalid_value(const Content& v, std::string_view expected);
platform::Error invalid_length(std::size_t n, std::string_view expected);
platform::Error missing_field(std::string_view name);
platform::Error duplicate_field(std::string_view name);
platform::Error unknown_variant(std::string_view name, std::span<const std::string_view> names);
// `a`; `a` or `b`; one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names);

// ------------------------------------------------------------ field kinds

platform::Status read_bool(Content& v, bool& out);
platform::Status read_u16(Content& v, std::uint16_t& out);
platform::Status read_u32(Content& v, std::uint32_t& out);
platform::Status read_u64(Content& v, std::uint64_t& out);
platform::Status read_usize(Content& v, std::uint64_t& out);
platform::Status read_i32(Content& v, std::int32_t& out);
platform::Status read_f32(Content& v, float& out);
platform::Status read_f64(Content& v, double& out);
platform::Status read_string(Content& v, std::string& out);
platform::Status read_path(Content& v, std::filesystem::path& out);
platform::Status read_string_list(Content& v, std::vector<std::string>& out);
platform::Status read_f32_array(Content& v, std::span<float> out);
platform::Status read_f64_array(Content& v, std::span<double> out);
platform::Status read_i32_array(Content& v, std::span<std::int32_t> out);
platform::Status read_string_pair(Content& v, std::pair<std::string, std::string>& out);
// A plain enumeration: a name, or an object whose one key is the name and
// whose value is null or an empty object. Gives the position of the name.
platform::Result<std::size_t> read_enum(Content& v, std::span<const std::string_view> names);
// Any value as a tree: objects ordered by key, a repeated key keeping its
// last value.
JsonValue value_from_content(Content& v);

// Null gives absent; any other value is read by `inner`.
template <typename T, typename F>
platform::Status read_optional(Content& v, std::optional<T>& out, F&& inner) {
    if (std::holds_alternative<std::monostate>(v.data)) {
        out.reset();
        return {};
    }
    T value{};
    if (auto s = inner(v, value); !s) return s;
    out = std::move(value);
    return {};
}

// Moves a reader's result into a field.
template <typename T>
platform::Status take(platform::Result<T> r, T& out) {
    if (!r) return std::unexpected(std::move(r).error());
    out = std::move(*r);
    return {};
}

// An array of any length, each element read by `element`.
template <typename T, typename F>
platform::Status read_list(Content& v, std::vector<T>& out, F&& element) {
    auto* a = std::get_if<ContentArray>(&v.data);
    if (!a) return std::unexpected(invalid_type(v, "a sequence"));
    out.clear();
    out.reserve(a->size());
    for (Content& e : *a) {
        T item{};
        if (auto s = element(e, item); !s) return s;
        out.push_back(std::move(item));
    }
    return {};
}

// ------------------------------------------------------------ records

// What a record does with a field that was not given: refuse it, take it as
// absent (in the object form only; an array must still reach it), or give
// it its default in both forms.
enum class Need : std::uint8_t { Required, Optional, Default };

struct Shape {
    std::string_view expectation;  // "struct BakeJob", "struct variant Source::Pk3"
    std::span<const std::string_view> names;
    std::span<const Need> needs;
};

platform::Error record_too_short(const Shape& shape, std::size_t index);

// Reads the fields of an object or an array into a record: `field(i, value)`
// reads field i. Array elements before `skip` are not fields (the tag).
template <typename F>
platform::Status read_record(Content& v, const Shape& shape, F&& field, std::size_t skip = 0) {
    const std::size_t count = shape.names.size();
    if (auto* o = std::get_if<ContentObject>(&v.data)) {
        std::uint64_t seen = 0;
        for (Member& m : *o) {
            std::size_t i = 0;
            while (i < count && shape.names[i] != m.key) ++i;
            if (i == count) continue;
            if (seen & (std::uint64_t{1} << i)) return std::unexpected(duplicate_field(shape.names[i]));
            seen |= std::uint64_t{1} << i;
            if (auto s = field(i, m.value); !s) return s;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (!(seen & (std::uint64_t{1} << i)) && shape.needs[i] == Need::Required)
                return std::unexpected(missing_field(shape.names[i]));
        return {};
    }
    if (auto* a = std::get_if<ContentArray>(&v.data)) {
        const std::size_t given = a->size() > skip ? a->size() - skip : 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i < given) {
                if (auto s = field(i, (*a)[skip + i]); !s) return s;
            } else if (shape.needs[i] != Need::Default) {
                return std::unexpected(record_too_short(shape, i));
            }
        }
        if (given > count)
            return std::unexpected(invalid_length(
                given, count == 1 ? std::string("1 element in sequence")
                                  : std::to_string(count) + " elements in sequence"));
        return {};
    }
    return std::unexpected(invalid_type(v, shape.expectation));
}

// The variant of a nested tagged record (an object holding the tag once, or
// an array led by it): a string naming a variant, or its position as a
// non-negative integer.
platform::Result<std::size_t> read_nested_tag(Content& v, std::string_view tag_key,
                                              std::span<const std::string_view> variants,
                                              std::string_view expectation);

}  // namespace zemt::proto
