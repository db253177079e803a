#pragma once
// Writing protocol JSON: compact text (no blank anywhere), keys in the
// order the record declares them, every key always written, absent values
// and non-finite floats as null. Records are written straight into the
// output text field by field; the tree form (JsonValue) is built only where
// a caller looks a member up or assembles a report.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/types.hpp"

namespace zemt::proto {

// The text of one record being written, and how many non-finite floats it
// took as null (a reader gives those back as absent or refuses them).
struct JsonOut {
    std::string text;
    std::size_t non_finite = 0;

    JsonOut() { text.reserve(128); }
};

// Appends a JSON string: quote and backslash escaped, bytes 8, 9, 10, 12 and
// 13 as \b \t \n \f \r, other bytes below 32 as \u00xx; every other valid
// UTF-8 sequence unchanged, each invalid one as U+FFFD.
void json_string(JsonOut& out, std::string_view text);
// The float forms: shortest digits, fixed notation for decimal exponents
// -6..12 (f32) or -5..15 (f64), otherwise d[.ddd]e+N / e-N; 0.0 and -0.0.
// Null (and counted) when not finite.
void json_f32(JsonOut& out, float v);
void json_f64(JsonOut& out, double v);
void json_u64(JsonOut& out, std::uint64_t v);
void json_i64(JsonOut& out, std::int64_t v);
// A path as text; fails with "path contains invalid UTF-8 characters".
platform::Status json_path(JsonOut& out, const std::filesystem::path& path);

// One object being written: empty (closed when opened), first (no member
// yet) or rest.
class ObjectWriter {
public:
    enum class State : std::uint8_t { Empty, First, Rest };

    // Writes the opening brace.
    static ObjectWriter open(JsonOut& out);
    // Writes "{}" at once; close() then writes nothing.
    static ObjectWriter empty(JsonOut& out);

    // Writes the separating comma (state rest), the key and the colon; the
    // caller writes the value.
    JsonOut& key(std::string_view key);
    void close();

    JsonOut& out() { return out_; }
    State state() const { return state_; }

private:
    ObjectWriter(JsonOut& out, State state) : out_(out), state_(state) {}
    JsonOut& out_;
    State state_;
};

// Opens the object of a tagged record: its first member is the tag with the
// variant name.
ObjectWriter json_begin_tagged(JsonOut& out, std::string_view tag_key, std::string_view variant);

void json_field_bool(ObjectWriter& w, std::string_view key, bool v);
void json_field_opt_bool(ObjectWriter& w, std::string_view key, const std::optional<bool>& v);
void json_field_u32(ObjectWriter& w, std::string_view key, std::uint32_t v);
void json_field_u64(ObjectWriter& w, std::string_view key, std::uint64_t v);
void json_field_i32(ObjectWriter& w, std::string_view key, std::int32_t v);
void json_field_opt_u32(ObjectWriter& w, std::string_view key, const std::optional<std::uint32_t>& v);
void json_field_opt_u64(ObjectWriter& w, std::string_view key, const std::optional<std::uint64_t>& v);
void json_field_f32(ObjectWriter& w, std::string_view key, float v);
void json_field_opt_f32(ObjectWriter& w, std::string_view key, const std::optional<float>& v);
void json_field_str(ObjectWriter& w, std::string_view key, std::string_view v);
void json_field_opt_str(ObjectWriter& w, std::string_view key, const std::optional<std::string>& v);
// Optional six f32: an array, or null when absent.
void json_field_pose(ObjectWriter& w, std::string_view key, const std::optional<std::array<float, 6>>& v);
// A list of text as an array of strings; the caller has written the key.
void json_string_list(JsonOut& out, std::span<const std::string> list);
// Three f32 as an array, each by json_f32_item; the caller has written the key.
void json_vec3(JsonOut& out, std::span<const float, 3> v);
void json_vec3(JsonOut& out, const zemt::Vec3& v);
// One f32 array element: a comma unless first, then the float or null.
void json_f32_item(JsonOut& out, float v, bool first);

// ------------------------------------------------------------------ the tree

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue>;  // ascending byte order of keys

// The tree form of a record: null, bool, unsigned, negative signed, double,
// string, array, or object with at most one member per key.
struct JsonValue {
    using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, JsonArray,
                              JsonObject>;
    Data data;

    JsonValue() = default;
    JsonValue(Data d) : data(std::move(d)) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(data); }
    const JsonObject* object() const { return std::get_if<JsonObject>(&data); }
    const std::string* string() const { return std::get_if<std::string>(&data); }
    bool operator==(const JsonValue&) const = default;
};

// Null, true/false, integers in decimal, doubles by the f64 rule (null when
// not finite), strings, arrays element by element, objects in key order.
void write_json_value(JsonOut& out, const JsonValue& v);

// Builders: each converts the value and inserts it under the key, replacing
// a member already there.
void value_put(JsonObject& o, std::string_view key, JsonValue v);
void value_put_str(JsonObject& o, std::string_view key, std::string_view v);
void value_put_bool(JsonObject& o, std::string_view key, bool v);
void value_put_u64(JsonObject& o, std::string_view key, std::uint64_t v);
void value_put_i64(JsonObject& o, std::string_view key, std::int64_t v);
void value_put_f32(JsonObject& o, std::string_view key, float v);  // the f32 widened exactly
void value_put_opt_str(JsonObject& o, std::string_view key, const std::optional<std::string>& v);
void value_put_opt_bool(JsonObject& o, std::string_view key, const std::optional<bool>& v);
void value_put_opt_u32(JsonObject& o, std::string_view key, const std::optional<std::uint32_t>& v);
void value_put_opt_u64(JsonObject& o, std::string_view key, const std::optional<std::uint64_t>& v);
void value_put_opt_f32(JsonObject& o, std::string_view key, const std::optional<float>& v);
void value_put_str_list(JsonObject& o, std::string_view key, std::span<const std::string> v);
void value_put_pose(JsonObject& o, std::string_view key, const std::optional<std::array<float, 6>>& v);
JsonValue value_f32(float v);
JsonValue value_f64(double v);
JsonValue value_str_list(std::span<const std::string> v);
JsonValue value_vec3(std::span<const float, 3> v);
JsonValue value_pair_list(std::span<const std::pair<std::string, std::string>> v);

}  // namespace zemt::proto
