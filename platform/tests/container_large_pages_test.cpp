// Large-page memory: blocks below and above the 2 MiB line are whole, and
// large blocks start on the 2 MiB line.

#include <cstddef>
#include <cstdint>
#include <new>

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

}  // namespace
