#pragma once
// The acoustics section ("acoustics", version 0): the sound-propagation graph
// as three vectors of fixed-size structs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/acoustics.hpp"

namespace zemt::codecs {

// Verifies the whole payload as an Acoustics root, converts the three
// vectors (door 65535 reads as none, flag bytes as true when not 0), then
// checks the indices that tie them together: every probe, in order, for
//   "acoustic probe {i} starts past the end of the edge list"
//   "acoustic probe {i} starts before the probe before it"
//   "acoustic probe {i} names room {room}, of {rooms}" (room 0 passes when there are none)
// then every edge for "acoustic edge {j} runs to probe {to}, of {probes}".
platform::Result<Acoustics> decode_acoustics_section(std::span<const std::byte> payload);
// The index checks above on a record: what the decoder tests after it has
// converted the lists, and the level writer before it writes.
platform::Status check_acoustics(const Acoustics& a);

// The section's bytes: a missing door is written as 65535, the booleans as 0
// or 1, padding as 0; all three vectors always.
std::vector<std::byte> encode_acoustics_section(const Acoustics& a);

// At least the size of encode_acoustics_section's bytes.
std::uint64_t acoustics_section_bound(const Acoustics& a);

}  // namespace zemt::codecs
