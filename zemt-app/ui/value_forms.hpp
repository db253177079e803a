#pragma once
// The value forms the inspector's tabs print numbers and records in, one
// function each, shared by the Selection tab's rows, the Outliner and the
// Problems tab. A NaN prints "nan" and the infinities "inf" and "-inf" in
// every form; no float is turned into an integer anywhere here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zemt/level/lighting.hpp"
#include "zemt/level/sim.hpp"
#include "zemt/level/types.hpp"

namespace zemt::app::ui {

// The words of the level's enumerations, indexed by the stored byte.
namespace words {
inline constexpr std::array<std::string_view, 6> kColliderKinds = {"brush", "detail", "patch", "prop", "mesh", "volume"};
inline constexpr std::array<std::string_view, 8> kSiteKinds = {"other", "bombsite", "hostage", "capture",
                                                               "flag",  "buyzone",  "rescue",  "place"};
inline constexpr std::array<std::string_view, 4> kCameraPurposes = {"other", "thumbnail", "overview", "menu"};
inline constexpr std::array<std::string_view, 4> kUseKinds = {"Button", "Lever", "Panel", "Pickup"};
inline constexpr std::array<std::string_view, 3> kRideKinds = {"Zipline", "Rope", "Rail"};
inline constexpr std::array<std::string_view, 4> kSpawnKinds = {"Deathmatch", "Start", "UrbanTerror", "Team"};
inline constexpr std::array<std::string_view, 7> kBreakableKinds = {"Glass", "Other", "Wood", "Metal",
                                                                    "Stone", "Tile",  "Flesh"};
inline constexpr std::array<std::string_view, 3> kDoorTriggers = {"Proximity", "Use", "Automation"};
inline constexpr std::array<std::string_view, 3> kSolidity = {"Solid", "PushAway", "Debris"};
inline constexpr std::array<std::string_view, 9> kEncodings = {"Png", "Jpeg", "Rgba8", "Bc1", "Bc3",
                                                               "Bc4", "Bc5",  "Bc6h",  "Bc7"};
inline constexpr std::array<std::string_view, 3> kSeverities = {"ERROR", "WARN", "INFO"};
inline constexpr std::array<std::string_view, 3> kSectionStates = {"ok", "stale", "absent"};

// The word of a stored value; "?" past the table.
template <std::size_t N, class E>
constexpr std::string_view of(const std::array<std::string_view, N>& table, E v) {
    const auto i = static_cast<std::size_t>(v);
    return i < N ? table[i] : std::string_view("?");
}
}  // namespace words

// An unsigned integer in decimal.
std::string int_text(std::uint64_t v);
// The shortest decimal that reads back as the same float, never in exponent
// form, no point for whole values: "10", "0.5", "0.0000001", "-0".
std::string real_text(float v);
// Fixed `decimals` digits after the point, rounded to nearest with ties to
// even; a negative value that rounds to zero keeps its minus ("-0").
std::string real_fixed(double v, int decimals);
// The shortest decimal with at least one digit after the point ("1.0",
// "0.5"), in exponent form from 1e16 up and below 1e-4 (not zero): "1e16",
// "2.5e-5".
std::string debug_real(float v);
// "0x" and lowercase hexadecimal without leading zeros: "0x1a", "0x0".
std::string hex_text(std::uint64_t v);
// Three real.0 joined by ",": "11,-0,4".
std::string point_text(Vec3 p);
// Each axis' pair as real.0 ".." real.0, the pairs joined by a blank:
// "-0..64 0..128 10..10".
std::string box_text(Vec3 lo, Vec3 hi);
// The three extents (hi - lo) as real.0 joined by "x": "10x64x2".
std::string size_text(Vec3 lo, Vec3 hi);
// "None" or "Some(3)".
std::string option_text(const std::optional<std::uint32_t>& v);
// "[0.0, 0.0, 1.0]".
std::string debug_vec(Vec3 v);
// "Slide { dir: [0.0, 0.0, 1.0], distance: 96.0 }",
// "Swing { hinge: [..], degrees: 90.0, axis: [..] }".
std::string door_kind_text(const DoorKind& kind);
// "Smooth", "SourceQuadratic { c: 0.0, l: 0.0, q: 1.0, fifty: 50.0, hundred: 100.0 }",
// "Iw3 { radius: 512.0 }".
std::string falloff_text(const Falloff& falloff);

}  // namespace zemt::app::ui
