#include "zemt-bake/stills/cameras_file.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "platform/file.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/ir/job_options.hpp"

namespace zemt::bake {

using platform::Error;
using platform::Result;

namespace {

// Far above any cameras file a person writes.
constexpr std::uint64_t kMaxFileBytes = 64ull << 20;

// A fault of a value, placed at the value as the TOML reader reports it.
std::unexpected<Error> fault_at(const toml::node& n, std::string message) {
    Error e(std::move(message));
    const toml::source_position& at = n.source().begin;
    e.context(fmt::format("line {}, column {}", at.line, at.column));
    return std::unexpected(std::move(e));
}

// A float as the value descriptions print it: plain decimal, whole numbers
// with ".0".
std::string float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string out(buf, r.ptr);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

// What a value is, in the words of the invalid-type message.
std::string found_text(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "string " + platform::debug_quoted(n.as_string()->get());
        case toml::node_type::integer: return fmt::format("integer `{}`", n.as_integer()->get());
        case toml::node_type::floating_point:
            return fmt::format("floating point `{}`", float_text(n.as_floating_point()->get()));
        case toml::node_type::boolean: return fmt::format("boolean `{}`", n.as_boolean()->get());
        case toml::node_type::array: return "sequence";
        default: return "map";  // tables, and dates and times, which read as maps
    }
}

std::unexpected<Error> invalid_type(const toml::node& n, std::string_view expected) {
    return fault_at(n, fmt::format("invalid type: {}, expected {}", found_text(n), expected));
}

// The f32 nearest to a double, out-of-range values to infinity as rounding
// to nearest gives them.
float nearest_f32(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isfinite(v) && std::fabs(v) > kMax) {
        // Half a unit in the last place above the largest float rounds up to
        // infinity (ties go to the even neighbour, which is infinity here).
        const double half_ulp = std::ldexp(1.0, 103);
        const float big = std::fabs(v) >= kMax + half_ulp ? std::numeric_limits<float>::infinity()
                                                          : std::numeric_limits<float>::max();
        return v < 0 ? -big : big;
    }
    return static_cast<float>(v);
}

Result<float> read_f32(const toml::node& n) {
    if (const auto* i = n.as_integer()) return static_cast<float>(i->get());
    if (const auto* f = n.as_floating_point()) return nearest_f32(f->get());
    return invalid_type(n, "f32");
}

Result<std::string> read_string(const toml::node& n) {
    if (const auto* s = n.as_string()) return s->get();
    return invalid_type(n, "a string");
}

Result<Vec3> read_pos(const toml::node& n) {
    const toml::array* a = n.as_array();
    if (a == nullptr) return invalid_type(n, "an array of length 3");
    float v[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i >= a->size())
            return fault_at(n, fmt::format("invalid length {}, expected an array of length 3", i));
        ZEMT_TRY(v[i], read_f32(*a->get(i)));
    }
    return Vec3{v[0], v[1], v[2]};
}

// A row as read, before its checks.
struct Row {
    std::string name;
    std::string purpose;
    Vec3 pos;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float fov_x = 100.0f;
};

Result<Row> read_row_table(const toml::table& t) {
    // Values are read in the order the text gives them.
    std::vector<std::pair<std::string_view, const toml::node*>> entries;
    for (const auto& [key, value] : t) entries.emplace_back(key.str(), &value);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const toml::source_position& pa = a.second->source().begin;
        const toml::source_position& pb = b.second->source().begin;
        return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    Row row;
    bool has_name = false, has_pos = false, has_yaw = false, has_pitch = false;
    for (const auto& [key, node] : entries) {
        if (key == "name") {
            ZEMT_TRY(row.name, read_string(*node));
            has_name = true;
        } else if (key == "purpose") {
            ZEMT_TRY(row.purpose, read_string(*node));
        } else if (key == "pos") {
            ZEMT_TRY(row.pos, read_pos(*node));
            has_pos = true;
        } else if (key == "yaw") {
            ZEMT_TRY(row.yaw, read_f32(*node));
            has_yaw = true;
        } else if (key == "pitch") {
            ZEMT_TRY(row.pitch, read_f32(*node));
            has_pitch = true;
        } else if (key == "roll") {
            ZEMT_TRY(row.roll, read_f32(*node));
        } else if (key == "fov_x") {
            ZEMT_TRY(row.fov_x, read_f32(*node));
        }
    }
    for (auto [has, key] : {std::pair{has_name, "name"}, std::pair{has_pos, "pos"}, std::pair{has_yaw, "yaw"},
                            std::pair{has_pitch, "pitch"}})
        if (!has) return fault_at(t, fmt::format("missing field `{}`", key));
    return row;
}

// A row written as its values in order: name, purpose, pos, yaw, pitch, then
// roll and fov_x when given.
Result<Row> read_row_array(const toml::array& a) {
    auto too_short = [&](std::size_t at) {
        return fault_at(a, fmt::format("invalid length {}, expected struct Row with 7 elements", at));
    };
    Row row;
    const std::size_t n = a.size();
    if (n < 1) return too_short(0);
    ZEMT_TRY(row.name, read_string(*a.get(0)));
    if (n > 1) {
        ZEMT_TRY(row.purpose, read_string(*a.get(1)));
    }
    if (n < 3) return too_short(2);
    ZEMT_TRY(row.pos, read_pos(*a.get(2)));
    if (n < 4) return too_short(3);
    ZEMT_TRY(row.yaw, read_f32(*a.get(3)));
    if (n < 5) return too_short(4);
    ZEMT_TRY(row.pitch, read_f32(*a.get(4)));
    if (n > 5) {
        ZEMT_TRY(row.roll, read_f32(*a.get(5)));
    }
    if (n > 6) {
        ZEMT_TRY(row.fov_x, read_f32(*a.get(6)));
    }
    return row;
}

std::optional<CameraPurpose> purpose_of(std::string_view text) {
    if (text.empty() || text == "other") return CameraPurpose::Other;
    if (text == "thumbnail") return CameraPurpose::Thumbnail;
    if (text == "overview") return CameraPurpose::Overview;
    if (text == "menu") return CameraPurpose::Menu;
    return std::nullopt;
}

}  // namespace

Result<std::vector<BakedCamera>> parse_cameras(std::string_view text) {
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        const toml::source_position& at = e.source().begin;
        Error err{std::string(e.description())};
        err.context(fmt::format("line {}, column {}", at.line, at.column));
        return std::unexpected(std::move(err));
    }

    std::vector<Row> rows;
    if (const toml::node* list = root.get("camera")) {
        const toml::array* a = list->as_array();
        if (a == nullptr) return invalid_type(*list, "a sequence");
        rows.reserve(a->size());
        for (const toml::node& item : *a) {
            if (const toml::table* t = item.as_table()) {
                ZEMT_TRY(Row row, read_row_table(*t));
                rows.push_back(std::move(row));
            } else if (const toml::array* values = item.as_array()) {
                ZEMT_TRY(Row row, read_row_array(*values));
                rows.push_back(std::move(row));
            } else {
                return invalid_type(item, "struct Row");
            }
        }
    }

    std::vector<BakedCamera> cameras;
    cameras.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Row& row = rows[i];
        if (row.name.empty()) return platform::failf("camera {} has no name", i + 1);
        const std::string name = platform::debug_quoted(row.name);
        const std::optional<CameraPurpose> purpose = purpose_of(row.purpose);
        if (!purpose)
            return platform::failf("camera {}: purpose {} is not one of other, thumbnail, overview, menu", name,
                                   platform::debug_quoted(row.purpose));
        for (float v : {row.pos.x, row.pos.y, row.pos.z, row.yaw, row.pitch, row.roll, row.fov_x})
            if (!std::isfinite(v)) return platform::failf("camera {} has a value that is not a number", name);
        if (row.fov_x < 1.0f || row.fov_x > 179.0f)
            return platform::failf("camera {}: fov_x {} is out of range", name, plain_float(row.fov_x));
        cameras.push_back(
            BakedCamera{std::move(row.name), *purpose, row.pos, row.yaw, row.pitch, row.roll, row.fov_x});
    }
    return cameras;
}

Result<std::vector<BakedCamera>> read_cameras_file(const std::filesystem::path& path) {
    const std::string line = path.string();
    auto bytes = platform::read_regular_file(path, kMaxFileBytes);
    if (!bytes) {
        Error e(bytes.error().message());
        return std::unexpected(std::move(e.context(line)));
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!platform::is_valid_utf8(text)) {
        Error e("the file is not UTF-8 text");
        return std::unexpected(std::move(e.context(line)));
    }
    return platform::with_context(parse_cameras(text), line);
}

}  // namespace zemt::bake
