#pragma once
// Memory as the bake plans with it: what the machine can still give (the
// kernel's estimate of available memory, held to the room left under the
// process's cgroup limit where one is set), and the most this process has
// held at once.

#include <cstdint>
#include <optional>
#include <string_view>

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

// The peak resident size of the process in bytes (getrusage's ru_maxrss,
// which Linux counts in KiB); none when the system refuses it.
std::optional<std::uint64_t> peak_memory_bytes();

}  // namespace platform
