#pragma once
// The variants a level names and the groups they gather in. Other records say
// in which variants they take part with 32-bit masks (bit i for the variant at
// index i), so a level names at most 32 variants.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zemt/level/limits.hpp"  // kMaxVariants, kVariantNameCap

namespace zemt {

struct Variant {
    std::string name;   // 1 to 64 bytes, unique within the level
    std::string label;  // free text
    std::optional<std::uint32_t> group;  // index into Variants::groups
    bool lighting = false;
    std::vector<std::string> modes;
    bool operator==(const Variant&) const = default;
};

struct VariantGroup {
    std::string name;  // at most 64 bytes
    std::string label;
    std::optional<std::uint32_t> default_variant;  // index into Variants::variants
    bool operator==(const VariantGroup&) const = default;
};

struct Variants {
    std::vector<Variant> variants;
    std::vector<VariantGroup> groups;
    bool operator==(const Variants&) const = default;
};

}  // namespace zemt
