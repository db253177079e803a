#include "zemt-bake/source/nav_cursor.hpp"

#include <bit>
#include <cmath>

namespace zemt::bake::source {

namespace {

// The n bytes at the cursor, which moves past them; or the error.
platform::Result<const std::byte*> nav_take(NavCursor& c, std::uint64_t n) {
    const std::uint64_t left = c.pos <= c.data.size() ? c.data.size() - c.pos : 0;
    // pos + n - len, computed without forming pos + n (a skip may be huge).
    if (n > left) return platform::failf("the nav file ends {} bytes early", n - left);
    const std::byte* p = c.data.data() + c.pos;
    c.pos += n;
    return p;
}

std::uint32_t nav_u32_at(const std::byte* p) {
    return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
           std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}

}  // namespace

platform::Result<std::uint16_t> nav_read_u16(NavCursor& c) {
    ZEMT_TRY(const std::byte* p, nav_take(c, 2));
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) | std::to_integer<unsigned>(p[1]) << 8);
}

platform::Result<std::uint32_t> nav_read_u32(NavCursor& c) {
    ZEMT_TRY(const std::byte* p, nav_take(c, 4));
    return nav_u32_at(p);
}

platform::Status nav_skip(NavCursor& c, std::uint64_t n) {
    ZEMT_TRY_VOID(nav_take(c, n));
    return {};
}

platform::Result<std::array<float, 3>> nav_read_vec3(NavCursor& c) {
    std::array<float, 3> v{};
    for (float& f : v) {
        ZEMT_TRY(std::uint32_t bits, nav_read_u32(c));
        f = std::bit_cast<float>(bits);
    }
    return v;
}

bool nav_corners_out_of_range(std::span<const std::array<float, 3>> points) {
    for (const auto& p : points)
        for (float f : p)
            if (!std::isfinite(f) || std::fabs(f) >= 1000000.0f) return true;
    return false;
}

}  // namespace zemt::bake::source
