// Large-page memory: blocks below and above the 2 MiB line are whole, and
// large blocks start on the 2 MiB line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "platform/large_pages.hpp"

namespace {

// Blocks of every size around the line are writable end to end and can be
// freed with the size they were asked for.
TEST(ContainerLargePages, BlocksAroundTheLineAreWholeAndAligned) {
    const std::size_t line = platform::large_block_threshold;
    for (const std::size_t n : {std::size_t{2}, line - 1, line, line + 1, 2 * line, 5 * line + 4097}) {
        auto* p = static_cast<unsigned char*>(platform::allocate_large_block(n, 16));
        ASSERT_NE(p, nullptr);
        if (n >= line) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % line, 0u) << n;
        }
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << n;
        p[0] = 1;
        p[n - 1] = 2;
        EXPECT_EQ(p[0] + p[n - 1], 3) << n;
        platform::free_large_block(p, n, 16);
    }
    // A size no machine holds fails as operator new does.
    EXPECT_THROW((void)platform::allocate_large_block(std::size_t(-1) / 2, 16), std::bad_alloc);
}

// Advice on a vector's room, from any start and length (small, unaligned
// ends, none), keeps what the vector holds and leaves the rest writable.
TEST(ContainerLargePages, AdvisedRoomKeepsItsBytes) {
    const std::size_t line = platform::large_block_threshold;
    for (const std::size_t n : {std::size_t{0}, std::size_t{100}, 2 * line - 1, 3 * line + 12345}) {
        std::vector<unsigned char> v(4099, 7);
        v.reserve(v.size() + n);
        platform::advise_large_pages(v.data() + v.size(), v.capacity() - v.size());
        platform::advise_large_pages(v.data() + 1, n);
        v.resize(v.size() + n, 9);
        EXPECT_EQ(std::count(v.begin(), v.begin() + 4099, 7), 4099) << n;
        EXPECT_EQ(static_cast<std::size_t>(std::count(v.begin() + 4099, v.end(), 9)), n) << n;
    }
    platform::advise_large_pages(nullptr, 8 * line);
}

}  // namespace
