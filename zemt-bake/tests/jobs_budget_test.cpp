// The worker budget: the thread and memory variables read as told, the
// defaults from the machine, the clamp of huge thread counts, and the one
// computation per process (checked in child processes of their own, since
// the first call fixes the value for the whole process).

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/ir/budget.hpp"

namespace zb = zemt::bake;

namespace {

constexpr std::uint64_t kGiB = 1073741824ull;
constexpr std::uint64_t kMax = 18446744073709551615ull;

struct ThreadCase {
    const char* text;
    std::optional<std::uint64_t> want;
};

TEST(JobsBudget, ThreadCountTexts) {
    const ThreadCase cases[] = {
        {" 12 ", 12},
        {"+3", 3},
        {"7", 7},
        {"\xE3\x80\x80" "5\xE2\x80\x83", 5},  // ideographic space, em space
        {"\t9\n", 9},
        {"0", std::nullopt},
        {"-2", std::nullopt},
        {"2.5", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"many", std::nullopt},
        {"+", std::nullopt},
        {"++3", std::nullopt},
        {"+-3", std::nullopt},
        {"3 4", std::nullopt},
        {"0x10", std::nullopt},
        {"\xEF\xBC\x93", std::nullopt},  // a full-width digit is not an ASCII digit
        {"1024", 1024},
        {"1025", 1024},
        {"4294967296", 1024},  // 2^32: would size a pool of 0 threads
        {"18446744073709551615", 1024},
        {"18446744073709551616", std::nullopt},  // does not fit 64 bits
        {"000000000000000000000000000008", 8},
    };
    for (const auto& c : cases) EXPECT_EQ(zb::parse_budget_threads(c.text), c.want) << '"' << c.text << '"';
}

TEST(JobsBudget, DefaultThreadCountFromProcessors) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{16, 14}, {2, 1}, {1, 1}, {3, 1},
                                                             {4, 2},   {8, 6}, {0, 6}};
    for (const auto& [n, want] : cases) EXPECT_EQ(zb::default_budget_threads(n), want) << n;
}

struct MemoryCase {
    const char* text;
    std::optional<std::uint64_t> want;
};

TEST(JobsBudget, MemoryTexts) {
    const MemoryCase cases[] = {
        {"0.5", 536870912ull},
        {"16", 17179869184ull},
        {"1e1", 10 * kGiB},
        {" 8 ", 8 * kGiB},
        {"+2", 2 * kGiB},
        {".5", 536870912ull},
        {"1.", kGiB},
        {"1E+1", 10 * kGiB},
        {"2.5e-1", 268435456ull},
        {"inf", kMax},
        {"+Infinity", kMax},
        {"1e400", kMax},
        {"17179869184", kMax},  // 2^34 GiB is 2^64 bytes
        {"0.000000001", 1},     // 1.07 bytes, the fraction dropped
        {"0", std::nullopt},
        {"-4", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"lots", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"0x10", std::nullopt},
        {"8 GiB", std::nullopt},
        {"1e-400", std::nullopt},  // reads as 0
    };
    for (const auto& c : cases) EXPECT_EQ(zb::parse_budget_memory(c.text), c.want) << '"' << c.text << '"';
    // Past the smallest double without an exponent: zero, not infinity.
    EXPECT_EQ(zb::parse_budget_memory("0." + std::string(400, '0') + "1"), std::nullopt);
    // Past the largest double without an exponent: saturated.
    EXPECT_EQ(zb::parse_budget_memory("1" + std::string(400, '0')), kMax);
    // A subnormal is greater than 0 and gives a budget of 0 bytes.
    EXPECT_EQ(zb::parse_budget_memory("1e-310"), 0u);
}

TEST(JobsBudget, DefaultMemoryIsTwoThirdsOfWhatIsAvailable) {
    EXPECT_EQ(zb::default_budget_memory(12 * kGiB), 8 * kGiB);
    EXPECT_EQ(zb::default_budget_memory(100), 66u);
    EXPECT_EQ(zb::default_budget_memory(2), 0u);
    EXPECT_EQ(zb::default_budget_memory(kMax), kMax / 3 * 2);
    EXPECT_EQ(zb::default_budget_memory(std::nullopt), 4294967296ull);
    // A process held to less address space than that plans with no more.
    EXPECT_EQ(zb::default_budget_memory(12 * kGiB, 3 * kGiB), 3 * kGiB);
    EXPECT_EQ(zb::default_budget_memory(12 * kGiB, 9 * kGiB), 8 * kGiB);
    EXPECT_EQ(zb::default_budget_memory(std::nullopt, kGiB), kGiB);
}

zb::BudgetInputs inputs(std::optional<std::string> threads, std::optional<std::string> memory,
                        std::uint64_t processors, std::optional<std::uint64_t> available) {
    return zb::BudgetInputs{
        [threads, memory](const char* name) -> std::optional<std::string_view> {
            static thread_local std::string held;
            const auto& v = std::string_view(name) == "ZEMT_BAKE_THREADS" ? threads : memory;
            if (!v) return std::nullopt;
            held = *v;
            return std::string_view(held);
        },
        [processors] { return processors; },
        [available] { return available; },
    };
}

TEST(JobsBudget, PartsAreIndependent) {
    struct Case {
        std::optional<std::string> threads, memory;
        std::uint64_t processors;
        std::optional<std::uint64_t> available;
        zb::WorkerBudget want;
    };
    const Case cases[] = {
        {"many", "8", 8, 3 * kGiB, {6, 8 * kGiB}},
        {"12", "lots", 8, 12 * kGiB, {12, 8 * kGiB}},
        {std::nullopt, std::nullopt, 16, 12 * kGiB, {14, 8 * kGiB}},
        {std::nullopt, std::nullopt, 2, 100, {1, 66}},
        {std::nullopt, std::nullopt, 0, std::nullopt, {6, 4294967296ull}},
        {"\xFF" "4", "\xFF" "4", 8, 300, {6, 200}},  // not UTF-8: as if unset
        {"0", "-1", 4, 30, {2, 20}},
    };
    for (const auto& c : cases) {
        const auto got = zb::compute_worker_budget(inputs(c.threads, c.memory, c.processors, c.available));
        EXPECT_EQ(got.threads, c.want.threads) << c.threads.value_or("(unset)");
        EXPECT_EQ(got.memory, c.want.memory) << c.memory.value_or("(unset)");
    }
}

// A memory text that is set but not taken plans with the default, and says so.
TEST(JobsBudget, AMemoryTextNotTakenIsWarnedOf) {
    struct Case {
        std::optional<std::string> memory;
        std::optional<std::uint64_t> address_space;
        std::uint64_t want;
        std::optional<std::string> warning;
    };
    const Case cases[] = {
        {"abc", std::nullopt, 8 * kGiB,
         "ZEMT_BAKE_MEMORY \"abc\" is not a number of GiB above 0: the bake plans with 8 GiB"},
        {"0", std::nullopt, 8 * kGiB, "ZEMT_BAKE_MEMORY \"0\" is not a number of GiB above 0: the bake plans with 8 GiB"},
        {"-1", 2 * kGiB, 2 * kGiB, "ZEMT_BAKE_MEMORY \"-1\" is not a number of GiB above 0: the bake plans with 2 GiB"},
        {"\xFF" "4", std::nullopt, 8 * kGiB,
         "ZEMT_BAKE_MEMORY \"\xEF\xBF\xBD" "4\" is not a number of GiB above 0: the bake plans with 8 GiB"},
        // Taken as it is, even past the address-space limit: the user asked.
        {"0.5", std::nullopt, kGiB / 2, std::nullopt},
        {"100000", 2 * kGiB, 100000 * kGiB, std::nullopt},
        {std::nullopt, 2 * kGiB, 2 * kGiB, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory.value_or("(unset)"));
        zb::BudgetInputs in = inputs(std::nullopt, c.memory, 8, 12 * kGiB);
        in.address_space = [&c] { return c.address_space; };
        const zb::WorkerBudget got = zb::compute_worker_budget(in);
        EXPECT_EQ(got.memory, c.want);
        EXPECT_EQ(zb::budget_memory_warning(in, got), c.warning);
    }
}

// worker_budget runs in a child process started afresh, so the budget is
// computed there for the first time under the variables the child sets.
class JobsBudgetProcess : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[noreturn]] void check_first_budget(const char* threads, const char* memory, std::uint64_t want_threads,
                                     std::uint64_t want_memory) {
    ::setenv("ZEMT_BAKE_THREADS", threads, 1);
    ::setenv("ZEMT_BAKE_MEMORY", memory, 1);
    // Eight threads ask at once: one computes, all read the same value.
    std::vector<const zb::WorkerBudget*> seen(8, nullptr);
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < seen.size(); ++i) pool.emplace_back([&seen, i] { seen[i] = &zb::worker_budget(); });
    for (auto& t : pool) t.join();
    // A change of the environment after the first call has no effect.
    ::setenv("ZEMT_BAKE_THREADS", "3", 1);
    ::setenv("ZEMT_BAKE_MEMORY", "1", 1);
    const zb::WorkerBudget& later = zb::worker_budget();
    bool same = true;
    for (const auto* p : seen) same = same && p == &later;
    std::_Exit(same && later.threads == want_threads && later.memory == want_memory ? 0 : 1);
}

TEST_F(JobsBudgetProcess, ComputedOnceFromTheEnvironment) {
    EXPECT_EXIT(check_first_budget(" 12 ", "0.5", 12, 536870912ull), ::testing::ExitedWithCode(0), "");
}

TEST_F(JobsBudgetProcess, HugeThreadCountIsHeldAt1024) {
    EXPECT_EXIT(check_first_budget("4294967296", "inf", 1024, kMax), ::testing::ExitedWithCode(0), "");
}

}  // namespace
