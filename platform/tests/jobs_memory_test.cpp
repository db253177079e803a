// Memory readings: the MemAvailable line, the room under a cgroup limit and
// the process's peak.

#include <atomic>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log.hpp"
#include "platform/memory.hpp"

namespace {

TEST(JobsMemory, MemAvailableLine) {
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"MemTotal:       24000000 kB\nMemFree:         1000 kB\nMemAvailable:   12582912 kB\nBuffers: 1 kB\n",
         12884901888ull},
        {"MemAvailable: 1 kB", 1024},
        {"MemAvailable:\t0 kB\n", 0},
        {"MemTotal: 5 kB\n", std::nullopt},
        {"MemAvailable: 12 MB\n", std::nullopt},
        {"MemAvailable: -1 kB\n", std::nullopt},
        {"MemAvailable: 1x kB\n", std::nullopt},
        {"MemAvailable:  kB\n", std::nullopt},
        {"MemAvailable: 18014398509481984 kB\n", std::nullopt},  // 2^54 KiB is 2^64 bytes
        {"MemAvailable: 18014398509481983 kB\n", 18446744073709550592ull},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(platform::parse_mem_available(text), want) << text;
}

TEST(JobsMemory, RoomUnderTheCgroupLimit) {
    EXPECT_EQ(platform::cgroup_room("max\n", "100\n"), std::nullopt);
    EXPECT_EQ(platform::cgroup_room("1000\n", "250\n"), 750u);
    EXPECT_EQ(platform::cgroup_room("1000", "1000"), 0u);
    EXPECT_EQ(platform::cgroup_room("1000", "4000"), 0u);
    EXPECT_EQ(platform::cgroup_room("1000", ""), 1000u);
    EXPECT_EQ(platform::cgroup_room("", "1"), std::nullopt);
}

TEST(JobsMemory, ThisMachineHasReadings) {
    const auto available = platform::available_memory_bytes();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
    std::vector<char> held(64 << 20, 1);
    const auto peak = platform::peak_memory_bytes();
    ASSERT_TRUE(peak.has_value());
    EXPECT_GE(*peak, held.size());
}

// The plan of a test, unset again when it ends.
struct PlanFor {
    explicit PlanFor(std::uint64_t bytes) { platform::set_memory_plan(bytes); }
    ~PlanFor() { platform::set_memory_plan(0); }
};

constexpr std::uint64_t kMiB = 1 << 20;

TEST(JobsMemoryReservation, SharesAreCountedTogetherAndRefusedPastThePlan) {
    PlanFor plan(10 * kMiB);
    ASSERT_EQ(platform::memory_reserved(), 0u);
    auto a = platform::reserve_memory("entities", "40 entities", 6 * kMiB);
    ASSERT_TRUE(a) << a.error().to_string();
    EXPECT_EQ(a->bytes(), 6 * kMiB);

    // 6 + 5 is past 10: refused with the stage and its count, and nothing
    // taken. The text leaves out what the other shares hold (here 6 MiB),
    // which on a bake's threads varies from run to run.
    auto b = platform::reserve_memory("textures", "textures/a.tga", 5 * kMiB);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message(), "the bake ran out of memory (it plans with 10 MiB)");
    EXPECT_EQ(b.error().to_string(),
              "textures: textures/a.tga need 5 MiB beside the bytes already held: "
              "the bake ran out of memory (it plans with 10 MiB)");
    EXPECT_EQ(platform::memory_reserved(), 6 * kMiB);

    // Exactly the plan fits; one byte more does not, and a refused growth
    // leaves the share as it was.
    ASSERT_TRUE(a->grow("entities", "80 entities", 4 * kMiB));
    EXPECT_EQ(platform::memory_reserved(), 10 * kMiB);
    EXPECT_FALSE(a->grow("entities", "81 entities", 1));
    EXPECT_EQ(a->bytes(), 10 * kMiB);

    // Shrinking gives back what is above the size asked for, never more.
    a->shrink_to(7 * kMiB);
    EXPECT_EQ(platform::memory_reserved(), 7 * kMiB);
    a->shrink_to(9 * kMiB);
    EXPECT_EQ(a->bytes(), 7 * kMiB);
    ASSERT_TRUE(a->grow("entities", "80 entities", 3 * kMiB));

    // A move hands the share over once; dropping it gives it back.
    {
        platform::MemoryReservation moved = std::move(*a);
        EXPECT_EQ(a->bytes(), 0u);
        EXPECT_EQ(moved.bytes(), 10 * kMiB);
        platform::MemoryReservation other;
        other = std::move(moved);
        EXPECT_EQ(platform::memory_reserved(), 10 * kMiB);
    }
    EXPECT_EQ(platform::memory_reserved(), 0u);

    // A share assigned over gives its own bytes back; a merged one is taken
    // whole; release empties.
    auto c = platform::reserve_memory("a", "x", 3 * kMiB);
    auto d = platform::reserve_memory("b", "y", 2 * kMiB);
    ASSERT_TRUE(c && d);
    *c = std::move(*d);
    EXPECT_EQ(platform::memory_reserved(), 2 * kMiB);
    auto e = platform::reserve_memory("c", "z", 7 * kMiB);
    ASSERT_TRUE(e);
    c->merge(std::move(*e));
    EXPECT_EQ(c->bytes(), 9 * kMiB);
    EXPECT_EQ(e->bytes(), 0u);
    c->release();
    EXPECT_EQ(platform::memory_reserved(), 0u);
}

TEST(JobsMemoryReservation, WithoutAPlanOnlyASumPast64BitsIsRefused) {
    ASSERT_EQ(platform::memory_plan(), 0u);
    auto big = platform::reserve_memory("a", "x", ~std::uint64_t{0} - 10);
    ASSERT_TRUE(big);
    EXPECT_TRUE(platform::reserve_memory("b", "y", 10));
    const auto over = platform::reserve_memory("c", "z", 11);
    ASSERT_FALSE(over);
    EXPECT_EQ(platform::memory_reserved(), ~std::uint64_t{0} - 10);
    big->release();
    EXPECT_EQ(platform::memory_reserved(), 0u);
}

// Threads taking and giving back shares at once never take the account past
// the plan, and give back exactly what they took.
TEST(JobsMemoryReservation, ThreadsNeverPassThePlanTogether) {
    PlanFor plan(64 * kMiB);
    std::atomic<bool> over{false};
    std::atomic<std::uint64_t> taken{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::vector<platform::MemoryReservation> held;
            for (int i = 0; i < 5000; ++i) {
                if (auto r = platform::reserve_memory("stage", "bytes", (1 + (i + t) % 5) * kMiB)) {
                    if (platform::memory_reserved() > 64 * kMiB) over = true;
                    held.push_back(std::move(*r));
                    ++taken;
                } else {
                    ++refused;
                }
                // Twenty shares of 1 to 5 MiB: a thread alone comes near the
                // plan, several together pass it.
                if (held.size() > 20) held.erase(held.begin());
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(over.load());
    EXPECT_GT(taken.load(), 0u);
    EXPECT_GT(refused.load(), 0u);
    EXPECT_EQ(platform::memory_reserved(), 0u);
}

TEST(JobsLog, EnabledFollowsTheLowestLevel) {
    using platform::log::Level;
    platform::log::set_min_level(Level::Warn);
    EXPECT_FALSE(platform::log::enabled(Level::Info));
    EXPECT_TRUE(platform::log::enabled(Level::Warn));
    EXPECT_TRUE(platform::log::enabled(Level::Error));
    platform::log::set_min_level(Level::Trace);
    EXPECT_TRUE(platform::log::enabled(Level::Debug));
    platform::log::set_min_level(Level::Info);
    EXPECT_TRUE(platform::log::enabled(Level::Info));
    EXPECT_FALSE(platform::log::enabled(Level::Debug));
}

}  // namespace
