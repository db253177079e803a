#pragma once
// The simulation section ("sim", written as version 8, read at 0 to 8 by the
// same decoder): the level's name, bounds and kill height, its colliders and
// collision models, the gameplay records and six members of the level
// metadata.
//
// The decoder verifies the whole buffer first and converts nothing from a
// buffer that fails; then it converts the root's lists in a fixed order
// (name, bounds, kill height, colliders, collision models, collider sources,
// breakables, doors, triggers, teleport destinations, spawns, meta, hurt
// volumes, movers, rides, climbs, uses). The first failure ends the decode
// and nothing of the partial record is returned. Colliders are converted on
// the pool; their order is the stored order, and of several bad colliders
// the one with the lowest index is reported.
//
// The encoder never forces defaults: a scalar equal to its default is left
// out, an optional one is written exactly when present, structs always.
// Equal records give identical bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/codecs/section_buffer.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::codecs {

platform::Result<Sim> decode_sim_section(std::span<const std::byte> payload);

std::vector<std::byte> encode_sim_section(const Sim& sim);
// The same bytes in the builder's own buffer (no copy of the section).
SectionBuffer encode_sim_section_buffer(const Sim& sim);

// At least the size of encode_sim_section's bytes; the level writer compares
// it with the 2 GiB a FlatBuffer addresses (check_section_bound) before it
// encodes the section.
std::uint64_t sim_section_bound(const Sim& sim);

}  // namespace zemt::codecs
