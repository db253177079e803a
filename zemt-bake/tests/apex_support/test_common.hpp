#pragma once
// What the apex tests share: the memory limit of their bakes and byte helpers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zemt::bake::apex::testing {

inline constexpr std::uint64_t kLimit = 64ull << 20;

inline std::vector<std::byte> to_bytes(std::span<const std::byte> s) { return {s.begin(), s.end()}; }
inline std::vector<std::byte> slice(const std::vector<std::byte>& b, std::uint64_t at, std::uint64_t n) {
    return {b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n)};
}

}  // namespace zemt::bake::apex::testing
