#pragma once
// Builds a 128-bit block for the block decoder tests from fields written from
// bit 0 upwards.

#include <array>
#include <cstdint>

namespace zemt::bc::testutil {

struct BitWriter {
    std::array<std::uint8_t, 16> b{};
    unsigned pos = 0;
    BitWriter& put(std::uint64_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i, ++pos)
            if ((v >> i) & 1) b[pos / 8] |= static_cast<std::uint8_t>(1u << (pos % 8));
        return *this;
    }
    BitWriter& set_at(unsigned at, std::uint64_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            if ((v >> i) & 1) b[(at + i) / 8] |= static_cast<std::uint8_t>(1u << ((at + i) % 8));
        return *this;
    }
};

}  // namespace zemt::bc::testutil
