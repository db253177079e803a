#include "zemt-bake/reflex/map.hpp"

#include <limits>
#include <utility>

#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::reflex {

namespace {

using platform::Error;

constexpr std::string_view kVersionLine = "reflex map version";

// The text without the White_Space at its end.
std::string_view trim_space_end(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0) {
        const std::size_t n = unicode_space_before(s, e);
        if (n == 0) break;
        e -= n;
    }
    return s.substr(0, e);
}

// Decimal digits after an optional "+", the value fitting in T.
template <typename T>
std::optional<T> parse_unsigned(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    T v = 0;
    for (char c : t) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const T d = static_cast<T>(c - '0');
        if (v > (std::numeric_limits<T>::max() - d) / 10) return std::nullopt;
        v = static_cast<T>(v * 10 + d);
    }
    return v;
}

// An optional sign and decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
    const auto magnitude = parse_unsigned<std::uint64_t>(t);
    if (!magnitude) return std::nullopt;
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    if (negative) {
        if (*magnitude > kTop) return std::nullopt;
        return *magnitude == kTop ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(*magnitude);
    }
    if (*magnitude >= kTop) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An optional "+" and one or more hexadecimal digits of at most 32 bits of
// value (leading zeros do not count).
std::optional<std::uint32_t> parse_hex_u32(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        v = (v << 4) | static_cast<std::uint64_t>(d);
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

bool is_int_kind(std::string_view k) {
    return k == "Int8" || k == "UInt8" || k == "Int16" || k == "Int32" || k == "UInt16" || k == "UInt32" ||
           k == "UInt64";
}
bool is_vector_kind(std::string_view k) {
    return k == "Vector3" || k == "Vector3_AnglesDegrees16XY" || k == "Vector3_AnglesRadians16XY";
}
bool is_colour_kind(std::string_view k) { return k == "ColourARGB32" || k == "ColourXRGB32"; }

enum class Block { None, Entity, Brush, Vertices, Faces };

class Parser {
public:
    platform::Result<ReflexMap> run(std::string_view text) {
        std::size_t at = 0;
        for (;;) {
            const std::size_t lf = text.find('\n', at);
            std::string_view piece = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
            ++line_;
            while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
            std::size_t depth = 0;
            while (depth < piece.size() && piece[depth] == '\t') ++depth;
            // Empty once the tabs and the trailing space are gone: the piece
            // was blank or white space alone.
            const std::string_view content = trim_space_end(piece.substr(depth));
            if (!content.empty()) {
                platform::Status s = depth == 0   ? top_level(content)
                                     : depth == 1 ? section_line(content)
                                     : depth == 2 ? entity_line(content)
                                                  : row(content, depth);
                if (!s) return std::unexpected(std::move(s).error());
            }
            if (lf == std::string_view::npos) break;
            at = lf + 1;
        }
        finish_reflex_section(map_, open_, name_);
        if (!global_seen_) return platform::fail("no global section");
        return std::move(map_);
    }

private:
    platform::Status top_level(std::string_view content) {
        finish_reflex_section(map_, open_, name_);
        block_ = Block::None;
        if (content.starts_with(kVersionLine)) {
            const std::string_view rest = trim_unicode_space(content.substr(kVersionLine.size()));
            const auto v = parse_unsigned<std::uint32_t>(rest);
            if (!v) return std::unexpected(reflex_version_error(line_, rest));
            map_.version = *v;
            return {};
        }
        if (content.size() < 6) return platform::failf("line {}: unexpected `{}` at the top level", line_, content);
        if (content.starts_with("prefab")) {
            if (global_seen_) return platform::failf("line {}: a prefab after the global section", line_);
            open_.emplace();
            name_ = std::string(trim_unicode_space(content.substr(6)));
            return {};
        }
        if (content == "global") {
            if (global_seen_) return platform::failf("line {}: a second global section", line_);
            open_.emplace();
            name_.reset();
            global_seen_ = true;
            return {};
        }
        return platform::failf("line {}: unexpected `{}` at the top level", line_, content);
    }

    platform::Status section_line(std::string_view content) {
        if (!open_) return platform::failf("line {}: `{}` outside any section", line_, content);
        if (content == "entity") {
            ReflexEntity& e = open_->emplace_back();
            e.line = line_;
            block_ = Block::Entity;
            return {};
        }
        if (content == "brush") {
            if (open_->empty()) return platform::failf("line {}: a brush before any entity", line_);
            open_->back().brushes.emplace_back();
            block_ = Block::Brush;
            return {};
        }
        return platform::failf("line {}: unexpected `{}` in a section", line_, content);
    }

    platform::Status entity_line(std::string_view content) {
        if (!open_) return platform::failf("line {}: `{}` outside any section", line_, content);
        if (open_->empty()) return platform::failf("line {}: `{}` before any entity", line_, content);
        if (block_ == Block::Entity) {
            property_line(open_->back(), content);
            return {};
        }
        if (content == "vertices") {
            block_ = Block::Vertices;
        } else if (content == "faces") {
            block_ = Block::Faces;
        } else {
            return platform::failf("line {}: unexpected `{}` in a brush", line_, content);
        }
        return {};
    }

    void property_line(ReflexEntity& e, std::string_view content) {
        const std::size_t space = content.find(' ');
        const std::string_view kind = content.substr(0, space);
        const std::string_view rest = space == std::string_view::npos ? std::string_view() : content.substr(space + 1);
        if (kind == "type" && e.type.empty()) {
            e.type = std::string(trim_unicode_space(rest));
            return;
        }
        const std::size_t name_end = rest.find(' ');
        const std::string_view name = rest.substr(0, name_end);
        // The content's end is trimmed already, so the value's is too.
        const std::string_view text = name_end == std::string_view::npos ? std::string_view() : rest.substr(name_end + 1);
        ReflexProperty& p = e.properties.emplace_back();
        p.name = std::string(name);
        p.value = typed_value(kind, text, fields_);
    }

    // The value of a property line; `fields` is room for the pieces of a vector.
    static ReflexValue typed_value(std::string_view kind, std::string_view text, std::vector<std::string_view>& fields) {
        if (is_int_kind(kind)) {
            if (const auto v = parse_i64(trim_unicode_space(text))) return *v;
        } else if (kind == "Float") {
            if (const auto v = parse_decimal_f32(trim_unicode_space(text))) return *v;
        } else if (kind == "Bool8") {
            return trim_unicode_space(text) != "0";
        } else if (is_vector_kind(kind)) {
            split_unicode_space(text, fields);
            Vec3f v{};
            std::size_t n = 0;
            for (std::size_t i = 0; i < fields.size() && n < 3; ++i)
                if (const auto f = parse_decimal_f32(fields[i])) v[n++] = *f;
            if (n == 3) return v;
        } else if (is_colour_kind(kind)) {
            if (const auto v = parse_hex_u32(trim_unicode_space(text))) return ReflexColour{*v};
        }
        return std::string(text);
    }

    platform::Status row(std::string_view content, std::size_t depth) {
        if (!open_) return platform::failf("line {}: `{}` outside any section", line_, content);
        if (open_->empty() || open_->back().brushes.empty())
            return platform::failf("line {}: `{}` outside a brush", line_, content);
        ReflexBrush& brush = open_->back().brushes.back();
        if (block_ == Block::Vertices) return vertex_row(brush, content);
        if (block_ == Block::Faces) return face_row(brush, content);
        return platform::failf("line {}: unexpected `{}` at depth {}", line_, content, depth);
    }

    platform::Status vertex_row(ReflexBrush& brush, std::string_view content) {
        split_unicode_space(content, fields_);
        Vec3f v{};
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const auto f = parse_decimal_f32(fields_[i]);
            if (!f) return platform::failf("line {}: vertex `{}` is not a number", line_, fields_[i]);
            if (i < 3) v[i] = *f;
        }
        if (fields_.size() != 3) return platform::failf("line {}: vertex row has {} fields", line_, fields_.size());
        // Room for a box at once, rather than growing through 1, 2 and 4.
        if (brush.vertices.empty()) brush.vertices.reserve(8);
        brush.vertices.push_back(v);
        return {};
    }

    platform::Status face_row(ReflexBrush& brush, std::string_view content) {
        split_unicode_space(content, fields_);
        const std::size_t n = fields_.size();
        if (n < 6) return platform::failf("line {}: face row has {} fields", line_, n);
        std::array<float, 5> numbers{};
        for (std::size_t i = 0; i < 5; ++i) {
            const auto f = parse_decimal_f32(fields_[i]);
            if (!f) return std::unexpected(reflex_face_field_error(line_, i, fields_[i]));
            numbers[i] = *f;
        }
        // The five numbers cannot begin with 0x, so the search may start there.
        std::size_t colour = 5;
        while (colour < n && !(fields_[colour].size() >= 2 && fields_[colour][0] == '0' &&
                               (fields_[colour][1] == 'x' || fields_[colour][1] == 'X')))
            ++colour;
        if (colour == n) return platform::failf("line {}: face row has no colour", line_);
        if (colour == 5) return platform::failf("line {}: face row has no vertex indices", line_);
        ReflexFace face;
        face.indices.reserve(colour - 5);
        for (std::size_t i = 5; i < colour; ++i) {
            const auto index = parse_unsigned<std::uint64_t>(fields_[i]);
            if (!index) return platform::failf("line {}: vertex index `{}` is not a number", line_, fields_[i]);
            face.indices.push_back(*index);
        }
        const auto bits = parse_hex_u32(fields_[colour].substr(2));
        if (!bits) return std::unexpected(reflex_colour_error(line_, fields_[colour]));
        face.offset = {numbers[0], numbers[1]};
        face.scale = {numbers[2], numbers[3]};
        face.rotation = numbers[4];
        face.colour = *bits;
        if (colour + 1 < n) face.texture = std::string(fields_[colour + 1]);
        if (brush.faces.empty()) brush.faces.reserve(6);
        brush.faces.push_back(std::move(face));
        return {};
    }

    ReflexMap map_;
    std::optional<std::vector<ReflexEntity>> open_;
    std::optional<std::string> name_;
    bool global_seen_ = false;
    Block block_ = Block::None;
    std::uint64_t line_ = 0;
    std::vector<std::string_view> fields_;  // of the current row, its room kept
};

}  // namespace

platform::Result<ReflexMap> parse_reflex_map(std::string_view text) { return Parser().run(text); }

void finish_reflex_section(ReflexMap& map, std::optional<std::vector<ReflexEntity>>& entities,
                           std::optional<std::string>& name) {
    if (!entities) return;
    std::vector<ReflexEntity> list = std::move(*entities);
    entities.reset();
    if (!name) {
        map.global = std::move(list);
        return;
    }
    std::string written = std::move(*name);
    name.reset();
    map.prefabs.insert_or_assign(ascii_lower(written), std::move(list));
    map.prefab_names.push_back(std::move(written));
}

const std::vector<ReflexEntity>* find_reflex_prefab(const ReflexMap& map, std::string_view name) {
    const auto it = map.prefabs.find(ascii_lower(name));
    return it == map.prefabs.end() ? nullptr : &it->second;
}

platform::Error reflex_face_field_error(std::uint64_t line, std::size_t field, std::string_view text) {
    return Error::format("line {}: face field {} `{}` is not a number", line, field, text);
}

platform::Error reflex_colour_error(std::uint64_t line, std::string_view text) {
    return Error::format("line {}: colour `{}` is not hex", line, text);
}

platform::Error reflex_version_error(std::uint64_t line, std::string_view rest) {
    return Error::format("line {}: bad map version `{}`", line, rest);
}

}  // namespace zemt::bake::reflex
