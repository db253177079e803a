#pragma once
// The worker's budget: how many threads its pool gets and how many bytes its
// bakes may plan with. Both come from the environment the window sets for
// the worker (ZEMT_BAKE_THREADS, ZEMT_BAKE_MEMORY in GiB), else from the
// machine. Computed once per process on first use, then shared read-only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zemt::bake {

struct WorkerBudget {
    std::uint64_t threads = 1;  // 1 to kMaxBudgetThreads
    std::uint64_t memory = 0;   // bytes
    bool operator==(const WorkerBudget&) const = default;
};

// The most threads a budget asks for, whatever the variable says: the pool
// is sized by an unsigned int, and a billion threads would only thrash.
inline constexpr std::uint64_t kMaxBudgetThreads = 1024;
// The memory plan when the system's memory status cannot be read: 4 GiB.
inline constexpr std::uint64_t kFallbackMemory = 4294967296;

// The process's budget. The first call computes it from the environment and
// the machine; every later call, from any thread, answers the same value.
const WorkerBudget& worker_budget();

// The parts of the computation, for callers that bring their own inputs.

// A thread count from the variable's text: Unicode white space trimmed, an
// optional "+", then ASCII digits that fit 64 bits; none for anything else
// or for 0. A count above kMaxBudgetThreads is held to it.
std::optional<std::uint64_t> parse_budget_threads(std::string_view text);
// The default thread count for n logical processors: n - 2, at least 1; 6
// when the system reports none.
std::uint64_t default_budget_threads(std::uint64_t processors);

// A memory budget in bytes from the variable's text in GiB: white space
// trimmed, a decimal floating-point number (an optional sign, fraction and
// exponent, or the words for infinity and not-a-number); none unless it is
// greater than 0. The bytes drop the fraction and saturate at 2^64 - 1.
std::optional<std::uint64_t> parse_budget_memory(std::string_view text);
// The default memory budget: two thirds of the available bytes (integer
// division by 3, times 2), or kFallbackMemory when they are unknown; at most
// the process's address-space limit when it has one (a plan past it would
// only fail its allocations).
std::uint64_t default_budget_memory(std::optional<std::uint64_t> available,
                                    std::optional<std::uint64_t> address_space = std::nullopt);

// Where the budget reads its inputs; worker_budget uses the process's
// environment, processor count and memory status.
struct BudgetInputs {
    // The variable's raw bytes, none when unset.
    std::function<std::optional<std::string_view>(const char* name)> env;
    std::function<std::uint64_t()> processors;
    std::function<std::optional<std::uint64_t>()> available_memory;
    // The address-space limit; none when unset (or the caller has none).
    std::function<std::optional<std::uint64_t>()> address_space = {};
};
// One computation from the inputs; a value that is not valid UTF-8 counts as
// unset. The two parts never affect each other.
WorkerBudget compute_worker_budget(const BudgetInputs& inputs);
// The warning the worker logs when ZEMT_BAKE_MEMORY is set but not taken
// (not a number of GiB above 0, or not valid UTF-8): "ZEMT_BAKE_MEMORY
// \"{}\" is not a number of GiB above 0: the bake plans with {}" and the
// default; none when it is unset or taken.
std::optional<std::string> budget_memory_warning(const BudgetInputs& inputs, const WorkerBudget& budget);

}  // namespace zemt::bake
