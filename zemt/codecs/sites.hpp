#pragma once
// The sites section ("sites", written at version 2, read at 0 to 2 alike).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/sites.hpp"

namespace zemt::codecs {

// Verifies the whole payload as a Sites root and converts every site, in
// stored order. Refuses a name of more than 64 bytes ("a site name of {}
// bytes"), a non-finite corner ("site {quoted name} has a non-finite bound")
// and a lo above hi on an axis ("site {quoted name} has its bounds crossed");
// a kind byte of 8 or more reads as Other.
platform::Result<std::vector<Site>> decode_sites_section(std::span<const std::byte> payload);

// The rules of a decoded site, in the decoder's order: the name's length
// (kSiteNameCap), the corners finite, lo not above hi. The level writer tests
// every site with it before it writes.
platform::Status check_site(const Site& s);

// The section's bytes; optional fields exactly when the record holds them.
std::vector<std::byte> encode_sites_section(std::span<const Site> sites);

// At least the size of encode_sites_section's bytes.
std::uint64_t sites_section_bound(std::span<const Site> sites);

}  // namespace zemt::codecs
