#pragma once
// The limits a level reader holds stored values to, in one place: the
// section decoders refuse a value past them, and the level writer tests a
// level against the same numbers before it writes anything, so that a level
// it writes always opens.

#include <cstddef>
#include <cstdint>

namespace zemt {

// The largest width or height of a stored image.
inline constexpr std::uint32_t kImageSideCap = 16384;
// The largest mip count of a stored image.
inline constexpr std::uint32_t kImageMipsCap = 32;

// The longest names, in bytes.
inline constexpr std::size_t kCameraNameCap = 256;
inline constexpr std::size_t kShotNameCap = 256;
inline constexpr std::size_t kSiteNameCap = 64;
inline constexpr std::size_t kVariantNameCap = 64;  // a variant's and a variant group's

// The most variants a level names: records say in which variants they take
// part with 32-bit masks.
inline constexpr std::size_t kMaxVariants = 32;

}  // namespace zemt
