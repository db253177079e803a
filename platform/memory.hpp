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

// A share of the memory plan, held while the bytes it counts live. Every
// share of the process is counted in one account (atomically, in saturating
// arithmetic); a share that would take the account past the plan is refused
// and takes nothing. With no plan set nothing is refused, and the shares are
// still counted. A share is given back when it is dropped, moved from into
// another, or released.
//
// The refusal is the one message of a bake that ran out of memory, "the bake
// ran out of memory (it plans with <plan>)", under the line "<stage>:
// <counted> need <bytes> beside the bytes already held" that says which
// stage asked and for what it counted (not what the other shares hold, which
// varies with the threads' timing).
class MemoryReservation {
public:
    MemoryReservation() = default;
    ~MemoryReservation() { release(); }
    MemoryReservation(MemoryReservation&& o) noexcept : bytes_(o.bytes_) { o.bytes_ = 0; }
    MemoryReservation& operator=(MemoryReservation&& o) noexcept;
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

    // Adds `bytes` to this share, or refuses and leaves it as it was.
    Status grow(std::string_view stage, std::string_view counted, std::uint64_t bytes);
    // Gives back what this share holds above `bytes`.
    void shrink_to(std::uint64_t bytes);
    // Takes the other share into this one.
    void merge(MemoryReservation&& other);
    // Gives the share back to the account.
    void release();
    std::uint64_t bytes() const { return bytes_; }

private:
    std::uint64_t bytes_ = 0;
};

// A new share of `bytes`, refused as `grow` refuses.
Result<MemoryReservation> reserve_memory(std::string_view stage, std::string_view counted, std::uint64_t bytes);

// Whether the error is a share's refusal (its innermost message is the one
// of a bake out of memory).
bool is_memory_refusal(const Error& e);

// The bytes every share of this process holds now.
std::uint64_t memory_reserved();

// Bytes as a message shows them: GiB with one decimal ("21.4 GiB"; "4 GiB"
// when the decimal is 0), MiB below about 1 GiB.
std::string memory_text(std::uint64_t bytes);

}  // namespace platform
