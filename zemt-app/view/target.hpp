#pragma once
// What the 3D view can point at: a `Target` is a diagnostics element (tags 0
// to 12, the element kinds) or one of the view's own items (13 to 20), held
// in the 64-bit layout of an element reference: the tag in bits 0 to 15, a
// section's 16-bit number in bits 16 to 31, every other index in bits 32 to
// 63. Short names ("C12", "site4") name an item the same way everywhere.

#include <compare>
#include <cstdint>
#include <string>

#include "zemt-diag/lib.hpp"

namespace zemt::app::view {

namespace target_tag {
inline constexpr std::uint16_t kCollider = 0, kSurface = 1, kMaterial = 2, kTexture = 3, kBreakable = 4,
                               kDoor = 5, kTrigger = 6, kTeleport = 7, kSpawn = 8, kEntity = 9, kLight = 10,
                               kSection = 11, kProp = 12, kSite = 13, kHurt = 14, kLadder = 15, kUse = 16,
                               kRide = 17, kReflectionProbe = 18, kCamera = 19, kProblem = 20;
}  // namespace target_tag

class Target {
public:
    constexpr Target() = default;
    constexpr Target(std::uint16_t tag, std::uint32_t index)
        : bits_(tag == target_tag::kSection
                    ? (static_cast<std::uint64_t>(static_cast<std::uint16_t>(index)) << 16) | tag
                    : (static_cast<std::uint64_t>(index) << 32) | tag) {}
    constexpr std::uint16_t tag() const { return static_cast<std::uint16_t>(bits_ & 0xFFFFu); }
    constexpr std::uint32_t index() const {
        return tag() == target_tag::kSection ? static_cast<std::uint32_t>((bits_ >> 16) & 0xFFFFu)
                                             : static_cast<std::uint32_t>(bits_ >> 32);
    }
    constexpr std::uint64_t bits() const { return bits_; }
    // The diagnostics element it names (tags below 13 only).
    constexpr bool is_element() const { return tag() < 13; }
    diag::ElementRef element() const { return {static_cast<diag::ElementKind>(tag()), index()}; }
    static Target of(diag::ElementRef e) { return {static_cast<std::uint16_t>(e.kind()), e.index()}; }

    constexpr bool operator==(const Target& o) const { return tag() == o.tag() && index() == o.index(); }

private:
    std::uint64_t bits_ = 0;
};

// Tags and indices equal.
constexpr bool target_eq(const Target& a, const Target& b) { return a == b; }

// "C12", "X3", "site4", "problem17".
std::string target_short_name(const Target& t);

}  // namespace zemt::app::view
