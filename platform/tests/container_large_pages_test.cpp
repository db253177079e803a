// Large-page memory: vectors on it hold what standard vectors hold, below
// and above the 2 MiB line, and large blocks start on the 2 MiB line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "platform/large_pages.hpp"

namespace {

// Large-page vectors: below and above the 2 MiB line the memory is aligned,
// writable and holds what a std::vector would; growth and copies keep it.
TEST(ContainerLargePages, LargePageVectorsHoldWhatVectorsHold) {
    using Big = std::vector<std::uint64_t, platform::LargePageAllocator<std::uint64_t>>;
    const std::size_t line = platform::large_block_threshold / sizeof(std::uint64_t);
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, line - 1, line, line + 1, 3 * line + 7}) {
        Big v(n);
        ASSERT_EQ(v.size(), n);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](std::uint64_t x) { return x == 0; })) << n;
        if (n * sizeof(std::uint64_t) >= platform::large_block_threshold)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % platform::large_block_threshold, 0u) << n;
        else if (n > 0)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % alignof(std::max_align_t), 0u) << n;
        for (std::size_t i = 0; i < n; ++i) v[i] = i * 2654435761u;
        const Big copy = v;
        EXPECT_TRUE(copy == v) << n;
        Big grown = v;
        for (std::size_t i = 0; i < line / 2 + 3; ++i) grown.push_back(~i);
        ASSERT_EQ(grown.size(), n + line / 2 + 3);
        EXPECT_TRUE(std::equal(v.begin(), v.end(), grown.begin())) << n;
        EXPECT_EQ(grown.back(), ~std::uint64_t{line / 2 + 2}) << n;
        grown.resize(n + 5);
        EXPECT_EQ(grown[n + 4], ~std::uint64_t{4}) << n;
        grown.shrink_to_fit();
        EXPECT_TRUE(std::equal(v.begin(), v.end(), grown.begin())) << n;
    }
    // Elements aligned past what operator new gives by itself keep their line.
    struct alignas(64) Line {
        std::uint8_t b[64];
    };
    for (const std::size_t n : {std::size_t{3}, platform::large_block_threshold / 64 + 1}) {
        std::vector<Line, platform::LargePageAllocator<Line>> v(n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % 64, 0u) << n;
        v.back().b[63] = 7;
        EXPECT_EQ(v.back().b[63], 7) << n;
        EXPECT_EQ(v.front().b[0], 0) << n;
    }
    // A size no machine holds fails as the standard allocator does.
    EXPECT_THROW((void)platform::LargePageAllocator<std::uint64_t>().allocate(std::size_t(-1) / 16), std::bad_alloc);
}

// Blocks of every size around the line are writable end to end and can be
// freed with the size they were asked for.
TEST(ContainerLargePages, BlocksAroundTheLineAreWholeAndAligned) {
    const std::size_t line = platform::large_block_threshold;
    for (const std::size_t n : {std::size_t{2}, line - 1, line, line + 1, 2 * line, 5 * line + 4097}) {
        auto* p = static_cast<unsigned char*>(platform::allocate_large_block(n, 16));
        ASSERT_NE(p, nullptr);
        if (n >= line) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % line, 0u) << n;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << n;
        p[0] = 1;
        p[n - 1] = 2;
        EXPECT_EQ(p[0] + p[n - 1], 3) << n;
        platform::free_large_block(p, n, 16);
    }
}

}  // namespace
