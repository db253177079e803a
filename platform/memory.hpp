#pragma once
// Memory as the bake plans with it: what the machine can still give (the
// kernel's estimate of available memory, held to the room left under the
// process's cgroup limit where one is set), and the most this process has
// held at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// The "MemAvailable" line of /proc/meminfo in bytes; none when the line is
// missing or its number is not a whole count of kB that fits 64 bits.
std::optional<std::uint64_t> parse_mem_available(std::string_view meminfo);

// The room a cgroup v2 "memory.max" leaves over "memory.current": none for
// "max" (no limit) or a text that is not a number; 0 when the group is at or
// over its limit.
std::optional<std::uint64_t> cgroup_room(std::string_view max_text, std::string_view current_text);

// Available memory in bytes: MemAvailable, or the room under the process's
// cgroup limit when that is smaller; none when /proc/meminfo cannot be read.
std::optional<std::uint64_t> available_memory_bytes();

// The process's address-space limit (RLIMIT_AS, its soft value) in bytes;
// none when there is none or it cannot be read.
std::optional<std::uint64_t> address_space_limit_bytes();

// The peak resident size of the process in bytes (getrusage's ru_maxrss,
// which Linux counts in KiB); none when the system refuses it.
std::optional<std::uint64_t> peak_memory_bytes();

// The memory plan of this process: the bytes its bake may use, for the
// stages whose needs grow with counts read from the game's files (probe
// edges, lightmap pages, the light grid, what entity counts size). Such a
// stage works out its need before it allocates and refuses the map when the
// need is over the plan. The worker sets the plan from its budget; until then
// there is none and every need passes. 0 leaves the plan unset.
void set_memory_plan(std::uint64_t bytes);
std::uint64_t memory_plan();

// Fails with "<what> <need>, more than the <plan> this bake may use" (the
// caller's `what` ends with its verb: "acoustic edges need") when a plan is
// set and `need` bytes exceed it.
Status check_memory_need(std::string_view what, std::uint64_t need);

// Bytes as a message shows them: GiB with one decimal ("21.4 GiB"; "4 GiB"
// when the decimal is 0), MiB below about 1 GiB.
std::string memory_text(std::uint64_t bytes);

}  // namespace platform
