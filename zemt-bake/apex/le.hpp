#pragma once
// Little-endian fields of Apex files. The caller has checked that the field
// lies inside the bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zemt::bake::apex {

inline std::uint16_t le16(std::span<const std::byte> b, std::size_t at) {
    return std::uint16_t(std::uint16_t(b[at]) | std::uint16_t(b[at + 1]) << 8);
}
inline std::uint32_t le32(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t(b[at + i]) << (8 * i);
    return v;
}
inline std::uint64_t le64(std::span<const std::byte> b, std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t(b[at + i]) << (8 * i);
    return v;
}

}  // namespace zemt::bake::apex
