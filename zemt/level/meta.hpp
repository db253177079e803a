#pragma once
// What a level says about itself: title, author, description, creation time,
// the program that wrote it, the kind of map it was baked from, where that map
// came from, and free key/value tags. The level's name is kept beside it in
// the level, not in this record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemt {

// The kind of map a level was baked from; one stored byte, 0 to 19.
enum class MapKind : std::uint8_t {
    Native = 0,
    Q3 = 1,
    Urt = 2,
    Source = 3,
    Source2 = 4,
    Valorant = 5,
    Ow2 = 6,
    Cod4 = 7,
    Css = 8,
    Csgo = 9,
    Tf2 = 10,
    Hl2 = 11,
    Deadlock = 12,
    Halo2 = 13,
    Mw2 = 14,
    Reflex = 15,
    Bo1 = 16,
    Swbf2 = 17,
    Apex = 18,
    Bo3 = 19,
};

inline constexpr std::uint8_t kMapKindCount = 20;

// The text form of a kind, as level dumps and listings print it ("q3", ...).
inline std::string_view map_kind_name(MapKind kind) {
    static constexpr std::array<std::string_view, kMapKindCount> names = {
        "native", "q3",   "urt",      "source", "source2", "valorant", "ow2",
        "cod4",   "css",  "csgo",     "tf2",    "hl2",     "deadlock", "halo2",
        "mw2",    "reflex", "bo1",    "swbf2",  "apex",    "bo3",
    };
    const auto i = static_cast<std::uint8_t>(kind);
    return i < kMapKindCount ? names[i] : std::string_view("unknown");
}

// Where the source map came from.
struct MapOrigin {
    std::string name;
    std::uint64_t hash = 0;
    MapKind kind = MapKind::Native;
    bool operator==(const MapOrigin&) const = default;
};

// One key and its value; the tags of a level and the keys of an entity.
struct KeyValue {
    std::string key;
    std::string value;
    bool operator==(const KeyValue&) const = default;
};

struct LevelMeta {
    std::string title;
    std::uint32_t version = 0;
    std::string author;
    std::string description;
    std::uint64_t created_unix = 0;  // whole seconds since 1970-01-01 UTC
    std::string generator;           // the program and version that wrote the level
    MapKind kind = MapKind::Native;
    std::optional<MapOrigin> origin;
    std::vector<KeyValue> tags;  // stored order, duplicates allowed
    bool operator==(const LevelMeta&) const = default;
};

}  // namespace zemt
