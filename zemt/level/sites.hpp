#pragma once
// Sites: named axis-aligned boxes of gameplay meaning (bomb sites, hostage and
// rescue zones, capture zones, flags, buy zones, named places).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zemt/level/types.hpp"

namespace zemt {

enum class SiteKind : std::uint8_t {
    Other = 0,
    Bombsite = 1,
    Hostage = 2,
    Capture = 3,
    Flag = 4,
    Buyzone = 5,
    Rescue = 6,
    Place = 7,
};

// A stored byte as a kind: 8 and above read as Other.
inline SiteKind site_kind_from_byte(std::uint8_t b) {
    return b < 8 ? static_cast<SiteKind>(b) : SiteKind::Other;
}

// The word the level tools print for a kind.
inline std::string_view site_kind_name(SiteKind k) {
    static constexpr std::array<std::string_view, 8> names = {
        "other", "bombsite", "hostage", "capture", "flag", "buyzone", "rescue", "place"};
    const auto i = static_cast<std::uint8_t>(k);
    return i < 8 ? names[i] : names[0];
}

struct Site {
    std::string name;  // at most 64 bytes once decoded
    SiteKind kind = SiteKind::Other;
    Vec3 lo;  // lowest corner
    Vec3 hi;  // highest corner; not below lo on any axis once decoded
    // Visibility fields, present or absent as stored (a present 0 or empty
    // team is a value).
    std::optional<std::string> team;
    std::optional<std::uint32_t> gametypes;
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    bool operator==(const Site&) const = default;
};

}  // namespace zemt
