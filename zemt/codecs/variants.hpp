#pragma once
// The variants section ("variants", version 0): the level's variants and
// their groups.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/variants.hpp"

namespace zemt::codecs {

// The rules every decoded variants record satisfies, checked in this order;
// the first one broken is the error:
//   more than 32 variants          "a level names {} variants, over the 32 a mask holds"
//   per variant, in index order:
//     an empty name                "variant {index} has no name"
//     a name used by an earlier one "two variants are called {name}"
//     a group past the groups      "variant {name} is in a group the level does not have"
//   per group with a default, in index order: the default must be a variant
//   of this group                  "group {name} defaults to a variant that is not one of its own"
platform::Status check_variants(const Variants& v);

// Everything the decoder refuses, in its order: each variant's name, each
// group's name (more than 64 bytes), then check_variants. The level writer
// tests the variants with it before it writes.
platform::Status check_variants_record(const Variants& v);

// Verifies the whole payload as a Variants root, converts it (refusing a
// variant or group name of more than 64 bytes: "a variant name of {} bytes",
// "a variant group name of {} bytes") and runs check_variants.
platform::Result<Variants> decode_variants_section(std::span<const std::byte> payload);

// The section's bytes: names always, labels and modes only when not empty,
// group and default_variant whenever set, lighting only when true.
std::vector<std::byte> encode_variants_section(const Variants& v);

// At least the size of encode_variants_section's bytes.
std::uint64_t variants_section_bound(const Variants& v);

}  // namespace zemt::codecs
