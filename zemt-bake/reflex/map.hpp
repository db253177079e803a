#pragma once
// The Reflex .map text: a version line, prefab sections and one global
// section, each a list of entities with typed properties and brushes
// (vertex rows and face rows), nested by leading tabs. `parse_reflex_map`
// reads and types the text and checks its structure and the numbers it must
// understand, nothing more: prefab instances are expanded by prefab.hpp,
// properties are read by keys.hpp. A property whose text does not read as
// its kind keeps the text, so no property line is ever lost.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::reflex {

using Vec2f = std::array<float, 2>;
using Vec3f = std::array<float, 3>;

// A colour property's bits as written in hexadecimal; channels are not split.
struct ReflexColour {
    std::uint32_t bits = 0;
    bool operator==(const ReflexColour&) const = default;
};

// Vector3, Float, Int, Bool, Colour, Text, in this order.
using ReflexValue = std::variant<Vec3f, float, std::int64_t, bool, ReflexColour, std::string>;

struct ReflexProperty {
    std::string name;  // as written, case kept
    ReflexValue value;
    bool operator==(const ReflexProperty&) const = default;
};

struct ReflexFace {
    std::vector<std::uint64_t> indices;  // into the brush's vertices, at least one; not checked
    std::optional<std::string> texture;
    Vec2f offset{};
    Vec2f scale{};
    float rotation = 0.0f;  // degrees
    std::uint32_t colour = 0;
    bool operator==(const ReflexFace&) const = default;
};

struct ReflexBrush {
    std::vector<Vec3f> vertices;
    std::vector<ReflexFace> faces;
    bool operator==(const ReflexBrush&) const = default;
};

struct ReflexEntity {
    std::string type;  // from the first `type` line; empty without one
    std::vector<ReflexProperty> properties;  // in file order, repeats kept
    std::vector<ReflexBrush> brushes;
    std::uint64_t line = 0;  // of its `entity` line, from 1
    bool operator==(const ReflexEntity&) const = default;
};

struct ReflexMap {
    std::vector<std::string> prefab_names;  // every prefab section as written, in file order
    std::vector<ReflexEntity> global;
    // By the ASCII-lowercased name; a later section of the same key replaced
    // the earlier one.
    std::unordered_map<std::string, std::vector<ReflexEntity>> prefabs;
    std::uint32_t version = 0;  // of the last version line; 0 without one
    bool operator==(const ReflexMap&) const = default;
};

// The whole text as a map, or the first line's error (no context lines):
// "line {}: ..." with the line counted from 1, or "no global section".
platform::Result<ReflexMap> parse_reflex_map(std::string_view text);

// Stores the section being read and leaves none open: no entity list, and
// nothing changes (the name stays); a list without a name replaces `global`;
// with a name, the name as written joins `prefab_names` and the list is
// stored under the name in ASCII lower case, replacing what was there.
void finish_reflex_section(ReflexMap& map, std::optional<std::vector<ReflexEntity>>& entities,
                           std::optional<std::string>& name);

// The prefab's entities under the name in ASCII lower case; null when none.
const std::vector<ReflexEntity>* find_reflex_prefab(const ReflexMap& map, std::string_view name);

// The three errors of a map line with a bad number, colour or version.
platform::Error reflex_face_field_error(std::uint64_t line, std::size_t field, std::string_view text);
platform::Error reflex_colour_error(std::uint64_t line, std::string_view text);
platform::Error reflex_version_error(std::uint64_t line, std::string_view rest);

}  // namespace zemt::bake::reflex
