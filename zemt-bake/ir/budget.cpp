#include "zemt-bake/ir/budget.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/memory.hpp"
#include "platform/pool.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake {

namespace {

constexpr double kGiB = 1073741824.0;
// 2^64 as a double: the first value that no longer fits u64.
constexpr double kTwoTo64 = 18446744073709551616.0;

std::optional<std::string_view> valid_text(std::optional<std::string_view> raw) {
    if (!raw || !platform::is_valid_utf8(*raw)) return std::nullopt;
    return raw;
}

}  // namespace

std::optional<std::uint64_t> parse_budget_threads(std::string_view text) {
    std::string_view s = trim_unicode_space(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    if (v == 0) return std::nullopt;
    return std::min(v, kMaxBudgetThreads);
}

std::uint64_t default_budget_threads(std::uint64_t processors) {
    if (processors == 0) return 6;
    return processors > 3 ? processors - 2 : 1;
}

std::optional<std::uint64_t> parse_budget_memory(std::string_view text) {
    const auto v = parse_decimal_f64(trim_unicode_space(text));
    if (!v || !(*v > 0.0)) return std::nullopt;
    const double bytes = *v * kGiB;
    if (bytes >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

std::uint64_t default_budget_memory(std::optional<std::uint64_t> available,
                                    std::optional<std::uint64_t> address_space) {
    const std::uint64_t plan = available ? *available / 3 * 2 : kFallbackMemory;
    return address_space ? std::min(plan, *address_space) : plan;
}

WorkerBudget compute_worker_budget(const BudgetInputs& inputs) {
    WorkerBudget b;
    std::optional<std::uint64_t> threads;
    if (const auto text = valid_text(inputs.env("ZEMT_BAKE_THREADS"))) threads = parse_budget_threads(*text);
    b.threads = threads ? *threads : default_budget_threads(inputs.processors());
    std::optional<std::uint64_t> memory;
    if (const auto text = valid_text(inputs.env("ZEMT_BAKE_MEMORY"))) memory = parse_budget_memory(*text);
    b.memory = memory ? *memory
                      : default_budget_memory(inputs.available_memory(),
                                              inputs.address_space ? inputs.address_space() : std::nullopt);
    return b;
}

std::optional<std::string> budget_memory_warning(const BudgetInputs& inputs, const WorkerBudget& budget) {
    const auto raw = inputs.env("ZEMT_BAKE_MEMORY");
    if (!raw) return std::nullopt;
    if (const auto text = valid_text(raw); text && parse_budget_memory(*text)) return std::nullopt;
    return fmt::format("ZEMT_BAKE_MEMORY \"{}\" is not a number of GiB above 0: the bake plans with {}",
                       platform::utf8_lossy(*raw), platform::memory_text(budget.memory));
}

const WorkerBudget& worker_budget() {
    static std::once_flag once;
    static WorkerBudget budget;
    std::call_once(once, [] {
        const BudgetInputs inputs{
            [](const char* name) -> std::optional<std::string_view> {
                const char* v = std::getenv(name);
                if (!v) return std::nullopt;
                return std::string_view(v);
            },
            [] { return static_cast<std::uint64_t>(platform::pool::processor_count()); },
            [] { return platform::available_memory_bytes(); },
            [] { return platform::address_space_limit_bytes(); },
        };
        budget = compute_worker_budget(inputs);
        if (auto warning = budget_memory_warning(inputs, budget)) platform::log::warn("zemt_bake::budget", "{}", *warning);
        // The stages whose needs grow with the map's counts plan with it.
        platform::set_memory_plan(budget.memory);
    });
    return budget;
}

}  // namespace zemt::bake
