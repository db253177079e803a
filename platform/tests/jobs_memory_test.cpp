// Memory readings: the MemAvailable line, the room under a cgroup limit and
// the process's peak.

#include <optional>
#include <string_view>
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
